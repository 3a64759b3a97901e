// The button's pieces made for other scales from the images that
// resources/bitmaps.py draws (the build runs it into TOVANA_BITMAP_DIR):
// unchanged at 96 DPI; elsewhere crisp (only the image's own colours), with
// lines of one even thickness, rounded corners one line wide, and a
// symmetric triangle of the image's slope.
#include <gtest/gtest.h>

#include <stdio.h>

#include <set>
#include <string>
#include <vector>

#include "../../button/geometry.h"
#include "../../button/pieces.h"

namespace {

struct Image {
  int32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB, rows from the top
  uint32_t At(int32_t x, int32_t y) const { return pixels[size_t(y) * width + x]; }
};

uint32_t Le(const unsigned char* p, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// A 24-bit bottom-up BMP as bitmaps.py writes it.
Image ReadBmp(const std::string& name) {
  Image image;
  std::string path = std::string(TOVANA_BITMAP_DIR) + "/" + name + ".bmp";
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) {
    ADD_FAILURE() << "cannot open " << path;
    return image;
  }
  std::vector<unsigned char> data;
  unsigned char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) data.insert(data.end(), buffer, buffer + n);
  fclose(f);
  if (data.size() < 54 || Le(&data[28], 2) != 24) {
    ADD_FAILURE() << path << " is not a 24-bit BMP";
    return image;
  }
  uint32_t offset = Le(&data[10], 4);
  image.width = int32_t(Le(&data[18], 4));
  image.height = int32_t(Le(&data[22], 4));
  size_t stride = (size_t(image.width) * 3 + 3) & ~size_t(3);
  for (int32_t y = 0; y < image.height; ++y) {
    const unsigned char* row = &data[offset + stride * (image.height - 1 - y)];
    for (int32_t x = 0; x < image.width; ++x) image.pixels.push_back(Le(row + 3 * x, 3));
  }
  return image;
}

struct Piece {
  const char* name;
  PieceKind kind;
};
const Piece kPieces[] = {{"start_fill", PIECE_FILL},   {"stop_fill", PIECE_FILL},   {"start_left", PIECE_LEFT},
                         {"stop_left", PIECE_LEFT},    {"start_arrow", PIECE_ARROW}, {"stop_arrow", PIECE_ARROW}};
const int32_t kScales[] = {120, 144, 168, 192, 240};
const uint32_t kWhite = 0xFFFFFF;

Image Scale(const Image& image, PieceKind kind, int32_t dpi) {
  Image out;
  ScaledPieceSize(kind, image.width, image.height, dpi, &out.width, &out.height);
  out.pixels.assign(size_t(out.width) * out.height, 0x12345678);
  ScalePiece(kind, image.pixels.data(), image.width, image.height, out.pixels.data(), out.width, out.height,
             LineWidth(dpi));
  return out;
}

TEST(Pieces, At96DpiEveryPieceIsItsImage) {
  for (const Piece& p : kPieces) {
    SCOPED_TRACE(p.name);
    Image image = ReadBmp(p.name);
    ASSERT_EQ(18, image.height);
    Image same = Scale(image, p.kind, 96);
    EXPECT_EQ(image.width, same.width);
    EXPECT_EQ(image.height, same.height);
    EXPECT_TRUE(image.pixels == same.pixels);
  }
}

TEST(Pieces, SizesAndLineWidthAtEachScale) {
  const struct {
    int32_t dpi, height, left, arrow, line;
  } cases[] = {{96, 18, 6, 19, 1}, {120, 23, 8, 24, 1}, {144, 27, 9, 29, 2}, {192, 36, 12, 38, 2}, {240, 45, 15, 48, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.dpi) + " DPI");
    int32_t w, h;
    ScaledPieceSize(PIECE_FILL, 1, 18, c.dpi, &w, &h);
    EXPECT_EQ(1, w);
    EXPECT_EQ(c.height, h);
    // The button's height at the scale, so the pieces fill it.
    EXPECT_EQ(ScaledButtonSize(c.dpi, 0, 2).height, h);
    ScaledPieceSize(PIECE_LEFT, 6, 18, c.dpi, &w, &h);
    EXPECT_EQ(c.left, w);
    ScaledPieceSize(PIECE_ARROW, 19, 18, c.dpi, &w, &h);
    EXPECT_EQ(c.arrow, w);
    // The arrow zone always holds the arrow end and one column of the face.
    EXPECT_LT(w, ScaledButtonSize(c.dpi, 0, 2).arrowZone);
    EXPECT_EQ(c.line, LineWidth(c.dpi));
  }
}

// No pixel is a blend of two: each is a colour of the image.
TEST(Pieces, OnlyTheImagesColours) {
  for (const Piece& p : kPieces) {
    Image image = ReadBmp(p.name);
    std::set<uint32_t> colours(image.pixels.begin(), image.pixels.end());
    for (int32_t dpi : kScales) {
      Image scaled = Scale(image, p.kind, dpi);
      int strange = 0;
      for (uint32_t c : scaled.pixels) strange += colours.count(c) == 0;
      EXPECT_EQ(0, strange) << p.name << " at " << dpi << " DPI";
    }
  }
}

// Every row of the piece comes from one row of the image, in order: the two
// lines at the top (border, highlight) and the two at the bottom (light row,
// border) are each exactly one line thick, and the gradient between them
// runs top to bottom, each of its rows once or more.
TEST(Pieces, RowLinesAreOneLineThickAndTheGradientInOrder) {
  for (const Piece& p : kPieces) {
    Image image = ReadBmp(p.name);
    for (int32_t dpi : kScales) {
      SCOPED_TRACE(std::string(p.name) + " at " + std::to_string(dpi) + " DPI");
      Image scaled = Scale(image, p.kind, dpi);
      int32_t t = LineWidth(dpi), h = scaled.height;
      // A column of the fill's look: the fill's only one, the left end's last.
      int32_t x = scaled.width - 1, ix = image.width - 1;
      if (p.kind == PIECE_ARROW) x = 2 * t, ix = 2;  // right of the dividing lines
      int32_t previous = 1;
      for (int32_t y = 0; y < h; ++y) {
        int32_t want = y < t ? 0 : y < 2 * t ? 1 : y >= h - t ? 17 : y >= h - 2 * t ? 16 : -1;
        if (want >= 0) {
          EXPECT_EQ(image.At(ix, want), scaled.At(x, y)) << "row " << y;
          continue;
        }
        int32_t from = -1;
        for (int32_t iy = previous; iy <= 15 && from < 0; ++iy)
          if (image.At(ix, iy) == scaled.At(x, y)) from = iy;
        EXPECT_GE(from, 2) << "gradient row " << y << " out of order";
        if (from > previous + 1 && previous > 1) ADD_FAILURE() << "gradient row " << previous + 1 << " skipped";
        if (from >= 0) previous = from;
      }
      EXPECT_EQ(15, previous) << "the gradient does not reach its last row";
    }
  }
}

// The end pieces' border and inner edge are columns one line thick, and the
// rounded corner is one line by one line.
TEST(Pieces, EndLinesAndCornersAreOneLineWide) {
  for (const Piece& p : kPieces) {
    if (p.kind == PIECE_FILL) continue;
    Image image = ReadBmp(p.name);
    for (int32_t dpi : kScales) {
      SCOPED_TRACE(std::string(p.name) + " at " + std::to_string(dpi) + " DPI");
      Image scaled = Scale(image, p.kind, dpi);
      int32_t t = LineWidth(dpi), w = scaled.width, h = scaled.height, iw = image.width;
      int32_t y = h / 2, iy = 9;
      for (int32_t x = 0; x < 2 * t; ++x) EXPECT_EQ(image.At(x / t, iy), scaled.At(x, y)) << "column " << x;
      EXPECT_NE(scaled.At(2 * t - 1, y), scaled.At(2 * t, y)) << "the second line is wider than one line";
      // The outer corners: the image's corner pixel, t x t, then the border.
      int32_t outer = p.kind == PIECE_LEFT ? 0 : iw - 1;
      int32_t corner = p.kind == PIECE_LEFT ? 0 : w - t;
      int32_t beside = p.kind == PIECE_LEFT ? t : w - t - 1;
      for (int32_t dy = 0; dy < t; ++dy)
        for (int32_t dx = 0; dx < t; ++dx) {
          EXPECT_EQ(image.At(outer, 0), scaled.At(corner + dx, dy));
          EXPECT_EQ(image.At(outer, 17), scaled.At(corner + dx, h - 1 - dy));
        }
      EXPECT_NE(image.At(outer, 0), image.At(outer, 1));
      EXPECT_EQ(image.At(outer, 1), scaled.At(corner, t)) << "below the corner";
      EXPECT_EQ(image.At(p.kind == PIECE_LEFT ? 1 : iw - 2, 0), scaled.At(beside, 0)) << "beside the corner";
    }
  }
}

struct TriangleRows {
  int32_t top = -1, rows = 0;
  std::vector<int32_t> left, right;  // per row, inclusive
};

TriangleRows FindWhite(const Image& image, bool* contiguous) {
  TriangleRows t;
  *contiguous = true;
  for (int32_t y = 0; y < image.height; ++y) {
    int32_t l = -1, r = -1, count = 0;
    for (int32_t x = 0; x < image.width; ++x)
      if (image.At(x, y) == kWhite) {
        if (l < 0) l = x;
        r = x;
        ++count;
      }
    if (l < 0) continue;
    if (count != r - l + 1) *contiguous = false;
    if (t.top < 0) t.top = y;
    if (y != t.top + t.rows) *contiguous = false;
    t.left.push_back(l);
    t.right.push_back(r);
    ++t.rows;
  }
  return t;
}

// The triangle: each row two narrower than the one above, down to one or
// two pixels, all centred on one column between the dividing lines, as wide
// as the image's times the scale (to the pixel), in the middle of the height.
TEST(Pieces, TriangleKeepsItsSlopeAndItsMiddle) {
  for (const char* name : {"start_arrow", "stop_arrow"}) {
    Image image = ReadBmp(name);
    bool contiguous;
    TriangleRows source = FindWhite(image, &contiguous);
    ASSERT_EQ(4, source.rows);
    for (int32_t dpi : {96, 120, 144, 168, 192, 240}) {
      SCOPED_TRACE(std::string(name) + " at " + std::to_string(dpi) + " DPI");
      Image scaled = Scale(image, PIECE_ARROW, dpi);
      TriangleRows t = FindWhite(scaled, &contiguous);
      ASSERT_GT(t.rows, 0);
      EXPECT_TRUE(contiguous);
      int32_t top = t.right[0] - t.left[0] + 1;
      EXPECT_NEAR(7.0 * scaled.width / 19, top, 1.0);
      for (int32_t r = 1; r < t.rows; ++r) {
        EXPECT_EQ(t.left[0] + r, t.left[r]) << "row " << r;
        EXPECT_EQ(t.right[0] - r, t.right[r]) << "row " << r;
      }
      int32_t last = t.right[t.rows - 1] - t.left[t.rows - 1] + 1;
      EXPECT_TRUE(last == 1 || last == 2) << "apex " << last;
      int32_t lines = 2 * LineWidth(dpi);
      EXPECT_EQ(t.left[0] - lines, scaled.width - lines - 1 - t.right[0]) << "not centred between the lines";
      int32_t above = t.top, below = scaled.height - t.top - t.rows;
      EXPECT_LE(above - below, 1);
      EXPECT_GE(above - below, -1);
    }
  }
}

// At exactly twice the size, the fill and the left end are their images
// with every pixel doubled.
TEST(Pieces, TwiceTheSizeDoublesEveryPixel) {
  for (const Piece& p : kPieces) {
    if (p.kind == PIECE_ARROW) continue;
    SCOPED_TRACE(p.name);
    Image image = ReadBmp(p.name);
    Image scaled = Scale(image, p.kind, 192);
    ASSERT_EQ(2 * image.height, scaled.height);
    int32_t expectedWidth = p.kind == PIECE_FILL ? image.width : 2 * image.width;
    ASSERT_EQ(expectedWidth, scaled.width);
    int32_t step = p.kind == PIECE_FILL ? 1 : 2;
    int wrong = 0;
    for (int32_t y = 0; y < scaled.height; ++y)
      for (int32_t x = 0; x < scaled.width; ++x) wrong += scaled.At(x, y) != image.At(x / step, y / 2);
    EXPECT_EQ(0, wrong);
  }
}

}  // namespace

// The button's pieces made for another scale.
#include "pieces.h"

#include "geometry.h"

enum : uint32_t { TRIANGLE_COLOUR = 0xFFFFFF };

// The one-pixel lines at the start and the end of each axis of a piece.
struct Lines {
  int32_t before, after;
};
static Lines RowLines() { return {2, 2}; }
static Lines ColumnLines(PieceKind kind) {
  switch (kind) {
    case PIECE_LEFT: return {2, 0};
    case PIECE_ARROW: return {2, 2};
    default: return {0, 0};
  }
}

int32_t LineWidth(int32_t dpi) {
  int32_t w = ScaleToDpi(1, dpi);
  return w < 1 ? 1 : w;
}

void ScaledPieceSize(PieceKind kind, int32_t width, int32_t height, int32_t dpi, int32_t* scaledWidth,
                     int32_t* scaledHeight) {
  *scaledWidth = kind == PIECE_FILL ? width : ScaleToDpi(width, dpi);
  *scaledHeight = ScaleToDpi(height, dpi);
  if (*scaledWidth < 1) *scaledWidth = 1;
  if (*scaledHeight < 1) *scaledHeight = 1;
}

// The image's index for index `at` of the scaled axis: the lines keep their
// order and each becomes `line` pixels, the span between them is stretched by
// taking the nearest pixel. An axis too short for its lines is all stretched.
static int32_t SourceIndex(int32_t at, int32_t scaled, int32_t size, Lines lines, int32_t line) {
  int32_t middle = size - lines.before - lines.after;
  int32_t scaledMiddle = scaled - (lines.before + lines.after) * line;
  if (middle < 1 || scaledMiddle < 1) return int32_t((2 * int64_t(at) + 1) * size / (2 * int64_t(scaled)));
  if (at < lines.before * line) return at / line;
  if (at >= scaled - lines.after * line) return size - 1 - (scaled - 1 - at) / line;
  int64_t m = at - lines.before * line;
  return lines.before + int32_t((2 * m + 1) * middle / (2 * int64_t(scaledMiddle)));
}

struct Triangle {
  int32_t top, left, width, rows;  // the first row's place and width
};

// The triangle of the image: its first row (the widest), and its rows.
static bool FindTriangle(const uint32_t* image, int32_t width, int32_t height, Triangle* t) {
  int32_t top = -1, bottom = -1, left = width, right = -1;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      if (image[y * width + x] == TRIANGLE_COLOUR) {
        if (top < 0) top = y;
        bottom = y;
        if (x < left) left = x;
        if (x > right) right = x;
      }
  if (top < 0) return false;
  *t = {top, left, right - left + 1, bottom - top + 1};
  return true;
}

// The scaled triangle: as wide as the image's times the scale, with the
// parity of the span it is centred in, so that it stays symmetric; each row
// two pixels narrower than the one above, as in the image.
static void DrawTriangle(const Triangle& t, int32_t width, int32_t height, uint32_t* out, int32_t scaledWidth,
                         int32_t scaledHeight, int32_t line) {
  Lines lines = ColumnLines(PIECE_ARROW);
  int32_t middle = width - lines.before - lines.after;
  int32_t scaledMiddle = scaledWidth - (lines.before + lines.after) * line;
  if (middle < 1 || scaledMiddle < 1) return;
  // Twice the triangle's centre, from the start of the span between the lines.
  int64_t centre2 = (2 * int64_t(t.left) + t.width - 2 * lines.before) * scaledMiddle / middle;
  // The ideal width is ideal / width; w is the nearest one of the right parity.
  int64_t ideal = int64_t(t.width) * scaledWidth;
  int32_t w = int32_t((2 * ideal + width) / (2 * width));
  if ((w - centre2) % 2 != 0) w = int64_t(w) * width < ideal ? w + 1 : w - 1;
  if (w < 1) w = centre2 % 2 ? 1 : 2;
  int32_t rows = (w + 1) / 2;
  int32_t left = lines.before * line + int32_t((centre2 - w) / 2);
  int32_t top = int32_t(((2 * int64_t(t.top) + t.rows) * scaledHeight / height - rows) / 2);
  for (int32_t r = 0; r < rows; ++r) {
    int32_t y = top + r;
    if (y < 0 || y >= scaledHeight) continue;
    for (int32_t x = left + r; x < left + w - r; ++x)
      if (x >= 0 && x < scaledWidth) out[y * scaledWidth + x] = TRIANGLE_COLOUR;
  }
}

void ScalePiece(PieceKind kind, const uint32_t* image, int32_t width, int32_t height, uint32_t* out,
                int32_t scaledWidth, int32_t scaledHeight, int32_t line) {
  Lines columns = ColumnLines(kind);
  Triangle triangle;
  bool hasTriangle = kind == PIECE_ARROW && FindTriangle(image, width, height, &triangle);
  for (int32_t y = 0; y < scaledHeight; ++y) {
    int32_t sy = SourceIndex(y, scaledHeight, height, RowLines(), line);
    for (int32_t x = 0; x < scaledWidth; ++x) {
      int32_t sx = SourceIndex(x, scaledWidth, width, columns, line);
      // Between its dividing columns the arrow end is the fill's column:
      // the triangle is drawn on it afterwards.
      if (hasTriangle && sx >= columns.before && sx < width - columns.after) sx = columns.before;
      out[y * scaledWidth + x] = image[sy * width + sx];
    }
  }
  if (hasTriangle) DrawTriangle(triangle, width, height, out, scaledWidth, scaledHeight, line);
}

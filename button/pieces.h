// The button's bitmap pieces at any scale, made from their 96-DPI images so
// that they stay crisp: every pixel is a pixel of the image (no blending),
// the one-pixel lines of the border, the highlights and the inner edges
// become lines of one even thickness, only the gradient between them is
// stretched, and the arrow's triangle is drawn again at the new size with its
// slope kept. Builds without Windows.
#ifndef TOVANA_PIECES_H
#define TOVANA_PIECES_H

#include <stdint.h>

// How each piece is built (resources/bitmaps.py): the fill is one column; the
// left end has the border and the light inner edge at its left; the arrow end
// has a dark and a light dividing column at its left and the inner edge and
// the border at its right, and the white triangle in between. Every piece has
// the border and a highlight row at the top, a light row and the border at
// the bottom.
enum PieceKind { PIECE_FILL, PIECE_LEFT, PIECE_ARROW };

// The thickness of a one-pixel line at dpi.
int32_t LineWidth(int32_t dpi);
// The size of a piece of the given 96-DPI size at dpi; the fill stays one
// column wide (it is stretched over the whole button when drawn).
void ScaledPieceSize(PieceKind kind, int32_t width, int32_t height, int32_t dpi, int32_t* scaledWidth,
                     int32_t* scaledHeight);
// Makes the piece of width x height pixels (0x00RRGGBB, rows from the top)
// into `out`, scaledWidth x scaledHeight pixels, with lines `line` thick.
void ScalePiece(PieceKind kind, const uint32_t* image, int32_t width, int32_t height, uint32_t* out,
                int32_t scaledWidth, int32_t scaledHeight, int32_t line);

#endif

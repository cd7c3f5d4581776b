#pragma once
// BMP24 images: a complete uncompressed 24-bit BMP file held in a TMemoryStream, drawn into
// directly in the stream's memory.
//
// Layout: 54 header bytes ("BM", width at byte 18, height at byte 22, 24 bits per pixel),
// then H rows of W pixels with no row padding, row 0 first. Row 0 is the bottom row of the
// picture. Image coordinates: x from the left edge, y upwards from the bottom row; pixel
// (x, y) lives at byte 54 + 3 * (y * W + x).
//
// Every routine first checks that the stream holds a usable image (signature "BM", 24 bits
// per pixel, width and height not negative, at least 54 + 3 * W * H bytes) and leaves a
// damaged one alone. Drawing routines clip to the image; nothing outside it is written.
#include <array>
#include <cstdint>
#include <vector>

#include "platform/classes.h"

// One pixel as stored in the image: byte 0 blue, byte 1 green, byte 2 red.
using T24BITCULOARE = std::array<uint8_t, 3>;
using PT24BITCULOARE = T24BITCULOARE*;
static_assert(sizeof(T24BITCULOARE) == 3, "a pixel is three bytes");

inline constexpr int32_t BMP24HeaderSize = 54;

// Sizes the stream to a W x H image (width raised to a multiple of 4 when padRows is set),
// writes the header, zeroes the pixels and sets the position to 0. Negative sizes count as 0.
// False, with the stream unchanged, when the image would not fit a BMP file (4 GiB) or
// memory runs out.
bool CreateBMP24(int32_t width, int32_t height, TMemoryStream& image, bool padRows);
// True when the stream is a usable image of at least 1 x 1 pixels. An unpadded image whose
// width is not a multiple of 4 is then padded in place to the standard BMP row layout (rows
// of 3 * W bytes raised to a multiple of 4, padding bytes zero).
bool CheckBMP24(TMemoryStream& image);
// True when the source is a usable 24-bit image (0 x 0 included); the destination then
// receives a standard padded copy (position 0). False leaves the destination untouched.
bool PadBMP24Rows(const TMemoryStream& source, TMemoryStream& destination);
// Changes width and height, keeping each row's left part and the bottom rows; new pixels are
// zero. False, with the image unchanged, for a damaged image, an oversized result or
// exhausted memory.
bool ResizeBMP24(TMemoryStream& image, int32_t width, int32_t height, bool padRows);
// Moves all pixel rows up (count > 0) or down (count < 0); the rows left behind keep their
// old content. Nothing happens when count is 0 or |count| >= H.
void ShiftBMP24Rows(TMemoryStream& image, int32_t count);
// Copies a rectangle without scaling. Each rectangle is given by two corners (either order)
// and is clamped into its image; all four values -1 mean the whole image. A smaller
// destination rectangle cuts the copy at its right and top; a larger one does not stretch it.
void CopyRectBMP24(const TMemoryStream& source, TMemoryStream& destination, int32_t sx1, int32_t sy1,
                   int32_t sx2, int32_t sy2, int32_t dx1, int32_t dy1, int32_t dx2, int32_t dy2);

void FillBMP24(TMemoryStream& image, const T24BITCULOARE& colour);
// Filled rectangle, both corners included, clipped.
void FillRect24(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const T24BITCULOARE& colour,
                TMemoryStream& image);
// One-pixel outline; an edge whose own row or column lies outside the image is not drawn.
void DrawRect24(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const T24BITCULOARE& colour,
                TMemoryStream& image);
void DrawHLine24(int32_t x1, int32_t y, int32_t x2, const T24BITCULOARE& colour, TMemoryStream& image);
void DrawVLine24(int32_t x, int32_t y1, int32_t y2, const T24BITCULOARE& colour, TMemoryStream& image);
// Line between two points, both ends included, clipped.
void DrawStraightLine24(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const T24BITCULOARE& colour,
                        TMemoryStream& image);
// Lines between consecutive points; fewer than two points draw nothing.
void DrawPolyline24(TMemoryStream& image, const T24BITCULOARE& colour, const std::vector<TPoint>& points);

// Single pixels. Coordinates outside the image read as black and write nothing.
T24BITCULOARE GetPixel24(const TMemoryStream& image, int32_t x, int32_t y);
void SetPixel24(TMemoryStream& image, int32_t x, int32_t y, const T24BITCULOARE& colour);
void GetPixelRGB24(const TMemoryStream& image, int32_t x, int32_t y, uint8_t& byte0, uint8_t& byte1,
                   uint8_t& byte2);
void SetPixelRGB24(TMemoryStream& image, int32_t x, int32_t y, uint8_t byte0, uint8_t byte1, uint8_t byte2);
// Copies one pixel, addressing both images with the row widths given instead of their
// headers; a pixel whose bytes lie outside either stream is not copied.
void CopyPixel24(const TMemoryStream& source, int32_t sx, int32_t sy, int32_t sourceWidth,
                 TMemoryStream& destination, int32_t dx, int32_t dy, int32_t destinationWidth);

// The stored width and height; 0 for a stream that is no usable image.
void GetSizeBMP24(const TMemoryStream& image, int32_t& width, int32_t& height);
int32_t GetWidthBMP24(const TMemoryStream& image);
int32_t GetHeightBMP24(const TMemoryStream& image);

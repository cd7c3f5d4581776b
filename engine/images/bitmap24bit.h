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
#include <string>
#include <vector>

#include "platform/classes.h"
#include "platform/graphics.h"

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

// ---------------------------------------------------------------------------------------------
// Filters, transforms, shapes and the bridges to BMP files of other formats.
//
// These work on the unpadded layout above and leave a stream that is no usable image alone.
// Filters, transforms and the sampler also need at least one pixel. Shapes clip to the image.

// Per-pixel colour filters, over every whole pixel from byte 54 to the end of the stream.
// Grey: (30 r + 59 g + 11 b) div 100 in every channel.
void GreyscaleBMP24(TMemoryStream& image);
// v = (r + g + b) div 3: blue v, green v + amount, red v + 2 * amount, each at most 255.
void TintBMP24(TMemoryStream& image, uint8_t amount);
// Sepia weights (red 0.393 r + 0.769 g + 0.189 b, ...), truncated and capped at 255.
void SepiaBMP24(TMemoryStream& image);
void InvertBMP24(TMemoryStream& image);
// Adds to each channel, capped at 255.
void BrightnessBMP24(TMemoryStream& image, uint8_t addRed, uint8_t addGreen, uint8_t addBlue);
// c * factor, clamped into 0..255 and rounded to the nearest, halves to even.
void ScaleChannelsBMP24(TMemoryStream& image, double factor);
// c + (c - 127.5) * factor, clamped and rounded as above: 0 keeps the image, -1 makes it 128.
void ContrastBMP24(TMemoryStream& image, float factor);

// Every inner pixel becomes the 3 x 3 mean of its neighbourhood; border rows and columns stay.
// exact: the means of the unchanged image. Otherwise the rows are done in place from the
// bottom up, each mean taking the already blurred row below it: smoother, and cheaper.
void BlurBMP24(TMemoryStream& image, bool exact);
// Each channel a of pixel (x, y) becomes (a + 255 - b) div 2, b that of (x, y + distance);
// the top distance rows stay. A distance of 0 or less counts as 1.
void EmbossBMP24(TMemoryStream& image, int32_t distance);

// The destination becomes the source turned by the angle, a multiple of 90 taken modulo 360:
// 90 a quarter turn counter-clockwise, 180 a half turn, 270 a quarter turn clockwise. A whole
// turn, or an angle that is no multiple of 90, leaves the destination untouched.
void RotateBMP24(const TMemoryStream& source, TMemoryStream& destination, int32_t angle);
// Nearest-neighbour scaling to width x height (at least 1 x 1). Bit 0 of mirror mirrors left
// and right, bit 1 top and bottom. The destination keeps the source's header, resized.
void ScaleBMP24(const TMemoryStream& source, TMemoryStream& destination, uint16_t width, uint16_t height,
                uint8_t mirror);
// Scaling in two steps, so that one pair of tables serves many images of one size: sizes the
// destination to width x height with the source's header and fills the tables with the byte
// offset of the source column of every destination column (3 * column) and of the source row
// of every destination row (row * 3 * sourceWidth); flip reverses the rows. Sizes of 0, or a
// source too large for 32-bit offsets, leave the destination untouched and the tables empty.
void PrepareScaleTables24(uint16_t sourceWidth, uint16_t sourceHeight, uint16_t width, uint16_t height, bool flip,
                          const TMemoryStream& source, TMemoryStream& destination, std::vector<int32_t>& columnTable,
                          std::vector<int32_t>& rowTable);
// Fills the destination's pixels through the tables. Nothing happens when the tables do not
// cover the destination or point outside the source's pixels.
void ScaleRows24(const TMemoryStream& source, TMemoryStream& destination, const std::vector<int32_t>& columnTable,
                 const std::vector<int32_t>& rowTable);

// Filled triangle; degenerate ones draw their point or line.
void FillTriangle24(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                    const T24BITCULOARE& colour, TMemoryStream& image);
// Filled triangle with the horizontal edge (xa, y0)-(xb, y0) and the apex (xc, yc).
void FillFlatTriangle24(int32_t xa, int32_t xb, int32_t y0, int32_t xc, int32_t yc, const T24BITCULOARE& colour,
                        TMemoryStream& image);
// Circle outline; a radius of 0 or less draws nothing.
void DrawCircle24(int32_t centreX, int32_t centreY, int32_t radius, const T24BITCULOARE& colour,
                  TMemoryStream& image);
// Sets the pixel (W div 2, H div 2).
void SetCentrePixel24(TMemoryStream& image, const T24BITCULOARE& colour);
// With mode 1, the source pixel under (x, y) of a target of targetWidth x targetHeight pixels
// stretched over the source; otherwise, or for a point outside the target, the default.
T24BITCULOARE GetScaledPixel24(const TMemoryStream& source, int32_t mode, int32_t targetWidth, int32_t targetHeight,
                               int32_t x, int32_t y, const T24BITCULOARE& defaultColour);

// Rewrites a BMP file held in the stream as a bottom-up 24-bit BMP24 image (position 0), with
// rows padded to 4 bytes when padRows is set. Reads uncompressed BMP files of 1, 4, 8, 16, 24
// and 32 bits per pixel, palettes, rows stored either way up, and bit-field masks for 16 and
// 32 bits. False, with the stream unchanged, for any other or any damaged file, and for a
// picture of width or height 0.
bool BitmapToBMP24(TMemoryStream& stream, bool padRows);
// The file's picture as an unpadded BMP24 image (position 0), read as BitmapToBMP24 reads it.
// False leaves the image unchanged.
bool LoadImageFileAsBMP24(const std::string& fileName, TMemoryStream& image);
// Draws the text in the font's colour with the platform's glyph rasteriser, its top edge on
// image row y - 1, starting at column x and extending downward. The image keeps its layout.
void TextOutBMP24(int32_t x, int32_t y, const std::string& text, const TFont& font, TMemoryStream& image);

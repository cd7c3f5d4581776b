#pragma once
// A BMP24 image (the engine's drawing surface) as a QImage, for the widgets that show one.
#include <QImage>

#include <cstddef>
#include <cstdint>

#include "platform/classes.h"

// The picture of a 24-bit uncompressed BMP held in bytes, top row first. Rows may be stored
// bottom-up or top-down (a negative height), unpadded or padded to 4 bytes; the number of
// pixel bytes after the header's pixel offset tells which. A null image for anything else:
// another bit depth or compression, a damaged header, or too few bytes.
QImage BMP24ToQImage(const uint8_t* data, size_t length);
// The same for the whole stream, whatever its position.
QImage BMP24ToQImage(const TMemoryStream& image);

#pragma once
// Showing a BMP24 image (engine/bitmap24bit.h) in a widget: the image as a QImage.
#include <QImage>

#include "platform/classes.h"

// The picture of a BMP24 stream, top row first. Rows may be stored unpadded or padded to 4
// bytes, told apart by the stream's size. A null image for anything else: another
// pixel-data offset or compression, a damaged header, too few bytes, or more than 256 MiB of
// pixels.
QImage BMP24ToQImage(const TMemoryStream& image);

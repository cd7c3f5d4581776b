#pragma once
// Colours and fonts of the platform (platform/graphics.h) to and from Qt's.
#include <QColor>
#include <QFont>

#include "platform/graphics.h"

// The colour in a value's low three bytes (red, green, blue from the lowest byte up); system
// colour values carry their plain colour there too.
QColor TColorToQColor(TColor colour);
TColor QColorToTColor(const QColor& colour);

// The font on top of base: the name "default" (or none) keeps base's family, a size of 0 or
// less its size; the styles are the font's. The colour is no part of a Qt font.
QFont TFontToQFont(const TFont& font, QFont base = QFont());
// Name, size in whole points and styles of a Qt font; the colour stays.
void QFontToTFont(const QFont& from, TFont& font);

/*
 * Converts colours between a TColor, whose low three bytes hold red, green and blue from the
 * lowest up, and QColor, and fonts between TFont and QFont.
 */
#include "platform/qt/qtgraphics.h"

#include <cmath>

#include "platform/qt/qttext.h"

// 0x0000FF gives red 255; any bits above the low three bytes are ignored.
QColor TColorToQColor(TColor colour) { return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF); }

TColor QColorToTColor(const QColor& colour) {
    return static_cast<TColor>(colour.red() | (colour.green() << 8) | (colour.blue() << 16));
}

QFont TFontToQFont(const TFont& font, QFont base) {
    if (!font.Name.empty() && font.Name != TFont().Name) base.setFamily(BytesToQString(font.Name));
    if (font.Size > 0) base.setPointSize(font.Size);
    // Each style is set on or off, so none of base's own styles survive.
    base.setBold((font.Style & fsBold) != 0);
    base.setItalic((font.Style & fsItalic) != 0);
    base.setUnderline((font.Style & fsUnderline) != 0);
    base.setStrikeOut((font.Style & fsStrikeOut) != 0);
    return base;
}

void QFontToTFont(const QFont& from, TFont& font) {
    font.Name = QStringToBytes(from.family());
    font.Size = from.pointSize() > 0 ? from.pointSize() : static_cast<int32_t>(std::lround(from.pointSizeF()));
    font.Style = 0;
    if (from.bold()) font.Style |= fsBold;
    if (from.italic()) font.Style |= fsItalic;
    if (from.underline()) font.Style |= fsUnderline;
    if (from.strikeOut()) font.Style |= fsStrikeOut;
}

#include "components/safepicturelistbox.h"

#include <QPixmap>

#include <algorithm>

#include "components/moxcomponents.h"
#include "engine/images/colournames.h"
#include "platform/qt/bmp24image.h"

TSAFEPICTURELISTBOX::TSAFEPICTURELISTBOX(QWidget* owner)
    : QLabel(owner), Shown(Lock, Changes, [this](const QImage& picture) { setPixmap(QPixmap::fromImage(picture)); }) {
    // Opaque: the control paints its whole area.
    setAutoFillBackground(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The control's font at creation is the default font; when it cannot be rendered the
    // built-in font draws the log instead.
    if (!CreateCachedFont(TFont(), OwnFont, false)) OwnFont = &BuiltInCachedFont;
    // The canvas brush of a new picture is white.
    PixelFromColor(BackgroundPixel, clWhite);
    CreateBMP24(0, 0, LogImage, true);
}

TSAFEPICTURELISTBOX::~TSAFEPICTURELISTBOX() { FreeCachedFont(OwnFont); }

void TSAFEPICTURELISTBOX::SetBackgroundColour(TColor colour) {
    TLockGuard guard(Lock);
    PixelFromColor(BackgroundPixel, colour);
}

bool TSAFEPICTURELISTBOX::AddLine(const std::string& text) { return AddLineWithFont(text, OwnFont); }

bool TSAFEPICTURELISTBOX::AddLineWithFont(const std::string& text, PCACHEDFONTHEADER font) {
    TLockGuard guard(Lock);
    if (!font || font->IsEmpty()) return false;
    // What lies beyond the widest image is cut off at the right; the line itself is kept.
    int64_t textWidth = 0;
    for (unsigned char c : text) {
        textWidth += font->Advance(c);
        if (textWidth >= kMaxWidth) break;
    }
    const int32_t lineHeight = font->LineHeight();
    int32_t width = 0, height = 0;
    GetSizeBMP24(LogImage, width, height);
    const int64_t newWidth = std::min<int64_t>((std::max<int64_t>(textWidth, width) + 3) / 4 * 4, kMaxWidth);
    // Once the image holds all the pixels it may, the oldest rows leave at the top: the
    // newest line always shows at the bottom.
    const int64_t maxHeight = kMaxPixelBytes / (3 * std::max<int64_t>(newWidth, 4));
    if (lineHeight > maxHeight) return false;
    const int64_t newHeight = std::min<int64_t>(int64_t{height} + lineHeight, maxHeight);
    try {
        // Keeps the bottom rows, so a narrower bound drops the oldest ones.
        if (!ResizeBMP24(LogImage, static_cast<int32_t>(newWidth), static_cast<int32_t>(newHeight), true))
            return false;
    } catch (const std::exception&) {
        return false;
    }
    ShiftBMP24Rows(LogImage, lineHeight);
    if (newWidth > 0)
        FillRect24(0, 0, static_cast<int32_t>(newWidth) - 1, lineHeight - 1, BackgroundPixel, LogImage);
    // Drawing stops at the image's right edge.
    if (!text.empty()) DrawCachedString(text, 0, 0, font, LogImage, false);
    return true;
}

bool TSAFEPICTURELISTBOX::Refresh() {
    return ChangeLocked(Lock, Changes, false, [this] {
        LogImage.SetPosition(0);
        Shown.Set(BMP24ToQImage(LogImage));
        return true;
    });
}

TMemoryStream TSAFEPICTURELISTBOX::GetLogImage() {
    TLockGuard guard(Lock);
    return LogImage;
}

namespace safepicturelistbox {
void Register() { moxcomponents::RegisterComponents(moxcomponents::MoxComponentsPage, {"TSAFEPICTURELISTBOX"}); }
}  // namespace safepicturelistbox

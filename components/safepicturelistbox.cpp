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
    int64_t textWidth = 0;
    for (unsigned char c : text) {
        textWidth += font->Advance(c);
        if (textWidth > kMaxWidth) return false;
    }
    const int32_t lineHeight = font->LineHeight();
    int32_t width = 0, height = 0;
    GetSizeBMP24(LogImage, width, height);
    const int64_t newWidth = (std::max<int64_t>(textWidth, width) + 3) / 4 * 4;
    const int64_t newHeight = int64_t{height} + lineHeight;
    if (newWidth > kMaxWidth || 3 * newWidth * newHeight > kMaxPixelBytes) return false;
    try {
        if (!ResizeBMP24(LogImage, static_cast<int32_t>(newWidth), static_cast<int32_t>(newHeight), true))
            return false;
    } catch (const std::exception&) {
        return false;
    }
    ShiftBMP24Rows(LogImage, lineHeight);
    if (newWidth > 0)
        FillRect24(0, 0, static_cast<int32_t>(newWidth) - 1, lineHeight - 1, BackgroundPixel, LogImage);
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

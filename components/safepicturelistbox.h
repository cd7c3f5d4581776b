#pragma once
// TSAFEPICTURELISTBOX: a text log drawn as a picture. Each added line is drawn with a cached
// glyph font into a BMP24 image that grows by one line height per line, newest line at the
// bottom, and widens (to a multiple of 4 pixels) to the widest line; Refresh shows it.
//
// Every operation may come from any thread and takes the control's lock. Refresh takes the
// log as it is and returns at once; the control's own thread shows it as soon as it serves
// events (at once when Refresh runs on that thread). The image stops growing at a sane bound:
// a line wider than 16384 pixels is cut off at the right, and once the image holds 256 MiB of
// pixels each new line pushes the oldest rows out at the top.
#include <QLabel>

#include <cstdint>
#include <string>

#include "components/guicall.h"
#include "engine/images/bitmap24bit.h"
#include "engine/images/cachedfontmanager.h"
#include "platform/classes.h"
#include "platform/graphics.h"
#include "platform/syncobjs.h"

class TSAFEPICTURELISTBOX : public QLabel {
public:
    static constexpr int64_t kMaxWidth = 16384;
    static constexpr int64_t kMaxPixelBytes = int64_t{256} << 20;

    explicit TSAFEPICTURELISTBOX(QWidget* owner = nullptr);
    ~TSAFEPICTURELISTBOX() override;
    TSAFEPICTURELISTBOX(const TSAFEPICTURELISTBOX&) = delete;
    TSAFEPICTURELISTBOX& operator=(const TSAFEPICTURELISTBOX&) = delete;

    // The background of lines added from now on.
    void SetBackgroundColour(TColor colour);
    // Draws one line with the control's own font (made once, from its font at creation).
    bool AddLine(const std::string& text);
    // The same with a font of the caller's, which stays the caller's. False, with the image
    // unchanged, for no font, a line higher than the bound allows, or no memory.
    bool AddLineWithFont(const std::string& text, PCACHEDFONTHEADER font);
    // Shows the log as it is now. True: nothing is ever dropped.
    bool Refresh();

    // A copy of the log image.
    TMemoryStream GetLogImage();
    PCACHEDFONTHEADER GetOwnFont() const { return OwnFont; }

private:
    TCriticalSection Lock;
    PCACHEDFONTHEADER OwnFont = nullptr;
    TMemoryStream LogImage;
    T24BITCULOARE BackgroundPixel{};
    TWidgetChanges Changes{*this, Lock};
    TLatestPicture Shown;
};

namespace safepicturelistbox {
// Puts TSAFEPICTURELISTBOX on the component set's page.
void Register();
}  // namespace safepicturelistbox

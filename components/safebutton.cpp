/*
 * Keeps the button's caption and geometry in copies under its lock, which any thread reads at
 * once, while each change reaches the widget through queued calls and the widget's own moves and
 * resizes flow back.
 */
#include "components/safebutton.h"

#include <QMoveEvent>
#include <QResizeEvent>

#include "components/moxcomponents.h"
#include "platform/qt/qttext.h"

TSAFEBUTTON::TSAFEBUTTON(QWidget* owner) : QPushButton(owner) {
    // Once queued changes are applied, the bounds are read back from the widget; nullptr adds no
    // follow-up change.
    Changes.SetSettle([this]() -> TWidgetChanges::TChange {
        Bounds.FromWidget();
        return nullptr;
    });
}

std::string TSAFEBUTTON::GetCAPTIONUL() {
    return ReadLocked(Lock, std::string(), [this] { return Caption; });
}

void TSAFEBUTTON::SetCAPTIONUL(const std::string& caption) {
    ChangeLocked(Lock, Changes, [&] {
        Caption = caption;
        // The caption is captured by value, so this call shows this text even if a later set runs
        // first.
        Changes.Queue([this, caption] {
            setText(BytesToQString(caption));
        });
    });
}

void TSAFEBUTTON::SafeSetTop(int32_t value) { Bounds.Set(TWidgetBound::Top, value); }
void TSAFEBUTTON::SafeSetLeft(int32_t value) { Bounds.Set(TWidgetBound::Left, value); }
void TSAFEBUTTON::SafeSetHeight(int32_t value) { Bounds.Set(TWidgetBound::Height, value); }
void TSAFEBUTTON::SafeSetWidth(int32_t value) { Bounds.Set(TWidgetBound::Width, value); }
int32_t TSAFEBUTTON::SafeGetTop() { return Bounds.Get(TWidgetBound::Top); }
int32_t TSAFEBUTTON::SafeGetLeft() { return Bounds.Get(TWidgetBound::Left); }
int32_t TSAFEBUTTON::SafeGetHeight() { return Bounds.Get(TWidgetBound::Height); }
int32_t TSAFEBUTTON::SafeGetWidth() { return Bounds.Get(TWidgetBound::Width); }

// Geometry changed by a layout or the user goes back into the guarded bounds, so SafeGet reads see
// it.
void TSAFEBUTTON::moveEvent(QMoveEvent* event) {
    QPushButton::moveEvent(event);
    Bounds.FromWidget();
}

void TSAFEBUTTON::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    Bounds.FromWidget();
}

namespace safebutton {
void Register() { moxcomponents::RegisterComponents(moxcomponents::MoxComponentsPage, {"TSAFEBUTTON"}); }
}  // namespace safebutton

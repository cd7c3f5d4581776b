#include "components/safebutton.h"

#include "components/guicall.h"
#include "components/moxcomponents.h"
#include "platform/qt/qttext.h"

TSAFEBUTTON::TSAFEBUTTON(QWidget* owner) : QPushButton(owner) {}

std::string TSAFEBUTTON::GetCAPTIONUL() {
    return RunLocked(this, Lock, nullptr, std::string(), [this] { return QStringToBytes(text()); });
}

void TSAFEBUTTON::SetCAPTIONUL(const std::string& caption) {
    RunLocked(this, Lock, nullptr, [&] { setText(BytesToQString(caption)); });
}

void TSAFEBUTTON::SafeSetTop(int32_t value) {
    RunLocked(this, Lock, nullptr, [&] { SetWidgetBound(*this, TWidgetBound::Top, value); });
}

void TSAFEBUTTON::SafeSetLeft(int32_t value) {
    RunLocked(this, Lock, nullptr, [&] { SetWidgetBound(*this, TWidgetBound::Left, value); });
}

void TSAFEBUTTON::SafeSetHeight(int32_t value) {
    RunLocked(this, Lock, nullptr, [&] { SetWidgetBound(*this, TWidgetBound::Height, value); });
}

void TSAFEBUTTON::SafeSetWidth(int32_t value) {
    RunLocked(this, Lock, nullptr, [&] { SetWidgetBound(*this, TWidgetBound::Width, value); });
}

int32_t TSAFEBUTTON::SafeGetTop() {
    return RunLocked(this, Lock, nullptr, int32_t{0}, [this] { return GetWidgetBound(*this, TWidgetBound::Top); });
}

int32_t TSAFEBUTTON::SafeGetLeft() {
    return RunLocked(this, Lock, nullptr, int32_t{0}, [this] { return GetWidgetBound(*this, TWidgetBound::Left); });
}

int32_t TSAFEBUTTON::SafeGetHeight() {
    return RunLocked(this, Lock, nullptr, int32_t{0}, [this] { return GetWidgetBound(*this, TWidgetBound::Height); });
}

int32_t TSAFEBUTTON::SafeGetWidth() {
    return RunLocked(this, Lock, nullptr, int32_t{0}, [this] { return GetWidgetBound(*this, TWidgetBound::Width); });
}

namespace safebutton {
void Register() { moxcomponents::RegisterComponents(moxcomponents::MoxComponentsPage, {"TSAFEBUTTON"}); }
}  // namespace safebutton

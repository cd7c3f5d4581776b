#pragma once
// TSAFEBUTTON: a push button whose caption and geometry any thread may set and read. The
// button keeps them under its lock: a read answers at once on any thread, a change takes
// effect there at once and reaches the widget on the button's own thread, in order.
#include <QPushButton>

#include <cstdint>
#include <string>

#include "components/guicall.h"
#include "platform/syncobjs.h"

class TSAFEBUTTON : public QPushButton {
public:
    explicit TSAFEBUTTON(QWidget* owner = nullptr);

    // The caption, byte for byte as it was set (shown as UTF-8).
    std::string GetCAPTIONUL();
    void SetCAPTIONUL(const std::string& caption);

    void SafeSetTop(int32_t value);
    void SafeSetLeft(int32_t value);
    void SafeSetHeight(int32_t value);
    void SafeSetWidth(int32_t value);
    int32_t SafeGetTop();
    int32_t SafeGetLeft();
    int32_t SafeGetHeight();
    int32_t SafeGetWidth();

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    TCriticalSection Lock;
    TWidgetChanges Changes{*this, Lock};
    std::string Caption;
    TGuardedBounds Bounds{*this, Lock, Changes};
};

namespace safebutton {
// Puts TSAFEBUTTON on the component set's page.
void Register();
}  // namespace safebutton

#pragma once
// TSAFEBUTTON: a push button whose caption and geometry any thread may set and read. Each
// operation takes the button's lock and runs on the button's own thread (a call from another
// thread is handed over and waited for); a call that cannot run gives 0 or ''.
#include <QPushButton>

#include <cstdint>
#include <string>

#include "platform/syncobjs.h"

class TSAFEBUTTON : public QPushButton {
public:
    explicit TSAFEBUTTON(QWidget* owner = nullptr);

    // The caption as bytes (shown as UTF-8).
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

private:
    TCriticalSection Lock;
};

namespace safebutton {
// Puts TSAFEBUTTON on the component set's page.
void Register();
}  // namespace safebutton

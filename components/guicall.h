#pragma once
// Widgets may be touched only on the thread that owns them, yet the lock-guarded components
// are called from any thread. A call from another thread is therefore handed to the widget's
// thread and waited for; on the widget's own thread it runs at once.
#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/syncobjs.h"

struct TGuiCallTask;

// Holds calls from other threads back while closed: a widget that opens a dialog under its
// lock closes it, so that the dialog's event loop does not run them in the middle of an edit.
// Used on the widget's thread only.
class TGuiCallGate {
public:
    TGuiCallGate() = default;
    // Held calls are dropped: their callers get False.
    ~TGuiCallGate();
    TGuiCallGate(const TGuiCallGate&) = delete;
    TGuiCallGate& operator=(const TGuiCallGate&) = delete;

    void Close() { closed_ = true; }
    // Runs the calls held meanwhile, in order.
    void Open();

private:
    friend bool RunInObjectThread(QObject*, const std::function<void()>&, TGuiCallGate*);
    bool closed_ = false;
    std::vector<std::shared_ptr<TGuiCallTask>> held_;
};

// Runs the function on the object's thread and returns when it has run. False when it did
// not run: the object went away first, or its thread did not take the call up within the
// pick-up timeout (a busy or blocked event loop); such a call never runs later.
bool RunInObjectThread(QObject* object, const std::function<void()>& function, TGuiCallGate* gate = nullptr);

// How long a call from another thread waits to be taken up; 5000 ms at start.
void SetGuiCallPickupTimeout(uint32_t milliseconds);

// The locked operation of a guarded widget: on the widget's thread, take the lock, run the
// body, release the lock. An error inside gives the fallback, as does a call that could not run.
template <class R, class F>
R RunLocked(QObject* object, TCriticalSection& lock, TGuiCallGate* gate, R fallback, F&& body) {
    R result = fallback;
    RunInObjectThread(
        object,
        [&] {
            TLockGuard guard(lock);
            try {
                result = body();
            } catch (...) {
                result = fallback;
            }
        },
        gate);
    return result;
}

template <class F>
void RunLocked(QObject* object, TCriticalSection& lock, TGuiCallGate* gate, F&& body) {
    RunInObjectThread(
        object,
        [&] {
            TLockGuard guard(lock);
            try {
                body();
            } catch (...) {
                // Swallowed: the operation has no further effect.
            }
        },
        gate);
}

class QWidget;

// Top, Left, Height and Width of a widget, as the guarded widgets' SafeGet/SafeSet read and
// write them.
enum class TWidgetBound { Top, Left, Height, Width };
int32_t GetWidgetBound(const QWidget& widget, TWidgetBound bound);
void SetWidgetBound(QWidget& widget, TWidgetBound bound, int32_t value);

#pragma once
// Widgets may be touched only on the thread that owns them, yet the lock-guarded components
// are called from any thread. Such a component therefore keeps what its operations read in a
// state of its own, under its lock: a read answers from that state at once, on any thread; a
// change updates the state at once and queues the matching change of the widget, which the
// widget's thread applies, in order, as soon as it serves events (or, for a component that
// sets a pace, in batches a few tens of milliseconds apart). No call waits for the
// widget's thread and no change is ever dropped, so a thread that waits for workers (a pool's
// StopAll) never deadlocks with workers that log into a widget.
#include <QImage>
#include <QObject>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>

#include "platform/syncobjs.h"

class QWidget;

// The changes of one widget that wait for the widget's thread.
class TWidgetChanges {
public:
    using TChange = std::function<void()>;

    // The lock is the component's own: Queue is called under it, and the widget's thread takes
    // it only briefly, never while it applies a change.
    TWidgetChanges(QObject& widget, TCriticalSection& lock) : widget_(widget), lock_(lock) {}
    TWidgetChanges(const TWidgetChanges&) = delete;
    TWidgetChanges& operator=(const TWidgetChanges&) = delete;

    // Under the lock: the change joins the queue, and a queued call to the widget's thread is
    // posted unless one is on its way.
    void Queue(TChange change);
    // Without the lock: on the widget's thread every queued change is applied now, so that
    // the thread's own calls keep their order with the queued ones; on any other thread it
    // returns at once.
    void ApplyIfOwnThread();
    // Widget's thread: true while changes are being applied. The widget's own notifications
    // are then the component's doing, not the user's.
    bool Applying() const { return applying_; }
    // Called under the lock on the widget's thread whenever every queued change has been
    // applied: the component may read the widget into its state there (the widget now has
    // the state's lines), and returns what the widget still needs (or an empty function),
    // which runs as one more change, outside the lock.
    void SetSettle(std::function<TChange()> settle) { settle_ = std::move(settle); }
    // Runs on the widget's thread, outside the lock, once the changes of other threads have
    // been applied, before the thread goes back to its events.
    void SetAfterOthers(TChange after) { afterOthers_ = std::move(after); }
    // Widget's thread, before any change is queued: changes that other threads queue reach
    // the widget at most once per interval, all that arrived in one go, so that a thread
    // feeding changes without pause leaves the widget time between them to lay itself out,
    // paint and take input. The first change after a pause still goes at once. 0 (the
    // default): whenever the widget's thread serves events.
    void SetPace(int milliseconds) { paceMs_ = milliseconds; }
    // Under the lock: how many changes were queued so far. A component may add to a change
    // it queued itself while the count shows that none has been queued behind it.
    uint64_t Queued() const { return queued_; }

private:
    // Under the lock: a call to the widget's thread that serves the queue.
    void PostLocked();
    // Widget's thread: the posted call, which drains now or once the interval has passed.
    void Serve();
    // Applies what is queued; true when it applied something.
    bool Drain();

    QObject& widget_;
    TCriticalSection& lock_;
    // Under lock_.
    std::deque<TChange> queue_;
    bool posted_ = false;
    uint64_t queued_ = 0;
    bool othersQueued_ = false;  // other threads queued changes since the last take
    bool ownQueued_ = false;     // the widget's thread did
    // Widget's thread only.
    bool applying_ = false;
    int paceMs_ = 0;
    bool waiting_ = false;  // a paced drain waits for its time
    std::chrono::steady_clock::time_point nextServe_{};  // a paced drain comes no earlier
    std::function<TChange()> settle_;
    TChange afterOthers_;
};

// The picture a widget is to show next. Pictures set before the widget's thread shows one
// replace each other instead of queueing up: only the latest is shown.
class TLatestPicture {
public:
    using TShow = std::function<void(const QImage&)>;

    // show runs on the widget's thread, outside the lock.
    TLatestPicture(TCriticalSection& lock, TWidgetChanges& changes, TShow show)
        : lock_(lock), changes_(changes), show_(std::move(show)) {}

    // Under the lock.
    void Set(QImage picture);

private:
    TCriticalSection& lock_;
    TWidgetChanges& changes_;
    TShow show_;
    QImage pending_;      // under lock_
    bool queued_ = false;  // under lock_
};

// A read of the state: the body's result under the lock, the fallback when it fails.
template <class R, class F>
R ReadLocked(TCriticalSection& lock, R fallback, F&& body) {
    TLockGuard guard(lock);
    try {
        return body();
    } catch (...) {
        return fallback;
    }
}

// A change of the state: the body runs under the lock and queues what the widget must do;
// then, on the widget's thread, the widget catches up at once. An error inside is swallowed:
// what the body changed before it stays, with its widget changes queued.
template <class R, class F>
R ChangeLocked(TCriticalSection& lock, TWidgetChanges& changes, R fallback, F&& body) {
    R result = fallback;
    {
        TLockGuard guard(lock);
        try {
            result = body();
        } catch (...) {
            result = fallback;
        }
    }
    changes.ApplyIfOwnThread();
    return result;
}

template <class F>
void ChangeLocked(TCriticalSection& lock, TWidgetChanges& changes, F&& body) {
    {
        TLockGuard guard(lock);
        try {
            body();
        } catch (...) {
            // Swallowed: the operation has no further effect.
        }
    }
    changes.ApplyIfOwnThread();
}

// Top, Left, Height and Width of a guarded widget, as its SafeGet/SafeSet read and write them.
enum class TWidgetBound { Top, Left, Height, Width };

struct TWidgetBounds {
    int32_t Top = 0;
    int32_t Left = 0;
    int32_t Height = 0;
    int32_t Width = 0;

    int32_t Get(TWidgetBound bound) const;
    void Set(TWidgetBound bound, int32_t value);
    bool operator==(const TWidgetBounds&) const = default;
};

// Widget's thread only.
TWidgetBounds BoundsOf(const QWidget& widget);
void SetWidgetBound(QWidget& widget, TWidgetBound bound, int32_t value);

// The bounds part of a guarded widget's state. The widget is also moved and resized by its
// own thread (layouts, the holder's direct calls): those moves are read back into the state
// whenever no change of the bounds waits in the queue.
class TGuardedBounds {
public:
    TGuardedBounds(QWidget& widget, TCriticalSection& lock, TWidgetChanges& changes);

    // Any thread.
    int32_t Get(TWidgetBound bound);
    void Set(TWidgetBound bound, int32_t value);
    // Moves to (0, 0) and, when a size is given, takes that size too.
    void Place(bool withSize, int32_t height, int32_t width);

    // Widget's thread: the widget moved or was resized (its move and resize events, the
    // settle of its changes).
    void FromWidget();

private:
    // Under the lock, on the widget's thread: the state takes the widget's bounds when no
    // change of them is waiting.
    void SyncFromWidgetLocked();
    void QueueChange(std::function<void(QWidget&)> apply);

    QWidget& widget_;
    TCriticalSection& lock_;
    TWidgetChanges& changes_;
    TWidgetBounds bounds_;  // under lock_
    int32_t waiting_ = 0;   // bounds changes queued and not yet applied; under lock_
};

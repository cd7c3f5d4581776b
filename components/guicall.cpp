#include "components/guicall.h"

#include <QThread>
#include <QTimer>
#include <QWidget>

#include <utility>

namespace {

bool OnThreadOf(const QObject& object) { return object.thread() == QThread::currentThread(); }

void Run(const TWidgetChanges::TChange& change) {
    try {
        if (change) change();
    } catch (...) {
        // Nothing may escape into the event loop; the state stays the truth.
    }
}

}  // namespace

void TWidgetChanges::PostLocked() {
    // The widget is the call's context: when it goes away, so does the call.
    posted_ = QMetaObject::invokeMethod(&widget_, [this] { Serve(); }, Qt::QueuedConnection);
}

void TWidgetChanges::Queue(TChange change) {
    queue_.push_back(std::move(change));
    ++queued_;
    (OnThreadOf(widget_) ? ownQueued_ : othersQueued_) = true;
    if (!posted_) PostLocked();
}

void TWidgetChanges::ApplyIfOwnThread() {
    if (OnThreadOf(widget_)) Drain();
}

void TWidgetChanges::Serve() {
    using namespace std::chrono;
    if (waiting_) return;
    const auto now = steady_clock::now();
    if (paceMs_ > 0 && now < nextServe_) {
        // What arrives meanwhile joins the queue, and the one drain takes it all.
        waiting_ = true;
        QTimer::singleShot(duration_cast<milliseconds>(nextServe_ - now) + milliseconds(1), Qt::PreciseTimer, &widget_,
                           [this] {
                               waiting_ = false;
                               Serve();
                           });
        return;
    }
    // The interval runs from the end of a drain, so that however long a drain takes (a view
    // that lays out many lines) the widget's own work comes between two.
    if (Drain() && paceMs_ > 0) nextServe_ = steady_clock::now() + milliseconds(paceMs_);
}

bool TWidgetChanges::Drain() {
    // A change that makes the widget call back into its component queues behind the changes
    // being applied; this loop takes it up in turn, and what other threads queue meanwhile
    // too, so that the drain usually ends with the widget matching the state. Threads that
    // queue faster than the widget applies would keep the loop going: after a few rounds
    // their changes wait for the next serve.
    if (applying_) return false;
    applying_ = true;
    constexpr int kRoundsForOthers = 4;
    bool applied = false, any = false, others = false;
    int rounds = 0;
    for (;;) {
        std::deque<TChange> batch;
        TChange settle;
        {
            TLockGuard guard(lock_);
            if (queue_.empty()) {
                posted_ = false;
                if (applied && settle_) {
                    try {
                        settle = settle_();
                    } catch (...) {
                        settle = nullptr;
                    }
                }
            } else if (!ownQueued_ && ++rounds > kRoundsForOthers) {
                PostLocked();
                break;
            } else {
                batch.swap(queue_);
                others = others || othersQueued_;
                othersQueued_ = ownQueued_ = false;
            }
        }
        if (batch.empty()) {
            if (!settle) break;
            Run(settle);
            applied = false;
            continue;
        }
        applied = any = true;
        for (const TChange& change : batch) Run(change);
    }
    applying_ = false;
    if (others) Run(afterOthers_);
    return any;
}

void TLatestPicture::Set(QImage picture) {
    pending_ = std::move(picture);
    if (queued_) return;
    queued_ = true;
    changes_.Queue([this] {
        QImage shown;
        {
            TLockGuard guard(lock_);
            shown.swap(pending_);
            queued_ = false;
        }
        show_(shown);
    });
}

// --- bounds -----------------------------------------------------------------------------------------

int32_t TWidgetBounds::Get(TWidgetBound bound) const {
    switch (bound) {
        case TWidgetBound::Top: return Top;
        case TWidgetBound::Left: return Left;
        case TWidgetBound::Height: return Height;
        case TWidgetBound::Width: return Width;
    }
    return 0;
}

void TWidgetBounds::Set(TWidgetBound bound, int32_t value) {
    switch (bound) {
        case TWidgetBound::Top: Top = value; break;
        case TWidgetBound::Left: Left = value; break;
        case TWidgetBound::Height: Height = value; break;
        case TWidgetBound::Width: Width = value; break;
    }
}

TWidgetBounds BoundsOf(const QWidget& widget) {
    return TWidgetBounds{widget.y(), widget.x(), widget.height(), widget.width()};
}

void SetWidgetBound(QWidget& widget, TWidgetBound bound, int32_t value) {
    switch (bound) {
        case TWidgetBound::Top: widget.move(widget.x(), value); break;
        case TWidgetBound::Left: widget.move(value, widget.y()); break;
        case TWidgetBound::Height: widget.resize(widget.width(), value); break;
        case TWidgetBound::Width: widget.resize(value, widget.height()); break;
    }
}

TGuardedBounds::TGuardedBounds(QWidget& widget, TCriticalSection& lock, TWidgetChanges& changes)
    : widget_(widget), lock_(lock), changes_(changes), bounds_(BoundsOf(widget)) {}

void TGuardedBounds::SyncFromWidgetLocked() {
    // A widget's size is what it takes, not always what was asked (a minimum size, a
    // layout); once the queue has been applied the widget tells.
    if (waiting_ == 0 && OnThreadOf(widget_)) bounds_ = BoundsOf(widget_);
}

void TGuardedBounds::FromWidget() {
    TLockGuard guard(lock_);
    SyncFromWidgetLocked();
}

int32_t TGuardedBounds::Get(TWidgetBound bound) {
    TLockGuard guard(lock_);
    // On its own thread a hidden widget's moves are known before their events arrive.
    SyncFromWidgetLocked();
    return bounds_.Get(bound);
}

void TGuardedBounds::QueueChange(std::function<void(QWidget&)> apply) {
    ++waiting_;
    changes_.Queue([this, apply = std::move(apply)] {
        {
            TLockGuard guard(lock_);
            --waiting_;
        }
        apply(widget_);
    });
}

void TGuardedBounds::Set(TWidgetBound bound, int32_t value) {
    ChangeLocked(lock_, changes_, [&] {
        SyncFromWidgetLocked();
        bounds_.Set(bound, value);
        QueueChange([bound, value](QWidget& w) { SetWidgetBound(w, bound, value); });
    });
}

void TGuardedBounds::Place(bool withSize, int32_t height, int32_t width) {
    ChangeLocked(lock_, changes_, [&] {
        SyncFromWidgetLocked();
        bounds_.Top = 0;
        bounds_.Left = 0;
        if (withSize) {
            bounds_.Height = height;
            bounds_.Width = width;
        }
        QueueChange([withSize, height, width](QWidget& w) {
            if (withSize) w.setGeometry(0, 0, width, height);
            else w.move(0, 0);
        });
    });
}

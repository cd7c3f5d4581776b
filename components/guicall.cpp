#include "components/guicall.h"

#include <QThread>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

std::atomic<uint32_t> pickupTimeout{5000};

}  // namespace

// One call handed to another thread. The function belongs to the waiting caller and is
// touched only while the caller waits for it.
struct TGuiCallTask {
    enum class State { Pending, Taken, Done, Dropped };

    explicit TGuiCallTask(const std::function<void()>& f) : function(f) {}

    bool Take() {
        std::lock_guard<std::mutex> lock(mutex);
        if (state != State::Pending) return false;
        state = State::Taken;
        return true;
    }
    void Run() {
        try {
            function();
        } catch (...) {
            // The caller's function handles its own errors; nothing may escape into the event loop.
        }
        Finish(State::Done);
    }
    void Finish(State end) {
        std::lock_guard<std::mutex> lock(mutex);
        state = end;
        changed.notify_all();
    }
    void DropIfPending() {
        std::lock_guard<std::mutex> lock(mutex);
        if (state != State::Pending) return;
        state = State::Dropped;
        changed.notify_all();
    }

    const std::function<void()>& function;
    std::mutex mutex;
    std::condition_variable changed;
    State state = State::Pending;
};

namespace {

// Travels with the posted call; when the event loop discards the call unrun (its object was
// destroyed), the last copy going away tells the waiting caller.
struct DropGuard {
    explicit DropGuard(std::shared_ptr<TGuiCallTask> t) : task(std::move(t)) {}
    ~DropGuard() { task->DropIfPending(); }
    DropGuard(const DropGuard&) = delete;
    DropGuard& operator=(const DropGuard&) = delete;
    std::shared_ptr<TGuiCallTask> task;
};

}  // namespace

TGuiCallGate::~TGuiCallGate() {
    for (auto& task : held_) task->Finish(TGuiCallTask::State::Dropped);
}

void TGuiCallGate::Open() {
    closed_ = false;
    std::vector<std::shared_ptr<TGuiCallTask>> held;
    held.swap(held_);
    for (auto& task : held) task->Run();
}

bool RunInObjectThread(QObject* object, const std::function<void()>& function, TGuiCallGate* gate) {
    if (!object) return false;
    if (object->thread() == QThread::currentThread()) {
        function();
        return true;
    }
    auto task = std::make_shared<TGuiCallTask>(function);
    auto guard = std::make_shared<DropGuard>(task);
    const bool posted = QMetaObject::invokeMethod(
        object,
        [guard, gate] {
            const std::shared_ptr<TGuiCallTask>& t = guard->task;
            if (!t->Take()) return;
            if (gate && gate->closed_) gate->held_.push_back(t);
            else t->Run();
        },
        Qt::QueuedConnection);
    guard.reset();
    if (!posted) return false;

    std::unique_lock<std::mutex> lock(task->mutex);
    using State = TGuiCallTask::State;
    const auto timeout = std::chrono::milliseconds(pickupTimeout.load());
    if (!task->changed.wait_for(lock, timeout, [&] { return task->state != State::Pending; })) {
        task->state = State::Dropped;  // never run now
        return false;
    }
    task->changed.wait(lock, [&] { return task->state == State::Done || task->state == State::Dropped; });
    return task->state == State::Done;
}

void SetGuiCallPickupTimeout(uint32_t milliseconds) { pickupTimeout = milliseconds; }

int32_t GetWidgetBound(const QWidget& widget, TWidgetBound bound) {
    switch (bound) {
        case TWidgetBound::Top: return widget.y();
        case TWidgetBound::Left: return widget.x();
        case TWidgetBound::Height: return widget.height();
        case TWidgetBound::Width: return widget.width();
    }
    return 0;
}

void SetWidgetBound(QWidget& widget, TWidgetBound bound, int32_t value) {
    switch (bound) {
        case TWidgetBound::Top: widget.move(widget.x(), value); break;
        case TWidgetBound::Left: widget.move(value, widget.y()); break;
        case TWidgetBound::Height: widget.resize(widget.width(), value); break;
        case TWidgetBound::Width: widget.resize(value, widget.height()); break;
    }
}

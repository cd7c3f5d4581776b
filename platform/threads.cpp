/*
 * Worker threads that stop or pause only when asked. Each TWorkerThread shares a Control block of
 * flags, guarded by one mutex and one condition variable, with the lambda that runs its body.
 * Start hands that lambda a copy of the shared pointer and publishes it in the thread-local
 * current_, so ThreadStopRequested, called inside the body, reaches the flags with no reference to
 * the object. Suspend, Resume and RequestStop only set flags and notify, and the body blocks at
 * its checkpoints while paused. When the body returns, ended is set and WaitFor's waiters wake,
 * and Join then releases the std::thread.
 */
#include "platform/threads.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>

#include <pthread.h>
#include <sched.h>

struct TWorkerThread::Control {
    std::mutex mutex;
    std::condition_variable changed;
    bool paused = false;
    bool stop = false;
    bool ended = false;
};

// Non-null only on a worker thread, and only while its body runs.
thread_local TWorkerThread::Control* TWorkerThread::current_ = nullptr;

TWorkerThread::TWorkerThread() : control_(std::make_shared<Control>()) {}

TWorkerThread::~TWorkerThread() {
    RequestStop();
    Join();
}

bool TWorkerThread::Start(std::function<void()> body) {
    // After Join, thread_ is no longer joinable but ended stays true, so one object starts at most
    // once.
    if (thread_.joinable() || Ended()) return false;
    try {
        // The lambda holds its own shared pointer, so Control outlives this object when Join
        // detached the thread from inside itself.
        thread_ = std::thread([control = control_, body = std::move(body)] {
            current_ = control.get();
            try {
                body();
            } catch (...) {
                // Nothing above the body could take it; the thread simply ends.
            }
            current_ = nullptr;
            // Setting ended under the mutex keeps WaitFor from missing the notification between
            // its check and its wait.
            std::lock_guard<std::mutex> lock(control->mutex);
            control->ended = true;
            control->changed.notify_all();
        });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

TThreadID TWorkerThread::Handle() const {
    if (!thread_.joinable()) return 0;
    return static_cast<TThreadID>(const_cast<std::thread&>(thread_).native_handle());
}

int32_t TWorkerThread::Suspend() {
    std::lock_guard<std::mutex> lock(control_->mutex);
    if (!thread_.joinable() || control_->ended) return -1;
    control_->paused = true;
    return 0;
}

int32_t TWorkerThread::Resume() {
    std::lock_guard<std::mutex> lock(control_->mutex);
    if (!thread_.joinable() || control_->ended) return -1;
    control_->paused = false;
    control_->changed.notify_all();
    return 0;
}

void TWorkerThread::RequestStop() {
    std::lock_guard<std::mutex> lock(control_->mutex);
    control_->stop = true;
    control_->changed.notify_all();
}

bool TWorkerThread::Ended() const {
    std::lock_guard<std::mutex> lock(control_->mutex);
    return control_->ended;
}

bool TWorkerThread::WaitFor(uint32_t milliseconds) const {
    std::unique_lock<std::mutex> lock(control_->mutex);
    // The predicate form returns the predicate's value, so the result is true even at timeout when
    // the body has ended, and 0 milliseconds just polls.
    return control_->changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                      [this] { return control_->ended; });
}

void TWorkerThread::Join() {
    if (!thread_.joinable()) return;
    // Joining the calling thread would deadlock. After detach, thread_ is empty and Handle gives
    // 0.
    if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
    else thread_.join();
}

int32_t TWorkerThread::GetPriority() const {
    if (!thread_.joinable()) return 0;
    int policy = 0;
    sched_param param{};
    if (::pthread_getschedparam(static_cast<pthread_t>(Handle()), &policy, &param) != 0) return 0;
    return param.sched_priority;
}

bool TWorkerThread::SetPriority(int32_t priority) {
    if (!thread_.joinable()) return false;
    const pthread_t handle = static_cast<pthread_t>(Handle());
    int policy = 0;
    sched_param param{};
    if (::pthread_getschedparam(handle, &policy, &param) != 0) return false;
    // Under Linux's default policy both bounds are 0, so only 0 is accepted there.
    if (priority < ::sched_get_priority_min(policy) || priority > ::sched_get_priority_max(policy)) return false;
    param.sched_priority = priority;
    return ::pthread_setschedparam(handle, policy, &param) == 0;
}

bool ThreadStopRequested() {
    TWorkerThread::Control* control = TWorkerThread::current_;
    if (!control) return false;
    std::unique_lock<std::mutex> lock(control->mutex);
    // Stop outranks pause, so a paused body wakes and gets true.
    control->changed.wait(lock, [control] { return control->stop || !control->paused; });
    return control->stop;
}

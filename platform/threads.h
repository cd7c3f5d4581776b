#pragma once
// Worker threads that are asked, never forced: a request to pause or to stop is a flag that
// the thread's own function sees at its checkpoints (ThreadStopRequested). Suspending or
// killing a thread at an arbitrary point would leave the locks it holds taken and its
// memory lost, so neither is offered.
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

// The platform's identifier of a thread (pthread_t on Linux); 0 for none.
using TThreadID = uint64_t;

// One thread, owned by one holder. Start, Join and the priority calls belong to the holder;
// the requests and Ended/WaitFor may come from any thread.
class TWorkerThread {
public:
    TWorkerThread();
    // Asks the thread to stop and waits for its end.
    ~TWorkerThread();
    TWorkerThread(const TWorkerThread&) = delete;
    TWorkerThread& operator=(const TWorkerThread&) = delete;

    // Runs the body on a new thread; an exception leaving the body ends the thread quietly.
    // False when this object was started before or the platform gives no thread.
    bool Start(std::function<void()> body);
    // The running (or ended but not yet joined) thread's identifier; 0 before Start and after Join.
    TThreadID Handle() const;

    // Record a pause or its end: 0 while the thread has not ended, -1 once it has (or never ran).
    int32_t Suspend();
    int32_t Resume();
    // The thread sees it at its next checkpoint; a paused thread goes on to see it.
    void RequestStop();

    bool Ended() const;
    // Waits up to the given milliseconds for the body to return; True when it has.
    bool WaitFor(uint32_t milliseconds) const;
    // Waits for the end and releases the thread; nothing when there is none. Called by the
    // thread itself it only lets go of it, as waiting for its own end would never return.
    void Join();

    // The platform's scheduling priority; 0 when there is no thread.
    int32_t GetPriority() const;
    // True when the platform accepts the priority under the thread's scheduling policy.
    bool SetPriority(int32_t priority);

private:
    friend bool ThreadStopRequested();
    struct Control;
    // The control of the TWorkerThread whose body runs on the calling thread.
    static thread_local Control* current_;
    std::shared_ptr<Control> control_;
    std::thread thread_;
};

// For the body running on a TWorkerThread: waits while a pause is requested, then tells
// whether the thread has been asked to stop. False on any other thread.
bool ThreadStopRequested();

#pragma once
// TMOXTHREADS: a table of slots, each describing one named worker thread, with a timer on the
// main thread that collects the finished ones and reports them through ONTHREADFINISHED.
//
// Locks: PoolLock guards the table and the settings, each slot's SlotLock its record. Every
// operation takes PoolLock first and a SlotLock second; a worker takes only its own
// SlotLock, never while its procedure runs. Both are re-entrant, so ONTHREADFINISHED may
// call back into the pool.
//
// Threads are never suspended or killed from outside (that would leave their locks taken
// and their memory lost). A suspend or stop is a request that the thread procedure sees
// when it calls ThreadStopRequested() (platform/threads.h): it pauses there while suspended
// and should return once that gives True.
//
// A thread is reported (ONTHREADFINISHED, state 4) and its slot freed only once it has
// ended, never before. StopAll asks every running thread to stop and waits for each up to
// its timeout; one that has ended by then is reported at once, one that goes on keeps its
// slot in state 5 (asked to stop, still running) until it ends, when the next collect
// reports it. So for a procedure that never checks for the request, StopAll returns after
// its timeout with the slot still stopping, the slot is never reused, and the pool's
// destructor, which waits for every thread so that none outlives the pool (and its
// ThreadData stays the holder's until the report), waits for ever.
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/classes.h"
#include "platform/syncobjs.h"
#include "platform/threads.h"

// The procedure a worker runs, with the slot's ThreadData.
using TThreadProc = void (*)(void* data);

// Slot states.
inline constexpr uint8_t tsFree = 0;
inline constexpr uint8_t tsReady = 1;
inline constexpr uint8_t tsRunning = 2;
inline constexpr uint8_t tsSuspended = 3;
inline constexpr uint8_t tsFinished = 4;
inline constexpr uint8_t tsStopping = 5;  // asked to stop by StopAll, still running

// One slot. A copy carries every field but the lock (it gets a fresh one of its own).
struct TINDIVIDUALTHREAD {
    TThreadID ThreadHandle = 0;
    TCriticalSection SlotLock;
    int32_t StopTimeout = 0;  // milliseconds; 0: the pool's DefaultStopTimeout
    uint8_t SlotState = tsFree;
    std::string ThreadName;  // at most 255 bytes
    TThreadProc ThreadProc = nullptr;
    void* ThreadData = nullptr;
    void* UserValue = nullptr;  // the holder's; the pool only hands it back

    TINDIVIDUALTHREAD() = default;
    TINDIVIDUALTHREAD(const TINDIVIDUALTHREAD& other);
    TINDIVIDUALTHREAD& operator=(const TINDIVIDUALTHREAD& other);
};
using PTINDIVIDUALTHREAD = TINDIVIDUALTHREAD*;

class TMOXTHREADS : public TComponent {
public:
    // Receives a copy of the slot taken before it was cleared, once its thread has ended
    // (SlotState 4): the holder may free the slot's ThreadData then.
    using TONTHREADFINISHED = std::function<void(TINDIVIDUALTHREAD POINTERTOFINISHEDTHREAD)>;

    // To be created (and destroyed) on the main thread, whose event loop drives the timer.
    explicit TMOXTHREADS(TComponent* owner = nullptr);
    ~TMOXTHREADS() override;

    // Slot numbers outside 0 .. GetCount() - 1 name no slot: nothing happens and the result
    // is 0, False, nullptr or ''.

    // Fills the lowest free slot (or a new one) as ready; does not start it. -1 when no slot
    // can be made.
    int32_t AddThread(int32_t stopTimeout, const std::string& name, TThreadProc proc, void* data, void* userValue);
    // Appends a free slot and returns its number; -1 when none can be made.
    int32_t AddSlot();
    // Starts a ready or finished slot; False while StartEnabled is False, for other states,
    // and when the platform gives no thread (the slot then keeps its state).
    bool StartThread(int32_t slot);
    void SuspendThread(int32_t slot);
    void ResumeThread(int32_t slot);
    void SuspendAll();
    void ResumeAll();
    void StopAll();
    // Clears every finished slot, reporting each.
    void CollectFinished();
    // Collects, then drops the free slots; the rest keep their order, numbered from 0.
    // Returns the bytes released: per slot the record in its packed form and its table entry.
    uint32_t RemoveFreeSlots();

    int32_t GetCount();
    int32_t GetBusyCount();
    // The record itself; read or change it only under LockSlot.
    PTINDIVIDUALTHREAD GetSlot(int32_t slot);
    // Exact (bytes and length); the empty name counts the free slots.
    int32_t CountByName(const std::string& name);
    int32_t CountByNamePrefix(const std::string& prefix);
    // The highest slot whose name begins with the prefix; the out value is left alone when
    // there is none.
    bool FindByNamePrefix(const std::string& prefix, int32_t& slot);
    TThreadID GetHandle(int32_t slot);
    int32_t GetPriority(int32_t slot);
    bool SetPriority(int32_t slot, int32_t priority);
    std::string GetName(int32_t slot);
    void SetName(int32_t slot, const std::string& name);
    int32_t GetStopTimeout(int32_t slot);
    void SetStopTimeout(int32_t slot, int32_t milliseconds);
    int32_t GetDefaultStopTimeout();
    void SetDefaultStopTimeout(int32_t milliseconds);
    bool GetStartEnabled();
    void SetStartEnabled(bool enabled);
    TONTHREADFINISHED GetONTHREADFINISHED();
    void SetONTHREADFINISHED(TONTHREADFINISHED handler);

    // Holds the slot's lock for the caller after the call returns. Release it with UnlockSlot
    // before calling anything else of the pool, so that the pool lock always comes first.
    // UnlockSlot releases only what this thread took with LockSlot.
    void LockSlot(int32_t slot);
    void UnlockSlot(int32_t slot);
    // Holds the pool lock across several operations; Unlock releases only what Lock took.
    void Lock();
    void Unlock();

    // The collect timer's tick.
    void CollectTimerTick(QObject* sender);

private:
    // The part of a slot that its worker shares: it outlives the table entry while the
    // worker runs. Run tells the worker whether the slot still belongs to it.
    struct SlotRecord {
        TINDIVIDUALTHREAD Record;
        uint64_t Run = 0;
    };
    struct Slot {
        std::shared_ptr<SlotRecord> Shared;
        std::unique_ptr<TWorkerThread> Worker;
    };

    bool ValidSlot(int32_t slot) const { return slot >= 0 && static_cast<size_t>(slot) < Slots.size(); }
    // The slot's record, or nullptr.
    std::shared_ptr<SlotRecord> SharedOf(int32_t slot);
    // Under the slot's lock: clears the record and disowns its worker.
    static void ClearSlot(SlotRecord& slot);
    void Report(const TINDIVIDUALTHREAD& copy);
    // Joins the given-up threads that have ended since.
    void ReapAbandoned();
    // The slot's thread ended or given up: close the handle, clear, report.
    void Release(int32_t slot, SlotRecord& shared);

    TCriticalSection PoolLock;
    std::unique_ptr<QTimer> CollectTimer;
    std::vector<Slot> Slots;
    int32_t DefaultStopTimeout = 10000;
    TONTHREADFINISHED ONTHREADFINISHED;
    bool StartEnabled = true;
    // Threads of collected slots that had recorded their end but not yet returned; joined
    // once they have, at the latest by the destructor.
    std::vector<std::unique_ptr<TWorkerThread>> Abandoned;
};

namespace moxthreads {
// Puts TMOXTHREADS on the component set's page.
void Register();
}  // namespace moxthreads

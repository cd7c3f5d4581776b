#include "components/moxthreads.h"

#include <algorithm>
#include <mutex>

#include "components/moxcomponents.h"

namespace {

constexpr size_t kMaxNameLength = 255;

// The record's packed layout (handle, lock, timeout, state, a 256-byte short string, three
// pointers) and its pointer in the table: what RemoveFreeSlots reports per slot.
constexpr uint32_t kReleasedPerSlot = static_cast<uint32_t>(sizeof(TThreadID) + sizeof(std::recursive_mutex) +
                                                            sizeof(int32_t) + 1 + 256 + 3 * sizeof(void*) +
                                                            sizeof(void*));

std::string ShortName(const std::string& name) { return name.substr(0, std::min(name.size(), kMaxNameLength)); }

// Slot and pool locks taken by LockSlot and Lock, per thread, so that UnlockSlot and Unlock
// release exactly those, whatever the table looks like by then.
struct HeldSlotLock {
    const TMOXTHREADS* Pool;
    int32_t Slot;
    std::shared_ptr<void> Keep;  // keeps the record, and so its lock, alive
    TCriticalSection* Lock;
};
thread_local std::vector<HeldSlotLock> heldSlotLocks;
thread_local std::vector<const TMOXTHREADS*> heldPoolLocks;

}  // namespace

TINDIVIDUALTHREAD::TINDIVIDUALTHREAD(const TINDIVIDUALTHREAD& other)
    : ThreadHandle(other.ThreadHandle),
      StopTimeout(other.StopTimeout),
      SlotState(other.SlotState),
      ThreadName(other.ThreadName),
      ThreadProc(other.ThreadProc),
      ThreadData(other.ThreadData),
      UserValue(other.UserValue) {}

TINDIVIDUALTHREAD& TINDIVIDUALTHREAD::operator=(const TINDIVIDUALTHREAD& other) {
    ThreadHandle = other.ThreadHandle;
    StopTimeout = other.StopTimeout;
    SlotState = other.SlotState;
    ThreadName = other.ThreadName;
    ThreadProc = other.ThreadProc;
    ThreadData = other.ThreadData;
    UserValue = other.UserValue;
    return *this;
}

TMOXTHREADS::TMOXTHREADS(TComponent* owner) : TComponent(owner), CollectTimer(std::make_unique<QTimer>()) {
    CollectTimer->setInterval(1000);
    QTimer* timer = CollectTimer.get();
    QObject::connect(timer, &QTimer::timeout, timer, [this, timer] { CollectTimerTick(timer); });
    CollectTimer->start();
}

TMOXTHREADS::~TMOXTHREADS() {
    std::vector<std::unique_ptr<TWorkerThread>> running;
    {
        TLockGuard pool(PoolLock);
        StartEnabled = false;
        StopAll();
        // What has not ended by now (still stopping, or started by a handler meanwhile) is
        // asked once more and waited for below.
        for (Slot& s : Slots) {
            TLockGuard slot(s.Shared->Record.SlotLock);
            if (!s.Worker) continue;
            s.Worker->RequestStop();
            running.push_back(std::move(s.Worker));
        }
        for (auto& w : Abandoned) running.push_back(std::move(w));
        Abandoned.clear();
    }
    CollectTimer.reset();
    // Outside the pool lock, so that a thread can finish a call into the pool and then see its
    // stop. No thread outlives the pool: for a procedure that never checks, this waits for ever.
    for (auto& w : running) w->Join();
    TLockGuard pool(PoolLock);
    // Every thread has ended now: each is reported once, as finished.
    CollectFinished();
    for (auto& w : Abandoned) w->Join();
    Abandoned.clear();
    Slots.clear();
}

std::shared_ptr<TMOXTHREADS::SlotRecord> TMOXTHREADS::SharedOf(int32_t slot) {
    return ValidSlot(slot) ? Slots[static_cast<size_t>(slot)].Shared : nullptr;
}

void TMOXTHREADS::ClearSlot(SlotRecord& slot) {
    TINDIVIDUALTHREAD& r = slot.Record;
    r.ThreadHandle = 0;
    r.ThreadName.clear();
    r.StopTimeout = 0;
    r.SlotState = tsFree;
    r.ThreadProc = nullptr;
    r.ThreadData = nullptr;
    r.UserValue = nullptr;
    ++slot.Run;
}

void TMOXTHREADS::Report(const TINDIVIDUALTHREAD& copy) {
    if (!ONTHREADFINISHED) return;
    // Our own copy: the handler may replace itself.
    const TONTHREADFINISHED handler = ONTHREADFINISHED;
    try {
        handler(copy);
    } catch (...) {
        // The slot is already cleared; a failing handler changes nothing of the pool.
    }
}

void TMOXTHREADS::ReapAbandoned() {
    for (size_t i = Abandoned.size(); i-- > 0;) {
        if (!Abandoned[i]->Ended()) continue;
        Abandoned[i]->Join();
        Abandoned.erase(Abandoned.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void TMOXTHREADS::Release(int32_t slot, SlotRecord& shared) {
    std::unique_ptr<TWorkerThread> worker = std::move(Slots[static_cast<size_t>(slot)].Worker);
    if (worker) {
        if (worker->Ended()) worker->Join();
        else Abandoned.push_back(std::move(worker));
    }
    const TINDIVIDUALTHREAD copy = shared.Record;
    // Cleared before the report, so that a handler that starts the slot again keeps its run.
    ClearSlot(shared);
    Report(copy);
}

int32_t TMOXTHREADS::AddSlot() {
    TLockGuard pool(PoolLock);
    try {
        Slots.push_back(Slot{std::make_shared<SlotRecord>(), nullptr});
    } catch (const std::exception&) {
        return -1;
    }
    return static_cast<int32_t>(Slots.size()) - 1;
}

int32_t TMOXTHREADS::AddThread(int32_t stopTimeout, const std::string& name, TThreadProc proc, void* data,
                               void* userValue) {
    TLockGuard pool(PoolLock);
    int32_t n = -1;
    for (size_t i = 0; i < Slots.size() && n < 0; ++i) {
        TLockGuard slot(Slots[i].Shared->Record.SlotLock);
        if (Slots[i].Shared->Record.SlotState == tsFree && !Slots[i].Worker) n = static_cast<int32_t>(i);
    }
    if (n < 0) n = AddSlot();
    if (n < 0) return -1;
    const std::shared_ptr<SlotRecord> shared = SharedOf(n);
    TLockGuard slot(shared->Record.SlotLock);
    TINDIVIDUALTHREAD& r = shared->Record;
    r.ThreadHandle = 0;
    r.StopTimeout = stopTimeout;
    r.SlotState = tsReady;
    r.ThreadName = ShortName(name);
    r.ThreadProc = proc;
    r.ThreadData = data;
    r.UserValue = userValue;
    return n;
}

bool TMOXTHREADS::StartThread(int32_t slot) {
    TLockGuard pool(PoolLock);
    if (!StartEnabled || !ValidSlot(slot)) return false;
    Slot& s = Slots[static_cast<size_t>(slot)];
    const std::shared_ptr<SlotRecord> shared = s.Shared;
    // Held across the start: the new thread cannot record its end before it is recorded as
    // running, and a collect cannot take the slot before that.
    TLockGuard slotLock(shared->Record.SlotLock);
    TINDIVIDUALTHREAD& r = shared->Record;
    if (r.SlotState != tsReady && r.SlotState != tsFinished) return false;
    // The previous run of a finished slot is past its last step: its thread is let go first.
    if (s.Worker) {
        s.Worker->Join();
        s.Worker.reset();
    }
    auto worker = std::make_unique<TWorkerThread>();
    const uint64_t run = ++shared->Run;
    const TThreadProc proc = r.ThreadProc;
    void* const data = r.ThreadData;
    const bool started = worker->Start([shared, run, proc, data] {
        try {
            if (proc) proc(data);
        } catch (...) {
            // An escaping error still ends the thread: it is recorded as finished.
        }
        TLockGuard lock(shared->Record.SlotLock);
        if (shared->Run == run) shared->Record.SlotState = tsFinished;
    });
    if (!started) return false;
    r.ThreadHandle = worker->Handle();
    r.SlotState = tsRunning;
    s.Worker = std::move(worker);
    return true;
}

void TMOXTHREADS::SuspendThread(int32_t slot) {
    TLockGuard pool(PoolLock);
    if (!ValidSlot(slot)) return;
    Slot& s = Slots[static_cast<size_t>(slot)];
    TLockGuard slotLock(s.Shared->Record.SlotLock);
    if (s.Shared->Record.SlotState == tsRunning && s.Worker && s.Worker->Suspend() == 0)
        s.Shared->Record.SlotState = tsSuspended;
}

void TMOXTHREADS::ResumeThread(int32_t slot) {
    TLockGuard pool(PoolLock);
    if (!ValidSlot(slot)) return;
    Slot& s = Slots[static_cast<size_t>(slot)];
    TLockGuard slotLock(s.Shared->Record.SlotLock);
    if (s.Shared->Record.SlotState == tsSuspended && s.Worker && s.Worker->Resume() == 0)
        s.Shared->Record.SlotState = tsRunning;
}

void TMOXTHREADS::SuspendAll() {
    TLockGuard pool(PoolLock);
    for (int32_t i = 0; i < GetCount(); ++i) SuspendThread(i);
}

void TMOXTHREADS::ResumeAll() {
    TLockGuard pool(PoolLock);
    for (int32_t i = 0; i < GetCount(); ++i) ResumeThread(i);
}

void TMOXTHREADS::StopAll() {
    TLockGuard pool(PoolLock);
    ResumeAll();
    // Every running thread hears the request at once, so the waits below overlap.
    std::vector<std::pair<std::shared_ptr<SlotRecord>, uint64_t>> asked;
    for (Slot& s : Slots) {
        TLockGuard slotLock(s.Shared->Record.SlotLock);
        const TINDIVIDUALTHREAD& r = s.Shared->Record;
        const bool live = r.SlotState == tsRunning || r.SlotState == tsStopping;
        if (r.ThreadHandle == 0 || !live || !s.Worker) continue;
        s.Worker->RequestStop();
        asked.emplace_back(s.Shared, s.Shared->Run);
    }
    for (auto it = asked.rbegin(); it != asked.rend(); ++it) {
        SlotRecord& shared = *it->first;
        // Found again by its record: a handler may have moved or removed slots.
        int32_t at = -1;
        for (size_t i = 0; i < Slots.size(); ++i)
            if (Slots[i].Shared.get() == &shared) at = static_cast<int32_t>(i);
        if (at < 0) continue;
        TWorkerThread* worker = nullptr;
        int32_t timeout = 0;
        {
            TLockGuard slotLock(shared.Record.SlotLock);
            if (shared.Run != it->second) continue;
            worker = Slots[static_cast<size_t>(at)].Worker.get();
            timeout = shared.Record.StopTimeout != 0 ? shared.Record.StopTimeout : DefaultStopTimeout;
        }
        if (!worker) continue;
        // Only the pool lock is held while waiting: the thread can still record its end.
        worker->WaitFor(static_cast<uint32_t>(std::max(timeout, 0)));
        TLockGuard slotLock(shared.Record.SlotLock);
        if (shared.Run != it->second) continue;
        // A thread that has ended is reported and its slot cleared. One that goes on keeps
        // its slot, stopping, until it ends; the collect then reports it as finished.
        if (shared.Record.SlotState == tsFinished) Release(at, shared);
        else shared.Record.SlotState = tsStopping;
    }
}

void TMOXTHREADS::CollectFinished() {
    TLockGuard pool(PoolLock);
    ReapAbandoned();
    for (int32_t i = GetCount() - 1; i >= 0; --i) {
        if (!ValidSlot(i)) continue;  // a handler removed slots
        const std::shared_ptr<SlotRecord> shared = SharedOf(i);
        TLockGuard slotLock(shared->Record.SlotLock);
        if (shared->Record.SlotState == tsFinished) Release(i, *shared);
    }
}

uint32_t TMOXTHREADS::RemoveFreeSlots() {
    TLockGuard pool(PoolLock);
    CollectFinished();
    uint32_t released = 0;
    for (int32_t i = GetCount() - 1; i >= 0; --i) {
        const size_t at = static_cast<size_t>(i);
        bool free = false;
        {
            TLockGuard slotLock(Slots[at].Shared->Record.SlotLock);
            free = Slots[at].Shared->Record.SlotState == tsFree && !Slots[at].Worker;
        }
        if (!free) continue;
        Slots.erase(Slots.begin() + static_cast<std::ptrdiff_t>(at));
        released += kReleasedPerSlot;
    }
    return released;
}

int32_t TMOXTHREADS::GetCount() {
    TLockGuard pool(PoolLock);
    return static_cast<int32_t>(Slots.size());
}

int32_t TMOXTHREADS::GetBusyCount() {
    TLockGuard pool(PoolLock);
    int32_t n = 0;
    for (const Slot& s : Slots) {
        TLockGuard slotLock(s.Shared->Record.SlotLock);
        if (s.Shared->Record.SlotState != tsFree) ++n;
    }
    return n;
}

PTINDIVIDUALTHREAD TMOXTHREADS::GetSlot(int32_t slot) {
    TLockGuard pool(PoolLock);
    return ValidSlot(slot) ? &Slots[static_cast<size_t>(slot)].Shared->Record : nullptr;
}

int32_t TMOXTHREADS::CountByName(const std::string& name) {
    TLockGuard pool(PoolLock);
    int32_t n = 0;
    for (const Slot& s : Slots) {
        TLockGuard slotLock(s.Shared->Record.SlotLock);
        if (s.Shared->Record.ThreadName == name) ++n;
    }
    return n;
}

int32_t TMOXTHREADS::CountByNamePrefix(const std::string& prefix) {
    TLockGuard pool(PoolLock);
    int32_t n = 0;
    for (const Slot& s : Slots) {
        TLockGuard slotLock(s.Shared->Record.SlotLock);
        if (s.Shared->Record.ThreadName.compare(0, prefix.size(), prefix) == 0) ++n;
    }
    return n;
}

bool TMOXTHREADS::FindByNamePrefix(const std::string& prefix, int32_t& slot) {
    TLockGuard pool(PoolLock);
    bool found = false;
    for (size_t i = 0; i < Slots.size(); ++i) {
        TLockGuard slotLock(Slots[i].Shared->Record.SlotLock);
        if (Slots[i].Shared->Record.ThreadName.compare(0, prefix.size(), prefix) == 0) {
            slot = static_cast<int32_t>(i);
            found = true;
        }
    }
    return found;
}

TThreadID TMOXTHREADS::GetHandle(int32_t slot) {
    TLockGuard pool(PoolLock);
    if (!ValidSlot(slot)) return 0;
    TLockGuard slotLock(Slots[static_cast<size_t>(slot)].Shared->Record.SlotLock);
    return Slots[static_cast<size_t>(slot)].Shared->Record.ThreadHandle;
}

int32_t TMOXTHREADS::GetPriority(int32_t slot) {
    TLockGuard pool(PoolLock);
    if (!ValidSlot(slot)) return 0;
    Slot& s = Slots[static_cast<size_t>(slot)];
    TLockGuard slotLock(s.Shared->Record.SlotLock);
    return s.Worker ? s.Worker->GetPriority() : 0;
}

bool TMOXTHREADS::SetPriority(int32_t slot, int32_t priority) {
    TLockGuard pool(PoolLock);
    if (!ValidSlot(slot)) return false;
    Slot& s = Slots[static_cast<size_t>(slot)];
    TLockGuard slotLock(s.Shared->Record.SlotLock);
    return s.Worker && s.Worker->SetPriority(priority);
}

std::string TMOXTHREADS::GetName(int32_t slot) {
    TLockGuard pool(PoolLock);
    if (!ValidSlot(slot)) return "";
    TLockGuard slotLock(Slots[static_cast<size_t>(slot)].Shared->Record.SlotLock);
    return Slots[static_cast<size_t>(slot)].Shared->Record.ThreadName;
}

void TMOXTHREADS::SetName(int32_t slot, const std::string& name) {
    TLockGuard pool(PoolLock);
    if (!ValidSlot(slot)) return;
    TLockGuard slotLock(Slots[static_cast<size_t>(slot)].Shared->Record.SlotLock);
    Slots[static_cast<size_t>(slot)].Shared->Record.ThreadName = ShortName(name);
}

int32_t TMOXTHREADS::GetStopTimeout(int32_t slot) {
    TLockGuard pool(PoolLock);
    if (!ValidSlot(slot)) return 0;
    TLockGuard slotLock(Slots[static_cast<size_t>(slot)].Shared->Record.SlotLock);
    return Slots[static_cast<size_t>(slot)].Shared->Record.StopTimeout;
}

void TMOXTHREADS::SetStopTimeout(int32_t slot, int32_t milliseconds) {
    TLockGuard pool(PoolLock);
    if (!ValidSlot(slot)) return;
    TLockGuard slotLock(Slots[static_cast<size_t>(slot)].Shared->Record.SlotLock);
    Slots[static_cast<size_t>(slot)].Shared->Record.StopTimeout = milliseconds;
}

int32_t TMOXTHREADS::GetDefaultStopTimeout() {
    TLockGuard pool(PoolLock);
    return DefaultStopTimeout;
}

void TMOXTHREADS::SetDefaultStopTimeout(int32_t milliseconds) {
    TLockGuard pool(PoolLock);
    DefaultStopTimeout = milliseconds;
}

bool TMOXTHREADS::GetStartEnabled() {
    TLockGuard pool(PoolLock);
    return StartEnabled;
}

void TMOXTHREADS::SetStartEnabled(bool enabled) {
    TLockGuard pool(PoolLock);
    StartEnabled = enabled;
}

TMOXTHREADS::TONTHREADFINISHED TMOXTHREADS::GetONTHREADFINISHED() {
    TLockGuard pool(PoolLock);
    return ONTHREADFINISHED;
}

void TMOXTHREADS::SetONTHREADFINISHED(TONTHREADFINISHED handler) {
    TLockGuard pool(PoolLock);
    ONTHREADFINISHED = std::move(handler);
}

void TMOXTHREADS::LockSlot(int32_t slot) {
    std::shared_ptr<SlotRecord> shared;
    {
        TLockGuard pool(PoolLock);
        shared = SharedOf(slot);
        if (!shared) return;
        shared->Record.SlotLock.Acquire();
    }
    try {
        heldSlotLocks.push_back(HeldSlotLock{this, slot, shared, &shared->Record.SlotLock});
    } catch (...) {
        shared->Record.SlotLock.Release();
    }
}

void TMOXTHREADS::UnlockSlot(int32_t slot) {
    // Without the pool lock: the caller holds a slot lock, which must never wait for it.
    for (size_t i = heldSlotLocks.size(); i-- > 0;) {
        const HeldSlotLock held = heldSlotLocks[i];
        if (held.Pool != this || held.Slot != slot) continue;
        heldSlotLocks.erase(heldSlotLocks.begin() + static_cast<std::ptrdiff_t>(i));
        held.Lock->Release();
        return;
    }
}

void TMOXTHREADS::Lock() {
    PoolLock.Acquire();
    try {
        heldPoolLocks.push_back(this);
    } catch (...) {
        PoolLock.Release();
    }
}

void TMOXTHREADS::Unlock() {
    const auto it = std::find(heldPoolLocks.rbegin(), heldPoolLocks.rend(), this);
    if (it == heldPoolLocks.rend()) return;
    heldPoolLocks.erase(std::next(it).base());
    PoolLock.Release();
}

void TMOXTHREADS::CollectTimerTick(QObject* /*sender*/) { CollectFinished(); }

namespace moxthreads {
void Register() { moxcomponents::RegisterComponents(moxcomponents::MoxComponentsPage, {"TMOXTHREADS"}); }
}  // namespace moxthreads

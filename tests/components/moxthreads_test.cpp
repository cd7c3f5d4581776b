/*
 * Exercises the TMOXTHREADS slot pool through its public calls. Each test puts procedures into
 * numbered slots, then starts, suspends, resumes or stops them, and checks the slot states under
 * the slot lock and the records passed to the finished handler. RunJob threads tick until their
 * Job is released, or until a stop is requested when they are cooperative, so each test decides
 * exactly when a thread ends. The fixture records every report in order. Qt events are served
 * through QTest::qWaitFor so that the pool's timer can collect finished slots.
 */
#include "components/moxthreads.h"

#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/components/widgettest.h"

namespace {

using namespace std::chrono_literals;

// What a test thread does: runs until released (or, when cooperative, until asked to stop),
// ticking; or throws at once.
struct Job {
    // Written by the test thread and polled by the worker on every pass, hence atomic; set before
    // the start, it makes RunJob end without ticking.
    std::atomic<bool> released{false};
    // Plain bool because it is set before the thread starts; false makes the job ignore stop
    // requests, which is how tests model a thread that outlasts its stop timeout.
    bool cooperative = true;
    bool throws = false;
    // About one per millisecond while running; tests compare snapshots of it to see whether the
    // thread was paused.
    std::atomic<int> ticks{0};
    // Set only when the loop exits normally, so it stays false for a job that throws.
    std::atomic<bool> ended{false};
};

// Data must point to a live Job for as long as the thread runs; slots given nullptr data are never
// started in these tests.
void RunJob(void* data) {
    Job& job = *static_cast<Job*>(data);
    if (job.throws) throw std::runtime_error("job failed");
    while (!job.released) {
        // Only a cooperative job polls the stop request; otherwise released is the only way out.
        if (job.cooperative && ThreadStopRequested()) break;
        ++job.ticks;
        std::this_thread::sleep_for(1ms);
    }
    job.ended = true;
}

// Global because QuickJob gets no Job; the concurrent test resets it before counting.
std::atomic<int> quickRuns{0};
void QuickJob(void*) { ++quickRuns; }

// The record is fetched before its lock is taken: the pool lock never comes second.
uint8_t StateOf(TMOXTHREADS& pool, int32_t slot) {
    const PTINDIVIDUALTHREAD record = pool.GetSlot(slot);
    pool.LockSlot(slot);
    // Read under the slot lock because the pool's threads update SlotState concurrently.
    const uint8_t state = record->SlotState;
    pool.UnlockSlot(slot);
    return state;
}

bool WaitForState(TMOXTHREADS& pool, int32_t slot, uint8_t state) {
    // Returns false if the state is not reached within 5000 ms; serving events meanwhile lets the
    // pool's timer advance slots.
    return QTest::qWaitFor([&] { return StateOf(pool, slot) == state; }, 5000);
}

class MoxThreadsTest : public ::testing::Test {
protected:
    MoxThreadsTest() {
        // Reports arrive by value, so a record stays readable after its slot is freed or reused.
        pool->SetONTHREADFINISHED([this](TINDIVIDUALTHREAD t) { finished.push_back(t); });
    }
    ~MoxThreadsTest() override {
        // Whatever a test left running ends with the pool.
        for (Job* j : jobs) j->released = true;
        // The pool must go first: its destructor waits for threads that still read their Job, and
        // it may still report into finished.
        pool.reset();
        for (Job* j : jobs) delete j;
    }
    Job* NewJob(bool cooperative = true) {
        jobs.push_back(new Job);
        jobs.back()->cooperative = cooperative;
        return jobs.back();
    }

    std::vector<Job*> jobs;
    // Reset explicitly in the destructor rather than left to member order, so it is destroyed
    // before the jobs are deleted.
    std::unique_ptr<TMOXTHREADS> pool = std::make_unique<TMOXTHREADS>();
    std::vector<TINDIVIDUALTHREAD> finished;
};

TEST_F(MoxThreadsTest, ANewPoolIsEmpty) {
    EXPECT_EQ(pool->GetCount(), 0);
    EXPECT_EQ(pool->GetBusyCount(), 0);
    EXPECT_EQ(pool->GetDefaultStopTimeout(), 10000);
    EXPECT_TRUE(pool->GetStartEnabled());
    EXPECT_EQ(pool->GetSlot(0), nullptr);
}

TEST_F(MoxThreadsTest, AFinishedThreadIsCollectedByTheTimerAndItsSlotReused) {
    Job* job = NewJob();
    job->released = true;
    int user = 0;
    // AddThread returns the index of the slot it filled: 0 here and 1 for the next call.
    EXPECT_EQ(pool->AddThread(0, "first", RunJob, job, &user), 0);
    // This slot stays ready and is never started, so its null data is never read; it keeps the
    // busy count at 1 later.
    EXPECT_EQ(pool->AddThread(0, "second", RunJob, nullptr, nullptr), 1);
    EXPECT_EQ(StateOf(*pool, 0), tsReady);
    ASSERT_TRUE(pool->StartThread(0));
    EXPECT_NE(pool->GetHandle(0), 0u);

    // A 3000 ms wait leaves room for several timer periods.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !finished.empty(); }, 3000)) << "the 1000 ms timer collects it";
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].ThreadName, "first");
    EXPECT_EQ(finished[0].ThreadData, job);
    EXPECT_EQ(finished[0].UserValue, &user);
    EXPECT_EQ(finished[0].SlotState, tsFinished);
    EXPECT_TRUE(job->ended);
    // After the report the slot is free again, with a zero handle and an empty name; the remaining
    // busy slot is the ready second one.
    EXPECT_EQ(StateOf(*pool, 0), tsFree);
    EXPECT_EQ(pool->GetHandle(0), 0u);
    EXPECT_EQ(pool->GetName(0), "");
    EXPECT_EQ(pool->GetBusyCount(), 1);
    // The lowest free slot is reused rather than a new one appended, so the count stays 2.
    EXPECT_EQ(pool->AddThread(0, "third", RunJob, nullptr, nullptr), 0);
    EXPECT_EQ(pool->GetCount(), 2);
}

TEST_F(MoxThreadsTest, StartThreadStartsOnlyReadyOrFinishedSlots) {
    Job* job = NewJob();
    ASSERT_EQ(pool->AddThread(0, "run", RunJob, job, nullptr), 0);
    ASSERT_TRUE(pool->StartThread(0));
    EXPECT_FALSE(pool->StartThread(0)) << "running";
    // Suspending is allowed only from running, and a suspended slot refuses StartThread until it
    // is resumed.
    pool->SuspendThread(0);
    EXPECT_EQ(StateOf(*pool, 0), tsSuspended);
    EXPECT_FALSE(pool->StartThread(0)) << "suspended";
    pool->ResumeThread(0);
    EXPECT_EQ(StateOf(*pool, 0), tsRunning);

    // AddSlot appends an empty free slot at index 1, which AddThread fills next.
    EXPECT_EQ(pool->AddSlot(), 1);
    EXPECT_FALSE(pool->StartThread(1)) << "free";
    EXPECT_FALSE(pool->StartThread(2)) << "no such slot";
    EXPECT_FALSE(pool->StartThread(-1));
    ASSERT_EQ(pool->AddThread(0, "later", RunJob, NewJob(), nullptr), 1);
    // With starting disabled, a start is refused and the slot stays ready rather than failing.
    pool->SetStartEnabled(false);
    EXPECT_FALSE(pool->StartThread(1));
    EXPECT_EQ(StateOf(*pool, 1), tsReady);
    pool->SetStartEnabled(true);
    EXPECT_TRUE(pool->StartThread(1));
}

TEST_F(MoxThreadsTest, SuspendPausesACooperativeThreadAtItsCheckpoint) {
    Job* job = NewJob();
    ASSERT_EQ(pool->AddThread(0, "tick", RunJob, job, nullptr), 0);
    // Issued before the start, so nothing happens: the thread has not run yet.
    pool->SuspendThread(0);
    EXPECT_EQ(StateOf(*pool, 0), tsReady) << "only a running slot is suspended";
    ASSERT_TRUE(pool->StartThread(0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return job->ticks > 0; }, 5000));
    // The state flips at once; the thread itself stops at its next checkpoint, so one tick may
    // still land.
    pool->SuspendAll();
    EXPECT_EQ(StateOf(*pool, 0), tsSuspended);
    const int atPause = job->ticks;
    // Unpaused, 30 ms would allow about 30 ticks at one per millisecond.
    QTest::qWait(30);
    EXPECT_LE(job->ticks - atPause, 1) << "at most the tick in flight";
    pool->ResumeAll();
    EXPECT_EQ(StateOf(*pool, 0), tsRunning);
    // More than one tick past the pause proves the thread runs again and is not just finishing the
    // tick in flight.
    EXPECT_TRUE(QTest::qWaitFor([&] { return job->ticks > atPause + 1; }, 5000));
}

TEST_F(MoxThreadsTest, NamesAreFoundExactlyOrByPrefix) {
    EXPECT_EQ(pool->AddThread(0, "job1", RunJob, nullptr, nullptr), 0);
    EXPECT_EQ(pool->AddThread(0, "x", RunJob, nullptr, nullptr), 1);
    EXPECT_EQ(pool->AddThread(0, "job2", RunJob, nullptr, nullptr), 2);
    EXPECT_EQ(pool->AddSlot(), 3);
    EXPECT_EQ(pool->AddSlot(), 4);

    int32_t slot = -7;
    // The highest matching index wins: job1 at 0 and job2 at 2 give 2. The match is
    // case-sensitive, a miss leaves slot untouched at -7, and the empty prefix matches every slot,
    // including the free last one, 4.
    EXPECT_TRUE(pool->FindByNamePrefix("job", slot));
    EXPECT_EQ(slot, 2);
    slot = -7;
    EXPECT_FALSE(pool->FindByNamePrefix("JOB", slot));
    EXPECT_EQ(slot, -7);
    EXPECT_TRUE(pool->FindByNamePrefix("", slot));
    EXPECT_EQ(slot, 4);

    // Exact, case-sensitive matches; the free slots 3 and 4 have empty names, so the empty name
    // counts 2, while the empty prefix counts all 5.
    EXPECT_EQ(pool->CountByName("job1"), 1);
    EXPECT_EQ(pool->CountByName("job"), 0);
    EXPECT_EQ(pool->CountByName("Job1"), 0);
    EXPECT_EQ(pool->CountByName(""), 2) << "the free slots";
    EXPECT_EQ(pool->CountByNamePrefix("job"), 2);
    EXPECT_EQ(pool->CountByNamePrefix(""), 5);

    // Names are cut to 255 characters, both by SetName and by AddThread, which here fills free
    // slot 3.
    pool->SetName(1, std::string(300, 'n'));
    EXPECT_EQ(pool->GetName(1), std::string(255, 'n'));
    EXPECT_EQ(pool->AddThread(0, std::string(256, 'm'), RunJob, nullptr, nullptr), 3);
    EXPECT_EQ(pool->GetName(3).size(), 255u);
    pool->SetStopTimeout(1, 42);
    EXPECT_EQ(pool->GetStopTimeout(1), 42);
    pool->SetDefaultStopTimeout(7);
    EXPECT_EQ(pool->GetDefaultStopTimeout(), 7);
}

TEST_F(MoxThreadsTest, SlotsOutOfRangeNameNothing) {
    ASSERT_EQ(pool->AddThread(0, "a", RunJob, nullptr, nullptr), 0);
    // -1 lies below the range, 1 is just past the single slot and 1000 is far past it; getters
    // answer neutral values and setters do nothing.
    for (int32_t slot : {-1, 1, 1000}) {
        EXPECT_EQ(pool->GetSlot(slot), nullptr);
        EXPECT_EQ(pool->GetName(slot), "");
        EXPECT_EQ(pool->GetHandle(slot), 0u);
        EXPECT_EQ(pool->GetPriority(slot), 0);
        EXPECT_FALSE(pool->SetPriority(slot, 0));
        EXPECT_EQ(pool->GetStopTimeout(slot), 0);
        pool->SetName(slot, "x");
        pool->SetStopTimeout(slot, 5);
        pool->SuspendThread(slot);
        pool->ResumeThread(slot);
        pool->LockSlot(slot);
        pool->UnlockSlot(slot);
    }
    // Releasing locks that were never taken is ignored.
    pool->UnlockSlot(0);
    pool->Unlock();
    // A zero count shows that SetName on a bad slot wrote nowhere.
    EXPECT_EQ(pool->CountByName("x"), 0);
    EXPECT_EQ(pool->GetCount(), 1);
}

TEST_F(MoxThreadsTest, PriorityIsThePlatformsForARunningThread) {
    ASSERT_EQ(pool->AddThread(0, "p", RunJob, NewJob(), nullptr), 0);
    // Priority needs a started thread; before the start SetPriority fails.
    EXPECT_FALSE(pool->SetPriority(0, 0)) << "no thread yet";
    ASSERT_TRUE(pool->StartThread(0));
    // Under the normal time-sharing policy 0 is the only valid priority, so 0 is accepted and 1000
    // refused.
    EXPECT_EQ(pool->GetPriority(0), 0) << "the normal time-sharing policy has priority 0 only";
    EXPECT_TRUE(pool->SetPriority(0, 0));
    EXPECT_FALSE(pool->SetPriority(0, 1000));
}

TEST_F(MoxThreadsTest, RemoveFreeSlotsRenumbersTheBusyOnes) {
    // Non-cooperative and never released until the end, so it is still running when the slots are
    // removed.
    Job* held = NewJob(false);
    ASSERT_EQ(pool->AddThread(0, "ready", RunJob, nullptr, nullptr), 0);
    ASSERT_EQ(pool->AddThread(0, "quick1", QuickJob, nullptr, nullptr), 1);
    ASSERT_EQ(pool->AddThread(0, "running", RunJob, held, nullptr), 2);
    ASSERT_EQ(pool->AddThread(0, "quick2", QuickJob, nullptr, nullptr), 3);
    ASSERT_TRUE(pool->StartThread(1));
    ASSERT_TRUE(pool->StartThread(2));
    ASSERT_TRUE(pool->StartThread(3));
    // Both quick slots must reach finished before the removal, whether or not the timer has
    // collected them yet.
    ASSERT_TRUE(WaitForState(*pool, 1, tsFinished));
    ASSERT_TRUE(WaitForState(*pool, 3, tsFinished));

    // Finished slots are collected first, then free slots are dropped and busy ones moved down in
    // order: slots 0 and 2 become 0 and 1. The returned amount is checked exactly on x86-64 Linux
    // only, elsewhere only as positive.
    const uint32_t released = pool->RemoveFreeSlots();
#if defined(__x86_64__) && defined(__linux__)
    EXPECT_EQ(released, 682u);
#else
    EXPECT_GT(released, 0u);
#endif
    EXPECT_EQ(finished.size(), 2u) << "the finished ones were collected first";
    ASSERT_EQ(pool->GetCount(), 2);
    EXPECT_EQ(pool->GetName(0), "ready");
    EXPECT_EQ(pool->GetName(1), "running");
    EXPECT_EQ(StateOf(*pool, 1), tsRunning);
    // Nothing is free any more, so a second call releases nothing.
    EXPECT_EQ(pool->RemoveFreeSlots(), 0u);

    held->released = true;
    // The thread started in slot 2 still updates its record after the move to slot 1.
    ASSERT_TRUE(WaitForState(*pool, 1, tsFinished)) << "the moved slot still records its thread's end";
}

TEST_F(MoxThreadsTest, StopAllAsksWaitsAndReportsOnlyThreadsThatEnded) {
    Job* cooperative = NewJob();
    Job* suspended = NewJob();
    Job* stubborn = NewJob(false);
    ASSERT_EQ(pool->AddThread(0, "cooperative", RunJob, cooperative, nullptr), 0);
    ASSERT_EQ(pool->AddThread(0, "suspended", RunJob, suspended, nullptr), 1);
    // A 50 ms stop timeout; slot 3 is filled but never started.
    ASSERT_EQ(pool->AddThread(50, "stubborn", RunJob, stubborn, nullptr), 2);
    ASSERT_EQ(pool->AddThread(0, "ready", RunJob, nullptr, nullptr), 3);
    for (int32_t i = 0; i < 3; ++i) ASSERT_TRUE(pool->StartThread(i));
    // StopAll must also end a thread that is suspended at the time.
    pool->SuspendThread(1);

    const auto start = std::chrono::steady_clock::now();
    // Synchronous: it asks every thread to stop, waits up to each slot's timeout, and reports the
    // threads that ended before it returns.
    pool->StopAll();
    const auto waited = std::chrono::steady_clock::now() - start;

    EXPECT_GE(waited, 50ms) << "the stubborn thread had its timeout";
    ASSERT_EQ(finished.size(), 2u) << "the stubborn thread still runs: it is not reported";
    EXPECT_EQ(finished[0].ThreadName, "suspended");
    EXPECT_EQ(finished[0].SlotState, tsFinished);
    EXPECT_EQ(finished[1].ThreadName, "cooperative");
    EXPECT_EQ(finished[1].SlotState, tsFinished);
    EXPECT_TRUE(cooperative->ended);
    EXPECT_TRUE(suspended->ended);
    EXPECT_FALSE(stubborn->ended);
    // The stubborn slot stays stopping, keeps its name, and counts as busy along with ready slot
    // 3.
    EXPECT_EQ(StateOf(*pool, 2), tsStopping);
    EXPECT_EQ(pool->GetName(2), "stubborn");
    EXPECT_EQ(pool->GetBusyCount(), 2) << "the stopping slot and the ready one";
    EXPECT_EQ(StateOf(*pool, 3), tsReady);
    EXPECT_FALSE(pool->StartThread(2)) << "a stopping slot is not started again";

    stubborn->released = true;
    ASSERT_TRUE(WaitForState(*pool, 2, tsFinished));
    // Collected only now that its thread has ended; the slot is then freed.
    pool->CollectFinished();
    ASSERT_EQ(finished.size(), 3u) << "reported once it has ended";
    EXPECT_EQ(finished[2].ThreadName, "stubborn");
    EXPECT_EQ(finished[2].ThreadData, stubborn);
    EXPECT_EQ(finished[2].SlotState, tsFinished);
    EXPECT_EQ(StateOf(*pool, 2), tsFree);
}

// A procedure that does not look at the request for a while: StopAll gives up waiting after
// the timeout, but the slot is neither reported nor taken again until the thread has ended.
TEST_F(MoxThreadsTest, AThreadThatIgnoresTheRequestKeepsItsSlotUntilItEnds) {
    // Never looks at the request: runs until the test (or, should it fail first, the
    // fixture) lets it go.
    Job* deaf = NewJob(false);
    // 100 ms timeout, so StopAll returns while the thread still runs.
    ASSERT_EQ(pool->AddThread(100, "deaf", RunJob, deaf, nullptr), 0);
    ASSERT_TRUE(pool->StartThread(0));
    pool->StopAll();
    EXPECT_FALSE(deaf->ended) << "StopAll returned after the timeout, before the thread's end";
    EXPECT_TRUE(finished.empty());
    EXPECT_EQ(StateOf(*pool, 0), tsStopping);
    EXPECT_NE(pool->GetHandle(0), 0u);
    // Slot 0 is still stopping, so the new procedure goes to slot 1.
    EXPECT_EQ(pool->AddThread(0, "next", QuickJob, nullptr, nullptr), 1) << "the slot is not free";
    pool->CollectFinished();
    EXPECT_TRUE(finished.empty()) << "a collect takes it only once it has ended";
    deaf->released = true;

    ASSERT_TRUE(QTest::qWaitFor([&] { return !finished.empty(); }, 5000)) << "the timer reports its end";
    EXPECT_TRUE(deaf->ended);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].ThreadName, "deaf");
    EXPECT_EQ(finished[0].ThreadData, deaf);
    EXPECT_EQ(finished[0].SlotState, tsFinished);
    EXPECT_EQ(pool->AddThread(0, "again", QuickJob, nullptr, nullptr), 0) << "free once it has ended";
}

TEST_F(MoxThreadsTest, NoThreadOutlivesItsPool) {
    Job* cooperative = NewJob();
    Job* stubborn = NewJob(false);
    // Both slots get a 10 ms timeout; the releaser frees the stubborn job only after 50 ms, so the
    // destructor must wait well past that timeout.
    ASSERT_EQ(pool->AddThread(10, "cooperative", RunJob, cooperative, nullptr), 0);
    ASSERT_EQ(pool->AddThread(10, "stubborn", RunJob, stubborn, nullptr), 1);
    ASSERT_TRUE(pool->StartThread(0));
    ASSERT_TRUE(pool->StartThread(1));
    std::thread releaser([stubborn] {
        std::this_thread::sleep_for(50ms);
        stubborn->released = true;
    });
    // Runs the pool's destructor on the test thread; its reports still reach finished, which the
    // fixture owns.
    pool.reset();
    EXPECT_TRUE(cooperative->ended);
    EXPECT_TRUE(stubborn->ended) << "the destructor waited past the timeout for the thread's end";
    releaser.join();
    ASSERT_EQ(finished.size(), 2u) << "each end is reported, the late one by the destructor";
    EXPECT_EQ(finished[0].ThreadName, "cooperative");
    EXPECT_EQ(finished[1].ThreadName, "stubborn");
    EXPECT_EQ(finished[1].SlotState, tsFinished);
}

TEST_F(MoxThreadsTest, AThrowingProcedureEndsAsFinished) {
    Job* job = NewJob();
    job->throws = true;
    ASSERT_EQ(pool->AddThread(0, "throws", RunJob, job, nullptr), 0);
    // A null procedure is also accepted, and its slot is expected to end as finished.
    ASSERT_EQ(pool->AddThread(0, "nil", nullptr, nullptr, nullptr), 1);
    ASSERT_TRUE(pool->StartThread(0));
    ASSERT_TRUE(pool->StartThread(1));
    ASSERT_TRUE(WaitForState(*pool, 0, tsFinished));
    ASSERT_TRUE(WaitForState(*pool, 1, tsFinished));
    pool->CollectFinished();
    EXPECT_EQ(finished.size(), 2u);
    // After the collect no slot is busy: both were freed despite their abnormal procedures.
    EXPECT_EQ(pool->GetBusyCount(), 0);
}

TEST_F(MoxThreadsTest, AFinishedSlotStartedAgainIsCollectedOnlyAfterItsNewRun) {
    Job* job = NewJob(false);
    job->released = true;
    ASSERT_EQ(pool->AddThread(0, "again", RunJob, job, nullptr), 0);
    ASSERT_TRUE(pool->StartThread(0));
    ASSERT_TRUE(WaitForState(*pool, 0, tsFinished));
    // Reset the job before the restart; being non-cooperative, it ends only when released.
    job->released = false;
    job->ended = false;
    ASSERT_TRUE(pool->StartThread(0));
    // Right after the restart the slot is running, so this collect must not take the earlier
    // finished state.
    pool->CollectFinished();
    EXPECT_TRUE(finished.empty());
    EXPECT_EQ(StateOf(*pool, 0), tsRunning);
    job->released = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !finished.empty(); }, 3000));
    EXPECT_EQ(finished.size(), 1u);
    EXPECT_TRUE(job->ended);
}

// Holders, workers, the timer and a handler that calls back into the pool, all at once: the
// pool lock always comes before a slot lock, so nothing waits on anything forever.
TEST_F(MoxThreadsTest, ConcurrentHoldersKeepTheLockOrder) {
    ASSERT_EQ(pool->AddThread(0, "held", RunJob, nullptr, nullptr), 0);
    // Slot 0 stays ready throughout, so the removals never move it from index 0.
    const PTINDIVIDUALTHREAD held = pool->GetSlot(0);
    std::atomic<int> reports{0};
    // The handler re-enters the pool from whichever context reports: the timer, CollectFinished or
    // RemoveFreeSlots.
    pool->SetONTHREADFINISHED([&](TINDIVIDUALTHREAD) {
        ++reports;
        pool->GetBusyCount();
        pool->RemoveFreeSlots();
    });
    // Earlier tests ran QuickJob too.
    quickRuns = 0;
    constexpr int kRounds = 200;
    std::atomic<int> started{0};
    gwtest::RunOnThreads({
        [&] {
            for (int i = 0; i < kRounds * 5; ++i) {
                pool->LockSlot(0);
                // Writes through the record under the slot lock, competing with the pool's own
                // locking.
                held->UserValue = reinterpret_cast<void*>(static_cast<intptr_t>(i));
                pool->UnlockSlot(0);
            }
        },
        [&] {
            for (int i = 0; i < kRounds; ++i) {
                // Held across both: a removal elsewhere would renumber the new slot in between.
                pool->Lock();
                const int32_t n = pool->AddThread(0, "w" + std::to_string(i), QuickJob, nullptr, nullptr);
                // Counts successful starts; every round is expected to succeed.
                if (pool->StartThread(n)) ++started;
                pool->Unlock();
                pool->CountByNamePrefix("w");
                if (i % 10 == 0) pool->RemoveFreeSlots();
            }
        },
        [&] {
            for (int i = 0; i < kRounds; ++i) {
                pool->Lock();
                pool->GetCount();
                // A collect under an already held pool lock, so the reports are made while this
                // thread holds it.
                pool->CollectFinished();
                pool->Unlock();
                pool->SuspendAll();
                pool->ResumeAll();
            }
        },
    });
    // Only the held slot is left busy once every quick job has been reported and freed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pool->GetBusyCount() == 1; }, 5000));
    pool->CollectFinished();
    EXPECT_EQ(started, kRounds);
    EXPECT_EQ(quickRuns, kRounds);
    // Each quick run is reported exactly once, despite the concurrent collectors.
    EXPECT_EQ(reports, kRounds);
    EXPECT_EQ(pool->GetName(0), "held");
}

}  // namespace

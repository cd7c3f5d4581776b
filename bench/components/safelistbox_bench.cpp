// TSAFELISTBOX as a log that grows: what one SafeAdd costs when the list already holds many
// lines, made on the widget's own thread and made by a worker while the widget's thread
// serves its events. Each run adds 1,000 lines to a shown list box that holds the argument's
// number of lines; an add should cost the same per line whatever the list holds, and a
// worker's call should never wait for the widget (max_call_us). What the widget's thread
// spends on a worker's lines (widget_us_per_line: its processor time from the feed's start
// until it shows every line) should stay small; it grows with the list only by the view's
// layout of all its rows, once per batch of lines.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <time.h>

#include "components/safelistbox.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kAdded = 1000;

// Processor time of the calling thread.
double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::string Line(int i) { return "log line " + std::to_string(i) + ": something happened here"; }

// Lets the widget's thread serve until the widget shows every line. It waits for events
// rather than polling, so that its processor time is the widget's own work.
void CatchUp(TSAFELISTBOX& box, int lines) {
    while (box.count() < lines) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
}

std::unique_ptr<TSAFELISTBOX> ShownBox(int lines) {
    auto box = std::make_unique<TSAFELISTBOX>();
    box->resize(300, 400);
    box->show();
    TStringList fill;
    for (int i = 0; i < lines; ++i) fill.Add(Line(i));
    box->SafeAddStrings(fill);
    CatchUp(*box, lines);
    return box;
}

void BM_SafeAddOnWidgetThread(benchmark::State& state) {
    const int before = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto box = ShownBox(before);
        state.ResumeTiming();
        for (int i = 0; i < kAdded; ++i) box->SafeAdd(Line(before + i));
        // The widget's own work that follows the adds (its layout) counts too.
        QCoreApplication::processEvents();
        state.PauseTiming();
        box.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kAdded);
}

// The worker logs a line about every 50 microseconds, as a busy log does, so that the
// widget's thread takes them up in batches while the feed runs; only the calls themselves
// are timed.
void BM_SafeAddFromWorker(benchmark::State& state) {
    const int before = static_cast<int>(state.range(0));
    double maxCall = 0, widgetSpent = 0;
    for (auto _ : state) {
        auto box = ShownBox(before);
        const double widgetStart = ThreadSeconds();
        QEventLoop loop;
        std::atomic<bool> done{false};
        double spent = 0, longest = 0;
        std::thread worker([&] {
            for (int i = 0; i < kAdded; ++i) {
                const auto start = Clock::now();
                box->SafeAdd(Line(before + i));
                const double took = std::chrono::duration<double>(Clock::now() - start).count();
                spent += took;
                longest = std::max(longest, took);
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
            done = true;
            QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
        });
        if (!done) loop.exec();
        worker.join();
        CatchUp(*box, before + kAdded);
        widgetSpent += ThreadSeconds() - widgetStart;
        state.SetIterationTime(spent);
        maxCall = std::max(maxCall, longest);
    }
    state.SetItemsProcessed(state.iterations() * kAdded);
    state.counters["max_call_us"] = maxCall * 1e6;
    state.counters["widget_us_per_line"] = widgetSpent * 1e6 / static_cast<double>(state.iterations() * kAdded);
}

BENCHMARK(BM_SafeAddOnWidgetThread)->Arg(0)->Arg(1000)->Arg(3000)->Arg(9000)->Arg(99000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SafeAddFromWorker)
    ->Arg(0)
    ->Arg(1000)
    ->Arg(3000)
    ->Arg(9000)
    ->Arg(99000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

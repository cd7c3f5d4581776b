#include "tests/components/widgettest.h"

#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace gwtest {

void RunOnThreads(const std::vector<std::function<void()>>& functions, int timeoutMs) {
    // A real event loop, which wakes for every call handed over, rather than polling.
    QEventLoop loop;
    std::atomic<size_t> done{0};
    std::vector<std::thread> threads;
    for (const auto& f : functions)
        threads.emplace_back([&, f] {
            f();
            if (++done == functions.size()) QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
        });
    QTimer::singleShot(timeoutMs, &loop, [&loop] { loop.quit(); });
    if (done < functions.size()) loop.exec();
    if (done < functions.size()) {
        // Threads still blocked cannot be joined; a hang here is the fault under test.
        std::fprintf(stderr, "threads did not finish\n");
        std::abort();
    }
    for (auto& t : threads) t.join();
}

}  // namespace gwtest

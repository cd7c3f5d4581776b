#include "components/safelistbox.h"

#include <QCoreApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "components/moxthreads.h"
#include "engine/images/cachedfontmanager.h"
#include "tests/components/widgettest.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/tempdir.h"

namespace {

using Lines = std::vector<std::string>;

TStringList List(const Lines& lines) {
    TStringList l;
    for (const auto& s : lines) l.Add(s);
    return l;
}

// Lines of the widget itself, as it shows them.
Lines Shown(TSAFELISTBOX& box) {
    Lines lines;
    for (int i = 0; i < box.count(); ++i) lines.push_back(box.item(i)->text().toStdString());
    return lines;
}

class SafeListBoxTest : public ::testing::Test {
protected:
    SafeListBoxTest() {
        box.resize(200, 300);
        box.SafeAddStrings(List({"zero", "one", "two", "three", "four"}));
        box.SetInputQuery([this](const std::string& title, const std::string& prompt, std::string& value) {
            queries.push_back(title + "|" + prompt + "|" + value);
            if (!answer) return false;
            value = *answer;
            return true;
        });
    }
    Lines Items() { return box.SafeGetItems().Lines(); }
    QPoint LinePoint(int row) {
        return gwtest::InWindow(*box.viewport(), box.visualItemRect(box.item(row)).center());
    }
    void ClickLine(int row) { QTest::mouseClick(gwtest::WindowOf(box), Qt::LeftButton, {}, LinePoint(row)); }
    void DoubleClickLine(int row) {
        ClickLine(row);
        QTest::mouseDClick(gwtest::WindowOf(box), Qt::LeftButton, {}, LinePoint(row));
    }

    TSAFELISTBOX box;
    Lines queries;
    std::optional<std::string> answer;
};

TEST_F(SafeListBoxTest, LinesAreKeptAsBytes) {
    const std::string odd("\xFF\xFEraw\x01", 6);
    box.SafeAdd(odd);
    box.SafeAdd("");
    EXPECT_EQ(box.SafeGetCount(), 7);
    EXPECT_EQ(box.SafeGetLine(5), odd);
    EXPECT_EQ(box.SafeGetLine(6), "");
    EXPECT_EQ(box.SafeGetLine(7), "") << "out of range";
    EXPECT_EQ(box.SafeGetLine(-1), "");
    EXPECT_EQ(box.SafeIndexOf("TWO"), 2) << "ASCII case ignored";
    EXPECT_EQ(box.SafeIndexOf(odd), 5);
    EXPECT_EQ(box.SafeIndexOf("five"), -1);

    box.SafeDelete(0);
    box.SafeDelete(99);
    EXPECT_EQ(box.SafeGetText(), "one\ntwo\nthree\nfour\n" + odd + "\n\n");
    box.SafeSetText(std::string("a\r\nb\rc\0d", 9));
    EXPECT_EQ(Items(), (Lines{"a", "b", "c"})) << "up to the NUL";
    box.SafeClearItems();
    EXPECT_EQ(box.SafeGetCount(), 0);
    box.SafeAdd("x");
    box.SafeClear();
    EXPECT_EQ(box.SafeGetText(), "");
}

TEST_F(SafeListBoxTest, SavesAndLoadsTheLinesWhole) {
    gwtest::TempDir dir;
    const std::string name = dir.file("lines.txt");
    box.SafeAdd(std::string("nul\0inside", 10));
    ASSERT_TRUE(box.SafeSaveToFile(name));
    EXPECT_EQ(gwtest::ReadAll(name), "zero\none\ntwo\nthree\nfour\n" + std::string("nul\0inside", 10) + "\n");

    EXPECT_FALSE(box.SafeSaveToFile(dir.path().string())) << "a directory";
    EXPECT_FALSE(box.SafeSaveToFile(""));

    gwtest::WriteAll(name, "p\r\nq");
    ASSERT_TRUE(box.SafeLoadFromFile(name));
    EXPECT_EQ(Items(), (Lines{"p", "q"}));
    EXPECT_FALSE(box.SafeLoadFromFile(dir.file("missing")));
    EXPECT_EQ(Items(), (Lines{"p", "q"}));
}

TEST_F(SafeListBoxTest, SelectionByIndex) {
    EXPECT_EQ(box.SafeGetItemIndex(), -1);
    EXPECT_EQ(box.SafeGetSelectedLine(), "");
    box.SafeSetItemIndex(3);
    EXPECT_EQ(box.SafeGetItemIndex(), 3);
    EXPECT_EQ(box.SafeGetSelectedLine(), "three");
    EXPECT_TRUE(box.SafeGetSelected(3));
    EXPECT_FALSE(box.SafeGetSelected(2));
    EXPECT_FALSE(box.SafeGetSelected(50));
    EXPECT_EQ(box.SafeSelCount(), 1);
    box.SafeSetItemIndex(9);
    EXPECT_EQ(box.SafeGetItemIndex(), 3) << "no such line: unchanged";
    box.SafeSetItemIndex(-1);
    EXPECT_EQ(box.SafeGetItemIndex(), -1);
    EXPECT_EQ(box.SafeSelCount(), 0);
}

TEST_F(SafeListBoxTest, DeleteSelectedKeepsTheOthersInOrder) {
    box.setSelectionMode(QAbstractItemView::MultiSelection);
    box.item(1)->setSelected(true);
    box.item(3)->setSelected(true);
    EXPECT_EQ(box.SafeSelCount(), 2);
    box.SafeDeleteSelected();
    EXPECT_EQ(Items(), (Lines{"zero", "two", "four"}));
    EXPECT_TRUE(box.isEnabled());

    box.item(0)->setSelected(true);
    box.item(2)->setSelected(true);
    box.SafeUnselectAll();
    EXPECT_EQ(box.SafeSelCount(), 0);
}

TEST_F(SafeListBoxTest, FontTextChangesTheFontAndKeepsTheLines) {
    const std::string before = box.SafeGetFontText();
    const QFont qBefore = box.font();
    box.SafeSetFontText("");
    EXPECT_EQ(box.SafeGetFontText(), before);
    EXPECT_EQ(box.font(), qBefore);

    box.SafeSetFontText("DejaVu Sans,15,clRed,BOLDITALIC");
    EXPECT_EQ(box.SafeGetFontText(), "DejaVu Sans,15,clRed,BOLDITALIC");
    EXPECT_EQ(box.font().pointSize(), 15);
    EXPECT_TRUE(box.font().bold());
    EXPECT_TRUE(box.font().italic());
    EXPECT_EQ(box.palette().color(QPalette::Text), QColor(255, 0, 0));
    EXPECT_EQ(Items(), (Lines{"zero", "one", "two", "three", "four"}));

    TFont f;
    f.Name = "DejaVu Sans Mono";
    f.Size = 9;
    f.Style = fsUnderline;
    box.SafeSetFont(f);
    EXPECT_EQ(box.GetFont(), f);
    EXPECT_TRUE(box.font().underline());
    EXPECT_FALSE(box.font().bold());
    EXPECT_EQ(box.SafeGetFontText(), FontToText(f));
}

TEST_F(SafeListBoxTest, BoundsFollowTheParent) {
    QWidget parent;
    parent.resize(300, 200);
    box.setParent(&parent);
    box.SafeSetLeft(12);
    box.SafeSetTop(34);
    box.SafeSetWidth(56);
    box.SafeSetHeight(78);
    EXPECT_EQ(box.SafeGetLeft(), 12);
    EXPECT_EQ(box.SafeGetTop(), 34);
    EXPECT_EQ(box.SafeGetWidth(), 56);
    EXPECT_EQ(box.SafeGetHeight(), 78);
    box.SafeSetBounds();
    EXPECT_EQ(box.geometry(), QRect(0, 0, 300, 200));
    box.setParent(nullptr);

    box.move(5, 6);
    box.resize(70, 80);
    box.SafeSetBounds();
    EXPECT_EQ(box.pos(), QPoint(0, 0));
    EXPECT_EQ(box.size(), QSize(70, 80)) << "without a parent only the position changes";
}

TEST_F(SafeListBoxTest, ClickPutsTheSelectedLineIntoTheHint) {
    ASSERT_TRUE(gwtest::ShowAndWait(box));
    box.SetHint("old");
    ClickLine(1);
    EXPECT_EQ(box.GetHint(), "old") << "AUTOHINTLINE is off";

    box.SetAUTOHINTLINE(true);
    EXPECT_TRUE(box.GetAUTOHINTLINE());
    EXPECT_TRUE(box.GetShowHint());
    box.SafeSetItemIndex(-1);
    QTest::mouseClick(gwtest::WindowOf(box), Qt::LeftButton, {}, gwtest::InWindow(*box.viewport(), QPoint(5, 290)));
    EXPECT_EQ(box.SafeGetItemIndex(), -1);
    EXPECT_EQ(box.GetHint(), "old") << "no line selected";

    ClickLine(2);
    EXPECT_EQ(box.SafeGetItemIndex(), 2);
    EXPECT_EQ(box.GetHint(), "two");
    EXPECT_EQ(box.toolTip(), "two");

    box.SetAUTOHINTLINE(false);
    EXPECT_TRUE(box.GetShowHint()) << "turning it off leaves ShowHint on";
    ClickLine(3);
    EXPECT_EQ(box.GetHint(), "two");
}

TEST_F(SafeListBoxTest, DoubleClickEditsTheSelectedLine) {
    ASSERT_TRUE(gwtest::ShowAndWait(box));
    answer = "TWO";
    DoubleClickLine(2);
    EXPECT_TRUE(queries.empty()) << "editing is off";
    EXPECT_EQ(Items(), (Lines{"zero", "one", "two", "three", "four"}));

    box.SetSCHIMBALINIELADBLCLICK(true);
    DoubleClickLine(2);
    ASSERT_EQ(queries, Lines{"Line modify|New value|two"});
    EXPECT_EQ(Items(), (Lines{"zero", "one", "TWO", "three", "four"}));
    EXPECT_EQ(box.SafeGetItemIndex(), 2);
    EXPECT_EQ(box.SafeGetSelectedLine(), "TWO");

    answer.reset();
    DoubleClickLine(4);
    EXPECT_EQ(queries.size(), 2u);
    EXPECT_EQ(Items(), (Lines{"zero", "one", "TWO", "three", "four"})) << "cancelled";
}

// A hint that looks like markup shows as the characters it holds.
TEST_F(SafeListBoxTest, AHintIsShownAsPlainText) {
    const std::string markup = "<b>total</b> < 5 & x";
    box.SetShowHint(true);
    box.SetHint(markup);
    QCoreApplication::processEvents();
    QTextDocument shown;
    shown.setHtml(box.toolTip());
    EXPECT_EQ(shown.toPlainText().toStdString(), markup);
    box.SetHint("two");
    QCoreApplication::processEvents();
    EXPECT_EQ(box.toolTip(), "two") << "a plain text stays as it is";
}

// The double-click edit through the list box's own dialog: a line longer than a line edit
// holds by default comes back byte for byte when it is confirmed unchanged.
TEST(SafeListBoxDialog, ALongLineConfirmedUnchangedComesBackWhole) {
    TSAFELISTBOX box;
    box.resize(200, 300);
    std::string line;
    for (int i = 0; i < 40000; ++i) line += static_cast<char>('a' + i % 26);
    line.back() = '\xE9';  // a byte that is no UTF-8 on its own
    box.SafeAddStrings(List({"short", line}));
    box.SetSCHIMBALINIELADBLCLICK(true);
    ASSERT_TRUE(gwtest::ShowAndWait(box));
    qsizetype shownLength = 0;
    gwtest::AnswerNext<QInputDialog>([&](QInputDialog& d) {
        shownLength = d.findChild<QLineEdit*>()->text().size();
        d.accept();
    });
    // Near the line's left end: the line is far wider than the list box.
    const QPoint at = gwtest::InWindow(*box.viewport(), QPoint(5, box.visualItemRect(box.item(1)).center().y()));
    QTest::mouseClick(gwtest::WindowOf(box), Qt::LeftButton, {}, at);
    QTest::mouseDClick(gwtest::WindowOf(box), Qt::LeftButton, {}, at);
    EXPECT_EQ(shownLength, 40000);
    EXPECT_TRUE(box.SafeGetLine(1) == line) << "came back with " << box.SafeGetLine(1).size() << " bytes";
    EXPECT_EQ(box.SafeGetCount(), 2);
}

// Other threads go on while the edit's query is open; the edit replaces the line it was
// opened on, wherever that line has moved meanwhile.
TEST_F(SafeListBoxTest, TheOpenEditHoldsNoOtherThreadBack) {
    ASSERT_TRUE(gwtest::ShowAndWait(box));
    box.SetSCHIMBALINIELADBLCLICK(true);
    std::atomic<bool> changed{false};
    std::thread worker;
    box.SetInputQuery([&](const std::string&, const std::string&, std::string& value) {
        worker = std::thread([&] {
            box.SafeDelete(0);
            box.SafeAdd("from a worker");
            changed = true;
        });
        // The query's event loop runs meanwhile, so the widget follows as well.
        EXPECT_TRUE(QTest::qWaitFor([&] { return changed && box.count() == 5; }, 5000));
        EXPECT_EQ(box.SafeGetCount(), 5);
        value = "edited";
        return true;
    });
    DoubleClickLine(2);
    ASSERT_TRUE(changed);
    worker.join();
    EXPECT_EQ(Items(), (Lines{"one", "edited", "three", "four", "from a worker"}));
    EXPECT_EQ(Shown(box), Items());
    EXPECT_EQ(box.SafeGetItemIndex(), 1);
    EXPECT_EQ(box.currentRow(), 1);

    // A line deleted while its edit is open stays deleted.
    box.SetInputQuery([&](const std::string&, const std::string&, std::string& value) {
        std::thread([&] { box.SafeDelete(4); }).join();
        value = "lost";
        return true;
    });
    DoubleClickLine(4);
    EXPECT_EQ(Items(), (Lines{"one", "edited", "three", "four"}));
}

TEST_F(SafeListBoxTest, ManyThreadsAddAndReadThroughTheSameEntryPoints) {
    constexpr int kThreads = 4;
    constexpr int kLines = 50;
    std::vector<std::function<void()>> work;
    std::atomic<int> badReads{0};
    for (int t = 0; t < kThreads; ++t)
        work.push_back([&, t] {
            for (int i = 0; i < kLines; ++i) {
                box.SafeAdd("t" + std::to_string(t) + "-" + std::to_string(i));
                if (box.SafeGetCount() < 5 + i + 1) ++badReads;
                box.SafeSetScratchLines(List({"s"}));
                box.SafeGetLine(0);
            }
        });
    gwtest::RunOnThreads(work);
    EXPECT_EQ(badReads, 0);
    ASSERT_EQ(box.SafeGetCount(), 5 + kThreads * kLines);
    for (int t = 0; t < kThreads; ++t) {
        int next = 0;
        const std::string prefix = "t" + std::to_string(t) + "-";
        for (const std::string& l : Items()) {
            if (l.rfind(prefix, 0) != 0) continue;
            EXPECT_EQ(l, prefix + std::to_string(next++)) << "a thread's lines keep their order";
        }
        EXPECT_EQ(next, kLines);
    }
}

// The widget's thread does not serve its event loop: a call from elsewhere neither waits nor
// fails. Reads answer from the state, and the widget catches up once events are served.
TEST_F(SafeListBoxTest, ACallFromAnotherThreadNeverWaitsForTheWidgetThread) {
    int32_t count = -1;
    std::thread worker([&] {
        box.SafeAdd("late");
        box.SafeSetItemIndex(5);
        count = box.SafeGetCount();
    });
    worker.join();  // blocks this thread's event loop
    EXPECT_EQ(count, 6);
    EXPECT_EQ(box.SafeGetSelectedLine(), "late");
    EXPECT_EQ(box.count(), 5) << "the widget waits for its thread";
    QCoreApplication::processEvents();
    EXPECT_EQ(Shown(box), (Lines{"zero", "one", "two", "three", "four", "late"}));
    EXPECT_EQ(box.currentRow(), 5);
    EXPECT_TRUE(box.item(5)->isSelected());
}

// What the user does in a widget that lags behind the state lands on the lines the user saw.
TEST_F(SafeListBoxTest, AClickInALaggingWidgetSelectsTheLineShown) {
    ASSERT_TRUE(gwtest::ShowAndWait(box));
    std::thread([&] {
        box.SafeDelete(0);
        box.SafeAdd("five");
    }).join();
    ASSERT_EQ(box.count(), 5) << "the widget has not caught up";
    // Delivered at once, ahead of the queued changes.
    QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, box.visualItemRect(box.item(2)).center());
    EXPECT_EQ(box.SafeGetItemIndex(), 1);
    EXPECT_EQ(box.SafeGetSelectedLine(), "two");
    QCoreApplication::processEvents();
    EXPECT_EQ(Shown(box), (Lines{"one", "two", "three", "four", "five"}));
    EXPECT_EQ(box.currentRow(), 1);
    EXPECT_EQ(box.SafeSelCount(), 1);
    EXPECT_EQ(box.selectedItems().size(), 1);

    // The first line shown, set from elsewhere: the state at once, the widget when it serves.
    std::thread([&] {
        for (int i = 0; i < 60; ++i) box.SafeAdd("more " + std::to_string(i));
        box.SafeSetTopIndex(20);
    }).join();
    EXPECT_EQ(box.SafeGetTopIndex(), 20);
    ASSERT_TRUE(QTest::qWaitFor([&] { return box.indexAt(QPoint(0, 0)).row() == 20; }, 5000));
    EXPECT_EQ(box.SafeGetTopIndex(), 20);
    box.verticalScrollBar()->setValue(0);  // the user scrolls back
    EXPECT_EQ(box.SafeGetTopIndex(), 0);
}

// --- workers that log while the widget's thread is busy ------------------------------------------

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Every worker's lines "w<t>-<i>" are there, once each and in their worker's order.
void ExpectEachWorkersLinesInOrder(const Lines& lines, int workers, const std::vector<int>& counts) {
    std::vector<int> next(static_cast<size_t>(workers), 0);
    for (const std::string& l : lines) {
        const size_t dash = l.find('-');
        ASSERT_TRUE(l.size() > 1 && l[0] == 'w' && dash != std::string::npos) << l;
        const int t = std::stoi(l.substr(1, dash - 1));
        ASSERT_TRUE(t >= 0 && t < workers) << l;
        EXPECT_EQ(std::stoi(l.substr(dash + 1)), next[static_cast<size_t>(t)]++) << l;
    }
    for (int t = 0; t < workers; ++t) EXPECT_EQ(next[static_cast<size_t>(t)], counts[static_cast<size_t>(t)]) << t;
}

// Serves events until the workers are done; a worker that never ends is the fault under test,
// and it cannot be joined.
void JoinServing(std::vector<std::thread>& threads, const std::atomic<int>& done, int timeoutMs) {
    if (!QTest::qWaitFor([&] { return done == static_cast<int>(threads.size()); }, timeoutMs)) {
        std::fprintf(stderr, "workers did not finish\n");
        std::abort();
    }
    for (auto& t : threads) t.join();
}

TEST(SafeListBoxWorkers, NoLineIsLostWhileTheWidgetThreadSleeps) {
    TSAFELISTBOX box;
    constexpr int kWorkers = 3, kLines = 1000;
    std::atomic<int> done{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < kWorkers; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) box.SafeAdd("w" + std::to_string(t) + "-" + std::to_string(i));
            ++done;
        });
    // The widget's thread is busy: it serves no event for 6 s.
    std::this_thread::sleep_for(std::chrono::seconds(6));
    EXPECT_EQ(done, kWorkers) << "a worker waited for the busy thread";
    // Before any event is served the state has every line, and the widget none yet.
    EXPECT_EQ(box.SafeGetCount(), kWorkers * kLines);
    ExpectEachWorkersLinesInOrder(box.SafeGetItems().Lines(), kWorkers, {kLines, kLines, kLines});
    EXPECT_EQ(box.count(), 0);
    JoinServing(workers, done, 30000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return box.count() >= kWorkers * kLines; }, 5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(box.SafeGetCount(), kWorkers * kLines);
    EXPECT_EQ(Shown(box), box.SafeGetItems().Lines()) << "the widget shows the state";
    ExpectEachWorkersLinesInOrder(Shown(box), kWorkers, {kLines, kLines, kLines});
}

struct LoggingWorker {
    TSAFELISTBOX* box;
    int index;
    std::atomic<int> added{0};
};

// Logs as fast as it can (a few thousand lines at most), then waits to be stopped.
void LogUntilStopped(void* data) {
    auto& w = *static_cast<LoggingWorker*>(data);
    while (!ThreadStopRequested()) {
        if (w.added == 5000) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        w.box->SafeAdd("w" + std::to_string(w.index) + "-" + std::to_string(w.added.load()));
        ++w.added;
    }
}

TEST(SafeListBoxWorkers, PoolWorkersThatLogStopPromptly) {
    TSAFELISTBOX box;
    constexpr int kWorkers = 3;
    std::vector<LoggingWorker> logs(kWorkers);
    std::vector<uint8_t> ends;
    {
        TMOXTHREADS pool;
        pool.SetONTHREADFINISHED([&](TINDIVIDUALTHREAD t) { ends.push_back(t.SlotState); });
        for (int t = 0; t < kWorkers; ++t) {
            logs[t].box = &box;
            logs[t].index = t;
            ASSERT_TRUE(pool.StartThread(pool.AddThread(0, "log", &LogUntilStopped, &logs[t], nullptr)));
        }
        // The workers log while this thread serves events, as a program's main thread does.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return std::all_of(logs.begin(), logs.end(), [](auto& w) { return w.added >= 20; }); }, 5000));
        const Clock::time_point stop = Clock::now();
        pool.StopAll();
        // Far below the 5 s that a worker held up in its SafeAdd would cost.
        EXPECT_LT(SecondsSince(stop), 2.5);
    }
    EXPECT_EQ(ends, (std::vector<uint8_t>(kWorkers, tsFinished))) << "every worker ended by itself";
    int total = 0;
    std::vector<int> counts;
    for (auto& w : logs) {
        EXPECT_GE(w.added, 20);
        total += w.added;
        counts.push_back(w.added);
    }
    EXPECT_EQ(box.SafeGetCount(), total);
    ASSERT_TRUE(QTest::qWaitFor([&] { return box.count() >= total; }, 5000));
    EXPECT_EQ(box.count(), total);
    ExpectEachWorkersLinesInOrder(Shown(box), kWorkers, counts);
}

// --- a worker's feed while the widget's thread serves events ---------------------------------

// A list box that tells what each of its paints drew during a feed: a view whose layout an
// insertion dropped paints no line however many lines its model holds. Lines are counted
// as its delegate draws them (asking the view where its lines are would lay them out, and
// hide the fault).
class WatchedListBox : public TSAFELISTBOX {
public:
    WatchedListBox() { setItemDelegate(&lines_); }
    ~WatchedListBox() override { setItemDelegate(nullptr); }
    std::atomic<bool> Feeding{false};
    // Paints during the feed while the widget had lines, those of them that drew none, the
    // widget's line counts at the paints that drew some, and selected lines drawn.
    int Paints = 0;
    int BlankPaints = 0;
    std::vector<int> CountsDrawn;
    int SelectedDrawn = 0;

protected:
    void paintEvent(QPaintEvent* event) override {
        const int before = lines_.Drawn;
        TSAFELISTBOX::paintEvent(event);
        if (!Feeding || count() == 0) return;
        ++Paints;
        if (lines_.Drawn == before) ++BlankPaints;
        else if (CountsDrawn.empty() || CountsDrawn.back() != count()) CountsDrawn.push_back(count());
        SelectedDrawn += lines_.Selected;
        lines_.Selected = 0;
    }

private:
    struct Delegate : QStyledItemDelegate {
        mutable int Drawn = 0, Selected = 0;
        void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
            QStyledItemDelegate::paint(painter, option, index);
            ++Drawn;
            if (option.state & QStyle::State_Selected) ++Selected;
        }
    } lines_;
};

// A worker logs one call about every 0.2 ms for about a second, mostly adds with deletes,
// blocks of lines and a clear among them, while this thread serves events as a program's
// main thread does. The widget shows lines and a click's selection while the feed runs, the
// worker reads its own changes at once, and in the end the lines are every call applied in
// order.
TEST(SafeListBoxWorkers, AFedListShowsItsLinesWhileTheFeedRuns) {
    WatchedListBox box;
    box.resize(240, 200);
    ASSERT_TRUE(gwtest::ShowAndWait(box));
    constexpr int kCalls = 5000;
    Lines expected;
    std::atomic<int> calls{0}, badReads{0}, done{0};
    box.Feeding = true;
    std::vector<std::thread> feed;
    feed.emplace_back([&] {
        Clock::time_point next = Clock::now();
        for (int i = 0; i < kCalls; ++i) {
            const std::string line = "line " + std::to_string(i);
            if (i == 4000) {
                box.SafeClear();
                expected.clear();
            } else if (i % 50 == 49) {
                const int32_t at = static_cast<int32_t>(expected.size() / 2);
                box.SafeDelete(at);
                expected.erase(expected.begin() + at);
            } else if (i % 200 == 100) {
                box.SafeAddStrings(List({line + "a", line + "b"}));
                expected.insert(expected.end(), {line + "a", line + "b"});
            } else {
                box.SafeAdd(line);
                expected.push_back(line);
            }
            // The worker's own reads see its changes at once.
            if (box.SafeGetCount() != static_cast<int32_t>(expected.size())) ++badReads;
            if (!expected.empty() && box.SafeGetLine(static_cast<int32_t>(expected.size()) - 1) != expected.back())
                ++badReads;
            if (i % 1000 == 999 && box.SafeGetItems().Lines() != expected) ++badReads;
            ++calls;
            next += std::chrono::microseconds(200);
            std::this_thread::sleep_until(next);
        }
        box.Feeding = false;
        ++done;
    });
    // A third into the feed the user clicks the first line. (The feed runs on whatever these
    // checks find: it ends before the test does.)
    EXPECT_TRUE(QTest::qWaitFor([&] { return calls >= kCalls / 3; }, 20000));
    const int selectedBefore = box.SelectedDrawn;
    EXPECT_GT(box.count(), 0) << "the widget has no line a third into the feed";
    if (box.count() > 0) {
        QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, box.visualItemRect(box.item(0)).center());
        EXPECT_EQ(box.SafeGetItemIndex(), 0);
    }
    JoinServing(feed, done, 30000);

    EXPECT_EQ(badReads, 0);
    // A view whose layout each insertion drops paints blank but where the feed happens to
    // pause; how often the widget's thread paints at all depends on the machine's load.
    EXPECT_LE(box.BlankPaints, box.Paints / 4) << "the list was blank while it was fed";
    EXPECT_GE(box.CountsDrawn.size(), 3u) << "the lines shown did not grow while the feed ran";
    EXPECT_GT(box.SelectedDrawn, selectedBefore) << "the click's selection was not drawn during the feed";

    ASSERT_TRUE(QTest::qWaitFor([&] { return Shown(box) == expected; }, 5000)) << box.count() << " lines shown";
    EXPECT_EQ(box.SafeGetItems().Lines(), expected);
}

}  // namespace

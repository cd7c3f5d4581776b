#include "components/safelistbox.h"

#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "components/guicall.h"
#include "engine/images/cachedfontmanager.h"
#include "tests/components/widgettest.h"
#include "tests/support/tempdir.h"

namespace {

using Lines = std::vector<std::string>;

TStringList List(const Lines& lines) {
    TStringList l;
    for (const auto& s : lines) l.Add(s);
    return l;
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

// Calls from other threads wait while the edit's query is open, even though its event loop
// runs, and then go through.
TEST_F(SafeListBoxTest, OtherThreadsWaitForTheOpenEdit) {
    ASSERT_TRUE(gwtest::ShowAndWait(box));
    box.SetSCHIMBALINIELADBLCLICK(true);
    std::atomic<bool> added{false};
    std::thread worker;
    box.SetInputQuery([&](const std::string&, const std::string&, std::string& value) {
        worker = std::thread([&] {
            box.SafeAdd("from a worker");
            added = true;
        });
        QTest::qWait(50);  // the query's event loop runs and takes the call up, but holds it
        EXPECT_FALSE(added);
        value = "edited";
        return true;
    });
    DoubleClickLine(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return added.load(); }, 5000));
    worker.join();
    EXPECT_EQ(Items(), (Lines{"zero", "edited", "two", "three", "four", "from a worker"}));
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

// The widget's thread does not serve its event loop: a call from elsewhere gives up after the
// pick-up timeout with the failure result, and never runs later.
TEST_F(SafeListBoxTest, ACallTheWidgetThreadCannotTakeFails) {
    SetGuiCallPickupTimeout(50);
    int32_t count = -1;
    std::thread worker([&] {
        count = box.SafeGetCount();
        box.SafeAdd("late");
    });
    worker.join();  // blocks this thread's event loop
    SetGuiCallPickupTimeout(5000);
    EXPECT_EQ(count, 0);
    QTest::qWait(10);
    EXPECT_EQ(box.SafeGetCount(), 5);
}

}  // namespace

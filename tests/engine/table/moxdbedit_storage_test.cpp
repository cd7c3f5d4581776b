// The table over its item list and file: large changes undone before the list has written
// its header.
#include <gtest/gtest.h>

#include <functional>

#include "engine/table/moxdbedit.h"
#include "tests/support/dbfixtures.h"
#include "tests/support/tempdir.h"

namespace {

using gwtest::DbFileBytes;
using gwtest::ReadAll;
using Items = std::vector<std::string>;
using Cells = std::vector<std::vector<std::string>>;

const Items kNames = {"A", "B"};

// A two-column table with empty font items (they read as the built-in font), so that its
// file is small.
Items TableOf(const Cells& cells) { return gwtest::TableItems("", kNames, cells); }

struct TMode {
    const char* Name;
    bool ReadOnly;
    bool InMemory;
};
const TMode kModes[] = {{"memory", false, true}, {"file", false, false}, {"read-only", true, true}};

struct Storage : ::testing::Test {
    gwtest::TempDir dir;
    std::string file = dir.file("t.db");
};

// Whatever was added can be deleted again, also before the list has written a header that
// counts the additions (a read-only table never writes one; an operation without flush
// leaves it for later).
TEST_F(Storage, DeletionsAfterLargeAdditionsAreDone) {
    using Op = std::function<bool(TMOXDBEDIT&)>;
    auto command = [](const std::string& text) { return [text](TMOXDBEDIT& t) { return t.ExecuteCommand(text) == ""; }; };
    struct TAddition {
        const char* What;
        Op Add;
    };
    const TAddition additions[] = {
        {"ADDROWS(20000)", command("ADDROWS(20000)")},
        {"ADDCOLUMNS(300)", command("ADDCOLUMNS(300)")},
        {"AddRows(20000) without flush", [](TMOXDBEDIT& t) { return t.AddRows(20000, false); }},
        {"AddColumns(300) without flush", [](TMOXDBEDIT& t) { return t.AddColumns(300, false); }},
    };
    using Left = std::pair<int32_t, int32_t>;  // rows and columns afterwards, from those before
    struct TDeletion {
        const char* What;
        Op Delete;
        std::function<Left(int32_t, int32_t)> Leaves;
    };
    const TDeletion deletions[] = {
        {"SETROWSCOUNT(0)", command("SETROWSCOUNT(0)"), [](int32_t, int32_t c) { return Left{0, c}; }},
        {"DELETEROW(0)", command("DELETEROW(0)"), [](int32_t r, int32_t c) { return Left{r - 1, c}; }},
        {"DeleteRow(0) without flush", [](TMOXDBEDIT& t) { return t.DeleteRow(0, false); },
         [](int32_t r, int32_t c) { return Left{r - 1, c}; }},
        {"DELETECOLUMN(0)", command("DELETECOLUMN(0)"), [](int32_t r, int32_t c) { return Left{r, c - 1}; }},
        {"SETCOLUMNSCOUNT(1)", command("SETCOLUMNSCOUNT(1)"), [](int32_t r, int32_t) { return Left{r, 1}; }},
        {"SETCOLUMNSCOUNT(0)", command("SETCOLUMNSCOUNT(0)"), [](int32_t r, int32_t) { return Left{r, 0}; }},
    };
    // Rows enough that the cells of the added columns outnumber the bytes of their names.
    const std::string start = DbFileBytes(TableOf(Cells(20, {"x", "y"})));
    for (const TMode& mode : kModes) {
        for (const TAddition& addition : additions) {
            for (const TDeletion& deletion : deletions) {
                SCOPED_TRACE(std::string(mode.Name) + ": " + addition.What + ", then " + deletion.What);
                gwtest::WriteAll(file, start);
                TMOXDBEDIT t(nullptr);
                ASSERT_TRUE(t.OpenFile(file, mode.ReadOnly, mode.InMemory));
                ASSERT_TRUE(addition.Add(t));
                const Left expected = deletion.Leaves(t.GetROWSCOUNT(), t.GetCOLUMNSCOUNT());
                EXPECT_TRUE(deletion.Delete(t));
                EXPECT_EQ(Left(t.GetROWSCOUNT(), t.GetCOLUMNSCOUNT()), expected);
                // The file as it ends: the table itself after a write-back, untouched when read-only.
                ASSERT_TRUE(t.Save(""));
                std::vector<uint8_t> block;
                ASSERT_GT(t.SaveToMemory(block), 0);
                const std::string image(block.begin(), block.end());
                EXPECT_EQ(ReadAll(file), mode.ReadOnly ? start : image);
            }
        }
    }
}

}  // namespace

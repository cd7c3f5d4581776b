/*
 * Tests TVIRTUALLIST, a list of byte items written to a file holding a 4-byte item count, one
 * 4-byte size per item, then the item bytes; DbFileBytes builds that form for comparison. Most
 * tests run twice through VirtualListModes. In memory mode the file is written only on Flush; in
 * file mode item bytes reach the file at once and the header waits for Flush. Each test keeps a
 * plain vector of strings as its model. After every kind of change, failure or reopening, it
 * checks both the list's items and the file's bytes against that model.
 */
#include "engine/storage/virtuallist.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <random>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/fileio.h"
#include "platform/sysutils.h"
#include "tests/support/listitems.h"
#include "tests/support/tempdir.h"

namespace {

using gwtest::DbFileBytes;
using gwtest::Le32;
using gwtest::ReadAll;
using gwtest::TempDir;
using gwtest::WriteAll;
using Items = std::vector<std::string>;
using gwtest::ItemsOf;

// A list that works on its file directly: created in memory under the name, then switched.
void MakeFileModeList(TVIRTUALLIST& list, const std::string& name) {
    // New starts the list in memory mode under the name. Switching afterwards makes it work on
    // that file, and the last assertion confirms the switch took.
    ASSERT_TRUE(list.New(name));
    ASSERT_TRUE(list.SetInMemory(false));
    ASSERT_FALSE(list.GetINMEMORY());
}

// Views the string's bytes without copying. The pointer is only good while s lives, which for the
// temporaries passed below lasts to the end of the call's full expression.
const uint8_t* U8(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// The parameter picks the mode, and the test names end in Memory or File to match.
class VirtualListModes : public ::testing::TestWithParam<bool> {
protected:
    // Memory mode (true) or file mode (false) on the file "db".
    void Start() {
        // The name is kept so tests can read back the file bytes.
        name = dir.file("db");
        if (GetParam()) {
            ASSERT_TRUE(list.New(name));
        } else {
            MakeFileModeList(list, name);
        }
    }
    TempDir dir;
    TVIRTUALLIST list;
    std::string name;
};

INSTANTIATE_TEST_SUITE_P(Mode, VirtualListModes, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Memory" : "File"; });

// --- database file ---------------------------------------------------------------------------

TEST_P(VirtualListModes, FileIsWrittenByteForByteThroughEveryKindOfChange) {
    Start();
    Items model;
    const std::string big(3000, 'x');  // longer than the move buffer
    // Each addition goes to both the list and the model, so the two are compared item for item
    // later.
    auto add = [&](const std::string& s) {
        ASSERT_TRUE(list.Add(s));
        model.push_back(s);
    };
    add("alpha");
    add("");
    add(big);
    add(std::string("\0\x01\xff", 3));
    ASSERT_TRUE(list.Flush(""));
    EXPECT_EQ(ReadAll(name), DbFileBytes(model));
    // After a flush the item bytes start behind the header: 4 count bytes plus 4 per item, here 4
    // + 4 * 4 = 20.
    EXPECT_EQ(list.GetSTARTBLOCK(), 4 + 4 * model.size());

    ASSERT_TRUE(list.Insert(0, std::string(1500, 'i')));
    model.insert(model.begin(), std::string(1500, 'i'));
    // The model shows the value stored low byte first: 0x01020304 becomes the bytes 04 03 02 01.
    ASSERT_TRUE(list.InsertUInt32(2, 0x01020304));
    model.insert(model.begin() + 2, std::string("\x04\x03\x02\x01", 4));
    ASSERT_TRUE(list.SetItem(1, std::string(2500, 'L')));  // longer
    model[1] = std::string(2500, 'L');
    ASSERT_TRUE(list.SetItem(4, std::string("s")));  // shorter, item was 3000 bytes
    model[4] = "s";
    ASSERT_TRUE(list.SetItem(3, std::string("same!")));
    model[3] = "same!";
    // DELETE returns nothing, so its effect is checked only through the model comparison below.
    list.DELETE(2);
    model.erase(model.begin() + 2);
    ASSERT_TRUE(list.Exchange(0, 3));
    std::swap(model[0], model[3]);
    ASSERT_TRUE(list.Exchange(4, 1));  // the later item is the smaller one
    std::swap(model[1], model[4]);
    ASSERT_TRUE(list.Insert(list.GetCOUNT(), std::string("end")));
    model.push_back("end");
    ASSERT_TRUE(list.Add(std::string()));  // an empty item has no bytes to move
    model.push_back("");
    // Swaps the first item with the last one, which is empty.
    ASSERT_TRUE(list.Exchange(0, list.GetCOUNT() - 1));
    std::swap(model[0], model.back());
    EXPECT_EQ(ItemsOf(list), model);
    ASSERT_TRUE(list.Flush(""));
    EXPECT_EQ(ReadAll(name), DbFileBytes(model));

    // The flushed file is reopened read-only by a second list in each mode. It must give the same
    // items and the same header size.
    for (bool inMemory : {true, false}) {
        TVIRTUALLIST other;
        if (!inMemory) {
            // A file-mode list needs a file first, so it is created under a scratch name before
            // Open moves it to the real one.
            MakeFileModeList(other, dir.file("scratch"));
        }
        ASSERT_TRUE(other.Open(name, true));
        EXPECT_EQ(ItemsOf(other), model);
        EXPECT_EQ(other.GetSTARTBLOCK(), 4 + 4 * model.size());
    }
}

TEST_P(VirtualListModes, EmptyListFlushesToFourZeroBytes) {
    Start();
    ASSERT_TRUE(list.Flush(""));
    // An empty list's file is its count alone.
    EXPECT_EQ(ReadAll(name), std::string(4, '\0'));
    TVIRTUALLIST reopened;
    ASSERT_TRUE(reopened.Open(name, false));
    EXPECT_EQ(reopened.GetCOUNT(), 0u);
    // After an Open the start block is the header size, here only the 4 count bytes.
    EXPECT_EQ(reopened.GetSTARTBLOCK(), 4u);
}

TEST(VirtualList, FileModeRewritesTheHeaderOnlyOnFlush) {
    TempDir dir;
    const std::string name = dir.file("db");
    WriteAll(name, DbFileBytes({"ab", "cde"}));
    TVIRTUALLIST list;
    // The file-mode list is built on a scratch name; Open then moves it onto the prepared file.
    MakeFileModeList(list, dir.file("scratch"));
    ASSERT_TRUE(list.Open(name, false));
    ASSERT_TRUE(list.Add(std::string("fg")));
    // Item bytes are in the file at once, the header is stale until the flush.
    EXPECT_EQ(ReadAll(name), DbFileBytes({"ab", "cde"}) + "fg");
    ASSERT_TRUE(list.Flush(""));
    EXPECT_EQ(ReadAll(name), DbFileBytes({"ab", "cde", "fg"}));
}

TEST(VirtualList, OpenOfAShortOrMissingFileGivesAnEmptyList) {
    TempDir dir;
    // "missing" is a marker for no file at all. The other two contents are files shorter than the
    // 4-byte count.
    for (const std::string& content : {std::string("missing"), std::string(""), std::string("abc")}) {
        const std::string name = dir.file("f");
        std::filesystem::remove(name);
        if (content != "missing") WriteAll(name, content);
        SCOPED_TRACE(content);
        {
            TVIRTUALLIST list;  // memory mode leaves the file alone until the flush
            ASSERT_TRUE(list.Open(name, false));
            EXPECT_EQ(list.GetCOUNT(), 0u);
            // Nothing was read, so no header lies in the stream and the start block is 0.
            EXPECT_EQ(list.GetSTARTBLOCK(), 0u);
            EXPECT_EQ(list.GetFileName(), name);
            // Memory mode leaves the file as it was: absent, or at its old size.
            EXPECT_EQ(FileSizeOf(name), content == "missing" ? -1 : int64_t(content.size()));
        }
        {
            TVIRTUALLIST list;  // file mode creates or empties it
            MakeFileModeList(list, dir.file("scratch"));
            ASSERT_TRUE(list.Open(name, false));
            EXPECT_EQ(list.GetCOUNT(), 0u);
            // File mode takes over the file and empties it.
            EXPECT_EQ(FileSizeOf(name), 0);
            ASSERT_TRUE(list.Add(std::string("x")));
            ASSERT_TRUE(list.Flush(""));
            EXPECT_EQ(ReadAll(name), DbFileBytes({"x"}));
        }
    }
    // Read-only in file mode: the file is neither created nor touched.
    TVIRTUALLIST list;
    MakeFileModeList(list, dir.file("scratch"));
    // Read-only Open of an absent file still succeeds, as an empty list.
    ASSERT_TRUE(list.Open(dir.file("absent"), true));
    EXPECT_EQ(list.GetCOUNT(), 0u);
    EXPECT_TRUE(list.GetREADONLY());
    // Flush of a read-only list reports success but writes nothing, so the absent file is not
    // created.
    EXPECT_TRUE(list.Flush(""));
    EXPECT_EQ(FileSizeOf(dir.file("absent")), -1);
}

// The refusal says why, in both modes alike. (A cut inside the count itself leaves fewer than 4
// bytes, which open as an empty list.)
TEST_P(VirtualListModes, OpenOfACountOrSizeTableCutShortFailsWithAnEmptyList) {
    Start();
    ASSERT_TRUE(list.Add(std::string("keep")));
    const std::string bad = dir.file("bad");
    // Each count claims more size bytes than follow it. The needed bytes are count times 4 and are
    // worked out wider than 32 bits: 0x40000000 items need 4294967296 bytes, one past the 32-bit
    // range.
    const struct {
        std::string content;
        const char* reason;
    } cases[] = {
        {Le32(3) + Le32(1) + Le32(1), "the table's size list is cut short (3 items need 12 bytes of sizes, 8 follow the count)"},
        {Le32(0xFFFFFFFF) + "abcd",  // count far beyond the file
         "the table's size list is cut short (4294967295 items need 17179869180 bytes of sizes, 4 follow the count)"},
        {Le32(0x40000000),  // a table too large to allocate blindly
         "the table's size list is cut short (1073741824 items need 4294967296 bytes of sizes, 0 follow the count)"},
    };
    for (const auto& [content, reason] : cases) {
        WriteAll(bad, content);
        fileio::ClearLastError();
        // A refused Open must leave the list empty and without a name. It also must not touch the
        // bad file.
        EXPECT_FALSE(list.Open(bad, false));
        EXPECT_EQ(fileio::LastErrorText(), reason);
        EXPECT_EQ(list.GetCOUNT(), 0u);
        EXPECT_EQ(list.GetFileName(), "");
        // After the refusal a memory-mode list still has its stream and a file-mode list has none.
        EXPECT_EQ(list.HasStream(), GetParam());
        EXPECT_EQ(ReadAll(bad), content);
    }
    // Opening the good file again shows the refusal left nothing stuck.
    EXPECT_TRUE(list.Open(name, false));  // usable again after a good Open
}

// Sizes that reach past the end of the file are taken as cut at it: each item's size is what
// the file holds of it (the item that reaches past the end keeps the rest, every later one is
// empty). Reading, sizes, the memory form and every write agree on it: nothing is written
// until something writes, and then never a gap nor a size that claims more than is there.
TEST(VirtualList, SizesPastTheEndOfTheFileAreCutAtIt) {
    const std::string whole = DbFileBytes({"ab", "cde", "fgh", "ij"});
    // Worked sizes: whole is a 20-byte header plus 10 item bytes, 30 in all. Cut by 2 it holds 28,
    // so "ij" gets nothing. Cut by 4 it holds 26, leaving ab, cde and only "f". With sizes 1,
    // 755000000 and 2 over "xyz", item 0 is "x", item 1 takes the rest "yz", and item 2 is empty.
    const struct {
        const char* what;
        std::string bytes;
        Items reads;
    } cases[] = {
        {"a copy cut by 2 bytes", whole.substr(0, whole.size() - 2), {"ab", "cde", "fgh", ""}},
        {"a cut inside an item", whole.substr(0, whole.size() - 4), {"ab", "cde", "f", ""}},
        {"a size that claims 755 MB", Le32(3) + Le32(1) + Le32(755000000) + Le32(2) + "xyz", {"x", "yz", ""}},
        {"sizes that would wrap a 32-bit sum", Le32(3) + Le32(0xFFFFFFFF) + Le32(0xFFFFFFFF) + Le32(2) + "ab",
         {"ab", "", ""}},
        {"no item bytes at all", Le32(2) + Le32(5) + Le32(0), {"", ""}},
    };
    struct Mode {
        bool inMemory, readOnly;
    };
    TempDir dir;
    const std::string bad = dir.file("bad"), copy = dir.file("copy");
    for (const auto& c : cases) {
        // Every case runs in memory and file mode, each both writable and read-only.
        for (const Mode mode : {Mode{true, false}, Mode{false, false}, Mode{true, true}, Mode{false, true}}) {
            SCOPED_TRACE(std::string(c.what) + (mode.inMemory ? ", memory" : ", file") +
                         (mode.readOnly ? ", read-only" : ""));
            WriteAll(bad, c.bytes);
            TVIRTUALLIST list;
            // SetOpenMode picks the mode before Open, instead of switching afterwards.
            ASSERT_TRUE(list.SetOpenMode(mode.inMemory));
            ASSERT_TRUE(list.Open(bad, mode.readOnly));
            ASSERT_EQ(list.GetINMEMORY(), mode.inMemory);
            EXPECT_EQ(ItemsOf(list), c.reads);
            Items visited;
            EXPECT_TRUE(list.VisitItems(0, list.GetCOUNT(), [&](uint32_t i, std::string_view bytes) {
                EXPECT_EQ(list.GetItemSize(i), bytes.size());
                visited.emplace_back(bytes);
                return true;
            }));
            EXPECT_EQ(visited, c.reads);
            // The cut sizes sum to exactly the bytes present, so the memory form matches the
            // file's size. For the 28-byte copy that is 20 header bytes plus 2 + 3 + 3 + 0.
            EXPECT_EQ(list.GetMemorySize(), c.bytes.size());
            std::vector<uint8_t> block;
            // The saved block carries the sizes as cut, not as the file claims them.
            ASSERT_EQ(list.SaveToMemory(block), int32_t(c.bytes.size()));
            EXPECT_EQ(std::string(block.begin(), block.end()), DbFileBytes(c.reads));
            // Reading and saving never wrote the file.
            EXPECT_EQ(ReadAll(bad), c.bytes);
            if (!mode.inMemory && mode.readOnly) {
                // Its file cannot be written; a copy under another name gets the sizes as cut.
                EXPECT_FALSE(list.Add(std::string("new")));
                ASSERT_TRUE(list.Flush(copy));
                EXPECT_EQ(ReadAll(copy), DbFileBytes(c.reads));
                EXPECT_EQ(ReadAll(bad), c.bytes);
                continue;
            }

            // An addition lands right behind the bytes there are; the header waits for the flush.
            Items model = c.reads;
            ASSERT_TRUE(list.Add(std::string("new")));
            model.push_back("new");
            // Only a writable file-mode list writes at once. "new" lands right after the 28 bytes,
            // with no gap, because the cut sizes end exactly at the end of the file.
            EXPECT_EQ(ReadAll(bad), mode.inMemory || mode.readOnly ? c.bytes : c.bytes + "new");
            ASSERT_TRUE(list.Flush(""));
            // A read-only memory list flushed to its own name leaves the file alone.
            EXPECT_EQ(ReadAll(bad), mode.readOnly ? c.bytes : DbFileBytes(model));
            // The cut items take new values as any other.
            ASSERT_TRUE(list.SetItem(1, std::string("longer")));
            model[1] = "longer";
            list.DELETE(0);
            model.erase(model.begin());
            EXPECT_EQ(ItemsOf(list), model);
            // A read-only list can only be written under another name, so it flushes to the copy.
            ASSERT_TRUE(list.Flush(mode.readOnly ? copy : ""));
            EXPECT_EQ(ReadAll(mode.readOnly ? copy : bad), DbFileBytes(model));
        }
        // The first write-back of a list that was only opened writes the sizes as cut.
        for (const bool inMemory : {true, false}) {
            WriteAll(bad, c.bytes);
            TVIRTUALLIST list;
            ASSERT_TRUE(list.SetOpenMode(inMemory));
            ASSERT_TRUE(list.Open(bad, false));
            ASSERT_TRUE(list.Flush(""));
            EXPECT_EQ(ReadAll(bad), DbFileBytes(c.reads)) << c.what;
        }
    }
}

// Removing many items that were added after the header was last written (or while it is never
// written, as in a read-only list) is always allowed: the list only shrinks.
TEST(VirtualList, LargeAdditionsCanBeRemovedBeforeTheHeaderCountsThem) {
    TempDir dir;
    const std::string name = dir.file("db");
    // 20000 sizes of 0: the insertions below add that many empty items with no bytes.
    const std::vector<uint32_t> empties(20000, 0);
    for (const int mode : {0, 1, 2}) {  // memory, file, read-only
        SCOPED_TRACE(mode);
        WriteAll(name, DbFileBytes({"a", "b"}));
        TVIRTUALLIST list;
        // Modes 0 and 2 open in memory and mode 1 in file mode. Only mode 2 is read-only.
        ASSERT_TRUE(list.SetOpenMode(mode != 1));
        ASSERT_TRUE(list.Open(name, mode == 2));
        ASSERT_TRUE(list.InsertItems(2, empties, {}));
        EXPECT_TRUE(list.DeleteItems(2, 10000));
        // Worked count: after the insert there are 2 + 20000 items, and after the delete 10002.
        // The splice at index 1 removes b and the 10000 remaining empties, leaving only "a".
        EXPECT_TRUE(list.SpliceItems({{1, 10001, 0}}, {}, {}));
        EXPECT_EQ(ItemsOf(list), (Items{"a"}));
        ASSERT_TRUE(list.InsertItems(1, empties, {}));
        EXPECT_TRUE(list.DeleteItems(0, list.GetCOUNT()));
        EXPECT_EQ(list.GetCOUNT(), 0u);
        ASSERT_TRUE(list.Flush(""));
        // The read-only list's flush to its own name leaves the original two items in the file.
        EXPECT_EQ(ReadAll(name), mode == 2 ? DbFileBytes({"a", "b"}) : DbFileBytes({}));
    }
    TVIRTUALLIST fresh;  // no header in the stream yet
    ASSERT_TRUE(fresh.InsertItems(0, empties, {}));
    // Deletion must work here too, before any header exists in the stream.
    EXPECT_TRUE(fresh.DeleteItems(0, 20000));
}

// What SpliceItems makes of a list: each splice's new items at each of its places.
Items Spliced(const Items& m, const std::vector<TVIRTUALLIST::TItemSplice>& splices, const std::vector<uint32_t>& sizes,
              const std::string& bytes) {
    // Models SpliceItems. Each splice takes its Insert sizes and bytes once, in order. At each of
    // its Repeat places, Index plus r times Stride, it copies the untouched items up to that
    // place, adds the new items and skips Remove items. For example, over a b c d e, Index 1,
    // Remove 1, one new item X, Repeat 2 and Stride 2 give a X c X e. Places are expected to
    // ascend and not overlap, as the generator below makes them.
    Items out;
    size_t cursor = 0, sizeAt = 0, byteAt = 0;
    for (const auto& sp : splices) {
        Items added;
        for (uint32_t k = 0; k < sp.Insert; ++k) {
            added.push_back(bytes.substr(byteAt, sizes[sizeAt]));
            byteAt += sizes[sizeAt++];
        }
        for (uint32_t r = 0; r < sp.Repeat; ++r) {
            const size_t index = sp.Index + static_cast<size_t>(r) * sp.Stride;
            out.insert(out.end(), m.begin() + cursor, m.begin() + index);
            out.insert(out.end(), added.begin(), added.end());
            cursor = index + sp.Remove;
        }
    }
    out.insert(out.end(), m.begin() + cursor, m.end());
    return out;
}

// Columns in and out (splices repeated along the list), mixed with changes that move bytes both
// ways in one pass, byte for byte as the model has them, in windows from one byte to the default.
TEST_P(VirtualListModes, RepeatedSplicesAndMixedMovesAreByteForByteInEveryWindow) {
    Start();
    // A fixed seed per mode makes every run draw the same steps.
    std::mt19937 random(GetParam() ? 5 : 6);
    Items model;
    // 400 short items of 0 to 29 bytes, one letter each.
    for (int i = 0; i < 400; ++i) model.push_back(std::string(static_cast<size_t>(random() % 30), static_cast<char>('a' + i % 26)));
    model[17] = std::string(5000, 'B');
    for (const std::string& item : model) ASSERT_TRUE(list.Add(item));
    ASSERT_TRUE(list.Flush(""));
    auto text = [&](size_t n) { return std::string(n, static_cast<char>('A' + random() % 26)); };
    // The window is set for the lifetime of moveWindow, one pass of 40 steps per size.
    for (const uint64_t window : {1u, 7u, 100u, 4096u, 0u}) {
        const gwtest::TMoveWindow moveWindow(window);
        for (int step = 0; step < 40; ++step) {
            SCOPED_TRACE("window " + std::to_string(window) + ", step " + std::to_string(step));
            const uint32_t n = static_cast<uint32_t>(model.size());
            // About half the steps write back on commit. Only those must leave the file equal to
            // the model.
            const bool writeBack = random() % 2;
            TListUnit unit(list, writeBack);
            // With fewer than 40 items only splices are drawn. The run exchange below draws modulo
            // n / 2 - count, which must stay above zero.
            switch (random() % (n < 40 ? 2 : 4)) {
                case 0:
                case 1: {  // up to three splices, some of them repeated, some adding bytes
                    std::vector<TVIRTUALLIST::TItemSplice> splices;
                    std::vector<uint32_t> sizes;
                    std::string bytes;
                    uint32_t at = static_cast<uint32_t>(random() % 20);
                    for (int k = 0; k < 3 && at <= n; ++k) {
                        TVIRTUALLIST::TItemSplice sp;
                        sp.Index = at;
                        // Remove is clamped to the items left from at, so a removal never runs
                        // past the end.
                        sp.Remove = std::min<uint32_t>(static_cast<uint32_t>(random() % 3), n - at);
                        sp.Insert = static_cast<uint32_t>(random() % 3);
                        // Repeats are tried only with more than 20 items beyond at.
                        if (random() % 2 && n - at > 20) {
                            // Stride is at least Remove + 1 so places do not overlap. Worked
                            // example with n = 400, at = 10, Remove 2 and Stride 5: up to 1 + 388
                            // / 5 = 78 places, the last at 395, removing 395 and 396.
                            sp.Stride = sp.Remove + 1 + static_cast<uint32_t>(random() % 9);
                            sp.Repeat = 1 + (n - at - sp.Remove) / sp.Stride;
                            sp.Repeat = 1 + static_cast<uint32_t>(random() % sp.Repeat);
                        }
                        for (uint32_t j = 0; j < sp.Insert; ++j) {
                            // Two thirds of the new items are 0 to 11 bytes long and the rest are
                            // empty.
                            const std::string item = text(random() % 3 ? random() % 12 : 0);
                            sizes.push_back(static_cast<uint32_t>(item.size()));
                            bytes += item;
                        }
                        splices.push_back(sp);
                        // The next splice starts past the last place's removal, plus up to 29
                        // more. The loop stops once at passes the count.
                        at = sp.Index + (sp.Repeat - 1) * sp.Stride + sp.Remove + static_cast<uint32_t>(random() % 30);
                    }
                    ASSERT_TRUE(list.SpliceItems(splices, sizes, bytes));
                    model = Spliced(model, splices, sizes, bytes);
                    break;
                }
                case 2: {  // two runs of other lengths trade places: one moves back, the bytes between forth
                    const uint32_t count = 1 + static_cast<uint32_t>(random() % 5);
                    // a lies in the first half. b stays low enough that its run of count items
                    // ends inside the list.
                    const uint32_t a = static_cast<uint32_t>(random() % (n / 2)), b = n / 2 + static_cast<uint32_t>(random() % (n / 2 - count));
                    ASSERT_TRUE(list.ExchangeItemRuns(a, b, count));
                    std::swap_ranges(model.begin() + a, model.begin() + a + count, model.begin() + b);
                    break;
                }
                default: {  // an item longer or shorter
                    const uint32_t i = static_cast<uint32_t>(random() % n);
                    // A third of the new values are 3000 bytes long; the rest are 0 to 39 bytes.
                    const std::string item = text(random() % 3 ? random() % 40 : 3000);
                    ASSERT_TRUE(list.SetItem(i, item));
                    model[i] = item;
                }
            }
            ASSERT_TRUE(unit.Commit());
            // After every commit the list must match the model, whichever of the changes was
            // drawn.
            ASSERT_EQ(ItemsOf(list), model);
            if (writeBack) {
                ASSERT_EQ(ReadAll(name), DbFileBytes(model));
            }
        }
    }
    ASSERT_TRUE(list.Flush(""));
    EXPECT_EQ(ReadAll(name), DbFileBytes(model));
    // Read as index 0, remove 2, no insert and three places one apart, each removal overlaps the
    // next place. The second call has zero places and the third has places that run past the end.
    EXPECT_FALSE(list.SpliceItems({{0, 2, 0, 3, 1}}, {}, {})) << "places that overlap";
    EXPECT_FALSE(list.SpliceItems({{0, 1, 0, 0, 2}}, {}, {})) << "no place";
    EXPECT_FALSE(list.SpliceItems({{0, 1, 0, list.GetCOUNT(), 2}}, {}, {})) << "places past the end";
    // The refused splices changed nothing.
    EXPECT_EQ(ItemsOf(list), model);
}

// --- life of the list --------------------------------------------------------------------

TEST(VirtualList, FlushOfReadOnlyOrNamelessLists) {
    TempDir dir;
    const std::string name = dir.file("db");
    WriteAll(name, DbFileBytes({"a"}));
    TVIRTUALLIST list;
    EXPECT_TRUE(list.Flush(""));  // no file, no name: nothing to do
    ASSERT_TRUE(list.Open(name, true));
    ASSERT_TRUE(list.Add(std::string("b")));  // changes stay in memory
    // Flushing a read-only list to its own name reports success and does not write it.
    EXPECT_TRUE(list.Flush(""));
    EXPECT_TRUE(list.Flush(name));
    EXPECT_EQ(ReadAll(name), DbFileBytes({"a"}));
    const std::string other = dir.file("other");
    // Flushing to another name writes all items, including the unsaved "b", and the list then
    // takes that name.
    ASSERT_TRUE(list.Flush(other));
    EXPECT_EQ(ReadAll(other), DbFileBytes({"a", "b"}));
    EXPECT_EQ(list.GetFileName(), other);
    EXPECT_EQ(ReadAll(name), DbFileBytes({"a"}));
}

TEST_P(VirtualListModes, FailedFlushKeepsNameFileAndItems) {
    Start();
    ASSERT_TRUE(list.Add(std::string("one")));
    ASSERT_TRUE(list.Flush(""));
    ASSERT_TRUE(list.Add(std::string("two")));
    std::filesystem::create_directory(dir.file("sub"));
    // One target sits in a directory that does not exist; the other is an existing directory. Both
    // flushes must fail.
    for (const std::string& target : {dir.file("nodir/x.db"), dir.file("sub")}) {
        EXPECT_FALSE(list.Flush(target));
        EXPECT_EQ(list.GetFileName(), name);
        EXPECT_TRUE(std::filesystem::is_directory(dir.file("sub")));
    }
    EXPECT_EQ(ItemsOf(list), (Items{"one", "two"}));
    // No temporary file is left behind (a file-mode list keeps its journal while it edits).
    size_t entries = 0;
    // Counts directory entries other than the list's file and its journal. Only "sub" may be left.
    for (auto& e : std::filesystem::directory_iterator(dir.path()))
        entries += e.path().filename() != "db" && e.path().filename() != "db-journal";
    EXPECT_EQ(entries, 1u);  // "sub"
    // The list can still flush to its own name after the failures.
    ASSERT_TRUE(list.Flush(""));
    EXPECT_EQ(ReadAll(name), DbFileBytes({"one", "two"}));
}

TEST_P(VirtualListModes, FlushToAnotherNameContinuesOnIt) {
    Start();
    ASSERT_TRUE(list.Add(std::string("one")));
    ASSERT_TRUE(list.Flush(""));
    const std::string other = dir.file("other");
    // The other file's old content must be replaced entirely, not written over in part.
    WriteAll(other, "old content");
    ASSERT_TRUE(list.Add(std::string("two")));
    ASSERT_TRUE(list.Flush(other));
    EXPECT_EQ(ReadAll(other), DbFileBytes({"one", "two"}));
    EXPECT_EQ(list.GetFileName(), other);
    ASSERT_TRUE(list.Add(std::string("three")));
    // Later flushes with no name go to the new name, and the old file keeps what it had.
    ASSERT_TRUE(list.Flush(""));
    EXPECT_EQ(ReadAll(other), DbFileBytes({"one", "two", "three"}));
    EXPECT_NE(ReadAll(name), ReadAll(other));
}

TEST(VirtualList, NewDeletesCreatesAndRecordsOneName) {
    TempDir dir;
    const std::string plain = dir.file("a.db");
    // The same name with a trailing blank, which names a different file.
    const std::string spaced = plain + " ";
    WriteAll(plain, DbFileBytes({"old"}));
    WriteAll(spaced, "keep");
    TVIRTUALLIST list;
    MakeFileModeList(list, dir.file("scratch"));
    // The name is taken without its leading and trailing blanks and control bytes, for
    // deleting, creating and recording alike.
    ASSERT_TRUE(list.New(" \t" + plain + " \n"));
    EXPECT_EQ(list.GetFileName(), plain);
    // File mode creates the file empty under the trimmed name.
    EXPECT_EQ(FileSizeOf(plain), 0);
    EXPECT_EQ(ReadAll(spaced), "keep");
    ASSERT_TRUE(list.Add(std::string("n")));
    ASSERT_TRUE(list.Flush(""));
    EXPECT_EQ(ReadAll(plain), DbFileBytes({"n"}));

    // In memory mode the name is taken as given: New deletes that file, and the first flush
    // writes it; the other spelling stays.
    TVIRTUALLIST memory;
    // Memory mode keeps the blank, so New deletes the spaced file instead.
    ASSERT_TRUE(memory.New(spaced));
    EXPECT_EQ(memory.GetFileName(), spaced);
    EXPECT_EQ(FileSizeOf(spaced), -1);
    EXPECT_EQ(ReadAll(plain), DbFileBytes({"n"}));
    // No header has been written yet, so the start block is 0.
    EXPECT_EQ(memory.GetSTARTBLOCK(), 0u);
    // An empty name is accepted in memory mode, and the list stays in memory.
    ASSERT_TRUE(memory.New(""));
    EXPECT_TRUE(memory.GetINMEMORY());
}

TEST(VirtualList, ListWithoutStreamFailsEveryOperation) {
    TempDir dir;
    TVIRTUALLIST list;
    MakeFileModeList(list, dir.file("scratch"));
    // New fails in a missing directory and leaves the list with no stream. Each call below fails
    // or hands back an empty value: GETITEM clears s, IndexOf sets index to 0 and CompareItems
    // gives a blank.
    EXPECT_FALSE(list.New(dir.file("nodir/x.db")));
    EXPECT_FALSE(list.HasStream());
    std::string s = "x";
    uint32_t index = 7, position = 0;
    TMemoryStream stream;
    std::vector<uint8_t> block;
    EXPECT_FALSE(list.Add(std::string("a")));
    EXPECT_FALSE(list.AddByte(1));
    EXPECT_FALSE(list.Add(stream));
    EXPECT_FALSE(list.Insert(0, std::string("a")));
    EXPECT_FALSE(list.GETITEM(0, s));
    EXPECT_EQ(s, "");
    EXPECT_FALSE(list.IndexOf("a", index));
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(list.CompareItems(0, 0, false, true), ' ');
    EXPECT_FALSE(list.FINDINSTREAM(0, "a", position));
    list.DELETE(0);
    list.CLEAR();
    EXPECT_FALSE(list.Flush(""));
    EXPECT_EQ(list.SaveToMemory(block), 0);
    EXPECT_FALSE(list.ExportToDirectory(dir.path().string()));
    EXPECT_FALSE(list.ImportFromDirectory(dir.path().string()));
    // A successful New brings the stream back.
    EXPECT_TRUE(list.New(dir.file("y.db")));
    EXPECT_TRUE(list.Add(std::string("a")));
}

TEST(VirtualList, SetInMemorySwitchesThroughTheFile) {
    TempDir dir;
    const std::string name = dir.file("db");
    TVIRTUALLIST list;
    // Without a file name there is nowhere to switch to.
    EXPECT_FALSE(list.SetInMemory(false));  // no file name
    ASSERT_TRUE(list.New(name));
    ASSERT_TRUE(list.Add(std::string("a")));
    EXPECT_FALSE(list.SetInMemory(true));  // already so
    ASSERT_TRUE(list.SetInMemory(false));
    EXPECT_FALSE(list.GetINMEMORY());
    // Switching to file mode first writes the whole list to the file.
    EXPECT_EQ(ReadAll(name), DbFileBytes({"a"}));
    ASSERT_TRUE(list.Add(std::string("b")));
    // Switching back keeps both the items and the file.
    ASSERT_TRUE(list.SetInMemory(true));
    EXPECT_TRUE(list.GetINMEMORY());
    EXPECT_EQ(ItemsOf(list), (Items{"a", "b"}));
    EXPECT_EQ(ReadAll(name), DbFileBytes({"a", "b"}));

    TVIRTUALLIST readOnly;
    ASSERT_TRUE(readOnly.Open(name, true));
    // A read-only list cannot switch to file mode.
    EXPECT_FALSE(readOnly.SetInMemory(false));
    EXPECT_TRUE(readOnly.GetINMEMORY());
}

TEST(VirtualList, SetInMemoryKeepsTheModeWhenTheFlushFails) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("sub"));
    TVIRTUALLIST list;
    // Memory mode does not write on New, so a directory's name is accepted. Switching must flush
    // first, and that flush fails.
    ASSERT_TRUE(list.New(dir.file("sub")));  // a name that cannot be written as a file
    ASSERT_TRUE(list.Add(std::string("unsaved")));
    EXPECT_FALSE(list.SetInMemory(false));
    EXPECT_TRUE(list.GetINMEMORY());
    EXPECT_EQ(ItemsOf(list), (Items{"unsaved"}));
}

TEST_P(VirtualListModes, ClearKeepsNameAndEmptiesTheStream) {
    Start();
    ASSERT_TRUE(list.Add(std::string("abc")));
    ASSERT_TRUE(list.Flush(""));
    list.CLEAR();
    EXPECT_EQ(list.GetCOUNT(), 0u);
    EXPECT_EQ(list.GetSTARTBLOCK(), 0u);
    EXPECT_EQ(list.GetFileName(), name);
    EXPECT_EQ(list.GetINMEMORY(), GetParam());
    // In memory mode the file keeps the last flush: 4 count bytes, 4 size bytes and "abc", 11 in
    // all. File mode empties the file.
    EXPECT_EQ(FileSizeOf(name), GetParam() ? 11 : 0);
}

TEST_P(VirtualListModes, MemoryBlockRoundTrip) {
    Start();
    // The empty list's form is the 4-byte count alone.
    EXPECT_EQ(list.GetMemorySize(), 4u);
    ASSERT_TRUE(list.Add(std::string("ab")));
    ASSERT_TRUE(list.Flush(""));  // a stale header in the stream is skipped
    ASSERT_TRUE(list.Add(std::string("")));
    ASSERT_TRUE(list.Add(std::string("cde")));
    std::vector<uint8_t> block;
    // SaveToMemory returns the byte count, which matches GetMemorySize.
    ASSERT_EQ(list.SaveToMemory(block), int32_t(list.GetMemorySize()));
    const std::string expected = DbFileBytes({"ab", "", "cde"});
    EXPECT_EQ(std::string(block.begin(), block.end()), expected);

    TVIRTUALLIST loaded;
    block.push_back(0xEE);  // bytes past the form are not taken
    // The result is the number of bytes taken, not the block's length.
    EXPECT_EQ(loaded.LoadFromMemory(block.data(), block.size()), int32_t(expected.size()));
    // A loaded list holds no header in its stream.
    EXPECT_EQ(loaded.GetSTARTBLOCK(), 0u);
    EXPECT_EQ(ItemsOf(loaded), (Items{"ab", "", "cde"}));
    std::vector<uint8_t> again;
    EXPECT_EQ(loaded.SaveToMemory(again), int32_t(expected.size()));
    EXPECT_EQ(std::string(again.begin(), again.end()), expected);
}

TEST(VirtualList, LoadFromMemoryRefusesABlockTooShortForItsContent) {
    const std::string good = DbFileBytes({"abc", "de"});
    const std::string cases[] = {
        "",
        "\x01\x00",
        Le32(0x40000000),
        good.substr(0, 8),               // sizes cut short
        good.substr(0, good.size() - 1)  // item bytes cut short
    };
    TVIRTUALLIST list;
    for (const std::string& block : cases) {
        // Each refused load must still empty the list, keep it in memory and leave it usable.
        ASSERT_TRUE(list.Add(std::string("old")));
        EXPECT_EQ(list.LoadFromMemory(U8(block), block.size()), 0);
        EXPECT_EQ(list.GetCOUNT(), 0u);
        EXPECT_TRUE(list.GetINMEMORY());
        EXPECT_TRUE(list.Add(std::string("usable")));
    }
    // A null block with length 0 is refused the same way.
    EXPECT_EQ(list.LoadFromMemory(nullptr, 0), 0);
}

TEST(VirtualList, FileDirectory) {
    TempDir dir;
    TVIRTUALLIST list;
    EXPECT_EQ(list.GetFileDirectory(), "");
    ASSERT_TRUE(list.New("/a/b/c.db"));
    // The directory keeps its trailing delimiter.
    EXPECT_EQ(list.GetFileDirectory(), "/a/b/");
    // A bare name is looked up in the current directory.
    const std::string cwd = GetCurrentDir();
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    WriteAll("here.db", DbFileBytes({}));
    ASSERT_TRUE(list.Open("here.db", true));
    const std::string found = list.GetFileDirectory();
    ASSERT_TRUE(list.Open("nowhere-to-be-found.db", true));
    const std::string notFound = list.GetFileDirectory();
    // Both results are taken before the current directory is restored, and checked only after.
    ASSERT_EQ(::chdir(cwd.c_str()), 0);
    EXPECT_EQ(found, IncludeTrailingPathDelimiter(dir.path().string()));
    EXPECT_EQ(notFound, "");
}

// --- items ---------------------------------------------------------------------------------

TEST(VirtualList, ReadingEachKind) {
    TVIRTUALLIST list;
    ASSERT_TRUE(list.AddByte(0xAB));
    // The item is 4 bytes. Later reads show the low byte first: the first byte is 0xFE, and the
    // unsigned reading is 0xFFFFFFFE.
    ASSERT_TRUE(list.AddInt32(-2));
    ASSERT_TRUE(list.Add(std::string("")));
    ASSERT_TRUE(list.AddShortString("ABC"));
    // A short string is cut to 255 bytes, as the size check below shows.
    ASSERT_TRUE(list.AddShortString(std::string(300, 's')));
    const uint8_t raw[] = {1, 2, 3};
    ASSERT_TRUE(list.Add(raw, 3));

    uint8_t b = 0;
    int32_t i = 0;
    uint32_t u = 99;
    std::string s = "x";
    // A 4-byte read of a 1-byte item fails and leaves u as it was.
    EXPECT_FALSE(list.GETITEM(0, u));  // 1-byte item
    EXPECT_EQ(u, 99u);
    EXPECT_TRUE(list.GETITEM(1, b));  // first byte of a 4-byte item
    EXPECT_EQ(b, 0xFE);
    EXPECT_TRUE(list.GETITEM(1, i));
    EXPECT_EQ(i, -2);
    EXPECT_TRUE(list.GETITEM(1, u));
    EXPECT_EQ(u, 0xFFFFFFFEu);
    EXPECT_TRUE(list.GETITEM(2, s));
    EXPECT_EQ(s, "");
    EXPECT_EQ(list.GetItemSize(3), 3u);
    EXPECT_EQ(list.GetItemSize(4), 255u);
    // Out of range the size is 0.
    EXPECT_EQ(list.GetItemSize(99), 0u);
    // Past the end, GETITEM fails but still clears the string.
    EXPECT_FALSE(list.GETITEM(list.GetCOUNT(), s));
    EXPECT_EQ(s, "");

    std::vector<uint8_t> block{9, 9};
    EXPECT_TRUE(list.GETITEM(2, block));
    // An empty item gives an empty vector, and the call reports success.
    EXPECT_TRUE(block.empty());
    EXPECT_TRUE(list.GETITEM(5, block));
    EXPECT_EQ(block, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_FALSE(list.GETITEM(6, block));
    // A failed read leaves the vector as it was.
    EXPECT_EQ(block.size(), 3u);

    TMemoryStream stream;
    stream.Write("zzzzzz", 6);
    EXPECT_TRUE(list.GETITEM(3, stream));
    // The stream's old six bytes are replaced by the item, and the position ends behind it.
    EXPECT_EQ(std::string(stream.Bytes().begin(), stream.Bytes().end()), "ABC");
    EXPECT_EQ(stream.GetPosition(), 3);
}

TEST_P(VirtualListModes, WritingEachKind) {
    Start();
    TMemoryStream source;
    source.Write("stream", 6);  // the whole content counts, whatever the position
    ASSERT_TRUE(list.Add(source));
    // Worked order: after this the items are 7 and "stream". Then come int 1 at 2, "stream"
    // appended, 'b' over item 3, "DCBA" over the int, "4321" over item 1 and "raw" over item 0.
    ASSERT_TRUE(list.InsertByte(0, 7));
    ASSERT_TRUE(list.InsertInt32(2, 1));
    // Inserting is allowed up to the count, which appends, but not past it.
    EXPECT_FALSE(list.Insert(list.GetCOUNT() + 1, std::string("x")));
    ASSERT_TRUE(list.Insert(list.GetCOUNT(), source));
    ASSERT_TRUE(list.SetItemByte(3, 'b'));
    ASSERT_TRUE(list.SetItemInt32(2, 0x41424344));
    ASSERT_TRUE(list.SetItemUInt32(1, 0x31323334));
    const uint8_t raw[] = {'r', 'a', 'w'};
    ASSERT_TRUE(list.SetItem(0, raw, 3));
    EXPECT_FALSE(list.SetItem(list.GetCOUNT(), std::string("x")));
    EXPECT_EQ(ItemsOf(list), (Items{"raw", "4321", "DCBA", "b"}));

    // SAMESIZEMODIFY takes only data of the item's own length; index 4 is past the end.
    ASSERT_TRUE(list.SAMESIZEMODIFY(1, U8(std::string("wxyz")), 4));
    EXPECT_FALSE(list.SAMESIZEMODIFY(1, U8(std::string("toolong")), 7));
    EXPECT_FALSE(list.SAMESIZEMODIFY(4, raw, 0));
    ASSERT_TRUE(list.SetItem(3, source));
    EXPECT_EQ(ItemsOf(list), (Items{"raw", "wxyz", "DCBA", "stream"}));
    // DELETE out of range is ignored.
    list.DELETE(4);  // out of range: nothing
    EXPECT_EQ(list.GetCOUNT(), 4u);
    ASSERT_TRUE(list.Flush(""));
    EXPECT_EQ(ReadAll(name), DbFileBytes({"raw", "wxyz", "DCBA", "stream"}));
}

TEST(VirtualList, GrowthPastTheStreamLimitIsRefused) {
    TVIRTUALLIST list;
    ASSERT_TRUE(list.Add(std::string("a")));
    const uint8_t one = 0;
    // The length alone must be refused: the bytes behind it are never read.
    EXPECT_FALSE(list.Add(&one, 0x80000000u));
    // These calls also fail, and "a" stays as it was.
    EXPECT_FALSE(list.Insert(0, &one, 0x7FFFFFFFu));
    EXPECT_FALSE(list.SetItem(0, &one, 0x7FFFFFFFu));
    EXPECT_EQ(ItemsOf(list), (Items{"a"}));
}

// A list opened read-only in file mode cannot write its file: every change must fail
// cleanly, leaving the items and the file as they were.
TEST(VirtualList, FailedWritesLeaveItemsAndFileIntact) {
    TempDir dir;
    const std::string name = dir.file("db");
    const Items items{std::string(2000, 'a'), "bb", std::string(1500, 'c')};
    WriteAll(name, DbFileBytes(items));
    TVIRTUALLIST list;
    MakeFileModeList(list, dir.file("scratch"));
    // A read-only list in file mode.
    ASSERT_TRUE(list.Open(name, true));
    ASSERT_FALSE(list.GetINMEMORY());
    TMemoryStream source;
    source.Write("s", 1);
    EXPECT_FALSE(list.Add(std::string("new")));
    EXPECT_FALSE(list.Add(source));
    EXPECT_FALSE(list.Insert(0, std::string("new")));
    EXPECT_FALSE(list.Insert(1, source));
    EXPECT_FALSE(list.SetItem(1, std::string(5000, 'L')));
    EXPECT_FALSE(list.SetItem(0, std::string("s")));
    EXPECT_FALSE(list.SetItem(1, std::string("BB")));
    EXPECT_FALSE(list.Exchange(0, 2));
    EXPECT_FALSE(list.SAMESIZEMODIFY(1, U8(std::string("zz")), 2));
    // DELETE and CLEAR are ignored on a read-only list.
    list.DELETE(0);
    list.CLEAR();
    EXPECT_EQ(ItemsOf(list), items);
    EXPECT_EQ(ReadAll(name), DbFileBytes(items));
    // Flushing to its own name reports success without writing.
    EXPECT_TRUE(list.Flush(""));
    // Another name can still be written, and the list carries on there.
    ASSERT_TRUE(list.Flush(dir.file("copy")));
    EXPECT_EQ(ReadAll(dir.file("copy")), DbFileBytes(items));
    ASSERT_TRUE(list.Add(std::string("more")));
    // On the copy the list is writable again, holding 4 items.
    EXPECT_EQ(list.GetCOUNT(), 4u);
}

// A file size limit stands in for a full disk: writes fail part-way through.
class FileSizeLimit {
public:
    // Exceeding RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. Ignoring it makes
    // the oversized write fail with an error instead.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        // Only the soft limit is lowered.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Restores both the limit and the signal handler.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit old_{};
    void (*oldHandler_)(int);
};

TEST_P(VirtualListModes, WritesPastAFullDiskFailAndKeepTheFile) {
    Start();
    const Items items{std::string(3000, 'a'), "bb", std::string(1200, 'c')};
    for (const auto& s : items) ASSERT_TRUE(list.Add(s));
    ASSERT_TRUE(list.Flush(""));
    const std::string flushed = ReadAll(name);
    ASSERT_EQ(flushed, DbFileBytes(items));
    {
        // The file may grow by only 5 bytes: 4218 flushed bytes, that is a 16-byte header plus
        // 4202 item bytes, give a limit of 4223.
        FileSizeLimit limit(flushed.size() + 5);
        if (GetParam()) {
            // Memory mode rewrites the whole file, which no longer fits.
            ASSERT_TRUE(list.Add(std::string(20, 'n')));
            EXPECT_FALSE(list.Flush(""));
            EXPECT_TRUE(ReadAll(name) == flushed);
            // Removing the added item brings the list back to the model.
            list.DELETE(3);
        } else {
            // File mode writes into the file at once.
            EXPECT_FALSE(list.Add(std::string(100, 'x')));  // 5 bytes fit, the rest does not
            EXPECT_FALSE(list.Insert(0, std::string(100, 'x')));
            EXPECT_FALSE(list.SetItem(1, std::string(100, 'x')));
            EXPECT_TRUE(ItemsOf(list) == items);
            EXPECT_TRUE(ReadAll(name) == flushed);
            // Two bytes fit within the 5.
            ASSERT_TRUE(list.Add(std::string("dd")));
            // Worked numbers: a 20-byte header plus 4204 item bytes make 4224, one over the 4223
            // allowed.
            EXPECT_FALSE(list.Flush(""));  // the longer header does not fit
            EXPECT_TRUE(ReadAll(name) == flushed + "dd");
            list.DELETE(3);
        }
    }
    EXPECT_TRUE(ItemsOf(list) == items);
    // A failed write must leave no temporary file behind.
    for (auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_TRUE(e.path().filename() == "db" || e.path().filename() == "db-journal") << e.path();
    ASSERT_TRUE(list.Add(std::string("dd")));
    ASSERT_TRUE(list.Flush(""));
    EXPECT_TRUE(ReadAll(name) == DbFileBytes({items[0], items[1], items[2], "dd"}));
}

TEST(VirtualList, SearchingAndComparing) {
    TVIRTUALLIST list;
    // Indexes: 0 "b", 1 "aa", 2 "abc", 3 "ABC", 4 and 5 the strings with a NUL byte inside, 6 "aa"
    // again.
    for (const char* s : {"b", "aa", "abc", "ABC"}) ASSERT_TRUE(list.Add(std::string(s)));
    ASSERT_TRUE(list.Add(std::string("a\0b", 3)));
    ASSERT_TRUE(list.Add(std::string("a\0c", 3)));
    ASSERT_TRUE(list.Add(std::string("aa")));
    uint32_t index = 99;
    // The first match wins: index 1, not 6.
    EXPECT_TRUE(list.IndexOf("aa", index));
    EXPECT_EQ(index, 1u);
    EXPECT_TRUE(list.IndexOf(std::string("a\0c", 3), index));
    EXPECT_EQ(index, 5u);
    EXPECT_FALSE(list.IndexOf("Aa", index));
    // On a miss, index is set to the count.
    EXPECT_EQ(index, list.GetCOUNT());

    struct Case {
        uint32_t a, b;
        bool shorterFirst, caseSensitive;
        char result;
    } cases[] = {
        {0, 1, true, true, '<'},  {0, 1, false, true, '>'}, {2, 3, false, false, '='},
        {2, 3, false, true, '>'}, {4, 5, false, true, '<'}, {1, 6, true, true, '='},
        {0, 7, false, true, ' '}, {7, 0, true, true, ' '},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(list.CompareItems(c.a, c.b, c.shorterFirst, c.caseSensitive), c.result) << c.a << " " << c.b;
    }

    // Exchanging an item with itself succeeds; index 7 is past the end and is refused.
    EXPECT_TRUE(list.Exchange(1, 1));
    EXPECT_FALSE(list.Exchange(0, 7));
    ASSERT_TRUE(list.Exchange(0, 2));
    EXPECT_EQ(ItemsOf(list)[0], "abc");
    EXPECT_EQ(ItemsOf(list)[2], "b");
}

TEST_P(VirtualListModes, FindInStreamUsesRawStreamOffsets) {
    Start();
    list.CLEAR();  // no header in the stream: offsets are the digits' places
    ASSERT_TRUE(list.Add(std::string("0123456789")));
    uint32_t position = 0;
    // An empty pattern matches at the start position.
    EXPECT_TRUE(list.FINDINSTREAM(3, "", position));
    EXPECT_EQ(position, 3u);
    EXPECT_TRUE(list.FINDINSTREAM(0, "345", position));
    EXPECT_EQ(position, 3u);
    EXPECT_FALSE(list.FINDINSTREAM(0, "ABC", position));
    EXPECT_EQ(position, 8u);  // one past the last position tried
    EXPECT_FALSE(list.FINDINSTREAM(8, "789", position));
    EXPECT_EQ(position, 9u);
    ASSERT_TRUE(list.Flush(""));  // the header now comes first
    EXPECT_TRUE(list.FINDINSTREAM(0, "345", position));
    // The flush put an 8-byte header in front, so "345" is at 8 + 3.
    EXPECT_EQ(position, 11u);
    // A match across the file-mode read windows.
    ASSERT_TRUE(list.Add(std::string(70000, '.') + "needle"));
    EXPECT_TRUE(list.FINDINSTREAM(5, "needle", position));
    // The stream still holds the 8-byte header from the flush, as the header is rewritten only on
    // flush. The first item is 10 bytes, so the needle sits at 8 + 10 + 70000.
    EXPECT_EQ(position, 18u + 70000u);
}

// --- directory form and self-test --------------------------------------------------------------

TEST_P(VirtualListModes, DirectoryFormRoundTrip) {
    Start();
    const Items items{"zero", "", std::string("\0\xff", 2)};
    for (const auto& s : items) ASSERT_TRUE(list.Add(s));
    const std::string out = dir.file("out");
    // Exporting to a directory that does not exist fails.
    EXPECT_FALSE(list.ExportToDirectory(out));
    std::filesystem::create_directory(out);
    WriteAll(out + "/7", "stale");
    ASSERT_TRUE(list.ExportToDirectory(out));
    for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(ReadAll(out + "/" + std::to_string(i)), items[i]);
    // Files beyond the list's items are left as they were.
    EXPECT_EQ(ReadAll(out + "/7"), "stale");

    // A gap ends the import: files 0 and 1 are taken, 2 was removed, 3 is not reached.
    std::filesystem::remove(out + "/2");
    WriteAll(out + "/3", "three");
    TVIRTUALLIST imported;
    ASSERT_TRUE(imported.New(dir.file("imported")));
    ASSERT_TRUE(imported.Add(std::string("first")));
    // A trailing delimiter on the directory name is accepted.
    ASSERT_TRUE(imported.ImportFromDirectory(out + "/"));
    EXPECT_EQ(ItemsOf(imported), (Items{"first", "zero", ""}));
    // The import flushes the list to its file.
    EXPECT_EQ(ReadAll(dir.file("imported")), DbFileBytes({"first", "zero", ""}));
}

TEST(VirtualList, ImportFromAMissingDirectoryFailsWithoutFlushing) {
    TempDir dir;
    TVIRTUALLIST list;
    ASSERT_TRUE(list.New(dir.file("db")));
    EXPECT_FALSE(list.ImportFromDirectory(dir.file("missing")));
    // After the failed import the file was never written.
    EXPECT_EQ(FileSizeOf(dir.file("db")), -1);
    std::filesystem::create_directory(dir.file("empty"));
    EXPECT_TRUE(list.ImportFromDirectory(dir.file("empty")));  // nothing to add, then flushed
    EXPECT_EQ(ReadAll(dir.file("db")), DbFileBytes({}));
}

TEST_P(VirtualListModes, SelfTestPassesAndLeavesTwoItems) {
    Start();
    ASSERT_TRUE(list.Add(std::string("previous")));
    // An empty result means the self-test passed.
    EXPECT_EQ(list.SelfTest(), "");
    uint32_t a = 0, b = 0;
    // Afterwards "previous" is gone and only the two test values remain.
    ASSERT_EQ(list.GetCOUNT(), 2u);
    EXPECT_TRUE(list.GETITEM(0, a));
    EXPECT_TRUE(list.GETITEM(1, b));
    EXPECT_EQ(a, 11111u);
    EXPECT_EQ(b, 22u);
}

}  // namespace

namespace {

TEST_P(VirtualListModes, VisitItemsGivesEachItemOfTheRangeInOrder) {
    Start();
    Items items;
    // 3000 items of 0 to 699 bytes.
    for (int i = 0; i < 3000; ++i) items.push_back(std::string(static_cast<size_t>(i % 700), static_cast<char>('a' + i % 26)));
    items.push_back(std::string(3 << 20, 'z'));  // larger than one read block
    items.push_back("");
    for (const auto& s : items) ASSERT_TRUE(list.Add(s));
    ASSERT_TRUE(list.Flush(""));
    Items seen;
    // Visits every item but the first. Each call gets the index, which must follow the ones
    // already seen.
    ASSERT_TRUE(list.VisitItems(1, static_cast<uint32_t>(items.size() - 1), [&](uint32_t i, std::string_view bytes) {
        EXPECT_EQ(i, seen.size() + 1);
        seen.emplace_back(bytes);
        return true;
    }));
    EXPECT_EQ(seen, Items(items.begin() + 1, items.end()));
    int calls = 0;
    // The visit stops at the third call, which returns false, and the whole visit then returns
    // false.
    EXPECT_FALSE(list.VisitItems(0, 10, [&](uint32_t, std::string_view) { return ++calls < 3; }));
    EXPECT_EQ(calls, 3);
    // A range that runs one past the end is refused.
    EXPECT_FALSE(list.VisitItems(1, static_cast<uint32_t>(items.size()), [](uint32_t, std::string_view) { return true; }));
}

}  // namespace

/*
 * Tests the string-list helpers: splitting delimited text into a TStringList and joining it back,
 * item lookup, search and replace, removal of duplicate and empty items, trimming, prefix search,
 * editing delimited texts, searching for blocks of lines, and parsing number arrays. Most tests
 * are tables of cases that each make one call and compare the list's lines or the edited text with
 * an expected value. Two tests instead compare the library with small reference loops over many
 * generated inputs. PosFrom positions are 1-based with 0 for no match, while list and item indexes
 * are 0-based.
 */
#include "engine/text/stringlists.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "platform/sysutils.h"

namespace {

using Lines = std::vector<std::string>;

// Adds the literals in order through Add, so a test can write a whole list as one expression.
TStringList ListOf(std::initializer_list<const char*> lines) {
    TStringList list;
    for (const char* l : lines) list.Add(l);
    return list;
}

// Empty text gives no items, but a lone separator gives two empty ones, and a trailing separator
// adds a trailing empty item. A positive maxCount caps the item count ("a;b;c" with 2 keeps
// "a","b"), while zero or a negative value means no limit ("a;b" with -5 keeps both).
TEST(StringLists, SplitYieldsItemsAndHonoursTheLimit) {
    struct Case {
        std::string text;
        int32_t maxCount;
        Lines items;
    } cases[] = {
        {"", 0, {}},
        {"a", 0, {"a"}},
        {"a;b", 0, {"a", "b"}},
        {"a;b;", 0, {"a", "b", ""}},
        {";", 0, {"", ""}},
        {";;", 0, {"", "", ""}},
        {"a;;b", 0, {"a", "", "b"}},
        {"a;b;c", 2, {"a", "b"}},
        {"a;b;", 2, {"a", "b"}},
        {"a;b;", 3, {"a", "b", ""}},
        {"a;b", -5, {"a", "b"}},
        {";", 1, {""}},
    };
    for (const auto& c : cases) {
        // The list starts with a stale line, so every case also shows that SplitByChar clears its
        // target before adding items.
        TStringList list = ListOf({"stale"});
        SplitByChar(c.text, list, c.maxCount, ';');
        EXPECT_EQ(list.Lines(), c.items) << c.text << " max " << c.maxCount;
    }
}

// Only the full separator splits, so "a|b" stays one item under "||". An empty separator leaves
// the whole text as a single item.
TEST(StringLists, SplitByStringUsesTheWholeSeparator) {
    struct Case {
        std::string text, separator;
        int32_t maxCount;
        Lines items;
    } cases[] = {
        {"a||b||", "||", 0, {"a", "b", ""}},
        {"a||b", "||", 0, {"a", "b"}},
        {"a|b", "||", 0, {"a|b"}},
        {"a||b||c", "||", 2, {"a", "b"}},
        {"x", "", 0, {"x"}},
        {"x;y;", "", 0, {"x;y;"}},
        {"", "||", 0, {}},
    };
    for (const auto& c : cases) {
        TStringList list;
        SplitByString(c.text, list, c.maxCount, c.separator);
        EXPECT_EQ(list.Lines(), c.items) << c.text;
        // The count is compared only for unlimited splits, because a capped split holds fewer
        // items than the text has.
        if (c.maxCount == 0) {
            EXPECT_EQ(CountItemsByString(c.text, c.separator), list.Count()) << c.text;
        }
    }
}

// The three-byte text with embedded NULs shows that splitting and joining go by byte length rather
// than stopping at a zero byte. Empty text splits to no items, and joining no items gives ""
// again.
TEST(StringLists, SplitThenJoinGivesTheTextBack) {
    for (const std::string& text :
         Lines{"", "a", ";", ";;", "a;", ";a", "a;;b", "ab;cd;ef;", std::string("\0;\0", 3)}) {
        TStringList list;
        SplitByChar(text, list, 0, ';');
        EXPECT_EQ(JoinByChar(list, ';', 0, true), text);
        EXPECT_EQ(CountItemsByChar(text, ';'), list.Count()) << text;
    }
}

TEST(StringLists, SplitAcceptsOneOfTheListsOwnLines) {
    TStringList list = ListOf({"a;b"});
    // The text being split is a line of the very list being cleared, and the expected result shows
    // that it is read before the list changes.
    SplitByChar(list[0], list, 0, ';');
    EXPECT_EQ(list.Lines(), (Lines{"a", "b"}));
    AddDelimitedItems(list[1], ';', list);
    EXPECT_EQ(list.Lines(), (Lines{"a", "b", "b"}));
}

// An index past the last item, a negative index or INT32_MAX yields "", the same as a genuinely
// empty item such as index 2 of "a;b;".
TEST(StringLists, ItemAt) {
    struct Case {
        std::string text;
        int32_t index;
        std::string item;
    } cases[] = {
        {"a;b;", 2, ""}, {"a;b;", 1, "b"}, {"a;b", 0, "a"},         {"a;b", 2, ""},
        {"a;b", -1, ""}, {"", 0, ""},      {"a;b", 2147483647, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ItemAtByChar(c.text, c.index, ';'), c.item) << c.text << c.index;
    EXPECT_EQ(ItemAtByString("a||b||c", 1, "||"), "b");
    EXPECT_EQ(ItemAtByString("a||b||", 2, "||"), "");
    // With an empty separator the whole text is item 0.
    EXPECT_EQ(ItemAtByString("a||b", 0, ""), "a||b");
}

// Going forward, the start index skips items from the front. Going backward, the join runs from
// the last item down to the start, so start 1 gives "c;b". A negative start acts as 0, and a start
// equal to the count gives "". Two empty lines join to ";" but one empty line joins to "".
TEST(StringLists, JoinDirectionsAndStart) {
    const TStringList abc = ListOf({"a", "b", "c"});
    EXPECT_EQ(JoinByChar(abc, ';', 0, true), "a;b;c");
    EXPECT_EQ(JoinByChar(abc, ';', 1, true), "b;c");
    EXPECT_EQ(JoinByChar(abc, ';', 0, false), "c;b;a");
    EXPECT_EQ(JoinByChar(abc, ';', 1, false), "c;b");
    EXPECT_EQ(JoinByChar(abc, ';', 3, true), "");
    EXPECT_EQ(JoinByChar(abc, ';', -2, true), "a;b;c");
    EXPECT_EQ(JoinByChar(ListOf({"", ""}), ';', 0, true), ";");
    EXPECT_EQ(JoinByChar(ListOf({""}), ';', 0, true), "");
    EXPECT_EQ(JoinByString(ListOf({"a", "b"}), "||", 0, true), "a||b");
    EXPECT_EQ(JoinByString(abc, "||", 1, false), "c||b");
    EXPECT_EQ(JoinByString(abc, "", 0, true), "abc");
    EXPECT_EQ(ConcatenateLines(abc), "abc");
    EXPECT_EQ(ConcatenateLines(TStringList()), "");
}

// A start of 0 or below searches from position 1, and a start past the end gives 0. An empty
// substring is never found. For example, "b" in "abcb" from 3 skips the b at 2 and returns 4.
TEST(StringLists, PosFrom) {
    struct Case {
        std::string sub, text;
        int32_t start;
        bool caseSensitive;
        int32_t pos;
    } cases[] = {
        {"b", "abcb", 3, true, 4},   {"B", "abcb", 1, false, 2},    {"B", "abcb", 1, true, 0},
        {"b", "abcb", 2, true, 2},   {"b", "abcb", 5, true, 0},     {"b", "abcb", 99, true, 0},
        {"b", "abcb", 0, true, 2},   {"b", "abcb", -7, true, 2},    {"", "abcb", 1, true, 0},
        {"cb", "abcb", 3, false, 3}, {"abcbx", "abcb", 1, true, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PosFrom(c.sub, c.text, c.start, c.caseSensitive), c.pos)
            << c.sub << " in " << c.text << " from " << c.start;
}

// Searching resumes behind the inserted text, so "a" to "aa" on "aXa" ends at "aaXaa" instead of
// looping. Matches do not overlap, so "aa" in "aaa" becomes "ba". The result is false and the text
// is unchanged when nothing matches, when the old text is empty, or when old and new are equal
// even though "y" occurs.
TEST(StringLists, ReplaceAllOccurrences) {
    struct Case {
        std::string text, oldText, newText;
        bool caseSensitive;
        bool replaced;
        std::string result;
    } cases[] = {
        {"aXa", "a", "aa", true, true, "aaXaa"},
        {"aaa", "aa", "b", true, true, "ba"},
        {"aXA", "a", "b", false, true, "bXb"},
        {"aXA", "a", "b", true, true, "bXA"},
        {"abab", "ab", "abab", true, true, "abababab"},
        {"xyz", "a", "b", true, false, "xyz"},
        {"xyz", "", "b", true, false, "xyz"},
        {"xyz", "y", "y", true, false, "xyz"},
        {"xYz", "y", "", false, true, "xz"},
        {"", "a", "b", true, false, ""},
    };
    // Each case is a copy because the call edits the text in place.
    for (auto c : cases) {
        EXPECT_EQ(ReplaceAllOccurrences(c.text, c.oldText, c.newText, c.caseSensitive), c.replaced)
            << c.result;
        EXPECT_EQ(c.text, c.result);
    }
}

// The replacement loop as it is described: search, replace, search again behind the new text.
std::string ReplaceByRepeatedSearch(std::string text, const std::string& from, const std::string& to,
                                    bool cs) {
    // p is 1-based, so p - 1 is the byte offset used by substr.
    int32_t p = PosFrom(from, text, 1, cs);
    while (p > 0) {
        text = text.substr(0, static_cast<size_t>(p - 1)) + to +
               text.substr(static_cast<size_t>(p - 1) + from.size());
        // The next search starts at the first byte after the inserted text; for "aXa" with "a" to
        // "aa", the first match at 1 continues the search from 3.
        p = PosFrom(from, text, p + static_cast<int32_t>(to.size()), cs);
    }
    return text;
}

TEST(StringLists, ReplaceAllOccurrencesMatchesTheRepeatedSearch) {
    const std::vector<std::string> texts = {"aAaba", "abAB", "bbbb", "aaaaa", "baab"};
    const std::vector<std::string> olds = {"a", "aa", "ab", "A", "b"};
    const std::vector<std::string> news = {"", "a", "aa", "ba", "x", "AB"};
    // Compares every text, old text, new text and case flag, including deletion through the empty
    // new text.
    for (const auto& t : texts)
        for (const auto& o : olds)
            for (const auto& n : news)
                for (bool cs : {true, false}) {
                    if (o == n) continue;
                    std::string got = t;
                    ReplaceAllOccurrences(got, o, n, cs);
                    EXPECT_EQ(got, ReplaceByRepeatedSearch(t, o, n, cs))
                        << t << " " << o << "->" << n << " " << cs;
                }
}

TEST(StringLists, ReplaceOnLinesAndItems) {
    TStringList list = ListOf({"ab", "cd", "abab"});
    // The result is true if any line changed, and "abab" shows that every occurrence within a line
    // is replaced.
    EXPECT_TRUE(ReplaceInStringList("ab", "x", list, true));
    EXPECT_EQ(list.Lines(), (Lines{"x", "cd", "xx"}));
    EXPECT_FALSE(ReplaceInStringList("zz", "y", list, true));
    EXPECT_FALSE(ReplaceInStringList("x", "x", list, true));
    // The old text given as one of the lines is the text it had at the call.
    TStringList same = ListOf({"q", "q"});
    // The old text is a line that the call itself rewrites, yet the second "q" is still replaced.
    EXPECT_TRUE(ReplaceInStringList(same[0], "r", same, true));
    EXPECT_EQ(same.Lines(), (Lines{"r", "r"}));

    // Items are replaced one by one: an occurrence across a separator is not one.
    std::string text = "a;b;ab";
    // Each item is compared on its own, so "A;B" can never match across the separator between "a"
    // and "b".
    EXPECT_FALSE(ReplaceInDelimitedString("A;B", "z", text, ';', false));
    EXPECT_EQ(text, "a;b;ab");
    // A replacement containing the separator turns one item into two, giving four items.
    EXPECT_TRUE(ReplaceInDelimitedString("AB", "z;z", text, ';', false));
    EXPECT_EQ(text, "a;b;z;z");
}

// "aaa" holds one non-overlapping "aa", and "Aa" matches only when case is ignored, which gives 1
// and then 2. "a" without case gives 3+2+0 = 5, and an empty substring counts 0.
TEST(StringLists, CountOccurrencesOverLinesAndItems) {
    const TStringList list = ListOf({"aaa", "Aa", ""});
    EXPECT_EQ(CountInStringList("aa", list, true), 1);
    EXPECT_EQ(CountInStringList("aa", list, false), 2);
    EXPECT_EQ(CountInStringList("a", list, false), 5);
    EXPECT_EQ(CountInStringList("", list, false), 0);
    EXPECT_EQ(CountInDelimitedString("aa", "aaa;aa", ';', true), 2);
    EXPECT_EQ(CountInDelimitedString("a;a", "a;a", ';', true), 0);
    EXPECT_EQ(CountInDelimitedString("x", "", ';', true), 0);
}

// With keepLast false the first of each equal group stays; with true the last stays, so "a;b;A;b"
// ignoring case gives "A;b". Empty items take part, so the second "" in "x;;y;" is removed.
TEST(StringLists, RemoveDuplicateItems) {
    struct Case {
        std::string text;
        bool caseSensitive, keepLast;
        std::string result;
    } cases[] = {
        {"a;b;A;b", false, false, "a;b"}, {"a;b;A;b", false, true, "A;b"}, {"a;b;A;b", true, false, "a;b;A"},
        {"a;b;A;b", true, true, "a;A;b"}, {"x;;y;", true, false, "x;;y"},  {"", true, false, ""},
    };
    for (auto c : cases) {
        RemoveDuplicateItems(c.text, ';', c.caseSensitive, c.keepLast);
        EXPECT_EQ(c.text, c.result);
    }
}

// Duplicate removal as it is described, deleting from the end downwards.
Lines RemoveDuplicatesByScanning(TStringList list, bool cs, bool keepLast) {
    // h walks down from the last index; index 0 has nothing before it to compare with.
    for (int32_t h = list.Count() - 1; h >= 1; --h) {
        if (!keepLast) {
            // When keeping the first, line h goes as soon as any earlier line equals it.
            for (int32_t j = 0; j < h; ++j)
                if (SameTextOption(list[j], list[h], cs)) {
                    list.Delete(h);
                    break;
                }
        } else {
            // When keeping the last, every earlier equal line goes, and h is decremented because
            // each deletion below it shifts line h down by one.
            for (int32_t j = h - 1; j >= 0; --j)
                if (SameTextOption(list[j], list[h], cs)) {
                    list.Delete(j);
                    --h;
                }
        }
    }
    return list.Lines();
}

TEST(StringLists, RemoveDuplicateLinesMatchesTheDescribedScan) {
    const char* alphabet[] = {"a", "A", "b", ""};
    // Tries every list of up to five lines drawn from four values (1+4+16+64+256+1024 = 1365
    // lists), each with both flags.
    for (int n = 0; n <= 5; ++n) {
        int combos = 1;
        for (int i = 0; i < n; ++i) combos *= 4;
        for (int code = 0; code < combos; ++code) {
            TStringList list;
            // code is read as base-4 digits, with digit i choosing line i: with n = 2, code 6
            // gives digits 2 and 1, that is {"b","A"}.
            for (int i = 0, c = code; i < n; ++i, c /= 4) list.Add(alphabet[c % 4]);
            for (bool cs : {true, false})
                for (bool keepLast : {true, false}) {
                    TStringList got = list;
                    RemoveDuplicateLines(got, cs, keepLast);
                    ASSERT_EQ(got.Lines(), RemoveDuplicatesByScanning(list, cs, keepLast))
                        << JoinByChar(list, ',', 0, true);
                }
        }
    }
}

TEST(StringLists, EmptyAndTrimmedItems) {
    TStringList list = ListOf({"a", "", " ", "\t", ""});
    // RemoveEmptyLines drops only zero-length lines and leaves the blank ones, which TrimLines
    // then empties.
    RemoveEmptyLines(list);
    EXPECT_EQ(list.Lines(), (Lines{"a", " ", "\t"}));
    TrimLines(list);
    EXPECT_EQ(list.Lines(), (Lines{"a", "", ""}));

    std::string text = "a; ;;\t;b;";
    // For delimited text, items that are blank after trimming also go, along with the trailing
    // empty item.
    RemoveEmptyItems(text, ';');
    EXPECT_EQ(text, "a;b");
    text = ";";
    RemoveEmptyItems(text, ';');
    EXPECT_EQ(text, "");

    // "\x01" is trimmed like a blank, and the last item " " trims to empty but is kept, which
    // leaves a trailing ";".
    text = " a ;\tb\x01; ";
    EXPECT_EQ(TrimItemsTo(text, ';'), "a;b;");
    TrimItems(text, ';');
    EXPECT_EQ(text, "a;b;");
}

TEST(StringLists, ShortFormsCutTo255Bytes) {
    std::string text = std::string(200, 'x') + ";y";
    // The result is cut to 255 bytes: 200 x's plus ';' use 201 bytes, which leaves room for 54
    // z's.
    EXPECT_TRUE(ReplaceItemAtIndexShort(text, 1, std::string(100, 'z'), ';'));
    EXPECT_EQ(text, std::string(200, 'x') + ";" + std::string(54, 'z'));
    std::string untouched = "a;b";
    EXPECT_FALSE(ReplaceItemAtIndexShort(untouched, 2, "c", ';'));
    EXPECT_EQ(untouched, "a;b");

    text = " a ; a ;b";
    TrimItemsShort(text, ';');
    EXPECT_EQ(text, "a;a;b");
    RemoveDuplicateItemsShort(text, ';', true, false);
    EXPECT_EQ(text, "a;b");
    text = "a;;b";
    RemoveEmptyItemsShort(text, ';');
    EXPECT_EQ(text, "a;b");
}

// From the cases: options bit 0 makes the comparison case-sensitive ("key" with 1 finds only
// "key"), and bit 2 lets blanks precede the prefix ("key" with 4 finds "  key=1"). The first
// matching line is returned untrimmed, an empty prefix matches the first line, and no match gives
// "".
TEST(StringLists, FindLineWithPrefix) {
    const TStringList list = ListOf({"alpha", "  key=1", "Key=2 ", "key"});
    struct Case {
        std::string prefix;
        uint8_t options;
        std::string line;
    } cases[] = {
        {"key", 6, "  key=1"}, {"key", 4, "  key=1"}, {"key", 2, "Key=2 "},   {"key", 3, "key"},
        {"key", 0, "Key=2 "},  {"key", 1, "key"},     {"KEY=2", 0, "Key=2 "}, {"Key=2", 1, "Key=2 "},
        {"", 0, "alpha"},      {"keys", 7, ""},       {"=2 ", 6, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindLineWithPrefix(c.prefix, list, c.options), c.line)
            << c.prefix << " options " << int(c.options);
    EXPECT_EQ(FindLineWithPrefix("", TStringList(), 0), "");
    // Options 5 combines bits 0 and 2, and the item comes back with its leading blank.
    EXPECT_EQ(FindItemWithPrefix("k", "alpha; key=1;x", ';', 5), " key=1");
    EXPECT_EQ(FindItemWithPrefix("k", "alpha;x", ';', 5), "");
}

TEST(StringLists, EditingDelimitedTexts) {
    struct Insert {
        std::string text;
        int32_t index;
        std::string result;
    } inserts[] = {{"", 0, "n"},         {"", 5, "n"},        {"a;b", 1, "a;n;b"},
                   {"a;b", -3, "n;a;b"}, {"a;b", 9, "a;b;n"}, {"a;", 2, "a;;n"}};
    // The index is clamped to the range from 0 to the item count. Empty text has no items, so any
    // index just sets "n". "a;" has two items, so index 2 appends after the empty one, giving
    // "a;;n".
    for (auto c : inserts) {
        InsertItemInDelimitedString(c.text, ';', c.index, "n");
        EXPECT_EQ(c.text, c.result);
    }

    std::string text = "a;b;c";
    EXPECT_TRUE(ExchangeItemsInDelimitedString(text, ';', 0, 2));
    EXPECT_EQ(text, "c;b;a");
    // If either index is out of range, the call fails and leaves the text unchanged.
    for (auto [i, j] : {std::pair{0, 3}, {-1, 0}, {1, -1}}) {
        EXPECT_FALSE(ExchangeItemsInDelimitedString(text, ';', i, j));
        EXPECT_EQ(text, "c;b;a");
    }
    std::string none;
    // Empty text has no items, so even 0 with 0 fails.
    EXPECT_FALSE(ExchangeItemsInDelimitedString(none, ';', 0, 0));

    for (int32_t bad : {-1, 3}) {
        DeleteItemAtIndex(text, bad, ';');
        EXPECT_EQ(text, "c;b;a");
        EXPECT_FALSE(ReplaceItemAtIndex(text, bad, "z", ';'));
        EXPECT_EQ(text, "c;b;a");
    }
    DeleteItemAtIndex(text, 1, ';');
    EXPECT_EQ(text, "c;a");
    EXPECT_TRUE(ReplaceItemAtIndex(text, 1, "z", ';'));
    EXPECT_EQ(text, "c;z");
    EXPECT_FALSE(ReplaceItemAtIndex(none, 0, "z", ';'));
    EXPECT_EQ(none, "");

    struct Append {
        std::string text, item, result;
    } appends[] = {{"", "x", "x"}, {"a", "", "a"}, {"a", "x", "a;x"}, {"", "", ""}};
    // The separator is added only when both the text and the item are non-empty, and an empty item
    // leaves the text alone.
    for (auto c : appends) {
        AppendWithSeparator(c.item, ';', c.text);
        EXPECT_EQ(c.text, c.result);
    }
    std::string twice = "ab";
    // The item is the text itself; the result shows that it is read before the text grows.
    AppendWithSeparator(twice, ';', twice);
    EXPECT_EQ(twice, "ab;ab");

    text = "a||B||c||b";
    // Every item equal to "b" ignoring case is removed, with the two-character separator kept
    // between the remaining items.
    RemoveItemFromStringSeparated(text, "||", "b", false);
    EXPECT_EQ(text, "a||c");
}

TEST(StringLists, ListMembership) {
    const TStringList list = ListOf({"a", "B", "b"});
    // IndexOfText returns the first match or -1, so ignoring case finds "B" at 1 before "b" at 2.
    EXPECT_EQ(IndexOfText("b", list, false), 1);
    EXPECT_EQ(IndexOfText("b", list, true), 2);
    EXPECT_EQ(IndexOfText("c", list, false), -1);
    // An empty list of wanted lines is always contained.
    EXPECT_TRUE(ListContainsAll(TStringList(), list, true));
    EXPECT_TRUE(ListContainsAll(ListOf({"A", "b"}), list, false));
    EXPECT_FALSE(ListContainsAll(ListOf({"A", "b"}), list, true));
    // "a;" ends in an empty item, so "" is found there, but empty text has no items at all.
    EXPECT_TRUE(DelimitedContains("", "a;", ';', true));
    EXPECT_TRUE(DelimitedContains("B", "a;b", ';', false));
    EXPECT_FALSE(DelimitedContains("B", "a;b", ';', true));
    EXPECT_FALSE(DelimitedContains("", "", ';', true));
}

TEST(StringLists, InsertingAndDeletingLines) {
    TStringList target = ListOf({"x", "y"});
    // The insert index is clamped like the item insert, so 99 appends and -4 prepends.
    InsertLinesAt(ListOf({"1", "2"}), target, 1);
    EXPECT_EQ(target.Lines(), (Lines{"x", "1", "2", "y"}));
    InsertLinesAt(ListOf({"e"}), target, 99);
    InsertLinesAt(ListOf({"s"}), target, -4);
    EXPECT_EQ(target.Lines(), (Lines{"s", "x", "1", "2", "y", "e"}));
    TStringList self = ListOf({"a", "b"});
    // Inserting a list into itself inserts its lines as they were before the call.
    InsertLinesAt(self, self, 1);
    EXPECT_EQ(self.Lines(), (Lines{"a", "a", "b", "b"}));

    std::string text = "one\r\ntwo";
    // The text is split at CRLF, and when it is rebuilt LineEnding follows every line, including
    // the last one.
    InsertLinesIntoText(ListOf({"mid"}), text, 1);
    EXPECT_EQ(text, std::string("one") + LineEnding + "mid" + LineEnding + "two" + LineEnding);

    TStringList list = ListOf({"x"});
    // The trailing separator adds an empty line before "x".
    InsertDelimitedItemsAt("a;b;", ';', 0, list);
    EXPECT_EQ(list.Lines(), (Lines{"a", "b", "", "x"}));
    AddDelimitedItems("c;d", ';', list);
    EXPECT_EQ(list.Lines(), (Lines{"a", "b", "", "x", "c", "d"}));

    list = ListOf({"a", "A", "b", "a"});
    DeleteMatchingLines(list, "a", true);
    EXPECT_EQ(list.Lines(), (Lines{"A", "b"}));
    list = ListOf({"a", "A", "b", "a"});
    DeleteMatchingLines(list, list[0], false);
    EXPECT_EQ(list.Lines(), (Lines{"b"}));

    list = ListOf({"a", "A", "b", "c"});
    // With false only the exact-case "a" is removed; with true, "A" and "c" then match "a" and
    // "C".
    DeleteLinesFoundIn(ListOf({"a", "C"}), list, false);
    EXPECT_EQ(list.Lines(), (Lines{"A", "b", "c"}));
    DeleteLinesFoundIn(ListOf({"a", "C"}), list, true);
    EXPECT_EQ(list.Lines(), (Lines{"b"}));
}

TEST(StringLists, Blocks) {
    const TStringList list = ListOf({"a", " B ", "c", "b", "c"});
    const TStringList block = ListOf({"b", "C"});
    EXPECT_FALSE(BlockMatchesAt(block, list, 1, true, false));
    EXPECT_TRUE(BlockMatchesAt(block, list, 1, true, true));
    EXPECT_FALSE(BlockMatchesAt(block, list, 1, false, true));
    EXPECT_TRUE(BlockMatchesAt(block, list, 3, true, false));
    // A block running past the end, a negative index, an empty block or an empty list all fail.
    EXPECT_FALSE(BlockMatchesAt(block, list, 4, true, true));
    EXPECT_FALSE(BlockMatchesAt(block, list, -1, true, true));
    EXPECT_FALSE(BlockMatchesAt(TStringList(), list, 0, true, true));
    EXPECT_FALSE(BlockMatchesAt(block, TStringList(), 0, true, true));

    TStringList work = list;
    // Returns the index where the deleted block started, or -1 if there is none. Without trimming
    // the first match is at 3, and with trimming " B ","c" match at 1.
    EXPECT_EQ(FindAndDeleteBlock(work, block, true, false), 3);
    EXPECT_EQ(work.Lines(), (Lines{"a", " B ", "c"}));
    EXPECT_EQ(FindAndDeleteBlock(work, block, true, true), 1);
    EXPECT_EQ(work.Lines(), (Lines{"a"}));
    EXPECT_EQ(FindAndDeleteBlock(work, block, true, true), -1);
    // The list matches itself at 0 and is emptied.
    EXPECT_EQ(FindAndDeleteBlock(work, work, false, false), 0);
    EXPECT_EQ(work.Count(), 0);

    std::string text = "a\r\nb\r\nc";
    EXPECT_EQ(FindAndDeleteBlockInText(text, ListOf({"x"}), false, false), -1);
    EXPECT_EQ(text, "a\r\nb\r\nc");
    // Returns the line index, and the text is rebuilt with LineEnding after every line.
    EXPECT_EQ(FindAndDeleteBlockInText(text, ListOf({"B"}), true, false), 1);
    EXPECT_EQ(text, std::string("a") + LineEnding + "c" + LineEnding);
}

TEST(StringLists, NumberArrays) {
    std::vector<int32_t> ints = {7, 7, 7};
    // With the last flag set, blanks around items are accepted, and items beyond the requested
    // count ("junk") are never read.
    EXPECT_TRUE(ParseIntegerArray("1, 2,-3,junk", ",", 3, ints, true));
    EXPECT_EQ(ints, (std::vector<int32_t>{1, 2, -3}));
    ints = {7, 7, 7};
    EXPECT_FALSE(ParseIntegerArray("1,2", ",", 3, ints, true));  // too few items: nothing written
    EXPECT_EQ(ints, (std::vector<int32_t>{7, 7, 7}));
    EXPECT_FALSE(ParseIntegerArray("1||x||3", "||", 3, ints, true));  // stops at the bad item
    EXPECT_EQ(ints, (std::vector<int32_t>{1, 7, 7}));
    // Without that flag, "2 " fails to parse. A value beyond the 32-bit range also fails.
    EXPECT_FALSE(ParseIntegerArray("1,2 ", ",", 2, ints, false));
    EXPECT_FALSE(ParseIntegerArray("1,99999999999", ",", 2, ints, false));
    std::vector<int32_t> grown;
    // The target grows to the requested count, and a count of 0 accepts empty text.
    EXPECT_TRUE(ParseIntegerArray("4_5", "_", 2, grown, false));
    EXPECT_EQ(grown, (std::vector<int32_t>{4, 5}));
    EXPECT_TRUE(ParseIntegerArray("", ",", 0, grown, false));

    std::vector<Extended> xs(4, -1.0L);
    // Accepts a leading dot, a sign and an exponent.
    EXPECT_TRUE(ParseExtendedArray("1.5;-2;.25;1e3", ";", 4, xs, true));
    EXPECT_EQ(xs, (std::vector<Extended>{1.5L, -2.0L, 0.25L, 1000.0L}));
    EXPECT_TRUE(ParseExtendedArray("0.1", ";", 1, xs, false));
    EXPECT_EQ(xs[0], 0.1L);  // read to extended precision, not through a double
    // A comma decimal, hex, inf, nan, a lone sign or dot and an overflowing exponent are all
    // rejected, and with one item the target keeps -1.
    for (const char* bad : {"1,5", "abc", "1e", "+", ".", "1.2.3", "0x10", "inf", "nan", "1e99999"}) {
        xs.assign(1, -1.0L);
        EXPECT_FALSE(ParseExtendedArray(bad, ";", 1, xs, true)) << bad;
        EXPECT_EQ(xs[0], -1.0L) << bad;
    }
    // Two items are too few for a count of 3.
    EXPECT_FALSE(ParseExtendedArray("1;2", ";", 3, xs, true));
}

}  // namespace

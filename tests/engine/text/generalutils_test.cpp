/*
 * Checks the string helpers and the file-size lookup of generalutils with table-driven cases,
 * covering empty input, overlapping matches and names that look like wildcards.
 */
#include "engine/text/generalutils.h"

#include <gtest/gtest.h>

#include "tests/support/tempdir.h"

namespace {

TEST(GeneralUtils, FileSizeByNameSizesTheLiteralName) {
    gwtest::TempDir dir;
    // A missing name gives -1; ? and * are never expanded, so th?ee is not found while a file
    // literally named * is sized, and an embedded NUL gives -1.
    EXPECT_EQ(FileSizeByName(dir.file("missing")), -1);
    gwtest::WriteAll(dir.file("empty"), "");
    gwtest::WriteAll(dir.file("three"), "abc");
    gwtest::WriteAll(dir.file("*"), "12345");
    EXPECT_EQ(FileSizeByName(dir.file("empty")), 0);
    EXPECT_EQ(FileSizeByName(dir.file("three")), 3);
    EXPECT_EQ(FileSizeByName(dir.file("th?ee")), -1);  // no wildcard search
    EXPECT_EQ(FileSizeByName(dir.file("*")), 5);
    EXPECT_EQ(FileSizeByName(std::string("a\0b", 3)), -1);
}

TEST(GeneralUtils, TrailingSlashAndBooleanText) {
    struct Case {
        std::string in, out;
    } cases[] = {{"", "/"}, {"/tmp", "/tmp/"}, {"/tmp/", "/tmp/"}, {"a\\", "a\\/"}};
    for (auto c : cases) {
        EnsureTrailingSlash(c.in);
        EXPECT_EQ(c.in, c.out);
    }
    EXPECT_EQ(BoolToText(true), "TRUE");
    EXPECT_EQ(BoolToText(false), "FALSE");
    EXPECT_TRUE(TextIsTrue(" true\t"));
    // Only trimmed "true" is accepted; 1, ON, YES and texts that merely contain TRUE are all
    // false.
    for (const char* t : {"TRUE1", "T RUE", "", "1", "ON", "YES"}) EXPECT_FALSE(TextIsTrue(t)) << t;
}

TEST(GeneralUtils, CountAndReplace) {
    // Matches are counted without overlap from the left, so "aaaa" holds two "aa" and "aaa" one;
    // an empty pattern counts 0 and case matters.
    EXPECT_EQ(CountOccurrences("aa", "aaaa"), 2);
    EXPECT_EQ(CountOccurrences("aa", "aaa"), 1);
    EXPECT_EQ(CountOccurrences(",", ""), 0);
    EXPECT_EQ(CountOccurrences("", "abc"), 0);
    EXPECT_EQ(CountOccurrences("A", "a"), 0);

    struct Case {
        std::string oldText, newText, in, out;
    } cases[] = {
        {"ab", "a", "aabb", "aa"},
        {"<", "&lt;", "a<b<", "a&lt;b&lt;"},
        {"&lt;", "<", "&lt;&lt;x", "<<x"},
        {"a", "aa", "aXa", "aaXaa"},  // the new text holds the old one: one pass, and it ends
        {"", "x", "abc", "abc"},
        {"/", "\\", "/a/b", "\\a\\b"},
    };
    for (auto c : cases) {
        ReplaceAllText(c.oldText, c.newText, c.in);
        EXPECT_EQ(c.in, c.out) << c.oldText << " -> " << c.newText;
    }
}

TEST(GeneralUtils, FindCharAndPlainText) {
    const std::string s = "ab,c";
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    size_t d = 99;
    // d receives a distance from p: 0 for an empty buffer, the offset of the match when found, and
    // the length when not. With false the search runs backward, so from "c" at p + 3 the "a" lies
    // 3 bytes back.
    EXPECT_FALSE(FindCharInBuffer(',', p, 0, true, d));
    EXPECT_EQ(d, 0u);
    EXPECT_TRUE(FindCharInBuffer('a', p, 4, true, d));
    EXPECT_EQ(d, 0u);
    EXPECT_TRUE(FindCharInBuffer(',', p, 4, true, d));
    EXPECT_EQ(d, 2u);
    EXPECT_TRUE(FindCharInBuffer('a', p + 3, 4, false, d));
    EXPECT_EQ(d, 3u);
    EXPECT_FALSE(FindCharInBuffer('z', p, 4, true, d));
    EXPECT_EQ(d, 4u);

    auto plain = [](const std::string& t) {
        return IsPlainText(reinterpret_cast<const uint8_t*>(t.data()), t.size());
    };
    // A 0x1A byte is accepted as the last byte but not at the start; tab, CR, LF and 0x7F pass,
    // while 0x80 and NUL fail, and an empty buffer passes.
    EXPECT_TRUE(plain("abc\x1a"));
    EXPECT_FALSE(plain("\x1a" "abc"));
    EXPECT_TRUE(plain("\x7f\t\r\n"));
    EXPECT_FALSE(plain("\x80"));
    EXPECT_FALSE(plain(std::string("\0", 1)));
    EXPECT_TRUE(plain(""));
}

}  // namespace

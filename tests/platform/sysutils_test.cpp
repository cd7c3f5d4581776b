#include "platform/sysutils.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <clocale>
#include <random>
#include <string>
#include <vector>

#include "platform/classes.h"
#include "tests/support/tempdir.h"

namespace {

TEST(TryStrToInt, AcceptsDecimalWithBlanksAndSignOnly) {
    struct Case {
        const char* text;
        bool ok;
        int32_t value;
    } cases[] = {
        {"0", true, 0},          {"42", true, 42},
        {"  -17", true, -17},    {"\t+5", true, 5},
        {"2147483647", true, INT32_MAX}, {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0}, {"-2147483649", false, 0},
        {"99999999999999999999", false, 0},
        {"", false, 0},          {" ", false, 0},
        {"-", false, 0},         {"12 ", false, 0},
        {"1.5", false, 0},       {"$10", false, 0},
        {"0x10", false, 0},      {"1e3", false, 0},
        {"--1", false, 0},
    };
    for (const auto& c : cases) {
        int32_t v = 12345;
        EXPECT_EQ(TryStrToInt(c.text, v), c.ok) << c.text;
        if (c.ok) EXPECT_EQ(v, c.value) << c.text;
        else EXPECT_EQ(v, 12345) << c.text;
    }
    EXPECT_THROW(StrToInt("x"), EConvertError);
}

TEST(TextHelpers, TrimAndCaseTouchOnlyTheirBytes) {
    EXPECT_EQ(Trim(std::string("\x01 a b\t\n", 7)), "a b");
    EXPECT_EQ(Trim(std::string("\0x\0", 3)), "x");
    EXPECT_EQ(TrimLeft("  a "), "a ");
    EXPECT_EQ(TrimRight("  a "), "  a");
    EXPECT_EQ(UpperCase("abz\xe4{"), "ABZ\xe4{");
    EXPECT_EQ(LowerCase("ABZ\xc4["), "abz\xc4[");
    EXPECT_TRUE(SameTextAscii("Hello", "hELLO"));
    EXPECT_FALSE(SameTextAscii("\xe4", "\xc4"));
}

TEST(CompareLocaleText, OrdersAcrossNulBytesAndBreaksTiesByBytes) {
    EXPECT_LT(CompareLocaleText("a", "b"), 0);
    EXPECT_GT(CompareLocaleText("b", "a"), 0);
    EXPECT_EQ(CompareLocaleText("same", "same"), 0);
    EXPECT_LT(CompareLocaleText("", "a"), 0);
    EXPECT_LT(CompareLocaleText(std::string("a\0b", 3), std::string("a\0c", 3)), 0);
    EXPECT_GT(CompareLocaleText(std::string("a\0", 2), "a"), 0);
    EXPECT_NE(CompareLocaleText(std::string("a\0b", 3), std::string("a\0a", 3)), 0);
}

// The collations to try: the byte order, C.UTF-8 where it is installed, and whatever the
// environment names (a run with LC_ALL set to a real language checks its strxfrm keys).
std::vector<std::string> AvailableCollations() {
    std::vector<std::string> names;
    const std::string saved = std::setlocale(LC_COLLATE, nullptr);
    for (const char* wanted : {"C", "C.UTF-8", ""}) {
        const char* got = std::setlocale(LC_COLLATE, wanted);
        if (got && std::find(names.begin(), names.end(), got) == names.end()) names.push_back(got);
    }
    std::setlocale(LC_COLLATE, saved.c_str());
    return names;
}

TEST(LocaleTextSortKey, OrdersAsCompareLocaleText) {
    // Pieces that make NUL bytes, bytes above 127, invalid UTF-8, case variants and many
    // equal texts.
    const std::vector<std::string> pieces = {"a", "A", "b", "B", "z", "_", " ", "1", "10", "9",
                                             std::string(1, '\0'), std::string(1, '\1'), "\xC3\xA9", "\xC3\x89",
                                             "\xE9", "\xFF", "-", "\t"};
    std::mt19937 random(7);
    auto text = [&] {
        std::string s;
        for (int n = static_cast<int>(random() % 5); n > 0; --n) s += pieces[random() % pieces.size()];
        return s;
    };
    const std::string saved = std::setlocale(LC_COLLATE, nullptr);
    for (const std::string& collation : AvailableCollations()) {
        ASSERT_TRUE(std::setlocale(LC_COLLATE, collation.c_str()));
        std::vector<std::string> texts = {"", std::string(1, '\0'), std::string("a\0", 2), "a"};
        for (int i = 0; i < 400; ++i) texts.push_back(text());
        std::vector<std::string> keys(texts.size());
        for (size_t i = 0; i < texts.size(); ++i) LocaleTextSortKey(texts[i], keys[i]);
        // Under byte collation the keys give exactly CompareLocaleText's order; under any
        // collation equal keys belong to equal texts only.
        const bool exact = LocaleCollatesByBytes();
        auto sign = [](int c) { return (c > 0) - (c < 0); };
        for (size_t i = 0; i < texts.size(); ++i) {
            for (size_t j = 0; j < texts.size(); ++j) {
                ASSERT_EQ(keys[i] == keys[j], texts[i] == texts[j]) << collation;
                if (exact) {
                    ASSERT_EQ(sign(keys[i].compare(keys[j])), sign(CompareLocaleText(texts[i], texts[j])))
                        << collation << ": '" << texts[i] << "' and '" << texts[j] << "'";
                }
            }
        }
    }
    for (const char* bytes : {"C", "POSIX"}) {
        ASSERT_TRUE(std::setlocale(LC_COLLATE, bytes));
        EXPECT_TRUE(LocaleCollatesByBytes()) << bytes;
    }
    std::setlocale(LC_COLLATE, saved.c_str());
}

TEST(TStringList, TextSplitsAtEveryLineBreakAndJoinsWithLf) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"\n", {""}},
        {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\r\rb", {"a", "", "b"}},
        {std::string("x\0y\n", 4), {std::string("x\0y", 3)}},
    };
    for (const auto& c : cases) {
        TStringList l;
        l.SetText(c.text);
        EXPECT_EQ(l.Lines(), c.lines) << c.text;
    }
    TStringList l;
    l.Add("a");
    l.Add("");
    EXPECT_EQ(l.GetText(), "a\n\n");
    EXPECT_THROW(l.Delete(2), EListError);
    EXPECT_THROW(l.Insert(3, "x"), EListError);
    EXPECT_THROW(l.Exchange(0, -1), EListError);
    l.Insert(2, "z");
    l.Exchange(0, 2);
    EXPECT_EQ(l.GetText(), "z\n\na\n");
}

TEST(Streams, MemoryAndFileStreamsReadWriteSeekAndSize) {
    gwtest::TempDir dir;
    TMemoryStream m;
    m.Write("hello", 5);
    m.SetPosition(1);
    char buf[8] = {};
    EXPECT_EQ(m.Read(buf, 8), 4);
    EXPECT_EQ(std::string(buf, 4), "ello");
    m.SetSize(2);
    EXPECT_EQ(m.GetPosition(), 2);
    m.SaveToFile(dir.file("m"));
    EXPECT_EQ(gwtest::ReadAll(dir.file("m")), "he");

    {
        TFileStream f(dir.file("f"), fmCreate);
        f.WriteBuffer("abcdef", 6);
        f.SetSize(3);
        EXPECT_EQ(f.GetSize(), 3);
        f.Seek(0, TSeekOrigin::soEnd);
        f.WriteBuffer("Z", 1);
        TMemoryStream copy;
        EXPECT_EQ(copy.CopyFrom(f, 0), 4);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(copy.Memory()), 4), "abcZ");
    }
    EXPECT_THROW(TFileStream(dir.file("missing"), fmOpenRead), EFOpenError);
    EXPECT_THROW(TFileStream(dir.path().string(), fmOpenRead), EFOpenError);
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    EXPECT_THROW(TFileStream(dir.file("fifo"), fmOpenRead), EFOpenError);  // never blocks
    TFileStream ro(dir.file("f"), fmOpenRead);
    EXPECT_EQ(ro.Write("x", 1), 0);
    EXPECT_THROW(ro.ReadBuffer(buf, 5), EReadError);
}

TEST(Files, AtomicWriteReplacesWholeAndKeepsTheOldFileOnFailure) {
    gwtest::TempDir dir;
    const std::string name = dir.file("t.db");
    gwtest::WriteAll(name, "old");
    ::chmod(name.c_str(), 0640);
    ASSERT_TRUE(WriteFileAtomically(name, std::string("new bytes")));
    EXPECT_EQ(gwtest::ReadAll(name), "new bytes");
    struct stat st {};
    ::stat(name.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_FALSE(WriteFileAtomically(dir.file("no/such/dir"), std::string("x")));
    EXPECT_FALSE(WriteFileAtomically(dir.path().string(), std::string("x")));
    std::vector<std::string> names;
    ASSERT_TRUE(ListDirectory(dir.path().string(), names));
    EXPECT_EQ(names, std::vector<std::string>{"t.db"});  // no temporary left behind
    EXPECT_EQ(FileSizeOf(name), 9);
    EXPECT_EQ(FileSizeOf(dir.file("nothing")), -1);
    EXPECT_TRUE(FileExists(name));
    EXPECT_FALSE(FileExists(dir.path().string()));
    EXPECT_TRUE(DirectoryExists(dir.path().string()));
}

TEST(Files, ExpandFileNameResolvesDotsTextually) {
    EXPECT_EQ(ExpandFileName("/a/b/../c/./d"), "/a/c/d");
    EXPECT_EQ(ExpandFileName("/"), "/");
    EXPECT_EQ(ExpandFileName("x"), IncludeTrailingPathDelimiter(GetCurrentDir()) + "x");
    EXPECT_EQ(ExtractFilePath("/a/b/c.db"), "/a/b/");
    EXPECT_EQ(ExtractFileName("/a/b/c.db"), "c.db");
}

}  // namespace

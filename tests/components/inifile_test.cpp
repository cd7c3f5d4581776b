/*
 * Tests TINIFILE against a temporary file. Reads take the first matching key in the first section
 * whose header matches ignoring case, and writes change the lines in memory, save the whole file
 * and call ONMODIFICAT. Refused or failed writes leave the disk and the event count alone. The
 * fixture names the file but loads nothing; Start writes the given lines to disk and loads them,
 * and Memory and OnDisk let each test compare both copies.
 */
#include "components/inifile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/tempdir.h"

#include <sys/stat.h>

namespace {

using Lines = std::vector<std::string>;

TStringList List(const Lines& lines) {
    TStringList l;
    for (const auto& s : lines) l.Add(s);
    return l;
}

// Every line, the last one too, ends in "\n", which is how a save lays out the file.
std::string FileText(const Lines& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
}

class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        name = dir.file("keys.ini");
        ini.SetINIFILEFISIER(name);
        ini.SetONMODIFICAT([this](TComponent* sender) {
            EXPECT_EQ(sender, &ini);
            ++events;
        });
    }
    // Puts the lines into the file and loads them.
    void Start(const Lines& lines) {
        gwtest::WriteAll(name, FileText(lines));
        ASSERT_TRUE(ini.Load());
    }
    Lines Memory() const { return ini.GetIniLines().Lines(); }
    std::string OnDisk() const { return gwtest::ReadAll(name); }

    gwtest::TempDir dir;
    std::string name;
    TINIFILE ini;
    int events = 0;
};

TEST_F(IniFileTest, WriteStringPlacesEntriesAndSavesTheWholeFile) {
    struct Case {
        const char* what;
        Lines before;
        std::string section, key, value;
        Lines after;
    } cases[] = {
        {"new section at the end", {}, "S", "a", "x", {"[S]", "a=x"}},
        {"new key first in the body", {"[S]", "a=x"}, "S", "b", "1", {"[S]", "b=1", "a=x"}},
        {"existing key keeps its place; a later duplicate stays",
         {"; c", "[S]", "a=x", "k=v", "a=y"}, "S", "a", "z", {"; c", "[S]", "a=z", "k=v", "a=y"}},
        {"section found ignoring case", {"[S]", "a=x"}, "s", "a", "q", {"[S]", "a=q"}},
        {"key compared exactly", {"[S]", "a=x"}, "S", "A", "q", {"[S]", "A=q", "a=x"}},
        {"only the first of two equal headers is used", {"[S]", "[T]", "[s]", "a=x"}, "S", "a", "n",
         {"[S]", "a=n", "[T]", "[s]", "a=x"}},
        {"a header without ']' is no header", {"[S", "a=x"}, "S", "a", "n", {"[S", "a=x", "[S]", "a=n"}},
        {"nothing is trimmed", {}, " S ", " k", " v ", {"[ S ]", " k= v "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case rewrites and reloads the file, so no case sees an earlier case's lines.
        Start(c.before);
        // Reset because earlier cases announced; Start's Load itself announces nothing.
        events = 0;
        EXPECT_TRUE(ini.WriteString(c.section, c.key, c.value));
        EXPECT_EQ(Memory(), c.after);
        EXPECT_EQ(OnDisk(), FileText(c.after));
        EXPECT_EQ(events, 1);
    }
}

TEST_F(IniFileTest, ReadsFollowTheFirstMatchingLine) {
    Start({"top=1", "[S]", "a=", "ab=b=c", "t= 1 ", "f=0", "y=yes", "n=12x", "m=-42", "[s]", "z=2", "[T]"});
    // An empty value comes back as it is, not as the default. The value runs from the first '=' to
    // the end, as "ab" shows.
    EXPECT_EQ(ini.ReadString("S", "a", "d"), "");
    EXPECT_EQ(ini.ReadString("S", "ab", "d"), "b=c");
    EXPECT_EQ(ini.ReadString("S", "missing", "d"), "d");
    EXPECT_EQ(ini.ReadString("S", "z", "d"), "d") << "the second [s] is never reached";
    EXPECT_EQ(ini.ReadString("S", "top", "d"), "d") << "lines before the first header belong to no section";
    EXPECT_EQ(ini.ReadString("nosuch", "a", "d"), "d");
    EXPECT_EQ(ini.ReadString("T", "a", "d"), "d");
    // " 1 " reads as true and "0" as false.
    EXPECT_TRUE(ini.ReadBool("S", "t", false));
    EXPECT_FALSE(ini.ReadBool("S", "f", true));
    // "yes" is no boolean here, so each read returns its own default.
    EXPECT_TRUE(ini.ReadBool("S", "y", true));
    EXPECT_FALSE(ini.ReadBool("S", "y", false));
    EXPECT_TRUE(ini.ReadBool("S", "missing", true));
    // "12x" is not a whole integer, so the default 7 comes back; an empty value does the same.
    EXPECT_EQ(ini.ReadInteger("S", "n", 7), 7);
    EXPECT_EQ(ini.ReadInteger("S", "m", 7), -42);
    EXPECT_EQ(ini.ReadInteger("S", "missing", -7), -7);
    EXPECT_EQ(ini.ReadInteger("S", "a", 7), 7);

    // Section names match ignoring case here too, and the body runs to the next header. A header
    // with no lines and an absent section both give an empty buffer.
    ini.ReadSection("s");
    EXPECT_EQ(ini.GetSectionBuffer().Lines(), (Lines{"a=", "ab=b=c", "t= 1 ", "f=0", "y=yes", "n=12x", "m=-42"}));
    ini.ReadSection("T");
    EXPECT_EQ(ini.GetSectionBuffer().Count(), 0);
    ini.ReadSection("nosuch");
    EXPECT_EQ(ini.GetSectionBuffer().Count(), 0);
}

TEST_F(IniFileTest, BoolAndIntegerWritesAnnounceTwice) {
    EXPECT_TRUE(ini.WriteBool("S", "b", true));
    EXPECT_EQ(events, 2);
    EXPECT_TRUE(ini.WriteInteger("S", "i", -12));
    EXPECT_EQ(events, 4);
    EXPECT_TRUE(ini.WriteBool("S", "b", false));
    // Traced: "b=1" went in first, then "i=-12" went first in the body ahead of it, and the false
    // write changed "b" in place.
    EXPECT_EQ(OnDisk(), FileText({"[S]", "i=-12", "b=0"}));
    EXPECT_EQ(ini.ReadInteger("S", "i", 0), -12);
}

TEST_F(IniFileTest, WriteSectionReplacesOnlyItsBody) {
    Start({"[A]", "x=1", "", "y=2", "[B]", "z=3"});
    EXPECT_TRUE(ini.WriteSection("a", List({"p=1", "q=2"})));
    // The blank line in [A]'s body goes with it, and the header keeps its own case "[A]".
    EXPECT_EQ(Memory(), (Lines{"[A]", "p=1", "q=2", "[B]", "z=3"}));
    EXPECT_TRUE(ini.WriteSection("B", List({})));
    EXPECT_EQ(Memory(), (Lines{"[A]", "p=1", "q=2", "[B]"}));
    // An absent section is added at the end with its lines as given, empty ones included.
    EXPECT_TRUE(ini.WriteSection("C", List({"r", ""})));
    EXPECT_EQ(Memory(), (Lines{"[A]", "p=1", "q=2", "[B]", "[C]", "r", ""}));
    EXPECT_EQ(OnDisk(), FileText(Memory()));
    EXPECT_EQ(events, 3);
}

TEST_F(IniFileTest, MergeSectionKeepsTheOldBodyFirst) {
    Start({"[S]", "Y", "z", "[T]", "t"});
    EXPECT_TRUE(ini.MergeSection("S", List({"x", "y", "X"})));
    // Lines compare ignoring case: "y" matches "Y" and "X" matches the "x" just added, so only "x"
    // is appended.
    EXPECT_EQ(Memory(), (Lines{"[S]", "Y", "z", "x", "[T]", "t"}));
    EXPECT_EQ(events, 1);
    EXPECT_TRUE(ini.MergeSection("U", List({"u", "u"})));
    // For a new section the lines go in as given, with duplicates kept.
    EXPECT_EQ(Memory(), (Lines{"[S]", "Y", "z", "x", "[T]", "t", "[U]", "u", "u"}));
    EXPECT_EQ(events, 2);
}

TEST_F(IniFileTest, LoadReplacesTheLinesOnlyWhenTheFileExists) {
    ASSERT_TRUE(ini.WriteString("S", "a", "x"));
    ini.SetINIFILEFISIER(dir.file("missing.ini"));
    // A missing file leaves the lines as they were and is not created.
    EXPECT_TRUE(ini.Load());
    EXPECT_EQ(ini.ReadString("S", "a", ""), "x");
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing.ini")));

    // CR, LF and CR LF all end lines.
    gwtest::WriteAll(name, "[S]\r\na=1\rb=2\nc=3");
    ini.SetINIFILEFISIER(name);
    EXPECT_TRUE(ini.Load());
    EXPECT_EQ(Memory(), (Lines{"[S]", "a=1", "b=2", "c=3"}));
    // The only event so far is the WriteString at the start.
    EXPECT_EQ(events, 1) << "Load and Save announce nothing";

    // A directory is no file; a pipe is one that cannot be read whole. Neither changes the
    // lines, and the pipe is not waited on.
    ini.SetINIFILEFISIER(dir.path().string());
    EXPECT_TRUE(ini.Load());
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
    ini.SetINIFILEFISIER(dir.file("pipe"));
    EXPECT_FALSE(ini.Load());
    EXPECT_EQ(Memory(), (Lines{"[S]", "a=1", "b=2", "c=3"}));
}

TEST_F(IniFileTest, HostileFileContentIsKeptByteForByte) {
    const std::string longLine(1 << 20, 'v');
    std::string nul("k\0ey=va\0lue", 11);
    std::string content = "\xEF\xBB\xBF junk before\n[S\n[S]]\n[]\n=empty key\n[S]\n" + nul + "\nlong=" + longLine +
                          "\n[S]\nk=second\n" + std::string("[\0]\n", 4);
    gwtest::WriteAll(name, content);
    ASSERT_TRUE(ini.Load());
    // NUL bytes in keys and values are kept.
    EXPECT_EQ(ini.ReadString("S", std::string("k\0ey", 4), "d"), std::string("va\0lue", 6));
    EXPECT_EQ(ini.ReadString("S", "long", "d"), longLine);
    // "[]" is a header with an empty name, and it holds the empty key.
    EXPECT_EQ(ini.ReadString("", "", "d"), "empty key");
    EXPECT_EQ(ini.ReadString(std::string("\0", 1), "", "d"), "d");
    EXPECT_EQ(ini.ReadString("S]", "", "d"), "d");
    EXPECT_EQ(ini.ReadString("S", "k", "d"), "d") << "the second [S] is never reached";

    // The new key goes first in the first [S] body; everything else, the leading bytes and NULs
    // included, is written back unchanged.
    ASSERT_TRUE(ini.WriteString("S", "new", std::string("\0\xFF", 2)));
    const std::string expected = "\xEF\xBB\xBF junk before\n[S\n[S]]\n[]\n=empty key\n[S]\nnew=" +
                                 std::string("\0\xFF", 2) + "\n" + nul + "\nlong=" + longLine +
                                 "\n[S]\nk=second\n" + std::string("[\0]\n", 4);
    EXPECT_EQ(OnDisk(), expected);
}

TEST_F(IniFileTest, LineBreaksInsideAWriteAreRefused) {
    Start({"[S]", "a=x"});
    EXPECT_FALSE(ini.WriteString("S", "a", "y\n[T]"));
    EXPECT_FALSE(ini.WriteString("S", "b\r", "y"));
    EXPECT_FALSE(ini.WriteString("S\nT", "b", "y"));
    EXPECT_FALSE(ini.WriteBool("S\r", "b", true));
    // A list with one bad line is refused whole.
    EXPECT_FALSE(ini.WriteSection("S", List({"ok", "bad\nline"})));
    EXPECT_FALSE(ini.MergeSection("S", List({"bad\rline"})));
    EXPECT_EQ(Memory(), (Lines{"[S]", "a=x"}));
    EXPECT_EQ(OnDisk(), FileText({"[S]", "a=x"}));
    // Each refusal happens before any change, so nothing is saved or announced.
    EXPECT_EQ(events, 0);
}

// Keys (and body lines) that the line format cannot hold: "[x" would end the section, so the
// keys after it read as their defaults; "a=b" would be overwritten by a write of "a".
TEST_F(IniFileTest, KeysTheLineFormatCannotHoldAreRefused) {
    Start({"[S]", "k=1", "a=x"});
    EXPECT_FALSE(ini.WriteString("S", "[x", "1"));
    EXPECT_FALSE(ini.WriteString("S", "a=b", "1"));
    EXPECT_FALSE(ini.WriteString("S", "=", "1"));
    EXPECT_FALSE(ini.WriteInteger("S", "[", 5));
    EXPECT_FALSE(ini.WriteBool("T", "p=q", true));
    // "k=2" alone would be accepted, but "[T]" refuses the whole list.
    EXPECT_FALSE(ini.WriteSection("S", List({"k=2", "[T]"})));
    EXPECT_FALSE(ini.MergeSection("S", List({"[x"})));
    EXPECT_EQ(Memory(), (Lines{"[S]", "k=1", "a=x"}));
    EXPECT_EQ(OnDisk(), FileText({"[S]", "k=1", "a=x"}));
    EXPECT_EQ(events, 0);
    EXPECT_EQ(ini.ReadString("S", "a", "default"), "x");

    // What the format holds is still taken: "[" and "=" later in a key or a value, an empty key.
    EXPECT_TRUE(ini.WriteString("S", "x[1]", "a=[b]"));
    EXPECT_TRUE(ini.WriteString("S", "", "empty"));
    EXPECT_EQ(ini.ReadString("S", "x[1]", ""), "a=[b]");
    EXPECT_EQ(ini.ReadString("S", "", "none"), "empty");
    // The refused "a=b" write did not touch "a".
    EXPECT_EQ(ini.ReadString("S", "a", "default"), "x");
}

TEST_F(IniFileTest, AFailedSaveKeepsTheChangeInMemoryAndTheOldFileWhole) {
    const struct {
        const char* what;
        std::string fileName;
    } targets[] = {
        {"no file name", ""},
        {"a directory", dir.path().string()},
        {"a missing directory", dir.file("nodir/keys.ini")},
        {"a name with NUL", name + std::string("\0x", 2)},
    };
    Start({"[S]", "a=x"});
    for (const auto& t : targets) {
        SCOPED_TRACE(t.what);
        ini.SetINIFILEFISIER(t.fileName);
        // The change stays in memory, as the read just after shows, even though saving failed.
        EXPECT_FALSE(ini.WriteString("S", "a", t.what));
        EXPECT_EQ(ini.ReadString("S", "a", ""), t.what);
        // "n" also stays in memory, which gives the final save its "n=1".
        EXPECT_FALSE(ini.WriteInteger("S", "n", 1));
        EXPECT_FALSE(ini.Save());
    }
    EXPECT_EQ(events, 0);
    EXPECT_EQ(OnDisk(), FileText({"[S]", "a=x"}));
    EXPECT_TRUE(std::filesystem::is_directory(dir.path()));
    std::vector<std::string> entries;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) entries.push_back(e.path().filename());
    EXPECT_EQ(entries, Lines{"keys.ini"}) << "no temporary file is left behind";

    ini.SetINIFILEFISIER(name);
    EXPECT_TRUE(ini.Save());
    // Traced: "n=1" went first in the [S] body, and "a" holds the last target's text.
    EXPECT_EQ(OnDisk(), FileText({"[S]", "n=1", "a=a name with NUL"}));
}

}  // namespace

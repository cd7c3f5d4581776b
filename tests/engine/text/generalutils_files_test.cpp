/*
 * Exercises the buffer, path, file and directory helpers of generalutils against real files in
 * fresh temporary directories. Each test builds its own fixture and checks both the returned value
 * and what is left on disk. Small local helpers give byte views of strings, switch and restore the
 * working directory, read permission bits and sort listings. The Tree fixture builds a shared
 * layout, including a symlink back to its root, for the listing, deletion and copying tests. Tests
 * that use InDirectory depend on it staying alive across the calls that read the current
 * directory.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/text/generalutils.h"
#include "platform/fileio.h"
#include "platform/sysutils.h"
#include "tests/support/asuser.h"
#include "tests/support/tempdir.h"

namespace {

namespace fs = std::filesystem;

// Views the string's bytes as uint8_t without copying; the pointer is valid only while s lives
// unchanged, which for a temporary built from a literal is the end of the full call expression.
const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Runs a test's body with the current directory set to dir.
struct InDirectory {
    // Members are initialized before the constructor body runs, so the old directory is captured
    // before chdir moves away, and the destructor returns there so later tests start where they
    // expect.
    std::string old = GetCurrentDir();
    explicit InDirectory(const std::string& dir) { EXPECT_EQ(::chdir(dir.c_str()), 0); }
    ~InDirectory() { EXPECT_EQ(::chdir(old.c_str()), 0); }
};

// Masks the mode with 07777 so only permission, set-id and sticky bits remain, letting a 0751 file
// compare equal to 0751u; a failed stat is reported and yields 0 from the zeroed struct.
mode_t ModeOf(const std::string& name) {
    struct stat st {};
    EXPECT_EQ(::stat(name.c_str(), &st), 0) << name;
    return st.st_mode & 07777;
}

std::vector<std::string> Lines(const TStringList& list) { return list.Lines(); }

// --- buffers, bytes and Boolean text ----------------------------------------------------

TEST(GeneralUtilsFiles, FindBytes) {
    // In the miss case the expected position 4 equals the buffer length, so an ordinary failed
    // search writes the buffer size into pos.
    struct Case {
        std::string pattern, buffer;
        bool found;
        size_t position;
    } cases[] = {
        {"cd", "abcd", true, 2}, {"x", "abcd", false, 4}, {"ab", "abab", true, 0},
        {std::string("\0b", 2), std::string("a\0b", 3), true, 1}, {"abcd", "abcd", true, 0},
    };
    for (const auto& c : cases) {
        // Starting at 99 tells a call that leaves pos untouched apart from one that writes 0.
        size_t pos = 99;
        EXPECT_EQ(FindBytes(Bytes(c.pattern), Bytes(c.buffer), c.pattern.size(), c.buffer.size(), pos), c.found)
            << c.pattern;
        EXPECT_EQ(pos, c.position) << c.pattern;
    }
    // Unlike the ordinary miss above, these two edge cases leave pos alone: an empty pattern
    // reports a match, and a pattern longer than the buffer fails, without writing it.
    size_t pos = 99;
    EXPECT_TRUE(FindBytes(Bytes(""), Bytes("abc"), 0, 3, pos));  // empty pattern
    EXPECT_EQ(pos, 99u);
    EXPECT_FALSE(FindBytes(Bytes("abcd"), Bytes("abc"), 4, 3, pos));  // longer than the buffer
    EXPECT_EQ(pos, 99u);
}

TEST(GeneralUtilsFiles, BytesAndBooleanText) {
    // Digits are read from the start up to the given length and stop at the first non-digit, so
    // leading zeros are skipped over and "x1" gives 0; "123" with length 2 yields 12, and
    // 4294967297 is 2^32 + 1, so 32-bit accumulation leaves 1.
    EXPECT_EQ(ParseDecimalPrefix(Bytes("0042x"), 5), 42u);
    EXPECT_EQ(ParseDecimalPrefix(Bytes("x1"), 2), 0u);
    EXPECT_EQ(ParseDecimalPrefix(Bytes("123"), 2), 12u);
    EXPECT_EQ(ParseDecimalPrefix(Bytes("4294967297"), 10), 1u);  // wraps modulo 2^32

    // Starting from "old" shows the text is replaced rather than appended to, and the three-byte
    // input shows embedded NUL bytes are kept; a null buffer with length 0 empties it.
    std::string t = "old";
    BufferToString(t, Bytes(std::string("a\0b", 3)), 3);
    EXPECT_EQ(t, std::string("a\0b", 3));
    BufferToString(t, nullptr, 0);
    EXPECT_EQ(t, "");

    const std::string buf = "Hello world";
    EXPECT_TRUE(StartsWithText(Bytes(buf), buf.size(), "Hell", false));
    EXPECT_TRUE(StartsWithText(Bytes(buf), buf.size(), "", false));
    EXPECT_FALSE(StartsWithText(Bytes(buf), buf.size(), "hell", false));
    EXPECT_TRUE(StartsWithText(Bytes(buf), buf.size(), "hELLO", true));  // both sides folded
    EXPECT_FALSE(StartsWithText(Bytes(buf), 3, "Hell", false));          // never reads past the buffer

    const std::string csv = "a,b,c,d";
    // The last argument caps the count: a cap of 2 stops at 2, while a cap above the total (9) or
    // a cap of 0 counts all three commas; a length of 3 limits the scan to "a,b", which holds one.
    EXPECT_EQ(CountCharUpTo(',', Bytes(csv), csv.size(), 2), 2u);
    EXPECT_EQ(CountCharUpTo(',', Bytes(csv), csv.size(), 9), 3u);
    EXPECT_EQ(CountCharUpTo(',', Bytes(csv), csv.size(), 0), 3u);
    EXPECT_EQ(CountCharUpTo(',', Bytes(csv), 3, 0), 1u);

    EXPECT_EQ(LastCharOf("abc"), 'c');
    EXPECT_EQ(LastCharOf(""), '\0');
    EXPECT_FALSE(ByteToBoolean(0));
    EXPECT_TRUE(ByteToBoolean(200));
    EXPECT_TRUE(FlagToBoolean(1));
    // Accepted texts are trimmed of surrounding whitespace and compared without regard to case;
    // "yes", "0", empty and partial words such as "T" or "ONE" are all false.
    for (const char* s : {"on", "1", " TRUE\t", "On"}) EXPECT_TRUE(TextToBoolean(s)) << s;
    for (const char* s : {"yes", "0", "", "ONE", "T"}) EXPECT_FALSE(TextToBoolean(s)) << s;

    // Each extension helper overwrites its argument; the starting "x" shows the executable
    // extension on this platform is empty.
    std::string ext = "x";
    ExecutableExtension(ext);
    EXPECT_EQ(ext, "");
    ScriptExtension(ext);
    EXPECT_EQ(ext, ".sh");
    LibraryExtension(ext);
    EXPECT_EQ(ext, ".so");
}

TEST(GeneralUtilsFiles, CopyArraysOnlyWhenTheyFit) {
    uint8_t dest[24];
    // Filling with 0xAA makes any byte past the copied data show up unchanged. Two 4-byte ints
    // need 8 bytes and are laid out little-endian: 258 is 0x102, giving 02 01 00 00, and -1 gives
    // four 0xFF, while byte 8 stays 0xAA.
    std::memset(dest, 0xAA, sizeof dest);
    EXPECT_TRUE(CopyLongIntArray(dest, 8, {258, -1}));
    const uint8_t ints[] = {2, 1, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xAA};
    EXPECT_EQ(std::memcmp(dest, ints, sizeof ints), 0);
    // Seven bytes cannot hold two 4-byte values, so the copy is refused before anything is
    // written; an empty array into a null, zero-sized destination still succeeds.
    EXPECT_FALSE(CopyLongIntArray(dest, 7, {1, 2}));
    EXPECT_EQ(dest[0], 2);  // nothing written
    EXPECT_TRUE(CopyLongIntArray(nullptr, 0, {}));

    // Each Extended takes 10 bytes here, so two need exactly 20: the second value is read back
    // from offset 10, byte 20 keeps its fill, and 19 bytes is refused.
    EXPECT_TRUE(CopyExtendedArray(dest, 20, {1.25L, -3.0L}));
    Extended back = 0;
    std::memcpy(&back, dest + 10, 10);
    EXPECT_EQ(back, -3.0L);
    EXPECT_EQ(dest[20], 0xAA);
    EXPECT_FALSE(CopyExtendedArray(dest, 19, {1.0L, 2.0L}));
}

TEST(GeneralUtilsFiles, FileReadAllAndWriteAll) {
    gwtest::TempDir dir;
    const std::string name = dir.file("f");
    const std::string data(100000, 'q');
    int fd = ::open(name.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // One call must write all 100000 bytes; reading into a 200000-byte buffer returns only what
    // the file holds, a second read at end of file returns 0, and an invalid descriptor also
    // returns 0.
    EXPECT_EQ(FileWriteAll(fd, Bytes(data), data.size()), 100000);
    ::close(fd);
    fd = ::open(name.c_str(), O_RDONLY);
    std::vector<uint8_t> back(200000);
    EXPECT_EQ(FileReadAll(fd, back.data(), back.size()), 100000);  // stops at the end of the file
    EXPECT_EQ(FileReadAll(fd, back.data(), 10), 0);
    ::close(fd);
    EXPECT_EQ(FileReadAll(-1, back.data(), 10), 0);
}

// --- path texts -------------------------------------------------------------------------

TEST(GeneralUtilsFiles, NameAndPathOfEitherDelimiter) {
    // Either "/" or "\" counts as a delimiter and the last one of either kind splits the path: the
    // name is what follows it, the directory keeps it, a trailing delimiter leaves an empty name,
    // and no delimiter leaves an empty directory.
    struct Case {
        std::string path, name, dir;
    } cases[] = {
        {"dir/file.txt", "file.txt", "dir/"}, {"dir\\sub\\x", "x", "dir\\sub\\"}, {"dir/", "", "dir/"},
        {"file", "file", ""},                {"a\\b", "b", "a\\"},              {"a/b\\c", "c", "a/b\\"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        // Seeding with "junk" checks each call overwrites its result instead of appending.
        std::string r = "junk";
        ExtractNameAfterSlash(r, c.path);
        EXPECT_EQ(r, c.name) << c.path;
        ExtractPathToSlash(r, c.path);
        EXPECT_EQ(r, c.dir) << c.path;
    }
    std::string same = "a/b";
    ExtractPathToSlash(same, same);  // result and path may be one text
    EXPECT_EQ(same, "a/");
}

TEST(GeneralUtilsFiles, ExistingAncestorDirectory) {
    gwtest::TempDir dir;
    const std::string root = dir.path().string();
    fs::create_directories(root + "/user");
    // Surrounding whitespace is trimmed and the last component is dropped as a file name unless a
    // delimiter ends the path; the walk then climbs until an existing directory is found, returned
    // with a trailing slash. A relative path with no existing level gives an empty result, while
    // an absolute one stops at the root.
    struct Case {
        std::string path, result;
    } cases[] = {
        {root + "/user/x/y.txt", root + "/user/"},
        {"  " + root + "/user/\t", root + "/user/"},
        {root + "/user", root + "/"},  // the last level is taken as a file name
        {root + "/user/", root + "/user/"},
        {"missing\\also\\gone", ""},
        {"name", ""},
        {"", ""},
        {"/gridwell-no-such-level/x", "/"},  // the root counts as an existing directory
    };
    for (const auto& c : cases) {
        std::string r = "junk";
        ExistingAncestorDirectory(r, c.path);
        EXPECT_EQ(r, c.result) << c.path;
    }
}

TEST(GeneralUtilsFiles, ExpandDoubleSlashTakesTheFirstSubdirectory) {
    gwtest::TempDir dir;
    const std::string root = dir.path().string();
    // The plain file afile sorts before sub yet is passed over, so the "//" can only expand to
    // sub, the one subdirectory.
    gwtest::WriteAll(dir.file("afile"), "x");  // files do not count
    fs::create_directories(root + "/sub/deep");

    std::string p = root + "//deep/f.txt";
    EXPECT_TRUE(ExpandDoubleSlash(p));
    EXPECT_EQ(p, root + "/sub/deep/f.txt");

    // The first "//" expands to sub before the second fails, so p keeps the partly expanded text
    // alongside the false result; in the next case deep has no subdirectory, so p stays as it was.
    p = root + "//x//y";
    EXPECT_FALSE(ExpandDoubleSlash(p));  // sub/x cannot be searched
    EXPECT_EQ(p, root + "/sub/x//y");
    p = root + "/sub/deep//z";
    EXPECT_FALSE(ExpandDoubleSlash(p));
    EXPECT_EQ(p, root + "/sub/deep//z");

    // A path with no "//" is left as it is and still counts as success.
    p = root + "/plain";
    EXPECT_TRUE(ExpandDoubleSlash(p));
    EXPECT_EQ(p, root + "/plain");
}

TEST(GeneralUtilsFiles, NextFreeTempDirectoryTakesTheFirstUnusedNumber) {
    const struct {
        const char* what;
        std::vector<std::string> dirs, files;  // what the base holds before
        const char* expected;
    } cases[] = {
        {"nothing yet", {}, {}, "temp0"},
        {"temp0 and temp1 taken", {"temp0", "temp1"}, {}, "temp2"},
        {"a gap", {"temp0", "temp2"}, {}, "temp1"},
        {"numbers in decimal without leading zeros", {"temp0", "temp1", "temp2", "temp3", "temp4", "temp5", "temp6",
                                                      "temp7", "temp8", "temp9", "temp01"}, {}, "temp10"},
        {"other names do not count", {"temp", "tempX", "Temp0"}, {}, "temp0"},
        // A plain file cannot become the directory, so its name is taken too.
        {"a plain file", {}, {"temp0"}, "temp1"},
    };
    for (const auto& c : cases) {
        gwtest::TempDir dir;
        for (const auto& d : c.dirs) fs::create_directory(dir.file(d));
        for (const auto& f : c.files) gwtest::WriteAll(dir.file(f), "x");
        // The base is tried both with and without a trailing slash, and both must give the same
        // result.
        for (const std::string& base : {dir.path().string(), dir.path().string() + "/"}) {
            std::string got;
            NextFreeTempDirectory(got, base);
            EXPECT_EQ(got, dir.file(c.expected) + "/") << c.what;
            EXPECT_TRUE(DirectoryExists(got)) << c.what;
            EXPECT_EQ(ModeOf(got), 0700u) << c.what;
            // Removing the new directory frees its number, so the second spelling of the base must
            // find the same one.
            ASSERT_TRUE(fs::remove(dir.file(c.expected))) << c.what;  // free again for the next base
        }
    }

    gwtest::TempDir dir;
    InDirectory here(dir.path().string());
    // An empty base means the current directory; every call creates its directory, so the second
    // call moves on to temp1.
    std::string got;
    NextFreeTempDirectory(got, "");
    EXPECT_EQ(got, GetCurrentDir() + "/temp0/");
    NextFreeTempDirectory(got, "");
    EXPECT_EQ(got, GetCurrentDir() + "/temp1/") << "the answer before is taken now";
    EXPECT_TRUE(DirectoryExists(got));
}

TEST(GeneralUtilsFiles, NextFreeTempDirectoryGivesNothingWhereNoDirectoryCanBeMade) {
    gwtest::TempDir dir;
    gwtest::WriteAll(dir.file("plain"), "x");
    // A missing base is not created, however deep, a plain file cannot hold a directory, and a
    // name with an embedded NUL cannot reach the system; in every case the result is emptied.
    for (const std::string& base : {dir.file("missing"), dir.file("missing/deeper/"), dir.file("plain"),
                                    std::string("a\0b", 3)}) {
        std::string got = "old";
        NextFreeTempDirectory(got, base);
        EXPECT_EQ(got, "") << base;
    }
    EXPECT_FALSE(fs::exists(dir.file("missing")));
}

// Many takers at once, as other programs would be: each name goes to exactly one of them.
TEST(GeneralUtilsFiles, NextFreeTempDirectoryGivesEachNameOnce) {
    gwtest::TempDir dir;
    // 4 threads take 25 names each; the 100 results, sorted, must equal temp0 through temp99
    // exactly, so no number goes to two callers and none is skipped.
    constexpr int kThreads = 4, kEach = 25;
    std::vector<std::vector<std::string>> got(kThreads);
    std::vector<std::thread> takers;
    for (int t = 0; t < kThreads; ++t)
        takers.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                std::string name;
                NextFreeTempDirectory(name, dir.path().string());
                got[t].push_back(name);
            }
        });
    for (auto& t : takers) t.join();
    std::vector<std::string> all;
    for (const auto& g : got) all.insert(all.end(), g.begin(), g.end());
    std::vector<std::string> expected;
    for (int n = 0; n < kThreads * kEach; ++n) expected.push_back(dir.file("temp" + std::to_string(n)) + "/");
    std::sort(all.begin(), all.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(all, expected);
}

TEST(GeneralUtilsFiles, CorrectDrivePathCase) {
    gwtest::TempDir dir;
    InDirectory here(dir.path().string());
    // On Linux "\" is a byte of a name, so a drive path names entries of the current directory.
    fs::create_directory("C:\\Data");
    gwtest::WriteAll("C:\\Data\\File.txt", "x");
    // The drive letter is upper-cased and each later component, with ? and * allowed, is matched
    // against existing entries whose real names replace it; a directory result gains a trailing
    // backslash. Only one letter followed by ":\" forms a drive, and a missing component or a file
    // with anything after it gives an empty result.
    struct Case {
        std::string path, result;
    } cases[] = {
        {"c:\\", "C:\\"},
        {"c:", ""},
        {"ab:\\x", ""},
        {"c:\\Data", "C:\\Data\\"},
        {"c:\\Data\\", "C:\\Data\\"},
        {"c:\\D?ta\\File.*", "C:\\Data\\File.txt"},
        {"c:\\Data\\File.txt\\more", ""},  // a file followed by more components
        {"c:\\Data\\File.txt\\", ""},
        {"c:\\Nothing", ""},
    };
    for (const auto& c : cases) {
        std::string r = "junk";
        CorrectDrivePathCase(r, c.path);
        EXPECT_EQ(r, c.result) << c.path;
    }
}

// --- files ------------------------------------------------------------------------------

TEST(GeneralUtilsFiles, WholeFiles) {
    gwtest::TempDir dir;
    const std::string name = dir.file("f.bin");
    // The bytes include NUL, CR and LF, so the round trip shows both functions move raw bytes
    // without line-ending translation; writing an empty text leaves a file of size 0.
    const std::string bytes("a\0\r\nz", 5);
    ASSERT_TRUE(StringToFile(name, bytes));
    std::string back = "junk";
    EXPECT_TRUE(FileToString(name, back));
    EXPECT_EQ(back, bytes);
    EXPECT_TRUE(StringToFile(name, ""));
    EXPECT_EQ(FileSizeOf(name), 0);

    // Writing fails when the parent is missing or the target is a directory, and the directory
    // survives the attempt.
    EXPECT_FALSE(StringToFile(dir.file("missing/f"), "x"));
    fs::create_directory(dir.file("d"));
    EXPECT_FALSE(StringToFile(dir.file("d"), "x"));
    EXPECT_TRUE(DirectoryExists(dir.file("d")));

    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    // A missing name, a directory and a FIFO are all refused, and each failure empties the result.
    for (const std::string& bad : {dir.file("missing"), dir.file("d"), dir.file("fifo")}) {
        back = "junk";
        EXPECT_FALSE(FileToString(bad, back)) << bad;  // a FIFO must not block the read
        EXPECT_EQ(back, "");
    }
}

TEST(GeneralUtilsFiles, CreateEmptyFile) {
    gwtest::TempDir dir;
    // Missing parent directories are created and an existing file is truncated; a directory, or a
    // path below a plain file, is refused.
    EXPECT_TRUE(CreateEmptyFile(dir.file("a/b/c.txt")));
    EXPECT_EQ(FileSizeOf(dir.file("a/b/c.txt")), 0);
    gwtest::WriteAll(dir.file("full"), "content");
    EXPECT_TRUE(CreateEmptyFile(dir.file("full")));
    EXPECT_EQ(gwtest::ReadAll(dir.file("full")), "");
    EXPECT_FALSE(CreateEmptyFile(dir.file("a")));  // a directory
    gwtest::WriteAll(dir.file("plain"), "x");
    EXPECT_FALSE(CreateEmptyFile(dir.file("plain/below")));
}

TEST(GeneralUtilsFiles, CopyOrMoveFile) {
    gwtest::TempDir dir;
    const std::string src = dir.file("src.txt");
    gwtest::WriteAll(src, "payload");
    ASSERT_EQ(::chmod(src.c_str(), 0751), 0);

    // A copy creates missing target directories, carries the 0751 mode over and keeps the source;
    // a move replaces a longer existing target and removes the source.
    const std::string copy = dir.file("new/level/copy.txt");
    EXPECT_TRUE(CopyOrMoveFile(src, copy, false));
    EXPECT_EQ(gwtest::ReadAll(copy), "payload");
    EXPECT_EQ(ModeOf(copy), 0751u);
    EXPECT_TRUE(FileExists(src));

    gwtest::WriteAll(dir.file("old.txt"), "older and longer");
    EXPECT_TRUE(CopyOrMoveFile(src, dir.file("old.txt"), true));
    EXPECT_EQ(gwtest::ReadAll(dir.file("old.txt")), "payload");
    EXPECT_FALSE(FileExists(src));

    // A missing source fails before the existing target is touched, and an existing directory is
    // refused as a target without being removed.
    EXPECT_FALSE(CopyOrMoveFile(dir.file("missing"), copy, false));
    EXPECT_EQ(gwtest::ReadAll(copy), "payload");  // the target is untouched
    EXPECT_FALSE(CopyOrMoveFile(copy, dir.file("new"), false));  // a directory is no target
    EXPECT_TRUE(DirectoryExists(dir.file("new/level")));

    // One file under two spellings: neither a copy nor a move may lose it.
    const std::string same = dir.file("new/./level/copy.txt");
    // Both spellings resolve to the same file, and after a copy and then a move onto itself the
    // content is still there.
    EXPECT_TRUE(CopyOrMoveFile(copy, same, false));
    EXPECT_TRUE(CopyOrMoveFile(copy, same, true));
    EXPECT_EQ(gwtest::ReadAll(copy), "payload");
}

// StringToFile creates or empties its file, so a file the user may not write is refused;
// CreateEmptyFile and CopyOrMoveFile delete an existing target first, which its directory
// alone permits.
TEST(GeneralUtilsFiles, WriteProtectedTargets) {
    gwtest::TempDir dir;
    const std::string src = dir.file("src.txt"), ro = dir.file("ro.txt");
    gwtest::WriteAll(src, "payload");
    // The directory and source are given to the test user, who inside RunAsUser owns the directory
    // and so may delete ro even after making it 0444; each failed check returns its message, and
    // an empty string means every check passed.
    gwtest::GiveTo(dir.path(), gwtest::kUserUid);
    gwtest::GiveTo(src, gwtest::kUserUid);
    const std::string result = gwtest::RunAsUser(gwtest::kUserUid, [&]() -> std::string {
        gwtest::WriteAll(ro, "old");
        if (::chmod(ro.c_str(), 0444) != 0) return "chmod";
        if (StringToFile(ro, "new")) return "StringToFile wrote a 0444 file";
        // The refusal must also leave the error text "permission denied" for the caller.
        if (fileio::LastErrorText() != "permission denied") return "StringToFile: " + fileio::LastErrorText();
        if (gwtest::ReadAll(ro) != "old") return "StringToFile changed it";
        if (!CopyOrMoveFile(src, ro, false) || gwtest::ReadAll(ro) != "payload") return "CopyOrMoveFile refused";
        if (::chmod(ro.c_str(), 0444) != 0) return "chmod";
        if (!CreateEmptyFile(ro) || gwtest::ReadAll(ro) != "") return "CreateEmptyFile refused";
        return "";
    });
    EXPECT_EQ(result, "");
}

TEST(GeneralUtilsFiles, FileModes) {
    gwtest::TempDir dir;
    const std::string a = dir.file("a"), b = dir.file("b");
    gwtest::WriteAll(a, "");
    gwtest::WriteAll(b, "");
    ASSERT_EQ(::chmod(a.c_str(), 0664), 0);
    ASSERT_EQ(::chmod(b.c_str(), 0600), 0);
    // Copies a's permission bits onto b; a missing file on either side makes it false.
    EXPECT_TRUE(CopyFileMode(a, b));
    EXPECT_EQ(ModeOf(b), 0664u);
    EXPECT_FALSE(CopyFileMode(a, dir.file("missing")));
    EXPECT_FALSE(CopyFileMode(dir.file("missing"), b));

    EXPECT_TRUE(MakeExecutable(b));
    EXPECT_EQ(ModeOf(b), 0775u);  // 0664 with 0755 added
    EXPECT_FALSE(MakeExecutable(dir.file("missing")));
}

TEST(GeneralUtilsFiles, CompareFiles) {
    gwtest::TempDir dir;
    const auto f = [&](const std::string& name, const std::string& bytes) {
        gwtest::WriteAll(dir.file(name), bytes);
        return dir.file(name);
    };
    const std::string lf = f("lf", "a\nb\n"), crlf = f("crlf", "a\r\nb\r\n"), open = f("open", "a\nb");
    const std::string other = f("other", "a\nc\n"), longer = f("longer", "a\nb\n\n");
    // Equal files give 1, different ones 0 and an unreadable one 2. With false the comparison is
    // by lines, so LF against CRLF and a missing final newline still match, while an extra empty
    // line does not; with true the CR bytes count, so LF against CRLF differs, as does a change of
    // case.
    EXPECT_EQ(CompareFiles(lf, crlf, false), 1);
    EXPECT_EQ(CompareFiles(lf, open, false), 1);
    EXPECT_EQ(CompareFiles(lf, other, false), 0);
    EXPECT_EQ(CompareFiles(lf, longer, false), 0);
    EXPECT_EQ(CompareFiles(lf, crlf, true), 0);
    EXPECT_EQ(CompareFiles(lf, f("lf2", "a\nb\n"), true), 1);
    EXPECT_EQ(CompareFiles(lf, f("lf3", "a\nB\n"), true), 0);
    EXPECT_EQ(CompareFiles(lf, dir.file("missing"), true), 2);
    EXPECT_EQ(CompareFiles(dir.file("missing"), lf, false), 2);
}

// --- directories and programs -------------------------------------------------------------

// root/ with a.txt, b.dat, sub/ (c.txt, deep/ (d.txt)), other/; and a link back to root.
struct Tree {
    // Declared before root so it exists when root is initialized from it.
    gwtest::TempDir dir;
    std::string root = dir.file("root");
    Tree() {
        fs::create_directories(root + "/sub/deep");
        fs::create_directories(root + "/other");
        gwtest::WriteAll(root + "/a.txt", "aaa");
        gwtest::WriteAll(root + "/b.dat", "b");
        gwtest::WriteAll(root + "/sub/c.txt", "cc");
        gwtest::WriteAll(root + "/sub/deep/d.txt", "d");
        // sub/loop points back at root, so any walk that followed directory links would revisit
        // the tree without end.
        EXPECT_EQ(::symlink(root.c_str(), (root + "/sub/loop").c_str()), 0);
    }
};

// Takes its argument by value and sorts that copy, since the order entries come back in is not
// fixed.
std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

TEST(GeneralUtilsFiles, ListDirectoryEntries) {
    Tree t;
    TStringList list;
    // "kept?" must vanish: with false as last argument the list is replaced and holds full paths
    // of the direct entries only, without sub's contents.
    list.Add("kept?");
    ListDirectoryEntries(t.root, list, false);
    EXPECT_EQ(Sorted(Lines(list)),
              (std::vector<std::string>{t.root + "/a.txt", t.root + "/b.dat", t.root + "/other", t.root + "/sub"}));
    // With true the entries are appended, so deep's single file makes 4 + 1 = 5, and a missing
    // directory adds nothing.
    ListDirectoryEntries(t.root + "/sub/deep/", list, true);
    EXPECT_EQ(list.Count(), 5);
    EXPECT_EQ(list[4], t.root + "/sub/deep/d.txt");
    ListDirectoryEntries(t.root + "/missing", list, true);
    EXPECT_EQ(list.Count(), 5);

    InDirectory here(t.root + "/sub/deep");
    // An empty name lists the current directory, and the entries still come back as full paths.
    ListDirectoryEntries("", list, false);
    EXPECT_EQ(Lines(list), std::vector<std::string>{GetCurrentDir() + "/d.txt"});
}

TEST(GeneralUtilsFiles, ListDirectoriesRecursiveIsBreadthFirstAndStaysInTheTree) {
    Tree t;
    TStringList list;
    // The start comes first and every directory carries a trailing slash; each level's directories
    // come before the next level's.
    ASSERT_TRUE(ListDirectoriesRecursive(t.root, false, list));
    ASSERT_EQ(list.Count(), 4);  // the link back to the root is not a level
    EXPECT_EQ(list[0], t.root + "/");
    EXPECT_EQ(Sorted({list[1], list[2]}), (std::vector<std::string>{t.root + "/other/", t.root + "/sub/"}));
    EXPECT_EQ(list[3], t.root + "/sub/deep/");

    // With true the files are listed too, and the link sub/loop appears as a plain entry without a
    // slash rather than being entered.
    ASSERT_TRUE(ListDirectoriesRecursive(t.root + "/sub/", true, list));
    EXPECT_EQ(list[0], t.root + "/sub/");
    EXPECT_EQ(Sorted(Lines(list)),
              (std::vector<std::string>{t.root + "/sub/", t.root + "/sub/c.txt", t.root + "/sub/deep/",
                                        t.root + "/sub/deep/d.txt", t.root + "/sub/loop"}));
    const auto pos = [&](const std::string& s) { return std::find(list.Lines().begin(), list.Lines().end(), s); };
    EXPECT_LT(pos(t.root + "/sub/deep/"), pos(t.root + "/sub/deep/d.txt"));

    // An empty name fails and leaves the list empty; a plain file as start fails too.
    EXPECT_FALSE(ListDirectoriesRecursive("", false, list));
    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(ListDirectoriesRecursive(t.root + "/a.txt", false, list));
}

TEST(GeneralUtilsFiles, DeleteFilesInDirectoryRemovesLinksNotTargets) {
    Tree t;
    const std::string outside = t.dir.file("outside");
    fs::create_directory(outside);
    gwtest::WriteAll(outside + "/keep.txt", "k");
    ASSERT_EQ(::symlink((outside + "/keep.txt").c_str(), (t.root + "/file-link").c_str()), 0);
    ASSERT_EQ(::symlink(outside.c_str(), (t.root + "/dir-link").c_str()), 0);

    // Files and links in the directory itself are removed, links as links, so the file and
    // directory they point to survive; subdirectories other and sub are kept.
    EXPECT_TRUE(DeleteFilesInDirectory(t.root));
    std::vector<std::string> left;
    ListDirectory(t.root, left);
    EXPECT_EQ(Sorted(left), (std::vector<std::string>{"other", "sub"}));
    EXPECT_EQ(gwtest::ReadAll(outside + "/keep.txt"), "k");

    // An empty name fails, while a missing or already empty directory counts as success.
    EXPECT_FALSE(DeleteFilesInDirectory(""));
    EXPECT_TRUE(DeleteFilesInDirectory(t.root + "/missing"));
    EXPECT_TRUE(DeleteFilesInDirectory(t.root + "/other"));
}

TEST(GeneralUtilsFiles, DeleteDirectoryTreeNeverLeavesTheTree) {
    Tree t;
    const std::string outside = t.dir.file("outside");
    fs::create_directories(outside + "/inner");
    gwtest::WriteAll(outside + "/inner/keep.txt", "k");
    ASSERT_EQ(::symlink(outside.c_str(), (t.root + "/sub/deep/out").c_str()), 0);

    // With true the tree is emptied but its root kept; the link out inside sub/deep is removed as
    // a link, so the directory it points to keeps its content.
    EXPECT_TRUE(DeleteDirectoryTree(t.root, true));
    EXPECT_TRUE(DirectoryExists(t.root));
    std::vector<std::string> left;
    ListDirectory(t.root, left);
    EXPECT_TRUE(left.empty());
    EXPECT_EQ(gwtest::ReadAll(outside + "/inner/keep.txt"), "k");

    // With false the root goes too, a trailing slash is accepted, and deleting something already
    // gone succeeds.
    EXPECT_TRUE(DeleteDirectoryTree(t.root + "/", false));
    EXPECT_FALSE(DirectoryExists(t.root));
    EXPECT_TRUE(DeleteDirectoryTree(t.root, false));  // nothing left to delete
    EXPECT_EQ(gwtest::ReadAll(outside + "/inner/keep.txt"), "k");
}

TEST(GeneralUtilsFiles, CopyDirectoryFiles) {
    Tree t;
    // Only plain files matching the mask in the mask's own directory are copied, so dir.txt and
    // sub/c.txt are not; false keeps the sources.
    fs::create_directory(t.root + "/dir.txt");  // matches the mask but is no file
    const std::string dst = t.dir.file("dst/");
    ASSERT_TRUE(CopyDirectoryFiles(t.root + "/*.txt", dst, false));
    std::vector<std::string> names;
    ListDirectory(dst, names);
    EXPECT_EQ(names, std::vector<std::string>{"a.txt"});
    EXPECT_TRUE(FileExists(t.root + "/a.txt"));

    fs::create_directories(t.dir.file("one/only"));
    gwtest::WriteAll(t.dir.file("one/only/e.txt"), "e");
    // With true the files are moved, leaving the source gone.
    ASSERT_TRUE(CopyDirectoryFiles(t.dir.file("one//*.txt"), dst, true));  // "//" expands to the subdirectory
    EXPECT_EQ(gwtest::ReadAll(dst + "e.txt"), "e");
    EXPECT_FALSE(FileExists(t.dir.file("one/only/e.txt")));  // moved

    // A target without a trailing delimiter takes only the first matching file, under its name.
    ASSERT_TRUE(CopyDirectoryFiles(t.root + "/*", t.dir.file("single"), false));
    const std::string single = gwtest::ReadAll(t.dir.file("single"));
    EXPECT_TRUE(single == "aaa" || single == "b") << single;

    // A mask ending in a delimiter, a mask that matches nothing, and an empty source or target all
    // fail.
    EXPECT_FALSE(CopyDirectoryFiles(t.root + "/", dst, false));
    EXPECT_FALSE(CopyDirectoryFiles(t.root + "/*.none", dst, false));
    EXPECT_FALSE(CopyDirectoryFiles("", dst, false));
    EXPECT_FALSE(CopyDirectoryFiles(t.root + "/*", "", false));

    // A mask without a directory is looked up, and copied from, in the current directory.
    InDirectory here(t.root + "/sub/deep");
    ASSERT_TRUE(CopyDirectoryFiles("*.txt", dst, false));
    EXPECT_EQ(gwtest::ReadAll(dst + "d.txt"), "d");
}

TEST(GeneralUtilsFiles, PickFileByCriterion) {
    gwtest::TempDir dir;
    const std::string root = dir.path().string() + "/";
    struct File {
        std::string name, bytes;
        int64_t seconds;
    } files[] = {{"m.log", "12", 2000}, {"b.log", "1234", 1000}, {"x.log", "1", 3000}, {"z.txt", "123456", 4000}};
    for (const auto& f : files) {
        gwtest::WriteAll(root + f.name, f.bytes);
        // Access and modification times are both set to the given seconds, giving each file a
        // fixed, distinct time for the T criterion.
        const timespec times[2] = {{f.seconds, 0}, {f.seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (root + f.name).c_str(), times, 0), 0);
    }
    fs::create_directory(root + "zz.log");  // directories are never chosen
    std::vector<std::string> order;
    // Keeps only the one-letter .log names in the listing's order, against which the "?" case and
    // the size tie below are checked.
    ListDirectory(root, order);  // the search's own order decides "first found"
    order.erase(std::remove_if(order.begin(), order.end(),
                               [](const std::string& n) { return n.size() != 5 || n.substr(1) != ".log"; }),
                order.end());

    struct Case {
        char letter;
        std::string chosen;
    } cases[] = {{'N', "x.log"}, {'n', "b.log"}, {'S', "b.log"}, {'s', "x.log"},
                 {'T', "x.log"}, {'t', "b.log"}, {'?', order.front()}};
    for (const auto& c : cases) {
        std::string r;
        PickFileByCriterion(r, dir.path().string(), "*.log", c.letter);
        EXPECT_EQ(r, root + c.chosen) << c.letter;
    }

    // Equal sizes: the one the search returned first stays.
    gwtest::WriteAll(root + "m.log", "1234");
    std::string r;
    PickFileByCriterion(r, root, "*.log", 'S');
    EXPECT_EQ(r, root + *std::find_if(order.begin(), order.end(), [](const std::string& n) { return n != "x.log"; }));

    // No match, or an empty directory name, gives an empty result.
    PickFileByCriterion(r, root, "*.none", 'S');
    EXPECT_EQ(r, "");
    PickFileByCriterion(r, "", "*", 'S');
    EXPECT_EQ(r, "");
}

TEST(GeneralUtilsFiles, ForceDirectoryPath) {
    gwtest::TempDir dir;
    // Every missing level is created and backslashes count as delimiters, so "\x\y" makes x/y; an
    // existing path or an empty one succeeds, a plain file in the way fails, and relative paths
    // start from the current directory.
    EXPECT_TRUE(ForceDirectoryPath(dir.file("a/b/c/")));
    EXPECT_TRUE(DirectoryExists(dir.file("a/b/c")));
    EXPECT_TRUE(ForceDirectoryPath(dir.path().string() + "\\x\\y"));
    EXPECT_TRUE(DirectoryExists(dir.file("x/y")));
    EXPECT_TRUE(ForceDirectoryPath(dir.file("a/b")));
    EXPECT_TRUE(ForceDirectoryPath(""));
    gwtest::WriteAll(dir.file("file"), "x");
    EXPECT_FALSE(ForceDirectoryPath(dir.file("file/below")));

    InDirectory here(dir.path().string());
    EXPECT_TRUE(ForceDirectoryPath("rel/one"));
    EXPECT_TRUE(DirectoryExists(dir.file("rel/one")));
}

TEST(GeneralUtilsFiles, ExecuteProgramPassesArgumentsWithoutAShell) {
    gwtest::TempDir dir;
    // A program whose name a shell would split and run twice; it writes its arguments, one per line.
    const std::string program = dir.file("show args; touch pwned");
    const std::string out = dir.file("out.txt");
    // The script takes its first argument as the output file and writes each remaining argument on
    // its own line, so the output shows exactly how the argument text was split.
    gwtest::WriteAll(program, "#!/bin/sh\nout=$1\nshift\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$out\"\n");
    ASSERT_TRUE(MakeExecutable(program));

    // Arguments split on spaces and tabs; single or double quotes group words and are removed even
    // mid-word, so a"b c"d becomes "ab cd" and '' an empty argument, while $, backticks and ;|&>
    // pass through as plain characters.
    ExecuteProgramQuietly(program, "'" + out + "'  plain \"two words\" a\"b c\"d '' $(touch x) ;|&>y \t`id`");
    EXPECT_EQ(gwtest::ReadAll(out), "plain\ntwo words\nab cd\n\n$(touch\nx)\n;|&>y\n`id`\n");
    std::vector<std::string> names;
    ListDirectory(dir.path().string(), names);
    // Only the output and the program exist afterwards, so nothing in the program name or
    // arguments ran as a command.
    EXPECT_EQ(Sorted(names), (std::vector<std::string>{"out.txt", "show args; touch pwned"}));

    ExecuteProgramQuietly(dir.file("missing program"), "a b");  // ignored
    ExecuteProgramQuietly("", "");
}

}  // namespace

/*
 * Tests the platform layer's text helpers (integer parsing, trimming, case, locale comparison and
 * sort keys), TStringList, memory and file streams, and above all whole-file saves through
 * WriteFileAtomically, WholeFileWriter and DirectoryWriter. A save either goes through a temporary
 * file beside the final target or rewrites the file in place; the tests check that the old bytes,
 * the mode, the owner, hard links and symlinks survive. fileio::FailNthChange makes the n-th
 * change fail with a chosen errno, and fileio::LastError reports the reason. Checks that need
 * another user run in a forked child or under gwtest::RunAsUser and answer an empty string or a
 * message. Tests that change LC_COLLATE, the umask or the replace check set them back.
 */
#include "platform/sysutils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <random>
#include <string>
#include <vector>

#include "platform/classes.h"
#include "platform/fileio.h"
#include "tests/support/asuser.h"
#include "tests/support/tempdir.h"

namespace {

// Only leading blanks and one sign are accepted before the decimal digits, and the value must fit
// int32_t. A trailing blank, a second sign, a hex prefix or an exponent all fail.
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
        // The sentinel value 12345 shows that a failed parse leaves the output variable untouched.
        int32_t v = 12345;
        EXPECT_EQ(TryStrToInt(c.text, v), c.ok) << c.text;
        if (c.ok) EXPECT_EQ(v, c.value) << c.text;
        else EXPECT_EQ(v, 12345) << c.text;
    }
    // Where TryStrToInt returns false, StrToInt throws EConvertError instead.
    EXPECT_THROW(StrToInt("x"), EConvertError);
}

TEST(TextHelpers, TrimAndCaseTouchOnlyTheirBytes) {
    // Control bytes such as \x01 and NUL are trimmed along with blanks, tab and newline.
    EXPECT_EQ(Trim(std::string("\x01 a b\t\n", 7)), "a b");
    EXPECT_EQ(Trim(std::string("\0x\0", 3)), "x");
    EXPECT_EQ(TrimLeft("  a "), "a ");
    EXPECT_EQ(TrimRight("  a "), "  a");
    // Only ASCII letters change case, so the byte \xe4 and '{' pass through unchanged, and
    // SameTextAscii does not match \xe4 with \xc4.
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
    // Comparison goes on past an embedded NUL, so the NUL does not end the text. A text with a
    // trailing NUL sorts after the same text without one.
    EXPECT_LT(CompareLocaleText(std::string("a\0b", 3), std::string("a\0c", 3)), 0);
    EXPECT_GT(CompareLocaleText(std::string("a\0", 2), "a"), 0);
    // The two texts differ only after the NUL, and the comparison must not call them equal even
    // where a locale might rank them the same.
    EXPECT_NE(CompareLocaleText(std::string("a\0b", 3), std::string("a\0a", 3)), 0);
}

// The collations to try: the byte order, C.UTF-8 where it is installed, and whatever the
// environment names (a run with LC_ALL set to a real language checks its strxfrm keys).
std::vector<std::string> AvailableCollations() {
    std::vector<std::string> names;
    // The name is copied into a std::string because the pointer setlocale returns may be
    // overwritten by the next setlocale call.
    const std::string saved = std::setlocale(LC_COLLATE, nullptr);
    for (const char* wanted : {"C", "C.UTF-8", ""}) {
        const char* got = std::setlocale(LC_COLLATE, wanted);
        // A null result means the locale is not installed. Duplicates are dropped because the
        // empty name may resolve to one already listed, such as C.
        if (got && std::find(names.begin(), names.end(), got) == names.end()) names.push_back(got);
    }
    // The caller's collation is put back before returning.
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
    // Each text joins 0 to 4 random pieces.
    auto text = [&] {
        std::string s;
        for (int n = static_cast<int>(random() % 5); n > 0; --n) s += pieces[random() % pieces.size()];
        return s;
    };
    const std::string saved = std::setlocale(LC_COLLATE, nullptr);
    for (const std::string& collation : AvailableCollations()) {
        ASSERT_TRUE(std::setlocale(LC_COLLATE, collation.c_str()));
        // These fixed texts make sure that empty, lone-NUL and trailing-NUL texts are always among
        // those compared.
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
                // Equal keys must mean equal texts, so no two different texts may share a key.
                ASSERT_EQ(keys[i] == keys[j], texts[i] == texts[j]) << collation;
                if (exact) {
                    // Only the signs are compared, because compare and CompareLocaleText may
                    // return any magnitude.
                    ASSERT_EQ(sign(keys[i].compare(keys[j])), sign(CompareLocaleText(texts[i], texts[j])))
                        << collation << ": '" << texts[i] << "' and '" << texts[j] << "'";
                }
            }
        }
    }
    // The C and POSIX locales must both report byte collation.
    for (const char* bytes : {"C", "POSIX"}) {
        ASSERT_TRUE(std::setlocale(LC_COLLATE, bytes));
        EXPECT_TRUE(LocaleCollatesByBytes()) << bytes;
    }
    // The caller's LC_COLLATE is put back so that later tests see the original locale.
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
        // CR LF, a lone CR and LF each end one line, a final break adds no empty line, and a NUL
        // stays inside its line.
        EXPECT_EQ(l.Lines(), c.lines) << c.text;
    }
    TStringList l;
    l.Add("a");
    l.Add("");
    // GetText writes a LF after every line, the last one included, so "a" and "" give "a\n\n".
    EXPECT_EQ(l.GetText(), "a\n\n");
    // With two lines, Delete(2) and Insert(3) are out of range, and so is a negative index in
    // Exchange.
    EXPECT_THROW(l.Delete(2), EListError);
    EXPECT_THROW(l.Insert(3, "x"), EListError);
    EXPECT_THROW(l.Exchange(0, -1), EListError);
    // Insert at the count appends, giving a, "", z, and exchanging 0 and 2 gives z, "", a.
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
    // Reading from position 1 asks for 8 bytes but gets only the 4 that are left, and Read returns
    // that count.
    EXPECT_EQ(m.Read(buf, 8), 4);
    EXPECT_EQ(std::string(buf, 4), "ello");
    m.SetSize(2);
    // After the read the position was 5, so shrinking the size to 2 pulls it back to 2.
    EXPECT_EQ(m.GetPosition(), 2);
    m.SaveToFile(dir.file("m"));
    EXPECT_EQ(gwtest::ReadAll(dir.file("m")), "he");

    {
        TFileStream f(dir.file("f"), fmCreate);
        f.WriteBuffer("abcdef", 6);
        // The file is cut to "abc"; seeking to the end and writing "Z" gives "abcZ".
        f.SetSize(3);
        EXPECT_EQ(f.GetSize(), 3);
        f.Seek(0, TSeekOrigin::soEnd);
        f.WriteBuffer("Z", 1);
        TMemoryStream copy;
        // CopyFrom with a count of 0 copies all 4 bytes even though f was positioned at its end.
        EXPECT_EQ(copy.CopyFrom(f, 0), 4);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(copy.Memory()), 4), "abcZ");
    }
    EXPECT_THROW(TFileStream(dir.file("missing"), fmOpenRead), EFOpenError);
    EXPECT_THROW(TFileStream(dir.path().string(), fmOpenRead), EFOpenError);
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    // Opening a FIFO for reading with no writer blocks under POSIX, so refusing it up front keeps
    // the constructor from hanging.
    EXPECT_THROW(TFileStream(dir.file("fifo"), fmOpenRead), EFOpenError);  // never blocks
    TFileStream ro(dir.file("f"), fmOpenRead);
    // A read-only stream writes nothing and returns 0, and ReadBuffer throws when fewer than the 5
    // asked bytes are there.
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
    // The replacement keeps the old file's 0640 mode.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_FALSE(WriteFileAtomically(dir.file("no/such/dir"), std::string("x")));
    // Neither a missing directory nor a directory name as target can be saved to, and neither
    // failure may leave a temporary file.
    EXPECT_FALSE(WriteFileAtomically(dir.path().string(), std::string("x")));
    std::vector<std::string> names;
    ASSERT_TRUE(ListDirectory(dir.path().string(), names));
    EXPECT_EQ(names, std::vector<std::string>{"t.db"});  // no temporary left behind
    EXPECT_EQ(FileSizeOf(name), 9);
    EXPECT_EQ(FileSizeOf(dir.file("nothing")), -1);
    EXPECT_TRUE(FileExists(name));
    // FileExists is false for a directory, and DirectoryExists covers that case.
    EXPECT_FALSE(FileExists(dir.path().string()));
    EXPECT_TRUE(DirectoryExists(dir.path().string()));
}

// --- whole-file writes through links, permissions, long names and faults ------------------

std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    ListDirectory(dir, names);
    std::sort(names.begin(), names.end());
    return names;
}

// Uses lstat, so a symlink is described itself and not its target. On failure the zeroed struct is
// returned.
struct stat LStat(const std::string& name) {
    struct stat st {};
    ::lstat(name.c_str(), &st);
    return st;
}

std::string LinkText(const std::string& name) {
    std::string text(4096, '\0');
    // readlink does not add a terminating NUL, so the buffer is cut to the returned length, or to
    // nothing on error.
    const ssize_t n = ::readlink(name.c_str(), text.data(), text.size());
    text.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return text;
}

// Used both as uid and as gid when the tests give up root or hand files to an unprivileged owner.
constexpr uid_t Nobody = 65534;

// Runs the check as a user who owns nothing here: in a child that gives up root when the
// tests run as root (a root process may write in any directory), in this process otherwise.
// The check answers '' or what went wrong; "skip" when the child could not change its user.
std::string RunUnprivileged(const std::function<std::string()>& check) {
    if (::geteuid() != 0) return check();
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child < 0) return "no fork";
    // The child drops its supplementary groups and its gid before its uid, because once the uid is
    // no longer root it can change neither.
    if (child == 0) {
        ::close(pipeFds[0]);
        std::string answer = "skip";
        if (::setgroups(0, nullptr) == 0 && ::setresgid(Nobody, Nobody, Nobody) == 0 &&
            ::setresuid(Nobody, Nobody, Nobody) == 0)
            answer = check();
        (void)!::write(pipeFds[1], answer.data(), answer.size());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string answer;
    char buf[256];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buf, sizeof buf)) > 0) answer.append(buf, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that ended by a signal gives no trustworthy answer.
    return WIFEXITED(status) ? answer : "the child died";
}

// The content in pieces of at most 4 bytes, as a streamed save hands it over.
std::vector<TBytePiece> PiecesOf(const std::string& bytes) {
    std::vector<TBytePiece> pieces;
    // The pieces point into bytes, so bytes must outlive them; 10 bytes give pieces of 4, 4 and 2.
    for (size_t at = 0; at < bytes.size(); at += 4) pieces.push_back({bytes.data() + at, std::min<size_t>(4, bytes.size() - at)});
    return pieces;
}

// Makes each change of one save fail in turn (ENOSPC, not sticky). Every time the save either
// fails with that reason and leaves the old bytes, or succeeds with the new ones, and the
// directory holds no new entry. The new bytes go in small pieces, each a write of its own.
// '' or what went wrong.
std::string EachFaultLeavesOldOrNew(const std::string& name, const std::string& fresh) {
    const std::string old = gwtest::ReadAll(name);
    const std::string dir = ExtractFilePath(name);
    const std::vector<std::string> before = Entries(dir);
    // Each round arms a fault at the n-th change. The loop ends at the first n the save never
    // reaches, and by then every change has failed once.
    for (int64_t n = 1; n < 100; ++n) {
        // The old bytes are written back each round because a successful round leaves the fresh
        // ones.
        gwtest::WriteAll(name, old);
        fileio::FailNthChange(n, ENOSPC);
        fileio::ClearLastError();
        const bool saved = WriteFileAtomically(name, PiecesOf(fresh));
        // The fault counts as fired when the save made at least n changes.
        const bool fired = fileio::ChangeCount() >= n;
        // The fault is disarmed before the checks, so that reading the file and listing the
        // directory are not hit by it.
        fileio::FailNthChange(0, 0);
        const std::string now = gwtest::ReadAll(name);
        const std::string at = "change " + std::to_string(n) + ": ";
        if (saved && now != fresh) return at + "saved, but the file holds '" + now + "'";
        if (!saved && now != old) return at + "failed, but the file holds '" + now + "'";
        if (!saved && fileio::LastError() != ENOSPC) return at + "failed without its reason";
        if (Entries(dir) != before) return at + "the directory changed";
        // The first save that never reached change n must succeed, and its success ends the
        // search.
        if (!fired) return saved ? std::string() : at + "failed without a fault";
    }
    return "never finished";
}

// A save killed part-way, as a crash would leave it: the child runs into its file size limit
// while it writes the temporary file.
void KillASave(const std::string& name) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child gets no core file, and SIGXFSZ keeps its default action of killing the
        // process. The 4096-byte file size limit is far below the 65536-byte save, so the child
        // dies while writing its temporary file.
        const rlimit noCore{0, 0}, small{4096, 4096};
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::signal(SIGXFSZ, SIG_DFL);
        ::setrlimit(RLIMIT_FSIZE, &small);
        WriteFileAtomically(name, std::string(1 << 16, 'x'));
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // The child must have died from SIGXFSZ; an ordinary exit would mean the save stopped on its
    // own.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
}

// The entries of dir that are not in before.
std::vector<std::string> NewEntries(const std::string& dir, const std::vector<std::string>& before) {
    std::vector<std::string> added;
    for (const std::string& e : Entries(dir))
        if (std::find(before.begin(), before.end(), e) == before.end()) added.push_back(e);
    return added;
}

TEST(WholeFileWrites, ALinkIsWrittenThroughToItsFinalTargetAndStaysALink) {
    struct Link {
        const char* name;
        std::string text;  // "@" stands for the directory of the test
    };
    struct Case {
        const char* what;
        std::vector<Link> links;
        const char* through;
        const char* target;
    } cases[] = {
        {"absolute", {{"a/abs", "@/b/real.db"}}, "a/abs", "b/real.db"},
        {"relative", {{"a/rel", "../b/real.db"}}, "a/rel", "b/real.db"},
        {"chain", {{"a/first", "second"}, {"a/second", "@/b/hop"}, {"b/hop", "real.db"}}, "a/first", "b/real.db"},
        {"dangling", {{"a/dangling", "../b/new.db"}}, "a/dangling", "b/new.db"},
    };
    for (const Case& c : cases) {
        gwtest::TempDir dir;
        const std::string root = dir.path().string();
        ASSERT_TRUE(CreateDir(dir.file("a")) && CreateDir(dir.file("b")));
        gwtest::WriteAll(dir.file("b/real.db"), "old");
        ::chmod(dir.file("b/real.db").c_str(), 0604);
        for (const Link& l : c.links) {
            std::string text = l.text;
            if (text[0] == '@') text = root + text.substr(1);
            ASSERT_EQ(::symlink(text.c_str(), dir.file(l.name).c_str()), 0);
        }
        const std::vector<std::string> inA = Entries(dir.file("a"));
        // A target whose size reads as -1 does not exist yet, so the save creates it.
        const bool created = FileSizeOf(dir.file(c.target)) < 0;

        ASSERT_TRUE(WriteFileAtomically(dir.file(c.through), std::string("new bytes"))) << c.what;
        EXPECT_EQ(gwtest::ReadAll(dir.file(c.target)), "new bytes") << c.what;
        EXPECT_TRUE(S_ISREG(LStat(dir.file(c.target)).st_mode)) << c.what;
        if (!created) {
            // Only a file that existed before must keep its 0604 mode.
            EXPECT_EQ(LStat(dir.file(c.target)).st_mode & 07777, 0604u) << c.what;
        }
        for (const Link& l : c.links) {
            EXPECT_TRUE(S_ISLNK(LStat(dir.file(l.name)).st_mode)) << c.what << " " << l.name;
            // Each link keeps its text, absolute where it was given with '@' and relative
            // otherwise.
            EXPECT_EQ(LinkText(dir.file(l.name))[0] == '/', l.text[0] == '@') << c.what << " " << l.name;
        }
        EXPECT_EQ(Entries(dir.file("a")), inA) << c.what << ": nothing left beside the link";
        std::vector<std::string> inB = {"real.db"};
        for (const Link& l : c.links)
            if (std::string(l.name).rfind("b/", 0) == 0) inB.push_back(std::string(l.name).substr(2));
        // Directory b may hold only real.db, the links that live in b and a newly created target,
        // so no temporary file may be left there.
        if (created) inB.push_back(ExtractFileName(c.target));
        std::sort(inB.begin(), inB.end());
        EXPECT_EQ(Entries(dir.file("b")), inB) << c.what;
    }
}

TEST(WholeFileWrites, TargetsThatAreNoFileAreRefusedUntouched) {
    gwtest::TempDir dir;
    ASSERT_TRUE(CreateDir(dir.file("sub")));
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("loop2", dir.file("loop1").c_str()), 0);
    ASSERT_EQ(::symlink("loop1", dir.file("loop2").c_str()), 0);
    ASSERT_EQ(::symlink("sub", dir.file("tosub").c_str()), 0);
    const std::vector<std::string> before = Entries(dir.path().string());
    const std::string names[] = {dir.file("sub"), dir.file("sub/"), dir.file("fifo"), dir.file("loop1"),
                                 dir.file("tosub"), dir.file("missing/x"), "", std::string("a\0b", 3)};
    for (const std::string& name : names) {
        fileio::ClearLastError();
        EXPECT_FALSE(WriteFileAtomically(name, std::string("x"))) << name;  // a fifo never blocks
        // Each refusal must leave a reason in LastError.
        EXPECT_NE(fileio::LastError(), 0) << name;
    }
    EXPECT_EQ(Entries(dir.path().string()), before);
    EXPECT_TRUE(Entries(dir.file("sub")).empty());
}

TEST(WholeFileWrites, ModeOwnerAndHardLinksAreKept) {
    gwtest::TempDir dir;
    const std::string name = dir.file("t.db"), other = dir.file("other name");
    gwtest::WriteAll(name, "0123456789");
    ASSERT_EQ(::chmod(name.c_str(), 0640), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        // Only root can give the file to another owner, so the owner checks run as root only.
        ASSERT_EQ(::chown(name.c_str(), Nobody, Nobody), 0);
    }
    ASSERT_TRUE(WriteFileAtomically(name, std::string("renamed over")));
    EXPECT_EQ(LStat(name).st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(LStat(name).st_uid, Nobody);
        EXPECT_EQ(LStat(name).st_gid, static_cast<gid_t>(Nobody));
    }

    // A new file takes the usual mode under the process's mask.
    const mode_t mask = ::umask(027);
    const bool made = WriteFileAtomically(dir.file("new.db"), std::string("n"));
    ::umask(mask);
    ASSERT_TRUE(made);
    EXPECT_EQ(LStat(dir.file("new.db")).st_mode & 07777, 0640u);

    // Both names of a file see every save, and stay one file.
    ASSERT_EQ(::link(name.c_str(), other.c_str()), 0);
    const ino_t inode = LStat(name).st_ino;
    // The longer, shorter and empty contents exercise growing and truncating the file in place.
    for (const std::string fresh : {"a longer content than before", "short", ""}) {
        ASSERT_TRUE(WriteFileAtomically(name, fresh)) << fresh;
        EXPECT_EQ(gwtest::ReadAll(other), fresh);
        EXPECT_EQ(LStat(name).st_ino, inode);
        EXPECT_EQ(LStat(other).st_ino, inode);
        EXPECT_EQ(LStat(name).st_mode & 07777, 0640u);
    }
    gwtest::WriteAll(name, "0123456789");
    for (const char* fresh : {"a longer content than before", "short"}) {
        EXPECT_EQ(EachFaultLeavesOldOrNew(name, fresh), "") << "hard link, " << fresh;
        EXPECT_EQ(LStat(other).st_ino, inode);
    }
    ASSERT_EQ(::unlink(other.c_str()), 0);
    // With the second name gone, the faults are run once more for the case where the file may be
    // replaced.
    EXPECT_EQ(EachFaultLeavesOldOrNew(name, "renamed over again"), "");
}

TEST(WholeFileWrites, AWritableFileInADirectoryThatTakesNoNewEntryIsRewrittenInPlace) {
    gwtest::TempDir dir;
    const std::string ro = dir.file("ro"), name = dir.file("ro/t.db");
    ASSERT_TRUE(CreateDir(ro));
    gwtest::WriteAll(name, "0123456789");
    if (::geteuid() == 0) {
        // The child that gives up root must reach the file, and own it.
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        ASSERT_EQ(::chown(name.c_str(), Nobody, Nobody), 0);
    }
    // The directory takes no new entry, so no temporary file fits beside the target, yet the file
    // itself stays writable.
    ASSERT_EQ(::chmod(ro.c_str(), 0555), 0);
    const ino_t inode = LStat(name).st_ino;
    const std::string answer = RunUnprivileged([&]() -> std::string {
        for (const std::string fresh : {"a longer content than before", "short"}) {
            if (!WriteFileAtomically(name, fresh)) return "refused: " + fileio::LastErrorText();
            if (gwtest::ReadAll(name) != fresh) return "holds " + gwtest::ReadAll(name);
            if (LStat(name).st_ino != inode) return "replaced";
            const std::string faults = EachFaultLeavesOldOrNew(name, fresh + "!");
            if (!faults.empty()) return faults;
        }
        fileio::ClearLastError();
        // A new file in the same directory must still be refused, with EACCES.
        if (WriteFileAtomically(ro + "/new.db", std::string("x"))) return "made a new file";
        if (fileio::LastError() != EACCES) return "new file: " + fileio::LastErrorText();
        return std::string();
    });
    ::chmod(ro.c_str(), 0755);
    if (answer == "skip") GTEST_SKIP() << "cannot give up root here";
    EXPECT_EQ(answer, "");
    EXPECT_EQ(Entries(ro), std::vector<std::string>{"t.db"});
}

TEST(WholeFileWrites, NamesUpToTheFileSystemsLimitCanBeSaved) {
    gwtest::TempDir dir;
    // Under the usual NAME_MAX of 255 this is the longest allowed name, so the save must work even
    // though a temporary name beside it cannot be longer.
    const std::string longest = dir.file(std::string(255, 'n'));
    ASSERT_TRUE(WriteFileAtomically(longest, std::string("first"))) << fileio::LastErrorText();
    ASSERT_TRUE(WriteFileAtomically(longest, std::string("second"))) << fileio::LastErrorText();
    EXPECT_EQ(gwtest::ReadAll(longest), "second");
    EXPECT_EQ(Entries(dir.path().string()), std::vector<std::string>{std::string(255, 'n')});
    EXPECT_FALSE(WriteFileAtomically(dir.file(std::string(256, 'n')), std::string("x")));
    EXPECT_EQ(fileio::LastError(), ENAMETOOLONG);
}

TEST(WholeFileWrites, TheNextSaveRemovesWhatAKilledSaveOfTheSameTargetLeft) {
    gwtest::TempDir dir;
    const std::string d = dir.path().string() + "/";
    ASSERT_TRUE(CreateDir(d + "links") && CreateDir(d + "files"));
    const std::string name = d + "files/t.db", other = d + "files/other.db", link = d + "links/to-t";
    gwtest::WriteAll(name, "old");
    gwtest::WriteAll(other, "other");
    ASSERT_EQ(::symlink("../files/t.db", link.c_str()), 0);
    const std::vector<std::string> clean = Entries(d + "files");

    // The killed save goes through the link, and its leftover must lie in files, beside the
    // target.
    KillASave(link);  // its temporary file lies beside the target, not beside the link
    const std::vector<std::string> leftOfT = NewEntries(d + "files", clean);
    ASSERT_EQ(leftOfT.size(), 1u);
    EXPECT_EQ(Entries(d + "links"), std::vector<std::string>{"to-t"});
    EXPECT_EQ(gwtest::ReadAll(name), "old");
    // A second killed save, on the other file, leaves a leftover of its own.
    KillASave(other);
    std::vector<std::string> withOther = clean;
    withOther.push_back(leftOfT[0]);
    const std::vector<std::string> leftOfOther = NewEntries(d + "files", withOther);
    ASSERT_EQ(leftOfOther.size(), 1u);

    // Entries named as the target's temporary files that are no regular file of ours stay.
    std::string decoy = leftOfT[0];
    // The search for the dot starts at 1 so that a leading dot is skipped. The six characters
    // after the dot are swapped for z's and y's, which gives two look-alike names: a symlink
    // pointing at victim and a directory.
    const size_t dot = decoy.find('.', 1);
    ASSERT_NE(dot, std::string::npos);
    const std::string linkDecoy = decoy.replace(dot + 1, 6, "zzzzzz");
    const std::string dirDecoy = std::string(linkDecoy).replace(dot + 1, 6, "yyyyyy");
    ASSERT_EQ(::symlink("../victim", (d + "files/" + linkDecoy).c_str()), 0);
    ASSERT_TRUE(CreateDir(d + "files/" + dirDecoy));
    gwtest::WriteAll(d + "victim", "victim");

    // The save through the link removes only the target's own leftover. It keeps the other file's
    // leftover and both look-alikes, and it never follows the decoy link to victim.
    ASSERT_TRUE(WriteFileAtomically(link, std::string("fresh")));
    EXPECT_EQ(gwtest::ReadAll(name), "fresh");
    std::vector<std::string> expected = clean;
    for (const std::string& e : {leftOfOther[0], linkDecoy, dirDecoy}) expected.push_back(e);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Entries(d + "files"), expected) << "only the target's own leftover goes";
    EXPECT_EQ(gwtest::ReadAll(d + "victim"), "victim");

    if (::geteuid() == 0) {
        // Another user's file of that name stays.
        ASSERT_EQ(::chown((d + "files/" + leftOfOther[0]).c_str(), Nobody, Nobody), 0);
        ASSERT_TRUE(WriteFileAtomically(other, std::string("other 2")));
        EXPECT_EQ(FileSizeOf(d + "files/" + leftOfOther[0]) >= 0, true);
        // The leftover goes back to root, and the next save removes it.
        ASSERT_EQ(::chown((d + "files/" + leftOfOther[0]).c_str(), 0, 0), 0);
    }
    ASSERT_TRUE(WriteFileAtomically(other, std::string("other 3")));
    EXPECT_EQ(FileSizeOf(d + "files/" + leftOfOther[0]), -1);
}

TEST(WholeFileWrites, AStreamedWriteBecomesTheFileOnlyWhenCommitted) {
    gwtest::TempDir dir;
    const std::string root = dir.path().string();
    const std::string name = dir.file("t.db"), other = dir.file("other name");
    gwtest::WriteAll(name, "old bytes");
    const std::vector<std::string> clean = Entries(root);
    {
        WholeFileWriter file;
        // Until Commit, the bytes go to one temporary file beside the target, while the target
        // keeps its old bytes.
        ASSERT_TRUE(file.Open(name));
        ASSERT_TRUE(file.Write(std::string_view("new ")) && file.Write(std::string_view("bytes")));
        EXPECT_EQ(gwtest::ReadAll(name), "old bytes");
        EXPECT_EQ(NewEntries(root, clean).size(), 1u);  // the temporary file beside it
    }  // dropped without Commit
    EXPECT_EQ(gwtest::ReadAll(name), "old bytes");
    EXPECT_EQ(Entries(root), clean);
    WholeFileWriter file;
    ASSERT_TRUE(file.Open(name));
    ASSERT_TRUE(file.Write(std::string_view("new ")) && file.Write(std::string_view("bytes")) && file.Commit());
    // Commit closes the writer, and any further Write fails.
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(file.Write(std::string_view("x")));
    EXPECT_EQ(gwtest::ReadAll(name), "new bytes");
    EXPECT_EQ(Entries(root), clean);

    // Rewritten in place (another name shares the file): an abandoned write puts the old
    // bytes back, whether it went past the old end or not.
    ASSERT_EQ(::link(name.c_str(), other.c_str()), 0);
    for (const std::string fresh : {"a much longer content than before", "tiny"}) {
        ASSERT_TRUE(file.Open(name));
        ASSERT_TRUE(file.Write(fresh));
        // The hard link forces an in-place rewrite, and Abort must put the old bytes back whether
        // the new content was longer or shorter.
        file.Abort();
        EXPECT_EQ(gwtest::ReadAll(other), "new bytes") << fresh;
        ASSERT_TRUE(file.Open(name));
        ASSERT_TRUE(file.Write(fresh) && file.Commit());
        EXPECT_EQ(gwtest::ReadAll(other), fresh);
        // "new bytes" is written back so that every round starts from the same content.
        gwtest::WriteAll(name, "new bytes");
    }
    EXPECT_EQ(LStat(name).st_ino, LStat(other).st_ino);
}

namespace replacecheck {
std::vector<std::string> asked;
bool refuse = false;
// Records every target it is asked about. When refusing, it sets EBUSY as the reason and returns
// false.
bool Check(const std::string& target) {
    asked.push_back(target);
    if (refuse) fileio::SetLastError(EBUSY);
    return !refuse;
}
}  // namespace replacecheck

TEST(WholeFileWrites, TheStorageLayerIsAskedWithTheFinalTargetBeforeAnythingChanges) {
    gwtest::TempDir dir;
    const std::string root = dir.path().string();
    gwtest::WriteAll(dir.file("real.db"), "old");
    ASSERT_EQ(::symlink("real.db", dir.file("link").c_str()), 0);
    const std::vector<std::string> clean = Entries(root);
    // The check is set for the whole process and is cleared again before the test ends, so that
    // later tests do not meet it.
    SetReplaceCheck(replacecheck::Check);
    replacecheck::asked.clear();
    replacecheck::refuse = true;
    WholeFileWriter file;
    EXPECT_FALSE(file.Open(dir.file("link")));
    EXPECT_EQ(fileio::LastError(), EBUSY);
    EXPECT_FALSE(WriteFileAtomically(dir.file("new.db"), std::string("x")));
    // The check is asked with the link's final target, real.db, not with the link, and it is also
    // asked before a new file is made.
    EXPECT_EQ(replacecheck::asked, (std::vector<std::string>{dir.file("real.db"), dir.file("new.db")}));
    EXPECT_EQ(Entries(root), clean);
    EXPECT_EQ(gwtest::ReadAll(dir.file("real.db")), "old");
    replacecheck::refuse = false;
    EXPECT_TRUE(WriteFileAtomically(dir.file("link"), std::string("new")));
    SetReplaceCheck(nullptr);
    EXPECT_EQ(gwtest::ReadAll(dir.file("real.db")), "new");
}

// A target this user may not write is refused as creating or emptying it would be; another
// user's file that it may write is rewritten in place, so that it keeps its owner.
TEST(WholeFileWrites, AFileTheUserMayNotWriteIsRefusedAndOwnersStay) {
    using gwtest::kOtherUid;
    using gwtest::kUserUid;
    gwtest::TempDir dir;
    // shared is made by MakeSharedDirectory, own belongs to the test user, and open is
    // world-writable without the sticky bit.
    const std::filesystem::path own = dir.path() / "own", shared = dir.path() / "shared", open = dir.path() / "open";
    gwtest::MakeSharedDirectory(shared);
    std::filesystem::create_directories(own);
    std::filesystem::create_directories(open);
    ::chmod(open.c_str(), 0777);
    gwtest::GiveTo(own, kUserUid);
    const uid_t user = gwtest::EffectiveTestUid(kUserUid), other = gwtest::EffectiveTestUid(kOtherUid);
    struct Case {
        std::filesystem::path file;
        uid_t owner;
        mode_t mode;
        TProtectedTarget protectedTarget;
        bool written;
        bool needsOtherUser;
    } cases[] = {
        {own / "ro.db", user, 0444, TProtectedTarget::Refuse, false, false},
        {own / "replaced.db", user, 0444, TProtectedTarget::Replace, true, false},
        {shared / "other.db", other, 0644, TProtectedTarget::Refuse, false, true},
        {open / "other.db", other, 0644, TProtectedTarget::Refuse, false, true},
        {shared / "other-rw.db", other, 0666, TProtectedTarget::Refuse, true, true},
        {open / "other-rw.db", other, 0666, TProtectedTarget::Refuse, true, true},
    };
    for (const Case& c : cases) {
        // Cases that need a second user are skipped where users cannot be switched, both here and
        // inside the run.
        if (c.needsOtherUser && !gwtest::CanSwitchUsers()) continue;
        gwtest::WriteAll(c.file.string(), "old bytes");
        ::chmod(c.file.c_str(), c.mode);
        ::chown(c.file.c_str(), c.owner, c.owner);
    }
    const std::string result = gwtest::RunAsUser(kUserUid, [&]() -> std::string {
        for (const Case& c : cases) {
            if (c.needsOtherUser && !gwtest::CanSwitchUsers()) continue;
            const std::string name = c.file.string(), at = name + ": ";
            const std::vector<std::string> before = Entries(c.file.parent_path().string());
            fileio::ClearLastError();
            const bool saved = WriteFileAtomically(name, PiecesOf("new bytes, longer"), c.protectedTarget);
            if (saved != c.written) return at + (saved ? "written" : "refused: " + fileio::LastErrorText());
            // A refusal must carry the permission-denied reason.
            if (!saved && fileio::LastErrorText() != "permission denied") return at + fileio::LastErrorText();
            if (gwtest::ReadAll(name) != (saved ? "new bytes, longer" : "old bytes")) return at + "holds " + gwtest::ReadAll(name);
            // Under Replace, the file ends up owned by the user who saved it; otherwise the
            // original owner must stay.
            if (LStat(name).st_uid != (c.protectedTarget == TProtectedTarget::Replace ? ::geteuid() : c.owner))
                return at + "changed owner";
            if ((LStat(name).st_mode & 07777) != c.mode) return at + "changed mode";
            if (Entries(c.file.parent_path().string()) != before) return at + "left an entry";
        }
        return "";
    });
    EXPECT_EQ(result, "");
    // Root may write a 0444 file, and the save allows it too.
    if (::geteuid() == 0) {
        // The kernel lets root write a 0444 file, and so does the save.
        EXPECT_TRUE(WriteFileAtomically((own / "ro.db").string(), std::string("root's")));
        EXPECT_EQ(gwtest::ReadAll((own / "ro.db").string()), "root's");
    }
}

// In a sticky world-writable directory a link is followed only when the user or the
// directory's owner owns it, at every link of the chain, dangling ones too.
TEST(WholeFileWrites, LinksInASharedDirectoryAreFollowedOnlyAsTheKernelWould) {
    using gwtest::kOtherUid;
    using gwtest::kUserUid;
    gwtest::TempDir dir;
    const std::filesystem::path shared = dir.path() / "shared", others = dir.path() / "others",
                                open = dir.path() / "open", mine = dir.path() / "mine";
    gwtest::MakeSharedDirectory(shared);
    gwtest::MakeSharedDirectory(others);
    gwtest::GiveTo(others, kOtherUid);  // a shared directory of the other user's
    std::filesystem::create_directories(open);
    ::chmod(open.c_str(), 0777);
    std::filesystem::create_directories(mine);
    gwtest::GiveTo(mine, kUserUid);
    const std::string privateFile = (mine / "private.db").string(), planted = (mine / "planted.db").string();
    const uid_t user = gwtest::EffectiveTestUid(kUserUid), other = gwtest::EffectiveTestUid(kOtherUid);
    struct Link {
        std::filesystem::path at;
        std::string to;
        uid_t owner;
    };
    struct Case {
        std::vector<Link> links;  // the first is saved to
        std::string target;
        bool followed;
        bool needsOtherUser;
    } cases[] = {
        {{{shared / "a", privateFile, other}}, privateFile, false, true},
        {{{shared / "dangling", planted, other}}, planted, false, true},
        {{{shared / "first", (shared / "second").string(), user}, {shared / "second", privateFile, other}}, privateFile, false, true},
        {{{shared / "own", privateFile, user}}, privateFile, true, false},
        {{{others / "dir-owner", privateFile, other}}, privateFile, true, true},
        {{{open / "not-sticky", privateFile, other}}, privateFile, true, true},
    };
    for (const Case& c : cases) {
        if (c.needsOtherUser && !gwtest::CanSwitchUsers()) continue;
        gwtest::WriteAll(privateFile, "secret");
        ::chown(privateFile.c_str(), user, user);
        ::chmod(privateFile.c_str(), 0600);
        for (const Link& l : c.links) {
            ASSERT_EQ(::symlink(l.to.c_str(), l.at.c_str()), 0) << l.at;
            // lchown changes the owner of the link itself, not of the file it points to.
            ASSERT_EQ(::lchown(l.at.c_str(), l.owner, l.owner), 0) << l.at;
        }
        const std::string name = c.links.front().at.string();
        const std::string result = gwtest::RunAsUser(kUserUid, [&]() -> std::string {
            fileio::ClearLastError();
            const bool saved = WriteFileAtomically(name, std::string("overwritten"));
            if (saved != c.followed) return saved ? "followed" : "refused: " + fileio::LastErrorText();
            if (!saved && fileio::LastError() != EACCES) return "refused as " + fileio::LastErrorText();
            return "";
        });
        EXPECT_EQ(result, "") << name;
        // A refused save leaves the private file's secret in place and must not create the planted
        // file, which the next check confirms is missing.
        EXPECT_EQ(gwtest::ReadAll(c.target), c.followed ? "overwritten" : (c.target == planted ? "" : "secret")) << name;
        if (!c.followed) {
            EXPECT_FALSE(std::filesystem::exists(planted)) << name;
        }
        // The links must still be links, and they are removed so that the next case can create its
        // own.
        for (const Link& l : c.links) {
            EXPECT_TRUE(S_ISLNK(LStat(l.at.string()).st_mode)) << l.at;
            ::unlink(l.at.c_str());
        }
    }
}

TEST(DirectoryWriter, FinishTakesTheFilesToTheDiskOrSaysWhyNot) {
    gwtest::TempDir dir;
    DirectoryWriter out(dir.path().string());
    ASSERT_TRUE(out.IsOpen());
    ASSERT_TRUE(out.WriteFile("0", "ab", 2) && out.WriteFile("1", "", 0));
    // After each failed Finish the fault is disarmed, and Finish is called again.
    for (int64_t n : {1, 2}) {  // the file system's flush, then the directory's
        fileio::FailNthChange(n, EIO);
        fileio::ClearLastError();
        EXPECT_FALSE(out.Finish()) << n;
        fileio::FailNthChange(0, 0);
        EXPECT_EQ(fileio::LastError(), EIO) << n;
    }
    // The count is reset, so that the successful Finish must make exactly two changes.
    fileio::ResetChangeCount();
    EXPECT_TRUE(out.Finish());
    EXPECT_EQ(fileio::ChangeCount(), 2);
    EXPECT_EQ(gwtest::ReadAll(dir.file("0")), "ab");
}

TEST(Files, ExpandFileNameResolvesDotsTextually) {
    // Dots are resolved on the text alone, without looking at the file system, and a relative name
    // is joined to the current directory.
    EXPECT_EQ(ExpandFileName("/a/b/../c/./d"), "/a/c/d");
    EXPECT_EQ(ExpandFileName("/"), "/");
    EXPECT_EQ(ExpandFileName("x"), IncludeTrailingPathDelimiter(GetCurrentDir()) + "x");
    EXPECT_EQ(ExtractFilePath("/a/b/c.db"), "/a/b/");
    EXPECT_EQ(ExtractFileName("/a/b/c.db"), "c.db");
}

}  // namespace

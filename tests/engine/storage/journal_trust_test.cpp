// Journals in a shared directory (world-writable with the sticky bit, like /tmp): what another
// user plants at a table's journal name is never applied, never written into and never makes
// Open hang; a journal never grows the table; a read-only Open never writes. The user and the
// other user are unprivileged children when the tests run as root.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/storage/journal.h"
#include "engine/storage/virtuallist.h"
#include "platform/fileio.h"
#include "platform/sysutils.h"
#include "tests/support/asuser.h"
#include "tests/support/dbfixtures.h"
#include "tests/support/listitems.h"

namespace {

using gwtest::DbFileBytes;
using gwtest::ItemsOf;
using gwtest::kOtherUid;
using gwtest::kUserUid;
using gwtest::ReadAll;
using gwtest::RunAsUser;
using gwtest::TempDir;
using gwtest::WriteAll;
using Items = std::vector<std::string>;

const Items kStart = {"one", "two", std::string(3000, '3'), "four", "five"};

// A table of the user's in a shared directory.
struct TSharedTable {
    TempDir dir;
    std::string Name, Journal;
    TSharedTable() {
        const auto shared = dir.path() / "shared";
        gwtest::MakeSharedDirectory(shared);
        Name = (shared / "t.db").string();
        WriteAll(Name, DbFileBytes(kStart));
        ::chmod(Name.c_str(), 0644);
        gwtest::GiveTo(Name, kUserUid);
        Journal = TRollbackJournal::NameFor(Name);
    }
};

// The user's editor dies in the middle of a unit: the table holds half of it and a hot journal
// of the user's stands beside it.
void CrashMidUnit(const std::string& name) {
    ASSERT_EQ(RunAsUser(kUserUid, [&]() -> std::string {
                  TVIRTUALLIST list;
                  list.SetOpenMode(false);
                  if (!list.Open(name, false)) return "open: " + fileio::LastErrorText();
                  list.BeginUnit(true);
                  if (!list.SetItem(1, std::string(4000, 'T')) || !list.DeleteItems(3, 1)) return "edit failed";
                  ::_exit(0);
              }),
              "");
    ASSERT_TRUE(TRollbackJournal::HasUnit(name));
}

// What stands at the journal's name holds no change of the table: a read-only Open, in either
// mode, reads the table as it stands (read); an Open to edit it fails with the reason; nothing is
// written.
std::string ReadAsItStandsButNotEdited(const std::string& name, const Items& read, int error, int timeoutSeconds = 60) {
    return RunAsUser(kUserUid, [&]() -> std::string {
        for (const bool inMemory : {true, false}) {
            for (const bool readOnly : {true, false}) {
                TVIRTUALLIST list;
                list.SetOpenMode(inMemory);
                fileio::ClearLastError();
                const std::string mode = std::string(inMemory ? "memory" : "file") + (readOnly ? ", read-only" : "");
                const bool opened = list.Open(name, readOnly);
                if (readOnly) {
                    if (!opened) return mode + " did not open: " + fileio::LastErrorText();
                    if (ItemsOf(list) != read) return mode + ": not the table as it stands";
                    continue;
                }
                if (opened) return "opened in " + mode;
                if (fileio::LastError() != error) return mode + ": " + fileio::LastErrorText();
            }
        }
        return "";
    }, timeoutSeconds);
}

// Puts bytes at a name as the other user (a new file of theirs in the shared directory).
void PlantAsOther(const std::string& name, const std::string& bytes) {
    ASSERT_EQ(RunAsUser(kOtherUid, [&]() -> std::string {
                  WriteAll(name, bytes);
                  ::chmod(name.c_str(), 0644);
                  return gwtest::ReadAll(name) == bytes ? "" : "could not plant";
              }),
              "");
}

TEST(JournalTrust, AHotJournalOfAnotherUserOrWritableByOthersIsNeverApplied) {
    TSharedTable t;
    CrashMidUnit(t.Name);
    const std::string table = ReadAll(t.Name), journal = ReadAll(t.Journal);
    Items torn;
    ASSERT_TRUE(gwtest::DbFileItems(table, torn));
    // The user's own journal, but writable by everyone while the table is not.
    ASSERT_EQ(::chmod(t.Journal.c_str(), 0666), 0);
    EXPECT_EQ(ReadAsItStandsButNotEdited(t.Name, torn, EPERM), "");
    EXPECT_EQ(ReadAll(t.Name), table);
    EXPECT_EQ(ReadAll(t.Journal), journal);
    if (!gwtest::CanSwitchUsers()) GTEST_SKIP() << "planting as another user needs root";
    // The same journal, planted by another user, who may not write the table.
    std::filesystem::remove(t.Journal);
    PlantAsOther(t.Journal, journal);
    EXPECT_EQ(ReadAsItStandsButNotEdited(t.Name, torn, EPERM), "");
    EXPECT_EQ(ReadAll(t.Name), table);
    EXPECT_EQ(ReadAll(t.Journal), journal);
}

TEST(JournalTrust, AFifoAtTheJournalsNameIsPassedByAtOnce) {
    TSharedTable t;
    const uid_t planter = gwtest::CanSwitchUsers() ? kOtherUid : ::geteuid();
    ASSERT_EQ(RunAsUser(planter, [&] { return ::mkfifo(t.Journal.c_str(), 0666) == 0 ? "" : std::strerror(errno); }), "");
    // The child's time limit stands for "at once": an Open that waited on the FIFO would hang.
    EXPECT_EQ(ReadAsItStandsButNotEdited(t.Name, kStart, EPERM, 20), "");
    struct stat st {};
    ASSERT_EQ(::lstat(t.Journal.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(ReadAll(t.Name), DbFileBytes(kStart));
}

TEST(JournalTrust, AFileOfAnotherUserAtTheJournalsNameIsNeitherTakenNorRemoved) {
    TSharedTable t;
    const bool other = gwtest::CanSwitchUsers();
    if (other)
        PlantAsOther(t.Journal, "not yours");
    else
        WriteAll(t.Journal, "not yours");
    EXPECT_EQ(RunAsUser(kUserUid, [&]() -> std::string {
                  // Readers and editors in memory pass it by.
                  for (const bool readOnly : {true, false}) {
                      TVIRTUALLIST list;
                      if (!list.Open(t.Name, readOnly) || ItemsOf(list) != kStart) return "memory mode did not open";
                      if (!readOnly && (!list.Add(std::string("six")) || !list.Flush(""))) return "memory mode did not save";
                  }
                  // An editor in file mode cannot keep its journal there: it is refused.
                  TVIRTUALLIST editor;
                  editor.SetOpenMode(false);
                  if (editor.Open(t.Name, false)) return "file mode opened";
                  const int expected = other ? EPERM : EEXIST;
                  return fileio::LastError() == expected ? "" : "file mode: " + fileio::LastErrorText();
              }),
              "");
    EXPECT_EQ(ReadAll(t.Journal), "not yours");
    Items expected = kStart;
    expected.push_back("six");
    EXPECT_EQ(ReadAll(t.Name), DbFileBytes(expected));
}

// A journal whose header claims an original length far past what its records cover (its
// checksums whole) never makes the table longer.
TEST(JournalTrust, ARollbackNeverGrowsTheTablePastWhatItRestores) {
    TSharedTable t;
    CrashMidUnit(t.Name);
    std::string journal = ReadAll(t.Journal);
    ASSERT_GE(journal.size(), 48u);
    uint64_t nonce = 0, length = uint64_t{3} << 30;
    std::memcpy(&nonce, journal.data() + 8, 8);
    std::memcpy(journal.data() + 16, &length, 8);
    const uint64_t sum = TRollbackJournal::Checksum(nonce, journal.data(), 40);
    std::memcpy(journal.data() + 40, &sum, 8);
    WriteAll(t.Journal, journal);
    ASSERT_TRUE(TRollbackJournal::HasUnit(t.Name));
    const int64_t before = FileSizeOf(t.Name);
    EXPECT_EQ(RunAsUser(kUserUid, [&]() -> std::string {
                  // The file is no state of a unit that began at 3 GiB: read as it stands, and
                  // not edited while the journal stands.
                  TVIRTUALLIST reader;
                  if (!reader.Open(t.Name, true)) return "open: " + fileio::LastErrorText();
                  if (reader.GetMemorySize() > static_cast<uint64_t>(before) + 4096) return "grown in memory";
                  TVIRTUALLIST editor;
                  if (editor.Open(t.Name, false)) return "opened to edit";
                  return fileio::LastErrorText().find(t.Journal) != std::string::npos ? ""
                                                                                      : "the reason does not name the journal";
              }),
              "");
    EXPECT_LE(FileSizeOf(t.Name), before);
}

// A read-only Open reads the table as the journal restores it and leaves both for the next
// editor; a table the user may not write is read so as well.
TEST(JournalTrust, AReadOnlyOpenNeverWrites) {
    TSharedTable t;
    CrashMidUnit(t.Name);
    const std::string table = ReadAll(t.Name), journal = ReadAll(t.Journal);
    EXPECT_NE(table, DbFileBytes(kStart));
    EXPECT_EQ(RunAsUser(kUserUid, [&]() -> std::string {
                  for (const bool inMemory : {true, false}) {
                      TVIRTUALLIST list;
                      list.SetOpenMode(inMemory);
                      if (!list.Open(t.Name, true)) return "open: " + fileio::LastErrorText();
                      if (ItemsOf(list) != kStart) return "not the table before the unit";
                  }
                  return "";
              }),
              "");
    EXPECT_EQ(ReadAll(t.Name), table);
    EXPECT_EQ(ReadAll(t.Journal), journal);

    ASSERT_EQ(::chmod(t.Name.c_str(), 0444), 0);
    if (gwtest::CanSwitchUsers()) {
        EXPECT_EQ(RunAsUser(kUserUid, [&]() -> std::string {
                      TVIRTUALLIST list;
                      if (!list.Open(t.Name, false)) return "open: " + fileio::LastErrorText();
                      return ItemsOf(list) == kStart ? "" : "not the table before the unit";
                  }),
                  "");
        EXPECT_EQ(ReadAll(t.Name), table);
    }
    // The next editor who may write it puts it back.
    ASSERT_EQ(::chmod(t.Name.c_str(), 0644), 0);
    EXPECT_EQ(RunAsUser(kUserUid, [&]() -> std::string {
                  TVIRTUALLIST list;
                  return list.Open(t.Name, false) && ItemsOf(list) == kStart ? "" : "not put back";
              }),
              "");
    EXPECT_EQ(ReadAll(t.Name), DbFileBytes(kStart));
    EXPECT_FALSE(std::filesystem::exists(t.Journal));
}

// A table that several users may write, in a shared directory, owned by one of them (the other
// user here): while the user edits it unit after unit in its file, the owner, a third user and
// root read it beside the user's live journal; after the user's editor dies in the middle of a
// unit, the owner's Open puts the table back.
TEST(JournalTrust, ACoUsersJournalServesEveryReaderAndTheOwnerPutsTheTableBack) {
    if (!gwtest::CanSwitchUsers()) GTEST_SKIP() << "needs users of their own";
    constexpr uid_t kThirdUid = 65532;
    TempDir dir;
    const auto shared = dir.path() / "shared";
    gwtest::MakeSharedDirectory(shared);
    const std::string name = (shared / "t.db").string();
    WriteAll(name, DbFileBytes(kStart));
    ::chmod(name.c_str(), 0666);
    gwtest::GiveTo(name, kOtherUid);
    // The user's editor flips item 1 between two texts of one length, a unit each, for a while.
    Items flipped = kStart;
    flipped[1] = std::string(kStart[1].size(), 'X');
    const pid_t editor = ::fork();
    ASSERT_GE(editor, 0);
    if (editor == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kUserUid) != 0 || ::setuid(kUserUid) != 0) ::_exit(2);
        TVIRTUALLIST list;
        list.SetOpenMode(false);
        if (!list.Open(name, false)) ::_exit(3);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        for (int k = 0; std::chrono::steady_clock::now() < until; ++k) {
            TListUnit unit(list, true);
            if (!list.SetItem(1, k % 2 ? kStart[1] : flipped[1]) || !unit.Commit()) ::_exit(4);
        }
        ::_exit(0);
    }
    for (const uid_t reader : {kOtherUid, kThirdUid, uid_t{0}}) {
        SCOPED_TRACE("reader " + std::to_string(reader));
        EXPECT_EQ(RunAsUser(reader, [&]() -> std::string {
                      for (int k = 0; k < 150; ++k) {
                          TVIRTUALLIST list;
                          list.SetOpenMode(k % 2 == 0);
                          if (!list.Open(name, true)) return "open " + std::to_string(k) + ": " + fileio::LastErrorText();
                          // A reader in file mode reads the items from the file as it goes: a
                          // commit of the editor meanwhile makes its reads fail, never read wrong.
                          Items seen;
                          for (uint32_t i = 0; i < list.GetCOUNT(); ++i) {
                              std::string item;
                              if (!list.GETITEM(i, item)) break;
                              seen.push_back(item);
                          }
                          if (seen.size() < list.GetCOUNT()) {
                              if (list.GetINMEMORY() || fileio::LastError() != ESTALE) return "a read failed";
                              continue;
                          }
                          if (seen != kStart && seen != flipped) return "a unit half done";
                      }
                      return "";
                  }),
                  "");
    }
    int status = 0;
    ASSERT_EQ(::waitpid(editor, &status, 0), editor);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string settled = ReadAll(name);
    Items before;
    ASSERT_TRUE(gwtest::DbFileItems(settled, before));

    // The user's editor dies in the middle of a unit; the owner may neither remove the user's
    // journal from the shared directory nor leave the table torn.
    CrashMidUnit(name);
    EXPECT_EQ(RunAsUser(kOtherUid, [&]() -> std::string {
                  TVIRTUALLIST list;
                  if (!list.Open(name, false)) return "the owner's open: " + fileio::LastErrorText();
                  return ItemsOf(list) == before ? "" : "not put back";
              }),
              "");
    EXPECT_TRUE(ReadAll(name) == settled);
    EXPECT_FALSE(TRollbackJournal::HasUnit(name));
    // The user's next editor takes its idle journal's name back.
    EXPECT_EQ(RunAsUser(kUserUid, [&]() -> std::string {
                  TVIRTUALLIST list;
                  list.SetOpenMode(false);
                  return list.Open(name, false) && ItemsOf(list) == before ? "" : "open: " + fileio::LastErrorText();
              }),
              "");
}

}  // namespace

// The directory form writes only regular files of its own directory: whatever stands there
// as a link or as another kind of entry stops the export untouched.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "engine/storage/virtuallist.h"
#include "engine/table/moxdbedit.h"
#include "platform/fileio.h"
#include "platform/sysutils.h"
#include "tests/support/tempdir.h"

namespace {

using gwtest::ReadAll;
using gwtest::TempDir;
using gwtest::WriteAll;

// lstat describes the entry itself rather than what a link points to, so the kind check sees the
// planted link. If the call fails, the zeroed struct comes back, giving mode 0.
struct stat LStat(const std::string& name) {
    struct stat st {};
    ::lstat(name.c_str(), &st);
    return st;
}

class DirectoryExport : public ::testing::Test {
protected:
    // Three items make export files 0, 1 and 2. An entry planted at 1 is therefore met after file
    // 0 is written and before file 2.
    void SetUp() override {
        ASSERT_TRUE(CreateDir(out));
        for (const char* item : {"zero", "one", "two"}) ASSERT_TRUE(list.Add(std::string(item)));
    }
    // Switches fault injection off even when a test stops at a failed assertion, so no later test
    // inherits failing writes.
    void TearDown() override { fileio::FailNthChange(0, 0); }

    TempDir dir;
    // Both names lie inside the temporary directory. outside is the file a planted link points to,
    // and its bytes must come through every case unchanged.
    const std::string out = dir.file("out"), outside = dir.file("outside");
    TVIRTUALLIST list;
};

TEST_F(DirectoryExport, APlantedLinkOrOtherEntryIsNeverFollowedNorTouched) {
    struct Case {
        const char* what;
        mode_t kind;
        std::string link;  // the link's text, for the links
        bool outsideExists;
    } cases[] = {
        {"link to a file outside", S_IFLNK, outside, true},
        {"relative link", S_IFLNK, "../outside", true},
        {"dangling link", S_IFLNK, outside, false},
        {"directory", S_IFDIR, "", false},
        {"fifo", S_IFIFO, "", false},
    };
    // Each case plants one entry at 1 and expects the export to stop there with an error. File 0
    // must already be written, file 2 never, and outside left as it was.
    for (const Case& c : cases) {
        const std::string entry = out + "/1";
        if (c.outsideExists) WriteAll(outside, "keep me");
        const bool planted = c.kind == S_IFLNK   ? ::symlink(c.link.c_str(), entry.c_str()) == 0
                             : c.kind == S_IFDIR ? CreateDir(entry)
                                                 : ::mkfifo(entry.c_str(), 0600) == 0;
        ASSERT_TRUE(planted) << c.what;
        fileio::ClearLastError();
        EXPECT_FALSE(list.ExportToDirectory(out)) << c.what;  // a fifo never blocks
        EXPECT_NE(fileio::LastError(), 0) << c.what;
        EXPECT_EQ(ReadAll(out + "/0"), "zero") << c.what << ": the files before it stay";
        EXPECT_EQ(LStat(entry).st_mode & S_IFMT, c.kind) << c.what;
        EXPECT_EQ(FileSizeOf(out + "/2"), -1) << c.what;
        // When outside was never created, its size is compared as text. The -1 shows that a
        // dangling link was not followed to create its target.
        EXPECT_EQ(c.outsideExists ? ReadAll(outside) : std::to_string(FileSizeOf(outside)),
                  c.outsideExists ? "keep me" : "-1")
            << c.what;
        // Each case starts again from an empty output directory and no outside file.
        std::filesystem::remove_all(out);
        std::filesystem::remove(outside);
        ASSERT_TRUE(CreateDir(out));
    }

    // The table engine's export is the list's, with the same guard.
    TMOXDBEDIT table(nullptr);
    WriteAll(outside, "keep me");
    ASSERT_EQ(::symlink(outside.c_str(), (out + "/3").c_str()), 0);
    EXPECT_FALSE(table.ExportToDirectory(out));
    EXPECT_EQ(ReadAll(outside), "keep me");
}

TEST_F(DirectoryExport, RegularFilesAreReplacedWholeAndAHardLinkOutsideKeepsItsBytes) {
    // The old content is longer than "zero", so reading exactly "zero" afterwards shows the file
    // was replaced whole, with no old tail left.
    WriteAll(out + "/0", "a much longer old content");
    WriteAll(outside, "outside");
    // File 2 starts as a hard link sharing outside's bytes. The export must give it a file of its
    // own, which the single link count at the end shows, instead of writing through the shared
    // bytes.
    ASSERT_EQ(::link(outside.c_str(), (out + "/2").c_str()), 0);
    // The directory itself may be reached through a link: that is the name the user chose.
    ASSERT_EQ(::symlink(out.c_str(), dir.file("to-out").c_str()), 0);
    ASSERT_TRUE(list.ExportToDirectory(dir.file("to-out")));
    EXPECT_EQ(ReadAll(out + "/0"), "zero");
    EXPECT_EQ(ReadAll(out + "/1"), "one");
    EXPECT_EQ(ReadAll(out + "/2"), "two");
    EXPECT_EQ(ReadAll(outside), "outside");
    EXPECT_EQ(LStat(out + "/2").st_nlink, 1u);
}

TEST_F(DirectoryExport, AFailingWriteEndsTheExportWithItsReason) {
    // Fails the first, second and then third change of the export in turn. Each failure must end
    // the export and leave ENOSPC as the error.
    for (int64_t n = 1; n <= 3; ++n) {
        fileio::FailNthChange(n, ENOSPC);
        EXPECT_FALSE(list.ExportToDirectory(out)) << n;
        EXPECT_EQ(fileio::LastError(), ENOSPC) << n;
    }
    // Fault injection is off again, so the last export must succeed and write every file.
    fileio::FailNthChange(0, 0);
    ASSERT_TRUE(list.ExportToDirectory(out));
    EXPECT_EQ(ReadAll(out + "/1"), "one");
}

}  // namespace

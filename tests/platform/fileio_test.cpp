/*
 * Checks the file layer's fault injection and its last-error record. FailNthChange makes one
 * counted change fail with a chosen errno, or every later change when sticky. LastError and
 * LastErrorText then report that failure in words. A TKeepLastError scope restores the earlier
 * reason when it ends. All of this state is shared between tests.
 */
#include "platform/fileio.h"

#include <cerrno>

#include <gtest/gtest.h>

#include "platform/classes.h"
#include "platform/sysutils.h"
#include "tests/support/tempdir.h"

namespace {

class FileFaults : public ::testing::Test {
protected:
    // Switches injection off after each test, so a leftover or sticky fault cannot fail the next
    // test's writes.
    void TearDown() override { fileio::FailNthChange(0, 0); }
    gwtest::TempDir dir;
};

TEST_F(FileFaults, TheNthChangeFailsWithItsReasonAndTheOthersPass) {
    const std::string name = dir.file("f");
    TFileStream file(name, fmCreate);
    // Counting runs from here, as the final ChangeCount of 3 expects: "ab" is change 1, "cd" is
    // change 2 and fails, "ef" is change 3.
    fileio::FailNthChange(2, ENOSPC);
    EXPECT_EQ(file.Write("ab", 2), 2);
    fileio::ClearLastError();
    EXPECT_EQ(file.Write("cd", 2), 0);
    EXPECT_EQ(fileio::LastError(), ENOSPC);
    EXPECT_EQ(fileio::LastErrorText(), "no space left on the device");
    EXPECT_EQ(file.Write("ef", 2), 2);  // not sticky
    EXPECT_EQ(fileio::ChangeCount(), 3);
}

TEST_F(FileFaults, StickyFaultsFailEveryLaterChangeAndAtomicWritesKeepTheOldFile) {
    const std::string name = dir.file("g");
    ASSERT_TRUE(WriteFileAtomically(name, std::string("old")));
    for (int n = 1; n <= 3; ++n) {
        // Each n arms a different change inside the atomic write; every one of them must leave the
        // old contents in place.
        fileio::FailNthChange(n, EIO, true);
        EXPECT_FALSE(WriteFileAtomically(name, std::string("new"))) << n;
        EXPECT_EQ(fileio::LastErrorText(), "an input/output error");
        fileio::FailNthChange(0, 0);
        EXPECT_EQ(gwtest::ReadAll(name), "old") << n;
    }
    std::vector<std::string> names;
    ASSERT_TRUE(ListDirectory(dir.path().string(), names));
    EXPECT_EQ(names.size(), 1u);  // no temporary file left behind
}

TEST(FileErrorText, PlainWordsForTheCommonReasons) {
    EXPECT_EQ(fileio::ErrorText(0), "");
    EXPECT_EQ(fileio::ErrorText(EACCES), "permission denied");
    EXPECT_EQ(fileio::ErrorText(EROFS), "the file system is read-only");
    EXPECT_FALSE(fileio::ErrorText(EBADF).empty());
}

// A reason in words stands for its failure until the next one, and survives a keeper's scope.
TEST(FileErrorText, AReasonInWordsLastsUntilTheNextFailure) {
    fileio::SetLastError(EINVAL, "row 3 has 4 fields, the first row has 5");
    EXPECT_EQ(fileio::LastError(), EINVAL);
    EXPECT_EQ(fileio::LastErrorText(), "row 3 has 4 fields, the first row has 5");
    {
        const fileio::TKeepLastError keep;
        fileio::SetLastError(EACCES);
        EXPECT_EQ(fileio::LastErrorText(), "permission denied");
    }
    EXPECT_EQ(fileio::LastErrorText(), "row 3 has 4 fields, the first row has 5");
    fileio::FailNthChange(1, ENOSPC);
    // Truncate on descriptor -1 fails under the armed fault, and its ENOSPC text replaces the
    // worded reason set above.
    EXPECT_FALSE(fileio::Truncate(-1, 0));
    fileio::FailNthChange(0, 0);
    EXPECT_EQ(fileio::LastErrorText(), "no space left on the device");
    fileio::ClearLastError();
    EXPECT_EQ(fileio::LastErrorText(), "");
}

}  // namespace

// The harness that runs a test's body as an unprivileged user: the kernel's permission checks
// hold in the child even when the tests run as root.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "tests/support/asuser.h"
#include "tests/support/tempdir.h"

namespace {

TEST(AsUser, TheBodyRunsAsTheUserAndMeetsThePermissionChecks) {
    gwtest::TempDir dir;
    gwtest::MakeSharedDirectory(dir.path() / "shared");
    const std::string locked = (dir.path() / "shared" / "locked").string();
    gwtest::WriteAll(locked, "old");
    ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
    const std::string result = gwtest::RunAsUser(gwtest::kUserUid, [&]() -> std::string {
        if (::geteuid() != gwtest::EffectiveTestUid(gwtest::kUserUid)) return "runs as the wrong user";
        if (::open(locked.c_str(), O_WRONLY) >= 0) return "a 0444 file opened for writing";
        if (errno != EACCES) return "not refused as permission denied";
        return "";
    });
    EXPECT_EQ(result, "");
    EXPECT_EQ(gwtest::RunAsUser(gwtest::kUserUid, [] { return std::string("said why"); }), "said why");
}

}  // namespace

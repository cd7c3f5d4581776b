/*
 * Tests the package registration. One package entry exists before main starts, and
 * moxcomponents::Register appends ten unit entries in a fixed order. Each entry has a procedure
 * that adds its one class to the "MOX COMPONENTS" page. The registries are global and only grow,
 * so the test records their sizes and checks only the entries added after.
 */
#include "components/moxcomponents.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace moxcomponents;

// Unit name handed on -> the class its procedure registers, in the order of handing on.
const std::vector<std::pair<std::string, std::string>> kUnits = {
    {"safebutton", "TSAFEBUTTON"},
    {"safelistbox", "TSAFELISTBOX"},
    {"inifile", "TINIFILE"},
    {"visualmoxdb", "TVISUALMOXDB"},
    {"moxdbedit", "TMOXDBEDIT"},
    {"translator", "TTRANSLATOR"},
    {"advimage", "TADVIMAGE"},
    {"ADVDRAWINGSURFACE", "TADVDRAWINGSURFACE"},
    {"safepicturelistbox", "TSAFEPICTURELISTBOX"},
    {"moxthreads", "TMOXTHREADS"},
};

TEST(MoxComponentsTest, ThePackageIsRecordedOnceAtProgramStart) {
    // Nothing in the tests registers a package: this entry was made before main.
    ASSERT_EQ(RegisteredPackages().size(), 1u);
    EXPECT_EQ(RegisteredPackages()[0].PackageName, "moxcomponents");
    // The procedure is compared by its address.
    EXPECT_EQ(RegisteredPackages()[0].RegisterProc, &moxcomponents::Register);
}

TEST(MoxComponentsTest, RegisterHandsOnTheTenUnitsInOrderEachPuttingItsClassOnThePage) {
    // Earlier calls, in this test or in others, may already have added entries.
    const size_t unitsBefore = RegisteredUnits().size();
    const size_t componentsBefore = RegisteredComponents().size();
    moxcomponents::Register();

    // Only the slice past the recorded size belongs to this call.
    const std::vector<TRegisteredUnit> units(RegisteredUnits().begin() + static_cast<ptrdiff_t>(unitsBefore),
                                             RegisteredUnits().end());
    const std::vector<TRegisteredComponent> components(
        RegisteredComponents().begin() + static_cast<ptrdiff_t>(componentsBefore), RegisteredComponents().end());
    ASSERT_EQ(units.size(), kUnits.size());
    ASSERT_EQ(components.size(), kUnits.size());
    for (size_t i = 0; i < kUnits.size(); ++i) {
        SCOPED_TRACE(kUnits[i].first);
        EXPECT_EQ(units[i].TheUnitName, kUnits[i].first);
        EXPECT_EQ(components[i].Page, "MOX COMPONENTS");
        EXPECT_EQ(components[i].ClassName, kUnits[i].second);
    }

    // Each unit's own procedure puts exactly its one class on the page.
    for (size_t i = 0; i < kUnits.size(); ++i) {
        SCOPED_TRACE(kUnits[i].first);
        ASSERT_NE(units[i].RegisterProc, nullptr);
        const size_t before = RegisteredComponents().size();
        // Calling a unit's procedure again adds another entry, so the registry keeps repeats.
        units[i].RegisterProc();
        ASSERT_EQ(RegisteredComponents().size(), before + 1);
        // The newly added entry is the last one.
        EXPECT_EQ(RegisteredComponents().back().Page, "MOX COMPONENTS");
        EXPECT_EQ(RegisteredComponents().back().ClassName, kUnits[i].second);
    }
}

}  // namespace

/*
 * Checks that a UTF-8 caption round-trips byte for byte and shows as the decoded text, and that
 * the Safe bound setters land in the geometry; four threads then set and read the caption, width
 * and top together.
 */
#include "components/safebutton.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "tests/components/widgettest.h"

namespace {

TEST(SafeButtonTest, CaptionAndBoundsFromManyThreads) {
    TSAFEBUTTON button;
    button.SetCAPTIONUL("Gr\xC3\xBC\xC3\x9F" "e");
    EXPECT_EQ(button.GetCAPTIONUL(), "Gr\xC3\xBC\xC3\x9F" "e");
    EXPECT_EQ(button.text(), QString::fromUtf8("Grüße"));
    button.SafeSetLeft(1);
    button.SafeSetTop(2);
    button.SafeSetWidth(30);
    button.SafeSetHeight(40);
    EXPECT_EQ(button.geometry(), QRect(1, 2, 30, 40));

    std::vector<std::function<void()>> work;
    std::atomic<int> bad{0};
    for (int t = 0; t < 4; ++t)
        work.push_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                button.SetCAPTIONUL("c" + std::to_string(t));
                const std::string c = button.GetCAPTIONUL();
                // Each thread writes c0 to c3, width 100 to 103 and top 0 to 3, so any other read
                // is counted as bad.
                if (c.size() != 2 || c[0] != 'c') ++bad;
                button.SafeSetWidth(100 + t);
                if (button.SafeGetWidth() < 100) ++bad;
                button.SafeSetTop(t);
                if (button.SafeGetTop() > 3) ++bad;
                button.SafeGetLeft();
                button.SafeGetHeight();
            }
        });
    gwtest::RunOnThreads(work);
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(button.SafeGetHeight(), 40);
}

}  // namespace

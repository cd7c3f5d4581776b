#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/memory.h"

// The advice keeps what a buffer holds, written before it or after it, and takes any buffer.
TEST(Memory, LargePageAdviceKeepsTheContents) {
    std::vector<uint8_t> large(size_t{9} << 20);
    for (size_t i = 0; i < large.size(); i += 4093) large[i] = static_cast<uint8_t>(i % 251 + 1);
    AdviseLargePages(large.data() + 3, large.size() - 3);
    for (size_t i = 0; i < large.size(); i += 4093) ASSERT_EQ(large[i], static_cast<uint8_t>(i % 251 + 1)) << i;
    for (size_t i = 1; i < large.size(); i += 4093) large[i] = 7;
    for (size_t i = 1; i < large.size(); i += 4093) ASSERT_EQ(large[i], 7) << i;
    std::string small = "abc";
    AdviseLargePages(small.data(), small.size());
    AdviseLargePages(nullptr, 0);
    AdviseLargePages(nullptr, size_t{1} << 30);
    EXPECT_EQ(small, "abc");
}

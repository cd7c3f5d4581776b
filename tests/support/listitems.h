#pragma once
// The items of an item list, read one by one as a caller reads them.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/storage/virtuallist.h"

namespace gwtest {

inline std::vector<std::string> ItemsOf(TVIRTUALLIST& list) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < list.GetCOUNT(); ++i) {
        std::string s;
        EXPECT_TRUE(list.GETITEM(i, s));
        out.push_back(s);
    }
    return out;
}

}  // namespace gwtest

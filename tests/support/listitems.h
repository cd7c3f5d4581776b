#pragma once
// The items of an item list, read one by one as a caller reads them, and the list's opening
// and settings as tests need them.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/storage/virtuallist.h"
#include "platform/fileio.h"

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

// Opens the file for editing as a list in the given mode: file mode edits the file itself.
inline void OpenList(TVIRTUALLIST& list, const std::string& name, bool inMemory) {
    ASSERT_TRUE(list.SetOpenMode(inMemory));
    ASSERT_TRUE(list.Open(name, false)) << fileio::LastErrorText();
    ASSERT_EQ(list.GetINMEMORY(), inMemory);
}

// File mode's move window (TVIRTUALLIST::SetMoveWindow) for a scope: back to the default at
// its end, also when an assertion leaves the scope early.
class TMoveWindow {
public:
    explicit TMoveWindow(uint64_t bytes) { TVIRTUALLIST::SetMoveWindow(bytes); }
    ~TMoveWindow() { TVIRTUALLIST::SetMoveWindow(0); }
    TMoveWindow(const TMoveWindow&) = delete;
    TMoveWindow& operator=(const TMoveWindow&) = delete;
};

}  // namespace gwtest

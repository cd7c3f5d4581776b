#pragma once
// A table's memory form as one byte string, to compare a table with its file or another table.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/table/moxdbedit.h"

namespace gwtest {

inline std::string TableBytes(TMOXDBEDIT& table) {
    std::vector<uint8_t> block;
    table.SaveToMemory(block);
    return std::string(block.begin(), block.end());
}

}  // namespace gwtest

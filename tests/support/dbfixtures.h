#pragma once
// Independent reader of the database file layout and the header items of a new table, for
// byte-exact checks of the table engine against files it wrote.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/tempdir.h"

namespace gwtest {

// The items of a database file's bytes; false when the count or sizes do not fit the bytes.
inline bool DbFileItems(const std::string& bytes, std::vector<std::string>& items) {
    auto le32 = [&](size_t at) {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
        return v;
    };
    items.clear();
    if (bytes.size() < 4) return bytes.empty();
    const uint64_t count = le32(0);
    if (4 + 4 * count > bytes.size()) return false;
    uint64_t at = 4 + 4 * count;
    for (uint64_t i = 0; i < count; ++i) {
        const uint32_t size = le32(static_cast<size_t>(4 + 4 * i));
        if (at + size > bytes.size()) return false;
        items.push_back(bytes.substr(static_cast<size_t>(at), size));
        at += size;
    }
    return at == bytes.size();
}

inline std::vector<std::string> DbFileItems(const std::string& bytes) {
    std::vector<std::string> items;
    DbFileItems(bytes, items);
    return items;
}

// The 17 header items of a new table, with the given bytes as both font records.
inline std::vector<std::string> DefaultHeaderItems(const std::string& font) {
    return {"1",
            Le32(0xFFFFFFFF),
            "",
            std::string("\xFF\xFF\xFF\xFF\xFF\xFF\x00", 7),
            "\x01",
            std::string(7, '\0'),
            "\x0A",
            font,
            font,
            Le32(1),
            Le32(0),
            std::string(1, '\0'),
            "",
            "\x01",
            "",
            std::string(1, '\0'),
            "\x01"};
}

// A table with the given column names (fixed width 10, type As-Is) and rows of cells.
inline std::vector<std::string> TableItems(const std::string& font, const std::vector<std::string>& names,
                                           const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::string> items = DefaultHeaderItems(font);
    items[10] = Le32(static_cast<uint32_t>(names.size()));
    for (const auto& name : names) {
        items.push_back(name);
        items.push_back(Le32(10));
        items.push_back("\x01");
    }
    for (const auto& row : rows)
        for (const auto& cell : row) items.push_back(cell);
    return items;
}

}  // namespace gwtest

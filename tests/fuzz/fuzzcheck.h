#pragma once
// What the fuzz targets share: a broken expectation stops the run as a crash would, so that
// libFuzzer keeps the input that shows it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/virtuallist.h"

#define FUZZ_CHECK(condition)                                                              \
    do {                                                                                   \
        if (!(condition)) {                                                                \
            std::fprintf(stderr, "%s:%d: expected %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                  \
        }                                                                                  \
    } while (false)

namespace gwfuzz {

// Every item of the list read one by one, checked against its size and against the same
// items read in one scan.
inline std::vector<std::string> ReadEveryItem(TVIRTUALLIST& list) {
    std::vector<std::string> items;
    const uint32_t count = list.GetCOUNT();
    std::string item;
    for (uint32_t i = 0; i < count; ++i) {
        const bool read = list.GETITEM(i, item);
        FUZZ_CHECK(read || item.empty());
        // An item reads as long as its size says: sizes are never larger than the bytes there are.
        if (read) FUZZ_CHECK(item.size() == list.GetItemSize(i));
        items.push_back(item);
    }
    std::vector<std::string> scanned;
    const bool visited = list.VisitItems(0, count, [&](uint32_t, std::string_view bytes) {
        scanned.emplace_back(bytes);
        return true;
    });
    if (visited) FUZZ_CHECK(scanned == items);
    return items;
}

}  // namespace gwfuzz

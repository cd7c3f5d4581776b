#pragma once
// What the fuzz targets share: a broken expectation stops the run as a crash would, so that
// libFuzzer keeps the input that shows it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "engine/storage/virtuallist.h"

#define FUZZ_CHECK(condition)                                                              \
    do {                                                                                   \
        if (!(condition)) {                                                                \
            std::fprintf(stderr, "%s:%d: expected %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                  \
        }                                                                                  \
    } while (false)

namespace gwfuzz {

// A directory of this process for the target's files, made on first use and removed at exit
// (its name is never destroyed, so that it outlasts the removal).
inline const std::string& ScratchDirectory() {
    static const std::string* const directory = [] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "gridwell-fuzz-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(ScratchDirectory(), ec);
        });
        return new std::string(std::move(tmpl));
    }();
    return *directory;
}

// The file holds exactly those bytes.
inline void WriteFile(const std::string& name, std::string_view bytes) {
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FUZZ_CHECK(fd >= 0);
    FUZZ_CHECK(bytes.empty() || ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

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

// Writes the seed corpus of the fuzz targets: small valid lists, database files and tables,
// one directory per target below the given one.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/storage/virtuallist.h"
#include "engine/table/dbfiles.h"
#include "engine/table/moxdbedit.h"

namespace {

bool Write(const std::filesystem::path& name, const std::vector<uint8_t>& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::vector<uint8_t> ListBlock(const std::vector<std::string>& items) {
    TVIRTUALLIST list;
    for (const std::string& item : items) list.Add(item);
    std::vector<uint8_t> block;
    list.SaveToMemory(block);
    return block;
}

// The built-in font fills most of a table's block; a table whose font items are empty (it
// then draws with the built-in font) leaves the fuzzer the table's own bytes to work on.
std::vector<uint8_t> WithoutFonts(const std::vector<uint8_t>& table) {
    TVIRTUALLIST list;
    list.LoadFromMemory(table.data(), table.size());
    list.SetItem(dbiInfoFont, std::string());
    list.SetItem(dbiTableFont, std::string());
    std::vector<uint8_t> block;
    list.SaveToMemory(block);
    return block;
}

std::vector<uint8_t> TableBlock(int32_t columns, int32_t rows, bool formulas) {
    TMOXDBEDIT table(nullptr);
    table.AddColumns(columns, false);
    table.AddRows(rows, false);
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < columns; ++c) table.SetCell(r, c, std::to_string(r * columns + c), false);
    if (formulas && columns > 1) {
        table.RenameColumn(0, "a [a]");
        table.SetColumnType(1, 2);
        table.SetCell(0, 1, "[a]*2+1", false);
        table.SetPRIORITYVALUES("[p]=3");
    }
    table.SetCOMMENT(std::string("first line\x01second line", 23));
    std::vector<uint8_t> block;
    table.SaveToMemory(block);
    return block;
}

// A table file with a journal that restores its first sector and records the table's first
// sector as the state a step left there (the input form of the journal target).
std::vector<uint8_t> JournalSeed(const std::vector<uint8_t>& table) {
    std::vector<uint8_t> seed;
    auto put = [&](uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) seed.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    put(table.size(), 2);
    seed.insert(seed.end(), table.begin(), table.end());
    put(table.size(), 4);  // the original length
    put(1, 1);             // the table's own inode
    const uint64_t sector = std::min<uint64_t>(table.size(), 512);
    put(0, 1);  // old bytes at 0: the first sector as it is
    put(0, 4);
    put(sector, 2);
    seed.insert(seed.end(), table.begin(), table.begin() + static_cast<std::ptrdiff_t>(sector));
    put(1, 1);  // one step that keeps the length, with the checksum of the first sector
    put(table.size(), 4);
    put(table.size(), 4);
    put(1, 1);
    put(0, 4);
    put(sector, 2);
    put(0, 1);
    return seed;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s corpus-directory\n", argv[0]);
        return 2;
    }
    const std::filesystem::path root = argv[1];
    const std::vector<std::vector<uint8_t>> lists = {
        ListBlock({}),
        ListBlock({"", "a", std::string("\0\xff", 2)}),
        ListBlock({"zero", "one", "two", "three", "four", "five", "six", "seven"}),
        {3, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 9, 9, 9, 9, 'x', 'y', 'z'},  // the last item runs past the end
        {1, 0},
        {2, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 'c'},                       // a copy cut by 2 bytes
        {2, 0, 0, 0, 0xC0, 0x62, 0x00, 0x2D, 1, 0, 0, 0, 'x', 'y'},                // a size that claims 755 MB
    };
    const std::vector<std::vector<uint8_t>> tables = {TableBlock(2, 3, false), WithoutFonts(TableBlock(0, 0, false)),
                                                      WithoutFonts(TableBlock(2, 3, false)),
                                                      WithoutFonts(TableBlock(3, 2, true))};
    bool ok = true;
    for (const char* target : {"list_memory", "list_open", "table_block", "journal_open"})
        std::filesystem::create_directories(root / target);
    for (size_t i = 0; i < lists.size(); ++i) {
        ok = ok && Write(root / "list_memory" / ("seed" + std::to_string(i)), lists[i]);
        ok = ok && Write(root / "list_open" / ("seed" + std::to_string(i)), lists[i]);
    }
    for (size_t i = 0; i < tables.size(); ++i) ok = ok && Write(root / "table_block" / ("seed" + std::to_string(i)), tables[i]);
    for (size_t i = 0; i < lists.size(); ++i)
        ok = ok && Write(root / "journal_open" / ("seed" + std::to_string(i)), JournalSeed(lists[i]));
    return ok ? 0 : 1;
}

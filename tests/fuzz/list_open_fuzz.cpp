// A database file of any bytes, opened read-only in memory mode and in file mode: neither
// crashes, and both read the same items. Sizes that reach past the end of the file are cut at
// it, so a list that opens holds exactly the file's bytes; written back, the file keeps its
// length (the header rewritten in place, no gap) and reads as the same items again.
#include <memory>
#include <string>
#include <string_view>

#include "platform/sysutils.h"
#include "tests/fuzz/fuzzcheck.h"

namespace {

const std::string& InputFile() {
    static const std::string name = gwfuzz::ScratchDirectory() + "/input.db";
    return name;
}

// A list in file mode: the list switches to it through its own file, then opens the input.
std::unique_ptr<TVIRTUALLIST> FileModeList() {
    auto list = std::make_unique<TVIRTUALLIST>();
    const std::string own = gwfuzz::ScratchDirectory() + "/own.db";
    FUZZ_CHECK(list->New(own) && list->SetInMemory(false) && !list->GetINMEMORY());
    return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gwfuzz::WriteFile(InputFile(), std::string_view(reinterpret_cast<const char*>(data), size));
    TVIRTUALLIST memory;
    const bool inMemory = memory.Open(InputFile(), true);
    const std::vector<std::string> memoryItems = gwfuzz::ReadEveryItem(memory);

    // A read-only open of a file too short to hold a list keeps the list in memory, which the
    // open above has covered; the one list in file mode stays in file mode so.
    if (size < 4) return 0;
    static std::unique_ptr<TVIRTUALLIST> file = FileModeList();
    const bool inFile = file->Open(InputFile(), true);
    FUZZ_CHECK(!file->GetINMEMORY());
    const std::vector<std::string> fileItems = gwfuzz::ReadEveryItem(*file);

    FUZZ_CHECK(inMemory == inFile);
    FUZZ_CHECK(memoryItems == fileItems);
    if (!inFile) return 0;
    FUZZ_CHECK(memory.GetMemorySize() == size && file->GetMemorySize() == size);

    FUZZ_CHECK(file->Open(InputFile(), false) && !file->GetINMEMORY());
    FUZZ_CHECK(file->Flush(""));
    FUZZ_CHECK(FileSizeOf(InputFile()) == static_cast<int64_t>(size));
    FUZZ_CHECK(gwfuzz::ReadEveryItem(*file) == fileItems);
    TVIRTUALLIST reopened;
    FUZZ_CHECK(reopened.Open(InputFile(), true));
    FUZZ_CHECK(gwfuzz::ReadEveryItem(reopened) == fileItems);
    return 0;
}

// The item list's memory-block form, as any bytes. A block that loads gives back exactly the
// bytes it took; the bytes after it then drive item operations, which must keep the list
// equal to a plain vector of the same items.
#include <cstring>

#include "tests/fuzz/fuzzcheck.h"

namespace {

void CheckEqual(TVIRTUALLIST& list, const std::vector<std::string>& model) {
    FUZZ_CHECK(list.GetCOUNT() == model.size());
    FUZZ_CHECK(gwfuzz::ReadEveryItem(list) == model);
}

// One operation per byte (with a following byte for an index and a length): the list and the
// model take the same step.
void RunOperations(TVIRTUALLIST& list, std::vector<std::string>& model, const uint8_t* ops, size_t length) {
    size_t at = 0;
    auto next = [&]() -> uint8_t { return at < length ? ops[at++] : 0; };
    for (int step = 0; at < length && step < 64; ++step) {
        const uint8_t op = next();
        const uint32_t count = static_cast<uint32_t>(model.size());
        const uint32_t index = count == 0 ? 0 : next() % (count + 1);
        const std::string value(next() % 24, static_cast<char>('a' + step % 26));
        switch (op % 6) {
            case 0:
                FUZZ_CHECK(list.Add(value));
                model.push_back(value);
                break;
            case 1:
                FUZZ_CHECK(list.Insert(index, value));
                model.insert(model.begin() + index, value);
                break;
            case 2:
                list.DELETE(index);
                if (index < count) model.erase(model.begin() + index);
                break;
            case 3:
                FUZZ_CHECK(list.SetItem(index, value) == (index < count));
                if (index < count) model[index] = value;
                break;
            case 4: {
                const uint32_t other = count == 0 ? 0 : next() % count;
                FUZZ_CHECK(list.Exchange(index, other) == (index < count && other < count));
                if (index < count && other < count) std::swap(model[index], model[other]);
                break;
            }
            default:
                if (index < count && !model[index].empty()) {
                    std::string same(model[index].size(), 'z');
                    FUZZ_CHECK(list.SAMESIZEMODIFY(index, reinterpret_cast<const uint8_t*>(same.data()), same.size()));
                    model[index] = same;
                }
                break;
        }
    }
    CheckEqual(list, model);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TVIRTUALLIST list;
    const int32_t taken = list.LoadFromMemory(data, size);
    FUZZ_CHECK(taken >= 0 && static_cast<size_t>(taken) <= size);
    if (taken == 0) return 0;
    std::vector<std::string> model = gwfuzz::ReadEveryItem(list);
    std::vector<uint8_t> block;
    FUZZ_CHECK(list.GetMemorySize() == static_cast<uint32_t>(taken));
    FUZZ_CHECK(list.SaveToMemory(block) == taken);
    FUZZ_CHECK(block.size() == static_cast<size_t>(taken) && std::memcmp(block.data(), data, block.size()) == 0);
    RunOperations(list, model, data + taken, size - static_cast<size_t>(taken));
    return 0;
}

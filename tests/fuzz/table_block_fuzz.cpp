// A table loaded from a block of any bytes, rendered small, with its comment: nothing crashes,
// the table's picture has the asked size, and the comment renders as it did on loading.
#include "engine/table/moxdbedit.h"
#include "tests/fuzz/fuzzcheck.h"

namespace {

int32_t Le32At(const TMemoryStream& image, size_t at) {
    const std::vector<uint8_t>& b = image.Bytes();
    if (b.size() < at + 4) return -1;
    return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TMOXDBEDIT table(nullptr, data, size);
    table.RenderTable(48, 32, 0, 0);
    FUZZ_CHECK(Le32At(table.TableBitmap, 18) == 48 && Le32At(table.TableBitmap, 22) == 32);
    const int32_t columns = table.GetCOLUMNSCOUNT(), rows = table.GetROWSCOUNT();
    FUZZ_CHECK(columns >= 0 && rows >= 0);
    table.RenderTable(40, 24, columns > 1 ? 1 : 0, rows > 1 ? 1 : 0);
    TMemoryStream comment;
    table.RenderComment(table.GetCOMMENT(), comment);
    FUZZ_CHECK(comment.Bytes() == table.CommentBitmap.Bytes());
    for (int32_t row = -1; row < rows && row < 3; ++row)
        for (int32_t column = 0; column < columns && column < 3; ++column) (void)table.GetCell(row, column);
    return 0;
}

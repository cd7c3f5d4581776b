// Composing the table view: the whole picture (frame, band, the visible part of the table,
// the padded copy and the shown image) over a table of 10^6 cells; and the images whose size
// follows stored data: a comment of many lines, and a table rendered at its own size.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/benchdir.h"
#include "engine/table/moxdbedit.h"
#include "view/visualmoxdb.h"

namespace {

constexpr int32_t kColumns = 1000;
constexpr int32_t kRows = 1000;

void PutLe32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t Le32(const std::vector<uint8_t>& in, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(in[at + i]) << (8 * i);
    return v;
}

// A table of kColumns fixed-width columns and kRows rows, every cell filled, built as one
// memory block (count, sizes, items) and loaded at once.
void LoadBigTable(TMOXDBEDIT& db) {
    db.NewDatabase("");
    db.AddColumns(kColumns, true);
    for (int32_t c = 0; c < kColumns; ++c) db.SetColumnWidth(c, 60);
    std::vector<uint8_t> head;
    db.SaveToMemory(head);
    const uint32_t count = Le32(head, 0);
    const size_t headItems = head.size() - 4 - 4 * static_cast<size_t>(count);

    std::vector<std::string> cells;
    cells.reserve(static_cast<size_t>(kColumns) * kRows);
    size_t cellBytes = 0;
    for (int32_t r = 0; r < kRows; ++r)
        for (int32_t c = 0; c < kColumns; ++c) {
            cells.push_back("r" + std::to_string(r) + "c" + std::to_string(c));
            cellBytes += cells.back().size();
        }
    const uint32_t total = count + static_cast<uint32_t>(cells.size());
    std::vector<uint8_t> block(4 + 4 * static_cast<size_t>(total) + headItems + cellBytes);
    PutLe32(block, 0, total);
    std::memcpy(block.data() + 4, head.data() + 4, 4 * static_cast<size_t>(count));
    size_t at = 4 + 4 * static_cast<size_t>(count);
    for (const std::string& cell : cells) {
        PutLe32(block, at, static_cast<uint32_t>(cell.size()));
        at += 4;
    }
    std::memcpy(block.data() + at, head.data() + 4 + 4 * static_cast<size_t>(count), headItems);
    at += headItems;
    for (const std::string& cell : cells) {
        std::memcpy(block.data() + at, cell.data(), cell.size());
        at += cell.size();
    }
    db.LoadFromMemory(block.data(), block.size());
}

std::unique_ptr<TVISUALMOXDB>& BigView() {
    static std::unique_ptr<TVISUALMOXDB> view;
    if (!view) {
        view = std::make_unique<TVISUALMOXDB>();
        LoadBigTable(*view->Database);
    }
    return view;
}

void ComposeMiddle(benchmark::State& state, int width, int height) {
    TVISUALMOXDB& view = *BigView();
    if (view.Database->GetROWSCOUNT() != kRows || view.Database->GetCOLUMNSCOUNT() != kColumns) {
        state.SkipWithError("the table did not load");
        return;
    }
    view.resize(width, height);
    view.Redraw(false);
    view.ScrollX = -view.Database->GetImageWidth() / 2;
    view.ScrollY = -view.Database->GetImageHeight() / 2;
    for (auto _ : state) view.Redraw(true);
    state.counters["table_w"] = view.Database->GetImageWidth();
    state.counters["table_h"] = view.Database->GetImageHeight();
}

void BM_ComposeMillionCells_1920x1080(benchmark::State& state) { ComposeMiddle(state, 1920, 1080); }
BENCHMARK(BM_ComposeMillionCells_1920x1080)->Unit(benchmark::kMillisecond);

void BM_ComposeMillionCells_460x400(benchmark::State& state) { ComposeMiddle(state, 460, 400); }
BENCHMARK(BM_ComposeMillionCells_460x400)->Unit(benchmark::kMillisecond);

void BM_ComposeNewTable_460x400(benchmark::State& state) {
    TVISUALMOXDB view;
    view.resize(460, 400);
    for (auto _ : state) view.Redraw(true);
}
BENCHMARK(BM_ComposeNewTable_460x400)->Unit(benchmark::kMillisecond);

// The engine's part alone: the table image of the visible area.
void BM_RenderTableMillionCells_1920x1080(benchmark::State& state) {
    TMOXDBEDIT& db = *BigView()->Database;
    const int32_t x = -db.GetImageWidth() / 2, y = -db.GetImageHeight() / 2;
    for (auto _ : state) db.RenderTable(1899, 1006, x, y);
}
BENCHMARK(BM_RenderTableMillionCells_1920x1080)->Unit(benchmark::kMillisecond);

// The same table edited in its file (file mode): every visible cell is one read of the file,
// and each read first makes sure that no other program changed the file since.
void BM_RenderTableMillionCellsInFileMode_1920x1080(benchmark::State& state) {
    static BenchDir dir;
    static std::unique_ptr<TMOXDBEDIT> db;
    if (!db) {
        const std::string file = dir.path + "/million.db";
        std::vector<uint8_t> block;
        BigView()->Database->SaveToMemory(block);
        TMOXDBEDIT copy(nullptr, block.data(), block.size());
        if (!copy.Save(file)) {
            state.SkipWithError("the table could not be saved");
            return;
        }
        db = std::make_unique<TMOXDBEDIT>(nullptr);
        if (!db->OpenFile(file, false, false) || db->ItemList->GetINMEMORY() || db->GetROWSCOUNT() != kRows) {
            state.SkipWithError("the table did not open in its file");
            return;
        }
    }
    const int32_t x = -db->GetImageWidth() / 2, y = -db->GetImageHeight() / 2;
    for (auto _ : state) db->RenderTable(1899, 1006, x, y);
}
BENCHMARK(BM_RenderTableMillionCellsInFileMode_1920x1080)->Unit(benchmark::kMillisecond);

// 4,000 bytes: a line of 3,100 letters and 900 line breaks. Unbounded, its image would be
// 31,002 x 15,319 pixels (1.4 GB).
std::string ManyLineComment() { return std::string(3100, 'W') + std::string(900, '\x01'); }

void ImageCounters(benchmark::State& state, const TMemoryStream& image) {
    state.counters["image_w"] = GetWidthBMP24(image);
    state.counters["image_h"] = GetHeightBMP24(image);
    state.counters["image_MB"] = static_cast<double>(image.Bytes().size()) / 1e6;
}

// Each run on a new table, so that the image's memory is taken afresh as on a first open.
void BM_SetCommentNineHundredLines(benchmark::State& state) {
    const std::string command = "SETCOMMENT(" + ManyLineComment() + ")";
    std::unique_ptr<TMOXDBEDIT> db;
    for (auto _ : state) {
        state.PauseTiming();
        db = std::make_unique<TMOXDBEDIT>(nullptr);
        state.ResumeTiming();
        db->ExecuteCommand(command);
    }
    ImageCounters(state, db->CommentBitmap);
}
BENCHMARK(BM_SetCommentNineHundredLines)->Unit(benchmark::kMillisecond);

// A 5 KB table file holding that comment, opened.
void BM_OpenTableWithNineHundredLineComment(benchmark::State& state) {
    BenchDir dir;
    const std::string file = dir.path + "/comment.db";
    {
        TMOXDBEDIT db(nullptr);
        db.AddColumns(2, true);
        db.AddRows(3, true);
        db.SetCOMMENT(ManyLineComment());
        if (!db.Save(file)) {
            state.SkipWithError("the table could not be saved");
            return;
        }
    }
    std::unique_ptr<TMOXDBEDIT> db;
    for (auto _ : state) {
        state.PauseTiming();
        db = std::make_unique<TMOXDBEDIT>(nullptr);
        state.ResumeTiming();
        db->OpenFile(file, true, true);
    }
    ImageCounters(state, db->CommentBitmap);
}
BENCHMARK(BM_OpenTableWithNineHundredLineComment)->Unit(benchmark::kMillisecond);

// RenderTable(0, 0) of a 1 x 1 table whose column is stored 16 M pixels wide (1.8 GB unbounded).
void BM_RenderTableOwnSizeOfAWideColumn(benchmark::State& state) {
    std::unique_ptr<TMOXDBEDIT> db;
    for (auto _ : state) {
        state.PauseTiming();
        db = std::make_unique<TMOXDBEDIT>(nullptr);
        db->AddColumns(1, true);
        db->AddRows(1, true);
        db->SetColumnWidth(0, 16 * 1024 * 1024);
        state.ResumeTiming();
        db->RenderTable(0, 0, 0, 0);
    }
    ImageCounters(state, db->TableBitmap);
}
BENCHMARK(BM_RenderTableOwnSizeOfAWideColumn)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    BigView().reset();
    return 0;
}

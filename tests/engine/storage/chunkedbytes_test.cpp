/*
 * Drives a chunked byte store and an item size table through random edits, checking each against a
 * plain std::string or std::vector kept in step. Splices, single or batched, are applied to both
 * the store and the model. Every third round logs its splices and rolls them back, after which the
 * bytes must equal the model as it was before the round. Further tests check that Find matches
 * text lying across a chunk seam, that Visit hands out a range in several pieces, and that
 * Contiguous refuses a range spanning a seam. The size table's prefix sums and total are compared
 * with sums over the vector after pushes, sets, inserts and erases.
 */
#include "engine/storage/chunkedbytes.h"

#include <gtest/gtest.h>

#include <random>

#include "engine/storage/sizetable.h"

namespace {

std::string Content(const TChunkedBytes& bytes) {
    std::string out(bytes.Size(), '\0');
    // Read must deliver the whole store in one call, or the comparison below would see a short
    // string.
    EXPECT_EQ(bytes.Read(0, out.data(), out.size()), out.size());
    return out;
}

std::string RandomText(std::mt19937& random, size_t length) {
    std::string s(length, '\0');
    for (char& c : s) c = static_cast<char>('a' + random() % 26);
    return s;
}

// Only a view: the string must outlive the splice that reads it.
const uint8_t* U8(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Random splices of every shape against a plain string; every few steps a unit of changes is
// rolled back and must give the string as it was.
TEST(ChunkedBytes, SplicesMatchAPlainStringAndRollBackExactly) {
    // A fixed seed, so a failing round repeats exactly.
    std::mt19937 random(7);
    TChunkedBytes bytes;
    std::string model = RandomText(random, 300000);
    bytes.Adopt(std::string(model));
    for (int round = 0; round < 60; ++round) {
        // Rounds without undo pass nullptr, so splices there are made unlogged.
        const bool undo = round % 3 == 0;
        const std::string before = model;
        TChunkedBytes::TUndoLog log;
        bytes.NewEpoch();
        for (int step = 0; step < 40; ++step) {
            const uint64_t size = model.size();
            // at may equal size, which makes the splice an append.
            const uint64_t at = size ? random() % (size + 1) : 0;
            // Two times in three the removal is under 40 bytes; otherwise it is up to 200000
            // bytes. Either way it is clamped to what lies past at.
            const uint64_t remove = std::min<uint64_t>(size - at, random() % 3 ? random() % 40 : random() % 200000);
            const uint64_t insert = random() % 4 == 0 ? random() % 150000 : random() % 50;
            std::string text = RandomText(random, insert);
            if (random() % 5 == 0) text = RandomText(random, remove);  // same length: written in place
            if (random() % 7 == 0) {
                // Several splices at once, sorted and apart.
                std::vector<TByteSplice> many;
                std::vector<std::string> keep;
                // The reserve keeps push_back from reallocating. Otherwise short strings held
                // inline would move, and the pointers already stored in many would point at freed
                // bytes.
                keep.reserve(20);
                uint64_t cursor = 0;
                std::string next;
                for (int k = 0; k < 20 && cursor < size; ++k) {
                    // p never falls below cursor, so the splices stay sorted and disjoint. The
                    // max(1, ...) keeps the modulus non-zero when fewer than 10 bytes remain.
                    const uint64_t p = cursor + random() % std::max<uint64_t>(1, (size - cursor) / 10);
                    const uint64_t r = std::min<uint64_t>(size - p, random() % 30);
                    keep.push_back(RandomText(random, random() % 30));
                    many.push_back({p, r, U8(keep.back()), keep.back().size()});
                    // Every position refers to the model before this batch, not shifted by earlier
                    // splices in it.
                    next += model.substr(cursor, p - cursor) + keep.back();
                    cursor = p + r;
                }
                next += model.substr(cursor);
                bytes.SpliceMany(many, undo ? &log : nullptr);
                model = next;
            } else {
                bytes.Splice({at, remove, U8(text), text.size()}, undo ? &log : nullptr);
                model.replace(at, remove, text);
            }
            ASSERT_EQ(bytes.Size(), model.size());
        }
        ASSERT_EQ(Content(bytes), model) << round;
        if (undo) {
            bytes.Rollback(log);
            model = before;
            ASSERT_EQ(Content(bytes), model) << round;
        }
    }
    // Appends to the end, as adding items does, then a rollback of them.
    TChunkedBytes::TUndoLog log;
    bytes.NewEpoch();
    const std::string before = model;
    for (int i = 0; i < 2000; ++i) {
        const std::string text = RandomText(random, random() % 100);
        // Each append splices at the current end, removing nothing.
        bytes.Splice({bytes.Size(), 0, U8(text), text.size()}, &log);
        model += text;
    }
    EXPECT_EQ(Content(bytes), model);
    bytes.Rollback(log);
    EXPECT_EQ(Content(bytes), before);
}

TEST(ChunkedBytes, FindsTextAcrossChunkSeamsAndVisitsInPieces) {
    TChunkedBytes bytes;
    std::string model(3 * TChunkedBytes::kTarget + 17, '.');
    const uint64_t seam = TChunkedBytes::kTarget;
    // Given chunks of kTarget bytes, the needle starts two bytes before the first seam and ends
    // three bytes after it.
    model.replace(seam - 2, 5, "NEEDL");
    bytes.Adopt(std::string(model));
    uint64_t at = 0;
    EXPECT_TRUE(bytes.Find(0, "NEEDL", at));
    EXPECT_EQ(at, seam - 2);
    // The only match starts before seam - 1, so a search from there finds nothing.
    EXPECT_FALSE(bytes.Find(seam - 1, "NEEDL", at));
    // An empty needle matches at the start position itself.
    EXPECT_TRUE(bytes.Find(5, "", at));
    EXPECT_EQ(at, 5u);
    // Only two bytes remain past the start, too few for a three-byte needle.
    EXPECT_FALSE(bytes.Find(model.size() - 2, "...", at));
    std::string seen;
    int pieces = 0;
    bytes.Visit(10, model.size(), [&](const uint8_t* p, size_t n) {
        seen.append(reinterpret_cast<const char*>(p), n);
        ++pieces;
        return true;
    });
    EXPECT_EQ(seen, model.substr(10));
    // The range spans several chunks, so it cannot come as one piece.
    EXPECT_GT(pieces, 1);
    // A range crossing a seam has no single pointer; one inside the first chunk does.
    EXPECT_EQ(bytes.Contiguous(seam - 2, 5), nullptr);
    EXPECT_NE(bytes.Contiguous(1, 5), nullptr);
}

TEST(ItemSizeTable, PositionsFollowEveryKindOfChange) {
    std::mt19937 random(3);
    TItemSizeTable table;
    std::vector<uint32_t> model;
    auto check = [&] {
        uint64_t sum = 0;
        // Samples prefixes with a random stride of 1 to 37, and can reach i == size.
        for (size_t i = 0; i <= model.size(); i += 1 + random() % 37) {
            sum = 0;
            for (size_t j = 0; j < i; ++j) sum += model[j];
            ASSERT_EQ(table.Before(i), sum) << i;
        }
        sum = 0;
        for (uint32_t v : model) sum += v;
        ASSERT_EQ(table.Total(), sum);
    };
    for (int step = 0; step < 3000; ++step) {
        const int what = static_cast<int>(random() % 5);
        const uint32_t value = static_cast<uint32_t>(random() % 1000);
        // Set and Erase need an existing index, so an empty model always grows first.
        if (what == 0 || model.empty()) {
            table.PushBack(value);
            model.push_back(value);
        } else if (what == 1) {
            const size_t i = random() % model.size();
            table.Set(i, value);
            model[i] = value;
        } else if (what == 2) {
            const size_t i = random() % (model.size() + 1);
            // Zero to four copies, so an empty insert is exercised too.
            const std::vector<uint32_t> more(random() % 5, value);
            table.Insert(i, more.data(), more.size());
            model.insert(model.begin() + static_cast<std::ptrdiff_t>(i), more.begin(), more.end());
        } else {
            const size_t i = random() % model.size();
            // n may be zero, and is clamped so the erase never runs past the end.
            const size_t n = std::min<size_t>(model.size() - i, random() % 4);
            table.Erase(i, n);
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(i), model.begin() + static_cast<std::ptrdiff_t>(i + n));
        }
        if (step % 50 == 0) check();
    }
    check();
}

}  // namespace

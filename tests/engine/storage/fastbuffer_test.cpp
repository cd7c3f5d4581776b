/*
 * Tests a growable byte buffer whose block holds a 24-byte header followed by its data bytes.
 * `FastBufferToText` reports the free byte count, the used byte count, then each used byte. Each
 * test builds buffers through the `Buffer` helper and checks the header counts and the raw data
 * after appends, resizes, inserts and failed requests. A new buffer starts with 1024 free bytes
 * and a GrowBy step of 1024.
 */
#include "engine/storage/fastbuffer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Owns one buffer for a test and releases it at the end.
struct Buffer {
    PTFASTBUFFERHEADER b = nullptr;
    Buffer() { EXPECT_TRUE(FastBufferCreate(b)); }
    explicit Buffer(uint64_t n) { EXPECT_TRUE(FastBufferCreateSized(b, n)); }
    ~Buffer() { FastBufferFree(b); }
    std::string Text() const {
        std::string t;
        FastBufferToText(t, b);
        return t;
    }
    // Copies exactly UsedBytes bytes, so any spare room past the data is never compared.
    std::string Data() const { return std::string(reinterpret_cast<const char*>(FastBufferData(b)), b->UsedBytes); }
    void Put(const std::string& s) {
        // ASSERT_TRUE only returns from this helper, so a failed append does not stop the calling
        // test.
        ASSERT_TRUE(FastBufferAppend(b, reinterpret_cast<const uint8_t*>(s.data()), s.size()));
    }
};

TEST(FastBuffer, NewBufferAndFixedSizeAppends) {
    Buffer buf;
    // 24 header bytes plus 1024 free bytes.
    EXPECT_EQ(FastBufferAllocation(buf.b), 1048u);
    EXPECT_EQ(buf.Text(), "1024,0");
    EXPECT_EQ(buf.b->GrowBy, 1024u);

    ASSERT_TRUE(FastBufferAppendLongInt(buf.b, 258));
    // 258 is stored low byte first in 4 bytes: 2, 1, 0, 0.
    EXPECT_EQ(buf.Text(), "1020,4,2,1,0,0");

    const Extended x = 1.5L;
    ASSERT_TRUE(FastBufferAppendExtended(buf.b, x));
    // An Extended takes 10 bytes, so the used count goes from 4 to 14.
    EXPECT_EQ(buf.b->UsedBytes, 14u);
    Extended back = 0;
    std::memcpy(&back, FastBufferData(buf.b) + 4, 10);
    EXPECT_EQ(back, x);

    ASSERT_TRUE(FastBufferAppendShortString(buf.b, ""));
    EXPECT_EQ(buf.b->UsedBytes, 14u);
    ASSERT_TRUE(FastBufferAppendShortString(buf.b, "A"));
    // A non-empty short string takes a length byte plus a fixed 255 bytes: 14 + 256 = 270. An
    // empty one adds nothing.
    EXPECT_EQ(buf.b->UsedBytes, 270u);
    EXPECT_EQ(FastBufferData(buf.b)[14], 1);
    EXPECT_EQ(FastBufferData(buf.b)[15], 'A');
    ASSERT_TRUE(FastBufferAppendShortString(buf.b, std::string(300, 'z')));
    EXPECT_EQ(FastBufferData(buf.b)[270], 255);  // cut to a short string's 255 bytes

    ASSERT_TRUE(FastBufferAppendLongIntArray(buf.b, {}));
    ASSERT_TRUE(FastBufferAppendLongIntArray(buf.b, {-1, 7}));
    ASSERT_TRUE(FastBufferAppendExtendedArray(buf.b, {2.0L, 3.0L}));
    // The 255-byte cut string ends at 526. The two long ints add 8 bytes and the two Extendeds add
    // 20.
    EXPECT_EQ(buf.b->UsedBytes, 526u + 8u + 20u);
    std::memcpy(&back, FastBufferData(buf.b) + 526 + 8 + 10, 10);
    EXPECT_EQ(back, 3.0L);
    // Used and free bytes always account for the whole allocation after the header.
    EXPECT_EQ(FastBufferAllocation(buf.b), 24 + buf.b->UsedBytes + buf.b->FreeBytes);
}

TEST(FastBuffer, GrowthSteps) {
    Buffer empty(0);
    ASSERT_TRUE(FastBufferAppendByte(empty.b, 9));  // no room: one GrowBy step first
    // 1024 bytes of growth minus the one byte used.
    EXPECT_EQ(empty.Text(), "1023,1,9");

    Buffer one(1);
    ASSERT_TRUE(FastBufferAppendByte(one.b, 9));  // room for it: no growth
    EXPECT_EQ(one.Text(), "0,1,9");

    // A whole-block append grows by the whole n, so the spare room is back where it was.
    Buffer some(3);
    some.Put("abcde");
    EXPECT_EQ(some.Text(), "3,5,97,98,99,100,101");

    // Steps smaller than the item grow until it fits; a zero step grows by the shortfall.
    Buffer small(2);
    FastBufferSetGrowBy(small.b, 3);
    ASSERT_TRUE(FastBufferAppendExtended(small.b, 0));
    // Each step adds 3 bytes until the 10-byte item fits: 2 + 3 + 3 + 3 = 11, leaving 1 free.
    EXPECT_EQ(small.b->FreeBytes, 1u);  // 2 + 3 * 3 - 10
    FastBufferSetGrowBy(small.b, 0);
    ASSERT_TRUE(FastBufferAppendLongInt(small.b, 1));
    // One free byte remains and 4 are needed, so the buffer grows by the shortfall of 3.
    EXPECT_EQ(small.b->FreeBytes, 0u);
    ASSERT_TRUE(FastBufferAppendByte(small.b, 1));
    EXPECT_EQ(small.b->UsedBytes, 15u);
}

TEST(FastBuffer, SizeOperations) {
    Buffer buf(8);
    buf.Put("abcd");
    ASSERT_TRUE(FastBufferSetUsed(buf.b, 6));  // within the allocation
    // The two bytes added by growing the used count read as zero.
    EXPECT_EQ(buf.Text(), "2,6,97,98,99,100,0,0");
    ASSERT_TRUE(FastBufferSetUsed(buf.b, 20));  // beyond it: exactly GrowBy spare bytes
    EXPECT_EQ(buf.b->FreeBytes, 1024u);
    EXPECT_EQ(FastBufferAllocation(buf.b), 24u + 20 + 1024);
    ASSERT_TRUE(FastBufferSetUsed(buf.b, 2));
    // The allocation stays at 20 + 1024 when the used count drops, so the free bytes become 1042.
    EXPECT_EQ(buf.Text(), "1042,2,97,98");

    FastBufferClear(buf.b);
    // Clear keeps the allocation and moves every used byte to the free count.
    EXPECT_EQ(buf.Text(), "1044,0");
    ASSERT_TRUE(FastBufferSetFree(buf.b, 1));
    // SetFree reallocates to the header plus exactly one free byte.
    EXPECT_EQ(FastBufferAllocation(buf.b), 25u);
    ASSERT_TRUE(FastBufferGrowStep(buf.b));
    EXPECT_EQ(buf.b->FreeBytes, 1025u);
    ASSERT_TRUE(FastBufferReset(buf.b, 0, 2));
    // The shrink to one data byte kept "a"; the bytes grown since are zero.
    EXPECT_EQ(buf.Text(), "0,2,97,0");
    ASSERT_TRUE(FastBufferExtend(buf.b, 3));
    EXPECT_EQ(buf.Text(), "0,5,97,0,0,0,0");
    ASSERT_TRUE(FastBufferGrow(buf.b, 7));
    EXPECT_EQ(buf.Text(), "7,5,97,0,0,0,0");
}

TEST(FastBuffer, InsertAndOpenGap) {
    struct Case {
        bool insert;
        uint64_t position;
        std::string expected;
    } cases[] = {
        {true, 0, "xabc"}, {true, 2, "abxc"}, {true, 3, "abcx"},
        {false, 0, "aabc"}, {false, 1, "abbc"}, {false, 3, "abc"},
    };
    for (const auto& c : cases) {
        Buffer buf(0);
        buf.Put("abc");
        const uint8_t x = 'x';
        ASSERT_TRUE(c.insert ? FastBufferInsert(buf.b, &x, 1, c.position) : FastBufferOpenGap(buf.b, c.position, 1));
        // Opening a gap leaves the old bytes in it, so a gap at 0 reads "aabc". A gap at the end
        // lies past the compared length.
        EXPECT_EQ(buf.Data().substr(0, c.expected.size()), c.expected) << c.insert << " at " << c.position;
        EXPECT_EQ(buf.b->UsedBytes, 4u);
    }

    Buffer buf;
    buf.Put("abc");
    const uint8_t x = 'x';
    // A position equal to UsedBytes is accepted; only a position beyond it is refused, and it
    // changes nothing.
    EXPECT_FALSE(FastBufferInsert(buf.b, &x, 1, 4));  // beyond the used data: refused
    EXPECT_FALSE(FastBufferOpenGap(buf.b, 9, 1));
    EXPECT_EQ(buf.Text(), "1021,3,97,98,99");
}

TEST(FastBuffer, SourceInsideTheBlockSurvivesGrowth) {
    Buffer buf(0);
    buf.Put("abcd");
    ASSERT_EQ(buf.b->FreeBytes, 0u);
    // The source points into the block that the append reallocates, yet the copied bytes still
    // arrive intact.
    ASSERT_TRUE(FastBufferAppend(buf.b, FastBufferData(buf.b), 4));  // reallocates
    EXPECT_EQ(buf.Data(), "abcdabcd");
    ASSERT_TRUE(FastBufferInsert(buf.b, FastBufferData(buf.b) + 6, 2, 0));
    EXPECT_EQ(buf.Data(), "cdabcdabcd");
}

TEST(FastBuffer, OversizedRequestsFailAndKeepTheBuffer) {
    Buffer buf;
    buf.Put("ab");
    EXPECT_FALSE(FastBufferGrow(buf.b, UINT64_MAX));
    EXPECT_FALSE(FastBufferSetUsed(buf.b, UINT64_MAX - 10));
    EXPECT_FALSE(FastBufferReset(buf.b, UINT64_MAX, 2));
    // None of the refused sizes changed the counts or the data.
    EXPECT_EQ(buf.Text(), "1022,2,97,98");

    PTFASTBUFFERHEADER huge = nullptr;
    EXPECT_FALSE(FastBufferCreateSized(huge, UINT64_MAX));
    EXPECT_EQ(huge, nullptr);
    EXPECT_FALSE(FastBufferAppendByte(huge, 1));
    // A failed create leaves the pointer null, and the buffer calls then fail or report zero.
    EXPECT_EQ(FastBufferAllocation(huge), 0u);
}

}  // namespace

#pragma once
// The item list's size table with the sums that give item positions.
//
// Positions come from a Fenwick tree over blocks of 64 sizes: the sum before item i is the
// tree's sum of the whole blocks before it plus at most 63 sizes of its own block. A size
// change costs O(log n), an append O(log n) amortised; an insertion or removal in the middle
// moves the later sizes (as any array must) and rebuilds the tree lazily, in O(n / 64).
// The tree takes 1/4 byte per item.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "platform/memory.h"

// Sums over a growing array of values, by prefix; 0-based values, 1-based tree.
class TFenwickSums {
public:
    void Clear() { tree_.clear(); }
    size_t Count() const { return tree_.size(); }
    // Builds the tree over count values read through value(i), in O(count).
    template <class F>
    void Build(size_t count, F value) {
        tree_.assign(count, 0);
        for (size_t i = 0; i < count; ++i) tree_[i] = value(i);
        for (size_t i = 1; i <= count; ++i) {
            const size_t parent = i + (i & (~i + 1));
            if (parent <= count) tree_[parent - 1] += tree_[i - 1];
        }
    }
    void Add(size_t index, int64_t delta) {
        for (size_t i = index + 1; i <= tree_.size(); i += i & (~i + 1)) tree_[i - 1] += static_cast<uint64_t>(delta);
    }
    // Sum of the first count values.
    uint64_t Prefix(size_t count) const {
        uint64_t sum = 0;
        for (size_t i = count; i > 0; i -= i & (~i + 1)) sum += tree_[i - 1];
        return sum;
    }
    void Push(uint64_t value) {
        const size_t k = tree_.size() + 1;
        const size_t low = k & (~k + 1);
        tree_.push_back(0);
        tree_[k - 1] = value + Prefix(k - 1) - Prefix(k - low);
    }
    void Pop() { tree_.pop_back(); }
    // The largest count whose prefix sum is at most target (values must be non-negative).
    size_t CountUpTo(uint64_t target) const {
        size_t pos = 0;
        size_t step = 1;
        while (step * 2 <= tree_.size()) step *= 2;
        for (; step > 0; step /= 2) {
            if (pos + step <= tree_.size() && tree_[pos + step - 1] <= target) {
                pos += step;
                target -= tree_[pos - 1];
            }
        }
        return pos;
    }

private:
    std::vector<uint64_t> tree_;
};

// A vector whose growth leaves new elements uninitialised: a size table read from a file
// is filled by the read itself, not zeroed first. A large table asks for huge pages (where the
// system gives them on request): a table of millions of sizes built anew (a column in or out)
// or read from a file otherwise takes a page fault per 4 KiB, which on some machines costs
// several times the building itself.
template <class T>
struct TDefaultInitAllocator : std::allocator<T> {
    static constexpr size_t kHuge = size_t{2} << 20;
    static constexpr size_t kLarge = 4 * kHuge;  // bytes from which a table asks for huge pages
    template <class U>
    struct rebind {
        using other = TDefaultInitAllocator<U>;
    };
    TDefaultInitAllocator() = default;
    template <class U>
    TDefaultInitAllocator(const TDefaultInitAllocator<U>&) noexcept {}
    T* allocate(size_t n) {
        if (n < kLarge / sizeof(T)) return std::allocator<T>::allocate(n);
        if (n > SIZE_MAX / sizeof(T) - kHuge) throw std::bad_alloc();
        const size_t bytes = (n * sizeof(T) + kHuge - 1) / kHuge * kHuge;
        void* p = std::aligned_alloc(kHuge, bytes);
        if (!p) throw std::bad_alloc();
        AdviseLargePages(p, bytes);
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t n) noexcept {
        if (n < kLarge / sizeof(T))
            std::allocator<T>::deallocate(p, n);
        else
            std::free(p);
    }
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

using TSizeVector = std::vector<uint32_t, TDefaultInitAllocator<uint32_t>>;

// Cuts sizes read from a file at the end of its bytes, so that they add up to at most
// `available`: the items keep their sizes as far as the bytes reach, the item that reaches
// past them keeps what there is of it, and every later item is empty. Each item then reads
// what the file holds of it, and no write ever finds a position beyond the bytes there are.
// Returns the first index whose size changed, count when none did.
inline size_t CutSizesAtEnd(uint32_t* sizes, size_t count, uint64_t available) {
    uint64_t at = 0;
    for (size_t i = 0; i < count; ++i) {
        if (sizes[i] <= available - at) {
            at += sizes[i];
            continue;
        }
        sizes[i] = static_cast<uint32_t>(available - at);
        std::fill(sizes + i + 1, sizes + count, 0u);
        return i;
    }
    return count;
}

class TItemSizeTable {
public:
    static constexpr size_t kBlock = 64;

    size_t Count() const { return sizes_.size(); }
    uint32_t operator[](size_t i) const { return sizes_[i]; }
    const uint32_t* Data() const { return sizes_.data(); }
    const TSizeVector& Sizes() const { return sizes_; }

    void Clear() {
        sizes_.clear();
        Invalidate();
    }
    void Reserve(size_t count) { sizes_.reserve(count); }
    // Takes the sizes as they are, for Open and LoadFromMemory.
    void Assign(TSizeVector&& sizes) {
        sizes_ = std::move(sizes);
        Invalidate();
    }
    TSizeVector Take() {
        TSizeVector out = std::move(sizes_);
        sizes_.clear();
        Invalidate();
        return out;
    }
    void Set(size_t i, uint32_t size) {
        const int64_t delta = static_cast<int64_t>(size) - static_cast<int64_t>(sizes_[i]);
        sizes_[i] = size;
        if (valid_ && delta) blocks_.Add(i / kBlock, delta);
    }
    // Sets count sizes from index on: a few one by one, many by one copy and one rebuild of
    // the sums when next asked for.
    void Replace(size_t index, const uint32_t* sizes, size_t count) {
        if (count < Count() / kBlock) {
            for (size_t k = 0; k < count; ++k) Set(index + k, sizes[k]);
            return;
        }
        std::copy(sizes, sizes + count, sizes_.begin() + static_cast<std::ptrdiff_t>(index));
        Invalidate();
    }
    // Rearranges n runs of run sizes from index on in place: run k becomes the run that stood
    // at order[k] (order is a permutation of 0 .. n - 1), following each cycle of it once.
    void PermuteRuns(size_t index, size_t run, const uint32_t* order, size_t n) {
        std::vector<bool> done(n, false);
        std::vector<uint32_t> held(run);
        uint32_t* base = sizes_.data() + index;
        for (size_t s = 0; s < n; ++s) {
            if (done[s] || order[s] == s) continue;
            std::copy(base + s * run, base + (s + 1) * run, held.begin());
            size_t k = s;
            for (size_t from = order[k]; from != s; k = from, from = order[k]) {
                std::copy(base + from * run, base + (from + 1) * run, base + k * run);
                done[k] = true;
            }
            std::copy(held.begin(), held.end(), base + k * run);
            done[k] = true;
        }
        Invalidate();
    }
    void PushBack(uint32_t size) {
        sizes_.push_back(size);
        if (!valid_) return;
        const size_t block = (sizes_.size() - 1) / kBlock;
        if (block < blocks_.Count())
            blocks_.Add(block, size);
        else
            blocks_.Push(size);
    }
    // Inserts count sizes before index (index = Count() appends). Either done or, when memory
    // runs out, not done at all: a unit's undo record of the insertion can only count on that.
    void Insert(size_t index, const uint32_t* sizes, size_t count) {
        if (index == sizes_.size()) {
            const size_t before = sizes_.size();
            try {
                // Room for a long run at once (one move of the table, not many); single sizes
                // take the vector's own geometric growth.
                if (count > sizes_.capacity() - before) sizes_.reserve(std::max(before + count, 2 * sizes_.capacity()));
                for (size_t k = 0; k < count; ++k) PushBack(sizes[k]);
            } catch (...) {
                sizes_.resize(before);
                Invalidate();
                throw;
            }
            return;
        }
        sizes_.insert(sizes_.begin() + static_cast<std::ptrdiff_t>(index), sizes, sizes + count);
        Invalidate();
    }
    void Erase(size_t index, size_t count) {
        if (count == 0) return;
        if (index + count == sizes_.size() && valid_) {
            for (size_t k = sizes_.size(); k > index; --k) {
                const size_t block = (k - 1) / kBlock;
                blocks_.Add(block, -static_cast<int64_t>(sizes_[k - 1]));
                if ((k - 1) % kBlock == 0) blocks_.Pop();
            }
            sizes_.resize(index);
            return;
        }
        sizes_.erase(sizes_.begin() + static_cast<std::ptrdiff_t>(index),
                     sizes_.begin() + static_cast<std::ptrdiff_t>(index + count));
        Invalidate();
    }
    // The sum of the sizes of the first count items.
    uint64_t Before(size_t count) {
        if (!valid_) Rebuild();
        const size_t block = count / kBlock;
        uint64_t sum = blocks_.Prefix(block);
        for (size_t j = block * kBlock; j < count; ++j) sum += sizes_[j];
        return sum;
    }
    uint64_t Total() { return Before(sizes_.size()); }

private:
    void Invalidate() {
        valid_ = false;
        blocks_.Clear();
    }
    void Rebuild() {
        const size_t n = sizes_.size();
        blocks_.Build((n + kBlock - 1) / kBlock, [&](size_t b) {
            uint64_t sum = 0;
            const size_t end = std::min(n, (b + 1) * kBlock);
            for (size_t j = b * kBlock; j < end; ++j) sum += sizes_[j];
            return sum;
        });
        valid_ = true;
    }

    TSizeVector sizes_;
    TFenwickSums blocks_;
    bool valid_ = true;
};

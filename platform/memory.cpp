/*
 * Narrows a buffer to the 2 MiB-aligned span that lies wholly inside it and asks for huge pages on
 * that span alone; without MADV_HUGEPAGE it does nothing.
 */
#include "platform/memory.h"

#include <sys/mman.h>

#include <cstdint>

void AdviseLargePages(void* data, size_t size) {
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t kLarge = uintptr_t{2} << 20;
    const uintptr_t start = reinterpret_cast<uintptr_t>(data);
    if (!data || size < 2 * kLarge || start > UINTPTR_MAX - size) return;
    // E.g. start 0x1000 and size 5 MiB give first 0x200000 and end 0x400000, so one large page is
    // advised.
    const uintptr_t first = (start + kLarge - 1) & ~(kLarge - 1);
    const uintptr_t end = (start + size) & ~(kLarge - 1);
    // Advice only: a system that refuses it keeps the small pages.
    if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}

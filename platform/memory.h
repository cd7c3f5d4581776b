#pragma once
// Hints to the system about how memory is used; they never change what the memory holds.
#include <cstddef>

// Asks the system to back a large buffer with large pages where it offers them: filling a
// buffer of many megabytes then takes a page fault per 2 MiB rather than per 4 KiB, which
// costs more than the filling itself on many machines. Only whole large pages inside the
// buffer are affected; a small buffer, or a system without such pages, is left as it is.
void AdviseLargePages(void* data, size_t size);

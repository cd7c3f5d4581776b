#pragma once
// Whole-file writes of a table file: the table's bytes become the file's. Where the whole-file
// writer puts a new file in the target's place, the old file stays whole until the new one is
// complete. Where it would rewrite the target in place (a file with other names, another user's
// file that this user may write, a directory that takes no new file), the rewrite is one unit
// under the table's journal and the editor hold, as a change of a table edited in its file is:
// readers see the old table or the new one, a kill or a power loss part-way is rolled back by the
// next Open, and a rewrite for which no journal can be made fails with the reason.
#include <cstdint>
#include <functional>
#include <string>

namespace tablefile {

// Fills out with the file's bytes [position, position + length); False when they cannot be had.
using TLayout = std::function<bool(uint64_t position, uint64_t length, uint8_t* out)>;

// Writes size bytes, laid out window bytes at a time, as the whole file at target. False with
// the reason in fileio on failure; the file is then as it was.
bool WriteWhole(const std::string& target, uint64_t size, const TLayout& layout, uint64_t window);

}  // namespace tablefile

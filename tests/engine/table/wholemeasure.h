#pragma once
// The width a whole measure gives a column, worked out here from the texts it shows: the
// widest of its name and cells (each cut to MAXCELLCHARACTERS and ".."), with the frames and
// a pixel on each side. What the kept measures must always answer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/table/moxdbedit.h"

namespace gwtest {

inline int32_t WholeMeasure(TMOXDBEDIT& t, int32_t column) {
    const int32_t limit = t.GetMAXCELLCHARACTERS();
    auto shown = [&](const std::string& s) {
        const bool cut = limit >= 0 && s.size() > static_cast<size_t>(limit);
        return CachedTextWidth(cut ? s.substr(0, static_cast<size_t>(limit)) + ".." : s, t.Header.TableFontRecord);
    };
    int32_t widest = shown(t.GetCell(-1, column));
    for (int32_t r = 0; r < t.GetROWSCOUNT(); ++r) widest = std::max(widest, shown(t.GetCell(r, column)));
    return widest + 2 * t.GetLINETHICKNESS() + 2;
}

}  // namespace gwtest

#pragma once
// Types shared by the engine's foundation units: the extended float and the plane types.
#include <cstdint>
#include <vector>

#include "platform/extended.h"

// A point of the plane: x grows to the right, y upwards.
struct TCOORDONATE {
    Extended X = 0;
    Extended Y = 0;
};

// Two integer positions with a tolerance, for the units' users.
struct TTOLERANTA {
    int32_t X = 0;
    int32_t Y = 0;
    Extended Tolerance = 0;
};

// A grid of Boolean cells, Width x Height, for the units' users.
struct TMATRICE {
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<bool> Cells;
};

// Interim body of a method whose own file comes with the formulas: until then an "Interpret"
// cell shows the empty text, as a cell that does not evaluate shows. The body goes when its
// own file lands.
#include "engine/moxdbedit.h"

std::string TMOXDBEDIT::GetInterpretedCell(int32_t /*row*/, int32_t /*column*/) { return ""; }

// Interim bodies of two methods whose own files come with the rendering and the formulas:
// until then the comment image stays 0 x 0 and an "Interpret" cell shows the empty text, as
// a cell that does not evaluate shows. Each body goes when its own file lands.
#include "engine/moxdbedit.h"

void TMOXDBEDIT::RenderComment(const std::string& /*comment*/, TMemoryStream& image) { CreateBMP24(0, 0, image, false); }

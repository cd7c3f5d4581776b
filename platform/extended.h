#pragma once
// The engine's extended float: 80-bit x87 extended precision on Linux x86-64.
using Extended = long double;

#pragma once
// The extended float: 80-bit x87 extended on Linux x86-64.
using Extended = long double;

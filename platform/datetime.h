#pragma once
// The current date and time in the locale's formats (LC_TIME), as the run-time library
// formats them for display.
#include <string>

// The locale's short date form, e.g. 12/14/26 in the C locale.
std::string CurrentShortDate();
// The locale's long time form, e.g. 10:37:01 in the C locale.
std::string CurrentLongTime();

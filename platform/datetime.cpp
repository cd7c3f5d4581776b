/*
 * Formats the current local time with the locale's date or time pattern from nl_langinfo, or with
 * a fixed pattern when the locale gives none.
 */
#include "platform/datetime.h"

#include <ctime>

#include <langinfo.h>

namespace {

std::string FormatNow(nl_item format, const char* fallback) {
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    if (!::localtime_r(&now, &local)) return std::string();
    const char* f = ::nl_langinfo(format);
    if (!f || !*f) f = fallback;
    char buf[128];
    // strftime returns 0 when the result does not fit the 128 bytes, which yields an empty string.
    const size_t n = std::strftime(buf, sizeof buf, f, &local);
    return std::string(buf, n);
}

}  // namespace

std::string CurrentShortDate() { return FormatNow(D_FMT, "%m/%d/%y"); }

std::string CurrentLongTime() { return FormatNow(T_FMT, "%H:%M:%S"); }

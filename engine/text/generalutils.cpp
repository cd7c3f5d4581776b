/*
 * Small text and file helpers, each working alone with no shared state: a file-size lookup, path
 * and Boolean text, counting and replacing substrings, a byte search and a plain-text check.
 */
#include "engine/text/generalutils.h"

#include "platform/sysutils.h"

// Any exception from expanding the name or reading the size becomes -1, so callers never see it
// thrown.
int64_t FileSizeByName(const std::string& fileName) {
    try {
        return FileSizeOf(ExpandFileName(fileName));
    } catch (...) {
        return -1;
    }
}

void EnsureTrailingSlash(std::string& path) {
    if (path.empty() || path.back() != PathDelim) path += PathDelim;
}

std::string BoolToText(bool value) { return value ? "TRUE" : "FALSE"; }

bool TextIsTrue(const std::string& text) { return UpperCase(Trim(text)) == "TRUE"; }

ptrdiff_t CountOccurrences(const std::string& sub, const std::string& s) {
    if (sub.empty()) return 0;
    ptrdiff_t count = 0;
    size_t pos = s.find(sub);
    while (pos != std::string::npos) {
        ++count;
        // The search resumes after the whole match, so matches never overlap: "aa" in "aaaa"
        // counts 2.
        pos = s.find(sub, pos + sub.size());
    }
    return count;
}

void ReplaceAllText(const std::string& oldText, const std::string& newText, std::string& s) {
    if (oldText.empty()) return;
    if (newText.find(oldText) != std::string::npos) {
        std::string out;
        size_t from = 0, pos;
        while ((pos = s.find(oldText, from)) != std::string::npos) {
            out.append(s, from, pos - from);
            out += newText;
            from = pos + oldText.size();
        }
        out.append(s, from, std::string::npos);
        s.swap(out);
        return;
    }
    // A replacement can only form a new occurrence that begins at most oldText.size() - 1
    // bytes before it, so each search may resume there instead of at the first byte.
    size_t from = 0, pos;
    while ((pos = s.find(oldText, from)) != std::string::npos) {
        s.replace(pos, oldText.size(), newText);
        // Example: replacing "ab" by "a" in "aabb" gives "aab" at pos 1; resuming at 0 finds "ab"
        // again and gives "aa".
        from = pos >= oldText.size() - 1 ? pos - (oldText.size() - 1) : 0;
    }
}

bool FindCharInBuffer(uint8_t ch, const uint8_t* start, size_t len, bool forward, size_t& distance) {
    for (distance = 0; distance < len; ++distance) {
        // Backwards, the byte at start comes first, then the len - 1 bytes below it.
        const uint8_t b = forward ? start[distance] : *(start - distance);
        if (b == ch) return true;
    }
    return false;
}

bool IsPlainText(const uint8_t* start, size_t len) {
    for (size_t i = 0; i < len; ++i) {
        const uint8_t b = start[i];
        if (b == 9 || b == 10 || b == 13 || (b >= 32 && b <= 127)) continue;
        // Byte 26 passes only as the final byte; anywhere else it fails the check.
        if (b == 26 && i + 1 == len) continue;
        return false;
    }
    return true;
}

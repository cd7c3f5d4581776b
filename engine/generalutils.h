#pragma once
// Small text and file helpers shared by the engine.
#include <cstddef>
#include <cstdint>
#include <string>

// Size in bytes of the file (or directory entry) of that literal name; -1 when there is none.
int64_t FileSizeByName(const std::string& fileName);
// Appends the platform's path delimiter unless the path ends with it; '' becomes the delimiter.
void EnsureTrailingSlash(std::string& path);
std::string BoolToText(bool value);
// True only for the word TRUE, after trimming bytes 0 to 32 and folding a to z.
bool TextIsTrue(const std::string& text);
// Non-overlapping, left-to-right, byte-exact matches of sub in s; an empty sub counts 0.
ptrdiff_t CountOccurrences(const std::string& sub, const std::string& s);
// Replaces the leftmost occurrence of oldText again and again, each search from the start,
// until none is left. A new text that contains the old one is replaced in one left-to-right
// pass instead, since the repeated search would never end.
void ReplaceAllText(const std::string& oldText, const std::string& newText, std::string& s);
// Steps from start (forwards, or backwards towards lower addresses) until ch is found.
bool FindCharInBuffer(uint8_t ch, const uint8_t* start, size_t len, bool forward, size_t& distance);
// TAB, LF, CR and 32..127 pass; byte 26 only as the last byte.
bool IsPlainText(const uint8_t* start, size_t len);

// Tab-separated values, whole input files and the HTML escapes.
#include <cstring>

#include "engine/text/generalutils.h"
#include "engine/text/stringlists.h"
#include "platform/sysutils.h"

namespace {

std::string_view ViewOf(const TMemoryStream& stream) {
    const std::vector<uint8_t>& bytes = stream.Bytes();
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Calls emit for every item of the text at the separator, with the rules of SplitByString.
template <class Emit>
void ForEachItem(std::string_view text, std::string_view separator, Emit&& emit) {
    if (text.empty()) return;
    if (separator.empty()) {
        emit(text);
        return;
    }
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t hit = text.find(separator, pos);
        if (hit == std::string_view::npos) {
            emit(text.substr(pos));
            return;
        }
        emit(text.substr(pos, hit - pos));
        pos = hit + separator.size();
    }
    // The text ended with the separator: one final empty item.
    emit(std::string_view());
}

}  // namespace

void DefaultFieldSeparator(std::string& separator) {
    if (separator.empty()) separator = "\t";
}

void DefaultLineSeparator(std::string& separator) {
    if (separator.empty()) separator = LineEnding;
}

void DefaultSeparators(std::string& fieldSeparator, std::string& lineSeparator) {
    DefaultFieldSeparator(fieldSeparator);
    DefaultLineSeparator(lineSeparator);
}

std::string StreamToString(const TMemoryStream& stream) { return std::string(ViewOf(stream)); }

void SplitStreamIntoList(const TMemoryStream& stream, TStringList& list, const std::string& separator) {
    list.Clear();
    SplitByString(StreamToString(stream), list, 0, separator);
}

std::string DetectLineBreak(const TMemoryStream& stream) {
    const std::string_view data = ViewOf(stream);
    auto isBreakByte = [](unsigned char b) { return b < 32 && b != 9; };
    size_t start = 0;
    while (start < data.size() && !isBreakByte(static_cast<unsigned char>(data[start]))) ++start;
    size_t end = start;
    while (end < data.size() && isBreakByte(static_cast<unsigned char>(data[end]))) ++end;
    if (end - start < 2) return std::string();
    return std::string(data.substr(start, end - start));
}

void SplitTsvLines(std::string_view data, std::string_view lineSeparator, std::vector<std::string_view>& lines) {
    lines.clear();
    if (!lineSeparator.empty()) {
        ForEachItem(data, lineSeparator, [&](std::string_view line) { lines.push_back(line); });
        return;
    }
    size_t i = 0;
    const size_t n = data.size();
    while (i < n) {
        size_t j = i;
        while (j < n && data[j] != '\r' && data[j] != '\n') ++j;
        lines.push_back(data.substr(i, j - i));
        if (j < n && data[j] == '\r') ++j;
        if (j < n && data[j] == '\n') ++j;
        i = j;
    }
}

void SplitTsvFields(std::string_view line, std::string_view fieldSeparator, std::vector<std::string_view>& fields) {
    fields.clear();
    ForEachItem(line, fieldSeparator, [&](std::string_view field) { fields.push_back(field); });
}

size_t CountTsvFields(std::string_view line, std::string_view fieldSeparator) {
    size_t count = 0;
    ForEachItem(line, fieldSeparator, [&](std::string_view) { ++count; });
    return count;
}

bool IsRectangularTsvData(std::string_view data, const std::string& fieldSeparator, const std::string& lineSeparator) {
    std::string field = fieldSeparator;
    DefaultFieldSeparator(field);
    std::vector<std::string_view> lines;
    SplitTsvLines(data, lineSeparator, lines);
    if (lines.empty()) return false;
    const size_t fields = CountTsvFields(lines[0], field);
    for (size_t i = lines.size() - 1; i >= 1; --i)
        if (CountTsvFields(lines[i], field) != fields) return false;
    return true;
}

bool IsRectangularTsv(const TMemoryStream& stream, const std::string& fieldSeparator, const std::string& lineSeparator) {
    try {
        return IsRectangularTsvData(ViewOf(stream), fieldSeparator, lineSeparator);
    } catch (...) {
        return false;
    }
}

bool IsTsvFile(const std::string& fileName, const std::string& fieldSeparator, const std::string& lineSeparator) {
    try {
        std::string bytes;
        return ReadImportFile(fileName, bytes) && IsRectangularTsvData(bytes, fieldSeparator, lineSeparator);
    } catch (...) {
        return false;
    }
}

bool ReadImportFile(const std::string& fileName, std::string& bytes) {
    // Checked before opening: opening a pipe for reading would wait for a writer.
    if (!IsRegularFile(fileName)) return false;
    try {
        TFileStream file(fileName, fmOpenRead);
        const int64_t size = file.GetSize();
        if (size < 0 || static_cast<uint64_t>(size) > MaxImportBytes) return false;
        std::string data(static_cast<size_t>(size), '\0');
        if (file.Read(data.data(), size) != size) return false;
        bytes.swap(data);
        return true;
    } catch (...) {
        return false;
    }
}

void EscapeHTML(std::string& text) {
    if (text.find_first_of("<>") == std::string::npos) return;
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    for (const char c : text) {
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out += c;
    }
    text.swap(out);
}

void UnescapeHTML(std::string& text) {
    // "&lt;" and "&gt;" cannot overlap, and neither "<" nor ">" can form a part of either,
    // so one left-to-right pass gives what replacing all of one and then the other gives.
    size_t at = text.find('&');
    if (at == std::string::npos) return;
    std::string out(text, 0, at);
    const size_t n = text.size();
    while (at < n) {
        if (text[at] == '&' && n - at >= 4 && text[at + 2] == 't' && text[at + 3] == ';' &&
            (text[at + 1] == 'l' || text[at + 1] == 'g')) {
            out += text[at + 1] == 'l' ? '<' : '>';
            at += 4;
        } else {
            out += text[at++];
        }
    }
    text.swap(out);
}

/*
 * Implements the header's routines over delimited texts and TStringList lines. Items are produced
 * by WalkItems, which scans the text with views and hands each item to a callback. The searching
 * and counting routines consume items straight from that walk. The editing routines copy items
 * into a vector, change it and rebuild the text with Join. Case-insensitive equality folds ASCII
 * letters through SameBytes or KeyOf, and hash sets of KeyOf forms drive the membership and
 * duplicate checks. Several routines copy an argument before changing a list, because the argument
 * may be a reference to one of its lines.
 */
#include "engine/text/stringlists.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "platform/numtext.h"
#include "platform/sysutils.h"

// The routines that edit a delimited text split it into a list, work on the list and join it
// again; the searching and counting ones walk the items on the text itself, which gives the
// same items without building a list.

namespace {

// Number of bytes CutToShortString keeps for the ...Short routines.
constexpr size_t kShortStringMax = 255;
constexpr auto npos = std::string_view::npos;

// Only a to z change; every other byte, including those above 127, stays as it is, so case folding
// is ASCII only.
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The unsigned cast keeps bytes 128 to 255 non-blank; as signed chars they would be negative and
// pass the test.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

// Returns a view into the caller's storage, so the result is valid only as long as that storage
// is.
std::string_view TrimLeftView(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && IsBlank(s[i])) ++i;
    return s.substr(i);
}

std::string_view TrimRightView(std::string_view s) {
    size_t n = s.size();
    while (n > 0 && IsBlank(s[n - 1])) --n;
    return s.substr(0, n);
}

// On an all-blank input the left trim already leaves an empty view, and the right trim then has
// nothing to do.
std::string_view TrimView(std::string_view s) { return TrimRightView(TrimLeftView(s)); }

// Checking lengths first lets the folding loop index both views at the same position.
bool SameBytes(std::string_view a, std::string_view b, bool caseSensitive) {
    if (a.size() != b.size()) return false;
    if (caseSensitive) return a == b;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
    return true;
}

// The form of a line that equality under the case rule compares.
std::string KeyOf(std::string_view s, bool caseSensitive) {
    // Two strings equal under SameBytes with the same flag give the same key, so keys can stand in
    // for lines in hash sets; for example "Ab" and "aB" both give "AB" when case-insensitive.
    std::string key(s);
    if (!caseSensitive)
        for (char& c : key) c = AsciiUpper(c);
    return key;
}

// Offset of the first occurrence of a non-empty needle at or after from; npos when none.
size_t FindText(std::string_view hay, std::string_view needle, size_t from, bool caseSensitive) {
    // Written so it cannot underflow: with a 5-byte hay, from 4 and a 2-byte needle, 2 > 1 gives
    // npos before any search.
    if (from > hay.size() || needle.size() > hay.size() - from) return npos;
    if (caseSensitive) return hay.find(needle, from);
    // The offset returned counts from the start of hay, not from the from position.
    const auto it = std::search(hay.begin() + static_cast<ptrdiff_t>(from), hay.end(), needle.begin(),
                                needle.end(), [](char a, char b) { return AsciiUpper(a) == AsciiUpper(b); });
    return it == hay.end() ? npos : static_cast<size_t>(it - hay.begin());
}

// Non-overlapping occurrences, left to right.
int32_t CountText(std::string_view hay, std::string_view needle, bool caseSensitive) {
    // An empty needle would match at the same offset on every call, and at + 0 would never
    // advance.
    if (needle.empty()) return 0;
    int32_t count = 0;
    // Resuming behind the whole match keeps counts non-overlapping: "aa" in "aaaa" is found at 0
    // and 2, so the count is 2.
    for (size_t at = FindText(hay, needle, 0, caseSensitive); at != npos;
         at = FindText(hay, needle, at + needle.size(), caseSensitive))
        ++count;
    return count;
}

// Hands the items of the text to emit, in order, exactly as splitting yields them: the item
// before each separator, the rest when none is left, a final empty item when the text ends
// with the separator, and no more than maxCount items when maxCount > 0. emit returns False
// to stop early.
template <class Emit>
void WalkItems(std::string_view text, std::string_view separator, int64_t maxCount, Emit&& emit) {
    // An empty text yields no items at all, not one empty item.
    if (text.empty()) return;
    int64_t count = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        // With an empty separator there is never a hit, so the whole text is one item.
        const size_t hit = separator.empty() ? npos : text.find(separator, pos);
        std::string_view item;
        if (hit == npos) {
            item = text.substr(pos);
            pos = text.size();
        } else {
            item = text.substr(pos, hit - pos);
            pos = hit + separator.size();
        }
        ++count;
        // count starts at 1 here, so a maxCount of 0 or below never matches and means no limit.
        if (!emit(item) || count == maxCount) return;
    }
    // When the text ends in the separator, the loop stops with pos at the end; for example "a;"
    // emits "a" in the loop and "" here. The text ";" gives two empty items.
    if (count != maxCount && !separator.empty() && text.ends_with(separator)) emit(std::string_view());
}

std::vector<std::string> ItemsOf(std::string_view text, std::string_view separator) {
    std::vector<std::string> items;
    WalkItems(text, separator, 0, [&](std::string_view item) {
        items.emplace_back(item);
        return true;
    });
    return items;
}

template <class Sep>
std::string Join(const std::vector<std::string>& lines, Sep separator, size_t sepSize, int32_t start,
                 bool forward) {
    // Signed arithmetic, so count - 1 is -1 for an empty list and every start then returns empty.
    const int64_t count = static_cast<int64_t>(lines.size());
    const int64_t first = std::max<int64_t>(start, 0);
    if (first > count - 1) return std::string();
    size_t total = 0;
    // One separator is counted per line, one more than is written, so the reservation is never
    // short.
    for (int64_t i = first; i < count; ++i) total += lines[static_cast<size_t>(i)].size() + sepSize;
    std::string out;
    out.reserve(total);
    for (int64_t k = first; k < count; ++k) {
        if (k > first) out += separator;
        out += lines[static_cast<size_t>(forward ? k : count - 1 - (k - first))];
    }
    return out;
}

std::string JoinItems(const std::vector<std::string>& items, char separator) {
    return Join(items, separator, 1, 0, true);
}

std::string JoinItems(const std::vector<std::string>& items, std::string_view separator) {
    return Join(items, separator, separator.size(), 0, true);
}

void CutToShortString(std::string& text) {
    if (text.size() > kShortStringMax) text.resize(kShortStringMax);
}

std::string_view CharView(const char& c) { return std::string_view(&c, 1); }

int32_t ClampIndex(int32_t index, size_t count) {
    // Clamped in 64 bits so a large count cannot wrap the comparison; index -3 gives 0, and index
    // 10 with 4 lines gives 4, which makes an insertion append.
    return static_cast<int32_t>(std::clamp<int64_t>(index, 0, static_cast<int64_t>(count)));
}

// Unlike ClampIndex, count itself is outside, because these callers need an existing item.
bool IndexInside(int32_t index, size_t count) { return index >= 0 && static_cast<size_t>(index) < count; }

bool PrefixMatches(std::string_view line, std::string_view prefix, uint8_t options) {
    // Only the local view is trimmed; callers return the line as stored. Bit 1 picks case
    // sensitivity, and values 2 and 4 trim the right and left ends.
    if (options & 2) line = TrimRightView(line);
    if (options & 4) line = TrimLeftView(line);
    return line.size() >= prefix.size() &&
           SameBytes(line.substr(0, prefix.size()), prefix, (options & 1) != 0);
}

template <class T, class Convert>
bool ParseArray(const std::string& text, const std::string& separator, int32_t count, std::vector<T>& values,
                bool trim, Convert convert) {
    const std::vector<std::string> items = ItemsOf(text, separator);
    // The item count is checked before anything is written, so a text with too few items leaves
    // values untouched.
    if (static_cast<int64_t>(items.size()) < count) return false;
    if (count <= 0) return true;
    // values only grows; entries beyond count and items beyond count are left alone.
    if (values.size() < static_cast<size_t>(count)) values.resize(static_cast<size_t>(count));
    for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
        T v{};
        // Each item is converted into a fresh value and stored only on success, so the failing
        // slot keeps its old value and the earlier slots keep the new ones.
        if (!convert(trim ? Trim(items[i]) : items[i], v)) return false;
        values[i] = v;
    }
    return true;
}

}  // namespace

// --- splitting, counting and joining -------------------------------------------------

void SplitByChar(const std::string& text, TStringList& list, int32_t maxCount, char separator) {
    std::vector<std::string> items;
    // maxCount goes to WalkItems unchanged, so a value of 0 or below means no limit there too.
    WalkItems(text, CharView(separator), maxCount, [&](std::string_view item) {
        items.emplace_back(item);
        return true;
    });
    list.Lines() = std::move(items);  // built aside: the text may be one of the list's lines
}

void SplitByString(const std::string& text, TStringList& list, int32_t maxCount,
                   const std::string& separator) {
    std::vector<std::string> items;
    // An empty separator string never matches in WalkItems, so the text becomes a single line.
    WalkItems(text, separator, maxCount, [&](std::string_view item) {
        items.emplace_back(item);
        return true;
    });
    list.Lines() = std::move(items);
}

int32_t CountItemsByChar(const std::string& text, char separator) {
    if (text.empty()) return 0;
    // Each separator byte ends one item and the last item follows it, so n separators give n + 1
    // items: "a;;" gives 3, as the walk does with its trailing empty item.
    return static_cast<int32_t>(std::count(text.begin(), text.end(), separator) + 1);
}

int32_t CountItemsByString(const std::string& text, const std::string& separator) {
    int32_t count = 0;
    // A separator string cannot be counted with std::count, so the items are walked; matches are
    // non-overlapping because the search resumes after each one.
    WalkItems(text, separator, 0, [&](std::string_view) {
        ++count;
        return true;
    });
    return count;
}

namespace {
std::string ItemAt(std::string_view text, int32_t index, std::string_view separator) {
    if (index < 0) return std::string();
    std::string result;
    int64_t at = 0;
    // The limit index + 1 ends the walk right after the wanted item, and the 64-bit sum cannot
    // overflow at the largest index. For "a;b;c" and index 1, "a" is skipped and "b" is taken.
    // With fewer items the result stays empty.
    WalkItems(text, separator, int64_t{index} + 1, [&](std::string_view item) {
        if (at++ < index) return true;
        result.assign(item);
        return false;
    });
    return result;
}
}  // namespace

std::string ItemAtByChar(const std::string& text, int32_t index, char separator) {
    return ItemAt(text, index, CharView(separator));
}

std::string ItemAtByString(const std::string& text, int32_t index, const std::string& separator) {
    return ItemAt(text, index, separator);
}

std::string JoinByChar(const TStringList& list, char separator, int32_t start, bool forward) {
    return Join(list.Lines(), separator, 1, start, forward);
}

std::string JoinByString(const TStringList& list, const std::string& separator, int32_t start, bool forward) {
    return Join(list.Lines(), std::string_view(separator), separator.size(), start, forward);
}

std::string ConcatenateLines(const TStringList& list) {
    // An empty view with size 0 joins the lines with nothing between them.
    return Join(list.Lines(), std::string_view(), 0, 0, true);
}

// --- searching -----------------------------------------------------------------------

int32_t PosFrom(const std::string& sub, const std::string& text, int32_t start, bool caseSensitive) {
    if (sub.empty()) return 0;
    // A start below 1 counts as 1 and is turned into a 0-based offset. For sub "b", text "abcb"
    // and start 3, the search begins at offset 2, finds offset 3 and returns 4.
    const size_t from = static_cast<size_t>(std::max(start, 1) - 1);
    const size_t at = FindText(text, sub, from, caseSensitive);
    // A start past the end of the text makes FindText return npos, so the result is 0.
    return at == npos ? 0 : static_cast<int32_t>(at + 1);
}

bool SameTextOption(const std::string& a, const std::string& b, bool caseSensitive) {
    return SameBytes(a, b, caseSensitive);
}

int32_t IndexOfText(const std::string& text, const TStringList& list, bool caseSensitive) {
    const auto& lines = list.Lines();
    // Linear scan; the first equal line wins.
    for (size_t i = 0; i < lines.size(); ++i)
        if (SameBytes(lines[i], text, caseSensitive)) return static_cast<int32_t>(i);
    return -1;
}

bool ListContainsAll(const TStringList& first, const TStringList& second, bool caseSensitive) {
    std::unordered_set<std::string> present;
    // second is hashed once, so each line of first costs one lookup; repeated lines in either list
    // do not change the result.
    for (const auto& line : second.Lines()) present.insert(KeyOf(line, caseSensitive));
    // An empty first list never enters the loop and gives True.
    for (const auto& line : first.Lines())
        if (!present.contains(KeyOf(line, caseSensitive))) return false;
    return true;
}

bool DelimitedContains(const std::string& item, const std::string& text, char separator, bool caseSensitive) {
    bool found = false;
    // The walk stops at the first equal item. An empty text has no items, so even an empty item is
    // not found there, while "a;" does contain "".
    WalkItems(text, CharView(separator), 0, [&](std::string_view it) {
        found = SameBytes(it, item, caseSensitive);
        return !found;
    });
    return found;
}

int32_t CountInStringList(const std::string& sub, const TStringList& list, bool caseSensitive) {
    int32_t count = 0;
    // CountText gives 0 for an empty sub, so the total is 0 as well.
    for (const auto& line : list.Lines()) count += CountText(line, sub, caseSensitive);
    return count;
}

int32_t CountInDelimitedString(const std::string& sub, const std::string& text, char separator,
                               bool caseSensitive) {
    int32_t count = 0;
    WalkItems(text, CharView(separator), 0, [&](std::string_view item) {
        count += CountText(item, sub, caseSensitive);
        return true;
    });
    return count;
}

std::string FindLineWithPrefix(const std::string& prefix, const TStringList& list, uint8_t options) {
    // The line is returned as stored, even when the comparison used a trimmed form.
    for (const auto& line : list.Lines())
        if (PrefixMatches(line, prefix, options)) return line;
    return std::string();
}

std::string FindItemWithPrefix(const std::string& prefix, const std::string& text, char separator,
                               uint8_t options) {
    std::string result;
    WalkItems(text, CharView(separator), 0, [&](std::string_view item) {
        // The walk stops at the first match, so later matches are never looked at.
        if (!PrefixMatches(item, prefix, options)) return true;
        result.assign(item);
        return false;
    });
    return result;
}

// --- replacing -----------------------------------------------------------------------

bool ReplaceAllOccurrences(std::string& text, const std::string& oldText, const std::string& newText,
                           bool caseSensitive) {
    // Both early exits leave text untouched.
    if (oldText.empty() || oldText == newText) return false;
    size_t hit = FindText(text, oldText, 0, caseSensitive);
    if (hit == npos) return false;
    // One pass over the original: each search resumes behind the occurrence just replaced,
    // so a new text that contains the old one is never searched again.
    std::string out;
    // A size guess only; out still grows if the replacements need more room.
    out.reserve(text.size() + (newText.size() > oldText.size() ? text.size() : 0));
    size_t pos = 0;
    while (hit != npos) {
        // Copies the span between matches, then the replacement: "aXbX" with "X" replaced by "YY"
        // gives "aYYbYY".
        out.append(text, pos, hit - pos);
        out += newText;
        pos = hit + oldText.size();
        hit = FindText(text, oldText, pos, caseSensitive);
    }
    out.append(text, pos, npos);
    text = std::move(out);
    return true;
}

bool ReplaceInStringList(const std::string& oldText, const std::string& newText, TStringList& list,
                         bool caseSensitive) {
    if (oldText == newText) return false;
    const std::string from = oldText, to = newText;  // either may be one of the lines
    bool changed = false;
    // Each line is replaced on its own, so a match never spans two lines.
    for (auto& line : list.Lines())
        if (ReplaceAllOccurrences(line, from, to, caseSensitive)) changed = true;
    return changed;
}

bool ReplaceInDelimitedString(const std::string& oldText, const std::string& newText, std::string& text,
                              char separator, bool caseSensitive) {
    TStringList items;
    SplitByChar(text, items, 0, separator);
    // The text is rebuilt only when some item changed. Matches are searched per item, so "b;c" in
    // "ab;cd" is never found.
    if (!ReplaceInStringList(oldText, newText, items, caseSensitive)) return false;
    text = JoinByChar(items, separator, 0, true);
    return true;
}

// --- editing lists -------------------------------------------------------------------

void AddDelimitedItems(const std::string& text, char separator, TStringList& list) {
    // An empty text adds no lines.
    std::vector<std::string> items = ItemsOf(text, CharView(separator));
    auto& lines = list.Lines();
    lines.insert(lines.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
}

// Lines holding only blanks are not equal to the empty string and stay.
void RemoveEmptyLines(TStringList& list) { std::erase(list.Lines(), std::string()); }

void TrimLines(TStringList& list) {
    for (auto& line : list.Lines()) line = std::string(TrimView(line));
}

void InsertLinesAt(const TStringList& source, TStringList& target, int32_t index) {
    const std::vector<std::string> lines = source.Lines();  // a copy: source may be the target
    auto& into = target.Lines();
    // The insertion point is clamped, so out-of-range indices prepend or append instead of
    // failing.
    into.insert(into.begin() + ClampIndex(index, into.size()), lines.begin(), lines.end());
}

void InsertLinesIntoText(const TStringList& source, std::string& text, int32_t index) {
    TStringList lines;
    // The text is split and rebuilt with TStringList's own SetText and GetText, so its line-break
    // handling applies.
    lines.SetText(text);
    InsertLinesAt(source, lines, index);
    text = lines.GetText();
}

void InsertDelimitedItemsAt(const std::string& text, char separator, int32_t index, TStringList& list) {
    // The items are copied out before the list changes, so a text that is one of the list's lines
    // still gives its old items.
    std::vector<std::string> items = ItemsOf(text, CharView(separator));
    auto& into = list.Lines();
    into.insert(into.begin() + ClampIndex(index, into.size()), std::make_move_iterator(items.begin()),
                std::make_move_iterator(items.end()));
}

void DeleteMatchingLines(TStringList& list, const std::string& item, bool caseSensitive) {
    const std::string match = item;  // the item may be one of the lines
    std::erase_if(list.Lines(),
                  [&](const std::string& line) { return SameBytes(line, match, caseSensitive); });
}

void DeleteLinesFoundIn(const TStringList& first, TStringList& second, bool ignoreCase) {
    std::unordered_set<std::string> found;
    // ignoreCase is inverted because KeyOf takes a case-sensitive flag.
    for (const auto& line : first.Lines()) found.insert(KeyOf(line, !ignoreCase));
    std::erase_if(second.Lines(),
                  [&](const std::string& line) { return found.contains(KeyOf(line, !ignoreCase)); });
}

void RemoveDuplicateLines(TStringList& list, bool caseSensitive, bool keepLast) {
    // Keeping the first (or last) of each line and no other gives the same list as deleting
    // repeats from the end downwards, in one pass.
    auto& lines = list.Lines();
    const size_t n = lines.size();
    std::vector<bool> keep(n, false);
    std::unordered_set<std::string> seen;
    for (size_t k = 0; k < n; ++k) {
        // With keepLast the scan runs from the end, so the first time a key is seen it belongs to
        // its last line.
        const size_t i = keepLast ? n - 1 - k : k;
        // insert reports True only for a key not seen before. For ["a","A","b","a"]
        // case-insensitive, keeping the first leaves ["a","b"]; with keepLast, indices 3 and 2 are
        // kept, leaving ["b","a"].
        keep[i] = seen.insert(KeyOf(lines[i], caseSensitive)).second;
    }
    size_t out = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!keep[i]) continue;
        // out never passes i, so the compaction only moves lines down into slots that have already
        // been visited.
        if (out != i) lines[out] = std::move(lines[i]);
        ++out;
    }
    lines.resize(out);
}

bool BlockMatchesAt(const TStringList& block, const TStringList& list, int32_t start, bool ignoreCase,
                    bool trim) {
    const auto& want = block.Lines();
    const auto& have = list.Lines();
    // start is checked for a negative value before the cast. With 5 lines, a 3-line block and
    // start 3, 3 + 3 > 5 gives False.
    if (want.empty() || have.empty() || start < 0 || have.size() < want.size() + static_cast<size_t>(start))
        return false;
    for (size_t i = 0; i < want.size(); ++i) {
        std::string_view a = want[i], b = have[static_cast<size_t>(start) + i];
        if (trim) {
            // Only the views are trimmed; neither list changes.
            a = TrimView(a);
            b = TrimView(b);
        }
        if (!SameBytes(a, b, !ignoreCase)) return false;
    }
    return true;
}

int32_t FindAndDeleteBlock(TStringList& list, const TStringList& block, bool ignoreCase, bool trim) {
    const size_t size = block.Lines().size();
    auto& lines = list.Lines();
    if (size == 0 || size > lines.size()) return -1;
    // Tries every start in turn and deletes only the first block that matches.
    for (size_t start = 0; start + size <= lines.size(); ++start) {
        if (!BlockMatchesAt(block, list, static_cast<int32_t>(start), ignoreCase, trim)) continue;
        lines.erase(lines.begin() + static_cast<ptrdiff_t>(start),
                    lines.begin() + static_cast<ptrdiff_t>(start + size));
        return static_cast<int32_t>(start);
    }
    return -1;
}

int32_t FindAndDeleteBlockInText(std::string& text, const TStringList& block, bool ignoreCase, bool trim) {
    TStringList lines;
    lines.SetText(text);
    const int32_t at = FindAndDeleteBlock(lines, block, ignoreCase, trim);
    // The text is rebuilt only when a block was deleted, so otherwise it stays byte for byte.
    if (at >= 0) text = lines.GetText();
    return at;
}

// --- editing delimited texts ---------------------------------------------------------

void InsertItemInDelimitedString(std::string& text, char separator, int32_t index, const std::string& item) {
    std::vector<std::string> items = ItemsOf(text, CharView(separator));
    // An empty text has no items, so the insertion leaves just the item. For "a;b", index 5 and
    // item "c", the clamp gives 2 and the text becomes "a;b;c".
    items.insert(items.begin() + ClampIndex(index, items.size()), item);
    text = JoinItems(items, separator);
}

bool ExchangeItemsInDelimitedString(std::string& text, char separator, int32_t index1, int32_t index2) {
    std::vector<std::string> items = ItemsOf(text, CharView(separator));
    // Equal valid indices swap an item with itself and still return True.
    if (!IndexInside(index1, items.size()) || !IndexInside(index2, items.size())) return false;
    std::swap(items[static_cast<size_t>(index1)], items[static_cast<size_t>(index2)]);
    text = JoinItems(items, separator);
    return true;
}

void DeleteItemAtIndex(std::string& text, int32_t index, char separator) {
    std::vector<std::string> items = ItemsOf(text, CharView(separator));
    if (!IndexInside(index, items.size())) return;
    // index was checked above, so it is non-negative and inside the items.
    items.erase(items.begin() + index);
    text = JoinItems(items, separator);
}

bool ReplaceItemAtIndex(std::string& text, int32_t index, const std::string& item, char separator) {
    std::vector<std::string> items = ItemsOf(text, CharView(separator));
    if (!IndexInside(index, items.size())) return false;
    items[static_cast<size_t>(index)] = item;
    text = JoinItems(items, separator);
    return true;
}

bool ReplaceItemAtIndexShort(std::string& text, int32_t index, const std::string& item, char separator) {
    const bool replaced = ReplaceItemAtIndex(text, index, item, separator);
    // The cut runs whether or not the replacement happened.
    CutToShortString(text);
    return replaced;
}

void AppendWithSeparator(const std::string& item, char separator, std::string& text) {
    // An empty text with an empty item stays empty.
    if (text.empty()) {
        text = item;
    } else if (!item.empty()) {
        const std::string tail = item;  // the item may be the text itself
        text += separator;
        text += tail;
    }
}

void RemoveItemFromStringSeparated(std::string& text, const std::string& separator, const std::string& item,
                                   bool caseSensitive) {
    // Items are compared whole; an empty separator makes the whole text one item.
    std::vector<std::string> items = ItemsOf(text, separator);
    std::erase_if(items, [&](const std::string& it) { return SameBytes(it, item, caseSensitive); });
    text = JoinItems(items, std::string_view(separator));
}

void RemoveDuplicateItems(std::string& text, char separator, bool caseSensitive, bool keepLast) {
    TStringList items;
    // Going through a TStringList lets RemoveDuplicateLines do the work, with the same KeyOf
    // equality.
    SplitByChar(text, items, 0, separator);
    RemoveDuplicateLines(items, caseSensitive, keepLast);
    text = JoinByChar(items, separator, 0, true);
}

void RemoveDuplicateItemsShort(std::string& text, char separator, bool caseSensitive, bool keepLast) {
    RemoveDuplicateItems(text, separator, caseSensitive, keepLast);
    CutToShortString(text);
}

void RemoveEmptyItems(std::string& text, char separator) {
    std::vector<std::string> items = ItemsOf(text, CharView(separator));
    // Items of blanks alone are deleted too, unlike RemoveEmptyLines; the items kept are not
    // trimmed.
    std::erase_if(items, [](const std::string& it) { return TrimView(it).empty(); });
    text = JoinItems(items, separator);
}

void RemoveEmptyItemsShort(std::string& text, char separator) {
    RemoveEmptyItems(text, separator);
    CutToShortString(text);
}

void TrimItems(std::string& text, char separator) { text = TrimItemsTo(text, separator); }

void TrimItemsShort(std::string& text, char separator) {
    TrimItems(text, separator);
    CutToShortString(text);
}

std::string TrimItemsTo(const std::string& text, char separator) {
    std::vector<std::string> items;
    // The separators stay as they are: "a ; b;" gives the items "a ", " b" and "", which become
    // "a;b;".
    WalkItems(text, CharView(separator), 0, [&](std::string_view item) {
        items.emplace_back(TrimView(item));
        return true;
    });
    return JoinItems(items, separator);
}

// --- number arrays -------------------------------------------------------------------

bool ParseExtendedArray(const std::string& text, const std::string& separator, int32_t count,
                        std::vector<Extended>& values, bool trim) {
    // The platform's TryStrToFloat decides which items are numbers.
    return ParseArray(text, separator, count, values, trim,
                      [](const std::string& s, Extended& v) { return TryStrToFloat(s, v); });
}

bool ParseIntegerArray(const std::string& text, const std::string& separator, int32_t count,
                       std::vector<int32_t>& values, bool trim) {
    // The platform's TryStrToInt decides which items are integers and what fits into int32_t.
    return ParseArray(text, separator, count, values, trim,
                      [](const std::string& s, int32_t& v) { return TryStrToInt(s, v); });
}

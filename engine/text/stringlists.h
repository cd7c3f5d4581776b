#pragma once
// Free routines over delimited texts and string lists.
//
// A delimited text holds items separated by one separator byte (the ...ByChar routines and
// most editing routines) or by a separator string (...ByString). An empty text has no items;
// a trailing separator gives a final empty item; splitting and joining again with the same
// separator byte gives back the text unchanged.
//
// Positions in texts are 1-based (0: not found); indices into lists and items are 0-based.
// caseSensitive True means exact comparison; ignoreCase True means comparison of ASCII
// upper-cased forms. Trimming removes bytes of code 0 to 32.
//
// The ...Short forms work on short strings: the result is cut to its first 255 bytes.
// None of these routines throws.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/classes.h"
#include "platform/extended.h"

// --- splitting, counting and joining -------------------------------------------------
// Clears the list and fills it with the items of the text. maxCount <= 0 means no limit;
// otherwise splitting stops after maxCount items and the rest of the text is dropped.
void SplitByChar(const std::string& text, TStringList& list, int32_t maxCount, char separator);
// An empty separator string makes the whole text one item.
void SplitByString(const std::string& text, TStringList& list, int32_t maxCount,
                   const std::string& separator);
// Number of items SplitByChar yields without a limit: '' 0, 'a' 1, 'a;' 2.
int32_t CountItemsByChar(const std::string& text, char separator);
int32_t CountItemsByString(const std::string& text, const std::string& separator);
// Item index of the text; empty for a negative index or when there are fewer items.
std::string ItemAtByChar(const std::string& text, int32_t index, char separator);
std::string ItemAtByString(const std::string& text, int32_t index, const std::string& separator);
// Items start .. Count-1 (forward) or Count-1 down to start, with the separator between them;
// empty when start > Count-1. A negative start counts as 0.
std::string JoinByChar(const TStringList& list, char separator, int32_t start, bool forward);
std::string JoinByString(const TStringList& list, const std::string& separator, int32_t start,
                         bool forward);
// All lines joined with nothing between them.
std::string ConcatenateLines(const TStringList& list);

// --- searching -----------------------------------------------------------------------
// 1-based position of the first occurrence of sub that begins at or after start (at least 1);
// 0 when there is none or sub is empty.
int32_t PosFrom(const std::string& sub, const std::string& text, int32_t start, bool caseSensitive);
bool SameTextOption(const std::string& a, const std::string& b, bool caseSensitive);
// Index of the first line equal to the text, -1 when none.
int32_t IndexOfText(const std::string& text, const TStringList& list, bool caseSensitive);
// True when every line of first occurs in second (True for an empty first list).
bool ListContainsAll(const TStringList& first, const TStringList& second, bool caseSensitive);
bool DelimitedContains(const std::string& item, const std::string& text, char separator,
                       bool caseSensitive);
// Non-overlapping occurrences of sub over all lines (or items); an empty sub counts 0.
int32_t CountInStringList(const std::string& sub, const TStringList& list, bool caseSensitive);
int32_t CountInDelimitedString(const std::string& sub, const std::string& text, char separator,
                               bool caseSensitive);
// The first line (item) whose beginning equals the prefix, as stored; empty when none.
// options bit 0: case-sensitive; bits 1 and 2 (2, 4, 6): compare the line with trailing,
// leading or both ends' blanks trimmed. An empty prefix matches the first line.
std::string FindLineWithPrefix(const std::string& prefix, const TStringList& list, uint8_t options);
std::string FindItemWithPrefix(const std::string& prefix, const std::string& text, char separator,
                               uint8_t options);

// --- replacing -----------------------------------------------------------------------
// Replaces every occurrence of oldText, left to right, never searching inside a replacement.
// True when at least one was replaced; False and no change when oldText is empty, absent or
// equal to newText.
bool ReplaceAllOccurrences(std::string& text, const std::string& oldText, const std::string& newText,
                           bool caseSensitive);
// ReplaceAllOccurrences on every line (item); True when any line had a replacement.
bool ReplaceInStringList(const std::string& oldText, const std::string& newText, TStringList& list,
                         bool caseSensitive);
bool ReplaceInDelimitedString(const std::string& oldText, const std::string& newText,
                              std::string& text, char separator, bool caseSensitive);

// --- editing lists -------------------------------------------------------------------
// Appends the items of the text; the list keeps its earlier lines.
void AddDelimitedItems(const std::string& text, char separator, TStringList& list);
// Deletes every line that is exactly empty (a line of blanks stays).
void RemoveEmptyLines(TStringList& list);
void TrimLines(TStringList& list);
// Inserts all source lines, in order, at index clamped to 0 .. target Count.
void InsertLinesAt(const TStringList& source, TStringList& target, int32_t index);
// The same on the lines of a text; the result has every line followed by the line break.
void InsertLinesIntoText(const TStringList& source, std::string& text, int32_t index);
// Inserts the items of the text, in order, at index clamped to 0 .. list Count.
void InsertDelimitedItemsAt(const std::string& text, char separator, int32_t index,
                            TStringList& list);
// Deletes every line equal to the item.
void DeleteMatchingLines(TStringList& list, const std::string& item, bool caseSensitive);
// Deletes from second every line equal to some line of first.
void DeleteLinesFoundIn(const TStringList& first, TStringList& second, bool ignoreCase);
// Removes repeated lines, keeping the first (or, with keepLast, the last) of each; the kept
// lines stay in their order.
void RemoveDuplicateLines(TStringList& list, bool caseSensitive, bool keepLast);
// True when list lines start .. start + block Count - 1 equal the block lines in order
// (trimmed first with trim, then upper-cased with ignoreCase). False for an empty block or
// list, a negative start, or too few lines.
bool BlockMatchesAt(const TStringList& block, const TStringList& list, int32_t start,
                    bool ignoreCase, bool trim);
// Deletes the first block of lines that matches and returns where it started; -1 when none.
int32_t FindAndDeleteBlock(TStringList& list, const TStringList& block, bool ignoreCase, bool trim);
// The same on the lines of a text; a text without the block stays unchanged.
int32_t FindAndDeleteBlockInText(std::string& text, const TStringList& block, bool ignoreCase,
                                 bool trim);

// --- editing delimited texts ---------------------------------------------------------
// Inserts one item at index clamped to 0 .. item count; an empty text becomes the item.
void InsertItemInDelimitedString(std::string& text, char separator, int32_t index,
                                 const std::string& item);
// Exchanges two items; False with the text unchanged when an index is outside the items.
bool ExchangeItemsInDelimitedString(std::string& text, char separator, int32_t index1,
                                    int32_t index2);
// Deletes item index; the text stays unchanged when index is outside the items.
void DeleteItemAtIndex(std::string& text, int32_t index, char separator);
// Replaces item index; False with the text unchanged when index is outside the items.
bool ReplaceItemAtIndex(std::string& text, int32_t index, const std::string& item, char separator);
bool ReplaceItemAtIndexShort(std::string& text, int32_t index, const std::string& item,
                             char separator);
// An empty text becomes the item; an empty item leaves the text; else text + separator + item.
void AppendWithSeparator(const std::string& item, char separator, std::string& text);
// Deletes every item equal to the item, with a separator string.
void RemoveItemFromStringSeparated(std::string& text, const std::string& separator,
                                   const std::string& item, bool caseSensitive);
void RemoveDuplicateItems(std::string& text, char separator, bool caseSensitive, bool keepLast);
void RemoveDuplicateItemsShort(std::string& text, char separator, bool caseSensitive,
                               bool keepLast);
// Deletes every item that is empty after trimming.
void RemoveEmptyItems(std::string& text, char separator);
void RemoveEmptyItemsShort(std::string& text, char separator);
void TrimItems(std::string& text, char separator);
void TrimItemsShort(std::string& text, char separator);
// The trimmed items of the text, joined.
std::string TrimItemsTo(const std::string& text, char separator);

// --- number arrays -------------------------------------------------------------------
// Converts items 0 .. count-1 of the text (trimmed first with trim) into values[0 .. count-1],
// growing values when it is shorter. False and nothing written when the text has fewer than
// count items; False at the first item that is not a number, the earlier values kept.
bool ParseExtendedArray(const std::string& text, const std::string& separator, int32_t count,
                        std::vector<Extended>& values, bool trim);
bool ParseIntegerArray(const std::string& text, const std::string& separator, int32_t count,
                       std::vector<int32_t>& values, bool trim);

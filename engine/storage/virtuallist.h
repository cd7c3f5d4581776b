#pragma once
// TVIRTUALLIST: an ordered list of variable-size byte items kept end to end in one stream,
// with a table of their sizes. Written out it is the database file: a 32-bit count, the
// 32-bit item sizes, then the item bytes (little-endian, nothing else).
//
// The stream is a memory stream (memory mode: the file is written as a whole by Flush) or
// the open database file itself (file mode: item changes go to the file at once, the size
// header only on Flush). Every public operation takes the list's re-entrant lock and gives
// a failure result instead of raising.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/classes.h"
#include "platform/syncobjs.h"

class TVIRTUALLIST {
public:
    // A stream never grows beyond this many bytes, so that every position fits 32 bits.
    static constexpr uint64_t MaxStreamSize = 0x7FFFFFFF;

    // Memory mode, an empty memory stream, not read-only, no file name, no items.
    TVIRTUALLIST();
    ~TVIRTUALLIST();
    TVIRTUALLIST(const TVIRTUALLIST&) = delete;
    TVIRTUALLIST& operator=(const TVIRTUALLIST&) = delete;

    // --- life of the list ---------------------------------------------------------------
    // Reads the list from the file in the current mode. A missing file or one shorter than
    // 4 bytes opens as an empty list. A damaged file (count or size table longer than the
    // file) gives False and an empty list without file name.
    bool Open(const std::string& fileName, bool readOnly);
    // Deletes the file and starts an empty list under that name; '' switches to memory mode.
    bool New(const std::string& fileName);
    // Writes the size header and, in memory mode or to another name, the whole file
    // (atomically: temporary file, flushed to disk, renamed). '' means the list's own file.
    bool Flush(const std::string& fileName);
    // Switches between memory mode (True) and file mode (False) through Flush and Open.
    bool SetInMemory(bool inMemory);
    // Drops every item and empties the stream; name, mode and read-only flag stay.
    void CLEAR();
    // Replaces the list by the memory-block form (count, sizes, bytes) of the given length.
    // Returns the number of bytes taken, 0 when the block is damaged or short.
    int32_t LoadFromMemory(const uint8_t* block, size_t length);
    // Writes the memory-block form into block (resized to fit). Returns its length, 0 on failure.
    int32_t SaveToMemory(std::vector<uint8_t>& block);
    // Length of the memory-block form (4 for an empty list; 0 when the list has no stream).
    uint32_t GetMemorySize();

    std::string GetFileName();
    // Directory of the file with a trailing path delimiter, or ''.
    std::string GetFileDirectory();
    // Size of item index; 0 when there is no such item.
    uint32_t GetItemSize(uint32_t index);
    uint32_t GetCOUNT();

    // Read-only state, for the table engine and tests.
    uint32_t GetSTARTBLOCK();
    bool GetREADONLY();
    bool IsReadOnly() { return GetREADONLY(); }
    bool GetINMEMORY();
    // False after a failed file-mode Open or New: every item operation then fails.
    bool HasStream();

    // --- reading ------------------------------------------------------------------------
    // False when index is not below COUNT; the byte-string value is '' then, the others
    // stay unchanged. The Byte and 32-bit kinds also fail on an item shorter than the value
    // and take the item's first bytes (little-endian) otherwise.
    bool GETITEM(uint32_t index, std::string& value);
    bool GETITEM(uint32_t index, uint8_t& value);
    bool GETITEM(uint32_t index, int32_t& value);
    bool GETITEM(uint32_t index, uint32_t& value);
    // The block is resized to the item's size and filled (an empty item leaves it empty).
    bool GETITEM(uint32_t index, std::vector<uint8_t>& value);
    // The stream is emptied, filled with the item's bytes and left positioned at its end.
    bool GETITEM(uint32_t index, TMemoryStream& value);

    // Calls visit(index, bytes) for the items first .. first + count - 1 in order, reading the
    // file in large blocks rather than item by item; the bytes are valid during the call only.
    // Stops with False when visit answers False, the range is not in the list or a read fails.
    bool VisitItems(uint32_t first, uint32_t count, const std::function<bool(uint32_t, std::string_view)>& visit);

    // --- writing ------------------------------------------------------------------------
    // Overwrites the item in place; length must equal the item's size.
    bool SAMESIZEMODIFY(uint32_t index, const uint8_t* data, size_t length);

    // Integer kinds have names of their own, so that a literal never picks a surprising
    // width. The stream kinds take the source's whole content from its start.
    bool Add(const std::string& value);
    bool AddShortString(const std::string& value);  // at most its first 255 bytes
    bool AddByte(uint8_t value);
    bool AddInt32(int32_t value);
    bool AddUInt32(uint32_t value);
    bool Add(const uint8_t* data, size_t length);
    bool Add(TStream& source);

    // Inserts before item index; index COUNT appends.
    bool Insert(uint32_t index, const std::string& value);
    bool InsertByte(uint32_t index, uint8_t value);
    bool InsertInt32(uint32_t index, int32_t value);
    bool InsertUInt32(uint32_t index, uint32_t value);
    bool Insert(uint32_t index, const uint8_t* data, size_t length);
    bool Insert(uint32_t index, TStream& source);

    // Replaces item index; on failure the old item stays as it was.
    bool SetItem(uint32_t index, const std::string& value);
    bool SetItemByte(uint32_t index, uint8_t value);
    bool SetItemInt32(uint32_t index, int32_t value);
    bool SetItemUInt32(uint32_t index, uint32_t value);
    bool SetItem(uint32_t index, const uint8_t* data, size_t length);
    bool SetItem(uint32_t index, TStream& source);

    // Removes the item; nothing happens when there is no such item.
    void DELETE(uint32_t index);

    // Replaces every item by the given ones: item i is the next sizes[i] bytes of bytes.
    // False, with the list unchanged, when the sizes do not add up to the bytes, the list
    // would pass MaxStreamSize or a write fails.
    bool ReplaceAllItems(const std::vector<uint32_t>& sizes, std::string&& bytes);

    // --- searching and comparing ------------------------------------------------------------
    // First item equal to the text byte for byte. Not found: False with index COUNT.
    bool IndexOf(const std::string& text, uint32_t& index);
    // Swaps two items. On failure both items are as they were.
    bool Exchange(uint32_t a, uint32_t b);
    // Reorders the items first .. first + n - 1 (n = order.size()) in one rewrite of their
    // bytes: item first + k takes the old item first + order[k]. False, and nothing changed,
    // when order is not a permutation of 0 .. n - 1, the items are not all in the list or
    // the stream, or the rewrite fails (the old bytes are then put back).
    bool RearrangeItems(uint32_t first, const std::vector<uint32_t>& order);
    // '<', '=' or '>' (the locale's text ordering; sizes first when shorterFirst), or ' '
    // when an index is out of range. Without caseSensitive only a to z are folded.
    char CompareItems(uint32_t a, uint32_t b, bool shorterFirst, bool caseSensitive);
    // First stream offset at or after start where the text's bytes occur (header included).
    bool FINDINSTREAM(uint32_t start, const std::string& text, uint32_t& position);

    // --- directory form and self-test -------------------------------------------------------
    // One file per item, named 0, 1, 2, ... in the directory.
    bool ExportToDirectory(const std::string& directory);
    // Appends the files 0, 1, 2, ... up to the first gap, then flushes.
    bool ImportFromDirectory(const std::string& directory);
    // '' when every check passes, else the message of the first failing one. Replaces the
    // list's contents.
    std::string SelfTest();

private:
    TStream* Stream();
    void DropItems();
    void FreeStreams();
    uint64_t ItemsEnd();
    uint64_t ItemPosition(uint32_t index);
    void InvalidateOffsetsAfter(uint32_t index);
    // Whether the stream and the flushed file stay within MaxStreamSize after growing.
    bool Fits(uint64_t extraBytes, uint64_t extraItems);
    uint64_t AvailableBytes(uint32_t index);
    void ReserveOneMoreSize();
    void ReadItem(uint32_t index, std::string& value);
    bool ReadFirstBytes(uint32_t index, uint8_t* out, size_t length);
    bool InsertItem(uint32_t index, const uint8_t* data, size_t length);
    bool AppendItem(const uint8_t* data, size_t length);
    bool ReplaceItem(uint32_t index, const uint8_t* data, size_t length);
    bool SwapInPlace(uint32_t a, uint32_t b);
    std::vector<uint8_t> BuildHeader();
    bool FlushLocked(const std::string& fileName);
    bool OpenLocked(const std::string& fileName, bool readOnly);

    // Byte operations on the current stream: memmove in memory mode, a bounded buffer in
    // file mode. Each raises on failure and, where it can, undoes its partial work first.
    void ReadAt(uint64_t position, void* buffer, uint64_t length);
    uint64_t ReadUpTo(uint64_t position, void* buffer, uint64_t length);
    void WriteAt(uint64_t position, const void* buffer, uint64_t length);
    void MoveBytes(uint64_t from, uint64_t to, uint64_t length, bool undo);
    void DeleteBytes(uint64_t position, uint64_t length);
    void OpenGap(uint64_t position, uint64_t length);
    void ReplaceBytes(uint64_t position, uint64_t oldLength, const uint8_t* data, uint64_t newLength);

    TCriticalSection LOCK;
    std::unique_ptr<TFileStream> FILESTREAM;
    std::unique_ptr<TMemoryStream> MEMORYSTREAM;
    bool READONLY = false;
    bool INMEMORY = true;
    std::vector<uint32_t> SIZES;
    // OFFSETS[i]: offset of item i from STARTBLOCK, valid for the first OFFSETS.size() items
    // (up to COUNT + 1 entries); extended on demand, cut back from the first changed item.
    std::vector<uint64_t> OFFSETS;
    uint32_t STARTBLOCK = 0;
    std::string FILENAME;
};

// The list's directory form (one file per item) and its self-test.
#include "engine/text/generalutils.h"
#include "engine/storage/virtuallist.h"
#include "platform/sysutils.h"

bool TVIRTUALLIST::ExportToDirectory(const std::string& directory) {
    std::string dir = directory;
    EnsureTrailingSlash(dir);
    TLockGuard guard(LOCK);
    try {
        if (!HasStreamLocked()) return false;
        // Every file is made relative to the directory opened once, and a link standing in it
        // is never followed: an entry planted there cannot send an item's bytes elsewhere.
        DirectoryWriter out(dir);
        if (!out.IsOpen()) return false;
        std::string item;
        for (uint32_t i = 0; i < SIZES.Count(); ++i)
            if (!GETITEM(i, item) || !out.WriteFile(IntToStr(i), item.data(), item.size())) return false;
        // Success is answered only once the files are on the disk: a later import must not
        // find them missing or empty after a power loss.
        return out.Finish();
    } catch (...) {
        return false;
    }
}

bool TVIRTUALLIST::ImportFromDirectory(const std::string& directory) {
    std::string dir = directory;
    EnsureTrailingSlash(dir);
    try {
        std::vector<std::string> names;
        if (!HasStream() || !DirectoryExists(dir) || !ListDirectory(dir, names)) return false;
        // One unit: the items and the write-back reach the file together or not at all.
        TListUnit unit(*this, true);
        std::string bytes;
        for (uint32_t i = 0;; ++i) {
            const std::string name = dir + IntToStr(i);
            if (FileSizeOf(name) < 0) break;
            if (!ReadFileBytes(name, bytes) || !Add(bytes)) return false;
        }
        return unit.Commit();
    } catch (...) {
        return false;
    }
}

namespace {

std::string Le32Bytes(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
    return s;
}

}  // namespace

std::string TVIRTUALLIST::SelfTest() {
    try {
        uint32_t position = 0;
        std::string item;
        CLEAR();
        if (GetSTARTBLOCK() != 0) return "SELF.CLEAR: EXPECTED VALUE OF SELF.STARTBLOCK: 0";
        if (GetCOUNT() != 0) return "SELF.CLEAR: EXPECTED VALUE OF SELF.COUNT: 0";

        Add(std::string("0123456789"));
        struct Find {
            const char* text;
            uint32_t at;
        };
        for (const Find& f : {Find{"0", 0}, Find{"0123", 0}, Find{"9", 9}, Find{"789", 7}}) {
            const std::string call = std::string("SELF.FINDINSTREAM(0,'") + f.text + "',LONGWORDTMP1): EXPECTED VALUE: ";
            if (!FINDINSTREAM(0, f.text, position)) return call + "TRUE";
            if (position != f.at) return call + IntToStr(f.at);
        }
        if (FINDINSTREAM(0, "ABC", position)) return "SELF.FINDINSTREAM(0,'ABC',LONGWORDTMP1): EXPECTED VALUE: FALSE";

        CLEAR();
        AddByte(0);
        DELETE(0);
        if (GetCOUNT() != 0) return "SELF.DELETE: EXPECTED VALUE OF SELF.COUNT: 0";

        Add(std::string("00"));
        Add(std::string("1111"));
        Add(std::string("222222"));
        DELETE(0);
        if (!GETITEM(0, item) || item != "1111") return "SELF.DELETE: EXPECTED VALUE OF SELF.GETITEM(0,): 1111";
        if (!GETITEM(1, item) || item != "222222") return "SELF.DELETE: EXPECTED VALUE OF SELF.GETITEM(1,): 222222";

        Add(std::string("3"));
        DELETE(0);
        DELETE(0);
        if (!GETITEM(0, item) || item != "3") return "SELF.DELETE: EXPECTED VALUE OF SELF.GETITEM(0,): 3";

        CLEAR();
        for (const char* s : {"0", "11", "222", "3333"}) Add(std::string(s));
        Exchange(0, 3);
        Exchange(1, 2);
        // These messages all name item 0: they are the list's established texts.
        const char* expected[] = {"3333", "222", "11", "0"};
        for (uint32_t i = 0; i < 4; ++i) {
            if (!GETITEM(i, item) || item != expected[i])
                return std::string("SELF.DELETE: EXPECTED VALUE OF SELF.GETITEM(0,): ") + expected[i];
        }

        CLEAR();
        AddUInt32(0);
        AddUInt32(1);
        const std::string first = Le32Bytes(11111), second = Le32Bytes(22);
        if (!SAMESIZEMODIFY(0, reinterpret_cast<const uint8_t*>(first.data()), first.size()))
            return "SELF.SAMESIZEMODIFY(0,POINTER(@LONGWORDTMP1)): EXPECTED VALUE: TRUE";
        if (!SAMESIZEMODIFY(1, reinterpret_cast<const uint8_t*>(second.data()), second.size()))
            return "SELF.SAMESIZEMODIFY(1,POINTER(@LONGWORDTMP1)): EXPECTED VALUE: TRUE";
        uint32_t value = 0;
        if (!GETITEM(0, value) || value != 11111)
            return "SELF.SAMESIZEMODIFY: EXPECTED VALUE OF SELF.GETITEM(0,LONGWORDTMP1): 11111";
        if (!GETITEM(1, value) || value != 22)
            return "SELF.SAMESIZEMODIFY: EXPECTED VALUE OF SELF.GETITEM(1,LONGWORDTMP1): 22";
        return std::string();
    } catch (...) {
        return "SELF.TEST: UNEXPECTED ERROR";
    }
}

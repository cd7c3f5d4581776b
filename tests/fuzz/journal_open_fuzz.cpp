// A table file with a journal beside it, both of any bytes, the journal's checksums made whole
// by this target so that its records are read: a read-only Open writes nothing, a rollback
// never makes the table longer than the bytes its records restore, and nothing crashes.
//
// Input: a 16-bit table length, the table's bytes, a header (original length, a flag byte: 1 =
// the table's own inode and file system type), then records: a kind byte (even: old bytes,
// odd: states), for old bytes a 32-bit position, a 16-bit length and the bytes; for states a
// 32-bit new length, a 32-bit longest length, a count byte and per entry a 32-bit position (put
// on a sector's start), a 16-bit length (bit 15: cut off) and per sector it covers a byte (even:
// the checksum of the table's bytes there, odd: 8 bytes follow).
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "engine/storage/journal.h"
#include "platform/fileio.h"
#include "tests/fuzz/fuzzcheck.h"

namespace {

const std::string& TableFile() {
    static const std::string name = gwfuzz::ScratchDirectory() + "/t.db";
    return name;
}

struct TInput {
    const uint8_t* p;
    size_t n;
    uint64_t Take(size_t bytes) {
        uint64_t v = 0;
        for (size_t i = 0; i < bytes && n > 0; ++i, ++p, --n) v |= static_cast<uint64_t>(*p) << (8 * i);
        return v;
    }
    std::string Bytes(size_t length) {
        length = std::min(length, n);
        std::string s(reinterpret_cast<const char*>(p), length);
        p += length;
        n -= length;
        return s;
    }
};

void Put64(std::string& out, uint64_t v) { out.append(reinterpret_cast<const char*>(&v), 8); }

void AppendRecord(std::string& journal, uint64_t nonce, uint64_t word, const std::string& payload) {
    Put64(journal, word);
    Put64(journal, payload.size());
    Put64(journal, TRollbackJournal::Checksum(TRollbackJournal::RecordSeed(nonce, word, payload.size()), payload.data(),
                                              payload.size()));
    journal += payload;
}

std::string ReadFile(const std::string& name) {
    std::string bytes;
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return bytes;
    char buffer[65536];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<size_t>(got));
    ::close(fd);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fileio::SkipDiskFlushes(true);
    TInput in{data, size};
    const std::string& name = TableFile();
    const std::string journalName = TRollbackJournal::NameFor(name);
    const std::string table = in.Bytes(in.Take(2) % 8192);
    gwfuzz::WriteFile(name, table);
    struct stat st {};
    struct statfs fs {};
    FUZZ_CHECK(::stat(name.c_str(), &st) == 0 && ::statfs(name.c_str(), &fs) == 0);

    const uint64_t nonce = 0x5EED5EED5EEDULL;
    const uint64_t length = in.Take(4);
    const bool own = in.Take(1) & 1;
    std::string journal("GWJRNL03", 8);
    Put64(journal, nonce);
    Put64(journal, length);
    Put64(journal, own ? static_cast<uint64_t>(st.st_ino) : in.Take(8));
    Put64(journal, own ? static_cast<uint64_t>(fs.f_type) : in.Take(8));
    Put64(journal, TRollbackJournal::Checksum(nonce, journal.data(), 40));
    uint64_t restoredEnd = 0;  // the furthest byte that an old-bytes record the journal reads restores
    bool readable = true;
    for (int records = 0; in.n > 0 && records < 64; ++records) {
        if (in.Take(1) % 2 == 0) {
            const uint64_t position = in.Take(4);
            const std::string bytes = in.Bytes(in.Take(2));
            if (readable && position + bytes.size() <= length)
                restoredEnd = std::max(restoredEnd, position + bytes.size());
            else
                readable = false;  // the journal's reader stops at the first record out of bounds
            AppendRecord(journal, nonce, position, bytes);
        } else {
            std::string payload;
            Put64(payload, in.Take(4));
            Put64(payload, in.Take(4));
            const uint64_t count = in.Take(1) % 32;
            constexpr uint64_t kSector = TRollbackJournal::kSector;
            for (uint64_t k = 0; k < count && in.n > 0; ++k) {
                const uint64_t position = in.Take(4) / kSector * kSector, raw = in.Take(2);
                const uint64_t length = raw & 0x7FFF;
                const bool cut = (raw & 0x8000) != 0;
                Put64(payload, position);
                Put64(payload, length | (cut ? TRollbackJournal::kCutBit : 0));
                if (cut) continue;
                for (uint64_t at = position; at < position + length && in.n > 0; at += kSector) {
                    const uint64_t n = std::min(kSector, position + length - at);
                    uint64_t sum = 0;
                    if (in.Take(1) % 2 == 0) {
                        if (at + n <= table.size())
                            sum = TRollbackJournal::Checksum(TRollbackJournal::RecordSeed(nonce, at, n),
                                                             table.data() + at, n);
                    } else {
                        sum = in.Take(8);
                    }
                    Put64(payload, sum);
                }
            }
            AppendRecord(journal, nonce, TRollbackJournal::kIntentTag, payload);
        }
    }
    gwfuzz::WriteFile(journalName, journal);

    // A reader writes nothing and never reads the table longer than its records restore.
    {
        TVIRTUALLIST reader;
        if (reader.Open(name, true)) {
            (void)gwfuzz::ReadEveryItem(reader);
            FUZZ_CHECK(reader.GetMemorySize() <= std::max<uint64_t>(table.size(), restoredEnd) + 4);
        }
    }
    FUZZ_CHECK(ReadFile(name) == table);
    FUZZ_CHECK(ReadFile(journalName) == journal);

    // An editor settles the journal; the table never grows past what the records restore.
    (void)TRollbackJournal::Recover(name);
    FUZZ_CHECK(ReadFile(name).size() <= std::max<uint64_t>(table.size(), restoredEnd));
    TVIRTUALLIST editor;
    if (editor.Open(name, false)) (void)gwfuzz::ReadEveryItem(editor);
    std::error_code ec;
    std::filesystem::remove(journalName, ec);
    return 0;
}

#include "engine/text/debuglog.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "engine/text/generalutils.h"
#include "platform/datetime.h"
#include "platform/sysutils.h"

std::string DebugFileName = "DEBUG.TXT";
std::string DebugIndentText;
int32_t DebugLineBudget = -1;
bool DebugPlainTextOnly = true;
int32_t DebugWaitPollMs = 1000;
int32_t DebugWaitLimitMs = 0;

namespace {

const std::string kMarker = "REMOVE THIS LINE FROM THE FILE TO CONTINUE!";
const std::string kSignal = "SIGNAL!";

// Appends the bytes to the log file in one write, creating the file when it is missing.
// O_NONBLOCK keeps a FIFO without a reader from blocking the open; a regular file ignores it.
bool AppendToLog(const std::string& bytes) {
    const std::string& name = DebugFileName;
    if (name.empty() || name.find('\0') != std::string::npos) return false;
    const int fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) return false;
    bool ok = FileWriteAll(fd, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) ==
              static_cast<ptrdiff_t>(bytes.size());
    if (::close(fd) != 0) ok = false;
    return ok;
}

// The lines of the log file, split at CR, LF or CR LF. False when it cannot be read.
bool ReadLogLines(std::vector<std::string>& lines) {
    std::string bytes;
    if (!ReadFileBytes(DebugFileName, bytes)) return false;
    TStringList list;
    list.SetText(bytes);
    lines.swap(list.Lines());
    return true;
}

bool HoldsSignal(const std::vector<std::string>& lines) {
    return std::find(lines.begin(), lines.end(), kSignal) != lines.end();
}

bool LogExists() { return FileExists(DebugFileName); }

// The pauses between polls, and the limit (when one is set) after which the wait gives up.
class WaitClock {
public:
    void Pause() const { std::this_thread::sleep_for(std::chrono::milliseconds(std::max<int32_t>(DebugWaitPollMs, 0))); }
    bool TimeUp() const {
        return DebugWaitLimitMs > 0 &&
               std::chrono::steady_clock::now() - start_ >= std::chrono::milliseconds(DebugWaitLimitMs);
    }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

bool WaitWhileLogExists(const WaitClock& clock) {
    while (LogExists()) {
        if (clock.TimeUp()) return false;
        clock.Pause();
    }
    return true;
}

bool WaitForSignalOrRemoval(const WaitClock& clock) {
    std::vector<std::string> lines;
    for (;;) {
        if (ReadLogLines(lines) && HoldsSignal(lines)) return true;
        clock.Pause();
        if (!LogExists()) return true;
        if (clock.TimeUp()) return false;
    }
}

bool WaitForMarkerRemoval(const WaitClock& clock, bool signalEnds) {
    std::vector<std::string> lines;
    if (signalEnds && ReadLogLines(lines) && HoldsSignal(lines)) return true;
    (void)AppendToLog(kMarker + LineEnding);
    // Starts empty and keeps its value across a poll whose reading fails.
    std::string last;
    for (;;) {
        if (ReadLogLines(lines)) {
            if (signalEnds && HoldsSignal(lines)) return true;
            last = lines.empty() ? std::string() : lines.back();
        }
        clock.Pause();
        if (last != kMarker) return true;
        if (clock.TimeUp()) return false;
    }
}

}  // namespace

void DebugWriteLine(const std::string& text, bool withDateTime) {
    try {
        if (DebugLineBudget == 0) return;
        if (DebugPlainTextOnly && !IsPlainText(reinterpret_cast<const uint8_t*>(text.data()), text.size())) return;
        std::string line = DebugIndentText;
        if (withDateTime) line += CurrentShortDate() + " | " + CurrentLongTime() + " -> ";
        line += text;
        line += LineEnding;
        // Counted down with wrap-around, so that -1 lasts 2^32 - 1 lines.
        if (AppendToLog(line)) DebugLineBudget = static_cast<int32_t>(static_cast<uint32_t>(DebugLineBudget) - 1u);
    } catch (const std::exception&) {
        // A line that cannot be built or written is lost.
    }
}

void DebugWriteLines(const TStringList& lines, bool withDateTime) {
    for (const auto& line : lines.Lines()) DebugWriteLine(line, withDateTime);
}

void DebugIndent() { DebugIndentText += ' '; }

void DebugUnindent() {
    if (!DebugIndentText.empty()) DebugIndentText.pop_back();
}

std::string DebugBoolToText(bool value) { return BoolToText(value); }

bool ClearDebugFile(bool deleteFile) {
    if (!WriteFileAtomically(DebugFileName, "", 0)) return false;
    return !deleteFile || DeleteFile(DebugFileName);
}

void WriteBufferToFile(const std::string& fileName, const uint8_t* buffer, uint32_t length) {
    if (buffer || length == 0) (void)WriteFileAtomically(fileName, buffer, length);
}

int32_t DebugFileSize(const std::string& fileName) {
    const int64_t size = FileSizeByName(fileName);
    return size < 0 ? -1 : static_cast<int32_t>(static_cast<uint32_t>(size));
}

bool DebugWait(uint8_t mode) {
    const WaitClock clock;
    switch (mode) {
        case 1: return WaitWhileLogExists(clock);
        case 2: return WaitForSignalOrRemoval(clock);
        case 3: return WaitForMarkerRemoval(clock, false);
        case 4: return WaitForMarkerRemoval(clock, true);
        default: return true;
    }
}

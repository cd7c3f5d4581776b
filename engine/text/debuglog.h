#pragma once
// A plain-text development log ("DEBUG.TXT" in the current directory): lines appended under
// a budget, optionally stamped with date and time and indented; and a wait by which a
// program under test pauses until a person or another program edits or removes the file.
// The settings are shared globals for one thread. The file is opened anew for every write,
// read or clear; no handle is kept between calls. Nothing here throws.
#include <cstdint>
#include <string>

#include "platform/classes.h"

extern std::string DebugFileName;    // "DEBUG.TXT"; a relative name lies in the current directory
extern std::string DebugIndentText;  // put in front of every line
extern int32_t DebugLineBudget;      // lines that may still be written; 0 stops writing; -1
                                     // runs out only after 2^32 - 1 lines
extern bool DebugPlainTextOnly;      // True: a line that is not plain text is not written
// The wait polls every DebugWaitPollMs milliseconds (1000). It waits without limit unless
// DebugWaitLimitMs is above 0 (it is 0 at start): then it gives up after that many
// milliseconds, for a caller that must not be held for ever by a file that never changes.
extern int32_t DebugWaitPollMs;
extern int32_t DebugWaitLimitMs;

// Appends indent, [short date " | " long time " -> "], text and a line break; errors lose
// the line and leave the budget unchanged.
void DebugWriteLine(const std::string& text, bool withDateTime);
void DebugWriteLines(const TStringList& lines, bool withDateTime);
// One blank more, or one byte less (nothing on an empty indent).
void DebugIndent();
void DebugUnindent();
std::string DebugBoolToText(bool value);
// Empties the log file (creating it), then with deleteFile removes it. False when that fails.
bool ClearDebugFile(bool deleteFile);
// Replaces the file by one holding exactly the bytes; failures are ignored.
void WriteBufferToFile(const std::string& fileName, const uint8_t* buffer, uint32_t length);
// The low 32 bits of the file's size, or -1 when there is no such entry.
int32_t DebugFileSize(const std::string& fileName);

// Blocks until the log file says to go on:
//   1  until the file no longer exists;
//   2  until a line "SIGNAL!" appears, or (one pause later) the file is gone;
//   3  appends "REMOVE THIS LINE FROM THE FILE TO CONTINUE!" and waits until the last line
//      read is no longer that marker (deleted, or a line added behind it);
//   4  as 3, and a line "SIGNAL!" anywhere (also before the marker is written) ends it at once.
// Any other mode returns at once. True when the wait ended by its condition (or the mode is
// unknown), False when it gave up at a DebugWaitLimitMs that is set.
bool DebugWait(uint8_t mode);

#pragma once
// Starting another program and waiting for its end, without a shell.
#include <string>
#include <vector>

// Splits a parameter text into separate arguments. Runs of blanks (space, TAB, CR, LF)
// separate arguments; a stretch in double or single quotes belongs to the argument with its
// blanks kept and the quotes removed, so a"b c"d is the one argument ab cd and "" an empty
// argument; an unclosed quote runs to the end of the text. There are no escapes, and no
// other byte has a meaning.
std::vector<std::string> SplitCommandArguments(const std::string& text);

// Starts the program with exactly these arguments (the program's name is passed as the
// first one; a name without "/" is looked up on PATH) and waits until it ends. True when
// it was started and waited for; exitCode is then its exit status, or 128 + the signal that
// ended it. No shell is involved, so no byte of a name or an argument changes what is run.
bool RunProgramAndWait(const std::string& program, const std::vector<std::string>& arguments,
                       int& exitCode);

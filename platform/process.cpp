/*
 * Splits a parameter text into arguments by blanks and quotes, and starts a program through
 * posix_spawnp, which searches PATH, with those arguments as its argument vector, then waits for
 * its end. No shell sits between the split and the start.
 */
#include "platform/process.h"

#include <cerrno>

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

extern char** environ;

std::vector<std::string> SplitCommandArguments(const std::string& text) {
    std::vector<std::string> args;
    std::string current;
    bool inArgument = false;
    // The character that opened the current quoted stretch, 0 outside quotes; only that same
    // character closes it.
    char quote = 0;
    for (const char c : text) {
        if (quote) {
            if (c == quote) quote = 0;
            else current += c;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            if (inArgument) args.push_back(current);
            current.clear();
            inArgument = false;
        } else {
            // Set for an opening quote too, so that "" alone still yields one empty argument.
            inArgument = true;
            if (c == '"' || c == '\'') quote = c;
            else current += c;
        }
    }
    if (inArgument) args.push_back(current);
    return args;
}

bool RunProgramAndWait(const std::string& program, const std::vector<std::string>& arguments,
                       int& exitCode) {
    // A NUL would end the C string early and run a different name or argument than the one given.
    if (program.empty() || program.find('\0') != std::string::npos) return false;
    for (const auto& a : arguments)
        if (a.find('\0') != std::string::npos) return false;
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    if (::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    // A killed child gives 128 plus its signal number: signal 9 gives 137.
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}

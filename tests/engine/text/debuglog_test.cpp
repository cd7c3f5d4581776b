#include "engine/text/debuglog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <regex>
#include <thread>

#include "platform/sysutils.h"
#include "tests/support/tempdir.h"

namespace {

using namespace std::chrono_literals;

const std::string kMarker = "REMOVE THIS LINE FROM THE FILE TO CONTINUE!";
// The settings as the program starts with them (constant-initialized, so read before any test).
const int32_t kStartPollMs = DebugWaitPollMs;
const int32_t kStartLimitMs = DebugWaitLimitMs;

// Points the log into a fresh directory, with short polls, and restores the settings afterwards.
class DebugLog : public ::testing::Test {
protected:
    void SetUp() override {
        DebugFileName = log;
        DebugIndentText.clear();
        DebugLineBudget = -1;
        DebugPlainTextOnly = true;
        DebugWaitPollMs = 5;
        DebugWaitLimitMs = 5000;
    }
    void TearDown() override {
        DebugFileName = "DEBUG.TXT";
        DebugIndentText.clear();
        DebugLineBudget = -1;
        DebugPlainTextOnly = true;
        DebugWaitPollMs = 1000;
        DebugWaitLimitMs = 0;
    }
    std::string Log() const { return gwtest::ReadAll(log); }
    // Replaces the log in one step, so that a waiting reader never sees it half written.
    void ReplaceLog(const std::string& bytes) const {
        gwtest::WriteAll(log + ".new", bytes);
        ASSERT_EQ(std::rename((log + ".new").c_str(), log.c_str()), 0);
    }
    // Waits (at most two seconds) until the log holds the text.
    bool LogGets(const std::string& text) const {
        for (int i = 0; i < 1000; ++i) {
            if (Log().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }

    gwtest::TempDir dir;
    std::string log = dir.file("DEBUG.TXT");
};

TEST_F(DebugLog, BudgetStopsWriting) {
    DebugLineBudget = 2;
    for (const char* t : {"one", "two", "three"}) DebugWriteLine(t, false);
    EXPECT_EQ(Log(), "one\ntwo\n");
    EXPECT_EQ(DebugLineBudget, 0);

    DebugLineBudget = -1;
    TStringList lines;
    lines.Add("four");
    lines.Add("five");
    DebugWriteLines(lines, false);
    EXPECT_EQ(Log(), "one\ntwo\nfour\nfive\n");
    EXPECT_EQ(DebugLineBudget, -3);
}

TEST_F(DebugLog, PlainTextOnly) {
    DebugLineBudget = 5;
    DebugWriteLine(std::string("bell\x07"), false);
    EXPECT_FALSE(FileExists(log));
    EXPECT_EQ(DebugLineBudget, 5);
    DebugWriteLine(std::string("end\x1A"), false);
    EXPECT_EQ(Log(), "end\x1A\n");
    DebugPlainTextOnly = false;
    DebugWriteLine(std::string("a\0b", 3), false);
    EXPECT_EQ(Log(), std::string("end\x1A\na\0b\n", 9));
    EXPECT_EQ(DebugLineBudget, 3);
}

TEST_F(DebugLog, IndentAndDateTime) {
    DebugUnindent();
    EXPECT_EQ(DebugIndentText, "");
    DebugIndent();
    DebugIndent();
    DebugWriteLine("x", false);
    DebugUnindent();
    DebugWriteLine("opened", true);
    const std::string text = Log();
    EXPECT_EQ(text.substr(0, 4), "  x\n");
    // The C locale's short date and long time forms.
    EXPECT_TRUE(std::regex_match(text.substr(4), std::regex(" \\d\\d/\\d\\d/\\d\\d \\| \\d\\d:\\d\\d:\\d\\d -> opened\n")))
        << text;
    EXPECT_EQ(DebugBoolToText(true), "TRUE");
    EXPECT_EQ(DebugBoolToText(false), "FALSE");
}

TEST_F(DebugLog, FilesOfTheLog) {
    DebugWriteLine("x", false);
    EXPECT_TRUE(ClearDebugFile(false));
    EXPECT_TRUE(FileExists(log));
    EXPECT_EQ(Log(), "");
    EXPECT_TRUE(ClearDebugFile(true));
    EXPECT_FALSE(FileExists(log));
    DebugFileName = dir.file("missing/DEBUG.TXT");
    EXPECT_FALSE(ClearDebugFile(false));
    DebugLineBudget = 7;
    DebugWriteLine("lost", false);  // cannot be written: ignored, and not counted
    EXPECT_EQ(DebugLineBudget, 7);

    const std::string f = dir.file("buffer.bin");
    gwtest::WriteAll(f, "older content");
    const uint8_t bytes[] = {1, 0, 2};
    WriteBufferToFile(f, bytes, 3);
    EXPECT_EQ(gwtest::ReadAll(f), std::string("\1\0\2", 3));
    WriteBufferToFile(dir.file("missing/x"), bytes, 3);
    EXPECT_EQ(DebugFileSize(f), 3);
    EXPECT_EQ(DebugFileSize(dir.file("missing")), -1);
}

TEST_F(DebugLog, WaitReturnsAtOnceWhenThereIsNothingToWaitFor) {
    for (uint8_t mode : {0, 5, 255}) EXPECT_TRUE(DebugWait(mode));
    EXPECT_TRUE(DebugWait(1));  // no log file
    EXPECT_TRUE(DebugWait(2));  // no log file: after one pause
    EXPECT_FALSE(FileExists(log));

    ReplaceLog("a\nSIGNAL!\nb\n");
    EXPECT_TRUE(DebugWait(2));
    EXPECT_TRUE(DebugWait(4));
    EXPECT_EQ(Log(), "a\nSIGNAL!\nb\n");  // no marker written
}

TEST_F(DebugLog, WaitGivesUpAtTheLimit) {
    DebugWaitLimitMs = 40;
    ReplaceLog("stays\n");
    EXPECT_FALSE(DebugWait(1));
    EXPECT_FALSE(DebugWait(2));
    EXPECT_FALSE(DebugWait(3));  // the marker stays the last line
    EXPECT_EQ(Log(), "stays\n" + kMarker + "\n");
    EXPECT_FALSE(DebugWait(4));
}

TEST_F(DebugLog, WaitHasNoLimitUnlessOneIsSet) {
    EXPECT_EQ(kStartPollMs, 1000);
    EXPECT_EQ(kStartLimitMs, 0);
    DebugWaitLimitMs = 0;
    ReplaceLog("stays\n");
    auto waiting = std::async(std::launch::async, [] { return DebugWait(1); });
    // Many polls pass, and the wait goes on until the file is gone.
    EXPECT_EQ(waiting.wait_for(300ms), std::future_status::timeout);
    std::remove(log.c_str());
    ASSERT_EQ(waiting.wait_for(3s), std::future_status::ready);
    EXPECT_TRUE(waiting.get());
}

TEST_F(DebugLog, WaitEndsWhenTheFileChanges) {
    struct Case {
        uint8_t mode;
        std::string start;                  // '' : no log file at the start
        std::string (*edit)(const std::string&);  // the log as the other side rewrites it
    } cases[] = {
        {1, "x\n", nullptr},  // the file is deleted
        {2, "x\n", [](const std::string& s) { return s + "SIGNAL!\n"; }},
        {3, "", [](const std::string&) { return std::string("a\n"); }},  // marker deleted
        {3, "a\n", [](const std::string& s) { return s + "more\n"; }},   // a line behind it
        {3, "a\n", [](const std::string& s) { return s + "\n"; }},       // an empty line behind it
        {4, "a\n", [](const std::string& s) { return "SIGNAL!\n" + s; }},
        {4, "a\n", [](const std::string&) { return std::string("a\nb\n"); }},
    };
    for (const auto& c : cases) {
        std::remove(log.c_str());
        if (!c.start.empty()) ReplaceLog(c.start);
        auto waiting = std::async(std::launch::async, [&] { return DebugWait(c.mode); });
        if (c.mode >= 3) {
            ASSERT_TRUE(LogGets(kMarker)) << int(c.mode);
        }
        // Still waiting while nothing changed.
        EXPECT_EQ(waiting.wait_for(30ms), std::future_status::timeout) << int(c.mode);
        if (c.edit) ReplaceLog(c.edit(Log()));
        else std::remove(log.c_str());
        ASSERT_EQ(waiting.wait_for(3s), std::future_status::ready) << int(c.mode);
        EXPECT_TRUE(waiting.get()) << int(c.mode);
    }
}

}  // namespace

/*
 * Tests TTRANSLATOR, which loads a table file with one column per named language and rewrites text
 * by replacing pieces found in a source column with the cell of the target column. The fixture
 * writes dictionary files into a temporary directory with the gwtest writers and points the
 * translator at them through SetDICTIONARYFILE. Each such call reads the file anew, and the tests
 * expect a failed open to leave no dictionary and an empty name. The cases cover the matching
 * rules, lookup of language names, malformed files, the file never being written, lock release on
 * every path and whole-dictionary swaps while other threads translate.
 */
#include "components/translator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/dbfixtures.h"
#include "tests/support/tempdir.h"

namespace {

using namespace std::chrono_literals;
using Rows = std::vector<std::vector<std::string>>;
using Names = std::vector<std::string>;

// A dictionary file written by the tests' own writer: one column per language.
void WriteDictionary(const std::string& fileName, const Names& languages, const Rows& rows) {
    // TableItems lays out the language names and rows, and DbFileBytes turns them into the file's
    // bytes.
    gwtest::WriteAll(fileName, gwtest::DbFileBytes(gwtest::TableItems("", languages, rows)));
}

Names Lines(const TStringList& list) { return list.Lines(); }

// Each test gets its own temporary directory, dictionary path and translator.
class TranslatorTest : public ::testing::Test {
protected:
    // A translator with the rows as its EN -> FR dictionary.
    void Open(const Rows& rows, const Names& languages = {"EN", "FR"}) {
        WriteDictionary(name, languages, rows);
        // An ASSERT in this helper only returns from Open on failure, and the calling test goes
        // on.
        translator.SetDICTIONARYFILE(name);
        ASSERT_EQ(translator.GetDICTIONARYFILE(), name);
    }

    gwtest::TempDir dir;
    std::string name = dir.file("dictionary.db");
    TTRANSLATOR translator;
};

// Worked cases: at "abcd" both "ab" and "abc" match, the longer one gives "Y" and then "d" stays.
// In "aa" each "a" becomes "ab", and the scan resumes after the matched source, so the inserted
// "b" is never turned into "c". In "xxbx" each "x" is deleted and "b" becomes "B", leaving "B".
// The non-ASCII bytes differ in case only outside ASCII, so they are not folded together and stay
// unmatched.
TEST_F(TranslatorTest, ReplacesTheLongestKnownPiecesFromLeftToRight) {
    struct Case {
        const char* what;
        Rows rows;  // EN, FR
        std::string text, expected;
    } cases[] = {
        {"empty text", {{"a", "b"}}, "", ""},
        {"one-byte phrase", {{"a", "Z"}}, "a", "Z"},
        {"phrase ending the text", {{"cat", "chat"}}, "the cat", "the chat"},
        {"the longest piece wins", {{"ab", "X"}, {"abc", "Y"}}, "abcd", "Yd"},
        {"ASCII case folded, target as stored", {{"hello", "Bonjour"}}, "HeLLo!", "Bonjour!"},
        {"an inserted translation is not translated again", {{"a", "ab"}, {"b", "c"}}, "aa", "abab"},
        {"a shorter translation skips nothing after it", {{"abc", "x"}, {"d", "y"}}, "abcd", "xy"},
        {"an empty target deletes the piece", {{"x", ""}}, "axb", "ab"},
        {"after a deletion the scan stays in place", {{"x", ""}, {"b", "B"}}, "xxbx", "B"},
        {"pieces ignore word bounds", {{"cat", "dog"}}, "concatenate", "condogenate"},
        {"phrases hold spaces and punctuation", {{"good morning,", "bonjour,"}}, "Good morning, sir", "bonjour, sir"},
        {"the lowest of equal phrases wins", {{"Hi", "first"}, {"hi", "second"}}, "hi", "first"},
        {"a cell matches only whole", {{"catalog", "X"}}, "cat", "cat"},
        {"only ASCII letters fold", {{"\xC3\xA9t\xC3\xA9", "summer"}}, "\xC3\x89T\xC3\x89", "\xC3\x89T\xC3\x89"},
        {"an empty source cell matches nothing", {{"", "never"}, {"a", "b"}}, "aa", "bb"},
        {"NUL bytes are ordinary bytes", {{std::string("a\0b", 3), "N"}}, std::string("xa\0b\0", 5),
         std::string("xN\0", 3)},
    };
    // Open rewrites the same file and reopens it for each case, so no case sees another's rows.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Open(c.rows);
        EXPECT_EQ(translator.Translate(c.text, "EN", "FR"), c.expected);
    }
}

TEST_F(TranslatorTest, LanguagesAreColumnNamesFoldedInAsciiCase) {
    // Names fold in ASCII case, so "FR" and "fr" both match columns 1 and 3 and the first is used.
    // A name with no column, an empty name, or a source and target naming the same column leaves
    // the text as it is.
    Open({{"cat", "chat", "Katze", "gatto"}}, {"EN", "FR", "de", "fr"});
    struct Case {
        const char* text;
        const char* from;
        const char* to;
        const char* expected;
    } cases[] = {
        {"cat", "en", "De", "Katze"},
        {"chat", "FR", "EN", "cat"},  // and back
        {"cat", "EN", "fr", "chat"},  // the first of two equal names
        {"cat", "EN", "IT", "cat"},   // no such target
        {"cat", "IT", "EN", "cat"},   // no such source
        {"cat", "EN", "en", "cat"},   // one column twice
        {"cat", "", "FR", "cat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        EXPECT_EQ(translator.Translate(c.text, c.from, c.to), c.expected);
    }
}

TEST_F(TranslatorTest, GetLanguagesListsTheLastColumnFirst) {
    EXPECT_EQ(Lines(translator.GetLanguages()), Names{}) << "a new translator has no dictionary";
    Open({{"cat", "chat", "Katze"}}, {"EN", "FR", "DE"});
    // The three columns EN, FR, DE come back in reverse order.
    EXPECT_EQ(Lines(translator.GetLanguages()), (Names{"DE", "FR", "EN"}));
}

// The dictionary is read into memory when it is set, so the rewritten file shows only after
// SetDICTIONARYFILE is called again, even under the same name.
TEST_F(TranslatorTest, EveryWriteOpensTheFileAnew) {
    Open({{"cat", "chat"}});
    WriteDictionary(name, {"EN", "FR"}, {{"cat", "minou"}});
    EXPECT_EQ(translator.Translate("cat", "EN", "FR"), "chat") << "held in memory";
    translator.SetDICTIONARYFILE(name);
    EXPECT_EQ(translator.GetDICTIONARYFILE(), name);
    EXPECT_EQ(translator.Translate("cat", "EN", "FR"), "minou");
}

// Each case first opens a good dictionary and then the bad file, so the old dictionary must be
// dropped, the name emptied and the languages cleared, with the file neither created nor changed.
TEST_F(TranslatorTest, AFileThatIsNoDictionaryLeavesNone) {
    const std::string real = gwtest::DbFileBytes(gwtest::TableItems("", {"EN", "FR"}, {{"cat", "chat"}}));
    struct Case {
        const char* what;
        bool exists;
        std::string bytes;
    } cases[] = {
        {"missing file", false, ""},
        {"empty file", true, ""},
        {"shorter than a count", true, "\x01\x00"},
        {"text", true, "this is no table at all, only words\n"},
        {"count beyond the file", true, gwtest::Le32(0x7FFFFFFF) + gwtest::Le32(3) + "abc"},
        {"sizes beyond the file", true, gwtest::Le32(2) + gwtest::Le32(0xFFFFFFF0) + gwtest::Le32(0xFFFFFFF0) + "x"},
        {"an item list too short for a table", true, gwtest::DbFileBytes({"1", "2", "3"})},
        {"a dictionary cut inside its size table", true, real.substr(0, 10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bad = dir.file("bad.db");
        // Removing the file lets the missing-file case start without one.
        std::filesystem::remove(bad);
        if (c.exists) gwtest::WriteAll(bad, c.bytes);
        Open({{"cat", "chat"}});
        translator.SetDICTIONARYFILE(bad);
        EXPECT_EQ(translator.GetDICTIONARYFILE(), "");
        EXPECT_EQ(translator.Translate("cat", "EN", "FR"), "cat") << "the old dictionary is given up";
        EXPECT_EQ(Lines(translator.GetLanguages()), Names{});
        EXPECT_EQ(std::filesystem::exists(bad), c.exists) << "nothing created";
        if (c.exists) {
            EXPECT_EQ(gwtest::ReadAll(bad), c.bytes) << "nothing written";
        }
    }
    // Cut inside its items, a dictionary still opens: the phrase cut short reads what the
    // file holds of it, and the file stays as it is.
    const std::string cut = real.substr(0, real.size() - 3);
    gwtest::WriteAll(dir.file("cut.db"), cut);
    translator.SetDICTIONARYFILE(dir.file("cut.db"));
    EXPECT_EQ(translator.GetDICTIONARYFILE(), dir.file("cut.db"));
    // Dropping the last three bytes leaves only "c" of the final cell "chat", so "a cat" becomes
    // "a c".
    EXPECT_EQ(translator.Translate("a cat", "EN", "FR"), "a c");
    EXPECT_EQ(gwtest::ReadAll(dir.file("cut.db")), cut);
    // An empty name and a directory path both leave no dictionary.
    for (const std::string& other : {std::string(), dir.path().string()}) {
        SCOPED_TRACE("name '" + other + "'");
        Open({{"cat", "chat"}});
        translator.SetDICTIONARYFILE(other);
        EXPECT_EQ(translator.GetDICTIONARYFILE(), "");
        EXPECT_EQ(translator.Translate("cat", "EN", "FR"), "cat");
    }
}

// Opening, translating, listing languages and reopening must leave the file's bytes and
// modification time as they were. "cat dog" gives "chat " because "dog" maps to an empty cell and
// is deleted.
TEST_F(TranslatorTest, NeverWritesItsDictionaryFile) {
    WriteDictionary(name, {"EN", "FR"}, {{"cat", "chat"}, {"dog", ""}});
    const std::string bytes = gwtest::ReadAll(name);
    // Far in the past, so that any rewrite shows even within the same second.
    const auto stamp = std::filesystem::last_write_time(name) - 24h;
    std::filesystem::last_write_time(name, stamp);
    const std::string other = dir.file("other.db");
    WriteDictionary(other, {"EN", "DE"}, {{"cat", "Katze"}});
    {
        // A scope, so the translator is destroyed before the file is checked.
        TTRANSLATOR own;
        own.SetDICTIONARYFILE(name);
        EXPECT_EQ(own.Translate("cat dog", "EN", "FR"), "chat ");
        own.GetLanguages();
        own.SetDICTIONARYFILE(name);
        own.SetDICTIONARYFILE(other);
        own.SetDICTIONARYFILE(name);
    }
    EXPECT_EQ(gwtest::ReadAll(name), bytes);
    EXPECT_EQ(std::filesystem::last_write_time(name), stamp);
    std::set<std::string> entries;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) entries.insert(e.path().filename().string());
    EXPECT_EQ(entries, (std::set<std::string>{"dictionary.db", "other.db"})) << "no temporary files either";
}

// True when another thread gets through an operation within a few seconds, i.e. the lock is
// free. A thread that hangs is left behind with the translator it blocks on.
bool FreeForOtherThreads(TTRANSLATOR& translator) {
    // The promise is held through a shared_ptr so that a detached thread still blocked after the
    // timeout owns it safely.
    auto done = std::make_shared<std::promise<void>>();
    auto ready = done->get_future();
    std::thread([&translator, done] {
        translator.GetDICTIONARYFILE();
        done->set_value();
    }).detach();
    // A wait of five seconds counts as a held lock.
    return ready.wait_for(5s) == std::future_status::ready;
}

// Runs each operation, failing ones included, on one translator and then requires another thread
// to get through GetDICTIONARYFILE.
TEST_F(TranslatorTest, EveryOperationReleasesTheLockOnEveryPath) {
    WriteDictionary(name, {"EN", "FR"}, {{"cat", "chat"}});
    const std::string text = dir.file("text.db");
    gwtest::WriteAll(text, "no table");
    struct Case {
        const char* what;
        std::function<void(TTRANSLATOR&)> run;
    } cases[] = {
        {"open", [&](TTRANSLATOR& t) { t.SetDICTIONARYFILE(name); }},
        {"translate", [](TTRANSLATOR& t) { t.Translate("cat", "EN", "FR"); }},
        {"translate nothing", [](TTRANSLATOR& t) { t.Translate("", "EN", "FR"); }},
        {"translate from no language", [](TTRANSLATOR& t) { t.Translate("cat", "XX", "FR"); }},
        {"translate within a language", [](TTRANSLATOR& t) { t.Translate("cat", "EN", "en"); }},
        {"languages", [](TTRANSLATOR& t) { t.GetLanguages(); }},
        {"open a missing file", [&](TTRANSLATOR& t) { t.SetDICTIONARYFILE(dir.file("missing.db")); }},
        {"open no table", [&](TTRANSLATOR& t) { t.SetDICTIONARYFILE(text); }},
        {"translate without dictionary", [](TTRANSLATOR& t) { t.Translate("cat", "EN", "FR"); }},
    };
    // The translator is on the heap so that a probe thread left blocked on it never outlives it.
    auto* shared = new TTRANSLATOR;
    bool free = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.run(*shared);
        free = FreeForOtherThreads(*shared);
        // ASSERT returns at the first held lock, leaving free false.
        ASSERT_TRUE(free);
    }
    // The translator is deleted only when every probe thread has finished with it.
    if (free) delete shared;
}

// The replacer cycles first, missing and second 1500 times, and since 1499 % 3 == 2 the last one
// set is second.
TEST_F(TranslatorTest, TranslatesWhileAnotherThreadReplacesTheDictionary) {
    const std::string first = dir.file("first.db");
    const std::string second = dir.file("second.db");
    WriteDictionary(first, {"EN", "FR"}, {{"hello", "bonjour"}, {"world", "monde"}});
    WriteDictionary(second, {"EN", "FR", "DE"}, {{"hello", "salut", "hallo"}, {"world", "terre", "Welt"}});
    const std::string missing = dir.file("missing.db");

    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::thread replacer([&] {
        for (int i = 0; i < 1500; ++i) {
            const std::string& next = i % 3 == 0 ? first : i % 3 == 1 ? missing : second;
            translator.SetDICTIONARYFILE(next);
            const std::string now = translator.GetDICTIONARYFILE();
            // After the missing file the name is empty, and any name other than empty, first or
            // second counts as bad.
            if (now != first && now != second && !now.empty()) ++bad;
        }
        stop = true;
    });
    std::thread reader([&] {
        // Each translation sees one whole dictionary: never a mix of two.
        const std::set<std::string> whole = {"bonjour monde", "salut terre", "hello world"};
        // Zero languages with no dictionary, 2 for first and 3 for second, and any other count
        // means a mixed state.
        const std::set<size_t> sizes = {0, 2, 3};
        while (!stop) {
            // "hello world" unchanged is the result when no dictionary is loaded.
            if (!whole.count(translator.Translate("hello world", "EN", "FR"))) ++bad;
            if (!sizes.count(static_cast<size_t>(translator.GetLanguages().Count()))) ++bad;
        }
    });
    replacer.join();
    reader.join();
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(translator.GetDICTIONARYFILE(), second);
    // Only second has DE, and folding matches "Hello World" to its rows while the space is kept.
    EXPECT_EQ(translator.Translate("Hello World", "EN", "DE"), "hallo Welt");
}

}  // namespace

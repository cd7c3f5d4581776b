#include "platform/qt/qttext.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

QString Chars(std::initializer_list<char32_t> codes) {
    QString s;
    for (char32_t c : codes) s += QString::fromUcs4(&c, 1);
    return s;
}

std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
        out += ' ';
    }
    return out;
}

// How bytes are shown, and that they come back whole.
TEST(QtText, ShowsUtf8AsTextAndEveryOtherByteAsOneCharacter) {
    const struct {
        const char* what;
        std::string bytes;
        QString shown;
    } cases[] = {
        {"empty", "", QString()},
        {"plain ASCII", "Rows 12", Chars({'R', 'o', 'w', 's', ' ', '1', '2'})},
        {"control bytes and NUL", std::string("a\0\t\r\n\x7F", 6), Chars({'a', 0, 9, 13, 10, 0x7F})},
        {"valid UTF-8", "caf\xC3\xA9 \xE2\x82\xAC", Chars({'c', 'a', 'f', 0xE9, ' ', 0x20AC})},
        {"four-byte UTF-8", "\xF0\x9F\x98\x80", Chars({0x1F600})},
        {"Latin-1 byte", "caf\xE9", Chars({'c', 'a', 'f', 0xF7E9})},
        {"raw bytes", "\xFF\xFEraw\x80", Chars({0xF7FF, 0xF7FE, 'r', 'a', 'w', 0xF780})},
        {"lone continuation", "\x80", Chars({0xF780})},
        {"overlong NUL", "\xC0\x80", Chars({0xF7C0, 0xF780})},
        {"overlong three bytes", "\xE0\x80\xAF", Chars({0xF7E0, 0xF780, 0xF7AF})},
        {"encoded surrogate", "\xED\xA0\x80", Chars({0xF7ED, 0xF7A0, 0xF780})},
        {"above U+10FFFF", "\xF4\x90\x80\x80", Chars({0xF7F4, 0xF790, 0xF780, 0xF780})},
        {"no such lead byte", "\xF8\x88\x80\x80\x80", Chars({0xF7F8, 0xF788, 0xF780, 0xF780, 0xF780})},
        {"sequence cut by an ASCII byte", "\xE2\x82x", Chars({0xF7E2, 0xF782, 'x'})},
        {"sequence cut by the end", "ok\xF0\x9F\x98", Chars({'o', 'k', 0xF7F0, 0xF79F, 0xF798})},
        // The real characters of the byte range are shown by their bytes, so that the way
        // back can tell them from bytes; their neighbours are text.
        {"U+F780 as UTF-8", "\xEF\x9E\x80", Chars({0xF7EF, 0xF79E, 0xF780})},
        {"U+F7FF as UTF-8", "\xEF\x9F\xBF", Chars({0xF7EF, 0xF79F, 0xF7BF})},
        {"U+F77F as UTF-8", "\xEF\x9D\xBF", Chars({0xF77F})},
        {"U+F800 as UTF-8", "\xEF\xA0\x80", Chars({0xF800})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BytesToQString(c.bytes), c.shown) << c.what;
        EXPECT_EQ(QStringToBytes(c.shown), c.bytes) << c.what;
    }
}

TEST(QtText, EveryByteStringComesBackWhole) {
    auto check = [](const std::string& bytes) {
        const std::string back = QStringToBytes(BytesToQString(bytes));
        if (back != bytes) ADD_FAILURE() << Hex(bytes) << "came back as " << Hex(back);
        return back == bytes;
    };
    // Every string of one or two bytes, and every three-byte string that starts with a lead
    // byte of a longer sequence.
    for (int a = 0; a < 256; ++a) {
        if (!check(std::string(1, static_cast<char>(a)))) return;
        for (int b = 0; b < 256; ++b)
            if (!check({static_cast<char>(a), static_cast<char>(b)})) return;
    }
    for (int a = 0xC0; a <= 0xF4; ++a)
        for (int b = 0x80; b < 0x100; ++b)
            for (int c = 0; c < 256; ++c)
                if (!check({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)})) return;
    // Longer strings run together from pieces of every kind.
    const std::vector<std::string> pieces = {"a", std::string(1, '\0'), "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                             "\xEF\x9E\x80", "\xEF\x9F\xBF", "\xE2\x82", "\xF0\x9F", "\x80", "\xFF",
                                             "\xC0\xAF", "\xED\xB0\x80", "\xF4\x90\x80\x80"};
    std::mt19937 random(20240611);
    for (int n = 0; n < 20000; ++n) {
        std::string s;
        const int count = static_cast<int>(random() % 8);
        for (int k = 0; k < count; ++k) {
            if (random() % 4 == 0) {
                s += static_cast<char>(random() % 256);
            } else {
                s += pieces[random() % pieces.size()];
            }
        }
        if (!check(s)) return;
    }
}

TEST(QtText, TypedTextGoesOutAsUtf8) {
    // Every character that is not a surrogate half comes back as it was typed.
    for (char32_t c = 1; c <= 0x10FFFF; c += c < 0x10000 ? 1 : 97) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const QString typed = QString::fromUcs4(&c, 1);
        const std::string bytes = QStringToBytes(typed);
        ASSERT_EQ(BytesToQString(bytes), typed) << std::hex << static_cast<uint32_t>(c);
        if (c < 0xF780 || c > 0xF7FF) {
            ASSERT_EQ(QString::fromUtf8(bytes.data(), bytes.size()), typed);
        }
    }
    EXPECT_EQ(QStringToBytes(Chars({'n', 'a', 0xEF, 'v', 'e'})), "na\xC3\xAFve");
    // A typed character of the byte range stands for its byte.
    EXPECT_EQ(QStringToBytes(Chars({0xF7E9})), "\xE9");
    // A surrogate half alone has no UTF-8 form: it goes out as the replacement character.
    QString lone;
    lone += QChar(static_cast<char16_t>(0xD83D));
    lone += QChar('x');
    lone += QChar(static_cast<char16_t>(0xDE00));
    EXPECT_EQ(QStringToBytes(lone), "\xEF\xBF\xBDx\xEF\xBF\xBD");
}

TEST(QtText, FileNamesCrossAsTheFileSystemBytes) {
    for (const std::string name : {"/tmp/plain.db", "/tmp/caf\xC3\xA9 table.db", "relative/x", ""}) {
        EXPECT_EQ(QStringToFileName(FileNameToQString(name)), name);
        EXPECT_EQ(FileNameToQString(name), QString::fromUtf8(name.data(), name.size()));
    }
}

}  // namespace

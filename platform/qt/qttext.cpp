#include "platform/qt/qttext.h"

#include <QByteArray>
#include <QFile>
#include <QTextDocument>

#include <cstdint>

namespace {

// Bytes that are not shown as UTF-8 text stand for themselves as U+F700 + the byte.
constexpr char16_t kByteBase = 0xF700;
constexpr char16_t kFirstByteChar = kByteBase + 0x80;
constexpr char16_t kLastByteChar = kByteBase + 0xFF;

bool IsContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// The code point of the well-formed UTF-8 sequence at bytes[i] (shortest form, no
// surrogates, at most U+10FFFF) and its length; 0 when there is none.
size_t DecodeUtf8(const std::string& bytes, size_t i, char32_t& code) {
    const auto at = [&](size_t k) { return static_cast<uint8_t>(bytes[i + k]); };
    const size_t rest = bytes.size() - i;
    const uint8_t lead = at(0);
    size_t length;
    uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        if (lead == 0xF0) low = 0x90;   // no overlong forms
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (rest < length || at(1) < low || at(1) > high) return 0;
    for (size_t k = 1; k < length; ++k) {
        if (!IsContinuation(at(k))) return 0;
        code = (code << 6) | (at(k) & 0x3F);
    }
    return length;
}

void AppendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

}  // namespace

QString BytesToQString(const std::string& bytes) {
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    size_t i = 0;
    while (i < bytes.size()) {
        const uint8_t b = static_cast<uint8_t>(bytes[i]);
        if (b < 0x80) {
            text += QChar(static_cast<char16_t>(b));
            ++i;
            continue;
        }
        char32_t code = 0;
        const size_t length = DecodeUtf8(bytes, i, code);
        // The real characters of the byte range are shown as their bytes, so that the way
        // back can tell them from bytes.
        if (length == 0 || (code >= kFirstByteChar && code <= kLastByteChar)) {
            text += QChar(static_cast<char16_t>(kByteBase + b));
            ++i;
            continue;
        }
        if (code < 0x10000) {
            text += QChar(static_cast<char16_t>(code));
        } else {
            text += QChar(QChar::highSurrogate(code));
            text += QChar(QChar::lowSurrogate(code));
        }
        i += length;
    }
    return text;
}

std::string QStringToBytes(const QString& text) {
    std::string bytes;
    bytes.reserve(static_cast<size_t>(text.size()));
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t unit = text[i].unicode();
        if (unit >= kFirstByteChar && unit <= kLastByteChar) {
            bytes += static_cast<char>(unit - kByteBase);
        } else if (QChar::isHighSurrogate(unit) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
            AppendUtf8(bytes, QChar::surrogateToUcs4(unit, text[i + 1].unicode()));
            ++i;
        } else if (QChar::isSurrogate(unit)) {
            AppendUtf8(bytes, 0xFFFD);
        } else {
            AppendUtf8(bytes, unit);
        }
    }
    return bytes;
}

QString FileNameToQString(const std::string& name) {
    return QFile::decodeName(QByteArray(name.data(), static_cast<qsizetype>(name.size())));
}

std::string QStringToFileName(const QString& name) {
    const QByteArray b = QFile::encodeName(name);
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

QString PlainToolTip(const std::string& bytes) {
    const QString text = BytesToQString(bytes);
    // Qt guesses a tool tip's format; one that might be taken for markup is handed over as
    // the markup that shows exactly its characters.
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpacePre) : text;
}

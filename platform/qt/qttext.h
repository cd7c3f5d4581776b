#pragma once
// Byte strings to and from Qt's texts, without losing a byte.
//
// Cells, names and answers are bytes, not necessarily UTF-8. Valid UTF-8 shows as the text
// it encodes. Every other byte b (always 0x80 to 0xFF) shows as the private-use character
// U+F700 + b, one character per byte. So that the mapping can always be undone, the UTF-8
// form of a real character U+F780 to U+F7FF is shown byte by byte in the same way: on the way
// back each character of that range becomes its one byte again. Hence
// QStringToBytes(BytesToQString(x)) == x for every byte string x, and an answer left as it
// was shown gives back exactly its bytes. The price: a character U+F780 to U+F7FF that a user
// types (or pastes) comes back as the single byte it stands for, not as its UTF-8 form. A
// lone UTF-16 surrogate, which no byte string shows as, comes back as U+FFFD.
#include <QString>

#include <string>

QString BytesToQString(const std::string& bytes);
std::string QStringToBytes(const QString& text);

// File names cross as the file system's bytes, through Qt's own file-name encoding.
QString FileNameToQString(const std::string& name);
std::string QStringToFileName(const QString& name);

// A tool tip (or any text Qt shows as rich text when it looks like markup) that shows the
// bytes as plain text.
QString PlainToolTip(const std::string& bytes);

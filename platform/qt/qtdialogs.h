#pragma once
// The modal dialogs that show the table's and the user's texts, shared by the view and the
// components. Texts cross without losing a byte (platform/qt/qttext.h) and are shown as plain
// text: a text that looks like markup shows as the characters it holds.
#include <QMessageBox>
#include <QString>

#include <string>

class QWidget;

// Asks for a text with a title, a prompt and the value as its default. True, with the edited
// text in value, when confirmed; false with value unchanged otherwise. However long the
// value, an answer confirmed unchanged gives back exactly its bytes.
bool QtInputQuery(QWidget* parent, const std::string& title, const std::string& prompt, std::string& value);

// A message box with one OK button; the text as plain text.
void QtShowMessage(QWidget* parent, const QString& title, const QString& text,
                   QMessageBox::Icon icon = QMessageBox::Information);

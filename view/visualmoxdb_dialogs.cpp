// The Qt side of the view's dialogs: texts cross without losing a byte and show as plain
// text, file names as the file system's bytes.
#include <QColorDialog>
#include <QFileDialog>
#include <QFontDialog>

#include "platform/qt/qtdialogs.h"
#include "platform/qt/qtgraphics.h"
#include "platform/qt/qttext.h"
#include "view/viewdialogs.h"

// The value is both the dialog's preset text and, on acceptance, its result.
bool TQtViewDialogs::InputQuery(const std::string& title, const std::string& prompt, std::string& value) {
    return QtInputQuery(parent_, title, prompt, value);
}

// The message box gets an empty title.
void TQtViewDialogs::ShowMessage(const std::string& text) { QtShowMessage(parent_, QString(), BytesToQString(text)); }

// An empty choice is taken as cancel; fileName then keeps the preset it came with. The save and
// directory dialogs below follow the same rule.
bool TQtViewDialogs::OpenFileName(const std::string& title, std::string& fileName) {
    const QString chosen = QFileDialog::getOpenFileName(parent_, BytesToQString(title), FileNameToQString(fileName));
    if (chosen.isEmpty()) return false;
    fileName = QStringToFileName(chosen);
    return true;
}

bool TQtViewDialogs::SaveFileName(const std::string& title, std::string& fileName) {
    const QString chosen = QFileDialog::getSaveFileName(parent_, BytesToQString(title), FileNameToQString(fileName));
    if (chosen.isEmpty()) return false;
    fileName = QStringToFileName(chosen);
    return true;
}

bool TQtViewDialogs::SelectDirectory(const std::string& title, std::string& directory) {
    const QString chosen = QFileDialog::getExistingDirectory(parent_, BytesToQString(title), FileNameToQString(directory));
    if (chosen.isEmpty()) return false;
    directory = QStringToFileName(chosen);
    return true;
}

bool TQtViewDialogs::SelectColour(TColor& colour) {
    // The current colour presets the dialog; an invalid colour means cancel, and colour is left as
    // it was.
    const QColor chosen = QColorDialog::getColor(TColorToQColor(colour), parent_);
    if (!chosen.isValid()) return false;
    colour = QColorToTColor(chosen);
    return true;
}

bool TQtViewDialogs::SelectFont(TFont& font) {
    bool ok = false;
    // On cancel ok stays false and font is left untouched.
    const QFont chosen = QFontDialog::getFont(&ok, TFontToQFont(font), parent_);
    if (!ok) return false;
    // The colour is not part of the font dialog; it stays.
    QFontToTFont(chosen, font);
    return true;
}

// The Qt side of the view's dialogs: texts cross as UTF-8, file names as the file system's bytes.
#include <QColor>
#include <QColorDialog>
#include <QFile>
#include <QFileDialog>
#include <QFont>
#include <QFontDialog>
#include <QInputDialog>
#include <QMessageBox>

#include <cmath>

#include "view/viewdialogs.h"

namespace {

QString Utf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

std::string Bytes(const QString& s) {
    const QByteArray b = s.toUtf8();
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

std::string FileNameBytes(const QString& name) {
    const QByteArray b = QFile::encodeName(name);
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

QString FileNameText(const std::string& name) {
    return QFile::decodeName(QByteArray(name.data(), static_cast<qsizetype>(name.size())));
}

}  // namespace

bool TQtViewDialogs::InputQuery(const std::string& title, const std::string& prompt, std::string& value) {
    bool ok = false;
    const QString answer =
        QInputDialog::getText(parent_, Utf8(title), Utf8(prompt), QLineEdit::Normal, Utf8(value), &ok);
    if (!ok) return false;
    value = Bytes(answer);
    return true;
}

void TQtViewDialogs::ShowMessage(const std::string& text) {
    QMessageBox::information(parent_, QString(), Utf8(text));
}

bool TQtViewDialogs::OpenFileName(const std::string& title, std::string& fileName) {
    const QString chosen = QFileDialog::getOpenFileName(parent_, Utf8(title), FileNameText(fileName));
    if (chosen.isEmpty()) return false;
    fileName = FileNameBytes(chosen);
    return true;
}

bool TQtViewDialogs::SaveFileName(const std::string& title, std::string& fileName) {
    const QString chosen = QFileDialog::getSaveFileName(parent_, Utf8(title), FileNameText(fileName));
    if (chosen.isEmpty()) return false;
    fileName = FileNameBytes(chosen);
    return true;
}

bool TQtViewDialogs::SelectDirectory(const std::string& title, std::string& directory) {
    const QString chosen = QFileDialog::getExistingDirectory(parent_, Utf8(title), FileNameText(directory));
    if (chosen.isEmpty()) return false;
    directory = FileNameBytes(chosen);
    return true;
}

bool TQtViewDialogs::SelectColour(TColor& colour) {
    // System colour values carry their plain colour in the low three bytes.
    const QColor initial(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
    const QColor chosen = QColorDialog::getColor(initial, parent_);
    if (!chosen.isValid()) return false;
    colour = static_cast<TColor>(chosen.red() | (chosen.green() << 8) | (chosen.blue() << 16));
    return true;
}

bool TQtViewDialogs::SelectFont(TFont& font) {
    QFont initial;
    if (!font.Name.empty() && font.Name != "default") initial.setFamily(Utf8(font.Name));
    if (font.Size > 0) initial.setPointSize(font.Size);
    initial.setBold((font.Style & fsBold) != 0);
    initial.setItalic((font.Style & fsItalic) != 0);
    initial.setUnderline((font.Style & fsUnderline) != 0);
    initial.setStrikeOut((font.Style & fsStrikeOut) != 0);
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, initial, parent_);
    if (!ok) return false;
    font.Name = Bytes(chosen.family());
    font.Size = chosen.pointSize() > 0 ? chosen.pointSize()
                                       : static_cast<int32_t>(std::lround(chosen.pointSizeF()));
    font.Style = 0;
    if (chosen.bold()) font.Style |= fsBold;
    if (chosen.italic()) font.Style |= fsItalic;
    if (chosen.underline()) font.Style |= fsUnderline;
    if (chosen.strikeOut()) font.Style |= fsStrikeOut;
    // The colour is not part of the font dialog; it stays.
    return true;
}

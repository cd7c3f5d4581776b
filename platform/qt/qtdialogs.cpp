#include "platform/qt/qtdialogs.h"

#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScopeGuard>

#include <limits>

#include "platform/qt/qttext.h"

bool QtInputQuery(QWidget* parent, const std::string& title, const std::string& prompt, std::string& value) {
    // Built by hand rather than through QInputDialog::getText: its line edit holds at most
    // 32767 characters by default, which would cut a long text that is confirmed unchanged.
    // Held through a guarded pointer, as the parent may go while the dialog runs.
    QPointer<QInputDialog> dialog(new QInputDialog(parent));
    const auto release = qScopeGuard([&] { delete dialog.data(); });
    dialog->setWindowTitle(BytesToQString(title));
    dialog->setInputMode(QInputDialog::TextInput);
    dialog->setLabelText(BytesToQString(prompt));
    for (QLabel* label : dialog->findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
    if (auto* edit = dialog->findChild<QLineEdit*>()) edit->setMaxLength(std::numeric_limits<int>::max());
    dialog->setTextValue(BytesToQString(value));
    const bool accepted = dialog->exec() == QDialog::Accepted;
    if (!accepted || !dialog) return false;
    value = QStringToBytes(dialog->textValue());
    return true;
}

void QtShowMessage(QWidget* parent, const QString& title, const QString& text, QMessageBox::Icon icon) {
    QPointer<QMessageBox> box(new QMessageBox(icon, title, QString(), QMessageBox::Ok, parent));
    const auto release = qScopeGuard([&] { delete box.data(); });
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    box->exec();
}

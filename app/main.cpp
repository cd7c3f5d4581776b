// Start-up: locale, application object, the main form, the message loop.
#include <QApplication>
#include <QMessageBox>

#include <clocale>
#include <exception>

#include "app/unit1.h"

namespace {

// An error that reaches the event loop is shown and the program carries on.
class TGridwellApplication : public QApplication {
public:
    TGridwellApplication(int& argc, char** argv) : QApplication(argc, argv) {}

    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            ShowError(QString::fromUtf8(e.what()));
        } catch (...) {
            ShowError(QStringLiteral("Unknown error"));
        }
        return false;
    }

private:
    static void ShowError(const QString& text) {
        QMessageBox::critical(nullptr, applicationDisplayName(), text);
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Text ordering follows the user's LC_COLLATE.
    std::setlocale(LC_ALL, "");
    TGridwellApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("gridwell"));
    QApplication::setApplicationDisplayName(QStringLiteral("gridwell"));

    Form1 = new TForm1();
    Form1->show();
    const int result = application.exec();
    delete Form1;
    Form1 = nullptr;
    return result;
}

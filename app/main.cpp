// Start-up: locale, application object with its name and icon, the main form, the message loop.
#include <QApplication>

#include <clocale>
#include <exception>

#include "app/startup.h"
#include "app/unit1.h"
#include "platform/qt/qtdialogs.h"
#include "platform/qt/qttext.h"

namespace {

// An error that reaches the event loop is shown and the program carries on.
class TGridwellApplication : public QApplication {
public:
    TGridwellApplication(int& argc, char** argv) : QApplication(argc, argv) {}

    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            ShowError(BytesToQString(e.what()));
        } catch (...) {
            ShowError(QStringLiteral("Unknown error"));
        }
        return false;
    }

private:
    static void ShowError(const QString& text) {
        QtShowMessage(nullptr, applicationDisplayName(), text, QMessageBox::Critical);
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Text ordering follows the user's LC_COLLATE.
    std::setlocale(LC_ALL, "");
    TGridwellApplication application(argc, argv);
    SetUpApplication();

    Form1 = new TForm1();
    Form1->show();
    const int result = application.exec();
    delete Form1;
    Form1 = nullptr;
    return result;
}

// The Qt dialogs themselves, answered from the event loop as a user would: texts must come
// back with exactly their bytes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

#include "view/viewdialogs.h"
#include "view/visualmoxdb.h"

namespace {

// The modal dialog of the given kind that is open now, or nullptr.
template <typename Dialog>
Dialog* OpenDialog() {
    if (auto* d = qobject_cast<Dialog*>(QApplication::activeModalWidget())) return d;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<Dialog*>(w); d != nullptr && d->isVisible()) return d;
    return nullptr;
}

// Waits (at most five seconds) in the event loop for the dialog that the code under test
// opens, then lets `answer` act on it. When none opens, every modal dialog is closed, so
// that a broken test fails instead of hanging.
template <typename Dialog>
void AnswerNext(std::function<void(Dialog&)> answer) {
    auto* poll = new QTimer();
    auto tries = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, [poll, tries, answer] {
        if (Dialog* d = OpenDialog<Dialog>()) {
            poll->stop();
            poll->deleteLater();
            answer(*d);
        } else if (++*tries > 500) {
            poll->stop();
            poll->deleteLater();
            ADD_FAILURE() << "no dialog opened";
            if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
        }
    });
    poll->start(10);
}

QLineEdit* EditOf(QInputDialog& d) { return d.findChild<QLineEdit*>(); }

class QtDialogs : public ::testing::Test {
protected:
    QWidget parent;
    TQtViewDialogs dialogs{&parent};
};

TEST_F(QtDialogs, AnAnswerLeftUnchangedGivesBackItsBytes) {
    const std::string longCell = [] {
        std::string s;
        for (int i = 0; i < 25000; ++i) s += "\xC3\xA9\xE9";  // 50000 characters shown
        return s;
    }();
    const struct {
        const char* what;
        std::string value;
        QString shown;  // null: not checked
    } cases[] = {
        {"Latin-1 byte", "caf\xE9", QString::fromUtf8("caf\xEF\x9F\xA9")},  // the byte as U+F7E9
        {"raw bytes", "\xFF\xFEraw\x80", QString::fromUtf8("\xEF\x9F\xBF\xEF\x9F\xBEraw\xEF\x9E\x80")},
        {"plain ASCII", "plain text 12", QStringLiteral("plain text 12")},
        {"valid UTF-8", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
         QString::fromUtf8("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80")},
        {"control bytes", std::string("a\0b\tc", 5), QString::fromUtf8("a\0b\tc", 5)},
        {"empty", "", QStringLiteral("")},
        {"longer than a line edit holds by default", longCell, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QString shownTitle, shownPrompt, shownText;
        AnswerNext<QInputDialog>([&](QInputDialog& d) {
            shownTitle = d.windowTitle();
            shownPrompt = d.labelText();
            shownText = EditOf(d)->text();
            d.accept();
        });
        std::string value = c.value;
        ASSERT_TRUE(dialogs.InputQuery("Edit \xE9", "The new value will be", value));
        EXPECT_TRUE(value == c.value) << "came back with " << value.size() << " bytes";
        EXPECT_EQ(shownTitle, QString::fromUtf8("Edit \xEF\x9F\xA9"));  // the byte as U+F7E9
        EXPECT_EQ(shownPrompt, QStringLiteral("The new value will be"));
        if (!c.shown.isNull()) {
            EXPECT_EQ(shownText, c.shown);
        }
    }
}

TEST_F(QtDialogs, AnEditedAnswerIsTheUtf8OfWhatWasTyped) {
    const struct {
        const char* what;
        std::string start;
        std::function<void(QLineEdit&)> type;
        std::string expected;
    } cases[] = {
        {"typed anew", "caf\xE9", [](QLineEdit& e) { e.setText(QString::fromUtf8("na\xC3\xAFve \xE2\x82\xAC")); },
         "na\xC3\xAFve \xE2\x82\xAC"},
        {"typed behind raw bytes", "\xFF\xFEraw\x80",
         [](QLineEdit& e) {
             e.end(false);
             e.insert(QString::fromUtf8("\xC3\xA9"));
         },
         "\xFF\xFEraw\x80\xC3\xA9"},
        {"one raw byte deleted", "caf\xE9!",
         [](QLineEdit& e) {
             e.setCursorPosition(4);
             e.backspace();
         },
         "caf!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AnswerNext<QInputDialog>([&](QInputDialog& d) {
            c.type(*EditOf(d));
            d.accept();
        });
        std::string value = c.start;
        ASSERT_TRUE(dialogs.InputQuery("Edit", "Value", value));
        EXPECT_EQ(value, c.expected);
    }
}

TEST_F(QtDialogs, ACancelledQueryLeavesTheValue) {
    AnswerNext<QInputDialog>([](QInputDialog& d) {
        EditOf(d)->setText(QStringLiteral("typed"));
        d.reject();
    });
    std::string value = "caf\xE9";
    EXPECT_FALSE(dialogs.InputQuery("Edit", "Value", value));
    EXPECT_EQ(value, "caf\xE9");
}

TEST_F(QtDialogs, MessagesShowTheirBytes) {
    QString shown;
    AnswerNext<QMessageBox>([&](QMessageBox& box) {
        shown = box.text();
        box.accept();
    });
    dialogs.ShowMessage("r\xE9sultat: caf\xC3\xA9");
    EXPECT_EQ(shown, QString::fromUtf8("r\xEF\x9F\xA9sultat: caf\xC3\xA9"));
}

// The fault as a user met it: a cell double-clicked and confirmed unchanged kept its bytes
// only when it was UTF-8.
TEST(ViewQtDialogs, ACellConfirmedUnchangedKeepsItsBytes) {
    TVISUALMOXDB view;
    view.resize(460, 400);
    view.Resize();
    TMOXDBEDIT& db = *view.Database;
    db.AddColumns(1, true);
    db.AddRows(1, true);
    db.SetCell(0, 0, "caf\xE9", true);
    view.SelectedRow = 0;
    view.SelectedColumn = 0;
    AnswerNext<QInputDialog>([](QInputDialog& d) { d.accept(); });
    view.EditCellClick();
    EXPECT_EQ(db.GetRawCell(0, 0), "caf\xE9");
}

}  // namespace

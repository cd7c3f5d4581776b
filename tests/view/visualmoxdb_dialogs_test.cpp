// The Qt dialogs themselves, answered from the event loop as a user would: texts must come
// back with exactly their bytes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QAction>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/dialoganswers.h"
#include "view/viewdialogs.h"
#include "view/visualmoxdb.h"

namespace {

using gwtest::AnswerNext;

// Returns the first QLineEdit child of the input dialog. Callers dereference it unchecked, so they
// rely on a text input dialog holding one.
QLineEdit* EditOf(QInputDialog& d) { return d.findChild<QLineEdit*>(); }

// Each test gets a fresh parent widget and the Qt dialogs bound to it. Members are built in
// declaration order, so parent exists before dialogs takes its address, and it is destroyed after
// dialogs.
class QtDialogs : public ::testing::Test {
protected:
    QWidget parent;
    TQtViewDialogs dialogs{&parent};
};

TEST_F(QtDialogs, AnAnswerLeftUnchangedGivesBackItsBytes) {
    // 25000 repetitions of a 3-byte group give 75000 bytes. That is more than the 32767 characters
    // a QLineEdit accepts by default (its maxLength), so truncation by the edit would show up as a
    // shorter value.
    const std::string longCell = [] {
        std::string s;
        for (int i = 0; i < 25000; ++i) s += "\xC3\xA9\xE9";  // 50000 characters shown
        return s;
    }();
    const struct {
        const char* what;
        std::string value;
        // QStringLiteral("") is empty but not null, so the empty case is still compared; only the
        // default-constructed QString() of the long case skips the display check.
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
        // The handler records what the open dialog shows and accepts it without touching the text,
        // so the value that comes back is purely the dialog's own round trip of the bytes.
        AnswerNext<QInputDialog>([&](QInputDialog& d) {
            shownTitle = d.windowTitle();
            shownPrompt = d.labelText();
            shownText = EditOf(d)->text();
            d.accept();
        });
        std::string value = c.value;
        // The title carries a non-UTF-8 byte too, so the check on the shown title covers titles as
        // well as values.
        ASSERT_TRUE(dialogs.InputQuery("Edit \xE9", "The new value will be", value));
        // The values are compared with == rather than EXPECT_EQ, so a failure prints only the byte
        // count instead of dumping up to 75000 bytes.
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
             // end(false) moves the cursor to the end without selecting, so the insert appends
             // after the raw bytes; they must survive beside the new UTF-8 text.
             e.end(false);
             e.insert(QString::fromUtf8("\xC3\xA9"));
         },
         "\xFF\xFEraw\x80\xC3\xA9"},
        {"one raw byte deleted", "caf\xE9!",
         [](QLineEdit& e) {
             // The start shows as five characters, one per undecodable byte. Position 4 lies just
             // after the lone byte, so one backspace removes exactly that byte: "caf\xE9!" becomes
             // "caf!".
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
    // The edit is changed before rejecting. A cancel must discard typed text and return false with
    // the caller's value untouched.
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
    // The lone byte shows as in the input cases, while the valid UTF-8 part is shown unchanged.
    AnswerNext<QMessageBox>([&](QMessageBox& box) {
        shown = box.text();
        box.accept();
    });
    dialogs.ShowMessage("r\xE9sultat: caf\xC3\xA9");
    EXPECT_EQ(shown, QString::fromUtf8("r\xEF\x9F\xA9sultat: caf\xC3\xA9"));
}

// A text that looks like markup shows as the characters it holds, in a prompt and in a
// message.
TEST_F(QtDialogs, PromptsAndMessagesAreShownAsPlainText) {
    const std::string markup = "<b>total</b> < 5 & x";
    std::vector<Qt::TextFormat> formats;
    QString prompt;
    AnswerNext<QInputDialog>([&](QInputDialog& d) {
        // Every label in the dialog is checked, not only the prompt. The ASSERT_FALSE below keeps
        // the loop from passing with no label found.
        for (QLabel* label : d.findChildren<QLabel*>()) formats.push_back(label->textFormat());
        prompt = d.labelText();
        d.accept();
    });
    std::string value;
    ASSERT_TRUE(dialogs.InputQuery("Edit", markup, value));
    ASSERT_FALSE(formats.empty());
    for (Qt::TextFormat f : formats) EXPECT_EQ(f, Qt::PlainText);
    EXPECT_EQ(prompt, QString::fromUtf8(markup));
}

// The comment read back on the command line ("Command...", GETCOMMENT), through the view's
// own Qt dialogs: once rendered as markup it showed only "total ".
TEST(ViewQtDialogs, ACommentThatLooksLikeMarkupIsShownAsItIs) {
    // No SetDialogs call here, so the view uses its own Qt dialogs and the whole command path runs
    // through real widgets.
    TVISUALMOXDB view;
    view.resize(460, 400);
    const std::string comment = "<b>total</b> < 5 & x";
    ASSERT_TRUE(view.Database->SetCOMMENT(comment));
    // Two answers are queued in order. The first types GETCOMMENT into the command prompt; the
    // second captures the message box that shows the result.
    AnswerNext<QInputDialog>([](QInputDialog& d) {
        EditOf(d)->setText(QStringLiteral("GETCOMMENT"));
        d.accept();
    });
    // Starts as AutoText so that, if no message box appears, the PlainText check fails instead of
    // passing by default.
    Qt::TextFormat format = Qt::AutoText;
    QString shown;
    AnswerNext<QMessageBox>([&](QMessageBox& box) {
        format = box.textFormat();
        shown = box.text();
        box.accept();
    });
    // Looks the item up by its caption path; a null result would mean the menu lacks the item.
    QAction* command = view.FindMenuItem({"Command..."});
    ASSERT_NE(command, nullptr);
    command->trigger();
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(shown, QString::fromUtf8(comment));
}

// The fault as a user met it: a cell double-clicked and confirmed unchanged kept its bytes
// only when it was UTF-8.
TEST(ViewQtDialogs, ACellConfirmedUnchangedKeepsItsBytes) {
    TVISUALMOXDB view;
    view.resize(460, 400);
    // The layout is set before the table is built and a cell is selected for editing.
    view.Resize();
    TMOXDBEDIT& db = *view.Database;
    db.AddColumns(1, true);
    db.AddRows(1, true);
    db.SetCell(0, 0, "caf\xE9", true);
    view.SelectedRow = 0;
    view.SelectedColumn = 0;
    // Accepts the prefilled dialog unchanged, so any change in the stored bytes can only come from
    // the round trip through the edit.
    AnswerNext<QInputDialog>([](QInputDialog& d) { d.accept(); });
    view.EditCellClick();
    EXPECT_EQ(db.GetRawCell(0, 0), "caf\xE9");
}

}  // namespace

#include "app/unit1.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>
#include <QWindow>

#include "app/startup.h"
#include "view/visualmoxdb.h"

namespace {

TEST(Program, WindowTitleIsExactlyForm1AndTheApplicationIsGridwell) {
    SetUpApplication();
    EXPECT_EQ(QApplication::applicationName(), QStringLiteral("gridwell"));
    // No display name of its own, which the platform would append to every window title: the
    // display name still follows the application name.
    QApplication::setApplicationName(QStringLiteral("probe"));
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("probe"));
    QApplication::setApplicationName(QStringLiteral("gridwell"));

    TForm1 form;
    form.show();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Form1"));
    ASSERT_NE(form.windowHandle(), nullptr);
    EXPECT_EQ(form.windowHandle()->title(), QStringLiteral("Form1"));
    EXPECT_EQ(form.VISUALMOXDB1->parentWidget(), &form);
}

TEST(Program, HasItsOwnIcon) {
    SetUpApplication();
    const QIcon icon = QApplication::windowIcon();
    ASSERT_FALSE(icon.isNull());
    for (int size : {32, 64}) {
        const QImage image = icon.pixmap(size, size).toImage();
        ASSERT_EQ(image.size(), QSize(size, size));
        // A table: the top left corner is clear, the table's outline is drawn in it.
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
        EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255);
    }
    TForm1 form;
    EXPECT_FALSE(form.windowIcon().isNull());
}

}  // namespace

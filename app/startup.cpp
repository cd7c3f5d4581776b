/*
 * Names the application and sets its icon from two resource images, 32 and 64 pixels, for Qt to
 * choose between.
 */
#include "app/startup.h"

#include <QApplication>
#include <QIcon>

void SetUpApplication() {
    QApplication::setApplicationName(QStringLiteral("gridwell"));
    QIcon icon;
    icon.addFile(QStringLiteral(":/gridwell/icons/gridwell-32.png"), QSize(32, 32));
    icon.addFile(QStringLiteral(":/gridwell/icons/gridwell-64.png"), QSize(64, 64));
    QApplication::setWindowIcon(icon);
}

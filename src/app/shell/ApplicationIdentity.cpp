#include "app/shell/ApplicationIdentity.hpp"

#include <QApplication>
#include <QIcon>
#include <QString>

namespace sentrel {

void announceApplicationIdentity() {
    const QString id = QString::fromLatin1(kApplicationId);
    QApplication::setApplicationName(QString::fromLatin1(kApplicationName));
    QApplication::setDesktopFileName(id);
    QApplication::setWindowIcon(
        QIcon::fromTheme(id, QIcon(QStringLiteral(":/icons/%1.svg").arg(id))));
}

}  // namespace sentrel

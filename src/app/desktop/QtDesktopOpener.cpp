#include "app/desktop/QtDesktopOpener.hpp"

#include <QByteArray>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace sentrel {

bool QtDesktopOpener::openUrl(const std::string& url) {
    // The text is already percent-encoded: taken as it is, so nothing is encoded twice.
    const QUrl link = QUrl::fromEncoded(QByteArray::fromStdString(url), QUrl::StrictMode);
    if (!link.isValid() || link.scheme().isEmpty())
        return false;
    return QDesktopServices::openUrl(link);
}

bool QtDesktopOpener::openFolder(const std::string& path) {
    const QFileInfo folder(QString::fromStdString(path));
    if (!folder.isDir())
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder.absoluteFilePath()));
}

}  // namespace sentrel

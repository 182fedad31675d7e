/*
 * Passes a URL to the desktop's handler through Qt's desktop services.
 */
#include "desktop/qt/QtUrlOpener.h"

#include <QDesktopServices>

void QtUrlOpener::open(const QUrl &url) {
    QDesktopServices::openUrl(url);
}

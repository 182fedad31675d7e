/*
 * Shows an error in a modal warning box and returns once it is closed.
 */
#include "desktop/qt/QtErrorAlert.h"

#include <QMessageBox>

void QtErrorAlert::showError(const QString &text) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Restova"), text, QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
}

#include "desktop/qt/QtDialogs.h"

#include <QApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");

// Waits for the portal's Response signal on one request object.
class PortalRequest final : public QObject {
    Q_OBJECT
public:
    QEventLoop loop;
    std::optional<uint> response;
    QVariantMap results;

public Q_SLOTS:
    void answered(uint code, const QVariantMap &values) {
        response = code;
        results = values;
        loop.quit();
    }
};

enum class PortalAnswer { chosen, cancelled, unavailable };

// The directory from org.freedesktop.portal.FileChooser; unavailable when no portal answers.
PortalAnswer portalDirectory(const QString &message, QString &chosen) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(portalService)) {
        return PortalAnswer::unavailable;
    }
    const QString token = QStringLiteral("restova%1").arg(QRandomGenerator::global()->generate());
    const QString sender = bus.baseService().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString expected = portalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
    const QString interface = QStringLiteral("org.freedesktop.portal.Request");
    PortalRequest request;
    // Subscribed before the call, so an answer that comes at once is not missed.
    bus.connect(portalService, expected, interface, QStringLiteral("Response"), &request,
                SLOT(answered(uint, QVariantMap)));

    QDBusMessage call = QDBusMessage::createMethodCall(
        portalService, portalPath, QStringLiteral("org.freedesktop.portal.FileChooser"), QStringLiteral("OpenFile"));
    const QVariantMap options{{QStringLiteral("handle_token"), token},
                              {QStringLiteral("directory"), true},
                              {QStringLiteral("multiple"), false},
                              {QStringLiteral("modal"), true}};
    call << QString() << message << options;
    QDBusPendingCallWatcher watcher(bus.asyncCall(call));
    bool failed = false;
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &request, [&](QDBusPendingCallWatcher *done) {
        const QDBusPendingReply<QDBusObjectPath> reply = *done;
        if (reply.isError()) {
            failed = true;
            request.loop.quit();
            return;
        }
        const QString handle = reply.value().path();
        if (handle != expected) {
            // Portals before version 0.9 choose the request path themselves.
            bus.connect(portalService, handle, interface, QStringLiteral("Response"), &request,
                        SLOT(answered(uint, QVariantMap)));
        }
    });
    if (!request.response) {
        request.loop.exec();
    }
    if (failed) {
        return PortalAnswer::unavailable;
    }
    const QStringList uris = request.results.value(QStringLiteral("uris")).toStringList();
    if (request.response != 0u || uris.isEmpty()) {
        return PortalAnswer::cancelled;
    }
    chosen = QUrl(uris.first()).toLocalFile();
    return chosen.isEmpty() ? PortalAnswer::cancelled : PortalAnswer::chosen;
}

QScreen *screenWithPointer() {
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    return screen ? screen : QGuiApplication::primaryScreen();
}

} // namespace

std::optional<QString> QtDirectoryChooser::chooseDirectory(const QString &message) {
    QString chosen;
    switch (portalDirectory(message, chosen)) {
    case PortalAnswer::chosen:
        return chosen;
    case PortalAnswer::cancelled:
        return std::nullopt;
    case PortalAnswer::unavailable:
        break;
    }
    chosen = QFileDialog::getExistingDirectory(nullptr, message, QDir::homePath(), QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty()) {
        return std::nullopt;
    }
    return chosen;
}

void QtAlerts::showAlert(Style style, const QString &message, const QString &informativeText) {
    QMessageBox box(style == Style::warning ? QMessageBox::Warning : QMessageBox::Information,
                    QGuiApplication::applicationDisplayName(), message, QMessageBox::Ok);
    // Package titles and platform errors are shown as they are, never read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(informativeText);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
}

QtProgressIndicator::~QtProgressIndicator() {
    delete progressWindow;
}

void QtProgressIndicator::showProgress(const QString &text) {
    if (!progressWindow) {
        progressWindow =
            new QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        progressWindow->setObjectName(QStringLiteral("importProgress"));
        progressWindow->setWindowTitle(QGuiApplication::applicationDisplayName());
        progressWindow->setAttribute(Qt::WA_ShowWithoutActivating);
        auto *layout = new QVBoxLayout(progressWindow);
        layout->setContentsMargins(20, 16, 20, 16);
        layout->setSpacing(10);
        auto *label = new QLabel(progressWindow);
        label->setTextFormat(Qt::PlainText);
        layout->addWidget(label);
        auto *bar = new QProgressBar(progressWindow);
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setAccessibleName(text);
        layout->addWidget(bar);
        progressWindow->setFixedWidth(320);
    }
    progressWindow->findChild<QLabel *>()->setText(text);
    progressWindow->adjustSize();
    if (QScreen *screen = screenWithPointer()) {
        const QRect area = screen->availableGeometry();
        progressWindow->move(area.center() - QPoint(progressWindow->width() / 2, progressWindow->height() / 2));
    }
    progressWindow->show();
    progressWindow->raise();
}

void QtProgressIndicator::hideProgress() {
    if (progressWindow) {
        progressWindow->hide();
    }
}

#include "QtDialogs.moc"

/*
 * Answers a file chooser call in two steps: OpenFile records what it was asked and returns a
 * request path at once, then a timer sends the Response signal on that same path. response and
 * folder are read when the timer fires, so a test can still change them after the call.
 */
#include "support/FakePortal.h"

#include <QStringList>
#include <QTimer>
#include <QUrl>

bool FakeFileChooserPortal::offer() {
    // The object goes up before the name, so a caller that sees the name finds it there.
    return bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this,
                              QDBusConnection::ExportAllSlots) &&
           bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
}

QDBusObjectPath FakeFileChooserPortal::OpenFile(const QString &, const QString &dialogTitle,
                                                const QVariantMap &dialogOptions, const QDBusMessage &message) {
    ++calls;
    title = dialogTitle;
    options = dialogOptions;
    // The caller's unique bus name in a form an object path allows: ":1.42" becomes "1_42".
    const QString sender = message.service().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + QLatin1Char('/') +
                         dialogOptions.value(QStringLiteral("handle_token")).toString();
    // The user takes a moment to choose.
    QTimer::singleShot(100, this, [this, path] {
        QDBusMessage signal = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"),
                                                         QStringLiteral("Response"));
        QVariantMap results;
        if (response == 0) {
            results.insert(QStringLiteral("uris"), QStringList{QUrl::fromLocalFile(folder).toString()});
        }
        signal << response << results;
        bus.send(signal);
    });
    return QDBusObjectPath(path);
}

#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QVariantMap>

// org.freedesktop.portal.FileChooser as a desktop's portal offers it, answering a moment later with the
// response and folder the test sets. The tests' session buses have no portal of their own
// (bus-services/org.freedesktop.portal.Desktop.service), so this one is what the program finds.
class FakeFileChooserPortal final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")
public:
    explicit FakeFileChooserPortal(QDBusConnection bus) : bus(bus) {}

    // Takes the portal's name and object path on the bus.
    bool offer();

    uint response = 0; // 0: chosen; 1: the user cancelled
    QString folder;
    QString title;
    QVariantMap options;
    int calls = 0;

public Q_SLOTS:
    QDBusObjectPath OpenFile(const QString &parentWindow, const QString &dialogTitle, const QVariantMap &dialogOptions,
                             const QDBusMessage &message);

private:
    QDBusConnection bus;
};

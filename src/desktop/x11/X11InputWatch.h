#pragma once

#include <QObject>

#include <memory>

struct xcb_connection_t;
class QSocketNotifier;

// Says at once when the user touches the keyboard or pointer again, from an alarm on the X server's IDLETIME
// counter, so that a return needs no polling. Has an X connection of its own, whose socket wakes nobody else.
class X11InputWatch final : public QObject {
    Q_OBJECT
public:
    // Nothing without the SYNC extension's IDLETIME counter.
    static std::unique_ptr<X11InputWatch> open(QObject *parent = nullptr);
    ~X11InputWatch() override;

    // input() follows the next keyboard or pointer event, once.
    void arm();
    bool armed() const { return isArmed; }

Q_SIGNALS:
    void input();

private:
    X11InputWatch(xcb_connection_t *connection, quint32 counter, QObject *parent);
    void readEvents();

    xcb_connection_t *connection;
    quint32 counter;
    quint32 alarm = 0;
    quint8 alarmEvent = 0;
    bool isArmed = false;
    std::unique_ptr<QSocketNotifier> notifier;
};

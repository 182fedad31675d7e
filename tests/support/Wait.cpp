#include "support/Wait.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

// The condition is asked before the deadline, so it gets one try even with a timeout of 0, and a
// last one after the final wait.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs, int pollMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QTest::qWait(pollMs);
    }
    return true;
}

void spin(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

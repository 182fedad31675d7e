#include "desktop/qt/QtTimers.h"

#include <QCoreApplication>
#include <QTimer>

#include <cmath>

void QtTimers::startRepeating(double seconds, std::function<void()> action) {
    auto *timer = new QTimer(QCoreApplication::instance());
    timer->setTimerType(Qt::CoarseTimer);
    timer->setInterval(int(std::lround(seconds * 1000.0)));
    QObject::connect(timer, &QTimer::timeout, timer, std::move(action));
    timer->start();
}

void QtTimers::runAfter(double seconds, std::function<void()> action) {
    // Qt would let a coarse one-shot of several seconds drift by 5 %; the smoke run's
    // close and quit are one second apart and must stay in order and spacing.
    QTimer::singleShot(int(std::lround(seconds * 1000.0)), Qt::PreciseTimer, QCoreApplication::instance(),
                       std::move(action));
}

/*
 * Shows a video composition in a widget kept at its parent's size. Each changed area goes straight
 * through the frame presenter when one is set and accepts it, otherwise through a Qt update that
 * ends in paintEvent. Both routes draw with the composition and emit framePainted only if it drew
 * a frame.
 */
#include "presentation/VideoLayerView.h"

#include <QEvent>
#include <QPainter>

VideoLayerView::VideoLayerView(const ReminderVideo &video, QWidget *parent) : QWidget(parent) {
    // Must come before the composition is built, which is laid out in size().
    fitParent();
    composition = std::make_unique<VideoComposition>(video, size());
    attach();
}

VideoLayerView::VideoLayerView(const ReminderVideo &video, MediaBackend &backend, QWidget *parent) : QWidget(parent) {
    fitParent();
    composition = std::make_unique<VideoComposition>(video, backend, size());
    attach();
}

VideoLayerView::~VideoLayerView() = default;

void VideoLayerView::attach() {
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (isWindow()) {
        setAttribute(Qt::WA_TranslucentBackground);
    }
    connect(composition.get(), &VideoComposition::changed, this, &VideoLayerView::repaintArea);
}

void VideoLayerView::repaintArea(const QRegion &area) {
    // A paint already asked for covers this area too, and comes first.
    if (framePresenter && isVisible() && !window()->testAttribute(Qt::WA_PendingUpdate)) {
        bool drewSomething = false;
        if (framePresenter->present(*this, area, [&](QPainter &painter) { drewSomething = composition->paint(painter); })) {
            if (drewSomething) {
                Q_EMIT framePainted();
            }
            return;
        }
    }
    // Also the fallback when present returns false, so the change still reaches the screen.
    update(area);
}

void VideoLayerView::fitParent() {
    if (QWidget *host = parentWidget()) {
        setGeometry(host->rect());
        host->installEventFilter(this);
    }
}

void VideoLayerView::resizeEvent(QResizeEvent *) {
    // Null until the constructor has built it.
    if (composition) {
        composition->resize(size());
    }
}

void VideoLayerView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    const bool drewSomething = composition->paint(painter);
    // Closed before the signal, so listeners run with no painter active on this widget.
    painter.end();
    if (drewSomething) {
        Q_EMIT framePainted();
    }
}

bool VideoLayerView::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    }
    return QWidget::eventFilter(watched, event);
}

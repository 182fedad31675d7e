#include "presentation/ReminderView.h"

#include "catalogue/Localization.h"
#include "presentation/CompanionDrawing.h"
#include "presentation/ReminderVideo.h"
#include "presentation/Spring.h"
#include "presentation/VideoLayerView.h"

#include <QGraphicsEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVariantAnimation>

// Scales its widget about the centre and fades it, the way the card pops in.
class CardEntranceEffect : public QGraphicsEffect {
public:
    using QGraphicsEffect::QGraphicsEffect;
    void setState(qreal newScale, qreal newOpacity) {
        scale = newScale;
        opacity = newOpacity;
        update();
    }

protected:
    QRectF boundingRectFor(const QRectF &rect) const override { return rect; }
    void draw(QPainter *painter) override {
        QPoint offset;
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        if (pixmap.isNull()) {
            return;
        }
        const QRectF bounds = boundingRect();
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->setOpacity(opacity);
        painter->translate(bounds.center());
        painter->scale(scale, scale);
        painter->translate(-bounds.center());
        painter->drawPixmap(offset, pixmap);
        painter->restore();
    }

private:
    qreal scale = 1;
    qreal opacity = 1;
};

ReminderTexts reminderTexts(const ActionID &mode) {
    switch (mode.kind()) {
    case ActionID::Kind::water:
        return {QStringLiteral("reminder.drink"), QStringLiteral("reminder.waterHint")};
    case ActionID::Kind::eyeMask:
        return {QStringLiteral("reminder.eyes"), QStringLiteral("reminder.eyesHint")};
    case ActionID::Kind::fruit:
        return {QStringLiteral("reminder.fruit"), QStringLiteral("reminder.pause")};
    case ActionID::Kind::stretch:
        return {QStringLiteral("reminder.stretch"), QStringLiteral("reminder.pause")};
    case ActionID::Kind::custom:
        break;
    }
    return {QStringLiteral("action.custom"), QStringLiteral("reminder.pause")};
}

ReminderView::ReminderView(const PanelContent &content, bool translucent, QWidget *parent)
    : QWidget(parent), content(content), translucent(translucent) {
    if (isCard()) {
        buildCard();
    } else {
        buildVideo();
    }
}

ReminderView::~ReminderView() {
    if (entrance) {
        entrance->stop();
    }
}

QMargins ReminderView::outerMargins() const {
    return isCard() && translucent ? QMargins(cardShadowMargin, cardShadowMargin, cardShadowMargin, cardShadowMargin)
                                   : QMargins();
}

QRect ReminderView::contentRect() const {
    const QMargins margins = outerMargins();
    return QRect(QPoint(margins.left(), margins.top()), content.size);
}

QPainterPath ReminderView::cardShape() const {
    QPainterPath shape;
    shape.addRoundedRect(QRectF(contentRect()), cardCornerRadius, cardCornerRadius);
    return shape;
}

ReminderVideo reminderVideo(const PanelContent &content) {
    ReminderVideo video;
    video.url = content.videoPath.value_or(QString());
    video.fill = true;
    if (content.endsAfterIntro) {
        video.onFinished = content.dismiss;
    } else {
        // Looked up only here: an action that leaves after its intro never needs them. The end frame, a
        // whole display's picture to decode before the first frame, is held only where no idle loop follows.
        video.idleURL = content.idleVideoPath ? content.idleVideoPath() : std::nullopt;
        if (!video.idleURL && content.endFrameImage) {
            video.holdStill = content.endFrameImage();
        }
    }
    return video;
}

void ReminderView::buildVideo() {
    resize(content.size);
    video = new VideoLayerView(reminderVideo(content), this);
    video->setGeometry(rect());
}

void ReminderView::setHeld(bool held) {
    if (auto *view = qobject_cast<VideoLayerView *>(video)) {
        view->setHeld(held);
    }
}

void ReminderView::setFramePresenter(std::unique_ptr<FramePresenter> presenter) {
    if (auto *view = qobject_cast<VideoLayerView *>(video)) {
        view->setFramePresenter(std::move(presenter));
    }
}

void ReminderView::buildCard() {
    resize(content.size.grownBy(outerMargins()));
    setFocusPolicy(Qt::StrongFocus);

    companion = new CompanionDrawing(content.mode, this);

    const ReminderTexts texts = reminderTexts(content.mode);
    title = new QLabel(localizedText(texts.titleKey), this);
    QFont titleFont = title->font();
    titleFont.setFamilies({QStringLiteral("Nunito"), QStringLiteral("M PLUS Rounded 1c"),
                           QStringLiteral("Varela Round"), titleFont.family()});
    titleFont.setPixelSize(25); // design points are logical pixels
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);

    hint = new QLabel(localizedText(texts.hintKey), this);
    QFont hintFont = hint->font();
    hintFont.setPixelSize(14);
    hint->setFont(hintFont);
    hint->setAlignment(Qt::AlignCenter);
    QPalette hintPalette = hint->palette();
    QColor secondary = hintPalette.color(QPalette::WindowText);
    secondary.setAlphaF(0.6f);
    hintPalette.setColor(QPalette::WindowText, secondary);
    hint->setPalette(hintPalette);

    gotIt = new QPushButton(localizedText(QStringLiteral("reminder.gotIt")), this);
    gotIt->setAutoDefault(true);
    gotIt->setDefault(true);
    gotIt->setCursor(Qt::PointingHandCursor);
    gotIt->setStyleSheet(
        QStringLiteral("QPushButton { background-color: #AF52DE; color: white; border: none; border-radius: 7px;"
                       " padding: 4px 14px; font-size: 13px; }"
                       "QPushButton:hover { background-color: #B962E3; }"
                       "QPushButton:pressed { background-color: #8E3DB8; }"
                       "QPushButton:focus { border: 2px solid rgba(175, 82, 222, 0.45); }"));
    connect(gotIt, &QPushButton::clicked, this, [this] { callDismiss(); });
    setFocusProxy(gotIt);

    layoutCard();
    if (translucent) {
        effect = new CardEntranceEffect(this);
        setGraphicsEffect(effect);
        setProgress(0);
    }
}

void ReminderView::layoutCard() {
    const QRect card = contentRect();
    const int textWidth = card.width() - 32;
    const int titleHeight = title->sizeHint().height();
    const int hintHeight =
        hint->heightForWidth(textWidth) > 0 ? hint->heightForWidth(textWidth) : hint->sizeHint().height();
    const QSize buttonSize = gotIt->sizeHint();
    const int spacing = 4;
    const int stack =
        companionSize.height() + spacing + titleHeight + spacing + hintHeight + spacing + 12 + buttonSize.height();
    int y = card.top() + (card.height() - stack) / 2;
    companion->move(card.left() + (card.width() - companionSize.width()) / 2, y);
    y += companionSize.height() + spacing;
    title->setGeometry(card.left() + 16, y, textWidth, titleHeight);
    y += titleHeight + spacing;
    hint->setGeometry(card.left() + 16, y, textWidth, hintHeight);
    y += hintHeight + spacing + 12;
    gotIt->setGeometry(card.left() + (card.width() - buttonSize.width()) / 2, y, buttonSize.width(),
                       buttonSize.height());
}

void ReminderView::resizeEvent(QResizeEvent *) {
    if (video) {
        video->setGeometry(rect());
    }
}

void ReminderView::showEvent(QShowEvent *) {
    if (isCard() && !appeared) {
        appeared = true;
        startEntrance();
    }
}

void ReminderView::startEntrance() {
    if (!effect) {
        setProgress(1);
        return;
    }
    const double settle = springSettlingTime(cardSpringResponse, cardSpringDamping);
    auto *animation = new QVariantAnimation(this);
    animation->setStartValue(0.0);
    animation->setEndValue(settle);
    animation->setDuration(int(settle * 1000));
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &seconds) {
        setProgress(springProgress(seconds.toDouble(), cardSpringResponse, cardSpringDamping));
    });
    connect(animation, &QVariantAnimation::finished, this, [this] {
        setProgress(1);
        effect->setEnabled(false); // drawn directly from now on
    });
    entrance = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void ReminderView::setProgress(qreal value) {
    progress = value;
    if (effect) {
        effect->setState(cardStartScale + (1 - cardStartScale) * value, std::clamp(value, 0.0, 1.0));
    }
}

void ReminderView::callDismiss() {
    if (content.dismiss) {
        content.dismiss();
    }
}

void ReminderView::keyPressEvent(QKeyEvent *event) {
    if (isCard() &&
        (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        callDismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ReminderView::paintEvent(QPaintEvent *) {
    if (!isCard()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = cardShape();
    QColor fill = palette().color(QPalette::Window);
    if (translucent) {
        const qreal ratio = devicePixelRatioF();
        if (shadow.image.isNull() || shadowRatio != ratio) {
            QColor shadowColor = Qt::black;
            shadowColor.setAlphaF(0.28f);
            shadow = dropShadow(shape, shadowColor, cardShadowBlur, QPointF(0, cardShadowOffset), ratio);
            shadowRatio = ratio;
        }
        // The shadow shows only outside the card, as it would under a translucent material.
        painter.save();
        QPainterPath outside;
        outside.addRect(QRectF(rect()));
        painter.setClipPath(outside.subtracted(shape));
        painter.drawImage(shadow.origin, shadow.image);
        painter.restore();
        fill.setAlphaF(0.82f);
    }
    painter.fillPath(shape, fill);
    QColor stroke = Qt::white;
    stroke.setAlphaF(0.4f);
    painter.setPen(QPen(stroke, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
}

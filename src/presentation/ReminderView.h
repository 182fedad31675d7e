#pragma once

#include "platform/SceneHost.h"
#include "presentation/Shadow.h"

#include <memory>

#include <QMargins>
#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QVariantAnimation;
class CompanionDrawing;
class VideoLayerView;
class FramePresenter;
class CardEntranceEffect;

inline constexpr double cardSpringResponse = 0.45;
inline constexpr double cardSpringDamping = 0.75;
inline constexpr qreal cardCornerRadius = 30;
inline constexpr qreal cardShadowBlur = 32;
inline constexpr qreal cardShadowOffset = 16;
inline constexpr qreal cardStartScale = 0.86;
// Room around the card for its shadow: blur 32 (three deviations of 16) plus the 16-point drop.
inline constexpr int cardShadowMargin = 64;

struct ReminderTexts {
    QString titleKey;
    QString hintKey;
};
ReminderTexts reminderTexts(const ActionID &mode);

struct ReminderVideo;
// What the video form of a panel plays.
ReminderVideo reminderVideo(const PanelContent &content);

// The content of a reminder panel: the action's video filling the panel, or the card with
// the drawn companion, title, hint and a button that ends the scene.
class ReminderView : public QWidget {
    Q_OBJECT
public:
    // translucent is false when nothing composes the desktop: the card is then drawn opaque,
    // without shadow or entrance animation.
    explicit ReminderView(const PanelContent &content, bool translucent = true, QWidget *parent = nullptr);
    ~ReminderView() override;

    bool isCard() const { return !content.videoPath.has_value(); }
    // Margins between the panel's content rectangle and this view (the card's shadow).
    QMargins outerMargins() const;
    // The card (or the video) in this view's coordinates.
    QRect contentRect() const;
    // The card's outline; clicks elsewhere in the view go to the windows below.
    QPainterPath cardShape() const;

    QPushButton *button() const { return gotIt; }
    CompanionDrawing *drawing() const { return companion; }
    // 0 at the start of the entrance, 1 once the card stands.
    qreal entranceProgress() const { return progress; }
    // The video form's playback stops while held; the card is unaffected.
    void setHeld(bool held);
    // A video's frames reach the screen through presenter where it can; nothing for a card.
    void setFramePresenter(std::unique_ptr<FramePresenter> presenter);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildCard();
    void buildVideo();
    void layoutCard();
    void startEntrance();
    void setProgress(qreal value);
    void callDismiss();

    PanelContent content;
    bool translucent;
    bool appeared = false;
    qreal progress = 1;
    CompanionDrawing *companion = nullptr;
    QLabel *title = nullptr;
    QLabel *hint = nullptr;
    QPushButton *gotIt = nullptr;
    QWidget *video = nullptr;
    CardEntranceEffect *effect = nullptr;
    QPointer<QVariantAnimation> entrance;
    Shadow shadow;
    qreal shadowRatio = 0;
};

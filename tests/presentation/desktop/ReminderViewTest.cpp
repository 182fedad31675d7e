#include "catalogue/Localization.h"
#include "desktop/x11/QtSceneHost.h"
#include "desktop/x11/ReminderPanel.h"
#include "presentation/CompanionDrawing.h"
#include "presentation/ReminderView.h"
#include "presentation/Scene.h"
#include "presentation/Spring.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

PanelContent cardContent(const ActionID &mode, int *dismissals) {
    PanelContent content;
    content.mode = mode;
    content.size = cardSize;
    content.dismiss = [dismissals] { ++*dismissals; };
    return content;
}

QList<ReminderPanel *> openPanels() {
    QList<ReminderPanel *> panels;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *panel = qobject_cast<ReminderPanel *>(widget); panel && panel->isVisible()) {
            panels << panel;
        }
    }
    return panels;
}

QStringList labelTexts(const ReminderView &view) {
    QStringList texts;
    for (const QLabel *label : view.findChildren<QLabel *>()) {
        texts << label->text();
    }
    return texts;
}

} // namespace

TEST(ReminderView, cardShowsTheTitleAndHintOfItsAction) {
    struct Case {
        const char *name;
        ActionID mode;
        const char *title;
        const char *hint;
    };
    const Case cases[] = {
        {"water", ActionID::water(), "reminder.drink", "reminder.waterHint"},
        {"eyeMask", ActionID::eyeMask(), "reminder.eyes", "reminder.eyesHint"},
        {"fruit", ActionID::fruit(), "reminder.fruit", "reminder.pause"},
        {"stretch", ActionID::stretch(), "reminder.stretch", "reminder.pause"},
        {"custom", ActionID::custom(QUuid::createUuid()), "action.custom", "reminder.pause"},
    };
    for (const Case &c : cases) {
        int dismissals = 0;
        ReminderView view(cardContent(c.mode, &dismissals));
        const QStringList texts = labelTexts(view);
        const QString title = localizedText(QString::fromLatin1(c.title));
        const QString hint = localizedText(QString::fromLatin1(c.hint));
        EXPECT_NE(title, QString::fromLatin1(c.title)) << c.name << ": no translation";
        EXPECT_EQ(texts, (QStringList{title, hint})) << c.name;
        ASSERT_NE(view.button(), nullptr);
        EXPECT_EQ(view.button()->text(), localizedText(QStringLiteral("reminder.gotIt")));
        ASSERT_NE(view.drawing(), nullptr);
        EXPECT_EQ(view.drawing()->accessibleName(),
                  localizedText(QStringLiteral("reminder.art"), {builtInTitle(c.mode)}))
            << c.name;
    }
}

TEST(ReminderView, cardStacksDrawingTitleHintAndButtonInsideTheCard) {
    int dismissals = 0;
    ReminderView view(cardContent(ActionID::water(), &dismissals));
    const QRect card = view.contentRect();
    EXPECT_EQ(card.size(), QSize(420, 340));
    EXPECT_EQ(view.size(), QSize(420 + 2 * cardShadowMargin, 340 + 2 * cardShadowMargin));
    const QList<QLabel *> labels = view.findChildren<QLabel *>();
    ASSERT_EQ(labels.size(), 2);
    const QRect drawing = view.drawing()->geometry();
    const QRect title = labels[0]->geometry();
    const QRect hint = labels[1]->geometry();
    const QRect button = view.button()->geometry();
    EXPECT_EQ(drawing.center().x(), card.center().x());
    EXPECT_LE(std::abs(button.center().x() - card.center().x()), 1);
    EXPECT_EQ(title.top(), drawing.top() + 190 + 4);
    EXPECT_EQ(hint.top(), title.bottom() + 1 + 4);
    EXPECT_EQ(button.top(), hint.bottom() + 1 + 4 + 12);
    EXPECT_TRUE(card.contains(QRect(drawing.topLeft(), QSize(160, 190))));
    EXPECT_TRUE(card.contains(button));
    // Centred vertically: equal room above the drawing and below the button.
    EXPECT_LE(std::abs((drawing.top() - card.top()) - (card.bottom() - button.bottom())), 1);
    EXPECT_EQ(labels[0]->font().pixelSize(), 25);
    EXPECT_TRUE(labels[0]->font().bold());
    EXPECT_EQ(labels[1]->font().pixelSize(), 14);
}

TEST(ReminderView, buttonClickEnterReturnAndSpaceEachDismissOnce) {
    struct Case {
        const char *name;
        std::function<void(ReminderView &)> press;
    };
    const Case cases[] = {
        {"click", [](ReminderView &view) { QTest::mouseClick(view.button(), Qt::LeftButton); }},
        {"Return on the view", [](ReminderView &view) { QTest::keyClick(&view, Qt::Key_Return); }},
        {"Enter on the view", [](ReminderView &view) { QTest::keyClick(&view, Qt::Key_Enter); }},
        {"Space on the view", [](ReminderView &view) { QTest::keyClick(&view, Qt::Key_Space); }},
        {"Return on the button", [](ReminderView &view) { QTest::keyClick(view.button(), Qt::Key_Return); }},
        {"Space on the button", [](ReminderView &view) { QTest::keyClick(view.button(), Qt::Key_Space); }},
    };
    for (const Case &c : cases) {
        int dismissals = 0;
        ReminderView view(cardContent(ActionID::fruit(), &dismissals));
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        c.press(view);
        EXPECT_EQ(dismissals, 1) << c.name;
        QTest::keyClick(&view, Qt::Key_A);
        EXPECT_EQ(dismissals, 1) << c.name << ": another key dismissed";
    }
}

TEST(ReminderView, cardSpringsInAndItsButtonWorksBeforeTheSpringEnds) {
    int dismissals = 0;
    ReminderView view(cardContent(ActionID::water(), &dismissals));
    EXPECT_EQ(view.entranceProgress(), 0.0);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_LT(view.entranceProgress(), 0.9);
    QTest::mouseClick(view.button(), Qt::LeftButton);
    EXPECT_EQ(dismissals, 1);
    QTRY_COMPARE_WITH_TIMEOUT(view.entranceProgress(), 1.0, 3000);
}

TEST(Spring, followsTheDampedSpringOfResponseAndDampingFraction) {
    EXPECT_EQ(springProgress(0, 0.45, 0.75), 0.0);
    // Underdamped by 0.75: it overshoots once by exp(-π·0.75/√(1−0.75²)) ≈ 2.8 %.
    double peak = 0;
    double peakTime = 0;
    for (double t = 0; t < 2; t += 0.001) {
        const double x = springProgress(t, 0.45, 0.75);
        if (x > peak) {
            peak = x;
            peakTime = t;
        }
    }
    EXPECT_NEAR(peak, 1.0284, 0.001);
    // The peak comes at half a damped period: π / (2π/0.45 · √(1−0.75²)).
    EXPECT_NEAR(peakTime, 0.45 / (2 * std::sqrt(1 - 0.75 * 0.75)), 0.002);
    EXPECT_NEAR(springProgress(springSettlingTime(0.45, 0.75), 0.45, 0.75), 1.0, 0.001);
    EXPECT_GT(springSettlingTime(0.45, 0.75), 0.45);
    EXPECT_LT(springSettlingTime(0.45, 0.75), 1.2);
    // Critically and over-damped springs never pass their target.
    for (double damping : {1.0, 1.5}) {
        for (double t = 0; t < 2; t += 0.01) {
            EXPECT_LE(springProgress(t, 0.45, damping), 1.0 + 1e-12) << damping << " at " << t;
        }
        EXPECT_NEAR(springProgress(3, 0.45, damping), 1.0, 1e-3) << damping;
    }
}

TEST(ReminderPanel, cardIsCentredOnTheDisplaysFullFrame) {
    struct Case {
        const char *name;
        QRect frame;
        QRect card;
    };
    const Case cases[] = {
        {"right of a 1440 display", QRect(1440, 0, 1920, 1080), QRect(2190, 370, 420, 340)},
        {"primary", QRect(0, 0, 1920, 1080), QRect(750, 370, 420, 340)},
        {"odd size, left of the primary", QRect(-1366, 100, 1366, 767), QRect(-893, 313, 420, 340)},
    };
    for (const Case &c : cases) {
        QtSceneHost host;
        int dismissals = 0;
        const ScreenInfo screen{QStringLiteral("test"), c.frame, 1.0};
        auto panel =
            host.openPanel(screen, panelRect(c.frame, cardSize), false, cardContent(ActionID::water(), &dismissals));
        const QList<ReminderPanel *> panels = openPanels();
        ASSERT_EQ(panels.size(), 1) << c.name;
        EXPECT_EQ(panels[0]->contentGeometry(), c.card) << c.name;
        EXPECT_EQ(panels[0]->geometry(), c.card.marginsAdded(QMargins(64, 64, 64, 64))) << c.name;
        EXPECT_FALSE(panels[0]->windowFlags() & Qt::WindowTransparentForInput) << c.name;
        EXPECT_TRUE(panels[0]->windowFlags() & Qt::WindowStaysOnTopHint) << c.name;
        EXPECT_TRUE(panels[0]->windowFlags() & Qt::FramelessWindowHint) << c.name;
        // Unmanaged, so no window manager stacks it under a full-screen window.
        EXPECT_TRUE(panels[0]->windowFlags() & Qt::X11BypassWindowManagerHint) << c.name;
        EXPECT_FALSE(panels[0]->windowFlags() & Qt::WindowDoesNotAcceptFocus) << c.name;
        EXPECT_TRUE(panels[0]->testAttribute(Qt::WA_ShowWithoutActivating)) << c.name;
        panel->close();
        QTRY_VERIFY(openPanels().isEmpty());
        EXPECT_EQ(dismissals, 0);
    }
}

TEST(ReminderPanel, videoPanelCoversTheDisplayAndLetsClicksThrough) {
    QtSceneHost host;
    // What a scene looks up, by how it ends: the end frame is a full-display picture to decode, needed only where
    // no idle loop follows the intro.
    const struct {
        const char *name;
        bool endsAfterIntro;
        bool hasIdleVideo;
        int idleLookups;
        int endFrameLookups;
    } cases[] = {
        {"leaves after its intro", true, true, 0, 0},
        {"stays with an idle loop", false, true, 1, 0},
        {"stays without an idle loop", false, false, 1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int idleLookups = 0;
        int endFrameLookups = 0;
        const QRect frame(1440, 0, 1920, 1080);
        PanelContent content;
        content.mode = ActionID::water();
        content.size = frame.size();
        content.videoPath = QStringLiteral("/nonexistent/intro.mov");
        content.endsAfterIntro = c.endsAfterIntro;
        content.dismiss = [] {};
        content.idleVideoPath = [&idleLookups, &c]() -> std::optional<QString> {
            ++idleLookups;
            return c.hasIdleVideo ? std::optional(QStringLiteral("/nonexistent/idle.mov")) : std::nullopt;
        };
        content.endFrameImage = [&endFrameLookups]() -> std::optional<QImage> {
            ++endFrameLookups;
            return std::nullopt;
        };
        auto panel = host.openPanel(ScreenInfo{QStringLiteral("test"), frame, 1.0}, panelRect(frame, frame.size()),
                                    true, content);
        const QList<ReminderPanel *> panels = openPanels();
        ASSERT_EQ(panels.size(), 1);
        EXPECT_EQ(panels[0]->geometry(), frame);
        EXPECT_EQ(panels[0]->contentGeometry(), frame);
        EXPECT_FALSE(panels[0]->view()->isCard());
        EXPECT_TRUE(panels[0]->windowFlags() & Qt::WindowTransparentForInput);
        EXPECT_TRUE(panels[0]->windowFlags() & Qt::X11BypassWindowManagerHint);
        EXPECT_TRUE(panels[0]->windowFlags() & Qt::WindowDoesNotAcceptFocus);
        EXPECT_TRUE(panels[0]->view()->findChildren<QPushButton *>().isEmpty());
        EXPECT_TRUE(panels[0]->view()->findChildren<QLabel *>().isEmpty());
        EXPECT_EQ(idleLookups, c.idleLookups);
        EXPECT_EQ(endFrameLookups, c.endFrameLookups);
        panel->close();
        QTRY_VERIFY(openPanels().isEmpty());
    }
}

#include "DesktopChecks.h"

// The card, the video panels and the dock entry of the real program on the X11 desktop.

TEST_F(CardOnDesktop, cardAtTheCentreOfEveryMonitorAndGoneAfterItsButton) {
    waitForCompositor(true);
    ClickRecorder work(QRect(monitors()[0].topLeft() + QPoint(80, 700), QSize(300, 200)));
    work.show();
    work.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&work));
    // The window manager publishes the active window a moment after the focus moved.
    QTRY_VERIFY_WITH_TIMEOUT(activeWindow().endsWith(QStringLiteral("0x") + QString::number(work.winId(), 16)), 3000);
    const QString activeBefore = activeWindow();

    RestovaProcess restova({QStringLiteral("--preview-water")});
    ASSERT_TRUE(restova.waitFor(QStringLiteral("on 2 display(s)"))) << restova.log().toStdString();
    const QImage shot = settledScreenshot(QStringLiteral("card-compositor"));
    expectCardOnEveryMonitor(shot, true);

    // The panels keep out of taskbar and pager, stay above, on every desktop, and took no focus.
    const QStringList windows = reminderPanels();
    ASSERT_EQ(windows.size(), 2);
    for (const QString &window : windows) {
        const QString properties =
            run(QStringLiteral("xprop"),
                {QStringLiteral("-id"), window, QStringLiteral("_NET_WM_STATE"), QStringLiteral("_NET_WM_DESKTOP")});
        for (const char *state : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_ABOVE"}) {
            EXPECT_TRUE(properties.contains(QLatin1String(state))) << state << " missing: " << properties.toStdString();
        }
        EXPECT_TRUE(properties.contains(QLatin1String("_NET_WM_DESKTOP(CARDINAL) = 4294967295")))
            << properties.toStdString();
    }
    EXPECT_EQ(activeWindow(), activeBefore);
    EXPECT_TRUE(work.isActiveWindow());

    // A click beside the card (inside its shadow margin) reaches the window below... of the desktop:
    // the user's window under it gets nothing, and the card stays.
    const QRect card = panelRect(monitors()[0], cardSize);
    const Blob button = findColour(shot, card, purple, 12);
    ASSERT_GT(button.count, 0);
    clickAt(button.centre);
    QElapsedTimer timer;
    timer.start();
    bool gone = false;
    while (!gone && timer.elapsed() < 5000) {
        QTest::qWait(200);
        gone = cardsGone(QStringLiteral("card-after-click"));
    }
    EXPECT_TRUE(gone) << "the card's button did not close the scene on both monitors";
    EXPECT_TRUE(restova.running());
    EXPECT_TRUE(reminderPanels().isEmpty());
}

// The user's window keeps the keyboard until the card is clicked, and gets it back afterwards.
TEST_F(CardOnDesktop, keysWorkOnceTheUserClickedTheCardAndTheFocusComesBack) {
    waitForCompositor(true);
    ClickRecorder work(QRect(monitors()[0].topLeft() + QPoint(80, 700), QSize(300, 200)));
    work.show();
    work.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&work));
    struct KeyCase {
        const char *key;
        bool closes;
    };
    for (const KeyCase &c : {KeyCase{"Return", true}, KeyCase{"space", true}, KeyCase{"Escape", false}}) {
        SCOPED_TRACE(c.key);
        RestovaProcess restova({QStringLiteral("--preview-water")});
        ASSERT_TRUE(restova.waitFor(QStringLiteral("on 2 display(s)"))) << restova.log().toStdString();
        QTest::qWait(1000);
        EXPECT_TRUE(work.isActiveWindow()) << "the card took the keyboard when it appeared";
        // On the card's body, away from its button: the card takes the keyboard.
        const QRect card = panelRect(monitors()[1], cardSize);
        clickAt(card.topLeft() + QPoint(30, 60));
        QTRY_VERIFY_WITH_TIMEOUT(!work.isActiveWindow(), 3000);
        ASSERT_FALSE(cardsGone(QStringLiteral("card-before-key"))) << "a click on the card closed it";
        xdotool({QStringLiteral("key"), QString::fromLatin1(c.key)});
        QElapsedTimer timer;
        timer.start();
        bool gone = false;
        while (!gone && timer.elapsed() < (c.closes ? 4000 : 1500)) {
            QTest::qWait(200);
            gone = cardsGone(QStringLiteral("card-after-key"));
        }
        EXPECT_EQ(gone, c.closes);
        // Closed or sent away with Escape, the card hands the keyboard back to the user's window.
        QTRY_VERIFY_WITH_TIMEOUT(work.isActiveWindow(), 3000);
    }
}

TEST_F(CardOnDesktop, cardShowsAboveAFocusedFullScreenWindow) {
    waitForCompositor(true);
    ClickRecorder fullScreen(monitors()[0]);
    ASSERT_NO_FATAL_FAILURE(showFocusedFullScreen(fullScreen));

    RestovaProcess restova({QStringLiteral("--preview-water")});
    ASSERT_TRUE(restova.waitFor(QStringLiteral("on 2 display(s)"))) << restova.log().toStdString();
    const QImage shot = settledScreenshot(QStringLiteral("card-over-full-screen"));
    const QRect monitor = monitors()[0];
    const QRect card = panelRect(monitor, cardSize);
    const QColor green(0x20, 0xC0, 0x40);
    // The card at the monitor's centre, its button in the lower half; the full-screen window around it.
    const Blob button = findColour(shot, card, purple, 12);
    ASSERT_GT(button.count, 400) << "the card is under the full-screen window";
    EXPECT_LE(std::abs(button.centre.x() - card.center().x()), 2);
    EXPECT_GT(button.centre.y(), card.center().y() + 60);
    EXPECT_LT(findColour(shot, card.adjusted(12, 12, -12, -12), green, 2).count, card.width() * card.height() / 100);
    EXPECT_TRUE(near(shot.pixel(monitor.left() + 100, monitor.bottom() - 100), green, 2));
    EXPECT_TRUE(near(shot.pixel(card.left() - 80, card.center().y()), green, 2));
    EXPECT_TRUE(fullScreen.isActiveWindow()) << "the card took the focus when it appeared";

    // Clicks beside the card, even inside its shadow, reach the full-screen window; the card stays above it.
    clickAt(QPoint(card.left() - 30, card.center().y()));
    clickAt(QPoint(monitor.left() + 100, monitor.bottom() - 100));
    QTRY_COMPARE_WITH_TIMEOUT(fullScreen.clicks, 2, 3000);
    QTest::qWait(500);
    const QImage after = screenshot(QStringLiteral("card-over-full-screen-after-clicks"));
    EXPECT_GT(findColour(after, card, purple, 12).count, 400) << "the full-screen window covered the card";

    // On another desktop the full-screen window is gone and the card is still there.
    xdotool({QStringLiteral("set_desktop"), QStringLiteral("1")});
    QTRY_VERIFY_WITH_TIMEOUT(
        !near(screenshot(QStringLiteral("card-other-desktop")).pixel(monitor.left() + 100, monitor.bottom() - 100),
              green, 2),
        3000);
    const QImage otherDesktop = screenshot(QStringLiteral("card-other-desktop"));
    EXPECT_GT(findColour(otherDesktop, card, purple, 12).count, 400) << "the card stayed on the first desktop";
    xdotool({QStringLiteral("set_desktop"), QStringLiteral("0")});
    QTRY_VERIFY_WITH_TIMEOUT(near(screenshot(QStringLiteral("card-over-full-screen-back"))
                                      .pixel(monitor.left() + 100, monitor.bottom() - 100),
                                  green, 2),
                             3000);

    // Its button closes the scene on both monitors.
    clickAt(button.centre);
    QElapsedTimer timer;
    timer.start();
    bool gone = false;
    while (!gone && timer.elapsed() < 5000) {
        QTest::qWait(200);
        const QImage now = screenshot(QStringLiteral("card-over-full-screen-closed"));
        gone = findColour(now, card, purple, 12).count == 0 && near(now.pixel(card.center()), green, 2) &&
               changedPixels(now, monitors()[1]) == 0;
    }
    EXPECT_TRUE(gone) << "the card's button did not close the scene";
    EXPECT_EQ(fullScreen.clicks, 2);
    EXPECT_TRUE(restova.running());
    EXPECT_TRUE(reminderPanels().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(fullScreen.isActiveWindow(), 3000);
}

TEST_F(CardOnDesktop, cardKeepsItsLogicalSizeOnHighDensityScreens) {
    waitForCompositor(true);
    RestovaProcess restova({QStringLiteral("--preview-water")}, {{QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2")}});
    ASSERT_TRUE(restova.waitFor(QStringLiteral("on 2 display(s)"))) << restova.log().toStdString();
    expectCardOnEveryMonitor(settledScreenshot(QStringLiteral("card-scale-2")), true, 2);
}

TEST_F(CardOnDesktop, clicksBesideTheCardReachTheWindowBelow) {
    waitForCompositor(true);
    const QRect card = panelRect(monitors()[1], cardSize);
    // A window of the user's reaching under the card's shadow margin, left of the card.
    ClickRecorder below(QRect(card.left() - 200, card.top(), 180, 200));
    below.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&below));
    RestovaProcess restova({QStringLiteral("--preview-water")});
    ASSERT_TRUE(restova.waitFor(QStringLiteral("on 2 display(s)"))) << restova.log().toStdString();
    QTest::qWait(1000);
    // 30 pixels left of the card: inside the panel window, outside the card.
    clickAt(QPoint(card.left() - 30, card.center().y()));
    QTRY_COMPARE_WITH_TIMEOUT(below.clicks, 1, 3000);
    // The card is still up on both monitors.
    expectCardOnEveryMonitor(settledScreenshot(QStringLiteral("card-click-beside")), true);
}

TEST_F(WithoutCompositor, cardIsOpaqueAndShapedAndTheDesktopNeverBlack) {
    waitForCompositor(false);
    for (const bool withPackage : {false, true}) {
        SCOPED_TRACE(withPackage ? "with an installed video" : "without video");
        TempHome caseHome;
        if (withPackage) {
            installWaterPackage(caseHome.dataHome(), QString());
        }
        RestovaProcess restova({QStringLiteral("--preview-water")});
        ASSERT_TRUE(restova.waitFor(QStringLiteral("on 2 display(s)"))) << restova.log().toStdString();
        EXPECT_TRUE(restova.log().contains(QLatin1String("no compositing manager"))) << restova.log().toStdString();
        const QImage shot = settledScreenshot(withPackage ? QStringLiteral("no-compositor-video")
                                                          : QStringLiteral("no-compositor-card"));
        expectCardOnEveryMonitor(shot, false);
        // Black only in the title's letters: no window painted black over the desktop or the card.
        for (const QRect &monitor : monitors()) {
            const QRect card = panelRect(monitor, cardSize);
            EXPECT_LT(findColour(shot, card, Qt::black, 0).count, card.width() * card.height() / 20);
            EXPECT_EQ(findColour(shot, monitor, Qt::black, 0).count, findColour(shot, card, Qt::black, 0).count);
        }
    }
}

TEST_F(VideoOnDesktop, characterOverTheDesktopAndClicksGoThrough) {
    waitForCompositor(true);
    installWaterPackage(home.dataHome(), QString());
    ClickRecorder below(QRect(monitors()[0].topLeft() + QPoint(60, 860), QSize(200, 150)));
    below.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&below));

    RestovaProcess restova({QStringLiteral("--preview-water")});
    ASSERT_TRUE(restova.waitFor(QStringLiteral("on 2 display(s)"))) << restova.log().toStdString();
    ASSERT_TRUE(restova.waitFor(QStringLiteral("Restova playing"))) << restova.log().toStdString();
    // After the intro the scene stays on its last frame.
    const QImage shot = settledScreenshot(QStringLiteral("video-compositor"));
    for (const QRect &monitor : monitors()) {
        SCOPED_TRACE(QStringLiteral("monitor at %1").arg(monitor.x()).toStdString());
        // Aspect fill: the 640 × 360 video is scaled by the larger of the two ratios.
        const double scale = std::max(monitor.width() / 640.0, monitor.height() / 360.0);
        const double radius = 120 * scale;
        const QPoint centre = monitor.center();
        EXPECT_TRUE(near(shot.pixel(centre), Qt::red, 8)) << QColor(shot.pixel(centre)).name().toStdString();
        EXPECT_TRUE(near(shot.pixel(centre.x() - int(radius * 0.9), centre.y()), Qt::red, 8));
        // Around the character the desktop (or the user's window) shows unchanged.
        int changed = 0;
        const QList<QRect> own = ownWindows();
        for (int y = monitor.top() + 40; y <= monitor.bottom(); y += 2) {
            for (int x = monitor.left(); x <= monitor.right(); x += 2) {
                const double distance = std::hypot(x - centre.x(), y - centre.y());
                if (distance > radius * 1.05 &&
                    std::none_of(own.begin(), own.end(), [x, y](const QRect &r) { return r.contains(x, y); })) {
                    changed += near(shot.pixel(x, y), background(), 0) ? 0 : 1;
                }
            }
        }
        EXPECT_EQ(changed, 0);
    }
    EXPECT_TRUE(near(shot.pixel(below.geometry().center()), QColor(0x20, 0xC0, 0x40), 2))
        << "the user's window is hidden by the panel";
    clickAt(below.geometry().center());
    QTRY_COMPARE_WITH_TIMEOUT(below.clicks, 1, 3000);
    EXPECT_TRUE(restova.running());
}

TEST_F(VideoOnDesktop, characterShowsAboveAFullScreenWindowAndLetsItsClicksThrough) {
    waitForCompositor(true);
    installWaterPackage(home.dataHome(), QString());
    ClickRecorder fullScreen(monitors()[0]);
    ASSERT_NO_FATAL_FAILURE(showFocusedFullScreen(fullScreen));

    RestovaProcess restova({QStringLiteral("--preview-water")});
    ASSERT_TRUE(restova.waitFor(QStringLiteral("Restova playing"))) << restova.log().toStdString();
    const QImage shot = settledScreenshot(QStringLiteral("video-over-full-screen"));
    const QRect monitor = monitors()[0];
    const QColor green(0x20, 0xC0, 0x40);
    EXPECT_TRUE(near(shot.pixel(monitor.center()), Qt::red, 8)) << "the character is under the full-screen window";
    EXPECT_TRUE(near(shot.pixel(monitor.left() + 100, monitor.bottom() - 100), green, 2));
    EXPECT_TRUE(near(shot.pixel(monitor.center() + QPoint(400, 0)), green, 2));
    // Even on the character itself the click reaches the window below.
    clickAt(monitor.center());
    clickAt(QPoint(monitor.left() + 100, monitor.bottom() - 100));
    QTRY_COMPARE_WITH_TIMEOUT(fullScreen.clicks, 2, 3000);
    EXPECT_TRUE(fullScreen.isActiveWindow()) << "the panel took the focus";
}

// In this process: the reminder panels it has, mapped or not.
QList<ReminderPanel *> panelWidgets() {
    QList<ReminderPanel *> panels;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *panel = qobject_cast<ReminderPanel *>(widget)) {
            panels << panel;
        }
    }
    return panels;
}

TEST_F(VideoOnDesktop, readiedPanelsAreTakenByTheNextVideoSceneOrLetGo) {
    waitForCompositor(true);
    // Long enough for every step here, even in a sanitizer build; the lifetime is checked below.
    auto host = std::make_unique<QtSceneHost>(std::chrono::minutes(2));
    host->prepareDisplayPanels();
    host->prepareDisplayPanels(); // a second announcement adds nothing
    ASSERT_EQ(host->preparedCount(), monitors().size());
    const QList<ReminderPanel *> readied = panelWidgets();
    ASSERT_EQ(readied.size(), monitors().size());
    for (ReminderPanel *panel : readied) {
        EXPECT_TRUE(panel->isVisible()) << "mapped ahead, so the scene need not wait for the X server";
        EXPECT_TRUE(monitors().contains(panel->geometry()));
        EXPECT_TRUE(panel->isEmpty());
    }
    // Readied panels show nothing. (changedPixels would skip them: they are windows of this process.
    // Clicks through them are checked on the program's own, in BuiltInOnDesktop.)
    const auto notDesktop = [](const QImage &shot, const QRect &monitor, const QRect &excluded) {
        int count = 0;
        for (int y = monitor.top() + 40; y <= monitor.bottom(); ++y) {
            for (int x = monitor.left(); x <= monitor.right(); ++x) {
                count += excluded.contains(x, y) || near(shot.pixel(x, y), background(), 0) ? 0 : 1;
            }
        }
        return count;
    };
    const QImage readiedShot = settledScreenshot(QStringLiteral("readied-panels"));
    for (const QRect &monitor : monitors()) {
        EXPECT_EQ(notDesktop(readiedShot, monitor, QRect()), 0) << "monitor at " << monitor.x();
    }
    // A card does not use them; a video scene on the first monitor takes that monitor's.
    const QList<ScreenInfo> screens = host->screens();
    PanelContent card;
    card.size = cardSize;
    card.dismiss = [] {};
    auto cardPanel = host->openPanel(screens[0], panelRect(screens[0].frame, cardSize), false, card);
    EXPECT_EQ(host->preparedCount(), monitors().size());
    cardPanel->close();

    PanelContent video;
    video.size = screens[0].frame.size();
    video.videoPath = QStringLiteral("/nonexistent/intro.mov");
    video.dismiss = [] {};
    video.idleVideoPath = [] { return std::optional<QString>(); };
    video.endFrameImage = [] { return std::optional<QImage>(); };
    auto videoPanel = host->openPanel(screens[0], screens[0].frame, true, video);
    EXPECT_EQ(host->preparedCount(), monitors().size() - 1);
    const auto taken = std::find_if(readied.begin(), readied.end(),
                                    [&](ReminderPanel *panel) { return panel->geometry() == screens[0].frame; });
    ASSERT_NE(taken, readied.end());
    EXPECT_TRUE((*taken)->isVisible());
    EXPECT_FALSE((*taken)->isEmpty());
    EXPECT_FALSE((*taken)->view()->isCard());
    EXPECT_TRUE((*taken)->windowFlags() & Qt::WindowTransparentForInput);
    // The readied surface starts transparent: the desktop shows through all of the first monitor.
    EXPECT_EQ(notDesktop(settledScreenshot(QStringLiteral("readied-panel-empty-video")), monitors()[0], QRect()), 0);

    videoPanel->close();
    QTRY_COMPARE_WITH_TIMEOUT(panelWidgets().size(), monitors().size() - 1, 2000);

    // Readied panels nobody takes are let go after their lifetime.
    QtSceneHost brief(std::chrono::milliseconds(500));
    brief.prepareDisplayPanels();
    EXPECT_EQ(brief.preparedCount(), monitors().size());
    QTRY_COMPARE_WITH_TIMEOUT(brief.preparedCount(), 0, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(panelWidgets().size(), monitors().size() - 1, 2000); // the first host's remain
    host.reset();                                                                  // and go with their host
    QTRY_VERIFY(panelWidgets().isEmpty());
}

TEST_F(VideoOnDesktop, dismissEndingClosesTheSceneAfterTheIntro) {
    waitForCompositor(true);
    installWaterPackage(home.dataHome(), QStringLiteral("dismiss"), 3);
    RestovaProcess restova({QStringLiteral("--preview-water")});
    ASSERT_TRUE(restova.waitFor(QStringLiteral("on 2 display(s)"))) << restova.log().toStdString();
    QTest::qWait(700);
    const QImage during = screenshot(QStringLiteral("video-dismiss-during"));
    for (const QRect &monitor : monitors()) {
        EXPECT_TRUE(near(during.pixel(monitor.center()), Qt::red, 8));
    }
    QElapsedTimer timer;
    timer.start();
    bool gone = false;
    while (!gone && timer.elapsed() < 10000) {
        QTest::qWait(250);
        gone = cardsGone(QStringLiteral("video-dismiss-after"));
    }
    EXPECT_TRUE(gone) << restova.log().toStdString();
    EXPECT_TRUE(restova.running());
    EXPECT_TRUE(reminderPanels().isEmpty());
}

TEST_F(WithoutCompositor, dismissEndingClosesTheCardAfterTheIntrosDuration) {
    waitForCompositor(false);
    installWaterPackage(home.dataHome(), QStringLiteral("dismiss"), 3);
    RestovaProcess restova({QStringLiteral("--preview-water")});
    ASSERT_TRUE(restova.waitFor(QStringLiteral("on 2 display(s)"))) << restova.log().toStdString();
    QElapsedTimer shown;
    shown.start();
    QTest::qWait(1000);
    // The opaque card stands in for the video...
    EXPECT_FALSE(cardsGone(QStringLiteral("no-compositor-dismiss-during")));
    // ...and leaves by itself when the three-second intro would have ended.
    bool gone = false;
    while (!gone && shown.elapsed() < 12000) {
        QTest::qWait(250);
        gone = cardsGone(QStringLiteral("no-compositor-dismiss-after"));
    }
    EXPECT_TRUE(gone) << restova.log().toStdString();
    EXPECT_GE(shown.elapsed(), 2800);
    EXPECT_TRUE(restova.waitFor(QStringLiteral("Restova finished intro.mov after 3.0 s"), 2000))
        << restova.log().toStdString();
    EXPECT_EQ(restova.log().count(QStringLiteral("Restova finished")), 1) << restova.log().toStdString();
    EXPECT_TRUE(restova.running());
    EXPECT_TRUE(reminderPanels().isEmpty());
}

// The Dock icon's counterpart: a taskbar entry with the application's icon, only with the switch.
TEST_F(ShellOnDesktop, iconPreviewDockPutsRestovaInTheTaskbarWithItsIcon) {
    for (const bool dock : {false, true}) {
        SCOPED_TRACE(dock ? "with --icon-preview-dock" : "without it");
        QStringList arguments{QStringLiteral("--preview-water")};
        if (dock) {
            arguments << QStringLiteral("--icon-preview-dock");
        }
        RestovaProcess restova(arguments);
        ASSERT_TRUE(restova.waitFor(QStringLiteral("on 2 display(s)"))) << restova.log().toStdString();
        QTest::qWait(500);
        QStringList entries = taskbarEntriesOf(QStringLiteral("restova"));
        QElapsedTimer timer;
        timer.start();
        while (dock && entries.isEmpty() && timer.elapsed() < 5000) {
            QTest::qWait(200);
            entries = taskbarEntriesOf(QStringLiteral("restova"));
        }
        // The reminder cards are never taskbar entries.
        EXPECT_GE(reminderPanels().size(), 2);
        ASSERT_EQ(entries.size(), dock ? 1 : 0) << entries.join(QLatin1Char(' ')).toStdString();
        if (!dock) {
            continue;
        }
        // xprop draws each image of the icon after a header with its size.
        const QString icon =
            run(QStringLiteral("xprop"), {QStringLiteral("-id"), entries[0], QStringLiteral("_NET_WM_ICON")});
        const QRegularExpressionMatch size =
            QRegularExpression(QStringLiteral("_NET_WM_ICON\\(CARDINAL\\) = \\s*Icon \\((\\d+) x (\\d+)\\)"))
                .match(icon);
        ASSERT_TRUE(size.hasMatch()) << icon.left(200).toStdString();
        EXPECT_GE(size.captured(1).toInt(), 16);
        EXPECT_GE(size.captured(2).toInt(), 16);
        const QString properties =
            run(QStringLiteral("xprop"),
                {QStringLiteral("-id"), entries[0], QStringLiteral("WM_NAME"), QStringLiteral("_NET_WM_STATE")});
        EXPECT_TRUE(properties.contains(QRegularExpression(QStringLiteral("WM_NAME\\(\\w+\\) = \"Restova\""))))
            << properties.toStdString();
        // Minimized: it covers nothing on the desktop.
        EXPECT_TRUE(properties.contains(QLatin1String("_NET_WM_STATE_HIDDEN"))) << properties.toStdString();
    }
}

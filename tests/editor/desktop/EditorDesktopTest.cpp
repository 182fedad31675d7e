#include "catalogue/Localization.h"
#include "editor/PlanEditorWindow.h"
#include "schedule/ControllerHarness.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPalette>
#include <QProcess>
#include <QStyle>
#include <QStyleFactory>

#include <cmath>
#include <QTest>

#include <gtest/gtest.h>

// These run on the desktop of tests/desktop/with-desktop.sh inside with-accessibility.sh.

namespace {

QString run(const QString &program, const QStringList &arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(20000);
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

QString activeWindow() { return run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}); }

QString screenshotPath(const QString &name) {
    const QString folder = QStringLiteral(RESTOVA_SCREENSHOT_DIR "/display") +
                           QString::fromLocal8Bit(qgetenv("DISPLAY")).remove(QLatin1Char(':'));
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name + QStringLiteral(".png");
}

// The window as drawn on the screen, frame and all.
QImage windowShot(const QWidget *window, const QString &name) {
    const QString root = screenshotPath(QStringLiteral("root"));
    run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), root});
    const QImage image = QImage(root).copy(window->frameGeometry().adjusted(-8, -8, 8, 8));
    image.save(screenshotPath(name));
    return image;
}

QPalette darkPalette() {
    QPalette palette;
    const QColor window(0x2b, 0x2b, 0x2e);
    const QColor text(0xe8, 0xe8, 0xea);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, QColor(0x1f, 0x1f, 0x22));
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3e));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9a, 0xa0));
    palette.setColor(QPalette::Highlight, QColor(0x3d, 0x7e, 0xd6));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Mid, QColor(0x48, 0x48, 0x4c));
    palette.setColor(QPalette::Light, QColor(0x50, 0x50, 0x55));
    palette.setColor(QPalette::Dark, QColor(0x18, 0x18, 0x1a));
    return palette;
}

// Luminance contrast between the window colour and the secondary text, as WCAG computes it.
double contrast(const QColor &a, const QColor &b) {
    auto luminance = [](const QColor &c) {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a) + 0.05;
    const double lb = luminance(b) + 0.05;
    return la > lb ? la / lb : lb / la;
}

class EditorOnDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(installTranslations(QStringLiteral("en")));
        harness.configure = [this](PlatformServices &services) { services.planWindow = &host; };
    }
    void TearDown() override { removeTranslations(); }

    PlanEditorWindow *openAndWait() {
        harness.delegate->openReminderPlans();
        PlanEditorWindow *window = host.planWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window, 10000));
        return window;
    }

    ControllerHarness harness{at("10:00:00")};
    QtPlanWindowHost host;
};

TEST_F(EditorOnDesktop, ComesToTheFrontWithTheFocusOverAnotherApplication) {
    harness.launch();
    QProcess other;
    other.start(QStringLiteral("xmessage"), {QStringLiteral("-name"), QStringLiteral("other"), QStringLiteral("busy")});
    ASSERT_TRUE(other.waitForStarted());
    QString otherWindow;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            otherWindow = run(QStringLiteral("xdotool"),
                              {QStringLiteral("search"), QStringLiteral("--classname"), QStringLiteral("other")})
                              .section(QLatin1Char('\n'), 0, 0);
            if (!otherWindow.isEmpty()) {
                run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), otherWindow});
            }
            return !otherWindow.isEmpty() && activeWindow() == otherWindow;
        },
        10000));

    PlanEditorWindow *window = openAndWait();
    const QString ours = QString::number(window->winId());
    EXPECT_TRUE(QTest::qWaitFor([&] { return activeWindow() == ours; }, 10000))
        << "active " << activeWindow().toStdString() << ", ours " << ours.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->isActiveWindow(); }, 5000));

    // Closed, the other application in front again, then opened from the menu once more.
    window->close();
    run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), otherWindow});
    ASSERT_TRUE(QTest::qWaitFor([&] { return activeWindow() == otherWindow; }, 10000));
    harness.delegate->openReminderPlans();
    EXPECT_EQ(host.planWindow(), window);
    // Qt gives a closed window a new native window when it is shown again.
    EXPECT_TRUE(QTest::qWaitFor([&] { return activeWindow() == QString::number(window->winId()); }, 10000))
        << "active " << activeWindow().toStdString() << ", ours " << window->winId();

    // Left open behind the other application, then chosen from the menu again.
    run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), otherWindow});
    ASSERT_TRUE(QTest::qWaitFor([&] { return activeWindow() == otherWindow; }, 10000));
    harness.delegate->openReminderPlans();
    EXPECT_TRUE(QTest::qWaitFor([&] { return activeWindow() == QString::number(window->winId()); }, 10000))
        << "active " << activeWindow().toStdString() << ", ours " << window->winId();
    other.kill();
    other.waitForFinished();
}

TEST_F(EditorOnDesktop, AScreenReaderTogglesAPlanAndPicksAnInterval) {
    harness.storePlans({{ActionID::fruit(), false, 30, std::nullopt}, {ActionID::stretch(), false, 30, std::nullopt}});
    harness.launch();
    PlanEditorWindow *window = openAndWait();

    QProcess client;
    client.setProcessChannelMode(QProcess::SeparateChannels);
    client.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(RESTOVA_EDITOR_DESKTOP_DIR "/work_editor.py"),
                  QString::number(QCoreApplication::applicationPid()), builtInTitle(ActionID::fruit()),
                  builtInTitle(ActionID::stretch()), QStringLiteral("Down")});
    ASSERT_TRUE(client.waitForStarted());
    // The accessibility bridge answers from this thread's event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.state() == QProcess::NotRunning; }, 90000));
    const QString out = QString::fromUtf8(client.readAllStandardOutput());
    ASSERT_EQ(client.exitCode(), 0) << out.toStdString() << client.readAllStandardError().toStdString();

    QStringList titles;
    for (const ActionID &action : builtInActions()) {
        titles << builtInTitle(action);
    }
    EXPECT_TRUE(out.contains(QStringLiteral("checkboxes: ") + titles.join(QLatin1Char('|')))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("combo: Every 30 minutes | Interval"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("combo after: Every 45 minutes"))) << out.toStdString();

    const StoredSchedule stored = readStoredSchedule();
    ASSERT_TRUE(stored.plans);
    for (const SavedReminderPlan &record : *stored.plans) {
        if (record.mode == ActionID::fruit()) {
            EXPECT_TRUE(record.plan.enabled);
            EXPECT_EQ(record.plan.dueAt, harness.clock.now() + 30 * 60);
        } else if (record.mode == ActionID::stretch()) {
            EXPECT_FALSE(record.plan.enabled);
            EXPECT_EQ(record.plan.intervalMinutes, 45);
        }
    }
    EXPECT_EQ(storedDifference(harness.schedule()), QString());
    windowShot(window, QStringLiteral("editor-after-screen-reader"));
}

TEST_F(EditorOnDesktop, ReadableInLightAndDarkPalettes) {
    harness.storePlans({{ActionID::water(), true, 20, at("10:20:00")}});
    harness.launch();
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    struct Theme {
        const char *name;
        QPalette palette;
    };
    const QList<Theme> themes{{"light", QApplication::style()->standardPalette()}, {"dark", darkPalette()}};
    PlanEditorWindow *window = nullptr;
    for (const Theme &theme : themes) {
        QApplication::setPalette(theme.palette);
        if (!window) {
            window = openAndWait();
        }
        QTest::qWait(300);
        const QImage shot = windowShot(window, QStringLiteral("editor-") + QLatin1String(theme.name));
        ASSERT_FALSE(shot.isNull());
        const QPalette &palette = window->palette();
        EXPECT_EQ(palette.color(QPalette::Window), theme.palette.color(QPalette::Window)) << theme.name;
        // The dimmed texts stay readable on the window colour.
        EXPECT_GE(contrast(palette.color(QPalette::PlaceholderText), palette.color(QPalette::Window)), 3.0)
            << theme.name;
        EXPECT_GE(contrast(palette.color(QPalette::WindowText), palette.color(QPalette::Window)), 7.0) << theme.name;
        // The content is drawn in the theme's window colour, not left black or white.
        const QPoint inside = window->mapToGlobal(QPoint(12, window->height() - 6)) - window->frameGeometry().topLeft() +
                              QPoint(8, 8);
        EXPECT_EQ(QColor(shot.pixel(inside)).name(), theme.palette.color(QPalette::Window).name()) << theme.name;
    }
}

} // namespace

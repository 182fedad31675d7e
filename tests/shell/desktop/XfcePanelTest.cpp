/*
 * Runs Restova against a real xfce4-panel and checks the icon and menu by what is on the screen.
 * The fixture first writes a panel configuration into a temporary home and passes that home to the
 * bus's environment; a test then starts the panel, and Restova before or after it. The icon's
 * place is not asked for but measured from the panel's pixels, and clicks go to the middle of that
 * area. A right click opens a menu shown by the panel, a left click one shown by Restova itself.
 */
#include "TrayHostChecks.h"

namespace {

// ---------------------------------------------------------------------------------------------
// xfce4-panel: its systray plugin is watcher and host, and shows the menu with GTK.

const char *panelConfiguration = R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="28"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
)";

class XfcePanel : public ::testing::Test {
protected:
    void SetUp() override {
        const QString folder = home.configHome() + QStringLiteral("/xfce4/xfconf/xfce-perchannel-xml");
        QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/xfce4-panel.xml"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(panelConfiguration);
        // Closing flushes the configuration, which must be complete before the panel makes xfconfd
        // read it.
        file.close();
        // xfconfd is started by the bus, which must look in this test's HOME.
        ASSERT_EQ(run(QStringLiteral("dbus-update-activation-environment"),
                      {QStringLiteral("HOME=") + home.path(), QStringLiteral("XDG_CONFIG_HOME=") + home.configHome(),
                       QStringLiteral("XDG_DATA_HOME=") + home.dataHome(),
                       QStringLiteral("DISPLAY=") + qEnvironmentVariable("DISPLAY")})
                      .exitCode,
                  0);
    }
    // Asks the panel to quit, and kills it after 5 seconds. This runs before the members are
    // destroyed, so the temporary home still exists while the panel ends.
    void TearDown() override {
        if (panel.state() == QProcess::Running) {
            panel.terminate();
            if (!panel.waitForFinished(5000)) {
                panel.kill();
                panel.waitForFinished(5000);
            }
        }
    }

    void startPanel() {
        panel.setProcessChannelMode(QProcess::ForwardedChannels);
        panel.start(QStringLiteral("xfce4-panel"), {QStringLiteral("--disable-wm-check")});
        ASSERT_TRUE(panel.waitForStarted(5000));
        // A started process is not yet a tray: the wait ends once the watcher's name is on the
        // bus.
        ASSERT_TRUE(waitUntil(
            [] {
                return QDBusConnection::sessionBus().interface()->isServiceRegistered(
                    QStringLiteral("org.kde.StatusNotifierWatcher"));
            },
            30000));
    }

    // The panel is 28 pixels high in the configuration, so the limit of 100 leaves it in and drops
    // taller windows of the process; the widest of the rest is taken.
    std::optional<Window> panelWindow() const {
        std::optional<Window> widest;
        for (const Window &window : windowsOf(panel.processId(), true)) {
            if (window.frame.height() < 100 && (!widest || window.frame.width() > widest->frame.width())) {
                widest = window;
            }
        }
        return widest;
    }

    // The icons drawn in the panel: the span of columns that differ from the panel's own colour.
    std::optional<QRect> iconArea(const QString &name) const {
        const auto window = panelWindow();
        if (!window) {
            return std::nullopt;
        }
        const QImage image = screenshot(name).copy(window->frame);
        // Sampled near the right end at half height, a spot that has to be free of icons for the
        // comparison to work.
        const QRgb background = image.pixel(image.width() - 2, image.height() / 2);
        int left = -1;
        int right = -1;
        for (int x = 0; x < image.width(); ++x) {
            // Two rows at the top and bottom are left out, so that a border line does not count as
            // an icon.
            for (int y = 2; y < image.height() - 2; ++y) {
                const QRgb pixel = image.pixel(x, y);
                // The differences of the three channels are added: 20 in each make 60 and still
                // pass as background, 21 in each make 63 and count.
                if (std::abs(qRed(pixel) - qRed(background)) + std::abs(qGreen(pixel) - qGreen(background)) +
                        std::abs(qBlue(pixel) - qBlue(background)) >
                    60) {
                    left = left < 0 ? x : left;
                    right = x;
                    break;
                }
            }
        }
        // Columns 4 to 11 differ by 7 and are rejected, 4 to 12 by 8 and accepted.
        if (left < 0 || right - left < 8) {
            return std::nullopt;
        }
        // Back to screen coordinates for the clicks. Columns 4 to 25 in a panel at x 0 give x 4
        // and width 22, as both ends are included.
        return QRect(window->frame.left() + left, window->frame.top(), right - left + 1, window->frame.height());
    }

    // Opens the panel's menu for the icon and pauses from the keyboard.
    void pauseFromThePanelsMenu(const QString &shotName) {
        std::optional<QRect> icon;
        ASSERT_TRUE(
            waitUntil([&] { return (icon = iconArea(shotName + QStringLiteral("-panel"))).has_value(); }, 30000));
        // An icon drawn a moment ago may not take clicks yet: click again until the menu opens.
        std::optional<Window> menu;
        for (int attempt = 0; attempt < 3 && !menu; ++attempt) {
            // Measured again because the icon may have moved; the last known place serves if
            // nothing is found.
            icon = iconArea(shotName + QStringLiteral("-panel")).value_or(*icon);
            rightClick(icon->center());
            // The panel's plugin runs in a wrapper process of its own.
            waitUntil([&] { return (menu = openMenu(0)).has_value(); }, 6000);
        }
        ASSERT_TRUE(menu.has_value()) << "no menu after right clicks at " << icon->center().x() << ","
                                      << icon->center().y();
        QTest::qWait(500);
        const QImage shot = screenshot(shotName);
        shot.copy(menu->frame).save(screenshotPath(shotName + QStringLiteral("-crop")));
        EXPECT_GT(colourCount(shot.copy(menu->frame)), 8);
        // Three steps down reach Pause Reminders, as in the XEmbed test.
        key({QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")});
        ASSERT_TRUE(
            waitUntil([] { return stored().value(ScheduleKeys::paused).toString() == QStringLiteral("true"); }, 15000));
    }

    TempHome home;
    QProcess panel;
    std::unique_ptr<RestovaProcess> restova;
};

TEST_F(XfcePanel, theIconIsShownAndItsMenuWorks) {
    startPanel();
    restova = std::make_unique<RestovaProcess>(forwardedLog());
    ASSERT_TRUE(restova->started());
    ASSERT_TRUE(waitUntil([] {
        const QJsonValue items =
            busctlJson({QStringLiteral("get-property"), QStringLiteral("org.kde.StatusNotifierWatcher"),
                        QStringLiteral("/StatusNotifierWatcher"), QStringLiteral("org.kde.StatusNotifierWatcher"),
                        QStringLiteral("RegisteredStatusNotifierItems")});
        // A failed property read counts as an empty list, so the poll continues.
        return !items.toArray().isEmpty();
    }, 15000));
    pauseFromThePanelsMenu(QStringLiteral("xfce-menu"));
}

// Qt's item tells the panel it is not only a menu, so a left click reaches Restova, which opens its
// menu beside the panel rather than over it.
TEST_F(XfcePanel, aLeftClickOpensTheMenuBesideThePanelNotOverIt) {
    startPanel();
    restova = std::make_unique<RestovaProcess>(forwardedLog());
    ASSERT_TRUE(restova->started());
    std::optional<QRect> icon;
    ASSERT_TRUE(waitUntil([&] { return (icon = iconArea(QStringLiteral("xfce-left-panel"))).has_value(); }, 30000));
    std::optional<Window> menu;
    for (int attempt = 0; attempt < 3 && !menu; ++attempt) {
        icon = iconArea(QStringLiteral("xfce-left-panel")).value_or(*icon);
        leftClick(icon->center());
        // The result is not needed, since the loop looks at menu. Here the menu is a window of
        // Restova's own process.
        waitUntil([&] { return (menu = openMenu(restova->pid())).has_value(); }, 6000);
    }
    ASSERT_TRUE(menu.has_value()) << "no menu after left clicks";
    QTest::qWait(300);
    screenshot(QStringLiteral("xfce-left-click"));
    const auto bar = panelWindow();
    ASSERT_TRUE(bar.has_value());
    // Frames that only touch do not intersect: a menu from row 28 clears a panel on rows 0 to 27.
    EXPECT_FALSE(menu->frame.intersects(bar->frame))
        << "menu " << menu->frame.x() << "," << menu->frame.y() << " " << menu->frame.width() << "x"
        << menu->frame.height() << " over the panel " << bar->frame.x() << "," << bar->frame.y() << " "
        << bar->frame.width() << "x" << bar->frame.height();
    key({QStringLiteral("Escape")});
}

TEST_F(XfcePanel, restovaStartedBeforeThePanelGetsItsIconThere) {
    restova = std::make_unique<RestovaProcess>(forwardedLog());
    ASSERT_TRUE(restova->started());
    // Stored plans show that Restova has got through this part of its start before the test starts
    // the panel.
    ASSERT_TRUE(waitUntil([] { return stored().contains(ScheduleKeys::plans); }, 15000));
    startPanel();
    pauseFromThePanelsMenu(QStringLiteral("xfce-late-menu"));
    EXPECT_TRUE(restova->running());
}

} // namespace

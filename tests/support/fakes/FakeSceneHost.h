#pragma once

#include "platform/SceneHost.h"

#include <QMap>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

// Displays set by the test; every panel opened and closed is recorded, nothing is drawn.
class FakeSceneHost final : public SceneHost {
public:
    struct PanelRecord {
        ScreenInfo screen;
        QRect contentRect;
        bool ignoresMouseEvents = false;
        PanelContent content;
        int closeCalls = 0;
        // Dropped by the scene without close(): a leaked window in the real host.
        bool droppedOpen = false;
        bool held = false;
    };

    QList<ScreenInfo> displays{ScreenInfo{QStringLiteral("fake-0"), QRect(0, 0, 1920, 1080), 1.0}};
    std::vector<std::shared_ptr<PanelRecord>> opened;
    // "open <action> <display>", "close …", "hold …" and "release …", in the order they happened.
    std::shared_ptr<QStringList> events = std::make_shared<QStringList>();

    // Times a scene was announced ahead of time.
    int prepareCalls = 0;
    // Videos whose first frames were asked for ahead of their scene.
    QStringList preparedVideos;
    // Videos the test says cannot be played, with the reason.
    QMap<QString, QString> unplayableVideos;

    QList<ScreenInfo> screens() const override { return displays; }
    void prepareDisplayPanels() override { ++prepareCalls; }
    void prepareVideo(const QString &path) override { preparedVideos << path; }
    std::optional<QString> videoProblem(const QString &path) const override {
        const auto found = unplayableVideos.constFind(path);
        return found == unplayableVideos.constEnd() ? std::nullopt : std::optional<QString>(*found);
    }

    std::unique_ptr<Panel> openPanel(const ScreenInfo &screen, const QRect &contentRect, bool ignoresMouseEvents,
                                     const PanelContent &content) override {
        auto record = std::make_shared<PanelRecord>(PanelRecord{screen, contentRect, ignoresMouseEvents, content});
        opened.push_back(record);
        *events << QStringLiteral("open ") + content.mode.rawValue() + QLatin1Char(' ') + screen.name;
        return std::make_unique<FakePanel>(record, events);
    }

    // Panels opened and not yet closed.
    int openCount() const {
        int count = 0;
        for (const auto &record : opened) {
            count += record->closeCalls == 0 ? 1 : 0;
        }
        return count;
    }
    const PanelRecord &last() const { return *opened.back(); }

private:
    class FakePanel final : public Panel {
    public:
        FakePanel(std::shared_ptr<PanelRecord> record, std::shared_ptr<QStringList> events)
            : record(std::move(record)), events(std::move(events)) {}
        ~FakePanel() override {
            if (record->closeCalls == 0) {
                record->droppedOpen = true;
            }
        }
        void close() override {
            ++record->closeCalls;
            *events << QStringLiteral("close ") + record->content.mode.rawValue() + QLatin1Char(' ') +
                           record->screen.name;
        }

        void setHeld(bool held) override {
            if (held != record->held) {
                record->held = held;
                *events << (held ? QStringLiteral("hold ") : QStringLiteral("release ")) +
                               record->content.mode.rawValue() + QLatin1Char(' ') + record->screen.name;
            }
        }

    private:
        std::shared_ptr<PanelRecord> record;
        std::shared_ptr<QStringList> events;
    };
};

// The application object: records the policy and termination requests.
class FakeApplicationHost final : public ApplicationHost {
public:
    void setActivationPolicy(Policy chosen) override { policy = chosen; }
    void terminate() override { ++terminateCalls; }
    void activate() override { ++activateCalls; }

    std::optional<Policy> policy;
    int terminateCalls = 0;
    int activateCalls = 0;
};

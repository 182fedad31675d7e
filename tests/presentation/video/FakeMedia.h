#pragma once

#include "platform/MediaPlayback.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

class FakeMediaBackend;

class FakeItem final : public PlayerItem {
public:
    explicit FakeItem(QString path) : filePath(std::move(path)) {}
    QString path() const override { return filePath; }
    double duration() const override { return knownDuration; }
    double knownDuration = std::numeric_limits<double>::quiet_NaN();

private:
    QString filePath;
};

// A player whose clock is the backend's fake time; tests end items and make frames ready by hand.
class FakePlayer final : public QueuePlayer {
public:
    explicit FakePlayer(FakeMediaBackend &backend) : backend(backend) {}
    ~FakePlayer() override;
    void insertItem(std::shared_ptr<PlayerItem> item) override { items.push_back(std::move(item)); }
    void play() override;
    void pause() override;
    void removeAllItems() override {
        items.clear();
        frame = QImage();
    }
    int itemCount() const override { return int(items.size()); }
    double currentTime() const override;
    void setActionAtItemEnd(ActionAtItemEnd action) override { actionAtEnd = action; }
    void setMuted(bool value) override { muted = value; }
    QImage currentFrame() const override { return frame; }

    void makeReady() {
        frame = QImage(4, 4, QImage::Format_ARGB32_Premultiplied);
        frame.fill(Qt::red);
        Q_EMIT frameChanged();
    }
    void announceEnd() {
        if (!items.empty()) {
            Q_EMIT itemDidPlayToEnd(items.front().get());
        }
    }

    FakeMediaBackend &backend;
    std::vector<std::shared_ptr<PlayerItem>> items;
    ActionAtItemEnd actionAtEnd = ActionAtItemEnd::advance;
    bool muted = false;
    bool playing = false;
    int playCalls = 0;
    double position = 0;
    double startedAt = 0;
    QImage frame;
};

class FakeLooper final : public PlayerLooper {
public:
    FakeLooper(QueuePlayer &player, std::shared_ptr<PlayerItem> templateItem) : templateItem(templateItem) {
        for (int copy = 0; copy < 3; ++copy) {
            player.insertItem(std::make_shared<FakeItem>(templateItem->path()));
        }
    }
    std::shared_ptr<PlayerItem> templateItem;
};

// Time, timers and media made by hand: advance() moves the clock and fires due timers in order.
class FakeMediaBackend final : public MediaBackend {
public:
    struct TimerEntry {
        double due = 0;
        double start = 0;
        long firings = 0;
        double period = 0;
        std::function<void()> action;
        bool alive = true;
    };
    class Timer final : public MediaTimer {
    public:
        explicit Timer(std::shared_ptr<TimerEntry> entry) : entry(std::move(entry)) {}
        ~Timer() override { invalidate(); }
        void invalidate() override { entry->alive = false; }

    private:
        std::shared_ptr<TimerEntry> entry;
    };

    std::unique_ptr<QueuePlayer> makeQueuePlayer() override {
        auto player = std::make_unique<FakePlayer>(*this);
        ++playersAlive;
        players.push_back(player.get());
        return player;
    }
    std::shared_ptr<PlayerItem> makeItem(const QString &path) override {
        auto item = std::make_shared<FakeItem>(path);
        item->knownDuration = durationForNewItems;
        items.push_back(item);
        return item;
    }
    std::unique_ptr<PlayerLooper> makeLooper(QueuePlayer &player, std::shared_ptr<PlayerItem> templateItem) override {
        ++loopersMade;
        return std::make_unique<FakeLooper>(player, std::move(templateItem));
    }
    std::unique_ptr<MediaTimer> startRepeatingTimer(double seconds, std::function<void()> action) override {
        auto entry =
            std::make_shared<TimerEntry>(TimerEntry{time + seconds, time, 0, seconds, std::move(action), true});
        timers.push_back(entry);
        return std::make_unique<Timer>(entry);
    }
    double now() const override { return time; }

    void advance(double seconds) {
        const double end = time + seconds;
        while (true) {
            std::shared_ptr<TimerEntry> next;
            for (const auto &entry : timers) {
                if (entry->alive && entry->due <= end + 1e-9 && (!next || entry->due < next->due)) {
                    next = entry;
                }
            }
            if (!next) {
                break;
            }
            time = std::max(time, next->due);
            // Due instants are counted from the start rather than summed, so they do not drift.
            next->due = next->start + double(++next->firings + 1) * next->period;
            next->action();
        }
        time = end;
    }
    int runningTimers() const {
        return int(std::count_if(timers.begin(), timers.end(), [](const auto &entry) { return entry->alive; }));
    }
    // Intervals of the timers started so far, in order.
    std::vector<double> timerPeriods() const {
        std::vector<double> periods;
        for (const auto &entry : timers) {
            periods.push_back(entry->period);
        }
        return periods;
    }

    double time = 0.0;
    double durationForNewItems = std::numeric_limits<double>::quiet_NaN();
    std::vector<FakePlayer *> players; // [0] intro, [1] idle
    std::vector<std::shared_ptr<FakeItem>> items;
    std::vector<std::shared_ptr<TimerEntry>> timers;
    int loopersMade = 0;
    int playersAlive = 0;
    int playersDestroyedPlaying = 0;
};

inline FakePlayer::~FakePlayer() {
    --backend.playersAlive;
    if (playing) {
        ++backend.playersDestroyedPlaying;
    }
}

inline void FakePlayer::play() {
    ++playCalls;
    if (!playing) {
        playing = true;
        startedAt = backend.now();
    }
}

inline void FakePlayer::pause() {
    if (playing) {
        position = currentTime();
        playing = false;
    }
}

inline double FakePlayer::currentTime() const {
    return playing ? position + (backend.now() - startedAt) : position;
}

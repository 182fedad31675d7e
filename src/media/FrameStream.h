#pragma once

#include <QImage>
#include <QRect>
#include <QRegion>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct DecodedFrame {
    QImage image;        // premultiplied ARGB32 crop holding every pixel that is not fully transparent; may be null
    QRect placement;     // where image lies in the frame
    QSize frameSize;     // the whole frame
    double time = 0;     // seconds from the start of the item
    double duration = 0; // seconds until the next frame
    long index = 0;
    QRegion changed; // where it differs from the stream's previous frame, in frame pixels; empty: the same picture
};

struct LoopFrames;
struct FileIdentity;

// Decodes the first video stream of a file on its own thread into a small bounded queue of frames.
// Several readers may share one stream when they start together (one panel per screen), so each frame is
// decoded and converted once; the decoder runs at most `capacity` frames ahead of the furthest reader, except
// while it keeps a loop's frames: those are held anyway, so it decodes the pass at once and the readers can sleep
// through its rests from the first pass on.
// A stream of a looping item keeps its converted frames, and once it has decoded the whole file, later streams of
// the same unchanged file replay them without decoding (while any of them lives).
// Its members are virtual so that the program reaches them inside the media module it loads on first use.
class FrameStream : public std::enable_shared_from_this<FrameStream> {
public:
    static constexpr int capacity = 3;

    // A fresh stream of path, or one that others opened and nobody has read from yet. repeats: the item loops, so
    // its frames are worth keeping for the next pass.
    static std::shared_ptr<FrameStream> acquire(const QString &path, bool repeats = false);
    // Converted frames kept for one looping file, in bytes of distinct pictures.
    static constexpr long long keptBytesLimit = 48LL << 20;
    virtual ~FrameStream();

    // Returns a reader id; notify is called on the decoding thread whenever a frame arrives for a reader that
    // found none waiting, and whenever the stream ends or fails.
    virtual int addReader(std::function<void()> notify);
    virtual void removeReader(int reader);

    // The reader's next frame, if decoded yet; lost is set when frames were dropped because it lagged.
    virtual std::optional<DecodedFrame> peek(int reader, bool *lost = nullptr);
    virtual void advance(int reader);

    // A reader's playback position, in seconds into the item; the decoder skips what the furthest reader has passed.
    virtual void reportPosition(double seconds);

    // For a reader whose next frame repeats the picture before it: when that rest ends, once every frame is
    // decoded (a loop's kept frames, the end of a first pass). The time of the first frame after it that changes
    // the picture, or the stream's end; while decoding, the next frame's own time.
    virtual double restEnd(int reader) const;

    virtual bool finished() const;   // no more frames will be decoded
    virtual bool failed() const;     // the file could not be opened or decoded
    virtual double duration() const; // NaN until known
    virtual double frameInterval() const;
    virtual bool replaysKeptFrames() const; // made from a loop's kept frames, without decoding
    QString path() const { return filePath; }

private:
    explicit FrameStream(const QString &path);
    void start();
    void replay(std::shared_ptr<const LoopFrames> loop);
    void keep(const DecodedFrame &frame);
    long furthestReader() const; // under the mutex
    void dropKeptFrames();
    void publishKeptFrames(double duration, const std::optional<FileIdentity> &before);
    void run();
    bool push(DecodedFrame frame);
    void notifyAll();

    struct Reader {
        long next = 0;
        bool waiting = true;
        std::function<void()> notify;
    };

    const QString filePath;
    mutable std::mutex mutex;
    std::condition_variable room;
    std::deque<DecodedFrame> frames; // frames[i].index == firstIndex + i
    long firstIndex = 0;
    long producedCount = 0;
    std::map<int, Reader> readers;
    int nextReaderId = 1;
    bool everRead = false;
    bool stopping = false;
    bool isFinished = false;
    bool isFailed = false;
    double knownDuration;
    double interval = 1.0 / 30.0;
    std::atomic<double> furthestPosition{-1.0};
    bool keepFrames = false; // decoding thread only, like kept
    bool decodesAhead = false; // keepFrames, as the readers see it
    std::vector<DecodedFrame> kept; // decoding thread only
    long long keptBytes = 0;
    std::shared_ptr<const LoopFrames> loop; // the kept frames this stream made or replays
    bool replaying = false;
};

#include "media/FrameStream.h"

#include "media/FfmpegSupport.h"
#include "media/FrameConversion.h"
#include "media/PlaybackCopyUse.h"
#include "media/PlaybackStatistics.h"
#include "platform/Log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <QFileInfo>

#include <algorithm>
#include <chrono>

#include <cmath>
#include <limits>
#include <thread>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <sys/mman.h>
#include <sys/stat.h>

// What tells one version of a file from another: a changed or replaced file differs in one of these.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long modifiedSeconds = 0;
    long modifiedNanoseconds = 0;
    long long changedSeconds = 0;
    long changedNanoseconds = 0;
    bool operator==(const FileIdentity &) const = default;
};

struct LoopFrames {
    FileIdentity identity;
    std::vector<DecodedFrame> frames;
    double duration = 0;
    double interval = 0;
};

namespace {

std::mutex registryMutex;
std::multimap<QString, std::weak_ptr<FrameStream>> registry;
// Kept frames of looping files, alive while a stream that made or replays them is.
std::map<QString, std::weak_ptr<const LoopFrames>> loops;

std::optional<FileIdentity> identify(const QString &path) {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        return std::nullopt;
    }
    return FileIdentity{status.st_dev,          status.st_ino,         status.st_size,        status.st_mtim.tv_sec,
                        status.st_mtim.tv_nsec, status.st_ctim.tv_sec, status.st_ctim.tv_nsec};
}

// Picture buffers for the decoder on transparent huge pages where the system offers them: a decoder's fresh
// 8 MB picture touched page by page costs thousands of page faults, which dominated the first frame of a scene
// on a virtual machine.
int getHugePageBuffer(AVCodecContext *context, AVFrame *frame, int flags) {
    if (frame->width <= 0 || frame->height <= 0 || !av_pix_fmt_desc_get(AVPixelFormat(frame->format))) {
        return avcodec_default_get_buffer2(context, frame, flags);
    }
    int width = frame->width;
    int height = frame->height;
    int alignments[AV_NUM_DATA_POINTERS] = {};
    avcodec_align_dimensions2(context, &width, &height, alignments);
    int linesizes[4] = {};
    if (av_image_fill_linesizes(linesizes, AVPixelFormat(frame->format), FFALIGN(width, 64)) < 0) {
        return avcodec_default_get_buffer2(context, frame, flags);
    }
    for (int &linesize : linesizes) {
        linesize = FFALIGN(linesize, 64);
    }
    ptrdiff_t strides[4];
    std::copy(linesizes, linesizes + 4, strides);
    size_t planeSizes[4] = {};
    if (av_image_fill_plane_sizes(planeSizes, AVPixelFormat(frame->format), height, strides) < 0) {
        return avcodec_default_get_buffer2(context, frame, flags);
    }
    // Each plane is followed by a gap, as FFmpeg's own allocator leaves, for decoders that read or write a
    // little past a row's end.
    constexpr size_t planeGap = 64;
    size_t total = 0;
    for (size_t size : planeSizes) {
        total += size ? size + planeGap : 0;
    }
    constexpr size_t hugePage = size_t(2) << 20;
    if (total < hugePage) {
        return avcodec_default_get_buffer2(context, frame, flags);
    }
    total = (total + hugePage - 1) / hugePage * hugePage;
    void *memory = std::aligned_alloc(hugePage, total);
    if (!memory) {
        return AVERROR(ENOMEM);
    }
    madvise(memory, total, MADV_HUGEPAGE);
    frame->buf[0] = av_buffer_create(
        static_cast<uint8_t *>(memory), int(std::min<size_t>(total, size_t(INT_MAX))),
        [](void *, uint8_t *data) { std::free(data); }, nullptr, 0);
    if (!frame->buf[0]) {
        std::free(memory);
        return AVERROR(ENOMEM);
    }
    uint8_t *plane = static_cast<uint8_t *>(memory);
    for (int i = 0; i < 4; ++i) {
        frame->data[i] = planeSizes[i] ? plane : nullptr;
        frame->linesize[i] = planeSizes[i] ? linesizes[i] : 0;
        plane += planeSizes[i] ? planeSizes[i] + planeGap : 0;
    }
    frame->extended_data = frame->data;
    return 0;
}

long long threadCpuNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

} // namespace

std::shared_ptr<FrameStream> FrameStream::acquire(const QString &source, bool repeats) {
    // A ProRes or PNG video plays from its QuickTime Animation copy once one is made.
    const QString path = playedFileFor(source);
    std::lock_guard lock(registryMutex);
    // Failures are reported in one line of our own; FFmpeg's chatter would only repeat them.
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_QUIET);
        return true;
    }();
    Q_UNUSED(quiet);
    for (auto it = registry.begin(); it != registry.end();) {
        if (it->second.expired()) {
            it = registry.erase(it);
        } else {
            ++it;
        }
    }
    auto [first, last] = registry.equal_range(path);
    for (auto it = first; it != last; ++it) {
        if (auto stream = it->second.lock()) {
            std::lock_guard streamLock(stream->mutex);
            // A failed file that nobody has read is shared too, so one scene reports it once.
            if (!stream->everRead && !stream->stopping) {
                return stream;
            }
        }
    }
    std::shared_ptr<FrameStream> stream(new FrameStream(path));
    registry.emplace(path, stream);
    if (repeats) {
        if (auto found = loops.find(path); found != loops.end()) {
            auto loop = found->second.lock();
            // A file changed since its frames were kept is decoded again.
            if (loop && identify(path) == loop->identity) {
                stream->replay(std::move(loop));
                return stream;
            }
            loops.erase(found);
        }
        stream->keepFrames = true;
    }
    stream->start();
    return stream;
}

void FrameStream::replay(std::shared_ptr<const LoopFrames> kept) {
    std::lock_guard lock(mutex);
    frames.assign(kept->frames.begin(), kept->frames.end());
    firstIndex = 0;
    producedCount = long(frames.size());
    isFinished = true;
    knownDuration = kept->duration;
    interval = kept->interval;
    loop = std::move(kept);
    replaying = true;
}

bool FrameStream::replaysKeptFrames() const {
    std::lock_guard lock(mutex);
    return replaying;
}

void FrameStream::keep(const DecodedFrame &frame) {
    if (!keepFrames) {
        return;
    }
    // A repeated picture shares its pixels with the one before.
    if (kept.empty() || frame.image.cacheKey() != kept.back().image.cacheKey()) {
        keptBytes += frame.image.sizeInBytes();
    }
    if (keptBytes > keptBytesLimit) {
        dropKeptFrames();
        return;
    }
    kept.push_back(frame);
}

void FrameStream::dropKeptFrames() {
    keepFrames = false;
    kept = {};
}

void FrameStream::publishKeptFrames(double duration, const std::optional<FileIdentity> &before) {
    if (!keepFrames || kept.empty()) {
        return;
    }
    auto made = std::make_shared<LoopFrames>();
    made->frames = std::exchange(kept, {});
    for (size_t i = 0; i < made->frames.size(); ++i) {
        made->frames[i].index = long(i);
    }
    made->duration = duration;
    {
        std::lock_guard lock(mutex);
        made->interval = interval;
    }
    std::lock_guard registryLock(registryMutex);
    const auto now = identify(filePath);
    // Changed while it was being decoded: what was kept may mix two versions.
    if (!now || !before || *now != *before) {
        return;
    }
    made->identity = *now;
    loops[filePath] = made;
    std::lock_guard lock(mutex);
    loop = std::move(made);
}

FrameStream::FrameStream(const QString &path)
    : filePath(path), knownDuration(std::numeric_limits<double>::quiet_NaN()) {}

FrameStream::~FrameStream() = default;

void FrameStream::start() {
    // The thread keeps the stream alive until it notices that every reader has gone, so nobody waits for it.
    std::thread([self = shared_from_this()] { self->run(); }).detach();
}

int FrameStream::addReader(std::function<void()> notify) {
    std::lock_guard lock(mutex);
    const int id = nextReaderId++;
    Reader reader;
    reader.next = firstIndex;
    reader.notify = std::move(notify);
    readers.emplace(id, std::move(reader));
    return id;
}

void FrameStream::removeReader(int reader) {
    std::lock_guard lock(mutex);
    readers.erase(reader);
    if (readers.empty()) {
        stopping = true;
        frames.clear();
    } else {
        long lowest = producedCount;
        for (const auto &[id, other] : readers) {
            lowest = std::min(lowest, other.next);
        }
        while (!frames.empty() && frames.front().index < lowest) {
            frames.pop_front();
            ++firstIndex;
        }
    }
    room.notify_all();
}

std::optional<DecodedFrame> FrameStream::peek(int readerId, bool *lost) {
    std::lock_guard lock(mutex);
    auto it = readers.find(readerId);
    if (it == readers.end()) {
        return std::nullopt;
    }
    Reader &reader = it->second;
    if (lost) {
        *lost = reader.next < firstIndex;
    }
    reader.next = std::max(reader.next, firstIndex);
    const long offset = reader.next - firstIndex;
    if (offset >= long(frames.size())) {
        reader.waiting = true;
        return std::nullopt;
    }
    reader.waiting = false;
    return frames[size_t(offset)];
}

void FrameStream::advance(int readerId) {
    std::lock_guard lock(mutex);
    auto it = readers.find(readerId);
    if (it == readers.end()) {
        return;
    }
    everRead = true;
    it->second.next = std::max(it->second.next, firstIndex) + 1;
    long lowest = producedCount;
    for (const auto &[id, reader] : readers) {
        lowest = std::min(lowest, reader.next);
    }
    while (!frames.empty() && frames.front().index < lowest) {
        frames.pop_front();
        ++firstIndex;
    }
    room.notify_all();
}

double FrameStream::restEnd(int readerId) const {
    std::lock_guard lock(mutex);
    const auto it = readers.find(readerId);
    const long offset = it == readers.end() ? 0 : std::max(it->second.next, firstIndex) - firstIndex;
    if (offset >= long(frames.size())) {
        return 0; // nothing decoded: wake at once
    }
    // While decoding within the bound, every frame is waited for: readers that slept apart would let the decoder
    // run past the one behind, which then loses frames.
    if (!isFinished && !decodesAhead) {
        return frames[size_t(offset)].time;
    }
    for (size_t i = size_t(offset) + 1; i < frames.size(); ++i) {
        if (!frames[i].changed.isEmpty()) {
            return frames[i].time;
        }
    }
    if (!isFinished) {
        return frames.back().time; // the rest goes on past what is decoded yet
    }
    // As the player ends an item: at the file's duration, or one frame interval after its last frame.
    return std::max(std::isfinite(knownDuration) ? knownDuration : 0.0, frames.back().time + interval);
}

bool FrameStream::finished() const {
    std::lock_guard lock(mutex);
    return isFinished;
}

bool FrameStream::failed() const {
    std::lock_guard lock(mutex);
    return isFailed;
}

double FrameStream::duration() const {
    std::lock_guard lock(mutex);
    return knownDuration;
}

void FrameStream::reportPosition(double seconds) {
    double known = furthestPosition.load();
    while (seconds > known && !furthestPosition.compare_exchange_weak(known, seconds)) {
    }
}

double FrameStream::frameInterval() const {
    std::lock_guard lock(mutex);
    return interval;
}

long FrameStream::furthestReader() const {
    long furthest = firstIndex;
    for (const auto &[id, reader] : readers) {
        furthest = std::max(furthest, reader.next);
    }
    return furthest;
}

bool FrameStream::push(DecodedFrame frame) {
    std::unique_lock lock(mutex);
    // Wait while the furthest reader already has capacity frames ahead of it; laggards lose old frames.
    // Ahead of the readers once they play it: a loop readied during the intro waits for its turn, so that its
    // kept frames do not pile up beside the intro's.
    decodesAhead = keepFrames && everRead;
    room.wait(lock, [this] {
        if (stopping || (keepFrames && everRead)) {
            return true;
        }
        return producedCount - furthestReader() < capacity;
    });
    if (stopping) {
        return false;
    }
    frame.index = producedCount++;
    frames.push_back(std::move(frame));
    // Frames decoded ahead of every reader stay (the kept ones, or those from before the keeping stopped).
    const long furthest = furthestReader();
    while (!keepFrames && long(frames.size()) > capacity + 1 && frames.front().index < furthest - 1) {
        frames.pop_front();
        ++firstIndex;
    }
    for (auto &[id, reader] : readers) {
        if (reader.waiting && reader.notify) {
            reader.waiting = false;
            reader.notify();
        }
    }
    return true;
}

void FrameStream::notifyAll() {
    std::lock_guard lock(mutex);
    for (auto &[id, reader] : readers) {
        if (reader.notify) {
            reader.notify();
        }
    }
}

void FrameStream::run() {
    const QString name = QFileInfo(filePath).fileName();
    auto fail = [&](const QString &why) {
        logLine(QStringLiteral("Restova could not play %1: %2").arg(name, why));
        {
            std::lock_guard lock(mutex);
            isFailed = true;
            isFinished = true;
        }
        notifyAll();
    };

    const std::optional<FileIdentity> startIdentity = keepFrames ? identify(filePath) : std::nullopt;
    AVDictionary *options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext *rawFormat = nullptr;
    const QByteArray url = QByteArray("file:") + QFile::encodeName(filePath);
    int status = avformat_open_input(&rawFormat, url.constData(), nullptr, &options);
    av_dict_free(&options);
    if (status < 0) {
        fail(ffmpegErrorText(status));
        return;
    }
    FormatPointer format(rawFormat);
    // Probing decodes frames; skip it when the container's header already names the codec, size and frame rate.
    const bool described = std::any_of(format->streams, format->streams + format->nb_streams, [](AVStream *stream) {
        return stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && stream->codecpar->codec_id != AV_CODEC_ID_NONE &&
               stream->codecpar->width > 0 && stream->codecpar->height > 0 && stream->avg_frame_rate.num > 0;
    });
    if (!described && (status = avformat_find_stream_info(format.get(), nullptr)) < 0) {
        fail(ffmpegErrorText(status));
        return;
    }
    AVStream *video = nullptr;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        AVStream *stream = format->streams[i];
        const bool isVideo =
            stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC);
        if (isVideo && !video) {
            video = stream;
        } else {
            stream->discard = AVDISCARD_ALL;
        }
    }
    if (!video) {
        fail(QStringLiteral("no video stream"));
        return;
    }
    const AVCodec *codec = decoderFor(video->codecpar->codec_id);
    CodecPointer decoder(codec ? avcodec_alloc_context3(codec) : nullptr);
    if (!decoder) {
        fail(QStringLiteral("no decoder for %1").arg(QString::fromUtf8(avcodec_get_name(video->codecpar->codec_id))));
        return;
    }
    avcodec_parameters_to_context(decoder.get(), video->codecpar);
    decoder->thread_count = 2;
    if (codec->capabilities & AV_CODEC_CAP_DR1) {
        decoder->get_buffer2 = getHugePageBuffer;
    }
    // Where a codec can split one picture (ProRes), both threads work on the current frame: frame threading costs
    // as much CPU but holds every frame back by one per thread, which made the first frame and many others late.
    decoder->thread_type = (codec->capabilities & AV_CODEC_CAP_SLICE_THREADS) ? FF_THREAD_SLICE : FF_THREAD_FRAME;
    decoder->pkt_timebase = video->time_base;
    if ((status = avcodec_open2(decoder.get(), codec, nullptr)) < 0) {
        fail(ffmpegErrorText(status));
        return;
    }

    const double timeBase = av_q2d(video->time_base);
    const AVRational rate = av_guess_frame_rate(format.get(), video, nullptr);
    const double frameInterval = rate.num > 0 && rate.den > 0 ? av_q2d(av_inv_q(rate)) : 1.0 / 30.0;
    const AVCodecDescriptor *descriptor = avcodec_descriptor_get(video->codecpar->codec_id);
    const bool intraOnly = descriptor && (descriptor->props & AV_CODEC_PROP_INTRA_ONLY);
    const bool isQtrle = video->codecpar->codec_id == AV_CODEC_ID_QTRLE;
    const int64_t startPts = video->start_time != AV_NOPTS_VALUE ? video->start_time : 0;
    double containerDuration = std::numeric_limits<double>::quiet_NaN();
    if (video->duration != AV_NOPTS_VALUE && video->duration > 0) {
        containerDuration = double(video->duration) * timeBase;
    } else if (format->duration != AV_NOPTS_VALUE && format->duration > 0) {
        containerDuration = double(format->duration) / AV_TIME_BASE;
    }
    {
        std::lock_guard lock(mutex);
        interval = frameInterval;
        knownDuration = containerDuration;
    }

    PacketPointer packet(av_packet_alloc());
    FramePointer decoded(av_frame_alloc());
    FrameConverter converter;
    long frameCount = 0;
    double lastEnd = 0;
    double nextTime = 0;
    bool stopped = false;

    auto drain = [&]() -> bool {
        while (true) {
            const int received = avcodec_receive_frame(decoder.get(), decoded.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) {
                return true;
            }
            if (received < 0) {
                converter.markAllChanged();
                dropKeptFrames(); // a pass with a hole in it is not worth replaying
                return true; // a damaged frame; the next packet may decode again
            }
            DecodedFrame frame;
            const int64_t pts = decoded->best_effort_timestamp;
            frame.time = pts != AV_NOPTS_VALUE ? double(pts - startPts) * timeBase : nextTime;
            const int64_t duration = decodedFrameDuration(decoded.get());
            frame.duration = duration > 0 ? double(duration) * timeBase : frameInterval;
            nextTime = frame.time + frame.duration;
            ConvertedFrame converted;
            // A decoder threaded by frames hands out a frame a packet late, and the last ones after the final
            // packet; only QuickTime Animation (never threaded so) says which rows a frame changes.
            if (!isQtrle) {
                converter.markAllChanged();
            }
            const long long convertStart = threadCpuNanoseconds();
            const bool ok = converter.convert(*decoded, &converted);
            playbackStatistics().convertingNanoseconds += threadCpuNanoseconds() - convertStart;
            av_frame_unref(decoded.get());
            if (!ok) {
                converter.markAllChanged();
                dropKeptFrames();
                continue;
            }
            frame.image = std::move(converted.image);
            frame.placement = converted.placement;
            frame.frameSize = converted.frameSize;
            frame.changed = converted.changed;
            playbackStatistics().pixelsConverted += frame.image.width() * frame.image.height();
            if (playbackStatistics().framesDecoded++ == 0) {
                playbackStatistics().firstDecodedNanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                                   std::chrono::steady_clock::now().time_since_epoch())
                                                                   .count();
            }
            lastEnd = std::max(lastEnd, frame.time + frame.duration);
            ++frameCount;
            keep(frame);
            if (!push(std::move(frame))) {
                stopped = true;
                return false;
            }
        }
    };

    QString readError;
    double secondsPerFrame = 0; // decoding and converting one frame, smoothed
    while (true) {
        status = av_read_frame(format.get(), packet.get());
        if (status == AVERROR_EOF) {
            break;
        }
        if (status < 0) {
            readError = ffmpegErrorText(status);
            break;
        }
        if (packet->stream_index != video->index) {
            av_packet_unref(packet.get());
            continue;
        }
        // Behind the readers' clock, frames that do not depend on each other are skipped rather than shown late,
        // so a video that decodes slower than real time still ends on time.
        // A frame is worth decoding only if it can be ready by its time, judging by how long frames have taken.
        if (intraOnly && frameCount > 0 && packet->pts != AV_NOPTS_VALUE &&
            double(packet->pts - startPts) * timeBase < furthestPosition.load() + secondsPerFrame) {
            av_packet_unref(packet.get());
            playbackStatistics().framesSkipped++;
            dropKeptFrames();
            continue;
        }
        // QuickTime Animation rewrites only some rows of the previous picture, and says which.
        int firstRow = 0, rowCount = 0;
        if (isQtrle && qtrleChangedRows(packet->data, packet->size, video->codecpar->height, &firstRow, &rowCount)) {
            converter.markChanged(firstRow, rowCount);
        } else {
            converter.markAllChanged();
        }
        const auto started = std::chrono::steady_clock::now();
        if (avcodec_send_packet(decoder.get(), packet.get()) < 0) {
            converter.markAllChanged();
        }
        av_packet_unref(packet.get());
        const long before = frameCount;
        if (!drain()) {
            break;
        }
        if (frameCount > before) {
            const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            secondsPerFrame = secondsPerFrame * 0.8 + took * 0.2;
        }
    }
    if (!stopped) {
        avcodec_send_packet(decoder.get(), nullptr);
        drain();
    }
    if (stopped) {
        return;
    }
    if (frameCount == 0 || !readError.isEmpty()) {
        // A file that breaks off is not played to its end.
        fail(readError.isEmpty() ? QStringLiteral("no frame could be decoded") : readError);
        return;
    }
    double finalDuration = 0;
    {
        std::lock_guard lock(mutex);
        if (!std::isfinite(knownDuration) || knownDuration <= 0) {
            knownDuration = lastEnd;
        }
        finalDuration = knownDuration;
    }
    // Before the stream says it has finished: the player then readies the next pass, which replays these.
    publishKeptFrames(finalDuration, startIdentity);
    {
        std::lock_guard lock(mutex);
        isFinished = true;
    }
    notifyAll();
}

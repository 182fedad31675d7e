/*
 * Keeps QuickTime Animation copies of ProRes and PNG videos and chooses between copy and original
 * when a video is to be played. Building goes through preparePlaybackCopy, which tests the source,
 * transcodes it under a temporary name, checks the result and renames it into place. playedFileFor
 * builds nothing: it looks for the copy that belongs to the source's present version and remembers
 * the answer per path. Both derive the copy's name from a stem computed from the source, and both
 * accept a copy by the same copyIsValid test. Builds run under one mutex; the remembered answers
 * have another.
 */
#include "platform/PlaybackCopy.h"

#include "media/FfmpegSupport.h"
#include "media/FrameConversion.h"
#include "media/PlaybackCopyUse.h"
#include "platform/Log.h"
#include "platform/PlaybackCopyKey.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <map>
#include <tuple>
#include <utility>
#include <mutex>
#include <sys/stat.h>

namespace {

// Returns an empty pointer when the file cannot be opened. The whitelist holds FFmpeg to local
// files, even if the container refers to something elsewhere, and the "file:" prefix keeps a path
// with a colon in it from being read as a protocol name.
FormatPointer openInput(const QString &path) {
    AVDictionary *options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext *raw = nullptr;
    const QByteArray url = QByteArray("file:") + QFile::encodeName(path);
    const int status = avformat_open_input(&raw, url.constData(), nullptr, &options);
    // FFmpeg leaves the options it did not use in the dictionary, so it is freed on success and on
    // failure alike. The context needs no such care: avformat_open_input frees it itself when it
    // fails.
    av_dict_free(&options);
    return status < 0 ? FormatPointer() : FormatPointer(raw);
}

// Cover art is stored as a video stream with the attached-picture flag, so it is passed over. The
// result belongs to the format context and must not outlive it; null means there is no real video.
AVStream *firstVideo(AVFormatContext &format) {
    for (unsigned i = 0; i < format.nb_streams; ++i) {
        AVStream *stream = format.streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            return stream;
        }
    }
    return nullptr;
}

// Intra-only codecs whose every frame is a whole picture to decode, in a QuickTime file.
bool needsCopy(const QString &source) {
    FormatPointer format = openInput(source);
    // The demuxer's name is a comma-separated list covering the whole family (mov, mp4 and
    // others), hence a substring test rather than a comparison.
    if (!format || !std::strstr(format->iformat->name, "mov")) {
        return false;
    }
    const AVStream *video = firstVideo(*format);
    return video && (video->codecpar->codec_id == AV_CODEC_ID_PRORES || video->codecpar->codec_id == AV_CODEC_ID_PNG);
}

// The file's top-level boxes fill it exactly and include the index and the samples: a copy cut short or padded
// fails this before FFmpeg, which opens some cut files, sees it.
bool boxesFillFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const qint64 size = file.size();
    qint64 offset = 0;
    bool index = false, samples = false;
    while (offset < size) {
        if (!file.seek(offset)) {
            return false;
        }
        // A box starts with a 4-byte big-endian size and a 4-byte type; the other 8 bytes matter
        // only to a box with a 64-bit size. A short last box may give fewer than 16 bytes, so only
        // 8 are demanded here.
        const QByteArray header = file.read(16);
        if (header.size() < 8) {
            return false;
        }
        const auto byte = [&](int i) { return quint64(quint8(header[i])); };
        // Bytes 00 00 00 14 give 20, so the next header is looked for 20 bytes further on. The
        // value 1 is an escape: the real size then follows the type as 8 bytes.
        quint64 boxSize = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
        if (boxSize == 1) {
            if (header.size() < 16) {
                return false;
            }
            boxSize = 0;
            for (int i = 8; i < 16; ++i) {
                boxSize = boxSize << 8 | byte(i);
            }
        }
        // A size below 8 could not hold its own header, and 0 would keep the loop in place
        // forever. The upper bound catches a box running past the end of the file, and also keeps
        // the cast and the addition to offset within range. The format's "size 0, up to the end"
        // form is refused too.
        if (boxSize < 8 || boxSize > quint64(size - offset)) {
            return false;
        }
        const QByteArray type = header.mid(4, 4);
        index |= type == "moov";
        samples |= type == "mdat";
        offset += qint64(boxSize);
    }
    return offset == size && index && samples;
}

// A copy is whole when its boxes fill it, it opens as QuickTime Animation, and every sample its index names lies
// inside the file.
bool copyIsValid(const QString &copy) {
    struct stat status {};
    // The cheap checks come first, so a missing or truncated copy is turned down without FFmpeg
    // opening it. The size from this stat is also the limit for the sample check at the end.
    if (::stat(QFile::encodeName(copy).constData(), &status) != 0 || !S_ISREG(status.st_mode) ||
        !boxesFillFile(copy)) {
        return false;
    }
    FormatPointer format = openInput(copy);
    if (!format) {
        return false;
    }
    AVStream *video = firstVideo(*format);
    if (!video || video->codecpar->codec_id != AV_CODEC_ID_QTRLE || video->codecpar->width <= 0 ||
        video->codecpar->height <= 0) {
        return false;
    }
    const int entries = avformat_index_get_entries_count(video);
    if (entries <= 0) {
        return false;
    }
    // Samples need not be in file order, so the furthest end is searched for instead of trusting
    // the last entry. With a sample at 900 of 200 bytes, end is 1100, and a file of 1000 bytes is
    // refused.
    int64_t end = 0;
    for (int i = 0; i < entries; ++i) {
        const AVIndexEntry *entry = avformat_index_get_entry(video, i);
        end = std::max<int64_t>(end, entry->pos + entry->size);
    }
    return end <= status.st_size;
}

// Frees a muxing context on every way out of transcode. avformat_free_context does not close the
// file behind pb, so that is done first; avio_closep sets pb to null, which is why a context whose
// file was already closed passes through here without a second close.
struct OutputCloser {
    void operator()(AVFormatContext *context) const {
        if (context && context->pb) {
            avio_closep(&context->pb);
        }
        avformat_free_context(context);
    }
};

// Decodes source and writes its pictures as QuickTime Animation (argb) to target, with the source's timing. The
// pictures go through the same conversion as playback of the source, so the copy shows what the source would.
std::optional<QString> transcode(const QString &source, const QString &target) {
    // An empty result means success; otherwise the text says why it failed. Failing midway may
    // leave a partial file at target, which the caller removes.
    FormatPointer input = openInput(source);
    if (!input) {
        return QStringLiteral("cannot open the source");
    }
    if (const int found = avformat_find_stream_info(input.get(), nullptr); found < 0) {
        return ffmpegErrorText(found);
    }
    AVStream *video = firstVideo(*input);
    if (!video) {
        return QStringLiteral("no video stream");
    }
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        if (input->streams[i] != video) {
            // Lets the demuxer skip audio and other tracks, so their data need not be read. The
            // reading loop still compares the stream index, since discarding is only a request.
            input->streams[i]->discard = AVDISCARD_ALL;
        }
    }
    const AVCodec *decoderCodec = avcodec_find_decoder(video->codecpar->codec_id);
    CodecPointer decoder(decoderCodec ? avcodec_alloc_context3(decoderCodec) : nullptr);
    if (!decoder) {
        return QStringLiteral("no decoder");
    }
    avcodec_parameters_to_context(decoder.get(), video->codecpar);
    // Tells the decoder the unit of the packet timestamps, from which it works out
    // best_effort_timestamp below.
    decoder->pkt_timebase = video->time_base;
    decoder->thread_count = 2;
    // Slices where the codec splits its pictures (ProRes): frame threads would hold a 16 MB picture per thread.
    decoder->thread_type = (decoderCodec->capabilities & AV_CODEC_CAP_SLICE_THREADS) ? FF_THREAD_SLICE : FF_THREAD_FRAME;
    if (const int opened = avcodec_open2(decoder.get(), decoderCodec, nullptr); opened < 0) {
        return ffmpegErrorText(opened);
    }
    const int width = video->codecpar->width;
    const int height = video->codecpar->height;

    AVFormatContext *rawOutput = nullptr;
    if (const int allocated = avformat_alloc_output_context2(&rawOutput, nullptr, "mov", nullptr); allocated < 0) {
        return ffmpegErrorText(allocated);
    }
    std::unique_ptr<AVFormatContext, OutputCloser> output(rawOutput);
    const AVCodec *encoderCodec = avcodec_find_encoder(AV_CODEC_ID_QTRLE);
    if (!encoderCodec) {
        return QStringLiteral("no QuickTime Animation encoder");
    }
    CodecPointer encoder(avcodec_alloc_context3(encoderCodec));
    AVStream *stream = avformat_new_stream(rawOutput, nullptr);
    PacketPointer packet(av_packet_alloc());
    FramePointer decoded(av_frame_alloc());
    FramePointer canvas(av_frame_alloc());
    if (!encoder || !stream || !packet || !decoded || !canvas) {
        return ffmpegErrorText(AVERROR(ENOMEM));
    }
    encoder->width = width;
    encoder->height = height;
    // Four bytes per pixel with alpha first; the pixel loop below writes exactly this order.
    encoder->pix_fmt = AV_PIX_FMT_ARGB;
    // Sharing the source's time base lets decoded timestamps go to the encoder unchanged, so
    // uneven frame spacing survives.
    encoder->time_base = video->time_base;
    const AVRational rate = av_guess_frame_rate(input.get(), video, nullptr);
    encoder->framerate = rate;
    // One key frame: every later frame stores only the rows that changed, which is what makes the copy cheap.
    encoder->gop_size = 100000;
    // Has to be set before the encoder is opened, because it decides whether the codec's header
    // data goes to the container or into the packets.
    if (rawOutput->oformat->flags & AVFMT_GLOBALHEADER) {
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    if (const int opened = avcodec_open2(encoder.get(), encoderCodec, nullptr); opened < 0) {
        return ffmpegErrorText(opened);
    }
    // Done after opening, when the encoder has filled in the parameters and any extra data the
    // container has to store.
    avcodec_parameters_from_context(stream->codecpar, encoder.get());
    stream->time_base = video->time_base;
    stream->avg_frame_rate = rate;
    if (const int opened = avio_open(&rawOutput->pb, QFile::encodeName(target).constData(), AVIO_FLAG_WRITE);
        opened < 0) {
        return ffmpegErrorText(opened);
    }
    if (const int header = avformat_write_header(rawOutput, nullptr); header < 0) {
        return ffmpegErrorText(header);
    }
    canvas->format = AV_PIX_FMT_ARGB;
    canvas->width = width;
    canvas->height = height;

    // Uses the same packet as the reading loop. That works because the loop unreferences its
    // packet before any draining starts.
    auto drainEncoder = [&] { return writeReadyPackets(encoder.get(), packet.get(), stream, rawOutput); };
    FrameConverter converter;
    int64_t lastPts = AV_NOPTS_VALUE;
    int64_t frames = 0;
    // Takes every picture the decoder has ready, turns each into a full canvas and encodes it. An
    // empty result means to carry on: EAGAIN (more packets wanted) and EOF (flushed) are both
    // normal ends.
    auto drainDecoder = [&]() -> std::optional<QString> {
        while (true) {
            const int received = avcodec_receive_frame(decoder.get(), decoded.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) {
                return std::nullopt;
            }
            if (received < 0) {
                return ffmpegErrorText(received); // a damaged source is played as it is, not copied
            }
            ConvertedFrame converted;
            converter.markAllChanged(); // the source tells nothing of which rows changed
            const bool ok = converter.convert(*decoded, &converted);
            // Read before the unref, which resets the frame's fields along with its buffers.
            int64_t pts = decoded->best_effort_timestamp;
            av_frame_unref(decoded.get());
            if (!ok) {
                return QStringLiteral("a frame could not be converted");
            }
            // Timestamps must rise strictly for the muxer. A frame without one, or one not above
            // its predecessor, is put one tick after it: after 40, another 40 becomes 41. A first
            // frame without a timestamp starts at 0.
            if (pts == AV_NOPTS_VALUE || (lastPts != AV_NOPTS_VALUE && pts <= lastPts)) {
                pts = lastPts == AV_NOPTS_VALUE ? 0 : lastPts + 1;
            }
            lastPts = pts;
            // The encoder may hold on to the previous canvas, so each frame gets a fresh one.
            av_frame_unref(canvas.get());
            // The unref has cleared these, and av_frame_get_buffer needs them to work out the size
            // of the buffer.
            canvas->format = AV_PIX_FMT_ARGB;
            canvas->width = width;
            canvas->height = height;
            if (const int allocated = av_frame_get_buffer(canvas.get(), 0); allocated < 0) {
                return ffmpegErrorText(allocated);
            }
            for (int y = 0; y < height; ++y) {
                // A new buffer has undefined contents, while the converted image may cover only
                // part of the picture. Zeroing makes the rest fully transparent. Rows are
                // addressed through linesize since they may be padded beyond 4 * width.
                std::memset(canvas->data[0] + qsizetype(y) * canvas->linesize[0], 0, size_t(4) * size_t(width));
            }
            if (!converted.image.isNull()) {
                // QuickTime Animation stores straight alpha; playback premultiplies it again.
                const QImage straight = converted.image.convertToFormat(QImage::Format_ARGB32);
                // Clips the image to the canvas, and the source pointer below moves by the same
                // amount. With a placement starting at x = -2, area starts at 0 and reading begins
                // at pixel 2 of the row. Without any overlap the rectangle is empty and the loop
                // does not run.
                const QRect area = converted.placement & QRect(0, 0, width, height);
                for (int y = area.top(); y <= area.bottom(); ++y) {
                    const auto *from = reinterpret_cast<const QRgb *>(straight.constScanLine(y - converted.placement.top())) +
                                       (area.left() - converted.placement.left());
                    uint8_t *to = canvas->data[0] + qsizetype(y) * canvas->linesize[0] + qsizetype(4) * area.left();
                    for (int x = 0; x < area.width(); ++x, to += 4) {
                        // QRgb is a number whose byte order in memory depends on the machine, so
                        // the channels are written one by one instead of copying the row.
                        const QRgb pixel = from[x];
                        to[0] = uint8_t(qAlpha(pixel));
                        to[1] = uint8_t(qRed(pixel));
                        to[2] = uint8_t(qGreen(pixel));
                        to[3] = uint8_t(qBlue(pixel));
                    }
                }
            }
            canvas->pts = pts;
            ++frames;
            if (const int sent = avcodec_send_frame(encoder.get(), canvas.get()); sent < 0) {
                return ffmpegErrorText(sent);
            }
            // Draining after each frame leaves the encoder ready to accept the next one.
            if (auto problem = drainEncoder()) {
                return problem;
            }
        }
    };
    while (true) {
        const int read = av_read_frame(input.get(), packet.get());
        if (read == AVERROR_EOF) {
            break;
        }
        if (read < 0) {
            return ffmpegErrorText(read);
        }
        if (packet->stream_index != video->index) {
            av_packet_unref(packet.get());
            continue;
        }
        // The decoder was drained after the previous packet, so it has room for this one and
        // EAGAIN is not expected; any negative status ends the copy.
        const int sent = avcodec_send_packet(decoder.get(), packet.get());
        av_packet_unref(packet.get());
        if (sent < 0) {
            return ffmpegErrorText(sent);
        }
        if (auto problem = drainDecoder()) {
            return problem;
        }
    }
    // A null packet marks the end of input and makes the decoder give up the frames it still
    // holds. Without it, the last pictures kept back by threading would be missing from the copy.
    avcodec_send_packet(decoder.get(), nullptr);
    if (auto problem = drainDecoder()) {
        return problem;
    }
    if (frames == 0) {
        return QStringLiteral("no frame could be decoded");
    }
    // The same flush for the encoder; it must come before the trailer, after which no packet can
    // be written.
    avcodec_send_frame(encoder.get(), nullptr);
    if (auto problem = drainEncoder()) {
        return problem;
    }
    // The trailer completes the index. Until it is written the file has no "moov" box and would
    // fail boxesFillFile.
    if (const int trailer = av_write_trailer(rawOutput); trailer < 0) {
        return ffmpegErrorText(trailer);
    }
    // Writes are buffered, so a full disk may show only now. The error is read between flush and
    // close because closing frees pb and sets it to null.
    avio_flush(rawOutput->pb);
    const int error = rawOutput->pb->error;
    const int closed = avio_closep(&rawOutput->pb);
    if (error < 0) {
        return ffmpegErrorText(error);
    }
    if (closed < 0) {
        return ffmpegErrorText(closed);
    }
    return std::nullopt;
}

// Older copies and markers of the same source, left by earlier versions of it.
void removeOtherVersions(const QString &stem) {
    // The part before the first dash is shared by all versions of one source. For a stem "abc-12",
    // everything matching "abc-*" is looked at.
    const QString place = stem.section(QLatin1Char('-'), 0, 0);
    QDir folder(playbackCopyFolder());
    const QStringList names = folder.entryList({place + QStringLiteral("-*")}, QDir::Files | QDir::Hidden);
    for (const QString &name : names) {
        // completeBaseName drops only the last suffix. For the stem "abc-12", "abc-12.x" stays,
        // while "abc-11.x" goes, and so does a leftover "abc-12.x.part", whose base is "abc-12.x".
        if (QFileInfo(name).completeBaseName() != stem) {
            folder.remove(name);
        }
    }
}

// Only the first failure to write a cache folder is logged: a full or read-only disk would say the same for every
// video at every start.
void logWriteFailure(const QString &source, const QString &why) {
    static std::mutex mutex;
    static QString loggedFolder;
    std::lock_guard lock(mutex);
    // The exchange stores the present folder and yields the previous one. The first failure
    // differs and is logged, later ones in that folder are equal and stay silent, and a changed
    // folder is logged once again.
    if (std::exchange(loggedFolder, playbackCopyFolder()) != playbackCopyFolder()) {
        logLine(QStringLiteral("Restova could not keep a quicker copy of %1 (%2); it plays the original")
                    .arg(QFileInfo(source).fileName(), why));
    }
}

std::mutex preparing; // one copy at a time: they are large, and two builds of one source would race

} // namespace

// Blocks until the copy exists, is found unnecessary or has failed, so a call can take as long as
// a whole transcode, plus the wait for another caller's build. A source that needs no copy returns
// the outcome as it was constructed.
PlaybackCopyOutcome preparePlaybackCopy(const QString &source) {
    std::lock_guard lock(preparing);
    PlaybackCopyOutcome outcome;
    const std::optional<QString> stem = playbackCopyStem(source);
    if (!stem) {
        return outcome; // nothing to read; playback reports it
    }
    const QString copy = playbackCopyFile(*stem);
    // Tested first, so an existing copy settles the matter without opening the source.
    if (copyIsValid(copy)) {
        outcome.kind = PlaybackCopyOutcome::Kind::present;
        return outcome;
    }
    const QString marker = playbackPlainMarker(*stem);
    if (!needsCopy(source)) {
        // The marker is an empty file whose existence is all that counts. Older versions are
        // cleared only when it is first made, so later calls for the same version leave the folder
        // alone.
        if (!QFileInfo::exists(marker) && QDir().mkpath(playbackCopyFolder())) {
            removeOtherVersions(*stem);
            QFile(marker).open(QIODevice::WriteOnly);
        }
        return outcome;
    }
    QElapsedTimer timer;
    timer.start();
    if (!QDir().mkpath(playbackCopyFolder())) {
        outcome.kind = PlaybackCopyOutcome::Kind::failed;
        outcome.detail = QStringLiteral("cannot create %1").arg(playbackCopyFolder());
        logWriteFailure(source, outcome.detail);
        return outcome;
    }
    removeOtherVersions(*stem);
    QFile::remove(copy); // one that failed the check above
    // Written under a temporary name and renamed when whole, so a copy in progress or cut short is never played.
    const QString temporary = copy + QStringLiteral(".part");
    std::optional<QString> problem = transcode(source, temporary);
    // Transcoding without an error is not enough: the file must pass the same test that playback
    // will apply, or it would be built here and then rejected there.
    if (!problem && !copyIsValid(temporary)) {
        problem = QStringLiteral("the copy does not read back");
    }
    // Both names are in the same folder, so the rename puts the finished file in place in one
    // step.
    if (!problem && ::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(copy).constData()) != 0) {
        problem = QString::fromLocal8Bit(std::strerror(errno));
    }
    // After a successful rename nothing is left under this name; after a failure this removes the
    // partial file.
    QFile::remove(temporary);
    outcome.seconds = double(timer.nsecsElapsed()) / 1e9;
    if (problem) {
        outcome.kind = PlaybackCopyOutcome::Kind::failed;
        outcome.detail = *problem;
        logWriteFailure(source, *problem);
        return outcome;
    }
    // The source may have changed while it was copied; the copy is then of neither version.
    if (playbackCopyStem(source) != stem) {
        // The stem is computed anew and compared with the one taken at the start. It also differs
        // when the source can no longer be read, so the copy is dropped in that case as well.
        QFile::remove(copy);
        outcome.kind = PlaybackCopyOutcome::Kind::failed;
        outcome.detail = QStringLiteral("the source changed while it was copied");
        return outcome;
    }
    outcome.kind = PlaybackCopyOutcome::Kind::built;
    logLine(QStringLiteral("Restova made a quicker copy of %1 in %2 s")
                .arg(QFileInfo(source).fileName())
                .arg(outcome.seconds, 0, 'f', 1));
    return outcome;
}

// Answers from memory only if both the source's stat data and the copy's size and modification
// time are as they were. Any doubt leads back to the source itself, and a stat failure is not
// remembered.
QString playedFileFor(const QString &source) {
    struct Known {
        long long size, modifiedSeconds, modifiedNanoseconds, changedSeconds, changedNanoseconds;
        unsigned long long inode;
        QString played;
        QString copy; // where a copy of this version would be
        long long copySize = -1, copyModified = -1; // of the copy when it was checked
    };
    // A missing file gives (-1, -1), which no existing file's size can match. "No copy" can
    // therefore be remembered too, and the answer expires as soon as one appears.
    const auto copyVersion = [](const QString &copy) {
        struct stat status {};
        return ::stat(QFile::encodeName(copy).constData(), &status) == 0
                   ? std::pair<long long, long long>(status.st_size, status.st_mtim.tv_sec * 1000000000LL +
                                                                         status.st_mtim.tv_nsec)
                   : std::pair<long long, long long>(-1, -1);
    };
    static std::mutex mutex;
    static std::map<QString, Known> known;
    struct stat status {};
    if (::stat(QFile::encodeName(source).constData(), &status) != 0) {
        return source;
    }
    const Known now{status.st_size,          status.st_mtim.tv_sec, status.st_mtim.tv_nsec, status.st_ctim.tv_sec,
                    status.st_ctim.tv_nsec, status.st_ino,         QString(),             QString()};
    auto same = [&](const Known &a) {
        // The change time and inode are compared as well, since a file replaced by another can
        // keep its size and modification time.
        return a.size == now.size && a.modifiedSeconds == now.modifiedSeconds &&
               a.modifiedNanoseconds == now.modifiedNanoseconds && a.changedSeconds == now.changedSeconds &&
               a.changedNanoseconds == now.changedNanoseconds && a.inode == now.inode;
    };
    {
        std::lock_guard lock(mutex);
        // Asked again when the copy has been made, changed or removed since.
        if (auto found = known.find(source); found != known.end() && same(found->second) &&
                                             copyVersion(found->second.copy) ==
                                                 std::pair(found->second.copySize, found->second.copyModified)) {
            return found->second.played;
        }
    }
    // The lock is not held while the copy is checked, so a slow read does not hold up callers
    // asking for other videos. Two threads may then check the same source at once, and the later
    // entry stays.
    QString played = source;
    QString copy;
    if (const std::optional<QString> stem = playbackCopyStem(source)) {
        copy = playbackCopyFile(*stem);
        if (QFileInfo::exists(copy)) {
            if (copyIsValid(copy)) {
                played = copy;
            } else {
                // Broken (cut short, overwritten): the next preparation builds it again.
                logLine(QStringLiteral("Restova found a broken copy of %1 and plays the original")
                            .arg(QFileInfo(source).fileName()));
                QFile::remove(copy);
            }
        }
    }
    Known entry = now;
    entry.played = played;
    entry.copy = copy;
    std::tie(entry.copySize, entry.copyModified) = copyVersion(copy);
    std::lock_guard lock(mutex);
    known[source] = entry;
    return played;
}

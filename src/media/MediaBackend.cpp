/*
 * Hands the caller sole ownership of a new FFmpeg backend.
 */
#include "media/FfmpegMedia.h"

std::unique_ptr<MediaBackend> makeMediaBackend() {
    return std::make_unique<FfmpegMediaBackend>();
}

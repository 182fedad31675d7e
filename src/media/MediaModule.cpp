#include "media/MediaModule.h"

#include "media/FrameStream.h"

// The one symbol the module exports; everything else in it is hidden.
extern "C" __attribute__((visibility("default"))) const MediaModuleFunctions *restova_media_module() {
    static const MediaModuleFunctions functions{mediaModuleVersion, &probeVideo, &probeVideoFile,
                                                &FrameStream::acquire, &preparePlaybackCopy};
    return &functions;
}

#pragma once
// The platform-player back end's private record: the media loader, the playback whose audio-track
// table routes the clip's audio (the loader's taps reach it through here), whether the clip was
// opened as a file region, and the blitter that shows the loader's frames. The loader's tests
// make a bare record with only the playback set.
#include <cstdint>
#include <memory>
#include "engine/video/platform/PixelBufferBlitter.h"
#include "platform/pal/MediaAsset.h"

class AVFoundationMediaLoader;
class Texture;
class VideoPlayback;

struct PlayerPriv
{
    PlayerPriv() = default;
    // Makes the loader (initWithPlayerPriv:hasSplitAlpha:); status 8 without the decode material.
    PlayerPriv(VideoPlayback* owner, bool splitAlpha);
    ~PlayerPriv();
    PlayerPriv(const PlayerPriv&) = delete;
    PlayerPriv& operator=(const PlayerPriv&) = delete;

    // The frame of the clip time into the texture; the frame index when wanted.
    bool CopyFrame(Texture* texture, const pal::CMTime& time, int64_t* frameIndex);

    std::shared_ptr<AVFoundationMediaLoader> loader;
    VideoPlayback* playback = nullptr;
    bool openedFromFileRegion = false;
    PixelBufferBlitter blitter;
};

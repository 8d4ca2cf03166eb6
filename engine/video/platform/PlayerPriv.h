#pragma once
// The platform-player back end's private record, as the media loader sees it: the playback whose
// audio-track table routes the clip's audio.
class VideoPlayback;

struct PlayerPriv
{
    VideoPlayback* playback = nullptr;
};

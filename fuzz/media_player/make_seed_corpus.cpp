// Writes the media player fuzz target's seeds: small MP4 clips encoded with libavcodec (with and
// without the AAC track, a few sizes), one whose bytes 200 to 399 are overwritten, and one whose
// reads fail from the middle of its media data on (the "STAL" trailer the target reads): the
// decode thread stalls while the item is closed. Then H.264/AAC clips of 320 x 240 with 200
// random bytes written over them after offset 200 (seeds 7, 20 and 121) and one whose picture times go
// back (the frame lookup must not wait for a later picture on a full queue).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/platform/pal/MediaTestClips.h"
#include "tools/sample/SampleMovieWriter.h"

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    struct Seed
    {
        const char* name;
        int width, height, frames;
        bool audio;
    };
    const Seed seeds[] = {{"bars_32x32_3_audio.mp4", 32, 32, 3, true},
                          {"bars_48x16_4.mp4", 48, 16, 4, false},
                          {"bars_16x16_2.mp4", 16, 16, 2, false}};
    for (const Seed& s : seeds)
    {
        samplemovie::MovieOptions o;
        o.width = s.width;
        o.height = s.height;
        o.frames = s.frames;
        o.fps = 10;
        o.audio = s.audio;
        o.bitRate = 20000;
        if (!samplemovie::WriteMovieFile(std::string(argv[1]) + "/" + s.name, samplemovie::MakeMovie(o)))
            return 1;
    }
    samplemovie::MovieOptions damaged;
    damaged.width = 32;
    damaged.height = 32;
    damaged.frames = 12;
    damaged.fps = 10;
    damaged.bitRate = 20000;
    std::vector<uint8_t> bytes = samplemovie::MakeMovie(damaged);
    if (bytes.size() < 400)
        return 1;
    std::memset(bytes.data() + 200, 0xA5, 200);
    if (!samplemovie::WriteMovieFile(std::string(argv[1]) + "/bars_32x32_12_audio_damaged.mp4", bytes))
        return 1;
    // Once the item is ready, reads fail from a quarter of the media data to the index at the
    // end, ahead of the frames decoded so far.
    std::vector<uint8_t> stalling = samplemovie::MakeMovie(damaged);
    size_t index = stalling.size();
    for (size_t i = 4; i + 4 <= stalling.size(); ++i)
        if (std::memcmp(stalling.data() + i, "moov", 4) == 0)
            index = i - 4;
    const uint32_t from = uint32_t(index / 4), to = uint32_t(index);
    const uint8_t trailer[12] = {'S',          'T',          'A',           'L',
                                 uint8_t(from), uint8_t(from >> 8), uint8_t(from >> 16), uint8_t(from >> 24),
                                 uint8_t(to),   uint8_t(to >> 8),   uint8_t(to >> 16),   uint8_t(to >> 24)};
    stalling.insert(stalling.end(), trailer, trailer + 12);
    if (!samplemovie::WriteMovieFile(std::string(argv[1]) + "/bars_32x32_12_audio_stalling.mp4", stalling))
        return 1;
    for (uint32_t seed : {7u, 20u, 121u})
    {
        mediatestclips::ClipSpec spec;
        spec.audioChannels = 2;
        spec.maxBFrames = 3;
        const std::vector<uint8_t> clip = mediatestclips::MakeClip(spec);
        if (clip.empty() || !samplemovie::WriteMovieFile(std::string(argv[1]) + "/h264_aac_320x240_damaged_" +
                                                             std::to_string(seed) + ".mp4",
                                                         mediatestclips::Damage(clip, seed)))
            return 1;
    }
    mediatestclips::ClipSpec back;
    back.codec = AV_CODEC_ID_MPEG4;
    back.width = 32;
    back.height = 32;
    back.frames = 12;
    for (int i = 0; i < 12; ++i)
        back.presentationTimes.push_back(i == 1 ? 3000 : i * 20);
    if (!samplemovie::WriteMovieFile(std::string(argv[1]) + "/times_backwards.mp4", mediatestclips::MakeClip(back)))
        return 1;
    return 0;
}

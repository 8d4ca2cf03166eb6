// Writes the media player fuzz target's seeds: small MP4 clips encoded with libavcodec (with and
// without the AAC track, a few sizes), and one whose bytes 200 to 399 are overwritten (its
// demuxer fails reads mid-clip: the decode thread stalls while the item is closed).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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
    return 0;
}

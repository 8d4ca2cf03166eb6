#pragma once
// MP4 clips made with libavcodec's own encoders at generation time: MPEG-4 Part 2 video of solid
// colour frames (the eight-colour "bars" table, one colour per frame) and an AAC stereo tone,
// muxed by libavformat into memory through an I/O context of ours.
#include <cstdint>
#include <string>
#include <vector>

namespace samplemovie
{
struct MovieOptions
{
    int width = 160;
    int height = 96;
    int fps = 30;
    int frames = 90;
    int bitRate = 400000;
    bool audio = true;
    int audioRate = 44100;
    double toneHz = 440.0;
    // > 1: each colour holds for this many frames.
    int framesPerColour = 1;
};

struct Rgb
{
    uint8_t r, g, b;
};
// The colour of frame `index` (the table repeats every 8 colours).
Rgb MovieFrameColour(uint64_t index, int framesPerColour = 1);

// The file's bytes; empty when an encoder or the muxer is missing or fails.
std::vector<uint8_t> MakeMovie(const MovieOptions& options);
bool WriteMovieFile(const std::string& path, const std::vector<uint8_t>& bytes);
} // namespace samplemovie

#pragma once
// Small WebM clips for the sample project, the tests, the fuzz seeds and the benchmarks, made with
// the libraries themselves: VP8 frames from libvpx's encoder, Vorbis packets from libvorbis's encoder, and a
// small EBML writer of the tests' own (the packaged libwebm ships no muxer headers). Each video
// frame is a solid colour from an 8-entry table; the Vorbis track is a stereo 440 Hz tone.
#include <cstdint>
#include <string>
#include <vector>

namespace webmtest
{
struct Rgb
{
    uint8_t r, g, b;
};
// The colour of frame `index` (the table repeats every 8 frames).
Rgb FrameColour(uint64_t index);
// The alpha value of frame `index` in clips with alpha.
uint8_t FrameAlpha(uint64_t index);

enum class AudioKind
{
    kVorbis,
    kOpus, // an "A_OPUS" track with a dummy private block: the reader does not decode it
};

struct ClipOptions
{
    int width = 160;
    int height = 96;
    double fps = 30.0;
    int frames = 90;
    bool alpha = false;        // AlphaMode 1, the alpha frame in each block group's addition
    bool split = false;        // the colour image left, its alpha (grey) right: coded width x2
    bool live = false;         // no duration, no cues, no default duration, no frame rate
    bool cues = true;
    bool writeDuration = true;
    bool defaultDuration = true;
    double frameRateElement = 0.0; // written as the track's FrameRate when > 0
    int framesPerBlock = 1;        // >1: consecutive video frames laced into one block
    double clusterSeconds = 1.0;   // a new cluster (with a key frame) every this long
    std::string videoCodecId = "V_VP8";
    bool secondVideoTrackFirst = false; // a non-VP8 video track listed before the VP8 one
    std::vector<AudioKind> audio;
    std::string language = "eng"; // of the audio tracks; empty: none written
    int audioRate = 44100;
    int audioChannels = 2;
    double toneHz = 440.0;
    // Channel c of the Vorbis track (in Vorbis order) at amplitude 0.08 x (c + 1) rather than
    // every channel at 0.5.
    bool distinctChannels = false;
    double durationSeconds = -1.0; // >= 0: written in place of frames / fps
    int declaredWidth = 0;         // > 0: the track's pixel width in place of the coded width
    int declaredHeight = 0;        // > 0: the track's pixel height in place of the height
    int declaredDisplayWidth = 0;  // > 0: the track's display width in place of the width
    bool longComment = false;      // a Vorbis comment header of more than 255 bytes
    // Timestamps of the video blocks in ms; empty: frame i at i * 1000 / fps.
    std::vector<int64_t> videoTimesMs;
    // Frames of a checker of 2 x 2 chroma cells in two colours of the table (and a luma ramp)
    // rather than one solid colour: neighbouring chroma samples differ everywhere.
    bool checker = false;
    // Raw elements written first in the segment, before its information (hostile nesting).
    std::vector<uint8_t> segmentPrefix;
};

// `videoFrames`, when given, receives each encoded VP8 frame (colour only) in order.
std::vector<uint8_t> MakeClip(const ClipOptions& options, std::vector<std::vector<uint8_t>>* videoFrames = nullptr);

// The named clips: "bars", "alpha", "split", "live", "twotracks".
std::vector<uint8_t> MakeNamedClip(const std::string& name);

// The Matroska "A_VORBIS" private data of the three header packets (Xiph lacing).
std::vector<uint8_t> XiphLace(const std::vector<std::vector<uint8_t>>& packets);

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

// One VP8 frame decoded by libvpx itself and converted pixel by pixel as a reference: pixel
// (x, y) takes luma (x, y) and chroma (x / 2, y / 2) through limited-range BT.601 in 1/64 steps;
// RGBA rows bottom-up, as the engine's images hold them. False when the frame does not decode.
bool ReferenceRGBA(const std::vector<uint8_t>& frame, int& width, int& height, std::vector<uint8_t>& rgba);
} // namespace webmtest

#pragma once
// The sample's video: "samplevideo.resource" holds a short WebM clip of colour bars (VP8, 160 x 96,
// a new solid colour every half second, 16 frames looping), encoded by the generator; the first
// scene holds its VideoClip asset and the "Video Screen", a quad between the two pictures whose
// VideoPlayer writes each frame into the quad renderer's "_MainTex" (render mode 3), looping.
#include <string>

class SerializedFileWriter;

namespace samplecontent
{
class MadeObjects;

constexpr const char* kSampleVideoResourceFile = "samplevideo.resource";
// level0 local ids: the clip, then the screen's object, transform, filter, renderer and player.
constexpr long long kSampleVideoClipLocalID = 16000;
constexpr long long kSampleVideoScreenLocalID = 16001;
constexpr long long kSampleVideoPlayerLocalID = 16005;
constexpr const char* kSampleVideoScreenName = "Video Screen";
constexpr int kSampleVideoWidth = 160;
constexpr int kSampleVideoHeight = 96;
constexpr int kSampleVideoFrames = 16;
constexpr double kSampleVideoFrameRate = 2.0;

// Writes <dataFolder>/samplevideo.resource. False when it cannot be encoded or written.
bool WriteSampleVideoResource(const std::string& dataFolder);
// The clip and the screen in the first scene; nothing (and true) without the video classes.
bool AddSampleVideo(MadeObjects& level, SerializedFileWriter& writer);
} // namespace samplecontent

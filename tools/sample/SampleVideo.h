#pragma once
// The sample's video: "samplevideo.resource" holds a short WebM clip of colour bars (VP8, 160 x 96,
// a new solid colour every half second, 16 frames looping), encoded by the generator; the first
// scene holds its VideoClip asset and the "Video Screen", a quad between the two pictures whose
// VideoPlayer writes each frame into the quad renderer's "_MainTex" (render mode 3), looping, its
// Vorbis tone through the screen's audio source; above it the "Video Panel", a square showing a
// 256 x 256 render texture that a second player draws the clip into (render mode 2, fitted to the
// width on transparent black).
#include <string>

class SerializedFileWriter;
class VideoClip;

namespace samplecontent
{
class MadeObjects;

constexpr const char* kSampleVideoResourceFile = "samplevideo.resource";
// The platform player's movie (MPEG-4 Part 2 and AAC in MP4, 160 x 96, 30 fps, 3 s, the bars
// frames); the same bytes follow the WebM clip in samplevideo.resource.
constexpr const char* kSampleMovieFile = "samplemovie.mp4";
// level0 local ids: the clip, then the screen's object, transform, filter, renderer and player.
constexpr long long kSampleVideoClipLocalID = 16300;
constexpr long long kSampleVideoScreenLocalID = 16301;
constexpr long long kSampleVideoPlayerLocalID = 16305;
constexpr long long kSampleVideoAudioSourceLocalID = 16306;
// The panel: its render texture and material, then its object, transform, filter, renderer, player.
constexpr long long kSampleVideoPanelTextureLocalID = 16310;
constexpr long long kSampleVideoPanelMaterialLocalID = 16311;
constexpr long long kSampleVideoPanelLocalID = 16312;
constexpr long long kSampleVideoPanelPlayerLocalID = 16316;
constexpr const char* kSampleVideoPanelName = "Video Panel";
constexpr int kSampleVideoPanelSize = 256;
constexpr int kSampleVideoAudioRate = 44100;
constexpr const char* kSampleVideoScreenName = "Video Screen";
constexpr int kSampleVideoWidth = 160;
constexpr int kSampleVideoHeight = 96;
constexpr int kSampleVideoFrames = 16;
constexpr double kSampleVideoFrameRate = 2.0;

// Writes <dataFolder>/samplevideo.resource. False when it cannot be encoded or written.
bool WriteSampleVideoResource(const std::string& dataFolder);
// The clip and the screen in the first scene; nothing (and true) without the video classes.
bool AddSampleVideo(MadeObjects& level, SerializedFileWriter& writer);
// The panel's render texture, material, display and player (called by AddSampleVideo).
bool AddSampleVideoPanel(MadeObjects& level, SerializedFileWriter& writer, VideoClip& clip);
} // namespace samplecontent

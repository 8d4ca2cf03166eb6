#pragma once
// The sample's movie through the platform media player: the first scene's "Movie Screen", a
// quad right of the pictures whose VideoPlayer plays "samplemovie.mp4" (a clip of the platform
// player's format) into the quad renderer's "_MainTex", looping and silent. The main script also
// plays the same file over the whole screen once (scripts/SampleMovie.lua).
class SerializedFileWriter;

namespace samplecontent
{
class MadeObjects;

// level0 local ids: the clip, then the screen's object, transform, filter, renderer and player.
constexpr long long kSampleMovieClipLocalID = 17400;
constexpr long long kSampleMovieScreenLocalID = 17401;
constexpr long long kSampleMoviePlayerLocalID = 17405;
constexpr const char* kSampleMovieScreenName = "Movie Screen";
constexpr int kSampleMovieFrameRate = 30;
constexpr int kSampleMovieFrames = 90;

// The clip and the screen in the first scene; nothing (and true) without the video classes.
bool AddSampleMovie(MadeObjects& level, SerializedFileWriter& writer);
} // namespace samplecontent

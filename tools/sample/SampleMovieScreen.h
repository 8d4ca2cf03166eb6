#pragma once
// The first scene's "Movie Screen": a quad right of the second picture whose VideoPlayer plays the
// sample's "samplemovie.mp4" (a clip of the platform's container type, format 0) through the
// platform player into the quad renderer's "_MainTex", looping, silent.
class SerializedFileWriter;

namespace samplecontent
{
class MadeObjects;

// level0 local ids: the clip, then the screen's object, transform, filter, renderer and player
// (after the video panel's, before the wind's).
constexpr long long kSampleMovieClipLocalID = 16320;
constexpr long long kSampleMovieScreenLocalID = 16321;
constexpr long long kSampleMoviePlayerLocalID = 16325;
constexpr const char* kSampleMovieScreenName = "Movie Screen";

// Nothing (and true) without the video classes.
bool AddSampleMovieScreen(MadeObjects& level, SerializedFileWriter& writer);
} // namespace samplecontent

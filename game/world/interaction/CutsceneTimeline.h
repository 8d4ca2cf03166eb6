#pragma once
// What the cutscene player asks of the director and its timeline, as one table: the director's
// class (for the lookup below the player), its state, time, duration, play and stop, its
// playable asset and generic bindings; the asset's outputs (stream name and source object),
// its root tracks, and a track's name, muted flag and child tracks. Filled over the engine's
// director and timeline; tests put a table of their own in.
#include <cstdint>
#include <string>
#include <vector>
#include "platform/managed/Object.h"

namespace managed
{
class Class;
} // namespace managed

namespace VelmoraGame
{
struct CutsceneOutput
{
    std::string streamName;
    managed::Ref<managed::Object> source;
};

struct CutsceneTimelineCalls
{
    managed::Class* (*directorClass)() = nullptr;
    // 0 paused, 1 playing.
    int32_t (*state)(managed::Object* director) = nullptr;
    double (*time)(managed::Object* director) = nullptr;
    double (*duration)(managed::Object* director) = nullptr;
    void (*play)(managed::Object* director) = nullptr;
    void (*stop)(managed::Object* director) = nullptr;
    managed::Ref<managed::Object> (*playableAsset)(managed::Object* director) = nullptr;
    managed::Ref<managed::Object> (*genericBinding)(managed::Object* director, managed::Object* key) = nullptr;
    void (*setGenericBinding)(managed::Object* director, managed::Object* key, managed::Object* value) = nullptr;
    std::vector<CutsceneOutput> (*outputs)(managed::Object* asset) = nullptr;
    // The source object as a track (null when it is of another kind).
    managed::Ref<managed::Object> (*asTrack)(managed::Object* source) = nullptr;
    std::vector<managed::Ref<managed::Object>> (*rootTracks)(managed::Object* asset) = nullptr;
    std::string (*trackName)(managed::Object* track) = nullptr;
    void (*setTrackMuted)(managed::Object* track, bool muted) = nullptr;
    std::vector<managed::Ref<managed::Object>> (*childTracks)(managed::Object* track) = nullptr;
};

// The table in use (the engine's director and timeline unless replaced).
CutsceneTimelineCalls& GetCutsceneTimelineCalls();
// Puts the engine's director and timeline into the table.
void InstallEngineCutsceneTimeline();
} // namespace VelmoraGame

#pragma once
// Timeline cutscenes for the scripts: CutscenePlayer binds actors to the timeline's tracks by
// track name (the placeholder bound there steps aside, handing over its bone attachment and
// root bone), mutes tracks by name at any depth, plays, stops and skips, notices the end,
// restores the actors and calls the scripts back once; DirectorChain starts a second director
// when the first reaches its end. The director and timeline are reached through
// CutsceneTimelineCalls.
#include <string>
#include <vector>
#include "engine/scripting/api/ManagedBehaviour.h"
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/Vector3.h"

namespace managed
{
class Array;
class Delegate;
class Image;
class String;
} // namespace managed

namespace QuarnEngine
{
class Object;
class Transform;
} // namespace QuarnEngine

namespace VelmoraGame
{
// A bound actor's place when it was first bound: its parent and local placement.
struct BoundPlacement
{
    managed::Ref<QuarnEngine::Object> actor;
    managed::Ref<QuarnEngine::Transform> parent;
    QuarnEngine::Vector3 localPosition;
    QuarnEngine::Quaternion localRotation;
};

class CutscenePlayer : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(CutscenePlayer)
public:
    managed::Ref<managed::Object> director;
    managed::Ref<managed::Delegate> onFinished;
    std::vector<managed::Ref<QuarnEngine::Object>> boundObjects;
    std::vector<BoundPlacement> placements;
    bool wasPlaying = false;
    // A UI button (serialized; "The skip btn").
    managed::Ref<managed::Object> skipButton;
    // OffsetFollower components re-pointed into a bound actor by their followed transform's name.
    managed::Ref<managed::Array> retargets;

    bool Bind(QuarnEngine::Object* actor, const std::string& trackName);
    bool BindString(QuarnEngine::Object* actor, managed::String* trackName);
    void SetTrackMuted(const std::string& trackName, bool muted);
    void SetTrackMutedString(managed::String* trackName, bool muted);
    void SetOnFinished(managed::Delegate* callback);
    void Play();
    void Stop();
    void Skip();
    void Finish();
    void Cleanup();

    void Awake();
    void Update();

private:
    void Retarget(QuarnEngine::Object* actor);
};

class DirectorChain : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(DirectorChain)
public:
    managed::Ref<managed::Object> director;
    managed::Ref<managed::Object> next;
    double duration = 0;

    static const char* const kStartedText;
    void Start();
    void Update();
};

void RegisterCutsceneClasses(managed::Image& image);
} // namespace VelmoraGame

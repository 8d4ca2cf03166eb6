#pragma once
// Start-up of the timeline tests (object model, managed runtime with the engine API, the
// playables' classes and calls, the timeline module and a few test assets and behaviours) and a
// fixture that owns a director manager and steps real player-loop frames on a test clock.
#include <cstdint>
#include <string>
#include <vector>
#include "engine/animation/director/DirectorManager.h"
#include "engine/core/containers/DynamicArray.h"
#include "engine/animation/director/Playable.h"
#include "engine/animation/director/PlayableGraph.h"
#include "engine/animation/director/bindings/ManagedPlayables.h"
#include "engine/object/GameObject.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/animation/director/bindings/PlayableScriptingClasses.h"
#include "engine/animation/timeline/SequenceAsset.h"
#include "engine/animation/timeline/SequencePlayable.h"
#include "engine/animation/timeline/SequenceTrack.h"
#include "engine/player/input/TimeManager.h"
#include <gtest/gtest.h>

class DelayedCallManager;
struct ManagedScriptCache;

namespace timelinetest
{
using QuarnEngine::Timeline::SequenceAsset;
using QuarnEngine::Timeline::SequenceClip;
using QuarnEngine::Timeline::SequenceTrack;

// Every test behaviour callback appends "<tag>:<method>"; Take() joins and clears.
std::vector<std::string>& Calls();
std::string Take();

// The behaviour of a test clip: records play, pause and each prepared frame's local time.
class ClipBehaviour : public QuarnEngine::Playables::PlayableBehaviour
{
    MANAGED_OBJECT(ClipBehaviour)
public:
    std::string tag = "c";
    void OnBehaviourPlay(PlayableHandle, ScriptFrameInfo) { Calls().push_back(tag + ":play"); }
    void OnBehaviourPause(PlayableHandle, ScriptFrameInfo) { Calls().push_back(tag + ":pause"); }
};

// A clip asset whose playable is a script playable with a ClipBehaviour tagged by the asset's
// tag; reports the features it is given and a duration.
class TestClipAsset : public QuarnEngine::Playables::PlayableAsset, public QuarnEngine::Timeline::ClipFeatureSource
{
    MANAGED_OBJECT(TestClipAsset)
public:
    std::string tag = "c";
    int32_t features = QuarnEngine::Timeline::kClipFeatureAll;
    double duration = QuarnEngine::Playables::PlayableBinding::DefaultDuration;
    PlayableHandle CreatePlayable(PlayableGraphHandle graph, managed::Object* owner) override;
    double GetDuration() override { return duration; }
    int32_t GetClipFeatures() override { return features; }
};

// A clip asset that implements no feature source (default features: blending only).
class PlainClipAsset : public QuarnEngine::Playables::PlayableAsset
{
    MANAGED_OBJECT(PlainClipAsset)
};

// A track kind accepting TestClipAsset, with nested tracks of its own kind up to 2 levels.
class TestTrack : public QuarnEngine::Timeline::SequenceTrack
{
    MANAGED_OBJECT(TestTrack)
public:
    static inline bool throwOnCreateClip = false;
    void OnCreateClip(SequenceClip* clip) override;
};

// Another track kind (media kind 0, animation) that allows any child.
class OtherTrack : public QuarnEngine::Timeline::SequenceTrack
{
    MANAGED_OBJECT(OtherTrack)
};

// A track kind whose one output asks for the stream type the test sets.
class StreamTrack : public QuarnEngine::Timeline::SequenceTrack
{
    MANAGED_OBJECT(StreamTrack)
public:
    static inline int32_t streamType = QuarnEngine::Playables::kDataStreamTexture;
    QuarnEngine::Playables::PlayableBindingList GetOutputs() override;
};

struct LoggedEntry
{
    std::string message;
    int32_t mode;
};
std::vector<LoggedEntry>& Logged();
bool LogContains(const std::string& text);

// An object's stored fields in the binary stored form, and those bytes read into another object.
dynamic_array<uint8_t> WriteStored(managed::Object* object, ManagedScriptCache& entry);
void ReadStored(dynamic_array<uint8_t>& bytes, managed::Object* object, ManagedScriptCache& entry);

void EnsureStarted();
// Called once by EnsureStarted before the native classes are numbered (other test programs that
// share this start-up register their classes and assemblies here).
inline void (*beforeStart)() = nullptr;
managed::Class* TestTrackClass();
managed::Class* OtherTrackClass();
managed::Class* StreamTrackClass();
managed::Class* TestClipAssetClass();
managed::Class* PlainClipAssetClass();
managed::Class* GroupTrackClass();
managed::Class* SequenceAssetClass();

// New engine objects (scriptable objects with a native side), destroyed by the fixture.
class TimelineFixture : public ::testing::Test
{
public:
    static inline double now = 0;

protected:
    TimelineFixture();
    ~TimelineFixture() override;

    managed::Ref<SequenceAsset> NewTimeline();
    managed::Ref<TestClipAsset> NewClipAsset(const char* tag, int32_t features = QuarnEngine::Timeline::kClipFeatureAll);
    // A track of `klass` under the timeline root (or the parent) named `name`.
    managed::Ref<SequenceTrack> AddTrack(SequenceAsset* timeline, managed::Class* klass, const char* name,
                                         SequenceTrack* parent = nullptr);
    // A clip of a new TestClipAsset on the track at [start, start + duration).
    managed::Ref<SequenceClip> AddClip(SequenceTrack* track, const char* tag, double start, double duration);
    // A game object to own graphs.
    managed::Object* Owner();
    void Frame(double seconds);
    void DestroyLater(managed::Object* object);

    DirectorManager* manager = nullptr;
    TimeManager time;

private:
    DelayedCallManager* m_Delayed = nullptr;
    std::vector<int32_t> m_Created;
    managed::Ref<managed::Object> m_Owner;
};
} // namespace timelinetest

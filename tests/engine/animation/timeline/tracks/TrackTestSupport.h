#pragma once
// The track kinds' tests: the timeline tests' start-up plus the director component, the
// Animator, the animation playables' managed side and the track kinds' classes; a fixture with
// directors that play a timeline asset on real player-loop frames.
#include <string>
#include "engine/animation/director/component/PlayableDirector.h"
#include "engine/animation/director/component/bindings/PlayableDirectorBindings.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "platform/managed/Runtime.h"

class AnimationClip;
class AudioClip;
#include "tests/engine/animation/timeline/TimelineTestSupport.h"

namespace tracktest
{
using QuarnEngine::Timeline::SequenceAsset;
using QuarnEngine::Timeline::SequenceClip;
using QuarnEngine::Timeline::SequenceTrack;

std::string ExceptionText(const managed::ManagedExceptionThrow& e);
// The managed exception's "<class>:<message>" raised by `call` (empty when none is raised).
template <typename F>
std::string Raised(F&& call)
{
    try
    {
        call();
    }
    catch (const managed::ManagedExceptionThrow& e)
    {
        return ExceptionText(e);
    }
    return "";
}

class TrackFixture : public timelinetest::TimelineFixture
{
public:
    static void SetUpTestSuite();

protected:
    // A game object (with a Transform) named `name`, destroyed by the fixture.
    GameObject* NewObject(const char* name);
    static managed::Object* Wrapper(::Object* object);
    static ::Object* Native(managed::Object* object);
    // An enabled director on a new game object with `asset`, playing it at once when `play` is set.
    PlayableDirector* NewDirector(managed::Object* asset, int32_t wrapMode = 2, bool play = true);
    managed::Ref<SequenceTrack> NewTrack(SequenceAsset* timeline, managed::Class* klass, const char* name,
                                         SequenceTrack* parent = nullptr);
    // A default clip of the track's kind on [start, start + duration).
    managed::Ref<SequenceClip> NewClip(SequenceTrack* track, double start, double duration);
    // A new scriptable object of the class, destroyed by the fixture.
    managed::Ref<managed::Object> NewScriptable(managed::Class* klass);
    // A clip of `length` seconds at `frameRate` moving bone "B<i>" of `bones` from (i, 0, 0) to
    // (i, scale * (1 + i), 2 * scale) (dense frames at 0 and the length); `rootMotion` adds
    // motion curves carrying the root 2 units along z. Destroyed by the fixture.
    ::AnimationClip* NewAnimationClip(const char* name, float length, float frameRate = 30.0f, bool loop = true,
                                      int bones = 1, float scale = 1.0f, bool rootMotion = false);
    managed::Object* ClipWrapper(::AnimationClip* clip) { return Wrapper(reinterpret_cast<::Object*>(clip)); }
    // A clip of `length` seconds at `frequency` with no sound (its sample count follows).
    ::AudioClip* NewAudioClip(const char* name, float length, int32_t frequency);
    managed::Object* ClipWrapper(::AudioClip* clip) { return Wrapper(reinterpret_cast<::Object*>(clip)); }
};
} // namespace tracktest

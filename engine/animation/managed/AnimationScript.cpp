#include "engine/animation/managed/AnimationScript.h"

#include <string>
#include "engine/animation/director/bindings/ManagedPlayableHandles.h"
#include "engine/animation/director/bindings/ManagedPlayables.h"
#include "engine/scripting/api/AnimationCurve.h"
#include "engine/animation/legacy/scripting/AnimationEventScripting.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"

namespace AnimationScript
{
namespace A = QuarnEngine::Animations;
namespace O = QuarnEngine::Playables::PlayableOps;

managed::Ref<managed::Object> Linear(float t0, float v0, float t1, float v1)
{
    return managed::Ref<managed::Object>(QuarnEngine::AnimationCurve::Linear(t0, v0, t1, v1).Get());
}
managed::Ref<managed::Object> FlatEnds(float t0, float v0, float t1, float v1)
{
    return managed::Ref<managed::Object>(QuarnEngine::AnimationCurve::FlatEnds(t0, v0, t1, v1).Get());
}
float Evaluate(managed::Object* curve, float time)
{
    static managed::InternalCall<float (*)(ScriptingObjectPtr, float)> call("QuarnEngine.AnimationCurve::Evaluate");
    return call(curve, time);
}
int32_t KeyCount(managed::Object* curve)
{
    static managed::InternalCall<int32_t (*)(ScriptingObjectPtr)> call("QuarnEngine.AnimationCurve::get_length");
    return call(curve);
}
managed::Ref<managed::Object> NewAnimationEvent()
{
    return managed::Ref<managed::Object>(managed::New<QuarnEngine::AnimationEvent>().Get());
}

managed::Class* ClipPlayableClass() { return A::AnimationClipPlayable::Class(); }
managed::Class* MixerPlayableClass() { return A::AnimationMixerPlayable::Class(); }
managed::Class* OutputClass() { return A::AnimationPlayableOutput::Class(); }

A::AnimationClipPlayable CreateClipPlayable(const PlayableGraphHandle& graph, managed::Object* clip)
{
    return A::AnimationClipPlayable::Create(graph, clip);
}
A::AnimationMixerPlayable CreateMixerPlayable(const PlayableGraphHandle& graph, int32_t inputCount)
{
    return A::AnimationMixerPlayable::Create(graph, inputCount, false);
}
bool ConnectInput(const A::AnimationMixerPlayable& mixer, int32_t inputIndex, const A::AnimationClipPlayable& clip,
                  float weight)
{
    QuarnEngine::Playables::ManagedHandles::CheckInputIndex(mixer.GetHandle(), inputIndex);
    PlayableGraphHandle graph{nullptr, 0};
    static managed::InternalCall<void (*)(PlayableHandle&, PlayableGraphHandle&)> getGraph(
        "QuarnEngine.Playables.PlayableHandle::INTERNAL_CALL_GetGraphInternal");
    PlayableHandle h = mixer.GetHandle();
    getGraph(h, graph);
    if (!O::Connect(graph, clip.GetHandle(), 0, mixer.GetHandle(), inputIndex))
        return false;
    O::SetInputWeight(mixer.GetHandle(), inputIndex, weight);
    return true;
}
void SetInputWeight(const A::AnimationMixerPlayable& mixer, int32_t inputIndex, float weight)
{
    QuarnEngine::Playables::ManagedHandles::CheckInputIndex(mixer.GetHandle(), inputIndex);
    O::SetInputWeight(mixer.GetHandle(), inputIndex, weight);
}
managed::Ref<managed::Object> GetClip(const A::AnimationClipPlayable& playable)
{
    return managed::Ref<managed::Object>(playable.GetAnimationClip());
}
A::AnimationPlayableOutput CreateOutput(const PlayableGraphHandle& graph, managed::String* name, managed::Object* target)
{
    const std::string text = name != nullptr ? managed::Utf8Of(managed::ViewOf(name)) : std::string();
    return A::AnimationPlayableOutput::Create(graph, text.c_str(), target);
}
managed::Ref<managed::Object> GetTarget(const A::AnimationPlayableOutput& output)
{
    return managed::Ref<managed::Object>(output.GetTarget());
}
void SetSourcePlayable(const A::AnimationPlayableOutput& output, const A::AnimationMixerPlayable& mixer)
{
    O::SetSourcePlayable(output.GetHandle(), mixer.GetHandle());
}
} // namespace AnimationScript

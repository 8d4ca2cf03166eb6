#include "engine/animation/timeline/tracks/ActivationTrack.h"

#include "engine/animation/director/component/bindings/PlayableDirectorBindings.h"
#include "engine/animation/timeline/TimelineCalls.h"
#include "engine/animation/timeline/tracks/TrackCalls.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/api/GenericLookups.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace QuarnEngine
{
namespace Timeline
{
namespace ops = Playables::PlayableOps;

namespace activationtrack_detail
{
// The end-of-playback rule shared by the switch and the mixer: `restore` is the state to go
// back to for the revert mode.
void ApplyAfterPlayback(managed::Object* target, int32_t state, bool restore)
{
    switch (state)
    {
        case kAfterPlaybackActive:
            TrackCalls::SetActive(target, true);
            break;
        case kAfterPlaybackInactive:
            TrackCalls::SetActive(target, false);
            break;
        case kAfterPlaybackRevert:
            TrackCalls::SetActive(target, restore);
            break;
        default:
            break; // leave as is (any other value too)
    }
}
} // namespace activationtrack_detail

// ---- ActivationSwitchBehaviour ------------------------------------------------------------

Playables::ScriptPlayable<ActivationSwitchBehaviour> ActivationSwitchBehaviour::Create(PlayableGraphHandle graph,
                                                                                       managed::Object* target,
                                                                                       int32_t afterPlaybackState)
{
    if (IsNull(target))
        return Playables::ScriptPlayable<ActivationSwitchBehaviour>::Null();
    Playables::ScriptPlayable<ActivationSwitchBehaviour> playable =
        Playables::ScriptPlayable<ActivationSwitchBehaviour>::Create(graph, 0);
    if (managed::Ref<ActivationSwitchBehaviour> behaviour = playable.GetBehaviour())
    {
        behaviour->m_Target = target;
        behaviour->m_AfterPlaybackState = afterPlaybackState;
    }
    return playable;
}

void ActivationSwitchBehaviour::OnGraphStart(PlayableHandle)
{
    if (IsNull(m_Target.Get()))
        return;
    if (m_InitialState == kUnknown)
        m_InitialState = TrackCalls::IsActiveSelf(m_Target.Get()) ? kWasActive : kWasInactive;
}

void ActivationSwitchBehaviour::OnBehaviourPlay(PlayableHandle, ScriptFrameInfo)
{
    if (!IsNull(m_Target.Get()))
        TrackCalls::SetActive(m_Target.Get(), true);
}

void ActivationSwitchBehaviour::OnBehaviourPause(PlayableHandle playable, ScriptFrameInfo info)
{
    if (IsNull(m_Target.Get()))
        return;
    // A pause that comes from the graph stopping leaves the object for the destroy step.
    if (ops::FrameDataEvaluationType(info.flags) == 1 && !TrackCalls::IsGraphPlaying(TrackCalls::GetGraph(playable)))
        return;
    TrackCalls::SetActive(m_Target.Get(), false);
}

void ActivationSwitchBehaviour::ProcessFrame(PlayableHandle, ScriptFrameInfo, managed::Object*)
{
    if (!IsNull(m_Target.Get()))
        TrackCalls::SetActive(m_Target.Get(), true);
}

void ActivationSwitchBehaviour::OnPlayableDestroy(PlayableHandle)
{
    if (IsNull(m_Target.Get()) || m_InitialState == kUnknown)
        return;
    activationtrack_detail::ApplyAfterPlayback(m_Target.Get(), m_AfterPlaybackState, m_InitialState == kWasActive);
}

// ---- ActivationMixerBehaviour -------------------------------------------------------------

Playables::ScriptPlayable<ActivationMixerBehaviour> ActivationMixerBehaviour::Create(PlayableGraphHandle graph,
                                                                                     int32_t inputCount)
{
    return Playables::ScriptPlayable<ActivationMixerBehaviour>::Create(graph, inputCount);
}

void ActivationMixerBehaviour::Bind(managed::Object* gameObject)
{
    if (IsNull(gameObject))
    {
        m_BoundObject = nullptr;
        m_BoundWasActive = false;
        return;
    }
    m_BoundObject = gameObject;
    m_BoundWasActive = TrackCalls::IsActiveSelf(gameObject);
}

void ActivationMixerBehaviour::ProcessFrame(PlayableHandle playable, ScriptFrameInfo, managed::Object*)
{
    if (IsNull(m_BoundObject.Get()))
        return;
    const int32_t count = ops::GetInputCount(playable);
    bool active = false;
    for (int32_t i = 0; i < count && !active; ++i)
        active = ops::GetInputWeight(playable, i) > 0.0f;
    TrackCalls::SetActive(m_BoundObject.Get(), active);
}

void ActivationMixerBehaviour::OnPlayableDestroy(PlayableHandle)
{
    if (IsNull(m_BoundObject.Get()))
        return;
    if (!TrackCalls::IsApplicationPlaying())
    {
        TrackCalls::SetActive(m_BoundObject.Get(), m_BoundWasActive);
        return;
    }
    activationtrack_detail::ApplyAfterPlayback(m_BoundObject.Get(), m_AfterPlaybackState, m_BoundWasActive);
}

// ---- ActivationClipAsset ------------------------------------------------------------------

PlayableHandle ActivationClipAsset::CreatePlayable(PlayableGraphHandle graph, managed::Object*)
{
    return ops::Create(graph, 0);
}

// ---- ActivationSequenceTrack --------------------------------------------------------------

const char* const ActivationSequenceTrack::kActivePropertyName = "m_IsActive";

void ActivationSequenceTrack::SetAfterPlaybackState(int32_t state)
{
    m_PostPlaybackState = state;
    Refresh();
}

void ActivationSequenceTrack::Refresh()
{
    if (m_MixerBehaviour)
        m_MixerBehaviour->SetAfterPlaybackState(m_PostPlaybackState);
}

bool ActivationSequenceTrack::IsCompilable()
{
    return IsEmpty() || !m_Muted;
}

PlayableHandle ActivationSequenceTrack::CreateTrackMixer(PlayableGraphHandle graph, managed::Object* owner,
                                                         int32_t inputCount)
{
    Playables::ScriptPlayable<ActivationMixerBehaviour> mixer = ActivationMixerBehaviour::Create(graph, inputCount);
    m_MixerBehaviour = mixer.GetBehaviour();
    if (IsNull(owner))
        RaiseArgumentNullException("owner");
    QuarnEngine::GameObject* ownerObject = dynamic_cast<QuarnEngine::GameObject*>(owner);
    managed::Ref<Playables::PlayableDirector> director =
        ownerObject != nullptr ? GameObjectLookups::GetComponent<Playables::PlayableDirector>(ownerObject) : nullptr;
    if (director && !IsNull(director.Get()))
    {
        // Only a game object counts as the binding here, not a component.
        managed::Object* bound = director->GetGenericBinding(this);
        if (TrackCalls::IsGameObject(bound) && m_MixerBehaviour)
            m_MixerBehaviour->Bind(bound);
    }
    Refresh();
    return mixer.GetHandle();
}

void ActivationSequenceTrack::GatherProperties(managed::Object* director, PropertyCollector* collector)
{
    if (collector == nullptr)
        return;
    managed::Object* bound = GetGameObjectBinding(director);
    if (!IsNull(bound))
        collector->AddFromName(kActivePropertyName);
}

void RegisterActivationTrackClasses(managed::Image& image)
{
    using managed::ClassBuilder;
    const managed::CorlibClasses& c = managed::Corlib();
    managed::Class* behaviour = Playables::RegisterPlayableScriptingClasses();
    ClassBuilder<ActivationSwitchBehaviour>(image, "QuarnEngine.Timeline", "ActivationSwitchBehaviour")
        .Parent(behaviour)
        .Method("OnGraphStart", &ActivationSwitchBehaviour::OnGraphStart)
        .Method("OnBehaviourPlay", &ActivationSwitchBehaviour::OnBehaviourPlay)
        .Method("OnBehaviourPause", &ActivationSwitchBehaviour::OnBehaviourPause)
        .Method("ProcessFrame", &ActivationSwitchBehaviour::ProcessFrame)
        .Method("OnPlayableDestroy", &ActivationSwitchBehaviour::OnPlayableDestroy);
    ClassBuilder<ActivationMixerBehaviour>(image, "QuarnEngine.Timeline", "ActivationMixerBehaviour")
        .Parent(behaviour)
        .Method("ProcessFrame", &ActivationMixerBehaviour::ProcessFrame)
        .Method("OnPlayableDestroy", &ActivationMixerBehaviour::OnPlayableDestroy);
    ClassBuilder<ActivationClipAsset>(image, "QuarnEngine.Timeline", "ActivationClipAsset")
        .Parent(Playables::PlayableAsset::StaticClass());
    ClassBuilder<ActivationSequenceTrack>(image, "QuarnEngine.Timeline", "ActivationSequenceTrack")
        .Parent(SequenceTrack::StaticClass())
        .Field("m_PostPlaybackState", &ActivationSequenceTrack::m_PostPlaybackState, c.int32, managed::kFieldPublic);
    TrackAttributes attributes;
    attributes.clipTypes.push_back(ActivationClipAsset::StaticClass());
    attributes.hasBindingType = true;
    attributes.bindingType = QuarnEngine::RegisterGameObjectClass();
    attributes.hasMediaKind = true;
    attributes.mediaKind = kMediaScript;
    SetTrackAttributes(ActivationSequenceTrack::StaticClass(), attributes);
}
} // namespace Timeline
} // namespace QuarnEngine

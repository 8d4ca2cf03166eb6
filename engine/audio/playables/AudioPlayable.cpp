#include "engine/audio/playables/AudioPlayable.h"

#include <cstring>
#include <map>
#include <utility>
#include "engine/animation/director/PlayableGraph.h"
#include "engine/animation/director/PlayableWalk.h"
#include "engine/audio/AudioManager.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/Object.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "platform/audiokit/fmod.h"
#include "platform/managed/Runtime.h"

namespace audioplayable_detail
{
const char* const kPlayableFile = "Runtime/Audio/AudioPlayable";

void Check(int result, int line, const char* call)
{
    if (result != FMOD_OK)
        ReportFMODError(result, kPlayableFile, line, call);
}

ScriptingClassPtr FindAudioClass(const char* qualifiedName)
{
    return managed::FindClassByQualifiedName(qualifiedName, std::strlen(qualifiedName));
}

// ---- refresh walk 1: groups

void GroupSetup(AudioTraversalData& d)
{
    AudioPlayable* node = static_cast<AudioPlayable*>(d.curr);
    FMOD::ChannelGroup* target = nullptr;
    if (d.parentAudioPlayable != nullptr && d.parentAudioPlayable->m_ChannelGroup != nullptr)
        target = d.parentAudioPlayable->m_ChannelGroup;
    else if (d.targetSource != nullptr)
    {
        d.targetSource->CreateOutputGroups();
        target = d.targetSource->GetDryGroup();
    }
    if (target == nullptr)
        if (AudioManager* manager = GetAudioManagerPtr())
            target = manager->GetChannelGroup_NoFX_UseVolume();
    if (target == nullptr)
        return;
    if (d.parentAudioPlayable != nullptr)
        d.parentAudioPlayable->m_ApplyChainWeight = d.mixed;
    void* const required = reinterpret_cast<void*>(CHANNELGROUP_REFRESH_REQUIRED);
    if (d.mixed && !node->m_OwnsChannelGroup)
    {
        if (node->m_ChannelGroup != nullptr)
            SetGroupMix(node->m_ChannelGroup, 0.0f);
        FMOD::ChannelGroup* newGroup = nullptr;
        Check(d.fmodSystem->createChannelGroup("AudioPlayable Group", &newGroup), __LINE__,
              "data.fmodSystem->createChannelGroup(\"AudioPlayable Group\", &newGroup)");
        if (newGroup == nullptr)
            return;
        Check(target->addGroup(newGroup), __LINE__, "targetChannelGroup->addGroup(newGroup)");
        node->m_ChannelGroup = newGroup;
        node->m_OwnsChannelGroup = true;
        SetGroupMix(newGroup, 0.0f);
        Check(newGroup->setUserData(required), __LINE__, "m_ChannelGroup->setUserData(CHANNELGROUP_REFRESH_REQUIRED)");
    }
    else if (!d.mixed && !node->m_OwnsChannelGroup)
    {
        if (node->m_ChannelGroup == target)
            return;
        if (node->m_ChannelGroup != nullptr)
            SetGroupMix(node->m_ChannelGroup, 0.0f);
        node->m_ChannelGroup = target;
        SetGroupMix(target, 0.0f);
        Check(target->setUserData(required), __LINE__, "m_ChannelGroup->setUserData(CHANNELGROUP_REFRESH_REQUIRED)");
    }
    else if (!d.mixed && node->m_OwnsChannelGroup)
    {
        SetGroupMix(node->m_ChannelGroup, 0.0f);
        if (d.discardGroups != nullptr)
            d.discardGroups->push_back(node->m_ChannelGroup);
        node->m_ChannelGroup = target;
        node->m_OwnsChannelGroup = false;
        SetGroupMix(target, 0.0f);
        Check(target->setUserData(required), __LINE__, "m_ChannelGroup->setUserData(CHANNELGROUP_REFRESH_REQUIRED)");
    }
    else
    {
        FMOD::ChannelGroup* existingParent = nullptr;
        Check(node->m_ChannelGroup->getParentGroup(&existingParent), __LINE__,
              "curr->m_ChannelGroup->getParentGroup(&existingParent)");
        if (existingParent != target)
            Check(target->addGroup(node->m_ChannelGroup), __LINE__, "targetChannelGroup->addGroup(curr->m_ChannelGroup)");
    }
}

// Post-order: a shared group is still marked when its borrowers come by; its owner clears it last.
void GroupAttach(AudioTraversalData& d)
{
    AudioPlayable* node = static_cast<AudioPlayable*>(d.curr);
    FMOD::ChannelGroup* group = node->m_ChannelGroup;
    if (group == nullptr)
        return;
    void* check = nullptr;
    Check(group->getUserData(&check), __LINE__, "group->getUserData(&check)");
    if (reinterpret_cast<uintptr_t>(check) != CHANNELGROUP_REFRESH_REQUIRED)
        return;
    node->ConnectToChannelGroup(d.fmodSystem);
    node->ClearMixConnection(d.fmodSystem);
    if (node->m_OwnsChannelGroup)
        Check(group->setUserData(reinterpret_cast<void*>(CHANNELGROUP_REFRESH_CLEARED)), __LINE__,
              "group->setUserData(CHANNELGROUP_REFRESH_CLEARED)");
}

void PrepareMix(AudioTraversalData& d)
{
    static_cast<AudioPlayable*>(d.curr)->PrepareMixConnection(d.fmodSystem);
}

void ApplyWeights(AudioTraversalData& d)
{
    AudioPlayable* node = static_cast<AudioPlayable*>(d.curr);
    // 0 to 1, a voice's volume range, for a mixer's link as for a clip's voice (the voice held it
    // there already; a link took an infinite or huge weight as its gain, and the infinity stayed
    // in the output); a NaN is 0.
    const float a = d.attenuation;
    node->SetAttenuation(!(a > 0.0f) ? 0.0f : (a < 1.0f ? a : 1.0f));
    if (node->m_ApplyChainWeight && node->m_ChannelGroup != nullptr)
        Check(node->m_ChannelGroup->setAudibilityFactor(d.chainWeight), __LINE__,
              "curr->m_ChannelGroup->setAudibilityFactor(data.chainWeight)");
    if (d.refresh && node->m_OwnsChannelGroup && node->m_ChannelGroup != nullptr)
        SetGroupMix(node->m_ChannelGroup, 1.0f);
}

void ScheduleNode(AudioTraversalData& d)
{
    static_cast<AudioPlayable*>(d.curr)->Schedule(d.fmodSystem, d.targetSource, d.playing, d.dspClock, d.sampleRate);
}

void DisconnectNode(AudioTraversalData& d)
{
    static_cast<AudioPlayable*>(d.curr)->DisconnectFromChannelGroup(d.fmodSystem);
}

void ReleaseNodeGroup(AudioTraversalData& d)
{
    AudioPlayable* node = static_cast<AudioPlayable*>(d.curr);
    if (node->m_OwnsChannelGroup && node->m_ChannelGroup != nullptr)
        Check(node->m_ChannelGroup->release(), __LINE__, "curr->m_ChannelGroup->release()");
    node->m_ChannelGroup = nullptr;
    node->m_OwnsChannelGroup = false;
    node->m_ApplyChainWeight = false;
}

// The index of the output of `source` that leads to `destination` when it has two or more
// outputs (the highest such index), else -1.
int32_t PortTowards(Playable* source, Playable* destination)
{
    const int32_t count = source->GetOutputCount();
    if (count < 2)
        return -1;
    int32_t port = -1;
    for (int32_t i = 0; i < count; ++i)
        if (source->GetOutputPlayable(i) == destination)
            port = i;
    return port;
}
} // namespace audioplayable_detail

namespace audioplayable_detail
{
struct VisitFrame
{
    Playable* playable;
    // What the parent hands down, and the copy the callbacks get (pre may change it for post).
    AudioTraversalData data;
    AudioTraversalData self;
};

// A playable of two or more outputs is walked once per output that leads to it (it then walks
// only the input of that index), the others once: the marks are keyed by the port for the first.
struct VisitMarks
{
    PlayableStampMarks stamps;
    std::map<std::pair<const Playable*, int32_t>, PlayableWalkMark> ports;

    PlayableWalkMark Get(const VisitFrame& frame) const
    {
        if (frame.data.port < 0)
            return stamps.Get(frame);
        const auto found = ports.find({frame.playable, frame.data.port});
        return found != ports.end() ? found->second : PlayableWalkMark::None;
    }
    void Set(const VisitFrame& frame, PlayableWalkMark mark)
    {
        if (frame.data.port < 0)
            stamps.Set(frame, mark);
        else
            ports[{frame.playable, frame.data.port}] = mark;
    }
};
} // namespace audioplayable_detail

void VisitAudioPlayables(AudioTraversalCallback pre, AudioTraversalCallback post, const AudioTraversalData& data)
{
    if (data.curr == nullptr)
        return;
    using audioplayable_detail::VisitFrame;
    audioplayable_detail::VisitMarks marks;
    WalkPlayableInputs(
        VisitFrame{data.curr, data, data}, false, marks,
        [pre](VisitFrame& frame) {
            frame.self = frame.data;
            if (pre != nullptr && IsAudioPlayable(frame.playable))
                pre(frame.self);
            return frame.data.port >= 0 ? frame.data.port : 0;
        },
        // Every input, or only the one of the port: the playable walked for one of its outputs.
        [](const VisitFrame& frame) {
            const int32_t inputCount = frame.playable->GetInputCount();
            const int32_t port = frame.data.port;
            if (port >= 0)
                return port < inputCount ? port + 1 : port;
            return port == -1 ? inputCount : 0;
        },
        [](const VisitFrame& parent, int32_t i, VisitFrame& out) {
            Playable* curr = parent.playable;
            const PlayableConnection entry = curr->connections->inputs[size_t(i)];
            Playable* source = entry.playable;
            if (source == nullptr)
                return false;
            const AudioTraversalData& data = parent.data;
            const bool audio = IsAudioPlayable(curr);
            const bool manyInputs = curr->GetInputCount() > 1;
            const float w = entry.weight;
            AudioTraversalData child = data;
            child.curr = source;
            child.port = audioplayable_detail::PortTowards(source, curr);
            if (audio)
                child.parentAudioPlayable = static_cast<AudioPlayable*>(curr);
            child.attenuation = audio ? w : w * data.attenuation;
            child.chainWeight = manyInputs ? child.attenuation : w * data.chainWeight;
            child.mixed = audio ? manyInputs : (manyInputs || data.mixed);
            child.playing = data.playing && source->playState == kPlayStatePlaying;
            out.playable = source;
            out.data = child;
            return true;
        },
        [post](VisitFrame& frame) {
            if (post != nullptr && IsAudioPlayable(frame.playable))
                post(frame.self);
        });
}

void SetGroupMix(FMOD::ChannelGroup* group, float mix)
{
    using audioplayable_detail::Check;
    if (group == nullptr)
        return;
    FMOD::DSP* headDSP = nullptr;
    Check(group->getDSPHead(&headDSP), __LINE__, "group->getDSPHead(&headDSP)");
    if (headDSP == nullptr)
        return;
    FMOD::DSPConnection* outputConnection = nullptr;
    Check(headDSP->getOutput(0, nullptr, &outputConnection), __LINE__,
          "headDSP->getOutput(0, NULL, &outputConnection)");
    if (outputConnection != nullptr)
        Check(outputConnection->setMix(mix), __LINE__, "outputConnection->setMix(mix)");
}

// ---- AudioPlayable

AudioPlayable::AudioPlayable() : Playable(kPlayableKindAudio)
{
}

AudioPlayable::~AudioPlayable() = default;

ScriptingClassPtr AudioPlayable::GetScriptingClass()
{
    const CoreScriptingClasses* classes = GetCoreScriptingClassesPtr();
    return classes != nullptr ? classes->Playable : nullptr;
}

bool AudioPlayable::IsOfType(ScriptingClassPtr klass)
{
    return klass != nullptr && (klass == GetScriptingClass() || Playable::IsOfType(klass));
}

void AudioPlayable::Cleanup()
{
    if (m_OwnsChannelGroup && m_ChannelGroup != nullptr && GetAudioManagerPtr() != nullptr)
        audioplayable_detail::Check(m_ChannelGroup->release(), __LINE__, "m_ChannelGroup->release()");
    m_ChannelGroup = nullptr;
    m_OwnsChannelGroup = false;
    m_ApplyChainWeight = false;
    Playable::Cleanup();
}

void AudioPlayable::DisconnectOutput(int32_t index)
{
    Playable::DisconnectOutput(index);
    const bool owned = m_OwnsChannelGroup;
    FMOD::ChannelGroup* group = m_ChannelGroup;
    if (group != nullptr)
        SetGroupMix(group, 0.0f);
    AudioTraversalData data;
    data.curr = this;
    AudioManager* manager = GetAudioManagerPtr();
    data.fmodSystem = manager != nullptr ? manager->GetFMODSystem() : nullptr;
    VisitAudioPlayables(audioplayable_detail::DisconnectNode, audioplayable_detail::ReleaseNodeGroup, data);
    if (group != nullptr && !owned)
        SetGroupMix(group, 1.0f);
}

// ---- AudioPlayableOutput

AudioPlayableOutput::AudioPlayableOutput(PlayableGraph* owner, uint32_t hash) : PlayableOutput(owner, hash)
{
}

AudioPlayableOutput::~AudioPlayableOutput()
{
    Unlink();
}

void AudioPlayableOutput::Unlink()
{
    if (m_LinkPrev != nullptr)
        m_LinkPrev->m_LinkNext = m_LinkNext;
    if (m_LinkNext != nullptr)
        m_LinkNext->m_LinkPrev = m_LinkPrev;
    m_LinkPrev = m_LinkNext = nullptr;
    m_LinkList = nullptr;
}

void AudioPlayableOutput::Cleanup()
{
    Unlink();
    PlayableOutput::Cleanup();
}

ScriptingClassPtr AudioPlayableOutput::GetScriptingType()
{
    return audioplayable_detail::FindAudioClass("QuarnEngine.Audio.AudioPlayableOutput");
}

bool AudioPlayableOutput::IsOfType(ScriptingClassPtr klass)
{
    return klass != nullptr && klass == GetScriptingType();
}

void AudioPlayableOutput::CollectPhaseCallbacks(dynamic_array<PlayableOutputPhaseCallback>& list)
{
    list.push_back(PlayableOutputPhaseCallback{&AudioPlayableOutput::OnApplyFMOD, 5});
}

void AudioPlayableOutput::OnSourceChanged()
{
    m_Refresh = 1;
}

void AudioPlayableOutput::PrepareEvaluate(const EvaluationFrame& frame)
{
    m_DSPClock = frame.clockData;
    m_SampleRate = frame.clockRate;
}

AudioSource* AudioPlayableOutput::GetTarget() const
{
    if (m_TargetSource == 0)
        return nullptr;
    Object* object = FindObjectInInstanceIDMap(m_TargetSource);
    return object != nullptr && object->Is<AudioSource>() ? static_cast<AudioSource*>(object) : nullptr;
}

void AudioPlayableOutput::SetTarget(AudioSource* source)
{
    m_TargetSource = source != nullptr ? source->GetInstanceID() : 0;
    m_Refresh = 1;
}

void AudioPlayableOutput::OnApplyFMOD(const dynamic_array<PlayableOutput*>& outputs)
{
    using namespace audioplayable_detail;
    AudioManager* manager = GetAudioManagerPtr();
    FMOD::System* system = manager != nullptr ? manager->GetFMODSystem() : nullptr;
    if (system == nullptr)
    {
        ErrorString("AudioPlayableOutput::OnApplyFMOD: Could not get FMOD System.");
        return;
    }
    for (size_t i = 0; i < outputs.size(); ++i)
    {
        AudioPlayableOutput* output = static_cast<AudioPlayableOutput*>(outputs[i]);
        if (output == nullptr)
            continue;
        Playable* source = output->GetSourcePlayable();
        if (output->m_DSPClock == 0)
            continue;
        PlayableGraph* graph = output->graph;
        if (source != nullptr && graph != nullptr && source->lastFrameId == graph->frameId)
        {
            const bool playing = IsPlayMode() && graph->IsPlaying() &&
                                 graph->GetTimeUpdateMode() != kDirectorUpdateModeManual &&
                                 source->playState == kPlayStatePlaying;
            AudioSource* target = output->GetTarget();
            AudioTraversalData data;
            data.targetSource = target;
            data.fmodSystem = system;
            data.curr = source;
            data.port = output->GetSourceInputPort();
            data.mixed = true;
            data.playing = playing;
            data.dspClock = output->m_DSPClock;
            data.sampleRate = output->m_SampleRate;
            if (output->m_Refresh != 0)
            {
                dynamic_array<FMOD::ChannelGroup*> discard(kMemTempAlloc);
                data.refresh = true;
                data.discardGroups = &discard;
                if (target != nullptr)
                    target->AddToAudioManagerList();
                VisitAudioPlayables(GroupSetup, GroupAttach, data);
                VisitAudioPlayables(PrepareMix, ApplyWeights, data);
                for (FMOD::ChannelGroup* group : discard)
                    Check(group->release(), __LINE__, "discardGroups[i]->release()");
            }
            data.refresh = false;
            data.discardGroups = nullptr;
            VisitAudioPlayables(ScheduleNode, ApplyWeights, data);
        }
        output->m_DSPClock = 0;
        output->m_SampleRate = 0;
        output->m_Refresh = 0;
    }
}

AudioPlayableOutput* CreateAudioPlayableOutput(PlayableGraph* graph, const char* name)
{
    if (graph == nullptr)
        return nullptr;
    AudioPlayableOutput* output = QUARN_NEW_ALIGNED(AudioPlayableOutput, kMemDirector, 16)(
        graph, ComputePlayableOutputNameHash(name != nullptr ? name : ""));
    graph->AddOutput(output);
    return output;
}

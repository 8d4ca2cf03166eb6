#pragma once
// Audio nodes of a playable graph and the output that plays them. Once per evaluation the output
// maps its playable tree onto kit channel groups (a group of its own for every audio node mixed
// with siblings, else the group of the nearest audio ancestor, the target source or the manager's
// "NoFX_UseVol"), wires clip channels and mixer units into them, applies input weights and
// schedules starts and stops on the DSP clock. Main thread only, inside the graph evaluation.
#include <cstdint>
#include "engine/animation/director/Playable.h"
#include "engine/animation/director/PlayableOutput.h"
#include "engine/core/containers/DynamicArray.h"

namespace FMOD
{
class System;
class ChannelGroup;
} // namespace FMOD
class AudioSource;
class AudioPlayable;

// User data of the groups a refresh creates or reassigns: the owner clears it once it has
// re-attached its contents.
const uintptr_t CHANNELGROUP_REFRESH_CLEARED = 0;
const uintptr_t CHANNELGROUP_REFRESH_REQUIRED = 1;

struct AudioTraversalData
{
    AudioSource* targetSource = nullptr;
    FMOD::System* fmodSystem = nullptr;
    Playable* curr = nullptr;
    AudioPlayable* parentAudioPlayable = nullptr;
    int32_t port = -1;
    float attenuation = 1.0f;
    float chainWeight = 1.0f;
    bool mixed = true;
    bool refresh = false;
    bool playing = false;
    uint64_t dspClock = 0;
    int32_t sampleRate = 0;
    dynamic_array<FMOD::ChannelGroup*>* discardGroups = nullptr;
};
typedef void (*AudioTraversalCallback)(AudioTraversalData& data);

// Depth-first from data.curr along the inputs, pre- and post-callbacks on audio nodes only; each
// playable once (a shared input from its first parent), a cycle ends, no call depth per playable.
void VisitAudioPlayables(AudioTraversalCallback pre, AudioTraversalCallback post, const AudioTraversalData& data);
// The mix of the group's connection to its parent: 0 silences the group, 1 restores it.
void SetGroupMix(FMOD::ChannelGroup* group, float mix);
inline bool IsAudioPlayable(const Playable* playable)
{
    return playable != nullptr && playable->kind == kPlayableKindAudio;
}

class AudioPlayable : public Playable
{
public:
    AudioPlayable();
    ~AudioPlayable() override;

    // Audio nodes never call scripts: they may be walked on worker threads.
    bool CanRunOnWorkerThread() override { return true; }
    ScriptingClassPtr GetScriptingClass() override;
    bool IsOfType(ScriptingClassPtr klass) override;
    void Cleanup() override;
    void DisconnectOutput(int32_t index) override;

    virtual void ConnectToChannelGroup(FMOD::System*) {}
    virtual void Schedule(FMOD::System*, AudioSource*, bool, uint64_t, int32_t) {}
    virtual void PrepareMixConnection(FMOD::System*) {}
    virtual void ClearMixConnection(FMOD::System*) {}
    virtual void DisconnectFromChannelGroup(FMOD::System*) {}
    virtual void SetAttenuation(float attenuation) = 0;

    FMOD::ChannelGroup* m_ChannelGroup = nullptr;
    bool m_OwnsChannelGroup = false;
    bool m_ApplyChainWeight = false;
};

class AudioPlayableOutput : public PlayableOutput
{
public:
    AudioPlayableOutput(PlayableGraph* graph, uint32_t nameHash);
    ~AudioPlayableOutput() override;

    void Cleanup() override;
    ScriptingClassPtr GetScriptingType() override;
    bool IsOfType(ScriptingClassPtr klass) override;
    int32_t GetOutputType() override { return kPlayableOutputAudio; }
    void CollectPhaseCallbacks(dynamic_array<PlayableOutputPhaseCallback>& list) override;
    void OnSourceChanged() override;
    // Connections changed: the next evaluation maps the tree onto channel groups again.
    void PostEvaluate() override { m_Refresh = 1; }
    void PrepareEvaluate(const EvaluationFrame& frame) override;

    // Once per evaluation with the graph's audio outputs (output stage 5).
    static void OnApplyFMOD(const dynamic_array<PlayableOutput*>& outputs);

    AudioSource* GetTarget() const;
    void SetTarget(AudioSource* source);
    int32_t GetTargetInstanceID() const { return m_TargetSource; }
    bool NeedsRefresh() const { return m_Refresh != 0; }
    uint64_t GetDSPClock() const { return m_DSPClock; }
    int32_t GetSampleRate() const { return m_SampleRate; }

    // The list link (which list holds it is the owner's; nothing links it here).
    AudioPlayableOutput* m_LinkPrev = nullptr;
    AudioPlayableOutput* m_LinkNext = nullptr;
    void* m_LinkList = nullptr;

private:
    void Unlink();

    int32_t m_TargetSource = 0;
    uint8_t m_Refresh = 0;
    uint64_t m_DSPClock = 0;
    int32_t m_SampleRate = 0;
};

// Allocates the output (label Director) and links it at the end of the graph's outputs.
AudioPlayableOutput* CreateAudioPlayableOutput(PlayableGraph* graph, const char* name);

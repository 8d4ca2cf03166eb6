#include "engine/animation/director/PlayableOutput.h"

#include <cstring>
#include "engine/animation/director/DirectorManager.h"
#include "engine/animation/director/Playable.h"
#include "engine/animation/director/PlayableGraph.h"
#include "engine/animation/director/PlayableWalk.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/CRC32.h"
#include "engine/object/Object.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingRuntime.h"

PlayableOutput::PlayableOutput(PlayableGraph* owner, uint32_t hash)
    : graph(owner), nameHash(hash), prepareEntries(kMemDirector), prepareLinks(kMemDirector)
{
}

PlayableOutput::~PlayableOutput()
{
}

void PlayableOutput::Cleanup()
{
}

ScriptingClassPtr PlayableOutput::GetScriptingType()
{
    const CoreScriptingClasses* classes = GetCoreScriptingClassesPtr();
    return classes != nullptr ? classes->PlayableOutput : nullptr;
}

bool PlayableOutput::IsOfType(ScriptingClassPtr klass)
{
    return klass == GetScriptingType();
}

bool PlayableOutput::SetSourcePlayable(Playable* playable)
{
    if (playable == nullptr)
    {
        source = PlayableHandle::Null();
        return true;
    }
    if (playable->kind != kPlayableKindAny && playable->kind != GetOutputType())
        return false;
    needsPostEvaluate = 1;
    source = playable->GetHandle();
    OnSourceChanged();
    return true;
}

void PlayableOutput::OnSourceChanged()
{
}

void PlayableOutput::SetSourceInputPort(int32_t port)
{
    sourceInputPort = port;
}

void PlayableOutput::PrepareEvaluate(const EvaluationFrame&)
{
}

PlayableOutputHandle PlayableOutput::GetHandle()
{
    if (handleNode == nullptr)
    {
        handleNode = AcquireHandleNode(kOutputHandleNodes);
        handleNode->SetObject(this);
    }
    return PlayableOutputHandle{handleNode, handleNode->GetVersion()};
}

void PlayableOutput::SetReferenceObject(Object* object)
{
    referenceObject = object != nullptr ? object->GetInstanceID() : 0;
}

void PlayableOutput::SetUserData(ScriptingObjectPtr object)
{
    userData.Release();
    if (object != nullptr)
        userData.AcquireStrong(object);
}

ScriptingObjectPtr PlayableOutput::GetUserData() const
{
    return ScriptingGCHandleGetTarget(userData);
}

// ---- script outputs ------------------------------------------------------------------------

void ScriptPlayableOutput::Cleanup()
{
}

ScriptingClassPtr ScriptPlayableOutput::GetScriptingType()
{
    const CoreScriptingClasses* classes = GetCoreScriptingClassesPtr();
    return classes != nullptr ? classes->ScriptPlayableOutput : nullptr;
}

bool ScriptPlayableOutput::IsOfType(ScriptingClassPtr klass)
{
    return klass == GetScriptingType();
}

void ScriptPlayableOutput::CollectPhaseCallbacks(dynamic_array<PlayableOutputPhaseCallback>& list)
{
    list.push_back(PlayableOutputPhaseCallback{&ScriptPlayableOutput::ProcessFrameBatch, 2});
}

void ScriptPlayableOutput::PostEvaluate()
{
}

void ScriptPlayableOutput::PrepareEvaluate(const EvaluationFrame&)
{
}

namespace
{
// The ProcessFrame walk: playing playables get "ProcessFrame" and pass the walk to their inputs,
// with the effective weights and speeds of the prepare walk. Depth first in input order, on the
// graph walk's explicit stack (a long chain needs no call depth), each playable once per walk (a
// cycle ends, a shared input runs once).
struct ProcessFrameLevel
{
    Playable* playable;
    float weight;
    float speed;
    int32_t state;
};

void ProcessFrameWalk(EvaluationFrame& frame, Playable* root)
{
    if (root->GetPlayState() != kPlayStatePlaying)
        return;
    WalkPlayableInputs(
        ProcessFrameLevel{root, 0.0f, 0.0f, 0}, false,
        [&](ProcessFrameLevel& level) {
            level.playable->ProcessFrame(frame);
            level.weight = frame.effectiveWeight;
            level.speed = frame.effectiveSpeed;
            level.state = frame.effectivePlayState;
            return 0;
        },
        // Re-read per entry: a callback above may have replaced the connection record.
        [](const ProcessFrameLevel& level) { return level.playable->GetInputCount(); },
        [&](const ProcessFrameLevel& level, int32_t index, ProcessFrameLevel& out) {
            const PlayableConnection entry = level.playable->connections->inputs[size_t(index)];
            Playable* child = entry.playable;
            if (child == nullptr)
                return false;
            frame.weight = entry.weight;
            frame.effectiveWeight = level.weight * entry.weight;
            frame.effectiveSpeed = float(double(level.speed) * child->speed);
            frame.effectivePlayState =
                level.state == kPlayStatePlaying && child->playState == kPlayStatePlaying ? 1 : 0;
            out.playable = child;
            return child->GetPlayState() == kPlayStatePlaying;
        },
        [&](ProcessFrameLevel& level) {
            frame.effectiveWeight = level.weight;
            frame.effectiveSpeed = level.speed;
            frame.effectivePlayState = level.state;
        });
}
} // namespace

void ScriptPlayableOutput::ProcessFrameBatch(const dynamic_array<PlayableOutput*>& outputs)
{
    for (size_t i = 0; i < outputs.size(); ++i)
    {
        PlayableOutput* output = outputs[i];
        Playable* source = output->GetSourcePlayable();
        if (source == nullptr)
            continue;
        Playable* start = source;
        const int32_t port = output->sourceInputPort;
        if (port >= 0 && port < source->GetInputCount())
        {
            start = source->GetInputPlayable(port);
            if (start == nullptr)
                continue;
        }
        EvaluationFrame frame;
        frame.frameId = start->lastFrameId;
        frame.delta = start->graph != nullptr ? start->graph->lastDeltaTime : 0.0;
        frame.time = 0;
        frame.playerData = output->GetUserData();
        frame.effectiveWeight = frame.weight = frame.effectiveSpeed = 1.0f;
        frame.effectivePlayState = kPlayStatePlaying;
        frame.kind = kEvaluateFrameUpdate;
        frame.onWorkerThread = 0;
        // The walk's root rules: the start playable's own time, state and speed.
        frame.time = start->time;
        frame.effectivePlayState = start->playState;
        frame.effectiveSpeed = float(start->speed);
        ProcessFrameWalk(frame, start);
    }
}

uint32_t ComputePlayableOutputNameHash(const char* name)
{
    if (name == nullptr)
        name = "";
    return CRC32End(CRC32Update(CRC32Begin(), name, std::strlen(name)));
}

ScriptPlayableOutput* CreateScriptOutput(PlayableGraph* graph, const char* name)
{
    if (graph == nullptr)
        return nullptr;
    ScriptPlayableOutput* output = QUARN_NEW_ALIGNED(ScriptPlayableOutput, kMemDirector, 16)(
        graph, ComputePlayableOutputNameHash(name));
    graph->AddOutput(output);
    return output;
}

void DeletePlayableOutput(PlayableOutput* output)
{
    if (output != nullptr)
        QUARN_DELETE(output, kMemDirector);
}

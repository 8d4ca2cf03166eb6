#pragma once
// The playables' managed classes in the engine assembly: the handle values, the frame data value,
// the Playable and output wrapper values, and PlayableBehaviour with its eight empty callbacks,
// which script behaviours override. Also the argument checks every playables entry point runs on
// incoming handles, raising the managed exceptions scripts see.
#include "engine/animation/director/PlayableHandle.h"
#include "engine/animation/director/ScriptPlayableCallbacks.h"
#include "platform/managed/Object.h"

class Playable;
class PlayableGraph;
class PlayableOutput;

namespace QuarnEngine
{
namespace Playables
{
class PlayableBehaviour : public managed::Object
{
    MANAGED_OBJECT(PlayableBehaviour)
public:
    void OnGraphStart(PlayableHandle) {}
    void OnGraphStop(PlayableHandle) {}
    void OnPlayableCreate(PlayableHandle) {}
    void OnPlayableDestroy(PlayableHandle) {}
    void OnBehaviourPlay(PlayableHandle, ScriptFrameInfo) {}
    void OnBehaviourPause(PlayableHandle, ScriptFrameInfo) {}
    void PrepareFrame(PlayableHandle, ScriptFrameInfo) {}
    void ProcessFrame(PlayableHandle, ScriptFrameInfo, managed::Object*) {}
    // A shallow member-wise copy: a new instance of the behaviour's class whose managed fields
    // (values copied, references shared) are this one's. Members the class does not register
    // as fields keep the new instance's defaults.
    managed::Ref<managed::Object> Clone();
};

// The managed wrapper values around a handle.
struct PlayableValue
{
    PlayableHandle m_Handle;
};
struct PlayableOutputValue
{
    PlayableOutputHandle m_Handle;
};
struct ScriptPlayableOutputValue
{
    PlayableOutputHandle m_Handle;
};

// Registers the classes once in "QuarnEngine.dll" (later calls answer the same records) and
// answers PlayableBehaviour's class.
managed::Class* RegisterPlayableScriptingClasses();
} // namespace Playables
} // namespace QuarnEngine

// The internal calls of the managed PlayableHandle, PlayableGraph and PlayableOutputHandle classes
// (registering again replaces them); the classes join the engine assembly when it opens.
void RegisterPlayableScriptingCalls();

// ---- argument checks (each raises and does not return on failure) ---------------------------
bool ValidatePlayableGraphHandle(const PlayableGraphHandle& graph);
bool ValidatePlayableOutputHandle(const PlayableOutputHandle& output);
bool ValidatePlayableHandle(const PlayableHandle& playable, bool allowNull);
// True when the playable belongs to the graph; a stale graph or playable raises.
bool IsPlayableOfGraph(const PlayableGraphHandle& graph, const PlayableHandle& playable);
bool CanChangeInputs(const Playable& playable);
// The checked objects behind handles: the checks above, then a stale object raises
// InvalidOperationException (so the result is never null).
PlayableGraph* CheckedPlayableGraph(PlayableGraphHandle& graph);
Playable* CheckedPlayable(PlayableHandle& playable);
PlayableOutput* CheckedPlayableOutput(PlayableOutputHandle& output);
bool CanSetWeights(const Playable& playable);

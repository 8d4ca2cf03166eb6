#pragma once
// One object that is both the clip asset stored in a timeline and the behaviour running in the
// graph: a scriptable object answering the playable-asset operations, whose playable is a script
// playable made from a copy of the asset. Subclasses override the callbacks they need.
#include "engine/animation/director/bindings/ManagedPlayables.h"
#include "engine/animation/director/ScriptPlayableCallbacks.h"

namespace managed
{
class Image;
}

namespace QuarnEngine
{
namespace Timeline
{
class CombinedAssetBehaviour : public QuarnEngine::ScriptableObject, public Playables::PlayableAssetOperations
{
    MANAGED_OBJECT(CombinedAssetBehaviour)
public:
    // A script playable of the object's own class with 0 inputs, its behaviour made from this
    // object (the graph runs a copy, not the asset).
    PlayableHandle CreatePlayable(PlayableGraphHandle graph, managed::Object* owner) override;
    double GetDuration() override { return Playables::PlayableBinding::DefaultDuration; }
    Playables::PlayableBindingList GetOutputs() override { return Playables::PlayableBindingList(); }

    void OnGraphStart(PlayableHandle) {}
    void OnGraphStop(PlayableHandle) {}
    void OnPlayableCreate(PlayableHandle) {}
    void OnPlayableDestroy(PlayableHandle) {}
    void OnBehaviourPlay(PlayableHandle, ScriptFrameInfo) {}
    void OnBehaviourPause(PlayableHandle, ScriptFrameInfo) {}
    void PrepareFrame(PlayableHandle, ScriptFrameInfo) {}
    void ProcessFrame(PlayableHandle, ScriptFrameInfo, managed::Object*) {}
};

// Registers the class in the timeline assembly (its registration calls it).
void RegisterCombinedAssetBehaviourClass(managed::Image& image);
} // namespace Timeline
} // namespace QuarnEngine

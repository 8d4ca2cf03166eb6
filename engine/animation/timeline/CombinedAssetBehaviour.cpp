#include "engine/animation/timeline/CombinedAssetBehaviour.h"

#include "platform/managed/ClassBuilder.h"

namespace QuarnEngine
{
namespace Timeline
{
PlayableHandle CombinedAssetBehaviour::CreatePlayable(PlayableGraphHandle graph, managed::Object*)
{
    return Playables::PlayableOps::CreateScriptFromTemplate(graph, GetClass(), this, 0);
}

void RegisterCombinedAssetBehaviourClass(managed::Image& image)
{
    managed::ClassBuilder<CombinedAssetBehaviour>(image, "QuarnEngine.Timeline", "CombinedAssetBehaviour")
        .Parent(ScriptableObject::StaticClass())
        .Flags(managed::kClassAbstract)
        .Method("OnGraphStart", &CombinedAssetBehaviour::OnGraphStart)
        .Method("OnGraphStop", &CombinedAssetBehaviour::OnGraphStop)
        .Method("OnPlayableCreate", &CombinedAssetBehaviour::OnPlayableCreate)
        .Method("OnPlayableDestroy", &CombinedAssetBehaviour::OnPlayableDestroy)
        .Method("OnBehaviourPlay", &CombinedAssetBehaviour::OnBehaviourPlay)
        .Method("OnBehaviourPause", &CombinedAssetBehaviour::OnBehaviourPause)
        .Method("PrepareFrame", &CombinedAssetBehaviour::PrepareFrame)
        .Method("ProcessFrame", &CombinedAssetBehaviour::ProcessFrame);
}
} // namespace Timeline
} // namespace QuarnEngine

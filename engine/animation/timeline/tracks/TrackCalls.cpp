#include "engine/animation/timeline/tracks/TrackCalls.h"

#include "engine/animation/director/bindings/PlayableScript.h"

#include "engine/animation/timeline/TimelineCalls.h"
#include "engine/scripting/api/Component.h"
#include "engine/scripting/api/GameObject.h"
#include "platform/managed/Runtime.h"

#define QUARN_TRACK_GRAPH_CALL(NAME) "QuarnEngine.Playables.PlayableGraph::INTERNAL_CALL_" NAME
#define QUARN_TRACK_HANDLE_CALL(NAME) "QuarnEngine.Playables.PlayableHandle::INTERNAL_CALL_" NAME
#define QUARN_TRACK_OUTPUT_CALL(NAME) "QuarnEngine.Playables.PlayableOutputHandle::INTERNAL_CALL_" NAME

namespace QuarnEngine
{
namespace Timeline
{
namespace TrackCalls
{
void SetActive(managed::Object* gameObject, bool value)
{
    static managed::InternalCall<void (*)(managed::Object*, bool)> call("QuarnEngine.GameObject::SetActive");
    if (IsAlive(gameObject))
        call(gameObject, value);
}

bool IsActiveSelf(managed::Object* gameObject)
{
    static managed::InternalCall<bool (*)(managed::Object*)> call("QuarnEngine.GameObject::get_activeSelf");
    return IsAlive(gameObject) && call(gameObject);
}

bool IsActiveInHierarchy(managed::Object* gameObject)
{
    static managed::InternalCall<bool (*)(managed::Object*)> call("QuarnEngine.GameObject::get_activeInHierarchy");
    return IsAlive(gameObject) && call(gameObject);
}

bool IsApplicationPlaying()
{
    static managed::InternalCall<bool (*)()> call("QuarnEngine.Application::get_isPlaying");
    return call();
}

float FixedDeltaTime()
{
    static managed::InternalCall<float (*)()> call("QuarnEngine.Time::get_fixedDeltaTime");
    return call();
}

PlayableGraphHandle GetGraph(PlayableHandle playable)
{
    static managed::InternalCall<void (*)(PlayableHandle&, PlayableGraphHandle&)> call(
        QUARN_TRACK_HANDLE_CALL("GetGraphInternal"));
    PlayableGraphHandle out = PlayableGraphHandle::Null();
    call(playable, out);
    return out;
}

bool IsGraphValid(PlayableGraphHandle graph)
{
    static managed::InternalCall<bool (*)(PlayableGraphHandle&)> call(QUARN_TRACK_GRAPH_CALL("IsValidInternal"));
    return call(graph);
}

bool IsGraphPlaying(PlayableGraphHandle graph) { return PlayableScript::IsPlaying(graph); }

int32_t GetRootPlayableCount(PlayableGraphHandle graph) { return PlayableScript::GetRootPlayableCount(graph); }

PlayableHandle GetRootPlayable(PlayableGraphHandle graph, int32_t index)
{
    return PlayableScript::GetRootPlayable(graph, index).m_Handle;
}

PlayableHandle GetSourcePlayable(PlayableOutputHandle output)
{
    static managed::InternalCall<void (*)(PlayableOutputHandle&, PlayableHandle&)> call(
        QUARN_TRACK_OUTPUT_CALL("GetSourcePlayableInternal"));
    PlayableHandle out = PlayableHandle::Null();
    call(output, out);
    return out;
}

int32_t GetSourceInputPort(PlayableOutputHandle output)
{
    static managed::InternalCall<int32_t (*)(PlayableOutputHandle&)> call(
        QUARN_TRACK_OUTPUT_CALL("GetSourceInputPortInternal"));
    return call(output);
}

float GetOutputWeight(PlayableOutputHandle output)
{
    static managed::InternalCall<float (*)(PlayableOutputHandle&)> call(QUARN_TRACK_OUTPUT_CALL("GetWeightInternal"));
    return call(output);
}

void SetOutputWeight(PlayableOutputHandle output, float weight)
{
    static managed::InternalCall<void (*)(PlayableOutputHandle&, float)> call(
        QUARN_TRACK_OUTPUT_CALL("SetWeightInternal"));
    call(output, weight);
}

managed::Object* GameObjectOf(managed::Object* component)
{
    if (IsNull(component) || dynamic_cast<QuarnEngine::Component*>(component) == nullptr)
        return nullptr;
    static managed::InternalCall<managed::Object* (*)(const managed::Object*)> call(
        "QuarnEngine.Component::get_gameObject");
    return call(component);
}

bool IsGameObject(const managed::Object* object)
{
    return !IsNull(object) && dynamic_cast<const QuarnEngine::GameObject*>(object) != nullptr;
}

managed::Object* TransformOf(managed::Object* gameObject)
{
    if (!IsGameObject(gameObject))
        return nullptr;
    static managed::InternalCall<managed::Object* (*)(managed::Object*)> call("QuarnEngine.GameObject::get_transform");
    return call(gameObject);
}

void DestroyImmediate(managed::Object* object)
{
    if (IsNull(object))
        return;
    static managed::InternalCall<void (*)(managed::Object*, bool)> call("QuarnEngine.Object::DestroyImmediate");
    call(object, false);
}
} // namespace TrackCalls
} // namespace Timeline
} // namespace QuarnEngine

#undef QUARN_TRACK_GRAPH_CALL
#undef QUARN_TRACK_HANDLE_CALL
#undef QUARN_TRACK_OUTPUT_CALL

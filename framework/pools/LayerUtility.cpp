#include "framework/pools/LayerUtility.h"

#include "engine/scripting/api/QuarnEngineObject.h"
#include "framework/utility/EngineCalls.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
namespace layerutility_detail
{
managed::Object* TransformOf(managed::Object* o, const char* name)
{
    (void)name;
    static managed::InternalCall<managed::Object* (*)(managed::Object*)> call("QuarnEngine.GameObject::get_transform");
    return call(o);
}
int32_t EngineGetLayer(QuarnEngine::Object* go)
{
    static managed::InternalCall<int32_t (*)(managed::Object*)> call("QuarnEngine.GameObject::get_layer");
    return call(go);
}
void EngineSetLayer(QuarnEngine::Object* go, int32_t layer)
{
    static managed::InternalCall<void (*)(managed::Object*, int32_t)> call("QuarnEngine.GameObject::set_layer");
    call(go, layer);
}
int32_t EngineChildCount(QuarnEngine::Object* go)
{
    static managed::InternalCall<int32_t (*)(managed::Object*)> call("QuarnEngine.Transform::get_childCount");
    managed::Ref<managed::Object> t(TransformOf(go, "childCount"));
    return call(t.Get());
}
managed::Ref<QuarnEngine::Object> EngineGameObjectOf(QuarnEngine::Object* component)
{
    static managed::InternalCall<managed::Object* (*)(const managed::Object*)> call("QuarnEngine.Component::get_gameObject");
    return managed::Ref<QuarnEngine::Object>(static_cast<QuarnEngine::Object*>(call(component)));
}
managed::Ref<QuarnEngine::Object> EngineChild(QuarnEngine::Object* go, int32_t index)
{
    static managed::InternalCall<managed::Object* (*)(managed::Object*, int32_t)> call("QuarnEngine.Transform::GetChild");
    managed::Ref<managed::Object> t(TransformOf(go, "child"));
    managed::Ref<QuarnEngine::Object> child(static_cast<QuarnEngine::Object*>(call(t.Get(), index)));
    return EngineGameObjectOf(child.Get());
}
bool EngineActiveAndEnabled(QuarnEngine::Object* behaviour)
{
    static managed::InternalCall<bool (*)(managed::Object*)> call("QuarnEngine.Behaviour::get_isActiveAndEnabled");
    return call(behaviour);
}
void EngineDestroyImmediate(QuarnEngine::Object* o)
{
    static managed::InternalCall<void (*)(managed::Object*, bool)> call("QuarnEngine.Object::DestroyImmediate");
    call(o, false);
}
const HierarchyCalls kEngine = {&EngineGetLayer,         &EngineSetLayer,     &EngineChildCount,      &EngineChild,
                                &EngineActiveAndEnabled, &EngineGameObjectOf, &EngineDestroyImmediate};
const HierarchyCalls* g_Calls = &kEngine;
} // namespace layerutility_detail

void SetHierarchyCalls(const HierarchyCalls* calls)
{
    layerutility_detail::g_Calls = calls != nullptr ? calls : &layerutility_detail::kEngine;
}
const HierarchyCalls& GetHierarchyCalls() { return *layerutility_detail::g_Calls; }

void LayerUtility::SetLayerRecursively(QuarnEngine::Object* gameObject, int32_t layer)
{
    if (gameObject == nullptr)
        managed::ThrowNullReference();
    const HierarchyCalls& h = GetHierarchyCalls();
    h.setLayer(gameObject, layer);
    int32_t count = h.childCount(gameObject);
    for (int32_t i = 0; i < count; ++i)
    {
        managed::Ref<QuarnEngine::Object> child = h.child(gameObject, i);
        SetLayerRecursively(child.Get(), layer);
    }
}

managed::Ref<QuarnEngine::Object> LayerUtility::GetOrAddComponent(QuarnEngine::Object* gameObject, managed::TypeObject* type)
{
    managed::Ref<QuarnEngine::Object> found = EngineCalls::GetComponent(gameObject, type);
    return found ? found : EngineCalls::AddComponent(gameObject, type);
}

bool LayerUtility::HasComponent(QuarnEngine::Object* gameObject, managed::TypeObject* type)
{
    return bool(EngineCalls::GetComponent(gameObject, type));
}
} // namespace VelmoraRuntime

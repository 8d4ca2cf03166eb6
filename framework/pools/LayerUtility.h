#pragma once
// Class-wide game object helpers: a layer on a whole hierarchy, get-or-add and has-component.
#include <cstdint>
#include "platform/managed/Object.h"

namespace managed
{
class TypeObject;
}
namespace QuarnEngine
{
class Object;
}

namespace VelmoraRuntime
{
// The engine calls of the helpers and the nested prefab (the scripting API's by internal-call
// name; tests give their own).
struct HierarchyCalls
{
    int32_t (*getLayer)(QuarnEngine::Object* gameObject);
    void (*setLayer)(QuarnEngine::Object* gameObject, int32_t layer);
    int32_t (*childCount)(QuarnEngine::Object* gameObject);
    // The child's game object.
    managed::Ref<QuarnEngine::Object> (*child)(QuarnEngine::Object* gameObject, int32_t index);
    bool (*isActiveAndEnabled)(QuarnEngine::Object* behaviour);
    managed::Ref<QuarnEngine::Object> (*gameObjectOf)(QuarnEngine::Object* component);
    void (*destroyImmediate)(QuarnEngine::Object* object);
};
void SetHierarchyCalls(const HierarchyCalls* calls);
const HierarchyCalls& GetHierarchyCalls();

struct LayerUtility
{
    // The object and every descendant, depth first; a null object raises NullReferenceException.
    static void SetLayerRecursively(QuarnEngine::Object* gameObject, int32_t layer);
    static managed::Ref<QuarnEngine::Object> GetOrAddComponent(QuarnEngine::Object* gameObject, managed::TypeObject* type);
    static bool HasComponent(QuarnEngine::Object* gameObject, managed::TypeObject* type);
};
} // namespace VelmoraRuntime

// The internal calls of QuarnEngine.Physics2D, Rigidbody2D and Collider2D. Query results are
// the native hit records with their collider replaced by its scripting wrapper.
#include "engine/physics2d/bindings/Physics2DBindings.h"

#include <algorithm>
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/InstanceIDToObjectMap.h"
#include "engine/object/Object.h"
#include "engine/physics2d/Collider2D.h"
#include "engine/physics2d/Physics2DSettings.h"
#include "engine/physics2d/PhysicsManager2D.h"
#include "engine/physics2d/PhysicsQuery2D.h"
#include "engine/physics2d/Rigidbody2D.h"
#include "engine/physics2d/bindings/Collision2DScripting.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/ContactFilter2D.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/Ray.h"
#include "engine/scripting/api/Vector2.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace physics2dbindings_detail
{
typedef managed::Object MObj;
const int kHitSize = int(sizeof(RaycastHit2D));

Physics2DScriptingClasses g_Classes;
bool g_Built = false;

template <typename T>
T& Self(MObj* self)
{
    Object* native = static_cast<Object*>(ScriptingObjectGetCachedPtr(self));
    if (native == nullptr || !native->Is<T>())
        ScriptingRaiseNullReferenceForMissingObject();
    return *static_cast<T*>(native);
}

ContactFilter2D FilterFrom(const QuarnEngine::ContactFilter2D* managedFilter)
{
    ContactFilter2D filter;
    if (managedFilter == nullptr)
        return filter;
    filter.includeTriggers = managedFilter->includeTriggers ? 1 : 0;
    filter.filterByLayer = managedFilter->filterByLayer ? 1 : 0;
    filter.filterByDepth = managedFilter->filterByDepth ? 1 : 0;
    filter.outsideDepth = managedFilter->outsideDepth ? 1 : 0;
    filter.filterByNormalAngle = managedFilter->filterByNormalAngle ? 1 : 0;
    filter.outsideNormalAngle = managedFilter->outsideNormalAngle ? 1 : 0;
    filter.layerMask = uint32_t(managedFilter->layerMask);
    filter.minDepth = managedFilter->minDepth;
    filter.maxDepth = managedFilter->maxDepth;
    filter.minNormalAngle = managedFilter->minNormalAngle;
    filter.maxNormalAngle = managedFilter->maxNormalAngle;
    return filter;
}

Vector2f Vec(const QuarnEngine::Vector2* v)
{
    return v != nullptr ? Vector2f(v->x, v->y) : Vector2f(0.0f, 0.0f);
}

// Writes one native hit into managed storage, its collider as the collider's wrapper.
void StoreHit(const RaycastHit2D& hit, void* destination)
{
    RaycastHit2D copy = hit;
    copy.collider = reinterpret_cast<Collider2D*>(hit.collider != nullptr ? GetScriptingWrapperForObject(hit.collider)
                                                                          : nullptr);
    std::memcpy(destination, &copy, sizeof(copy));
}

// An array element holds a reference on its collider wrapper: the old one is released, the new
// one taken.
void StoreHitInArray(const RaycastHit2D& hit, managed::Array* array, int32_t index)
{
    void* element = ScriptingArrayElementAddress(array, index, kHitSize);
    const managed::Class* elementClass = array->GetElementClass();
    managed::ReleaseValueReferences(elementClass, element);
    StoreHit(hit, element);
    managed::RetainValueReferences(elementClass, element);
}

// A result array of another element class is never written (it would take other records).
bool IsHitArray(managed::Array* array)
{
    return array->GetElementClass() == GetPhysics2DScriptingClasses().raycastHit2D;
}

bool GetQueriesHitTriggers()
{
    const Physics2DSettings* settings = GetPhysics2DSettingsPtr();
    return settings != nullptr && settings->m_QueriesHitTriggers;
}

void Raycast(const QuarnEngine::Vector2* origin, const QuarnEngine::Vector2* direction, float distance,
             const QuarnEngine::ContactFilter2D* filter, QuarnEngine::RaycastHit2D* outHit)
{
    RaycastHit2D hit;
    const int count = Physics2DRaycast(Vec(origin), Vec(direction), distance, FilterFrom(filter), &hit, 1);
    if (outHit == nullptr)
        return;
    if (count == 1)
        StoreHit(hit, outHit);
    else
        std::memset(outHit, 0, sizeof(RaycastHit2D));
}

int32_t RaycastNonAlloc(const QuarnEngine::Vector2* origin, const QuarnEngine::Vector2* direction, float distance,
                        const QuarnEngine::ContactFilter2D* filter, managed::Array* results)
{
    if (results == nullptr)
        ScriptingRaiseNullReferenceForMissingObject();
    if (!IsHitArray(results))
        return 0;
    const int capacity = int(std::min<uint64_t>(ScriptingArrayLength(results), 0x7FFFFFFF));
    dynamic_array<RaycastHit2D> hits(kMemTempAlloc);
    hits.resize_uninitialized(size_t(capacity));
    const int count = Physics2DRaycast(Vec(origin), Vec(direction), distance, FilterFrom(filter), hits.data(), capacity);
    for (int i = 0; i < count; ++i)
        StoreHitInArray(hits[size_t(i)], results, i);
    return count;
}

managed::Array* GetRayIntersectionAll(const QuarnEngine::Ray* ray, float distance, int32_t layerMask)
{
    dynamic_array<RaycastHit2D> hits(kMemTempAlloc);
    if (ray != nullptr)
        Physics2DGetRayIntersection(Vector3f(ray->m_Origin.x, ray->m_Origin.y, ray->m_Origin.z),
                                    Vector3f(ray->m_Direction.x, ray->m_Direction.y, ray->m_Direction.z), distance,
                                    uint32_t(layerMask), hits);
    ScriptingClassPtr hitClass = GetPhysics2DScriptingClasses().raycastHit2D;
    if (hitClass == nullptr)
        return nullptr;
    managed::Array* array = ScriptingArrayNew(hitClass, kHitSize, hits.size());
    for (size_t i = 0; i < hits.size() && array != nullptr; ++i)
        StoreHitInArray(hits[i], array, int32_t(i));
    return array;
}

int32_t GetRayIntersectionNonAlloc(const QuarnEngine::Ray* ray, managed::Array* results, float distance,
                                   int32_t layerMask)
{
    if (results == nullptr)
        ScriptingRaiseNullReferenceForMissingObject();
    if (ray == nullptr || !IsHitArray(results))
        return 0;
    const int capacity = int(std::min<uint64_t>(ScriptingArrayLength(results), 0x7FFFFFFF));
    dynamic_array<RaycastHit2D> hits(kMemTempAlloc);
    hits.resize_uninitialized(size_t(capacity));
    const int count = Physics2DGetRayIntersectionNonAlloc(
        Vector3f(ray->m_Origin.x, ray->m_Origin.y, ray->m_Origin.z),
        Vector3f(ray->m_Direction.x, ray->m_Direction.y, ray->m_Direction.z), distance, uint32_t(layerMask),
        hits.data(), capacity);
    for (int i = 0; i < count; ++i)
        StoreHitInArray(hits[size_t(i)], results, i);
    return count;
}

// No type check: the id of an object of another class gives that object.
MObj* ObjectFromInstanceID(int32_t instanceID)
{
    if (instanceID == 0)
        return nullptr;
    Object* object = nullptr;
    if (InstanceIDToObjectMap* map = GetInstanceIDToObjectMap())
        object = map->Find(instanceID);
    if (object == nullptr && instanceID > 0)
        object = LoadPersistentObject(instanceID);
    return object != nullptr ? static_cast<MObj*>(GetScriptingWrapperForObject(object)) : nullptr;
}

int32_t GetBodyType(MObj* self)
{
    return Self<::Rigidbody2D>(self).GetBodyType();
}
void SetBodyType(MObj* self, int32_t type)
{
    // Dynamic, kinematic or static only: another value would part the stored type from the body's.
    if (type < 0 || type > 2)
    {
        ErrorString("Rigidbody2D body type must be 0 (dynamic), 1 (kinematic) or 2 (static)");
        return;
    }
    Self<::Rigidbody2D>(self).SetBodyType(type, false);
}

bool OverlapPoint(MObj* self, const QuarnEngine::Vector2* point)
{
    return Self<::Collider2D>(self).OverlapPoint(Vec(point));
}
} // namespace physics2dbindings_detail

namespace QuarnEngine
{
void RegisterPhysics2DScriptingClasses()
{
    static const bool registered = [] {
        managed::Image* image = managed::GetOrCreateImage("QuarnEngine.dll");
        if (image->FindClass("QuarnEngine", "Rigidbody2D") == nullptr)
            managed::ClassBuilder<Rigidbody2D>(*image, "QuarnEngine", "Rigidbody2D").Parent(RegisterComponentClass());
        RegisterCollision2DScriptingClasses();
        return true;
    }();
    (void)registered;
}
} // namespace QuarnEngine

void BuildPhysics2DScriptingClasses()
{
    namespace d = physics2dbindings_detail;
    const char* dll = "QuarnEngine.dll";
    d::g_Classes.collision2D = LookupCacheClass(true, dll, "QuarnEngine", "Collision2D");
    d::g_Classes.contactPoint2D = LookupCacheClass(true, dll, "QuarnEngine", "ContactPoint2D");
    d::g_Classes.raycast = LookupCacheMethod(false, dll, "QuarnEngine", "Physics2D", "Raycast");
    d::g_Classes.getRayIntersectionAll = LookupCacheMethod(false, dll, "QuarnEngine", "Physics2D", "GetRayIntersectionAll");
    d::g_Classes.raycastHit2D = LookupCacheClass(true, dll, "QuarnEngine", "RaycastHit2D");
    d::g_Built = true;
}

void CleanupPhysics2DScriptingClasses()
{
    namespace d = physics2dbindings_detail;
    d::g_Classes = Physics2DScriptingClasses();
    d::g_Built = false;
}

const Physics2DScriptingClasses& GetPhysics2DScriptingClasses()
{
    namespace d = physics2dbindings_detail;
    if (!d::g_Built)
    {
        static const bool registered = [] {
            RegisterScriptingClassCache(&BuildPhysics2DScriptingClasses, &CleanupPhysics2DScriptingClasses);
            return true;
        }();
        (void)registered;
        BuildPhysics2DScriptingClasses();
    }
    return d::g_Classes;
}

ScriptingObjectPtr Physics2DObjectForInstanceID(int32_t instanceID)
{
    return physics2dbindings_detail::ObjectFromInstanceID(instanceID);
}

void RegisterPhysics2DScriptingCalls()
{
    namespace d = physics2dbindings_detail;
    using managed::RegisterTypedInternalCall;
    RegisterTypedInternalCall("QuarnEngine.Physics2D::get_queriesHitTriggers", &d::GetQueriesHitTriggers);
    RegisterTypedInternalCall("QuarnEngine.Physics2D::INTERNAL_CALL_Internal_Raycast", &d::Raycast);
    RegisterTypedInternalCall("QuarnEngine.Physics2D::INTERNAL_CALL_Internal_RaycastNonAlloc", &d::RaycastNonAlloc);
    RegisterTypedInternalCall("QuarnEngine.Physics2D::INTERNAL_CALL_GetRayIntersectionAll", &d::GetRayIntersectionAll);
    RegisterTypedInternalCall("QuarnEngine.Physics2D::INTERNAL_CALL_GetRayIntersectionNonAlloc",
                              &d::GetRayIntersectionNonAlloc);
    RegisterTypedInternalCall("QuarnEngine.Physics2D::GetRigidbodyFromInstanceID", &d::ObjectFromInstanceID);
    RegisterTypedInternalCall("QuarnEngine.Physics2D::GetColliderFromInstanceID", &d::ObjectFromInstanceID);
    RegisterTypedInternalCall("QuarnEngine.Rigidbody2D::get_bodyType", &d::GetBodyType);
    RegisterTypedInternalCall("QuarnEngine.Rigidbody2D::set_bodyType", &d::SetBodyType);
    RegisterTypedInternalCall("QuarnEngine.Collider2D::INTERNAL_CALL_OverlapPoint", &d::OverlapPoint);
    static const bool registered = [] {
        managed::AddAssemblyRegistration("QuarnEngine.dll",
                                         [](managed::Image&) { QuarnEngine::RegisterPhysics2DScriptingClasses(); });
        return true;
    }();
    (void)registered;
}

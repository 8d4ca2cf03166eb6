#include "framework/render/SortingOrderOverrider.h"

#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
void SortingOrderOverrider::Awake()
{
    renderers = QuarnEngine::ComponentLookups::GetComponentsInChildren<QuarnEngine::Renderer>(this, true);
    Apply();
}

void SortingOrderOverrider::SetSortingOrder(int32_t value)
{
    sortingOrder = value;
    Apply();
}

void SortingOrderOverrider::Apply()
{
    if (!renderers)
        return;
    static managed::InternalCall<void (*)(managed::Object*, int32_t)> set("QuarnEngine.Renderer::set_sortingOrder");
    for (uint64_t i = 0; i < renderers->GetLength(); ++i)
    {
        managed::Object* r = renderers->GetRef(int64_t(i));
        if (r != nullptr && QuarnEngine::ObjectIdentity::IsAlive(static_cast<QuarnEngine::Object*>(r)))
            set(r, sortingOrder);
    }
}

bool Sphere::Intersects(const QuarnEngine::Vector3& point, float radius) const
{
    const float dx = point.x - Center.x, dy = point.y - Center.y, dz = point.z - Center.z;
    const float reach = radius + Radius;
    return dx * dx + dy * dy + dz * dz <= reach * reach;
}

bool Sphere::Intersects(const QuarnEngine::Bounds& box) const
{
    const QuarnEngine::Vector3 lo = box.get_min(), hi = box.get_max();
    const float c[3] = {Center.x, Center.y, Center.z};
    const float mn[3] = {lo.x, lo.y, lo.z};
    const float mx[3] = {hi.x, hi.y, hi.z};
    float distance = 0;
    for (int axis = 0; axis < 3; ++axis)
    {
        float out = 0;
        if (c[axis] < mn[axis])
            out = mn[axis] - c[axis];
        else if (c[axis] > mx[axis])
            out = c[axis] - mx[axis];
        distance += out * out;
    }
    // Inside (faces included) gives 0.
    return distance <= Radius * Radius;
}

managed::Class* RegisterSortingOrderOverriderClass()
{
    static managed::Class* klass = [] {
        managed::Image* image = managed::GetOrCreateImage("VelmoraRuntime.dll");
        return managed::ClassBuilder<SortingOrderOverrider>(*image, "VelmoraRuntime", "SortingOrderOverrider")
            .Parent(QuarnEngine::RegisterManagedBehaviourClass())
            .Field("sortingOrder", &SortingOrderOverrider::sortingOrder, managed::Corlib().int32, managed::kFieldPrivate)
            .Method("Awake", &SortingOrderOverrider::Awake)
            .Method("get_SortingOrder", &SortingOrderOverrider::GetSortingOrder)
            .Method("set_SortingOrder", &SortingOrderOverrider::SetSortingOrder)
            .Get();
    }();
    return klass;
}
} // namespace VelmoraRuntime

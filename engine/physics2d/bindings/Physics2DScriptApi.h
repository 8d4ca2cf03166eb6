#pragma once
// The managed QuarnEngine.Physics2D members that scripts call, over the module's internal calls
// (resolved by name, so the Lua wrappers need no link to the module): the legacy raycast
// (layer mask and depth range made into a contact filter), its non-allocating form, the ray
// intersections and the instance-id lookups.
#include <cstdint>
#include <limits>
#include "engine/scripting/api/ContactFilter2D.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/Ray.h"
#include "engine/scripting/api/Vector2.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"

namespace QuarnEngine
{
struct Physics2DScript
{
    // Every layer but "Ignore Raycast".
    static constexpr int32_t kDefaultRaycastLayers = ~(1 << 2);

    static RaycastHit2D Raycast(Vector2 origin, Vector2 direction,
                                float distance = std::numeric_limits<float>::infinity(),
                                int32_t layerMask = kDefaultRaycastLayers,
                                float minDepth = -std::numeric_limits<float>::infinity(),
                                float maxDepth = std::numeric_limits<float>::infinity())
    {
        static managed::InternalCall<void (*)(const Vector2*, const Vector2*, float, const ContactFilter2D*,
                                              RaycastHit2D*)>
            call("QuarnEngine.Physics2D::INTERNAL_CALL_Internal_Raycast");
        const ContactFilter2D filter = ContactFilter2D::CreateLegacyFilter(layerMask, minDepth, maxDepth);
        RaycastHit2D hit{};
        call(&origin, &direction, distance, &filter, &hit);
        return hit;
    }

    static int32_t RaycastNonAlloc(Vector2 origin, Vector2 direction, managed::Array* results,
                                   float distance = std::numeric_limits<float>::infinity(),
                                   int32_t layerMask = kDefaultRaycastLayers,
                                   float minDepth = -std::numeric_limits<float>::infinity(),
                                   float maxDepth = std::numeric_limits<float>::infinity())
    {
        static managed::InternalCall<int32_t (*)(const Vector2*, const Vector2*, float, const ContactFilter2D*,
                                                 managed::Array*)>
            call("QuarnEngine.Physics2D::INTERNAL_CALL_Internal_RaycastNonAlloc");
        const ContactFilter2D filter = ContactFilter2D::CreateLegacyFilter(layerMask, minDepth, maxDepth);
        return call(&origin, &direction, distance, &filter, results);
    }

    // The contact-filter form: a copy of the caller's filter, the hits written into results.
    static int32_t Raycast(Vector2 origin, Vector2 direction, const ContactFilter2D& contactFilter,
                           managed::Array* results, float distance = std::numeric_limits<float>::infinity())
    {
        static managed::InternalCall<int32_t (*)(const Vector2*, const Vector2*, float, const ContactFilter2D*,
                                                 managed::Array*)>
            call("QuarnEngine.Physics2D::INTERNAL_CALL_Internal_RaycastNonAlloc");
        const ContactFilter2D filter = contactFilter;
        return call(&origin, &direction, distance, &filter, results);
    }

    static managed::Array* GetRayIntersectionAll(Ray ray, float distance = std::numeric_limits<float>::infinity(),
                                                 int32_t layerMask = kDefaultRaycastLayers)
    {
        static managed::InternalCall<managed::Array* (*)(const Ray*, float, int32_t)> call(
            "QuarnEngine.Physics2D::INTERNAL_CALL_GetRayIntersectionAll");
        return call(&ray, distance, layerMask);
    }

    // Collider2D.OverlapPoint: whether the collider contains the point.
    static bool OverlapPoint(managed::Object* collider, Vector2 point)
    {
        static managed::InternalCall<bool (*)(managed::Object*, const Vector2*)> call(
            "QuarnEngine.Collider2D::INTERNAL_CALL_OverlapPoint");
        return call(collider, &point);
    }

    static RaycastHit2D GetRayIntersection(Ray ray, float distance = std::numeric_limits<float>::infinity(),
                                           int32_t layerMask = kDefaultRaycastLayers)
    {
        static managed::InternalCall<int32_t (*)(const Ray*, managed::Array*, float, int32_t)> call(
            "QuarnEngine.Physics2D::INTERNAL_CALL_GetRayIntersectionNonAlloc");
        RaycastHit2D hit{};
        managed::Ref<managed::Array> one = managed::Array::New(managed::ClassOf<RaycastHit2D>(), 1);
        if (one && call(&ray, one.Get(), distance, layerMask) == 1)
            hit = one->Data<RaycastHit2D>()[0];
        return hit;
    }
};
} // namespace QuarnEngine

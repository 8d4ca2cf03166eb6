#pragma once
// SortingOrderOverrider forces one sorting order on every renderer of its object tree (inactive
// ones included), collected once at awake; renderers added later keep their own. Sphere is a
// small value type with overlap tests. Main thread only.
#include <cstdint>
#include "engine/scripting/api/Bounds.h"
#include "engine/scripting/api/ManagedBehaviour.h"
#include "engine/scripting/api/Vector3.h"

namespace managed
{
class Array;
}

namespace VelmoraRuntime
{
class SortingOrderOverrider : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(SortingOrderOverrider)
public:
    void Awake();
    int32_t GetSortingOrder() const { return sortingOrder; }
    void SetSortingOrder(int32_t value);
    // The stored order onto every collected renderer still alive (destroyed ones are skipped).
    void Apply();

    int32_t sortingOrder = 0;
    managed::Ref<managed::Array> renderers;
};

struct Sphere
{
    QuarnEngine::Vector3 Center;
    float Radius;

    Sphere() : Center(0, 0, 0), Radius(0) {}
    Sphere(float x, float y, float z, float radius) : Center(x, y, z), Radius(radius) {}
    // Touching or overlapping the sphere of that centre and radius.
    bool Intersects(const QuarnEngine::Vector3& point, float radius) const;
    // Touching or overlapping the box (faces included).
    bool Intersects(const QuarnEngine::Bounds& box) const;
};

managed::Class* RegisterSortingOrderOverriderClass();
} // namespace VelmoraRuntime

#pragma once
// The obstacle's stored forms before version 3: a capsule by radius and height (version 1) and a
// shape with a full size (version 2). Shared by the transfer tests and the fuzz target.
#include <cstdint>
#include "engine/core/math/Vector3f.h"
#include "engine/object/serialize/CoreValueTransfers.h"

namespace navobstacleoldforms
{
struct ObstacleV1
{
    float radius = 0.7f;
    float height = 3.0f;
    static const char* GetTypeString() { return "NavMeshObstacle"; }
    template <class T> void Transfer(T& transfer)
    {
        transfer.SetVersion(1);
        transfer.Transfer(radius, "m_Radius");
        transfer.Transfer(height, "m_Height");
    }
};

struct ObstacleV2
{
    int32_t shape = 1;
    Vector3f size = Vector3f(2, 4, 6);
    static const char* GetTypeString() { return "NavMeshObstacle"; }
    template <class T> void Transfer(T& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(shape, "m_Shape");
        transfer.Transfer(size, "m_Size");
    }
};
} // namespace navobstacleoldforms

#pragma once
// The filter of a navigation query: cost factor per area, the flags mask a polygon must meet,
// and the agent type whose surfaces are searched (-1: all).
#include <cstdint>
#include "engine/navigation/mesh/NavMeshTypes.h"

class NavMesh;

struct QueryFilter
{
    float areaCost[32];
    uint32_t areaMask;
    int32_t agentTypeID;

    QueryFilter() : areaMask(0xFFFFFFFFu), agentTypeID(-1)
    {
        for (float& c : areaCost)
            c = 1.0f;
    }
};

// Cost factor of crossing the live polygon or connection ref: a connection's modifier when it
// has one, else the area's cost.
float PolygonCostFactor(const NavMesh& navMesh, const QueryFilter& filter, PolygonRef ref);
// A polygon passes when its flags meet the mask.
bool PassesQueryFilter(const NavMesh& navMesh, const QueryFilter& filter, PolygonRef ref);

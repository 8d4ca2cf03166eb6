#pragma once
// The stored form of version-1 navigation data: a name and the old mesh parameters. Shared by the
// transfer tests and the navigation-data fuzz target's version-1 selector.
#include "engine/core/containers/String.h"

namespace navmeshdataversionone
{
struct OldNavMeshData
{
    core::string name;
    float params[4] = {1.8f, 0.3f, 0.5f, 0.1f}; // walkable height, radius, climb; cell size
    static const char* GetTypeString() { return "NavMeshData"; }
    struct Params
    {
        float* v;
        static const char* GetTypeString() { return "NavMeshParams"; }
        template <class T>
        void Transfer(T& transfer)
        {
            transfer.Transfer(v[0], "walkableHeight");
            transfer.Transfer(v[1], "walkableRadius");
            transfer.Transfer(v[2], "walkableClimb");
            transfer.Transfer(v[3], "cellSize");
        }
    };
    template <class T>
    void Transfer(T& transfer)
    {
        transfer.SetVersion(1);
        transfer.Transfer(name, "m_Name");
        Params p{params};
        transfer.Transfer(p, "m_NavMeshParams");
    }
};
} // namespace navmeshdataversionone

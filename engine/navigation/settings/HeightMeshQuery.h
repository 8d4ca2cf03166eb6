#pragma once
// HeightMeshQuery: the ground height under a point from the height meshes and terrains of the
// loaded navigation data. The highest surface point under a small square around the point is
// taken from the meshes (below the point's height plus the entry's reach) and from the terrains
// (below the point); the one nearer the point's height wins, the terrain on a tie.
// Main thread.
#include <cstdint>
#include <map>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/memory/STLAllocator.h"
#include "engine/core/math/Vector3f.h"
#include "engine/navigation/settings/NavMeshData.h"

class Object;

// The terrain manager's height sample of a terrain's data standing at terrainPosition, at the
// world position; installed by the terrain module (null: no terrain answers).
typedef bool (*TerrainHeightSampleFunc)(Object* terrainData, const Vector3f& terrainPosition,
                                        const Vector3f& worldPosition, float& height);
void SetTerrainHeightSampler(TerrainHeightSampleFunc sampler);
TerrainHeightSampleFunc GetTerrainHeightSampler();
// The sampler the navigation module installs: the terrain manager's SampleHeight (false without
// a terrain manager).
bool SampleTerrainHeightThroughManager(Object* terrainData, const Vector3f& terrainPosition,
                                       const Vector3f& worldPosition, float& height);

class HeightMeshQuery
{
public:
    HeightMeshQuery();
    virtual ~HeightMeshQuery();
    HeightMeshQuery(const HeightMeshQuery&) = delete;
    HeightMeshQuery& operator=(const HeightMeshQuery&) = delete;

    // Stores the lists (not copied; they must outlive the entry) under the key. Nothing is
    // stored when both are empty. A height mesh whose indices, tree leaves or skips leave its
    // arrays is left out (with an error); the others are kept.
    void AddHeightData(int32_t key, const dynamic_array<HeightMeshData>* heightMeshes,
                       const dynamic_array<HeightmapData>* heightmaps, float halfWidth, float reach);
    void RemoveHeightData(int32_t key);
    bool HasHeightData() const { return !m_Entries.empty(); }

    // Replaces position.y by the chosen height; false (unchanged) without data or surface.
    bool GetHeight(Vector3f& position) const;
    bool SetPositionHeight(Vector3f& position) const { return GetHeight(position); }

    // The two halves, public for their tests: best is -infinity when nothing was found.
    float MeshHeight(const Vector3f& position) const;
    float TerrainHeight(const Vector3f& position) const;

    // Whether a height mesh's indices, leaf ranges and skips stay inside its arrays.
    static bool IsHeightMeshUsable(const HeightMeshData& mesh);

private:
    struct Entry
    {
        dynamic_array<const HeightMeshData*> meshes;
        const dynamic_array<HeightmapData>* heightmaps = nullptr;
        float halfWidth = 0.001f;
        float reach = 0.0f;
        Entry() : meshes(kMemAI) {}
    };
    typedef std::map<int32_t, Entry, std::less<int32_t>, stl_allocator<std::pair<const int32_t, Entry>, kMemAI>> EntryMap;
    EntryMap m_Entries;
};

// The highest point of the triangle's part inside [x0, x1] x [z0, z1], or false when that part
// has fewer than three points. Exposed for the benchmark's baseline and the tests.
bool ClippedTriangleTop(const Vector3f& a, const Vector3f& b, const Vector3f& c, float x0, float x1, float z0,
                        float z1, float& top);

// Reorders the mesh's triangles and builds its tree (median splits on the longer ground axis,
// at most trianglesPerLeaf triangles per leaf, nodes in depth-first order with skip counts) and
// its bounds. For bakers and tests; loaded data carries its own tree.
void BuildHeightMeshTree(HeightMeshData& mesh, int trianglesPerLeaf);

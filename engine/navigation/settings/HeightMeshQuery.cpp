#include "engine/navigation/settings/HeightMeshQuery.h"
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include "engine/core/log/Log.h"
#include "engine/navigation/settings/NavMeshData.h"
#include "engine/object/ModuleInterfaces.h"
#include "engine/object/Object.h"

namespace heightmeshquery_detail
{
TerrainHeightSampleFunc g_TerrainSampler = nullptr;

// Keeps the part of the polygon with sign * (coordinate - limit) > 0; a point on the limit is
// outside, so a triangle that only touches the square keeps fewer than three points. A convex
// polygon gains at most one point a clip, but rounding can leave a clipped one a hair from
// convex (and stored vertices can be anything), so the output stops at its capacity.
int ClipPolygon(const Vector3f* in, int count, Vector3f* out, int capacity, int axis, float limit, float sign)
{
    int n = 0;
    for (int k = 0; k < count && n < capacity; ++k)
    {
        const Vector3f& s = in[(k + count - 1) % count];
        const Vector3f& e = in[k];
        const float ds = sign * (s[axis] - limit);
        const float de = sign * (e[axis] - limit);
        const bool sIn = ds > 0.0f;
        const bool eIn = de > 0.0f;
        if (sIn != eIn)
        {
            const float t = ds / (ds - de);
            out[n++] = Vector3f(s.x + (e.x - s.x) * t, s.y + (e.y - s.y) * t, s.z + (e.z - s.z) * t);
        }
        if (eIn && n < capacity)
            out[n++] = e;
    }
    return n;
}

inline bool Overlaps(const Vector3f& mn, const Vector3f& mx, float x0, float x1, float y0, float y1, float z0, float z1)
{
    if (mn.z > z1 || mx.z < z0)
        return false;
    if (mn.x > x1 || mx.x < x0)
        return false;
    return !(mn.y > y1 || mx.y < y0);
}
} // namespace heightmeshquery_detail

void SetTerrainHeightSampler(TerrainHeightSampleFunc sampler)
{
    heightmeshquery_detail::g_TerrainSampler = sampler;
}
bool SampleTerrainHeightThroughManager(Object* terrainData, const Vector3f& terrainPosition,
                                       const Vector3f& worldPosition, float& height)
{
    ITerrainManager* terrain = GetITerrainManager();
    return terrain != nullptr && terrain->SampleHeight(terrainData, terrainPosition, worldPosition, height);
}

TerrainHeightSampleFunc GetTerrainHeightSampler()
{
    return heightmeshquery_detail::g_TerrainSampler;
}

bool ClippedTriangleTop(const Vector3f& a, const Vector3f& b, const Vector3f& c, float x0, float x1, float z0,
                        float z1, float& top)
{
    namespace d = heightmeshquery_detail;
    // Each clip of a convex polygon adds at most one point: 3 + 4.
    constexpr int kCapacity = 8;
    Vector3f p[kCapacity], q[kCapacity];
    p[0] = a;
    p[1] = b;
    p[2] = c;
    int n = d::ClipPolygon(p, 3, q, kCapacity, 0, x0, 1.0f);
    if (n < 3)
        return false;
    n = d::ClipPolygon(q, n, p, kCapacity, 0, x1, -1.0f);
    if (n < 3)
        return false;
    n = d::ClipPolygon(p, n, q, kCapacity, 2, z0, 1.0f);
    if (n < 3)
        return false;
    n = d::ClipPolygon(q, n, p, kCapacity, 2, z1, -1.0f);
    if (n < 3)
        return false;
    float best = p[0].y;
    for (int k = 1; k < n; ++k)
        best = p[k].y > best ? p[k].y : best;
    top = best;
    return true;
}

HeightMeshQuery::HeightMeshQuery() {}
HeightMeshQuery::~HeightMeshQuery() {}

bool HeightMeshQuery::IsHeightMeshUsable(const HeightMeshData& mesh)
{
    const size_t vertexCount = mesh.m_Vertices.size();
    if (mesh.m_Indices.size() % 3 != 0)
        return false;
    for (int32_t index : mesh.m_Indices)
        if (index < 0 || size_t(index) >= vertexCount)
            return false;
    const int64_t triangleCount = int64_t(mesh.m_Indices.size() / 3);
    const int64_t nodeCount = int64_t(mesh.m_Nodes.size());
    for (int64_t k = 0; k < nodeCount; ++k)
    {
        const HeightMeshBVNode& node = mesh.m_Nodes[size_t(k)];
        if (node.i >= 0)
        {
            if (node.n < 0 || int64_t(node.i) + int64_t(node.n) > triangleCount)
                return false;
        }
        else if (k - int64_t(node.i) > nodeCount)
            return false;
    }
    return true;
}

void HeightMeshQuery::AddHeightData(int32_t key, const dynamic_array<HeightMeshData>* heightMeshes,
                                    const dynamic_array<HeightmapData>* heightmaps, float halfWidth, float reach)
{
    const bool noMeshes = heightMeshes == nullptr || heightMeshes->empty();
    const bool noTerrains = heightmaps == nullptr || heightmaps->empty();
    if (noMeshes && noTerrains)
        return;
    Entry& entry = m_Entries[key];
    entry.meshes.clear();
    if (!noMeshes)
        for (size_t i = 0; i < heightMeshes->size(); ++i)
        {
            const HeightMeshData& mesh = (*heightMeshes)[i];
            if (IsHeightMeshUsable(mesh))
                entry.meshes.push_back(&mesh);
            else
                ErrorStringMsg("Height mesh %d of navigation data %d refers outside its arrays and is not used",
                               int(i), int(key));
        }
    entry.heightmaps = noTerrains ? nullptr : heightmaps;
    entry.halfWidth = halfWidth > 0.001f ? halfWidth : 0.001f;
    entry.reach = reach;
}

void HeightMeshQuery::RemoveHeightData(int32_t key)
{
    m_Entries.erase(key);
}

float HeightMeshQuery::MeshHeight(const Vector3f& p) const
{
    float best = -std::numeric_limits<float>::infinity();
    for (const auto& item : m_Entries)
    {
        const Entry& entry = item.second;
        const float e = entry.halfWidth;
        const float x0 = p.x - e, x1 = p.x + e, z0 = p.z - e, z1 = p.z + e;
        const float top = p.y + entry.reach;
        for (const HeightMeshData* mesh : entry.meshes)
        {
            const Vector3f bmin = mesh->m_Bounds.center - mesh->m_Bounds.extent;
            const Vector3f bmax = mesh->m_Bounds.center + mesh->m_Bounds.extent;
            if (!heightmeshquery_detail::Overlaps(bmin, bmax, x0, x1, best, top, z0, z1))
                continue;
            const Vector3f* v = mesh->m_Vertices.data();
            const int32_t* idx = mesh->m_Indices.data();
            auto testTriangles = [&](int32_t first, int32_t count) {
                for (int32_t t = first; t < first + count; ++t)
                {
                    float candidate;
                    if (ClippedTriangleTop(v[idx[3 * t]], v[idx[3 * t + 1]], v[idx[3 * t + 2]], x0, x1, z0, z1,
                                           candidate) &&
                        candidate < top && candidate >= best)
                        best = candidate;
                }
            };
            const size_t nodeCount = mesh->m_Nodes.size();
            if (nodeCount == 0)
            {
                testTriangles(0, int32_t(mesh->m_Indices.size() / 3));
                continue;
            }
            // Stackless walk: an inner node that misses skips its subtree.
            size_t k = 0;
            while (k < nodeCount)
            {
                const HeightMeshBVNode& node = mesh->m_Nodes[k];
                const bool overlap = heightmeshquery_detail::Overlaps(node.min, node.max, x0, x1, best, top, z0, z1);
                const bool leaf = node.i >= 0;
                if (leaf && overlap)
                    testTriangles(node.i, node.n);
                if (leaf || overlap)
                    ++k;
                else
                    k += size_t(-int64_t(node.i));
            }
        }
    }
    return best;
}

float HeightMeshQuery::TerrainHeight(const Vector3f& p) const
{
    float best = -std::numeric_limits<float>::infinity();
    const TerrainHeightSampleFunc sampler = heightmeshquery_detail::g_TerrainSampler;
    if (GetITerrainManager() == nullptr || sampler == nullptr)
        return best;
    for (const auto& item : m_Entries)
    {
        const Entry& entry = item.second;
        if (entry.heightmaps == nullptr)
            continue;
        for (const HeightmapData& terrain : *entry.heightmaps)
        {
            Object* data = FindObjectInInstanceIDMap(terrain.terrainData);
            if (data == nullptr)
                continue;
            float h;
            if (sampler(data, terrain.position, Vector3f(p.x, p.y + entry.reach, p.z), h) && h < p.y && h >= best)
                best = h;
        }
    }
    return best;
}

bool HeightMeshQuery::GetHeight(Vector3f& position) const
{
    if (m_Entries.empty())
        return false;
    const float hm = MeshHeight(position);
    const float ht = TerrainHeight(position);
    const bool meshFound = hm != -std::numeric_limits<float>::infinity();
    const bool terrainFound = ht != -std::numeric_limits<float>::infinity();
    float h;
    if (meshFound && terrainFound)
        h = std::fabs(hm - position.y) < std::fabs(ht - position.y) ? hm : ht;
    else if (meshFound)
        h = hm;
    else if (terrainFound)
        h = ht;
    else
        return false;
    position.y = h;
    return true;
}

namespace heightmeshquery_detail
{
struct TreeBuild
{
    const dynamic_array<Vector3f>* vertices;
    dynamic_array<int32_t>* order; // triangle numbers
    const dynamic_array<int32_t>* indices;
    dynamic_array<HeightMeshBVNode>* nodes;
    int perLeaf;

    void Bounds(int first, int count, Vector3f& mn, Vector3f& mx) const
    {
        mn = Vector3f(FLT_MAX, FLT_MAX, FLT_MAX);
        mx = Vector3f(-FLT_MAX, -FLT_MAX, -FLT_MAX);
        for (int k = first; k < first + count; ++k)
            for (int c = 0; c < 3; ++c)
            {
                const Vector3f& v = (*vertices)[size_t((*indices)[size_t(3 * (*order)[size_t(k)] + c)])];
                for (int a = 0; a < 3; ++a)
                {
                    mn[a] = v[a] < mn[a] ? v[a] : mn[a];
                    mx[a] = v[a] > mx[a] ? v[a] : mx[a];
                }
            }
    }
    float Centre(int triangle, int axis) const
    {
        float s = 0.0f;
        for (int c = 0; c < 3; ++c)
            s += (*vertices)[size_t((*indices)[size_t(3 * triangle + c)])][axis];
        return s;
    }
    void Build(int first, int count)
    {
        const size_t at = nodes->size();
        nodes->push_back(HeightMeshBVNode());
        HeightMeshBVNode node;
        Bounds(first, count, node.min, node.max);
        if (count <= perLeaf)
        {
            node.i = first;
            node.n = count;
            (*nodes)[at] = node;
            return;
        }
        const int axis = (node.max.x - node.min.x) >= (node.max.z - node.min.z) ? 0 : 2;
        int32_t* begin = order->data() + first;
        std::nth_element(begin, begin + count / 2, begin + count,
                         [this, axis](int32_t a, int32_t b) { return Centre(a, axis) < Centre(b, axis); });
        Build(first, count / 2);
        Build(first + count / 2, count - count / 2);
        node.i = -int32_t(nodes->size() - at);
        node.n = 0;
        (*nodes)[at] = node;
    }
};
} // namespace heightmeshquery_detail

void BuildHeightMeshTree(HeightMeshData& mesh, int trianglesPerLeaf)
{
    const int triangles = int(mesh.m_Indices.size() / 3);
    dynamic_array<int32_t> order(kMemTempAlloc);
    order.resize_uninitialized(size_t(triangles));
    for (int t = 0; t < triangles; ++t)
        order[size_t(t)] = t;
    mesh.m_Nodes.clear();
    Vector3f mn(0, 0, 0), mx(0, 0, 0);
    if (triangles > 0)
    {
        heightmeshquery_detail::TreeBuild build{&mesh.m_Vertices, &order, &mesh.m_Indices, &mesh.m_Nodes,
                                                trianglesPerLeaf < 1 ? 1 : trianglesPerLeaf};
        build.Build(0, triangles);
        mn = mesh.m_Nodes[0].min;
        mx = mesh.m_Nodes[0].max;
    }
    dynamic_array<int32_t> indices(kMemDynamicArray);
    indices.resize_uninitialized(size_t(triangles) * 3);
    for (int t = 0; t < triangles; ++t)
        for (int c = 0; c < 3; ++c)
            indices[size_t(3 * t + c)] = mesh.m_Indices[size_t(3 * order[size_t(t)] + c)];
    mesh.m_Indices.swap(indices);
    mesh.m_Bounds = AABB((mn + mx) * 0.5f, (mx - mn) * 0.5f);
}

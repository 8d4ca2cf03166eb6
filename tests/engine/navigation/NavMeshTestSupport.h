#pragma once
// Hand-made tile blobs for exact cases, and the navbake geometry the baked-tile tests share.
#include <cmath>
#include <cstring>
#include <vector>
#include "engine/navigation/mesh/NavMesh.h"
#include "tools/navbake/NavBake.h"

namespace navmeshtestsupport
{
struct PolySpec
{
    std::vector<int> verts;
    std::vector<uint16_t> neis; // empty: all solid
    uint8_t area = 0;
    std::vector<Vector3f> detail; // extra detail vertices (tile-local); the triangles fan from vertex 0
};

struct TileSpec
{
    int x = 0;
    int y = 0;
    int agentTypeID = 0;
    std::vector<Vector3f> verts;
    std::vector<PolySpec> polys;
    bool tree = true;
    float quantFactor = 4.0f;
};

// Detail triangles fan over the polygon's own vertices, or over the extra vertices when given
// (each extra vertex then joins the fan in order: v0, e0, e1, ..., v1 .. vn-1).
inline std::vector<unsigned char> BuildTile(const TileSpec& spec)
{
    NavMeshTileHeader h{};
    h.magic = kNavMeshMagic;
    h.version = kNavMeshVersion;
    h.x = spec.x;
    h.y = spec.y;
    h.agentTypeID = spec.agentTypeID;
    h.polyCount = int(spec.polys.size());
    h.vertCount = int(spec.verts.size());
    h.detailMeshCount = h.polyCount;
    std::vector<Vector3f> detailVerts;
    std::vector<uint16_t> tris;
    std::vector<PolygonDetail> details;
    for (const PolySpec& p : spec.polys)
    {
        PolygonDetail d{};
        d.vertBase = uint32_t(detailVerts.size());
        d.vertCount = uint16_t(p.detail.size());
        d.triBase = uint32_t(tris.size() / 4);
        const int n = int(p.verts.size());
        // Ring of vertex indices in detail numbering: polygon vertices 0..n-1, extras n...
        std::vector<int> ring;
        ring.push_back(0);
        for (size_t e = 0; e < p.detail.size(); ++e)
            ring.push_back(n + int(e));
        for (int k = 1; k < n; ++k)
            ring.push_back(k);
        // Fan from a polygon vertex that is not on the detailed edge (edge 0 holds the extras).
        const int apex = n - 1;
        for (size_t k = 0; k + 1 < ring.size(); ++k)
        {
            if (ring[k] == apex || ring[k + 1] == apex)
                continue;
            tris.push_back(uint16_t(apex));
            tris.push_back(uint16_t(ring[k]));
            tris.push_back(uint16_t(ring[k + 1]));
            tris.push_back(0);
        }
        d.triCount = uint16_t(tris.size() / 4 - d.triBase);
        detailVerts.insert(detailVerts.end(), p.detail.begin(), p.detail.end());
        details.push_back(d);
    }
    h.detailVertCount = int(detailVerts.size());
    h.detailTriCount = int(tris.size() / 4);
    h.bvNodeCount = spec.tree ? h.polyCount + 1 : 0;
    float mn[3] = {1e30f, 1e30f, 1e30f}, mx[3] = {-1e30f, -1e30f, -1e30f};
    for (const Vector3f& v : spec.verts)
        for (int a = 0; a < 3; ++a)
        {
            mn[a] = std::fmin(mn[a], v[a]);
            mx[a] = std::fmax(mx[a], v[a]);
        }
    for (int a = 0; a < 3; ++a)
    {
        h.bmin[a] = mn[a];
        h.bmax[a] = mx[a];
    }
    h.bvQuantFactor = spec.quantFactor;
    std::vector<unsigned char> blob(size_t(NavMeshTileDataSize(h)), 0);
    std::memcpy(blob.data(), &h, sizeof(h));
    size_t o = kNavMeshHeaderSize;
    // memcpy never sees the null data of an empty vector.
    auto put = [&blob, &o](const void* src, size_t n) {
        if (n > 0)
            std::memcpy(blob.data() + o, src, n);
        o += n;
    };
    put(spec.verts.data(), 12 * spec.verts.size());
    for (const PolySpec& p : spec.polys)
    {
        TilePolygon poly{};
        for (size_t k = 0; k < p.verts.size(); ++k)
        {
            poly.verts[k] = uint16_t(p.verts[k]);
            poly.neis[k] = k < p.neis.size() ? p.neis[k] : 0;
        }
        poly.vertCount = uint8_t(p.verts.size());
        poly.area = p.area;
        poly.flags = 1u << (p.area & 31);
        put(&poly, 32);
    }
    put(details.data(), 12 * details.size());
    put(detailVerts.data(), 12 * detailVerts.size());
    put(tris.data(), 2 * tris.size());
    if (spec.tree)
    {
        // A flat tree: one leaf per polygon, then the unused last node.
        for (size_t i = 0; i < spec.polys.size(); ++i)
        {
            TileBVNode node{};
            float pmn[3] = {1e30f, 1e30f, 1e30f}, pmx[3] = {-1e30f, -1e30f, -1e30f};
            for (int vi : spec.polys[i].verts)
                for (int a = 0; a < 3; ++a)
                {
                    pmn[a] = std::fmin(pmn[a], spec.verts[vi][a]);
                    pmx[a] = std::fmax(pmx[a], spec.verts[vi][a]);
                }
            for (int a = 0; a < 3; ++a)
            {
                node.bmin[a] = uint16_t(std::floor((pmn[a] - mn[a]) * spec.quantFactor));
                node.bmax[a] = uint16_t(std::ceil((pmx[a] - mn[a]) * spec.quantFactor));
            }
            node.index = int32_t(i);
            put(&node, 16);
        }
    }
    return blob;
}

inline NavMeshTileHeader& HeaderOf(std::vector<unsigned char>& blob)
{
    return *reinterpret_cast<NavMeshTileHeader*>(blob.data());
}

inline TilePolygon* PolysOf(std::vector<unsigned char>& blob)
{
    return reinterpret_cast<TilePolygon*>(blob.data() + kNavMeshHeaderSize + 12 * size_t(HeaderOf(blob).vertCount));
}

// A unit-cell grid tile of n x n square polygons covering [x0, x0 + n) x [z0, z0 + n) at height y,
// with internal neighbours and portal codes on the tile's outer edges.
inline TileSpec GridTile(int tx, int ty, int n, float cell, float y = 0.0f)
{
    TileSpec spec;
    spec.x = tx;
    spec.y = ty;
    const float x0 = tx * n * cell, z0 = ty * n * cell;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            spec.verts.push_back(Vector3f(x0 + i * cell, y, z0 + j * cell));
    auto V = [n](int i, int j) { return j * (n + 1) + i; };
    auto P = [n](int i, int j) { return j * n + i; };
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
        {
            PolySpec p;
            // Wound so that (b.z - a.z)(c.x - a.x) - (b.x - a.x)(c.z - a.z) > 0: edge 0 on -x,
            // 1 on +z, 2 on +x, 3 on -z.
            p.verts = {V(i, j), V(i, j + 1), V(i + 1, j + 1), V(i + 1, j)};
            p.neis = {
                uint16_t(i > 0 ? P(i - 1, j) + 1 : 0x8004),
                uint16_t(j < n - 1 ? P(i, j + 1) + 1 : 0x8002),
                uint16_t(i < n - 1 ? P(i + 1, j) + 1 : 0x8000),
                uint16_t(j > 0 ? P(i, j - 1) + 1 : 0x8006),
            };
            spec.polys.push_back(p);
        }
    return spec;
}

inline NavMeshBuildSettings GridSettings(int n, float cell)
{
    NavMeshBuildSettings s;
    s.cellSize = cell;
    s.tileSize = n;
    s.agentRadius = 0.5f;
    s.agentClimb = 0.4f;
    return s;
}

// Baked geometry shared by the tests: a flat 16 x 16 floor over 2 x 2 tiles of 8 units.
inline navbake::Config BakeConfig()
{
    navbake::Config c;
    c.cellSize = 0.25f;
    c.cellHeight = 0.1f;
    c.tileSize = 32;
    c.agentRadius = 0.5f;
    c.agentClimb = 0.4f;
    return c;
}

// Counts links of the polygon (any kind) whose ref is target.
inline int CountLinksTo(const NavMesh& mesh, PolygonRef owner, PolygonRef target)
{
    int n = 0;
    for (const PolygonLink* link = mesh.FirstLinkOfPolygon(owner); link != nullptr;
         link = link->next >= 0 ? &mesh.GetLink(link->next) : nullptr)
        n += link->ref == target ? 1 : 0;
    return n;
}
} // namespace navmeshtestsupport

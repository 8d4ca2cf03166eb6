#include "tools/navbake/NavBake.h"
#include <DetourNavMeshBuilder.h>
#include <DetourAlloc.h>
#include <Recast.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/navigation/mesh/NavMeshTypes.h"

namespace navbake
{
namespace
{
const int kVertsPerPoly = 6;

struct Heightfield
{
    rcHeightfield* p = rcAllocHeightfield();
    ~Heightfield() { rcFreeHeightField(p); }
};
struct Compact
{
    rcCompactHeightfield* p = rcAllocCompactHeightfield();
    ~Compact() { rcFreeCompactHeightfield(p); }
};
struct Contours
{
    rcContourSet* p = rcAllocContourSet();
    ~Contours() { rcFreeContourSet(p); }
};
struct PolyMesh
{
    rcPolyMesh* p = rcAllocPolyMesh();
    ~PolyMesh() { rcFreePolyMesh(p); }
};
struct PolyMeshDetail
{
    rcPolyMeshDetail* p = rcAllocPolyMeshDetail();
    ~PolyMeshDetail() { rcFreePolyMeshDetail(p); }
};

struct BVItem
{
    uint16_t bmin[3];
    uint16_t bmax[3];
    int index;
};

uint16_t QuantizeDown(float v)
{
    const float f = std::floor(v);
    return f <= 0.0f ? 0 : (f >= 65535.0f ? 65535 : uint16_t(f));
}
uint16_t QuantizeUp(float v)
{
    const float f = std::ceil(v);
    return f <= 0.0f ? 0 : (f >= 65535.0f ? 65535 : uint16_t(f));
}

// Median split on the longest axis; inner nodes store -(nodes in their subtree).
void Subdivide(std::vector<BVItem>& items, int imin, int imax, int& curNode, TileBVNode* nodes)
{
    const int inum = imax - imin;
    const int icur = curNode;
    TileBVNode& node = nodes[curNode++];
    if (inum == 1)
    {
        std::memcpy(node.bmin, items[imin].bmin, sizeof(node.bmin));
        std::memcpy(node.bmax, items[imin].bmax, sizeof(node.bmax));
        node.index = items[imin].index;
        return;
    }
    for (int a = 0; a < 3; ++a)
    {
        node.bmin[a] = items[imin].bmin[a];
        node.bmax[a] = items[imin].bmax[a];
    }
    for (int i = imin + 1; i < imax; ++i)
        for (int a = 0; a < 3; ++a)
        {
            node.bmin[a] = std::min(node.bmin[a], items[i].bmin[a]);
            node.bmax[a] = std::max(node.bmax[a], items[i].bmax[a]);
        }
    const int ex = node.bmax[0] - node.bmin[0], ey = node.bmax[1] - node.bmin[1], ez = node.bmax[2] - node.bmin[2];
    const int axis = (ey > ex && ey > ez) ? 1 : (ez > ex ? 2 : 0);
    std::stable_sort(items.begin() + imin, items.begin() + imax,
                     [axis](const BVItem& a, const BVItem& b) { return a.bmin[axis] < b.bmin[axis]; });
    const int isplit = imin + inum / 2;
    Subdivide(items, imin, isplit, curNode, nodes);
    Subdivide(items, isplit, imax, curNode, nodes);
    node.index = -(curNode - icur);
}

template <typename T>
T* At(std::vector<unsigned char>& blob, size_t offset)
{
    return reinterpret_cast<T*>(blob.data() + offset);
}

uint8_t OurArea(unsigned char rcArea) { return rcArea == RC_WALKABLE_AREA ? 0 : uint8_t(rcArea - 1); }

// Our blob from the library's polygon and detail meshes.
void WriteBlob(const rcPolyMesh& pm, const rcPolyMeshDetail& dm, const Config& config, int tx, int ty,
               std::vector<unsigned char>& blob)
{
    const int polyCount = pm.npolys;
    int detailVertCount = 0;
    for (int i = 0; i < polyCount; ++i)
    {
        int nv = 0;
        for (int j = 0; j < kVertsPerPoly && pm.polys[i * 2 * kVertsPerPoly + j] != RC_MESH_NULL_IDX; ++j)
            ++nv;
        detailVertCount += int(dm.meshes[i * 4 + 1]) - nv;
    }
    NavMeshTileHeader h{};
    h.magic = kNavMeshMagic;
    h.version = kNavMeshVersion;
    h.x = tx;
    h.y = ty;
    h.agentTypeID = config.agentTypeID;
    h.polyCount = polyCount;
    h.vertCount = pm.nverts;
    h.detailMeshCount = polyCount;
    h.detailVertCount = detailVertCount;
    h.detailTriCount = dm.ntris;
    h.bvNodeCount = polyCount * 2;
    h.bvQuantFactor = 1.0f / pm.cs;
    blob.assign(size_t(NavMeshTileDataSize(h)), 0);

    size_t offset = kNavMeshHeaderSize;
    float* verts = At<float>(blob, offset);
    offset += 12 * size_t(pm.nverts);
    TilePolygon* polys = At<TilePolygon>(blob, offset);
    offset += 32 * size_t(polyCount);
    PolygonDetail* details = At<PolygonDetail>(blob, offset);
    offset += 12 * size_t(polyCount);
    float* detailVerts = At<float>(blob, offset);
    offset += 12 * size_t(detailVertCount);
    uint16_t* tris = At<uint16_t>(blob, offset);
    offset += 8 * size_t(dm.ntris);
    TileBVNode* nodes = At<TileBVNode>(blob, offset);

    float ymin = pm.bmax[1], ymax = pm.bmin[1];
    for (int i = 0; i < pm.nverts; ++i)
    {
        const unsigned short* iv = &pm.verts[i * 3];
        verts[i * 3 + 0] = pm.bmin[0] + iv[0] * pm.cs;
        verts[i * 3 + 1] = pm.bmin[1] + iv[1] * pm.ch;
        verts[i * 3 + 2] = pm.bmin[2] + iv[2] * pm.cs;
        ymin = std::min(ymin, verts[i * 3 + 1]);
        ymax = std::max(ymax, verts[i * 3 + 1]);
    }
    // Library directions 0 x-, 1 z+, 2 x+, 3 z- become our sides 4, 2, 0, 6.
    static const uint16_t kSideOfDirection[4] = {4, 2, 0, 6};
    int vbase = 0;
    for (int i = 0; i < polyCount; ++i)
    {
        const unsigned short* src = &pm.polys[i * 2 * kVertsPerPoly];
        TilePolygon& poly = polys[i];
        int nv = 0;
        for (int j = 0; j < kVertsPerPoly && src[j] != RC_MESH_NULL_IDX; ++j)
        {
            poly.verts[j] = src[j];
            // An unconnected edge is all ones, so it carries the portal bit too: it must be told
            // apart first, and a portal whose direction is 0xf is a plain border (both solid).
            const unsigned short nei = src[kVertsPerPoly + j];
            if (nei == RC_MESH_NULL_IDX)
                poly.neis[j] = 0;
            else if ((nei & 0x8000) != 0)
            {
                const unsigned dir = nei & 0xf;
                poly.neis[j] = dir < 4 ? uint16_t(kNavMeshExternalLink | kSideOfDirection[dir]) : uint16_t(0);
            }
            else
                poly.neis[j] = uint16_t(nei + 1);
            ++nv;
        }
        poly.vertCount = uint8_t(nv);
        poly.area = OurArea(pm.areas[i]);
        poly.flags = 1u << poly.area;

        const unsigned int* m = &dm.meshes[i * 4];
        PolygonDetail& d = details[i];
        d.vertBase = uint32_t(vbase);
        d.vertCount = uint16_t(m[1] - nv);
        d.triBase = m[2];
        d.triCount = uint16_t(m[3]);
        for (unsigned k = unsigned(nv); k < m[1]; ++k, ++vbase)
        {
            const float* v = &dm.verts[(m[0] + k) * 3];
            std::memcpy(&detailVerts[vbase * 3], v, 12);
            ymin = std::min(ymin, v[1]);
            ymax = std::max(ymax, v[1]);
        }
    }
    for (int t = 0; t < dm.ntris; ++t)
        for (int k = 0; k < 4; ++k)
            tris[t * 4 + k] = dm.tris[t * 4 + k];

    h.bmin[0] = pm.bmin[0];
    h.bmin[1] = ymin;
    h.bmin[2] = pm.bmin[2];
    h.bmax[0] = pm.bmax[0];
    h.bmax[1] = ymax;
    h.bmax[2] = pm.bmax[2];
    std::memcpy(blob.data(), &h, sizeof(h));

    std::vector<BVItem> items(static_cast<size_t>(polyCount));
    const float q = h.bvQuantFactor;
    for (int i = 0; i < polyCount; ++i)
    {
        float mn[3] = {1e30f, 1e30f, 1e30f}, mx[3] = {-1e30f, -1e30f, -1e30f};
        auto grow = [&](const float* v) {
            for (int a = 0; a < 3; ++a)
            {
                mn[a] = std::min(mn[a], v[a]);
                mx[a] = std::max(mx[a], v[a]);
            }
        };
        for (int j = 0; j < polys[i].vertCount; ++j)
            grow(&verts[polys[i].verts[j] * 3]);
        for (int k = 0; k < details[i].vertCount; ++k)
            grow(&detailVerts[(details[i].vertBase + k) * 3]);
        for (int a = 0; a < 3; ++a)
        {
            items[i].bmin[a] = QuantizeDown((mn[a] - h.bmin[a]) * q);
            items[i].bmax[a] = QuantizeUp((mx[a] - h.bmin[a]) * q);
        }
        items[i].index = i;
    }
    int curNode = 0;
    if (polyCount > 0)
        Subdivide(items, 0, polyCount, curNode, nodes);
}

void WriteDetour(const rcPolyMesh& pm, const rcPolyMeshDetail& dm, const Config& config, int tx, int ty,
                 std::vector<unsigned char>& out)
{
    std::vector<unsigned short> flags(size_t(pm.npolys), 1);
    dtNavMeshCreateParams params;
    std::memset(&params, 0, sizeof(params));
    params.verts = pm.verts;
    params.vertCount = pm.nverts;
    params.polys = pm.polys;
    params.polyAreas = pm.areas;
    params.polyFlags = flags.data();
    params.polyCount = pm.npolys;
    params.nvp = pm.nvp;
    params.detailMeshes = dm.meshes;
    params.detailVerts = dm.verts;
    params.detailVertsCount = dm.nverts;
    params.detailTris = dm.tris;
    params.detailTriCount = dm.ntris;
    params.walkableHeight = config.agentHeight;
    params.walkableRadius = config.agentRadius;
    params.walkableClimb = config.agentClimb;
    params.tileX = tx;
    params.tileY = ty;
    rcVcopy(params.bmin, pm.bmin);
    rcVcopy(params.bmax, pm.bmax);
    params.cs = pm.cs;
    params.ch = pm.ch;
    params.buildBvTree = true;
    unsigned char* data = nullptr;
    int size = 0;
    out.clear();
    if (dtCreateNavMeshData(&params, &data, &size))
    {
        out.assign(data, data + size);
        dtFree(data);
    }
}
} // namespace

int Geometry::AddVertex(float x, float y, float z)
{
    verts.push_back(x);
    verts.push_back(y);
    verts.push_back(z);
    return int(verts.size() / 3) - 1;
}

void Geometry::AddQuad(const float a[3], const float b[3], const float c[3], const float d[3], uint8_t area)
{
    const int ia = AddVertex(a[0], a[1], a[2]);
    const int ib = AddVertex(b[0], b[1], b[2]);
    const int ic = AddVertex(c[0], c[1], c[2]);
    const int id = AddVertex(d[0], d[1], d[2]);
    const int t[6] = {ia, ib, ic, ia, ic, id};
    tris.insert(tris.end(), t, t + 6);
    areas.push_back(area);
    areas.push_back(area);
}

void Geometry::AddFloor(float minX, float minZ, float maxX, float maxZ, float y, uint8_t area)
{
    const float a[3] = {minX, y, minZ}, b[3] = {minX, y, maxZ}, c[3] = {maxX, y, maxZ}, d[3] = {maxX, y, minZ};
    AddQuad(a, b, c, d, area);
}

void Geometry::AddBox(float minX, float minY, float minZ, float maxX, float maxY, float maxZ)
{
    AddFloor(minX, minZ, maxX, maxZ, maxY);
    const float p[8][3] = {{minX, minY, minZ}, {maxX, minY, minZ}, {maxX, minY, maxZ}, {minX, minY, maxZ},
                           {minX, maxY, minZ}, {maxX, maxY, minZ}, {maxX, maxY, maxZ}, {minX, maxY, maxZ}};
    AddQuad(p[0], p[1], p[5], p[4]);
    AddQuad(p[1], p[2], p[6], p[5]);
    AddQuad(p[2], p[3], p[7], p[6]);
    AddQuad(p[3], p[0], p[4], p[7]);
}

float TileWorldSize(const Config& config) { return float(config.tileSize) * config.cellSize; }

NavMeshBuildSettings BuildSettings(const Config& config)
{
    NavMeshBuildSettings s;
    s.agentTypeID = config.agentTypeID;
    s.agentRadius = config.agentRadius;
    s.agentHeight = config.agentHeight;
    s.agentSlope = config.agentSlope;
    s.agentClimb = config.agentClimb;
    s.cellSize = config.cellSize;
    s.manualCellSize = 1;
    s.tileSize = config.tileSize;
    s.manualTileSize = 1;
    return s;
}

bool BakeTile(const Geometry& geometry, const Config& config, int tx, int ty, Tile& out)
{
    rcContext ctx(false);
    const int nverts = int(geometry.verts.size() / 3);
    const int ntris = int(geometry.tris.size() / 3);
    if (nverts == 0 || ntris == 0)
        return false;
    float gmin[3], gmax[3];
    rcCalcBounds(geometry.verts.data(), nverts, gmin, gmax);

    rcConfig cfg;
    std::memset(&cfg, 0, sizeof(cfg));
    cfg.cs = config.cellSize;
    cfg.ch = config.cellHeight;
    cfg.walkableSlopeAngle = config.agentSlope;
    cfg.walkableHeight = int(std::ceil(config.agentHeight / cfg.ch));
    cfg.walkableClimb = int(std::floor(config.agentClimb / cfg.ch));
    cfg.walkableRadius = int(std::ceil(config.agentRadius / cfg.cs));
    cfg.maxEdgeLen = int(config.edgeMaxLen / cfg.cs);
    cfg.maxSimplificationError = config.edgeMaxError;
    cfg.minRegionArea = config.minRegionSize * config.minRegionSize;
    cfg.mergeRegionArea = config.mergeRegionSize * config.mergeRegionSize;
    cfg.maxVertsPerPoly = kVertsPerPoly;
    cfg.tileSize = config.tileSize;
    cfg.borderSize = cfg.walkableRadius + 3;
    cfg.width = cfg.tileSize + cfg.borderSize * 2;
    cfg.height = cfg.tileSize + cfg.borderSize * 2;
    cfg.detailSampleDist = config.detailSampleDist < 0.9f ? 0 : cfg.cs * config.detailSampleDist;
    cfg.detailSampleMaxError = cfg.ch * config.detailSampleMaxError;
    const float tw = TileWorldSize(config);
    cfg.bmin[0] = tx * tw - cfg.borderSize * cfg.cs;
    cfg.bmin[1] = gmin[1];
    cfg.bmin[2] = ty * tw - cfg.borderSize * cfg.cs;
    cfg.bmax[0] = (tx + 1) * tw + cfg.borderSize * cfg.cs;
    cfg.bmax[1] = gmax[1];
    cfg.bmax[2] = (ty + 1) * tw + cfg.borderSize * cfg.cs;

    Heightfield solid;
    if (!rcCreateHeightfield(&ctx, *solid.p, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch))
        return false;
    // Walkable triangles take area + 1 (the library's 0 means not walkable).
    std::vector<unsigned char> areas(size_t(ntris), 0);
    rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, geometry.verts.data(), nverts, geometry.tris.data(), ntris,
                            areas.data());
    for (int i = 0; i < ntris; ++i)
        if (areas[i] != RC_NULL_AREA)
        {
            const uint8_t area = i < int(geometry.areas.size()) ? geometry.areas[i] : 0;
            areas[i] = area == 0 ? RC_WALKABLE_AREA : (unsigned char)(area + 1);
        }
    if (!rcRasterizeTriangles(&ctx, geometry.verts.data(), nverts, geometry.tris.data(), areas.data(), ntris, *solid.p,
                              cfg.walkableClimb))
        return false;
    rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *solid.p);
    rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid.p);
    rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *solid.p);
    Compact chf;
    if (!rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid.p, *chf.p))
        return false;
    if (!rcErodeWalkableArea(&ctx, cfg.walkableRadius, *chf.p))
        return false;
    if (!rcBuildDistanceField(&ctx, *chf.p))
        return false;
    if (!rcBuildRegions(&ctx, *chf.p, cfg.borderSize, cfg.minRegionArea, cfg.mergeRegionArea))
        return false;
    Contours cset;
    if (!rcBuildContours(&ctx, *chf.p, cfg.maxSimplificationError, cfg.maxEdgeLen, *cset.p))
        return false;
    if (cset.p->nconts == 0)
        return false;
    PolyMesh pmesh;
    if (!rcBuildPolyMesh(&ctx, *cset.p, cfg.maxVertsPerPoly, *pmesh.p) || pmesh.p->npolys == 0)
        return false;
    PolyMeshDetail dmesh;
    if (!rcBuildPolyMeshDetail(&ctx, *pmesh.p, *chf.p, cfg.detailSampleDist, cfg.detailSampleMaxError, *dmesh.p))
        return false;
    out.x = tx;
    out.y = ty;
    WriteBlob(*pmesh.p, *dmesh.p, config, tx, ty, out.blob);
    if (config.detourData)
        WriteDetour(*pmesh.p, *dmesh.p, config, tx, ty, out.detour);
    return true;
}

std::vector<Tile> BakeTiles(const Geometry& geometry, const Config& config, int x0, int y0, int x1, int y1)
{
    std::vector<Tile> tiles;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
        {
            Tile tile;
            if (BakeTile(geometry, config, x, y, tile))
                tiles.push_back(std::move(tile));
        }
    return tiles;
}

unsigned char* CopyToNavMemory(const std::vector<unsigned char>& blob)
{
    unsigned char* copy = static_cast<unsigned char*>(QUARN_MALLOC(kMemAI, blob.size() > 0 ? blob.size() : 1));
    if (!blob.empty())
        std::memcpy(copy, blob.data(), blob.size());
    return copy;
}
} // namespace navbake

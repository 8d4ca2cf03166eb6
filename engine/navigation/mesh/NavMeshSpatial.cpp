// Box collection across surfaces (bounds cut, local frame, tile grid, tree or scan, batches of
// 32), the nearest polygon to a point and the polygons a segment crosses.
#include <cmath>
#include <limits>
#include "engine/core/geometry/AABB.h"
#include "engine/navigation/mesh/NavMesh.h"
#include "engine/navigation/mesh/NavMeshGeometry.h"

namespace
{
// Grid cell of a coordinate already divided by the tile size: truncation toward zero for
// v >= 0, else of v - 0.99999994. The caller passes finite values; they are held in a range
// that converts to int.
int NavGridCell(float v)
{
    if (v > 1e9f)
        v = 1e9f;
    else if (v < -1e9f)
        v = -1e9f;
    return v >= 0.0f ? int(v) : int(v - 0.99999994f);
}

unsigned NavQuantize(float v)
{
    if (!(v > 0.0f))
        return 0;
    return v >= 65535.0f ? 65535u : unsigned(v);
}

class NavBatch
{
public:
    NavBatch(const NavMeshTile& tile, NavMeshProcessCallback& callback) : m_Tile(tile), m_Callback(callback) {}
    void Add(PolygonRef ref, const TilePolygon* poly)
    {
        if (m_Count == 32)
            Flush();
        m_Refs[m_Count] = ref;
        m_Polys[m_Count] = poly;
        ++m_Count;
    }
    void Flush()
    {
        if (m_Count > 0)
            m_Callback.process(m_Tile, m_Refs, m_Polys, m_Count);
        m_Count = 0;
    }

private:
    const NavMeshTile& m_Tile;
    NavMeshProcessCallback& m_Callback;
    PolygonRef m_Refs[32];
    const TilePolygon* m_Polys[32];
    int m_Count = 0;
};

class NavNearestQuery : public NavMeshProcessCallback
{
public:
    explicit NavNearestQuery(const Vector3f& centre) : m_Centre(centre) {}
    void process(const NavMeshTile& tile, const PolygonRef* refs, const TilePolygon* const* polys, int count) override
    {
        const Vector3f local = NavMeshTileToLocal(tile, m_Centre);
        for (int i = 0; i < count; ++i)
        {
            Vector3f closest;
            if (!ClosestPointOnDetailMesh(tile, *polys[i], local, closest))
                continue;
            const float d = SqrMagnitude(closest - local);
            if (d < m_Distance)
            {
                m_Distance = d;
                m_Nearest = refs[i];
                m_Point = closest;
                m_Tile = &tile;
            }
        }
    }
    Vector3f m_Centre;
    PolygonRef m_Nearest = 0;
    float m_Distance = 3.4028235e38f;
    Vector3f m_Point;
    const NavMeshTile* m_Tile = nullptr;
};

class NavOverlapQuery : public NavMeshProcessCallback
{
public:
    NavOverlapQuery(const NavMesh& mesh, const Vector3f& start, const Vector3f& end, PolygonRef* refs, float* ranges,
                    int maxCount)
        : m_Mesh(mesh), m_Start(start), m_End(end), m_Refs(refs), m_Ranges(ranges), m_MaxCount(maxCount)
    {
    }
    void process(const NavMeshTile& tile, const PolygonRef* refs, const TilePolygon* const*, int count) override
    {
        const Vector3f start = NavMeshTileToLocal(tile, m_Start);
        const Vector3f end = NavMeshTileToLocal(tile, m_End);
        for (int i = 0; i < count; ++i)
        {
            Vector3f verts[kNavMeshMaxVertsPerPoly];
            const int n = m_Mesh.GetPolygonGeometry(refs[i], verts, nullptr, 0);
            if (n == 0)
                continue;
            float tmin, tmax;
            int entering, leaving;
            if (!ClipSegmentByPolygon2D(tmin, tmax, entering, leaving, start, end, verts, n))
                continue;
            tmin = NavClamp01(tmin);
            tmax = NavClamp01(tmax);
            if (tmax <= tmin)
                continue;
            if (m_Count >= m_MaxCount)
                break;
            m_Refs[m_Count] = refs[i];
            m_Ranges[2 * m_Count] = tmin;
            m_Ranges[2 * m_Count + 1] = tmax;
            ++m_Count;
        }
    }
    const NavMesh& m_Mesh;
    Vector3f m_Start;
    Vector3f m_End;
    PolygonRef* m_Refs;
    float* m_Ranges;
    int m_MaxCount;
    int m_Count = 0;
};
} // namespace

bool ClosestPointOnDetailMesh(const NavMeshTile& tile, const TilePolygon& poly, const Vector3f& point,
                              Vector3f& closest)
{
    const PolygonDetail& detail = tile.detailMeshes[&poly - tile.polys];
    bool found = false;
    float best = std::numeric_limits<float>::max();
    for (uint32_t t = 0; t < detail.triCount; ++t)
    {
        const uint16_t* tri = tile.detailTris + 4 * (size_t(detail.triBase) + t);
        Vector3f v[3];
        GetDetailTriangleVertices(tile, poly, tri, v);
        const Vector3f c = ClosestPointOnTriangle(point, v[0], v[1], v[2]);
        const float d = SqrMagnitude(c - point);
        if (!found || d < best)
        {
            best = d;
            closest = c;
            found = true;
        }
    }
    return found;
}

void NavMesh::CollectTilePolygons(const NavMeshTile& tile, const Vector3f& centre, const Vector3f& halfExtents,
                                  NavMeshProcessCallback& callback) const
{
    const NavMeshTileHeader& h = *tile.header;
    const Vector3f qmin = centre - halfExtents;
    const Vector3f qmax = centre + halfExtents;
    const PolygonRef base = GetTileBaseRef(tile);
    NavBatch batch(tile, callback);
    if (tile.bvTree != nullptr)
    {
        unsigned lo[3], hi[3];
        for (int a = 0; a < 3; ++a)
        {
            const float mn = std::fmin(std::fmax(qmin[a], h.bmin[a]), h.bmax[a]);
            const float mx = std::fmin(std::fmax(qmax[a], h.bmin[a]), h.bmax[a]);
            lo[a] = NavQuantize((mn - h.bmin[a]) * h.bvQuantFactor) & 0xFFFEu;
            hi[a] = NavQuantize((mx - h.bmin[a]) * h.bvQuantFactor + 1.0f) | 1u;
        }
        const int end = h.bvNodeCount - 1;
        int i = 0;
        while (i < end)
        {
            const TileBVNode& node = tile.bvTree[i];
            const bool overlap = lo[0] <= node.bmax[0] && hi[0] >= node.bmin[0] && lo[1] <= node.bmax[1] &&
                                 hi[1] >= node.bmin[1] && lo[2] <= node.bmax[2] && hi[2] >= node.bmin[2];
            const bool leaf = node.index >= 0;
            if (leaf && overlap)
                batch.Add(base | PolygonRef(node.index), &tile.polys[node.index]);
            if (overlap || leaf)
                ++i;
            else
                i += -node.index;
        }
    }
    else
    {
        for (int i = 0; i < h.polyCount; ++i)
        {
            const TilePolygon& poly = tile.polys[i];
            MinMaxAABB box;
            for (int k = 0; k < poly.vertCount; ++k)
                box.Encapsulate(tile.verts[poly.verts[k]]);
            if (qmin.x <= box.max.x && qmax.x >= box.min.x && qmin.y <= box.max.y && qmax.y >= box.min.y &&
                qmin.z <= box.max.z && qmax.z >= box.min.z)
                batch.Add(base | PolygonRef(i), &poly);
        }
    }
    batch.Flush();
}

void NavMesh::CollectPolygonsInBox(int agentTypeID, const Vector3f& centre, const Vector3f& halfExtents,
                                   NavMeshProcessCallback& callback) const
{
    // No float-to-integer conversion ever sees a non-finite box.
    if (!NavIsFinite(centre) || !NavIsFinite(halfExtents))
        return;
    const Vector3f qmin = centre - halfExtents;
    const Vector3f qmax = centre + halfExtents;
    for (size_t s = 0; s < m_Surfaces.size(); ++s)
    {
        const SurfaceRecord& surface = m_Surfaces[s];
        if (agentTypeID != -1 && surface.settings.agentTypeID != agentTypeID)
            continue;
        Vector3f imin, imax;
        bool meets = true;
        for (int a = 0; a < 3; ++a)
        {
            imin[a] = std::fmax(qmin[a], surface.bmin[a]);
            imax[a] = std::fmin(qmax[a], surface.bmax[a]);
            meets = meets && imin[a] <= imax[a];
        }
        if (!meets)
            continue;
        AABB local;
        InverseTransformAABB(AABB((imin + imax) * 0.5f, (imax - imin) * 0.5f), surface.position, surface.rotation, local);
        const float tileWorld = float(surface.settings.tileSize) * surface.settings.cellSize;
        if (!(tileWorld > 0.0f) || !std::isfinite(tileWorld) || !NavIsFinite(local.center) || !NavIsFinite(local.extent))
            continue;
        const float inv = 1.0f / tileWorld;
        const int x0 = NavGridCell((local.center.x - local.extent.x) * inv);
        const int x1 = NavGridCell((local.center.x + local.extent.x) * inv);
        const int z0 = NavGridCell((local.center.z - local.extent.z) * inv);
        const int z1 = NavGridCell((local.center.z + local.extent.z) * inv);
        const dynamic_array<NavMeshTileMapEntry>& map = surface.tileMap;
        const int64_t cells = (int64_t(x1) - x0 + 1) * (int64_t(z1) - z0 + 1);
        auto visit = [&](int tileIndex) {
            if (tileIndex < 0 || uint32_t(tileIndex) >= m_Tiles.capacity)
                return;
            const NavMeshTile& tile = m_Tiles.items[tileIndex];
            if (tile.header != nullptr && tile.surfaceID == surface.surfaceID)
                CollectTilePolygons(tile, local.center, local.extent, callback);
        };
        if (cells <= int64_t(map.size()))
        {
            for (int x = x0; x <= x1; ++x)
                for (int z = z0; z <= z1; ++z)
                    visit(FindTileAt(surface.surfaceID, x, z));
        }
        else
        {
            // A box wider than the map has tiles: the map's own order is the same x, then z order.
            for (size_t k = 0; k < map.size(); ++k)
                if (map[k].x >= x0 && map[k].x <= x1 && map[k].y >= z0 && map[k].y <= z1)
                    visit(map[k].tileIndex);
        }
    }
}

PolygonRef NavMesh::FindNearestPoly(int agentTypeID, const Vector3f& centre, const Vector3f& halfExtents,
                                    Vector3f* nearestPoint) const
{
    NavNearestQuery query(centre);
    CollectPolygonsInBox(agentTypeID, centre, halfExtents, query);
    if (query.m_Nearest != 0 && nearestPoint != nullptr)
        *nearestPoint = NavMeshTileToWorld(*query.m_Tile, query.m_Point);
    return query.m_Nearest;
}

void NavMesh::FindPolygonsOverlappingSegment(int agentTypeID, const Vector3f& start, const Vector3f& end, float height,
                                             PolygonRef* refs, float* ranges, int* count, int maxCount) const
{
    if (count != nullptr)
        *count = 0;
    if (refs == nullptr || ranges == nullptr || maxCount <= 0)
        return;
    const float lowY = std::fmin(start.y, end.y) - height;
    const float highY = std::fmax(start.y, end.y) + height;
    const Vector3f bmin(std::fmin(start.x, end.x), lowY, std::fmin(start.z, end.z));
    const Vector3f bmax(std::fmax(start.x, end.x), highY, std::fmax(start.z, end.z));
    NavOverlapQuery query(*this, start, end, refs, ranges, maxCount);
    CollectPolygonsInBox(agentTypeID, (bmin + bmax) * 0.5f, (bmax - bmin) * 0.5f, query);
    if (count != nullptr)
        *count = query.m_Count;
}

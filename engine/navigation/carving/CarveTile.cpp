#include "engine/navigation/carving/CarveTile.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include "engine/core/geometry/AABB.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/navigation/mesh/NavMesh.h"
#include "engine/navigation/query/NavGeometry.h"

namespace carvetile_detail
{
struct BVItem
{
    float bmin[3];
    float bmax[3];
    int index;
};

void BuildTree(dynamic_array<DetailBVNode>& nodes, BVItem* items, int count)
{
    const size_t at = nodes.size();
    DetailBVNode node;
    for (int a = 0; a < 3; ++a)
    {
        node.bmin[a] = items[0].bmin[a];
        node.bmax[a] = items[0].bmax[a];
    }
    for (int i = 1; i < count; ++i)
        for (int a = 0; a < 3; ++a)
        {
            node.bmin[a] = std::min(node.bmin[a], items[i].bmin[a]);
            node.bmax[a] = std::max(node.bmax[a], items[i].bmax[a]);
        }
    node.index = 0;
    nodes.push_back(node);
    if (count == 1)
    {
        nodes[at].index = items[0].index;
        return;
    }
    const float ex = node.bmax[0] - node.bmin[0], ey = node.bmax[1] - node.bmin[1], ez = node.bmax[2] - node.bmin[2];
    const int axis = ez > std::max(ex, ey) ? 2 : (ex < ey ? 1 : 0);
    std::sort(items, items + count,
              [axis](const BVItem& a, const BVItem& b)
              { return a.bmin[axis] + a.bmax[axis] < b.bmin[axis] + b.bmax[axis]; });
    const int mid = count / 2;
    BuildTree(nodes, items, mid);
    BuildTree(nodes, items + mid, count - mid);
    nodes[at].index = -int(nodes.size() - at - 1);
}

inline const Vector3f& TriVertex(const DetailMesh& mesh, const DetailMeshPoly& poly, int tri, int corner)
{
    return mesh.verts[size_t(poly.vertStart + mesh.tris[size_t(tri) * 4 + size_t(corner)])];
}

class PickHeightCallback : public QueryDetailBVTreeCallback
{
public:
    explicit PickHeightCallback(const Vector3f& p) : point(p), height(p.y), best(3.4028235e38f) {}
    void ProcessTriangles(const DetailMesh& mesh, const DetailMeshPoly& poly, const int* tris, int count) override
    {
        for (int i = 0; i < count; ++i)
        {
            const Vector3f& a = TriVertex(mesh, poly, tris[i], 0);
            const Vector3f& b = TriVertex(mesh, poly, tris[i], 1);
            const Vector3f& c = TriVertex(mesh, poly, tris[i], 2);
            float h;
            if (ClosestHeightOnTriangle(h, point, a, b, c))
            {
                height = h;
                best = 0.0f;
                continue;
            }
            if (!(best > 0.0f))
                continue;
            float t;
            float d = std::min(DistancePointSegmentSqr2D(t, point, a, b), 3.4028235e38f);
            float candidate = a.y + (b.y - a.y) * t;
            const float dbc = DistancePointSegmentSqr2D(t, point, b, c);
            if (dbc < d)
            {
                d = dbc;
                candidate = b.y + (c.y - b.y) * t;
            }
            const float dca = DistancePointSegmentSqr2D(t, point, c, a);
            if (dca < d)
            {
                d = dca;
                candidate = c.y + (a.y - c.y) * t;
            }
            if (d < best)
            {
                best = d;
                height = candidate;
            }
        }
    }
    Vector3f point;
    float height;
    float best;
};

// Detail triangle t of the polygon, kept inside the planes, into tri.
void ClipDetailTriangle(dynamic_array<Vector3f>& tri, const DetailMesh& mesh, const DetailMeshPoly& poly, int t,
                        const Plane* planes, int planeCount)
{
    tri.clear();
    for (int k = 0; k < 3; ++k)
        tri.push_back(TriVertex(mesh, poly, t, k));
    ClipPolygonByPlanes(tri, planes, planeCount);
}

// The outline points of the surface inside an obstacle.
class HullClipCallback : public QueryDetailBVTreeCallback
{
public:
    HullClipCallback(const CarveHull& p, dynamic_array<Vector2f>& out) : planes(p), points(out), found(false) {}
    void ProcessTriangles(const DetailMesh& mesh, const DetailMeshPoly& poly, const int* tris, int count) override
    {
        dynamic_array<Vector3f> tri(kMemTempAlloc);
        for (int i = 0; i < count; ++i)
        {
            ClipDetailTriangle(tri, mesh, poly, tris[i], planes.data(), int(planes.size()));
            for (const Vector3f& v : tri)
                points.push_back(Vector2f(v.x, v.z));
            found |= !tri.empty();
        }
    }
    const CarveHull& planes;
    dynamic_array<Vector2f>& points;
    bool found;
};

// Detail triangles of a carved polygon: its source's triangles clipped by its edges.
class DetailClipCallback : public QueryDetailBVTreeCallback
{
public:
    DetailClipCallback(const Plane* p, int n, ClippedDetailMesh& out, float weld)
        : planes(p), planeCount(n), result(out), welder(out.verts, weld, 64)
    {
    }
    void ProcessTriangles(const DetailMesh& mesh, const DetailMeshPoly& poly, const int* tris, int count) override
    {
        dynamic_array<Vector3f> tri(kMemTempAlloc);
        for (int i = 0; i < count; ++i)
        {
            ClipDetailTriangle(tri, mesh, poly, tris[i], planes, planeCount);
            if (tri.size() < 3)
                continue;
            const int a = welder.AddVertex(tri[0]);
            int b = welder.AddVertex(tri[1]);
            for (size_t k = 2; k < tri.size(); ++k)
            {
                const int e = welder.AddVertex(tri[k]);
                const bool flat = DynamicMeshTurn(tri[0], tri[k - 1], tri[k]) < 1e-4f;
                if (a != b && a != e && b != e && !flat)
                {
                    result.tris.push_back(uint16_t(a));
                    result.tris.push_back(uint16_t(b));
                    result.tris.push_back(uint16_t(e));
                }
                b = e;
            }
        }
    }
    const Plane* planes;
    int planeCount;
    ClippedDetailMesh& result;
    VertexWelder welder;
};

inline bool BoxesOverlap(const Vector3f& amin, const Vector3f& amax, const Vector3f& bmin, const Vector3f& bmax)
{
    return AABBsOverlap(MinMaxAABB(amin, amax), MinMaxAABB(bmin, bmax));
}
} // namespace carvetile_detail

// ---------------------------------------------------------------------------------------------
// The detail mesh

void DetailMesh::Build(const NavMeshTile& tile, const Vector3f& centre)
{
    const NavMeshTileHeader& h = *tile.header;
    polys.resize_uninitialized(size_t(h.polyCount));
    tris.resize_initialized(size_t(h.detailTriCount) * 4, 0);
    for (int i = 0; i < h.polyCount; ++i)
    {
        const TilePolygon& p = tile.polys[i];
        const PolygonDetail& d = tile.detailMeshes[i];
        DetailMeshPoly& dp = polys[size_t(i)];
        dp.vertStart = int(verts.size());
        dp.vertCount = p.vertCount + d.vertCount;
        dp.triStart = int(d.triBase);
        dp.triCount = d.triCount;
        dp.bvStart = 0;
        dp.bvCount = 0;
        for (int k = 0; k < p.vertCount; ++k)
            verts.push_back(tile.verts[p.verts[k]] - centre);
        for (int k = 0; k < d.vertCount; ++k)
            verts.push_back(tile.detailVerts[d.vertBase + uint32_t(k)] - centre);
        std::memcpy(tris.data() + size_t(d.triBase) * 4, tile.detailTris + size_t(d.triBase) * 4,
                    size_t(d.triCount) * 8);
    }
    for (DetailMeshPoly& dp : polys)
        if (dp.triCount > 6)
            BuildDetailBVTree(*this, dp);
}

void BuildDetailBVTree(DetailMesh& mesh, DetailMeshPoly& poly)
{
    namespace d = carvetile_detail;
    if (poly.triCount <= 0)
        return;
    dynamic_array<d::BVItem> items(kMemTempAlloc);
    items.resize_uninitialized(size_t(poly.triCount));
    for (int k = 0; k < poly.triCount; ++k)
    {
        d::BVItem& it = items[size_t(k)];
        for (int a = 0; a < 3; ++a)
        {
            it.bmin[a] = 3.4028235e38f;
            it.bmax[a] = -3.4028235e38f;
        }
        for (int c = 0; c < 3; ++c)
        {
            const Vector3f& v = d::TriVertex(mesh, poly, poly.triStart + k, c);
            const float xyz[3] = {v.x, v.y, v.z};
            for (int a = 0; a < 3; ++a)
            {
                it.bmin[a] = std::min(it.bmin[a], xyz[a]);
                it.bmax[a] = std::max(it.bmax[a], xyz[a]);
            }
        }
        it.index = k;
    }
    poly.bvStart = int(mesh.bvNodes.size());
    d::BuildTree(mesh.bvNodes, items.data(), poly.triCount);
    poly.bvCount = int(mesh.bvNodes.size()) - poly.bvStart;
}

void QueryDetailBVTree(const DetailMesh& mesh, const DetailMeshPoly& poly, const Vector3f& boxMin,
                       const Vector3f& boxMax, QueryDetailBVTreeCallback& callback)
{
    int batch[32];
    int n = 0;
    auto collect = [&](int tri)
    {
        batch[n++] = tri;
        if (n == 32)
        {
            callback.ProcessTriangles(mesh, poly, batch, n);
            n = 0;
        }
    };
    if (poly.bvCount == 0)
        for (int k = 0; k < poly.triCount; ++k)
            collect(poly.triStart + k);
    else
        for (int i = 0; i < poly.bvCount;)
        {
            const DetailBVNode& node = mesh.bvNodes[size_t(poly.bvStart + i)];
            const bool overlap = boxMin.x <= node.bmax[0] && node.bmin[0] <= boxMax.x && boxMin.z <= node.bmax[2] &&
                                 node.bmin[2] <= boxMax.z;
            if (node.index >= 0)
            {
                if (overlap)
                    collect(poly.triStart + node.index);
                ++i;
            }
            else
                i = overlap ? i + 1 : i - node.index;
        }
    if (n > 0)
        callback.ProcessTriangles(mesh, poly, batch, n);
}

float PickDetailPolyHeight(const DetailMesh& mesh, int polyIndex, const Vector3f& p)
{
    carvetile_detail::PickHeightCallback callback(p);
    if (polyIndex < 0 || size_t(polyIndex) >= mesh.polys.size())
        return p.y;
    QueryDetailBVTree(mesh, mesh.polys[size_t(polyIndex)], Vector3f(p.x - 0.1f, p.y, p.z - 0.1f),
                      Vector3f(p.x + 0.1f, p.y, p.z + 0.1f), callback);
    return callback.height;
}

void ClipPolygonByPlanes(dynamic_array<Vector3f>& polygon, const Plane* planes, int planeCount)
{
    // Each plane adds at most one vertex: the scratch grows with the planes instead of a fixed size.
    dynamic_array<float> dist(kMemTempAlloc);
    dynamic_array<Vector3f> next(kMemTempAlloc);
    dist.reserve(polygon.size() + size_t(planeCount));
    next.reserve(polygon.size() + size_t(planeCount));
    for (int k = 0; k < planeCount && !polygon.empty(); ++k)
    {
        const size_t n = polygon.size();
        dist.resize_uninitialized(n);
        float mx = -INFINITY, mn = INFINITY;
        for (size_t i = 0; i < n; ++i)
        {
            dist[i] = planes[k].GetDistanceToPoint(polygon[i]);
            mx = std::max(mx, dist[i]);
            mn = std::min(mn, dist[i]);
        }
        if (mx <= 0.0f)
            continue;
        if (mn > 0.0f)
        {
            polygon.clear();
            return;
        }
        next.clear();
        for (size_t i = 0; i < n; ++i)
        {
            const size_t p = i == 0 ? n - 1 : i - 1;
            const float dp = dist[p], dc = dist[i];
            if (dp > 0.0f && dc < 0.0f)
            {
                const float t = -dc / (dp - dc);
                next.push_back(polygon[p] * t + polygon[i] * (1.0f - t));
            }
            else if (dp < 0.0f && dc > 0.0f)
            {
                const float t = -dp / (dc - dp);
                next.push_back(polygon[p] * (1.0f - t) + polygon[i] * t);
            }
            if (dc <= 0.0f)
                next.push_back(polygon[i]);
        }
        polygon.swap(next);
    }
}

void BuildDetailHulls(DynamicMesh::DetailHull* hulls, int hullCount, const CarveHull& planes, const Vector3f& boxMin,
                      const Vector3f& boxMax, const DetailMesh& detail, const NavMeshTile& tile, const Vector3f& centre,
                      float weldDistance)
{
    dynamic_array<Vector2f> points(kMemTempAlloc), outline(kMemTempAlloc);
    for (int h = 0; h < hullCount; ++h)
    {
        DynamicMesh::DetailHull& hull = hulls[h];
        points.clear();
        for (size_t i = 0; i < hull.polys.size();)
        {
            carvetile_detail::HullClipCallback callback(planes, points);
            const int poly = hull.polys[i];
            if (poly >= 0 && size_t(poly) < detail.polys.size())
                QueryDetailBVTree(detail, detail.polys[size_t(poly)], boxMin, boxMax, callback);
            if (!callback.found)
            {
                hull.polys[i] = hull.polys.back();
                hull.polys.pop_back();
            }
            else
                ++i;
        }
        if (points.empty())
        {
            hull.polys.clear();
            continue;
        }
        outline.resize_uninitialized(points.size() + 1);
        int count = ConvexHull2D(points.data(), int(points.size()), outline.data());
        float minX = INFINITY, maxX = -INFINITY, minZ = INFINITY, maxZ = -INFINITY;
        for (int i = 0; i < count; ++i)
        {
            minX = std::min(minX, outline[size_t(i)].x);
            maxX = std::max(maxX, outline[size_t(i)].x);
            minZ = std::min(minZ, outline[size_t(i)].y);
            maxZ = std::max(maxZ, outline[size_t(i)].y);
        }
        const NavMeshTileHeader& th = *tile.header;
        const float tminX = th.bmin[0] - centre.x, tmaxX = th.bmax[0] - centre.x;
        const float tminZ = th.bmin[2] - centre.z, tmaxZ = th.bmax[2] - centre.z;
        auto sq = [](float v) { return v * v; };
        if (sq(minZ - tminZ) >= 1e-4f && sq(minX - tminX) >= 1e-4f && sq(maxX - tmaxX) >= 1e-4f &&
            sq(maxZ - tmaxZ) >= 1e-4f)
            SimplifyHull2D(outline.data(), count, weldDistance);
        if (count <= 2)
        {
            hull.polys.clear();
            continue;
        }
        hull.planes.clear();
        for (int i = 0; i < count; ++i)
        {
            const Vector2f& p = outline[size_t(i)];
            const Vector2f& q = outline[size_t((i + 1) % count)];
            const float dx = q.x - p.x, dz = q.y - p.y;
            const float len = std::sqrt(dx * dx + dz * dz);
            if (!(len > 1e-5f))
                continue;
            const Vector3f n(-dz / len, 0.0f, dx / len);
            hull.planes.push_back(Plane(n, -(n.x * p.x + n.z * p.y)));
        }
    }
}

void ClipDetailMeshes(dynamic_array<ClippedDetailMesh*>& out, const DynamicMesh& mesh, const DetailMesh& detail,
                      const NavMeshTile& tile, const Vector3f& centre, float weldDistance)
{
    (void)tile;
    out.resize_initialized(mesh.GetPolys().size(), nullptr);
    const dynamic_array<Vector3f>& verts = mesh.GetVertices();
    for (size_t j = 0; j < mesh.GetPolys().size(); ++j)
    {
        const DynamicMesh::Poly& poly = mesh.GetPolys()[j];
        if (!poly.changed)
            continue;
        const int source = mesh.GetSourcePolys()[j];
        if (source < 0 || size_t(source) >= detail.polys.size())
            continue;
        const DetailMeshPoly& s = detail.polys[size_t(source)];
        if (s.vertCount == poly.vertexCount)
            continue;
        Plane planes[DynamicMesh::kMaxVerts];
        Vector3f bmin = verts[poly.vertices[0]], bmax = bmin;
        for (int k = 0; k < poly.vertexCount; ++k)
        {
            const Vector3f& p = verts[poly.vertices[k]];
            const Vector3f& q = verts[poly.vertices[(k + 1) % poly.vertexCount]];
            bmin = Vector3f(std::min(bmin.x, p.x), std::min(bmin.y, p.y), std::min(bmin.z, p.z));
            bmax = Vector3f(std::max(bmax.x, p.x), std::max(bmax.y, p.y), std::max(bmax.z, p.z));
            const float dx = q.x - p.x, dz = q.z - p.z;
            const float len = std::sqrt(dx * dx + dz * dz);
            if (len > 1e-5f)
            {
                const Vector3f n(-dz / len, 0.0f, dx / len);
                planes[k] = Plane(n, -(n.x * p.x + n.y * p.y + n.z * p.z));
            }
            else
                planes[k] = Plane(Vector3f(0, 0, 0), 0.0f);
        }
        const float grow = 2.0f * weldDistance;
        bmin.x -= grow;
        bmin.z -= grow;
        bmax.x += grow;
        bmax.z += grow;
        ClippedDetailMesh* clipped = new (kMemTempAlloc, 16, __FILE__, __LINE__) ClippedDetailMesh();
        clipped->poly = int(j);
        {
            carvetile_detail::DetailClipCallback callback(planes, poly.vertexCount, *clipped, weldDistance);
            QueryDetailBVTree(detail, s, bmin, bmax, callback);
        }
        for (Vector3f& v : clipped->verts)
            v += centre;
        if (clipped->verts.size() < 3 || clipped->tris.size() < 3)
        {
            QUARN_DELETE(clipped, kMemTempAlloc);
            continue;
        }
        out[j] = clipped;
    }
}

void FreeClippedDetailMeshes(dynamic_array<ClippedDetailMesh*>& meshes)
{
    for (ClippedDetailMesh*& m : meshes)
        if (m != nullptr)
        {
            QUARN_DELETE(m, kMemTempAlloc);
            m = nullptr;
        }
    meshes.clear();
}

// ---------------------------------------------------------------------------------------------
// The tile

void ViewNavMeshTile(NavMeshTile& tile, const unsigned char* data, int dataSize)
{
    std::memset(static_cast<void*>(&tile), 0, sizeof(tile));
    if (data == nullptr || NavStatusFailed(NavMeshValidateTileData(data, dataSize)))
        return;
    unsigned char* p = const_cast<unsigned char*>(data);
    tile.header = reinterpret_cast<NavMeshTileHeader*>(p);
    const NavMeshTileHeader& h = *tile.header;
    p += kNavMeshHeaderSize;
    tile.verts = reinterpret_cast<Vector3f*>(p);
    p += 12 * size_t(h.vertCount);
    tile.polys = reinterpret_cast<TilePolygon*>(p);
    p += 32 * size_t(h.polyCount);
    tile.detailMeshes = reinterpret_cast<PolygonDetail*>(p);
    p += 12 * size_t(h.detailMeshCount);
    tile.detailVerts = reinterpret_cast<Vector3f*>(p);
    p += 12 * size_t(h.detailVertCount);
    tile.detailTris = reinterpret_cast<uint16_t*>(p);
    p += 8 * size_t(h.detailTriCount);
    tile.bvTree = reinterpret_cast<TileBVNode*>(p);
    tile.data = const_cast<unsigned char*>(data);
    tile.dataSize = dataSize;
}

namespace carvetile_detail
{
// Marked polygons grouped by internal neighbours, each group one hull with the shape's planes.
void GroupMarkedPolygons(dynamic_array<DynamicMesh::DetailHull>& groups, const NavMeshTile& tile,
                         const dynamic_array<uint8_t>& marked, const CarveHull& planes)
{
    const int n = tile.header->polyCount;
    dynamic_array<uint8_t> grouped(kMemTempAlloc);
    grouped.resize_initialized(size_t(n), 0);
    dynamic_array<int> stack(kMemTempAlloc);
    for (int seed = 0; seed < n; ++seed)
    {
        if (!marked[size_t(seed)] || grouped[size_t(seed)])
            continue;
        DynamicMesh::DetailHull group;
        group.planes = planes;
        grouped[size_t(seed)] = 1;
        stack.clear();
        stack.push_back(seed);
        while (!stack.empty())
        {
            const int p = stack.back();
            stack.pop_back();
            group.polys.push_back(p);
            const TilePolygon& poly = tile.polys[p];
            for (int e = 0; e < poly.vertCount; ++e)
            {
                const int16_t nei = int16_t(poly.neis[e]);
                if (nei <= 0)
                    continue;
                const int q = nei - 1;
                if (q < n && marked[size_t(q)] && !grouped[size_t(q)])
                {
                    grouped[size_t(q)] = 1;
                    stack.push_back(q);
                }
            }
        }
        groups.push_back(group);
    }
}

uint16_t BorderPortal(const Vector3f& a, const Vector3f& b, const NavMeshTileHeader& h)
{
    auto off = [](float u, float v, float edge) { return std::max(std::fabs(u - edge), std::fabs(v - edge)); };
    if (b.z - a.z < 0.0f && off(a.x, b.x, h.bmax[0]) < 0.01f)
        return 0x8000;
    if (b.x - a.x > 0.0f && off(a.z, b.z, h.bmax[2]) < 0.01f)
        return 0x8002;
    if (b.z - a.z > 0.0f && off(a.x, b.x, h.bmin[0]) < 0.01f)
        return 0x8004;
    if (b.x - a.x < 0.0f && off(a.z, b.z, h.bmin[2]) < 0.01f)
        return 0x8006;
    return 0;
}

// Clipped meshes go on every exit.
struct ClippedGuard
{
    dynamic_array<ClippedDetailMesh*> meshes{kMemTempAlloc};
    ~ClippedGuard() { FreeClippedDetailMeshes(meshes); }
};
} // namespace carvetile_detail

int CarveNavMeshTile(unsigned char** outData, int* outSize, const unsigned char* tileData, int tileDataSize,
                     const CarveShape* shapes, int shapeCount, const Vector3f& surfacePosition,
                     const Quaternionf& surfaceRotation, float agentHeight, float agentRadius, float weldDistance)
{
    namespace d = carvetile_detail;
    *outData = nullptr;
    *outSize = 0;
    if (shapeCount <= 0)
        return kCarveTileUnchanged;
    if (tileData == nullptr || tileDataSize < kNavMeshHeaderSize)
        return kCarveTileBadInput;
    NavMeshTileHeader in;
    std::memcpy(&in, tileData, sizeof(in));
    if (in.magic != kNavMeshMagic || in.version != kNavMeshVersion)
        return kCarveTileBadInput;
    // Blobs come validated from loading; one that does not validate is not read.
    NavMeshTile tile;
    ViewNavMeshTile(tile, tileData, tileDataSize);
    if (tile.header == nullptr)
        return kCarveTileBadInput;
    const NavMeshTileHeader& h = *tile.header;
    const Vector3f centre((h.bmin[0] + h.bmax[0]) * 0.5f, (h.bmin[1] + h.bmax[1]) * 0.5f,
                          (h.bmin[2] + h.bmax[2]) * 0.5f);

    DetailMesh detail;
    detail.Build(tile, centre);

    // Each tile polygon's box over its whole detail block.
    dynamic_array<MinMaxAABB> polyBoxes(kMemTempAlloc);
    polyBoxes.resize_uninitialized(size_t(h.polyCount));
    for (int i = 0; i < h.polyCount; ++i)
    {
        const DetailMeshPoly& dp = detail.polys[size_t(i)];
        MinMaxAABB box(detail.verts[size_t(dp.vertStart)], detail.verts[size_t(dp.vertStart)]);
        for (int k = 1; k < dp.vertCount; ++k)
            box.Encapsulate(detail.verts[size_t(dp.vertStart + k)]);
        polyBoxes[size_t(i)] = box;
    }

    Matrix4x4f toLocal;
    toLocal.SetTRInverse(surfacePosition, surfaceRotation);
    dynamic_array<DynamicMesh::DetailHull> hulls(kMemTempAlloc);
    dynamic_array<DynamicMesh::DetailHull> groups(kMemTempAlloc);
    dynamic_array<uint8_t> marked(kMemTempAlloc);
    marked.resize_uninitialized(size_t(h.polyCount));
    for (int si = 0; si < shapeCount; ++si)
    {
        CarveShape shape = shapes[si];
        shape.center = toLocal.MultiplyPoint3(shapes[si].center);
        shape.xAxis = toLocal.MultiplyVector3(shapes[si].xAxis);
        shape.yAxis = toLocal.MultiplyVector3(shapes[si].yAxis);
        shape.zAxis = toLocal.MultiplyVector3(shapes[si].zAxis);
        CalculateAABBCornersBounds(shapes[si].bounds, toLocal, shape.bounds);
        Vector3f points[kCapsulePointCount];
        int count = 0;
        if (shape.kind == kCarveShapeBox)
        {
            CalculateBoxCorners(points, shape.center, shape.extents, shape.xAxis, shape.yAxis, shape.zAxis);
            count = 8;
        }
        else if (shape.kind == kCarveShapeCapsule)
        {
            BuildCapsulePoints(points, shape.center, shape.extents, shape.xAxis, shape.yAxis, shape.zAxis);
            count = kCapsulePointCount;
        }
        else
            continue;
        for (int k = 0; k < count; ++k)
            points[k] -= centre;
        CarveHull planes(kMemTempAlloc);
        if (!BuildHullPlanes(planes, shape, centre, points, count, agentHeight, agentRadius))
            continue;
        const float gr = 1.415f * agentRadius, gh = 1.415f * agentHeight;
        const Vector3f boxMin(shape.bounds.min.x - centre.x - gr, shape.bounds.min.y - centre.y - gh,
                              shape.bounds.min.z - centre.z - gr);
        const Vector3f boxMax(shape.bounds.max.x - centre.x + gr, shape.bounds.max.y - centre.y,
                              shape.bounds.max.z - centre.z + gr);
        const MinMaxAABB grown(boxMin, boxMax);
        for (int i = 0; i < h.polyCount; ++i)
            marked[size_t(i)] = AABBsOverlap(polyBoxes[size_t(i)], grown) ? 1 : 0;
        groups.clear();
        d::GroupMarkedPolygons(groups, tile, marked, planes);
        BuildDetailHulls(groups.data(), int(groups.size()), planes, boxMin, boxMax, detail, tile, centre, weldDistance);
        for (DynamicMesh::DetailHull& g : groups)
            hulls.push_back(g);
    }

    DynamicMesh mesh(weldDistance);
    mesh.Reserve(h.vertCount, h.polyCount);
    for (int i = 0; i < h.vertCount; ++i)
        mesh.PushVertex(tile.verts[i] - centre);
    for (int i = 0; i < h.polyCount; ++i)
        mesh.AddSourcePolygon(tile.polys[i].verts, tile.polys[i].vertCount, i);
    if (!mesh.ClipPolys(hulls))
        return kCarveTileUnchanged;
    if (mesh.GetPolys().empty())
        return kCarveTileCarved;

    // Heights of the vertices of carved polygons from their source's detail surface.
    {
        dynamic_array<int> source(kMemTempAlloc);
        source.resize_initialized(mesh.GetVertices().size(), -1);
        for (size_t j = 0; j < mesh.GetPolys().size(); ++j)
        {
            const DynamicMesh::Poly& p = mesh.GetPolys()[j];
            if (p.changed)
                for (int k = 0; k < p.vertexCount; ++k)
                    source[p.vertices[k]] = mesh.GetSourcePolys()[j];
        }
        dynamic_array<Vector3f>& verts = mesh.GetVertices();
        for (size_t v = 0; v < verts.size(); ++v)
            if (source[v] >= 0)
                verts[v].y = PickDetailPolyHeight(detail, source[v], verts[v]);
    }
    mesh.FinalizeMesh();
    if (mesh.GetPolys().empty())
        return kCarveTileCarved;
    d::ClippedGuard clipped;
    ClipDetailMeshes(clipped.meshes, mesh, detail, tile, centre, weldDistance);

    const dynamic_array<DynamicMesh::Poly>& polys = mesh.GetPolys();
    const size_t V = mesh.GetVertices().size(), P = polys.size();
    size_t DV = 0, DT = 0;
    for (size_t j = 0; j < P; ++j)
    {
        const DynamicMesh::Poly& p = polys[j];
        const PolygonDetail& src = tile.detailMeshes[mesh.GetSourcePolys()[j]];
        if (p.changed && clipped.meshes[j] != nullptr)
        {
            DV += clipped.meshes[j]->verts.size();
            DT += clipped.meshes[j]->tris.size() / 3;
        }
        else if (p.changed)
            DT += size_t(p.vertexCount - 2);
        else
        {
            DV += src.vertCount;
            DT += src.triCount;
        }
    }
    const size_t size = size_t(kNavMeshHeaderSize) + 12 * V + 32 * P + 12 * P + 12 * DV + 8 * DT;
    if (V > 0xFFFF || P > 0x7FFF || size > 0x7FFFFFFF)
        return kCarveTileCarved;
    unsigned char* blob = static_cast<unsigned char*>(QUARN_MALLOC_ALIGNED(kMemAI, size, 16));
    if (blob == nullptr)
        return kCarveTileCarved;
    std::memset(blob, 0, size);
    NavMeshTileHeader* oh = reinterpret_cast<NavMeshTileHeader*>(blob);
    Vector3f* ov = reinterpret_cast<Vector3f*>(blob + kNavMeshHeaderSize);
    TilePolygon* op = reinterpret_cast<TilePolygon*>(blob + kNavMeshHeaderSize + 12 * V);
    PolygonDetail* od = reinterpret_cast<PolygonDetail*>(blob + kNavMeshHeaderSize + 12 * V + 32 * P);
    Vector3f* odv = reinterpret_cast<Vector3f*>(blob + kNavMeshHeaderSize + 12 * V + 44 * P);
    uint16_t* odt = reinterpret_cast<uint16_t*>(blob + kNavMeshHeaderSize + 12 * V + 44 * P + 12 * DV);
    for (size_t v = 0; v < V; ++v)
        ov[v] = mesh.GetVertices()[v] + centre;
    for (size_t j = 0; j < P; ++j)
    {
        const DynamicMesh::Poly& p = polys[j];
        TilePolygon& t = op[j];
        const uint8_t area = tile.polys[mesh.GetSourcePolys()[j]].area;
        for (int k = 0; k < p.vertexCount; ++k)
        {
            t.verts[k] = p.vertices[k];
            t.neis[k] = p.neighbours[k];
        }
        t.flags = 1u << (area & 31);
        t.vertCount = p.vertexCount;
        t.area = area;
        for (int k = 0; k < p.vertexCount; ++k)
            if (t.neis[k] == 0)
                t.neis[k] = d::BorderPortal(ov[p.vertices[k]], ov[p.vertices[(k + 1) % p.vertexCount]], h);
    }
    uint32_t X = 0, W = 0;
    for (size_t j = 0; j < P; ++j)
    {
        const DynamicMesh::Poly& p = polys[j];
        PolygonDetail& dm = od[j];
        const TilePolygon& t = op[j];
        if (p.changed && clipped.meshes[j] != nullptr)
        {
            const ClippedDetailMesh& c = *clipped.meshes[j];
            dm.vertBase = X;
            dm.vertCount = uint16_t(c.verts.size());
            dm.triBase = W;
            dm.triCount = uint16_t(c.tris.size() / 3);
            dynamic_array<uint32_t> masks(kMemTempAlloc);
            masks.resize_initialized(c.verts.size(), 0);
            for (size_t k = 0; k < c.verts.size(); ++k)
            {
                odv[X + k] = c.verts[k];
                for (int e = 0; e < t.vertCount; ++e)
                {
                    float u;
                    if (DistancePointSegmentSqr2D(u, c.verts[k], ov[t.verts[e]], ov[t.verts[(e + 1) % t.vertCount]]) <
                        1e-4f)
                        masks[k] |= 1u << e;
                }
            }
            for (size_t k = 0; k < c.tris.size() / 3; ++k)
            {
                const uint16_t i0 = c.tris[k * 3], i1 = c.tris[k * 3 + 1], i2 = c.tris[k * 3 + 2];
                uint16_t* o = odt + size_t(W + k) * 4;
                o[0] = uint16_t(i0 + t.vertCount);
                o[1] = uint16_t(i1 + t.vertCount);
                o[2] = uint16_t(i2 + t.vertCount);
                o[3] = uint16_t(((masks[i0] & masks[i1]) ? 1 : 0) + ((masks[i1] & masks[i2]) ? 4 : 0) +
                                ((masks[i2] & masks[i0]) ? 16 : 0));
            }
        }
        else if (p.changed)
        {
            dm.vertBase = 0;
            dm.vertCount = 0;
            dm.triBase = W;
            dm.triCount = uint16_t(p.vertexCount - 2);
            for (int k = 0; k + 2 < p.vertexCount; ++k)
            {
                uint16_t* o = odt + size_t(W + uint32_t(k)) * 4;
                o[0] = 0;
                o[1] = uint16_t(k + 1);
                o[2] = uint16_t(k + 2);
                o[3] = uint16_t(4 + (k == 0 ? 1 : 0) + (k == p.vertexCount - 3 ? 16 : 0));
            }
        }
        else
        {
            const PolygonDetail& src = tile.detailMeshes[mesh.GetSourcePolys()[j]];
            dm.vertBase = X;
            dm.vertCount = src.vertCount;
            dm.triBase = W;
            dm.triCount = src.triCount;
            std::memcpy(odv + X, tile.detailVerts + src.vertBase, 12 * size_t(src.vertCount));
            std::memcpy(odt + size_t(W) * 4, tile.detailTris + size_t(src.triBase) * 4, 8 * size_t(src.triCount));
        }
        X += dm.vertCount;
        W += dm.triCount;
    }
    std::memcpy(oh, tile.header, sizeof(NavMeshTileHeader));
    oh->polyCount = int32_t(P);
    oh->vertCount = int32_t(V);
    oh->detailMeshCount = int32_t(P);
    oh->detailVertCount = int32_t(DV);
    oh->detailTriCount = int32_t(DT);
    oh->bvNodeCount = 0;
    *outData = blob;
    *outSize = int(size);
    return kCarveTileCarved;
}

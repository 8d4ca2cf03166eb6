#include "engine/navigation/carving/DynamicMesh.h"
#include <algorithm>
#include <cmath>

namespace dynamicmesh_detail
{
inline bool SamePosition(const Vector3f& a, const Vector3f& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}
inline float Sqr3(const Vector3f& v)
{
    return v.x * v.x + v.y * v.y + v.z * v.z;
}
inline bool HullCuts(const DynamicMesh::DetailHull& hull, int source)
{
    for (int p : hull.polys)
        if (p == source)
            return true;
    return false;
}
} // namespace dynamicmesh_detail

// ---------------------------------------------------------------------------------------------
// VertexWelder

VertexWelder::VertexWelder(dynamic_array<Vector3f>& vertices, float weldDistance, int bucketCount)
    : m_WeldDistance(weldDistance), m_Vertices(vertices), m_Next(kMemTempAlloc), m_Buckets(kMemTempAlloc)
{
    m_Buckets.resize_initialized(size_t(bucketCount), -1);
}

int VertexWelder::Cell(float c) const
{
    // Far-out coordinates of an outside tile share the end cells rather than overflow the cast.
    const float q = std::min(std::max(c / (10.0f * m_WeldDistance), -1073741824.0f), 1073741824.0f);
    return q >= 0.0f ? int(q) : int(q - 0.99999994f);
}

int VertexWelder::Bucket(int ix, int iy, int iz) const
{
    if (m_Buckets.size() == 64)
        return int((3u * uint32_t(ix) + uint32_t(iy) + 31u * uint32_t(iz)) & 63u);
    return int((835u * uint32_t(ix) + 65u * uint32_t(iy) + 799u * uint32_t(iz)) & 2047u);
}

int VertexWelder::PushVertex(const Vector3f& p)
{
    const int index = int(m_Vertices.size());
    m_Vertices.push_back(p);
    const int b = Bucket(Cell(p.x), Cell(p.y), Cell(p.z));
    m_Next.push_back(m_Buckets[size_t(b)]);
    m_Buckets[size_t(b)] = index;
    return index;
}

int VertexWelder::AddVertex(const Vector3f& p)
{
    const float d = m_WeldDistance;
    const int x0 = Cell(p.x - d), x1 = Cell(p.x + d);
    const int y0 = Cell(p.y - d), y1 = Cell(p.y + d);
    const int z0 = Cell(p.z - d), z1 = Cell(p.z + d);
    float best = d * d;
    int found = -1;
    for (int iz = z0; iz <= z1; ++iz)
        for (int iy = y0; iy <= y1; ++iy)
            for (int ix = x0; ix <= x1; ++ix)
                for (int v = m_Buckets[size_t(Bucket(ix, iy, iz))]; v != -1; v = m_Next[size_t(v)])
                {
                    const float dist = dynamicmesh_detail::Sqr3(m_Vertices[size_t(v)] - p);
                    if (dist < best)
                    {
                        best = dist;
                        found = v;
                    }
                }
    return found != -1 ? found : PushVertex(p);
}

// ---------------------------------------------------------------------------------------------
// Building

DynamicMesh::DynamicMesh(float weldDistance)
    : m_QuantizeDistance(weldDistance), m_Polys(kMemTempAlloc), m_Vertices(kMemTempAlloc), m_SourcePolys(kMemTempAlloc),
      m_Welder(m_Vertices, weldDistance, 2048)
{
}

void DynamicMesh::Reserve(int vertexCount, int polyCount)
{
    m_Polys.reserve(size_t(std::max(polyCount, 0)));
    m_SourcePolys.reserve(size_t(std::max(polyCount, 0)));
    m_Vertices.reserve(size_t(std::max(vertexCount, 0)));
}

void DynamicMesh::AddSourcePolygon(const uint16_t* indices, int count, int sourceIndex)
{
    Poly poly = {};
    poly.vertexCount = uint8_t(std::min(count, int(kMaxVerts)));
    for (int i = 0; i < poly.vertexCount; ++i)
        poly.vertices[i] = indices[i];
    poly.changed = 0;
    m_Polys.push_back(poly);
    m_SourcePolys.push_back(sourceIndex);
}

void DynamicMesh::AddPolygon(const dynamic_array<Vector3f>& positions, int sourceIndex)
{
    Poly poly = {};
    poly.vertexCount = uint8_t(std::min(int(positions.size()), int(kMaxVerts)));
    for (int i = 0; i < poly.vertexCount; ++i)
        poly.vertices[i] = uint16_t(m_Welder.AddVertex(positions[size_t(i)]));
    poly.changed = 1;
    m_Polys.push_back(poly);
    m_SourcePolys.push_back(sourceIndex);
}

// ---------------------------------------------------------------------------------------------
// Clipping

void DynamicMesh::IntersectPolyWithHull(dynamic_array<Vector3f>& poly, dynamic_array<uint8_t>& tags,
                                        const DetailHull& hull) const
{
    // Each plane adds at most one vertex, so the scratch holds the polygon plus the planes.
    const size_t capacity = poly.size() + hull.planes.size() + 1;
    tags.resize_uninitialized(poly.size());
    for (size_t i = 0; i < poly.size(); ++i)
        tags[i] = uint8_t(i);
    dynamic_array<float> dist(kMemTempAlloc);
    dynamic_array<Vector3f> next(kMemTempAlloc);
    dynamic_array<uint8_t> nextTags(kMemTempAlloc);
    dist.reserve(capacity);
    next.reserve(capacity);
    nextTags.reserve(capacity);
    for (size_t k = 0; k < hull.planes.size(); ++k)
    {
        const Plane& plane = hull.planes[k];
        const size_t n = poly.size();
        if (n == 0)
            return;
        dist.resize_uninitialized(n);
        float mx = -INFINITY, mn = INFINITY;
        for (size_t i = 0; i < n; ++i)
        {
            float d = plane.GetDistanceToPoint(poly[i]);
            if (std::fabs(d) < m_QuantizeDistance)
                d = 0.0f;
            dist[i] = d;
            mx = std::max(mx, d);
            mn = std::min(mn, d);
        }
        if (mx < 0.0f)
            continue;
        if (mn > 0.0f)
        {
            poly.clear();
            tags.clear();
            return;
        }
        if (n <= 1)
            continue;
        const uint8_t planeTag = uint8_t(128 + k);
        next.clear();
        nextTags.clear();
        for (size_t i = 0; i < n; ++i)
        {
            const size_t p = i == 0 ? n - 1 : i - 1;
            const float dp = dist[p], dc = dist[i];
            if (dp > 0.0f && dc < 0.0f)
            {
                const float t = -dc / (dp - dc);
                next.push_back(poly[p] * t + poly[i] * (1.0f - t));
                nextTags.push_back(planeTag);
            }
            else if (dp < 0.0f && dc > 0.0f)
            {
                const float t = -dp / (dc - dp);
                next.push_back(poly[p] * (1.0f - t) + poly[i] * t);
                nextTags.push_back(tags[i]);
            }
            if (dc <= 0.0f)
            {
                next.push_back(poly[i]);
                nextTags.push_back(dp > 0.0f && dc == 0.0f ? planeTag : tags[i]);
            }
        }
        poly.swap(next);
        tags.swap(nextTags);
    }
}

void DynamicMesh::SubtractHull(dynamic_array<dynamic_array<Vector3f>>& out, const dynamic_array<Vector3f>& source,
                               const dynamic_array<Vector3f>& inside, const dynamic_array<uint8_t>& tags,
                               const DetailHull& hull) const
{
    const int n = int(source.size());
    const int m = int(inside.size());
    if (n == 0 || m == 0)
        return;
    dynamic_array<uint8_t> used(kMemTempAlloc);
    used.resize_initialized(size_t(n), 0);
    for (uint8_t tag : tags)
        if (tag < 128 && tag < n)
            used[tag] = 1;
    auto emit = [&out](const Vector3f& a, const Vector3f& b, const Vector3f& c) -> bool
    {
        if (dynamicmesh_detail::Sqr3(Cross(b - a, c - a)) == 0.0f)
            return false;
        dynamic_array<Vector3f> tri(kMemTempAlloc);
        tri.push_back(a);
        tri.push_back(b);
        tri.push_back(c);
        out.push_back(tri);
        return true;
    };
    if (m == 1)
    {
        for (int j = 0; j < n; ++j)
            if (!used[size_t(j)])
                emit(inside[0], source[size_t(j)], source[size_t((j + 1) % n)]);
        return;
    }
    dynamic_array<int> next(kMemTempAlloc), prev(kMemTempAlloc);
    next.resize_initialized(size_t(m), -1);
    prev.resize_initialized(size_t(m), -1);
    for (int i = 0; i < m; ++i)
    {
        if (tags[size_t(i)] < 128)
            continue;
        const size_t k = size_t(tags[size_t(i)] - 128);
        if (k >= hull.planes.size())
            continue;
        int e = -1;
        float best = m_QuantizeDistance;
        for (int j = 0; j < n; ++j)
        {
            const float d = hull.planes[k].GetDistanceToPoint(source[size_t(j)]);
            if (d > best)
            {
                best = d;
                e = j;
            }
        }
        if (e == -1)
            continue;
        const int before = (i + m - 1) % m;
        next[size_t(i)] = e;
        prev[size_t(before)] = e;
        emit(inside[size_t(i)], inside[size_t(before)], source[size_t(e)]);
    }
    for (int i = 0; i < m; ++i)
    {
        const Vector3f& pivot = inside[size_t(i)];
        if (next[size_t(i)] != -1 && next[size_t(i)] != prev[size_t(i)])
        {
            int a = next[size_t(i)];
            for (int guard = 0; guard < n; ++guard)
            {
                const int b = (a + 1) % n;
                if (used[size_t(b)])
                    break;
                if (!emit(pivot, source[size_t(a)], source[size_t(b)]))
                    break;
                used[size_t(b)] = 1;
                a = b;
                if (a == prev[size_t(i)])
                    break;
            }
        }
        if (prev[size_t(i)] != -1 && prev[size_t(i)] != next[size_t(i)])
        {
            int b = prev[size_t(i)];
            for (int guard = 0; guard < n; ++guard)
            {
                if (used[size_t(b)])
                    break;
                const int a = (b + n - 1) % n;
                if (!emit(pivot, source[size_t(a)], source[size_t(b)]))
                    break;
                used[size_t(b)] = 1;
                b = a;
                if (b == next[size_t(i)])
                    break;
            }
        }
    }
}

bool DynamicMesh::MergePolygons(dynamic_array<Vector3f>& merged, const dynamic_array<Vector3f>& a,
                                const dynamic_array<Vector3f>& b)
{
    namespace d = dynamicmesh_detail;
    const int na = int(a.size()), nb = int(b.size());
    if (na < 3 || nb < 3 || na + nb - 2 > kMaxVerts)
        return false;
    for (int i = 0; i < na; ++i)
    {
        const int i1 = (i + 1) % na;
        for (int j = 0; j < nb; ++j)
        {
            const int j1 = (j + 1) % nb;
            if (!d::SamePosition(a[size_t(i)], b[size_t(j1)]) || !d::SamePosition(a[size_t(i1)], b[size_t(j)]))
                continue;
            const Vector3f& aPrev = a[size_t((i + na - 1) % na)];
            const Vector3f& aNext2 = a[size_t((i + 2) % na)];
            const Vector3f& bNext2 = b[size_t((j + 2) % nb)];
            const Vector3f& bPrev = b[size_t((j + nb - 1) % nb)];
            if (!(DynamicMeshTurn(aPrev, a[size_t(i)], bNext2) > 0.0f) ||
                !(DynamicMeshTurn(a[size_t(i1)], aNext2, bPrev) > 0.0f))
                return false;
            dynamic_array<Vector3f> result(kMemTempAlloc);
            for (int k = 0; k < na - 1; ++k)
                result.push_back(a[size_t((i1 + k) % na)]);
            for (int k = 0; k < nb - 1; ++k)
                result.push_back(b[size_t((j1 + k) % nb)]);
            const int n = int(result.size());
            for (int k = 0; k < n; ++k)
                if (!(DynamicMeshTurn(result[size_t((k + n - 1) % n)], result[size_t(k)], result[size_t((k + 1) % n)]) >
                      0.01f))
                    return false;
            merged.swap(result);
            return true;
        }
    }
    return false;
}

void DynamicMesh::MergePieces(dynamic_array<dynamic_array<Vector3f>>& pieces)
{
    dynamic_array<Vector3f> merged(kMemTempAlloc);
    for (size_t i = 0; i < pieces.size(); ++i)
    {
        dynamic_array<Vector3f> current(pieces[i]);
        for (size_t j = pieces.size() - 1; j > i; --j)
            if (MergePolygons(merged, current, pieces[j]))
            {
                current.swap(merged);
                pieces.erase(pieces.begin() + std::ptrdiff_t(j));
            }
        pieces[i].swap(current);
    }
}

bool DynamicMesh::ClipPolys(const dynamic_array<DetailHull>& hulls)
{
    bool cut = false;
    dynamic_array<Vector3f> source(kMemTempAlloc), inside(kMemTempAlloc);
    dynamic_array<uint8_t> tags(kMemTempAlloc);
    dynamic_array<dynamic_array<Vector3f>> pieces(kMemTempAlloc);
    source.reserve(kMaxVerts);
    pieces.reserve(12);
    for (const DetailHull& hull : hulls)
    {
        if (hull.planes.size() >= size_t(kMaxHullPlanes))
            continue;
        const size_t count = m_Polys.size();
        size_t removed = 0;
        for (size_t k = 0; k < count; ++k)
        {
            if (!dynamicmesh_detail::HullCuts(hull, m_SourcePolys[k]))
                continue;
            const Poly poly = m_Polys[k];
            source.clear();
            for (int v = 0; v < poly.vertexCount; ++v)
                source.push_back(m_Vertices[poly.vertices[v]]);
            inside = source;
            IntersectPolyWithHull(inside, tags, hull);
            if (inside.empty())
                continue;
            pieces.clear();
            SubtractHull(pieces, source, inside, tags, hull);
            MergePieces(pieces);
            const int sourceIndex = m_SourcePolys[k];
            if (k != removed)
            {
                m_Polys[k] = m_Polys[removed];
                m_SourcePolys[k] = m_SourcePolys[removed];
            }
            ++removed;
            for (const dynamic_array<Vector3f>& piece : pieces)
                AddPolygon(piece, sourceIndex);
            cut = true;
        }
        if (removed > 0)
        {
            m_Polys.erase(m_Polys.begin(), m_Polys.begin() + std::ptrdiff_t(removed));
            m_SourcePolys.erase(m_SourcePolys.begin(), m_SourcePolys.begin() + std::ptrdiff_t(removed));
        }
    }
    return cut;
}

// ---------------------------------------------------------------------------------------------
// Clean-up

void DynamicMesh::RemovePolyBySwap(int index)
{
    const size_t i = size_t(index);
    if (i + 1 != m_Polys.size())
    {
        m_Polys[i] = m_Polys.back();
        m_SourcePolys[i] = m_SourcePolys.back();
    }
    m_Polys.pop_back();
    m_SourcePolys.pop_back();
}

void DynamicMesh::ReplaceVertex(int from, int to)
{
    for (Poly& poly : m_Polys)
        for (int v = 0; v < poly.vertexCount; ++v)
            if (poly.vertices[v] == from)
            {
                poly.vertices[v] = uint16_t(to);
                // A polygon whose vertex list changed no longer matches its copied detail.
                poly.changed = 1;
            }
}

void DynamicMesh::CollapsePoly(int index)
{
    Poly& poly = m_Polys[size_t(index)];
    int count = poly.vertexCount;
    int verts[kMaxVerts];
    float lengths[kMaxVerts];
    for (int i = 0; i < count; ++i)
    {
        verts[i] = poly.vertices[i];
        lengths[i] = dynamicmesh_detail::Sqr3(m_Vertices[size_t(poly.vertices[(i + 1) % count])] -
                                              m_Vertices[size_t(poly.vertices[i])]);
    }
    const float q2 = m_QuantizeDistance * m_QuantizeDistance;
    while (count > 2)
    {
        int shortest = 0;
        for (int i = 1; i < count; ++i)
            if (lengths[i] < lengths[shortest])
                shortest = i;
        if (lengths[shortest] > q2)
            break;
        const int from = verts[shortest], to = verts[(shortest + 1) % count];
        if (from != to)
            ReplaceVertex(from, to);
        for (int i = shortest; i + 1 < count; ++i)
        {
            verts[i] = verts[i + 1];
            lengths[i] = lengths[i + 1];
        }
        --count;
    }
    RemovePolyBySwap(index);
}

void DynamicMesh::RemoveDegeneratePolys()
{
    const float limit = 0.01f * m_QuantizeDistance;
    for (size_t i = 0; i < m_Polys.size();)
    {
        const Poly& poly = m_Polys[i];
        bool collapse = poly.vertexCount < 3;
        if (!collapse)
        {
            const Vector3f& f = m_Vertices[poly.vertices[0]];
            float area = 0.0f, longest = 0.0f;
            for (int k = 1; k < poly.vertexCount; ++k)
            {
                const Vector3f q = m_Vertices[poly.vertices[k]] - f;
                longest = std::max(longest, dynamicmesh_detail::Sqr3(q));
                if (k >= 2)
                {
                    const Vector3f p = m_Vertices[poly.vertices[k - 1]] - f;
                    area += p.z * q.x - p.x * q.z;
                }
            }
            collapse = area <= 0.0f || area * area <= limit * limit * longest;
        }
        if (collapse)
            CollapsePoly(int(i));
        else
            ++i;
    }
}

void DynamicMesh::RemoveDuplicateVertices()
{
    for (size_t i = 0; i < m_Polys.size();)
    {
        Poly& poly = m_Polys[i];
        for (int l = 0; l < poly.vertexCount; ++l)
            while (poly.vertexCount > 1)
            {
                const int n = (l + 1) % poly.vertexCount;
                if (poly.vertices[l] != poly.vertices[n])
                    break;
                for (int k = n; k + 1 < poly.vertexCount; ++k)
                    poly.vertices[k] = poly.vertices[k + 1];
                --poly.vertexCount;
                // Its copied detail triangles would name the lost vertex.
                poly.changed = 1;
                if (n < l)
                    --l;
            }
        if (poly.vertexCount <= 2)
            RemovePolyBySwap(int(i));
        else
            ++i;
    }
}

void DynamicMesh::CompactVertices()
{
    dynamic_array<int> remap(kMemTempAlloc);
    remap.resize_initialized(m_Vertices.size(), -1);
    dynamic_array<Vector3f> compact(kMemTempAlloc);
    compact.reserve(m_Vertices.size());
    for (Poly& poly : m_Polys)
        for (int v = 0; v < poly.vertexCount; ++v)
        {
            int& to = remap[poly.vertices[v]];
            if (to == -1)
            {
                to = int(compact.size());
                compact.push_back(m_Vertices[poly.vertices[v]]);
            }
            poly.vertices[v] = uint16_t(to);
        }
    m_Vertices.swap(compact);
}

void DynamicMesh::ConnectNeighbours()
{
    struct Edge
    {
        uint16_t from, to, poly0, poly1, edge0, edge1;
    };
    const uint16_t kNone = 0xFFFF;
    dynamic_array<Edge> edges(kMemTempAlloc);
    dynamic_array<uint16_t> heads(kMemTempAlloc), links(kMemTempAlloc);
    heads.resize_initialized(m_Vertices.size(), kNone);
    for (size_t j = 0; j < m_Polys.size(); ++j)
    {
        const Poly& poly = m_Polys[j];
        for (int e = 0; e < poly.vertexCount; ++e)
        {
            const uint16_t a = poly.vertices[e], b = poly.vertices[(e + 1) % poly.vertexCount];
            if (a >= b)
                continue;
            const uint16_t index = uint16_t(edges.size());
            edges.push_back(Edge{a, b, uint16_t(j), kNone, uint16_t(e), kNone});
            links.push_back(heads[a]);
            heads[a] = index;
        }
    }
    for (size_t j = 0; j < m_Polys.size(); ++j)
    {
        const Poly& poly = m_Polys[j];
        for (int e = 0; e < poly.vertexCount; ++e)
        {
            const uint16_t a = poly.vertices[e], b = poly.vertices[(e + 1) % poly.vertexCount];
            if (a <= b)
                continue;
            for (uint16_t r = heads[b]; r != kNone; r = links[r])
                if (edges[r].from == b && edges[r].to == a)
                {
                    edges[r].poly1 = uint16_t(j);
                    edges[r].edge1 = uint16_t(e);
                    break;
                }
        }
    }
    for (const Edge& edge : edges)
    {
        if (edge.poly1 == kNone)
            continue;
        m_Polys[edge.poly0].neighbours[edge.edge0] = uint16_t(edge.poly1 + 1);
        m_Polys[edge.poly1].neighbours[edge.edge1] = uint16_t(edge.poly0 + 1);
    }
}

void DynamicMesh::FinalizeMesh()
{
    RemoveDegeneratePolys();
    RemoveDuplicateVertices();
    CompactVertices();
    ConnectNeighbours();
}

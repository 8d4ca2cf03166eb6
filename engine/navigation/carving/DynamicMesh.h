#pragma once
// DynamicMesh: the editable polygon mesh one carving job cuts a tile in. The tile's polygons are
// copied in, each obstacle hull is cut out of the polygons it may touch, the remainders are
// re-assembled into convex polygons of at most six vertices, and the clean-up drops degenerate
// polygons and unused vertices and rebuilds the neighbour slots. Tile-centred coordinates; one
// job, one thread, nothing shared. Polygons wind so that turn(a, b, c) (see DynamicMeshTurn) is
// positive.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/geometry/Plane.h"
#include "engine/core/math/Vector3f.h"

inline float DynamicMeshTurn(const Vector3f& a, const Vector3f& b, const Vector3f& c)
{
    return (b.z - a.z) * (c.x - a.x) - (b.x - a.x) * (c.z - a.z);
}

// A hashed vertex store appending to its owner's array: 2048 buckets for the mesh, 64 for the
// detail clipping. Cells are ten weld distances wide.
class VertexWelder
{
public:
    VertexWelder(dynamic_array<Vector3f>& vertices, float weldDistance, int bucketCount);
    // The nearest vertex closer than the weld distance, else a new one.
    int AddVertex(const Vector3f& p);
    // Appends without searching.
    int PushVertex(const Vector3f& p);
    float GetWeldDistance() const { return m_WeldDistance; }

private:
    int Cell(float c) const;
    int Bucket(int ix, int iy, int iz) const;

    float m_WeldDistance;
    dynamic_array<Vector3f>& m_Vertices;
    dynamic_array<int> m_Next;
    dynamic_array<int> m_Buckets;
};

class DynamicMesh
{
public:
    enum
    {
        kMaxVerts = 6,
        // Planes are tagged in 7 bits: a hull of this many planes or more is not used.
        kMaxHullPlanes = 128,
    };
    struct Poly
    {
        uint16_t neighbours[kMaxVerts];
        uint16_t vertices[kMaxVerts];
        uint8_t vertexCount;
        uint8_t changed;
    };
    struct DetailHull
    {
        dynamic_array<Plane> planes{kMemTempAlloc};
        dynamic_array<int> polys{kMemTempAlloc};
    };

    explicit DynamicMesh(float weldDistance);
    DynamicMesh(const DynamicMesh&) = delete;
    DynamicMesh& operator=(const DynamicMesh&) = delete;

    void Reserve(int vertexCount, int polyCount);
    int PushVertex(const Vector3f& p) { return m_Welder.PushVertex(p); }
    int AddVertex(const Vector3f& p) { return m_Welder.AddVertex(p); }
    void AddSourcePolygon(const uint16_t* indices, int count, int sourceIndex);
    void AddPolygon(const dynamic_array<Vector3f>& positions, int sourceIndex);
    bool ClipPolys(const dynamic_array<DetailHull>& hulls);
    void FinalizeMesh();

    // The steps, public for their tests.
    // Keeps the part of a convex polygon inside the hull; tags name each vertex's incoming edge
    // (0..127 a source edge by its end vertex, 128 + k plane k).
    void IntersectPolyWithHull(dynamic_array<Vector3f>& poly, dynamic_array<uint8_t>& tags,
                               const DetailHull& hull) const;
    // Triangles covering the source polygon minus the intersection, appended to out.
    void SubtractHull(dynamic_array<dynamic_array<Vector3f>>& out, const dynamic_array<Vector3f>& source,
                      const dynamic_array<Vector3f>& inside, const dynamic_array<uint8_t>& tags,
                      const DetailHull& hull) const;
    static bool MergePolygons(dynamic_array<Vector3f>& merged, const dynamic_array<Vector3f>& a,
                              const dynamic_array<Vector3f>& b);
    static void MergePieces(dynamic_array<dynamic_array<Vector3f>>& pieces);
    void RemoveDegeneratePolys();
    void CollapsePoly(int index);
    void ReplaceVertex(int from, int to);
    void RemoveDuplicateVertices();
    void CompactVertices();
    void ConnectNeighbours();

    dynamic_array<Poly>& GetPolys() { return m_Polys; }
    const dynamic_array<Poly>& GetPolys() const { return m_Polys; }
    dynamic_array<Vector3f>& GetVertices() { return m_Vertices; }
    const dynamic_array<Vector3f>& GetVertices() const { return m_Vertices; }
    const dynamic_array<int>& GetSourcePolys() const { return m_SourcePolys; }
    float m_QuantizeDistance;

private:
    void RemovePolyBySwap(int index);

    dynamic_array<Poly> m_Polys;
    dynamic_array<Vector3f> m_Vertices;
    dynamic_array<int> m_SourcePolys;
    VertexWelder m_Welder;
};

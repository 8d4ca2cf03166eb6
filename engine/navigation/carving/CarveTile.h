#pragma once
// Carving one tile: the tile's detail triangles as a queryable DetailMesh (height picking, the
// outline of the surface inside an obstacle, detail triangles for carved polygons) and
// CarveNavMeshTile, which rebuilds a tile blob with obstacle footprints cut out. Pure functions
// of their inputs: any number of tiles carve in parallel.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/geometry/Plane.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/core/math/Vector3f.h"
#include "engine/navigation/carving/DynamicMesh.h"
#include "engine/navigation/carving/ShapeGeometry.h"
#include "engine/navigation/mesh/NavMeshTypes.h"

struct DetailMeshPoly
{
    int vertStart;
    int vertCount;
    int triStart;
    int triCount;
    int bvStart;
    int bvCount;
};

struct DetailBVNode
{
    float bmin[3];
    float bmax[3];
    int index; // leaf: triangle position in its polygon; inner: minus the nodes below it
};

// The tile's detail data, tile-centred: each polygon's block holds its polygon vertices, then its
// detail vertices, so a triangle's local index is an offset into the block.
struct DetailMesh
{
    dynamic_array<Vector3f> verts{kMemTempAlloc};
    dynamic_array<uint16_t> tris{kMemTempAlloc};
    dynamic_array<DetailMeshPoly> polys{kMemTempAlloc};
    dynamic_array<DetailBVNode> bvNodes{kMemTempAlloc};

    // Polygons with more than 6 detail triangles get a tree.
    void Build(const NavMeshTile& tile, const Vector3f& centre);
};

class QueryDetailBVTreeCallback
{
public:
    virtual ~QueryDetailBVTreeCallback() {}
    // Triangle numbers are absolute (triStart + position), at most 32 per call.
    virtual void ProcessTriangles(const DetailMesh& mesh, const DetailMeshPoly& poly, const int* tris, int count) = 0;
};

struct ClippedDetailMesh
{
    int poly = 0;
    dynamic_array<Vector3f> verts{kMemTempAlloc};
    dynamic_array<uint16_t> tris{kMemTempAlloc}; // three indices into verts per triangle
};

void BuildDetailBVTree(DetailMesh& mesh, DetailMeshPoly& poly);
void QueryDetailBVTree(const DetailMesh& mesh, const DetailMeshPoly& poly, const Vector3f& boxMin,
                       const Vector3f& boxMax, QueryDetailBVTreeCallback& callback);
float PickDetailPolyHeight(const DetailMesh& mesh, int polyIndex, const Vector3f& position);
// Keeps the part of the polygon inside every plane (n.p + d <= 0); no snapping.
void ClipPolygonByPlanes(dynamic_array<Vector3f>& polygon, const Plane* planes, int planeCount);
// The hulls of one obstacle become the outline walls of the surface inside it; polygons the
// surface inside does not touch leave their lists.
void BuildDetailHulls(DynamicMesh::DetailHull* hulls, int hullCount, const CarveHull& planes, const Vector3f& boxMin,
                      const Vector3f& boxMax, const DetailMesh& detail, const NavMeshTile& tile, const Vector3f& centre,
                      float weldDistance);
// One entry per mesh polygon: detail triangles of the changed polygons that need their own (null
// otherwise); the caller frees them with FreeClippedDetailMeshes.
void ClipDetailMeshes(dynamic_array<ClippedDetailMesh*>& out, const DynamicMesh& mesh, const DetailMesh& detail,
                      const NavMeshTile& tile, const Vector3f& centre, float weldDistance);
void FreeClippedDetailMeshes(dynamic_array<ClippedDetailMesh*>& meshes);

// A read-only view of a validated blob (tile.header null when the blob does not validate).
void ViewNavMeshTile(NavMeshTile& tile, const unsigned char* data, int dataSize);

enum CarveTileStatus
{
    kCarveTileCarved = 0,
    kCarveTileUnchanged = 1,
    kCarveTileBadInput = 2,
};

// Shapes in world space, in their cut order. The blob (AI label) belongs to the caller.
int CarveNavMeshTile(unsigned char** outData, int* outSize, const unsigned char* tileData, int tileDataSize,
                     const CarveShape* shapes, int shapeCount, const Vector3f& surfacePosition,
                     const Quaternionf& surfaceRotation, float agentHeight, float agentRadius, float weldDistance);

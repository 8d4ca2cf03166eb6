#pragma once
// libtess2-style polygon tessellation (an adapter over GLU's tessellator).

typedef float TESSreal;
typedef int TESSindex;
struct TESStesselator;
struct TESSalloc;

enum TessWindingRule
{
    TESS_WINDING_ODD,
    TESS_WINDING_NONZERO,
    TESS_WINDING_POSITIVE,
    TESS_WINDING_NEGATIVE,
    TESS_WINDING_ABS_GEQ_TWO,
};

enum TessElementType
{
    TESS_POLYGONS,
    TESS_CONNECTED_POLYGONS,
    TESS_BOUNDARY_CONTOURS,
};

#define TESS_UNDEF (~(TESSindex)0)

// The allocator argument is accepted for call compatibility and may be null.
TESStesselator* tessNewTess(TESSalloc* alloc);
void tessDeleteTess(TESStesselator* tess);
// size: 2 or 3 coordinates per vertex; stride in bytes between vertices.
void tessAddContour(TESStesselator* tess, int size, const void* pointer, int stride, int count);
// Only TESS_POLYGONS with polySize 3 (triangles) is supported; returns 1 on success.
int tessTesselate(TESStesselator* tess, int windingRule, int elementType, int polySize, int vertexSize,
                  const TESSreal* normal);
int tessGetVertexCount(TESStesselator* tess);
const TESSreal* tessGetVertices(TESStesselator* tess);
int tessGetElementCount(TESStesselator* tess);
const TESSindex* tessGetElements(TESStesselator* tess);

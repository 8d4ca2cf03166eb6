#pragma once
// Turns a polyline into triangle-strip ribbon vertices: the extrusion happens in a line space
// (matrix A maps input points into it, B maps it to the output), with mitred or fanned joints,
// round caps, four texture modes and optional normals and tangents. Runs on job workers; it
// keeps no state and reads the parameters without writing them.
#include <cstdint>
#include "engine/core/math/ColorRGBA.h"
#include "engine/core/math/Vector3f.h"

class Matrix4x4f;
struct LineParameters;

struct LineVertex
{
    Vector3f position;
    ColorRGBA32 color;
    float u, v;
};
static_assert(sizeof(LineVertex) == 24, "line vertices are 24 bytes");

struct LitLineVertex
{
    Vector3f position;
    Vector3f normal;
    ColorRGBA32 color;
    float u, v;
    float tangent[4];
};
static_assert(sizeof(LitLineVertex) == 52, "lit line vertices are 52 bytes");

struct LineVector2
{
    float x, y;
};

// The working set of one line. `pointCount` (d) is n + 3 for a closed line, else n.
struct LineBuildScratch
{
    float (*points)[4];
    float* lengths;
    float* ratios;
    LineVector2* normals;
    LineVector2* joints;
    int32_t numCornerVertices;
    int32_t numCapVertices;
    int64_t pointCount;
    int32_t alignment;
    bool closed;
};

// The corner or cap vertices the builder uses for a count: 0..90. Scripts' setters store any
// count (stored files are clamped on load); a few million made a frame's vertices hundreds of
// megabytes, and counts past the buffer's bound hid the line.
int32_t UsedLineExtraVertices(int32_t count);

// Vertices BuildLineGeometry writes for n positions: 2(n + L) + 2 corners (n + 2L - 2) plus
// 4 caps + 8 for an open line with caps >= 1 (L = 1 when closed; both counts as used above). The 64-bit form is what
// callers check against the buffer; the 32-bit one saturates at INT32_MAX.
uint64_t LineVertexCount64(int64_t n, bool closed, int32_t corners, int32_t caps);
int32_t LineVertexCount(int64_t n, bool closed, int32_t corners, int32_t caps);

// The scratch arrays laid out in one block of `pointCount` points (free with FreeLineScratch).
bool AllocateLineScratch(LineBuildScratch& scratch, int64_t pointCount);
void FreeLineScratch(LineBuildScratch& scratch);

// Step one of the builder on a scratch whose count, corner and cap counts, alignment and closed
// flag are set: points in line space, segment lengths, ratios, normals and joint offsets.
// `positions` holds n points (d - 3 when closed). Writes the total line-space length (>= 1e-6).
void PrepareLineScratch(LineBuildScratch& scratch, float& totalLength, const Matrix4x4f& toLineSpace,
                        const Vector3f* positions, float widthMultiplier);

// Writes the ribbon of `count` = n + L positions (n >= 2) at `destination`, LineVertexCount
// vertices of the stride the parameters choose (24 or 52 bytes).
void BuildLineGeometry(uint8_t* destination, const LineParameters& parameters, const Matrix4x4f& toLineSpace,
                       const Matrix4x4f& fromLineSpace, const Vector3f* positions, int32_t count, bool closed);

// One vertex at matrix x (point, 1), advancing the pointer by its stride. The lit form writes the
// matrix's third column as the normal and matrix x (s.y, s.x, 0) with w 1 as the tangent.
void WriteLineVertex(uint8_t*& write, const Matrix4x4f& matrix, const Vector3f& point, ColorRGBA32 color, float u,
                     float v);
void WriteLitLineVertex(uint8_t*& write, const Matrix4x4f& matrix, const Vector3f& point, ColorRGBA32 color, float u,
                        const LineVector2& tangentSource, float v);

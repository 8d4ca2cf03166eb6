#pragma once
// Sprite outlines from a texture's alpha: solid pixels are traced into closed paths on the
// pixel-corner grid (outer boundaries "+" and holes "-"), simplified to a level of detail
// without self-crossing, and triangulated. Coordinates are pixel corners: 0..width, 0..height.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/Vector2f.h"

struct OutlineVertex
{
    float x, y;
    float nx, ny;
    int convexity;
    float accumulatedCost;
    float removalCost;  // -1: not removable now
    float moveDistance;
};

// A bit grid of width x height; reads outside are false, writes outside are ignored.
class OutlineVertexGrid
{
public:
    OutlineVertexGrid();
    void Resize(int width, int height);
    bool Get(int x, int y) const;
    void Set(int x, int y, bool value);
    void Toggle(int x, int y);
    // Index x + y * width of the first set bit, or -1.
    int FindFirstSet() const;
    int GetWidth() const { return m_Width; }
    int GetHeight() const { return m_Height; }

private:
    int m_Width, m_Height;
    dynamic_array<uint32_t> m_Bits;
};

class OutlineContour
{
public:
    OutlineContour();
    // Takes the traced vertices, straightens runs, offsets along the normals and saves the result.
    OutlineContour(const Vector2f* vertices, int count, int imageWidth, int imageHeight, int sign, float area,
                   float offset);

    void SetImageSize(int width, int height);
    void Simplify(int mode, float detail);

    dynamic_array<OutlineVertex> vertices;
    int imageWidth, imageHeight;
    int sign;  // '+' outer boundary, '-' hole
    float area;
    float minX, minY, maxX, maxY;
    dynamic_array<OutlineVertex> savedVertices;
    dynamic_array<int> workList;

    // Pieces of the simplification, exposed for the sprite code and the tests.
    void UpdateBounds();
    void ComputeNormal(int i);
    void ComputeConvexity(int i);
    bool ComputeConvexCost(int i);
    bool ComputeConcaveCost(int i);
    int FindCheapestVertex() const;
    bool RemoveCheapestVertex();
    bool SegmentCrossesOutline(const Vector2f& s, const Vector2f& e) const;
    void ClipToBounds();
    void RemoveRedundantVertices();

private:
    int Wrap(int i) const;
    void SimplifyStraightRuns(float offset);
    void RefineChord(int start, int end, dynamic_array<int>& kept) const;
    void SimplifyAreaDriven(int target);
    void SimplifyFarthestPoint(int target);
    bool FindConcaveMove(int i, float& outMove) const;
};

class OutlineTracer
{
public:
    OutlineTracer();
    dynamic_array<OutlineContour> contours;
    OutlineVertexGrid referenceGrid;
    OutlineVertexGrid workingGrid;
    float netArea;
};

// pixels: 4 bytes per pixel, alpha in byte 3, rows of width pixels.
void GenerateOutlines(OutlineTracer& tracer, const uint32_t* pixels, int width, int height, unsigned alphaTolerance,
                      int holeDetection, int extrusion, int simplificationMode, float detail, float offset);
OutlineContour GetContourCopy(const OutlineTracer& tracer, int index);
// Vertices a triangulated outline may have: its indices are 16 bits. An outline needing more
// is refused with a log entry and gives empty outputs.
const int kMaxOutlineMeshVertices = 65536;
void TriangulateOutlines(const OutlineTracer& tracer, dynamic_array<Vector2f>& outVertices,
                         dynamic_array<uint16_t>& outIndices, bool roundToPixels);
// Out rectangle: x, y, width, height.
bool GetOutlinesBounds(const OutlineTracer& tracer, float outRect[4]);

// The building blocks of GenerateOutlines.
void BuildVertexGrid(OutlineVertexGrid& grid, const uint32_t* pixels, int width, int height, unsigned alphaTolerance,
                     int extrusion);
bool TraceNextContour(OutlineTracer& tracer, dynamic_array<Vector2f>& outVertices, int& outSign, float& outArea);
float ComputeAutoDetail(const OutlineTracer& tracer, float factor, float netArea);

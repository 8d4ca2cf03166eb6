#pragma once
// Turns an indexed triangle list into triangle strips and joins them into one strip with
// degenerate triangles, keeping every triangle's winding (the strips are one-sided).
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"

// One input triangle: vertices P, Q, R in input order and the neighbour across each edge
// (edge 0 {P, Q}, edge 1 {P, R}, edge 2 {Q, R}): the neighbour's index in bits 0-29 and its
// own edge number in bits 30-31; kNoStripLink when there is none.
struct StripTriangle
{
    uint32_t v[3];
    uint32_t link[3];
};

enum : uint32_t
{
    kNoStripLink = 0xFFFFFFFFu
};

struct StripResult
{
    int32_t stripCount;
    const uint32_t* stripLengths;
    const uint32_t* indices;
};

class TriangleStripper
{
public:
    TriangleStripper();
    ~TriangleStripper();
    TriangleStripper(const TriangleStripper&) = delete;
    TriangleStripper& operator=(const TriangleStripper&) = delete;

    // Builds the triangle records (16-bit indices when given, else the 32-bit ones) and their
    // adjacency. Triangles with two equal indices draw nothing and are dropped first. False
    // when an edge is shared by three or more triangles.
    bool Init(uint32_t triangleCount, const uint16_t* indices16, const uint32_t* indices32);
    // One joined strip; false without a successful Init.
    bool Compute(StripResult& result);

    const dynamic_array<StripTriangle>& GetTriangles() const { return m_Triangles; }

private:
    bool BuildAdjacency();
    uint32_t BestStrip(uint32_t start, dynamic_array<uint32_t>& outVertices);
    uint32_t WalkStrip(uint32_t t, uint32_t a, uint32_t b, int parity, uint8_t* used, dynamic_array<uint32_t>& vertices,
                       dynamic_array<uint32_t>& triangles) const;
    void Release();

    dynamic_array<StripTriangle> m_Triangles;
    dynamic_array<uint8_t> m_Used;
    dynamic_array<uint32_t> m_StripLengths;
    dynamic_array<uint32_t> m_StripVertices;
    dynamic_array<uint32_t> m_Joined;
    uint32_t m_JoinedLength;
    bool m_Ready;
};

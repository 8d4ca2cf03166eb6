#include "engine/graphics/mesh/TriangleStripper.h"

#include <algorithm>

namespace trianglestripper_detail
{
struct StripEdge
{
    uint32_t smaller;
    uint32_t larger;
    uint32_t triangle;
};

// Edge number (0 {P,Q}, 1 {P,R}, 2 {Q,R}) of the undirected pair in the triangle, or -1.
int FindEdge(const StripTriangle& t, uint32_t a, uint32_t b)
{
    const uint32_t P = t.v[0], Q = t.v[1], R = t.v[2];
    if ((P == a && Q == b) || (P == b && Q == a))
        return 0;
    if ((P == a && R == b) || (P == b && R == a))
        return 1;
    if ((Q == a && R == b) || (Q == b && R == a))
        return 2;
    return -1;
}

// True when the triangle has the directed edge from -> to (P->Q, Q->R, R->P).
bool HasDirectedEdge(const StripTriangle& t, uint32_t from, uint32_t to)
{
    for (int k = 0; k < 3; ++k)
        if (t.v[k] == from && t.v[(k + 1) % 3] == to)
            return true;
    return false;
}
} // namespace trianglestripper_detail

TriangleStripper::TriangleStripper()
    : m_Triangles(kMemGeometry), m_Used(kMemGeometry), m_StripLengths(kMemGeometry), m_StripVertices(kMemGeometry),
      m_Joined(kMemGeometry), m_JoinedLength(0), m_Ready(false)
{
}

TriangleStripper::~TriangleStripper() = default;

void TriangleStripper::Release()
{
    m_Triangles.clear_dealloc();
    m_Used.clear_dealloc();
    m_StripLengths.clear_dealloc();
    m_StripVertices.clear_dealloc();
    m_Joined.clear_dealloc();
    m_JoinedLength = 0;
    m_Ready = false;
}

bool TriangleStripper::Init(uint32_t triangleCount, const uint16_t* indices16, const uint32_t* indices32)
{
    Release();
    if (indices16 == nullptr && indices32 == nullptr && triangleCount != 0)
        return false;
    m_Triangles.reserve(triangleCount);
    for (uint32_t i = 0; i < triangleCount; ++i)
    {
        StripTriangle t;
        for (int k = 0; k < 3; ++k)
            t.v[k] = indices16 != nullptr ? uint32_t(indices16[3 * i + k]) : indices32[3 * i + k];
        t.link[0] = t.link[1] = t.link[2] = kNoStripLink;
        // A triangle with two equal corners has no third vertex to walk to and draws nothing.
        if (t.v[0] == t.v[1] || t.v[0] == t.v[2] || t.v[1] == t.v[2])
            continue;
        m_Triangles.push_back(t);
    }
    if (m_Triangles.size() >= (size_t(1) << 30))
    {
        m_Triangles.clear_dealloc();
        return false;
    }
    if (!BuildAdjacency())
    {
        m_Triangles.clear_dealloc();
        return false;
    }
    m_Ready = true;
    return true;
}

bool TriangleStripper::BuildAdjacency()
{
    namespace d = trianglestripper_detail;
    const size_t count = m_Triangles.size();
    dynamic_array<d::StripEdge> edges(kMemGeometry);
    edges.resize_uninitialized(count * 3);
    for (size_t i = 0; i < count; ++i)
    {
        const StripTriangle& t = m_Triangles[i];
        const uint32_t pairs[3][2] = {{t.v[0], t.v[1]}, {t.v[0], t.v[2]}, {t.v[1], t.v[2]}};
        for (int k = 0; k < 3; ++k)
        {
            const uint32_t a = pairs[k][0], b = pairs[k][1];
            edges[i * 3 + k] = d::StripEdge{a < b ? a : b, a < b ? b : a, uint32_t(i)};
        }
    }
    // Larger vertex, then smaller vertex, then triangle (keys compared as signed values, the
    // order a least-significant-key-first stable radix sort gives).
    std::stable_sort(edges.begin(), edges.end(),
                     [](const d::StripEdge& x, const d::StripEdge& y)
                     {
                         if (x.larger != y.larger)
                             return int32_t(x.larger) < int32_t(y.larger);
                         if (x.smaller != y.smaller)
                             return int32_t(x.smaller) < int32_t(y.smaller);
                         return int32_t(x.triangle) < int32_t(y.triangle);
                     });
    size_t i = 0;
    while (i < edges.size())
    {
        size_t j = i + 1;
        while (j < edges.size() && edges[j].smaller == edges[i].smaller && edges[j].larger == edges[i].larger)
            ++j;
        const size_t run = j - i;
        if (run >= 3)
            return false;
        if (run == 2)
        {
            const uint32_t t0 = edges[i].triangle, t1 = edges[i + 1].triangle;
            const int e0 = d::FindEdge(m_Triangles[t0], edges[i].smaller, edges[i].larger);
            const int e1 = d::FindEdge(m_Triangles[t1], edges[i].smaller, edges[i].larger);
            m_Triangles[t0].link[e0] = t1 | (uint32_t(e1) << 30);
            m_Triangles[t1].link[e1] = t0 | (uint32_t(e0) << 30);
        }
        i = j;
    }
    return true;
}

uint32_t TriangleStripper::WalkStrip(uint32_t t, uint32_t a, uint32_t b, int parity, uint8_t* used,
                                     dynamic_array<uint32_t>& vertices, dynamic_array<uint32_t>& triangles) const
{
    namespace d = trianglestripper_detail;
    const size_t start = vertices.size();
    vertices.push_back(a);
    vertices.push_back(b);
    for (;;)
    {
        const StripTriangle& tri = m_Triangles[t];
        uint32_t f = tri.v[0];
        for (int k = 0; k < 3; ++k)
            if (tri.v[k] != a && tri.v[k] != b)
                f = tri.v[k];
        vertices.push_back(f);
        triangles.push_back(t);
        used[t] = 1;
        const int edge = d::FindEdge(tri, b, f);
        if (edge < 0 || tri.link[edge] == kNoStripLink)
            break;
        const uint32_t u = tri.link[edge] & 0x3FFFFFFFu;
        if (used[u] != 0)
            break;
        const bool winds = parity == 0 ? d::HasDirectedEdge(m_Triangles[u], f, b) : d::HasDirectedEdge(m_Triangles[u], b, f);
        if (!winds)
            break;
        parity ^= 1;
        a = b;
        b = f;
        t = u;
    }
    return uint32_t(vertices.size() - start);
}

uint32_t TriangleStripper::BestStrip(uint32_t start, dynamic_array<uint32_t>& outVertices)
{
    const StripTriangle& tri = m_Triangles[start];
    const uint32_t P = tri.v[0], Q = tri.v[1], R = tri.v[2];
    const uint32_t starts[3][2] = {{P, Q}, {R, P}, {Q, R}};

    dynamic_array<uint8_t> privateUsed(kMemGeometry);
    dynamic_array<uint32_t> forwardV(kMemGeometry), forwardT(kMemGeometry), backV(kMemGeometry), backT(kMemGeometry);
    dynamic_array<uint32_t> bestV(kMemGeometry), bestT(kMemGeometry);
    uint32_t bestTotal = 0, bestForward = 0;
    for (int trial = 0; trial < 3; ++trial)
    {
        privateUsed.assign(m_Used.begin(), m_Used.end());
        forwardV.clear();
        forwardT.clear();
        const uint32_t f = WalkStrip(start, starts[trial][0], starts[trial][1], 0, privateUsed.data(), forwardV, forwardT);
        std::reverse(forwardV.begin(), forwardV.end());
        std::reverse(forwardT.begin(), forwardT.end());
        backV.clear();
        backT.clear();
        WalkStrip(start, forwardV[f - 3], forwardV[f - 2], 1, privateUsed.data(), backV, backT);
        // The backward walk writes from position f - 3 on, emitting the start triangle again.
        forwardV.resize_uninitialized(f - 3);
        forwardV.insert(forwardV.end(), backV.begin(), backV.end());
        forwardT.resize_uninitialized(f - 3);
        forwardT.insert(forwardT.end(), backT.begin(), backT.end());
        const uint32_t total = uint32_t(forwardV.size());
        if (total > bestTotal)
        {
            bestTotal = total;
            bestForward = f;
            bestV.assign(forwardV.begin(), forwardV.end());
            bestT.assign(forwardT.begin(), forwardT.end());
        }
    }
    for (uint32_t k = 0; k + 2 < bestTotal; ++k)
        m_Used[bestT[k]] = 1;
    if ((bestForward & 1u) != 0)
    {
        if (bestTotal == 3 || bestTotal == 4)
            std::swap(bestV[1], bestV[2]);
        else
        {
            std::reverse(bestV.begin(), bestV.end());
            if (((bestTotal - bestForward) & 1u) != 0)
            {
                const uint32_t first = bestV[0];
                bestV.insert(bestV.begin(), first);
            }
        }
    }
    outVertices.insert(outVertices.end(), bestV.begin(), bestV.end());
    m_StripLengths.push_back(uint32_t(bestV.size()));
    return bestTotal - 2;
}

bool TriangleStripper::Compute(StripResult& result)
{
    result = StripResult{0, nullptr, nullptr};
    if (!m_Ready)
        return false;
    const uint32_t count = uint32_t(m_Triangles.size());
    dynamic_array<uint32_t> order(kMemGeometry);
    order.resize_uninitialized(count);
    for (uint32_t i = 0; i < count; ++i)
        order[i] = i;
    auto links = [this](uint32_t t)
    {
        int n = 0;
        for (int k = 0; k < 3; ++k)
            n += m_Triangles[t].link[k] != kNoStripLink ? 1 : 0;
        return n;
    };
    std::stable_sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) { return links(x) < links(y); });

    m_Used.resize_initialized(count, 0);
    std::fill(m_Used.begin(), m_Used.end(), uint8_t(0));
    m_StripLengths.clear();
    m_StripVertices.clear();
    uint32_t placed = 0;
    size_t cursor = 0;
    while (placed < count)
    {
        while (cursor < count && m_Used[order[cursor]] != 0)
            ++cursor;
        if (cursor == count)
            break;
        placed += BestStrip(order[cursor], m_StripVertices);
    }

    // Join every strip into one with degenerate triangles.
    m_Joined.clear();
    size_t offset = 0;
    size_t previousStart = 0;
    for (size_t i = 0; i < m_StripLengths.size(); ++i)
    {
        const uint32_t* strip = m_StripVertices.data() + offset;
        uint32_t length = m_StripLengths[i];
        if (i > 0)
        {
            m_Joined.push_back(m_StripVertices[previousStart + m_StripLengths[i - 1] - 1]);
            m_Joined.push_back(strip[0]);
        }
        if ((m_Joined.size() & 1u) != 0)
        {
            if (length > 1 && strip[1] == strip[0])
            {
                ++strip;
                --length;
            }
            else
                m_Joined.push_back(strip[0]);
        }
        m_Joined.insert(m_Joined.end(), strip, strip + length);
        previousStart = offset;
        offset += m_StripLengths[i];
    }
    m_JoinedLength = uint32_t(m_Joined.size());
    if (m_StripLengths.empty())
        return true;
    result.stripCount = 1;
    result.stripLengths = &m_JoinedLength;
    result.indices = m_Joined.data();
    return true;
}

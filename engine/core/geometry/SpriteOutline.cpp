#include "engine/core/geometry/SpriteOutline.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include "engine/core/log/Log.h"
#include "platform/tess/tesselator.h"

// ---------------------------------------------------------------------------------------
// Vertex grid

OutlineVertexGrid::OutlineVertexGrid() : m_Width(0), m_Height(0), m_Bits(kMemGeometry)
{
}

void OutlineVertexGrid::Resize(int width, int height)
{
    m_Width = width > 0 ? width : 0;
    m_Height = height > 0 ? height : 0;
    const size_t bits = static_cast<size_t>(m_Width) * static_cast<size_t>(m_Height);
    m_Bits.clear();
    m_Bits.resize_initialized((bits + 31) / 32, 0u, true);
}

bool OutlineVertexGrid::Get(int x, int y) const
{
    if (x < 0 || y < 0 || x >= m_Width || y >= m_Height)
        return false;
    const size_t i = static_cast<size_t>(x) + static_cast<size_t>(y) * m_Width;
    return (m_Bits[i >> 5] >> (i & 31)) & 1u;
}

void OutlineVertexGrid::Set(int x, int y, bool value)
{
    if (x < 0 || y < 0 || x >= m_Width || y >= m_Height)
        return;
    const size_t i = static_cast<size_t>(x) + static_cast<size_t>(y) * m_Width;
    if (value)
        m_Bits[i >> 5] |= 1u << (i & 31);
    else
        m_Bits[i >> 5] &= ~(1u << (i & 31));
}

void OutlineVertexGrid::Toggle(int x, int y)
{
    if (x < 0 || y < 0 || x >= m_Width || y >= m_Height)
        return;
    const size_t i = static_cast<size_t>(x) + static_cast<size_t>(y) * m_Width;
    m_Bits[i >> 5] ^= 1u << (i & 31);
}

int OutlineVertexGrid::FindFirstSet() const
{
    for (size_t w = 0; w < m_Bits.size(); ++w)
        if (m_Bits[w] != 0)
            return static_cast<int>(w * 32 + __builtin_ctz(m_Bits[w]));
    return -1;
}

void BuildVertexGrid(OutlineVertexGrid& grid, const uint32_t* pixels, int width, int height, unsigned alphaTolerance,
                     int extrusion)
{
    if (width < 0)
        width = 0;
    if (height < 0)
        height = 0;
    grid.Resize(width + 1, height + 1);
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (count == 0 || pixels == nullptr)
        return;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(pixels);
    dynamic_array<uint8_t> solid(count, static_cast<uint8_t>(0), kMemTempAlloc);
    for (size_t i = 0; i < count; ++i)
        solid[i] = bytes[i * 4 + 3] > alphaTolerance ? 1 : 0;

    if (extrusion != 0)
    {
        // City-block distance to the nearest solid pixel, two passes.
        dynamic_array<int> dist(count, 0, kMemTempAlloc);
        const int far = width + height;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const size_t i = static_cast<size_t>(x) + static_cast<size_t>(y) * width;
                if (solid[i])
                {
                    dist[i] = 0;
                    continue;
                }
                int d = far;
                if (y > 0)
                    d = std::min(d, dist[i - width] + 1);
                if (x > 0)
                    d = std::min(d, dist[i - 1] + 1);
                dist[i] = d;
            }
        for (int y = height - 1; y >= 0; --y)
            for (int x = width - 1; x >= 0; --x)
            {
                const size_t i = static_cast<size_t>(x) + static_cast<size_t>(y) * width;
                if (y + 1 < height)
                    dist[i] = std::min(dist[i], dist[i + width] + 1);
                if (x + 1 < width)
                    dist[i] = std::min(dist[i], dist[i + 1] + 1);
            }
        for (size_t i = 0; i < count; ++i)
            if (dist[i] <= extrusion)
                solid[i] = 1;
    }

    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (solid[static_cast<size_t>(x) + static_cast<size_t>(y) * width])
            {
                grid.Set(x, y, true);
                grid.Set(x + 1, y, true);
                grid.Set(x, y + 1, true);
                grid.Set(x + 1, y + 1, true);
            }
}

// ---------------------------------------------------------------------------------------
// Tracing

namespace
{
const int kDirections[8][2] = {{-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}};

inline int Sign(int v) { return (v > 0) - (v < 0); }

bool FindNextBoundaryVertex(const OutlineVertexGrid& grid, int px, int py, int cx, int cy, int& nx, int& ny)
{
    if (px == cx && py == cy)
        return false;
    const int bx = Sign(px - cx), by = Sign(py - cy);
    int back = 0;
    for (int k = 0; k < 8; ++k)
        if (kDirections[k][0] == bx && kDirections[k][1] == by)
            back = k;
    for (int step = 1; step <= 8; ++step)
    {
        const int* d = kDirections[(back + step) & 7];
        if (grid.Get(cx + d[0], cy + d[1]))
        {
            nx = cx + d[0];
            ny = cy + d[1];
            return true;
        }
    }
    return false;
}

void XorFillContour(OutlineVertexGrid& grid, const dynamic_array<Vector2f>& path)
{
    const size_t n = path.size();
    if (n == 0)
        return;
    const int x0 = static_cast<int>(path[0].x);
    int prevY = static_cast<int>(path[n - 1].y);
    size_t i = 0;
    while (i < n)
    {
        const int y = static_cast<int>(path[i].y);
        int end = static_cast<int>(path[i].x);
        size_t j = i + 1;
        for (; j < n && static_cast<int>(path[j].y) == y; ++j)
        {
            const int x = static_cast<int>(path[j].x);
            const int before = static_cast<int>(path[j - 1].x);
            if ((x > before && prevY < y) || (x < before && prevY > y))
                end = x;
        }
        const int lo = std::min(x0, end), hi = std::max(x0, end);
        for (int x = lo; x < hi; ++x)
            grid.Toggle(x, y);
        if (j < n && y != prevY && static_cast<int>(path[j].y) == prevY)
            for (int x = lo; x < hi; ++x)
                grid.Toggle(x, y);
        prevY = y;
        i = j;
    }
    for (size_t k = 0; k < n; ++k)
        grid.Set(static_cast<int>(path[k].x), static_cast<int>(path[k].y), false);
}
} // namespace

bool TraceNextContour(OutlineTracer& tracer, dynamic_array<Vector2f>& out, int& outSign, float& outArea)
{
    OutlineVertexGrid& grid = tracer.workingGrid;
    const int width = grid.GetWidth();
    // A boundary walk visits each vertex at most a few times; the bound only guards the loop.
    const size_t maxSteps = static_cast<size_t>(width) * grid.GetHeight() * 4 + 16;
    for (;;)
    {
        out.clear();
        const int start = grid.FindFirstSet();
        if (start < 0)
            return false;
        const int x0 = start % width, y0 = start / width;
        outSign = tracer.referenceGrid.Get(x0, y0) ? '+' : '-';
        float area = 0.0f;
        int px = x0 - 1, py = y0, cx = x0, cy = y0;
        for (size_t steps = 0; steps < maxSteps; ++steps)
        {
            out.push_back(Vector2f(static_cast<float>(cx), static_cast<float>(cy)));
            int nx, ny;
            if (!FindNextBoundaryVertex(grid, px, py, cx, cy, nx, ny))
                break;
            area += (static_cast<float>(cx) * ny - static_cast<float>(cy) * nx) * 0.5f;
            if (nx == x0 && ny == y0)
                break;
            px = cx;
            py = cy;
            cx = nx;
            cy = ny;
        }
        XorFillContour(grid, out);
        if (std::fabs(area) < 4.0f)
            continue;
        if ((area < 0.0f && outSign == '+') || (area > 0.0f && outSign == '-'))
            std::reverse(out.begin(), out.end());
        outArea = std::fabs(area);
        return true;
    }
}

// ---------------------------------------------------------------------------------------
// Contours

namespace
{
inline float Cross(const Vector2f& a, const Vector2f& b) { return a.x * b.y - a.y * b.x; }
inline Vector2f Pos(const OutlineVertex& v) { return Vector2f(v.x, v.y); }

OutlineVertex MakeVertex(float x, float y)
{
    OutlineVertex v;
    std::memset(&v, 0, sizeof(v));
    v.x = x;
    v.y = y;
    return v;
}

inline Vector2f EdgeNormal(const Vector2f& a, const Vector2f& b)
{
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float len = std::sqrt(dx * dx + dy * dy);
    if (len <= 0.00001f)
        return Vector2f(0.0f, 0.0f);
    return Vector2f(dy / len, -dx / len);
}

// Compass direction of a step (0..7 around the compass), -1 for a zero step.
int StepDirection(const Vector2f& a, const Vector2f& b)
{
    const int sx = (b.x > a.x) - (b.x < a.x), sy = (b.y > a.y) - (b.y < a.y);
    static const int table[3][3] = {{5, 4, 3}, {6, -1, 2}, {7, 0, 1}};  // [sx + 1][sy + 1]
    return table[sx + 1][sy + 1];
}

inline bool Adjacent(int a, int b) { return ((a - b + 8) & 7) == 1 || ((b - a + 8) & 7) == 1; }

float DistanceToSegment(const Vector2f& p, const Vector2f& a, const Vector2f& b)
{
    const Vector2f d = b - a;
    const float len2 = Dot(d, d);
    float t = len2 > 0.0f ? Dot(p - a, d) / len2 : 0.0f;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    return Magnitude(p - (a + d * t));
}

inline uint32_t FloatBits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, sizeof(b));
    return b;
}
} // namespace

OutlineContour::OutlineContour()
    : vertices(kMemGeometry), imageWidth(0), imageHeight(0), sign('+'), area(0.0f), minX(0.0f), minY(0.0f),
      maxX(0.0f), maxY(0.0f), savedVertices(kMemGeometry), workList(kMemGeometry)
{
}

OutlineContour::OutlineContour(const Vector2f* points, int count, int width, int height, int inSign, float inArea,
                               float offset)
    : OutlineContour()
{
    imageWidth = width;
    imageHeight = height;
    sign = inSign;
    area = inArea;
    vertices.reserve(count > 0 ? count : 0);
    for (int i = 0; i < count; ++i)
        vertices.push_back(MakeVertex(points[i].x, points[i].y));
    SimplifyStraightRuns(offset);
    UpdateBounds();
    savedVertices = vertices;
}

int OutlineContour::Wrap(int i) const
{
    const int n = static_cast<int>(vertices.size());
    i %= n;
    return i < 0 ? i + n : i;
}

void OutlineContour::SetImageSize(int width, int height)
{
    imageWidth = width;
    imageHeight = height;
    UpdateBounds();
}

void OutlineContour::UpdateBounds()
{
    float mnx = FLT_MAX, mny = FLT_MAX, mxx = FLT_MIN, mxy = FLT_MIN;
    for (const OutlineVertex& v : vertices)
    {
        mnx = std::min(mnx, v.x);
        mny = std::min(mny, v.y);
        mxx = std::max(mxx, v.x);
        mxy = std::max(mxy, v.y);
    }
    const float w = static_cast<float>(imageWidth), h = static_cast<float>(imageHeight);
    minX = std::clamp(mnx, 0.0f, w);
    maxX = std::clamp(mxx, 0.0f, w);
    minY = std::clamp(mny, 0.0f, h);
    maxY = std::clamp(mxy, 0.0f, h);
}

void OutlineContour::RefineChord(int start, int end, dynamic_array<int>& kept) const
{
    const int n = static_cast<int>(vertices.size());
    while (end != start && end != (start + 1) % n)
    {
        const Vector2f s = Pos(vertices[start]), e = Pos(vertices[end]);
        const float a = s.y - e.y, b = e.x - s.x, c = -(a * s.x + b * s.y);
        int farthest = -1;
        float best = -1.0f;
        for (int i = (start + 1) % n; i != end; i = (i + 1) % n)
        {
            const float d = std::fabs(a * vertices[i].x + b * vertices[i].y + c);
            if (d > best)
            {
                best = d;
                farthest = i;
            }
        }
        if (best <= 0.5f * std::max(std::fabs(a), std::fabs(b)))
            break;
        RefineChord(start, farthest, kept);
        start = farthest;
    }
    kept.push_back(end);
}

void OutlineContour::SimplifyStraightRuns(float offset)
{
    const int n = static_cast<int>(vertices.size());
    if (n < 3)
        return;
    dynamic_array<int> breaks(kMemTempAlloc);
    breaks.push_back(0);
    int first = -1, second = -1;
    for (int i = 0; i < n; ++i)
    {
        const int d = StepDirection(Pos(vertices[i]), Pos(vertices[(i + 1) % n]));
        if (d < 0)
            continue;
        if (first < 0)
        {
            first = d;
            continue;
        }
        const bool near = d == first || Adjacent(d, first);
        // The run may hold its first direction and one neighbour of it, no more.
        const bool fits = near && (d == first || second < 0 || d == second);
        if (fits)
        {
            if (d != first)
                second = d;
            continue;
        }
        if (i != 0)
            breaks.push_back(i);
        first = d;
        second = -1;
    }

    dynamic_array<int> kept(kMemTempAlloc);
    for (size_t b = 0; b < breaks.size(); ++b)
        RefineChord(breaks[b], breaks[(b + 1) % breaks.size()], kept);
    if (breaks.size() == 1)
    {
        // A single run closes on itself: refine the ring through its far point.
        kept.clear();
        int far = 0;
        float best = -1.0f;
        for (int i = 1; i < n; ++i)
        {
            const float d = SqrMagnitude(Pos(vertices[i]) - Pos(vertices[0]));
            if (d > best)
            {
                best = d;
                far = i;
            }
        }
        RefineChord(0, far, kept);
        RefineChord(far, 0, kept);
    }
    dynamic_array<OutlineVertex> result(kMemGeometry);
    result.reserve(kept.size());
    for (int k : kept)
        result.push_back(vertices[k]);
    vertices = result;

    for (int i = 0; i < static_cast<int>(vertices.size()); ++i)
        ComputeNormal(i);
    for (OutlineVertex& v : vertices)
    {
        v.x += offset * v.nx;
        v.y += offset * v.ny;
    }
}

void OutlineContour::ComputeNormal(int i)
{
    if (vertices.size() < 3)
        return;
    const Vector2f prev = Pos(vertices[Wrap(i - 1)]), cur = Pos(vertices[Wrap(i)]), next = Pos(vertices[Wrap(i + 1)]);
    const Vector2f sum = EdgeNormal(prev, cur) + EdgeNormal(cur, next);
    const float len = Magnitude(sum);
    OutlineVertex& v = vertices[Wrap(i)];
    if (len <= 0.00001f)
    {
        v.nx = 0.0f;
        v.ny = 0.0f;
    }
    else
    {
        v.nx = sum.x / len;
        v.ny = sum.y / len;
    }
}

void OutlineContour::ComputeConvexity(int i)
{
    if (vertices.size() < 3)
        return;
    const Vector2f prev = Pos(vertices[Wrap(i - 1)]), cur = Pos(vertices[Wrap(i)]), next = Pos(vertices[Wrap(i + 1)]);
    const float s = Cross(next - prev, cur - prev);
    int convexity;
    if (s > 0.0f)
        convexity = 1;
    else if (s < 0.0f)
        convexity = -1;
    else if (prev.y - next.y < 0.0f)
        convexity = 1;
    else if (prev.y - next.y == 0.0f && next.x - prev.x < 0.0f)
        convexity = 1;
    else
        convexity = -1;
    vertices[Wrap(i)].convexity = convexity;
}

bool OutlineContour::ComputeConvexCost(int i)
{
    if (vertices.size() < 3)
        return false;
    const Vector2f prev = Pos(vertices[Wrap(i - 1)]), cur = Pos(vertices[Wrap(i)]), next = Pos(vertices[Wrap(i + 1)]);
    const float c = Cross(next - prev, cur - prev);
    OutlineVertex& v = vertices[Wrap(i)];
    v.moveDistance = 0.0f;
    v.removalCost = c >= 0.0f ? c : -1.0f;
    return true;
}

bool OutlineContour::FindConcaveMove(int i, float& outMove) const
{
    const OutlineVertex& pv = vertices[Wrap(i - 1)];
    const OutlineVertex& nv = vertices[Wrap(i + 1)];
    const OutlineVertex& cv = vertices[Wrap(i)];
    const float F = pv.ny * nv.nx - nv.ny * pv.nx;
    const float G = pv.ny * (pv.x - nv.x) - (pv.y - nv.y) * pv.nx + (nv.nx - pv.nx) * (cv.y - pv.y) -
                    (nv.ny - pv.ny) * (cv.x - pv.x);
    const float H = (pv.x - nv.x) * (cv.y - pv.y) - (pv.y - nv.y) * (cv.x - pv.x);
    float J;
    if (std::fabs(F) < 0.00001f)
    {
        if (!(std::fabs(G) > 0.00001f))
            return false;
        J = H / G;
    }
    else
    {
        const float disc = G * G - 4.0f * F * H;
        if (!(disc >= 0.0f))
            return false;
        const float root = std::sqrt(disc);
        const float r1 = (G - root) / (2.0f * F), r2 = (G + root) / (2.0f * F);
        const float lo = std::min(r1, r2), hi = std::max(r1, r2);
        J = (lo > 0.0f && hi > 0.0f) ? lo : hi;
    }
    if (!(J >= 0.0f))
        return false;
    outMove = J;
    return true;
}

bool OutlineContour::ComputeConcaveCost(int i)
{
    if (vertices.size() <= 4)
        return false;
    OutlineVertex& v = vertices[Wrap(i)];
    const OutlineVertex& pv = vertices[Wrap(i - 1)];
    const OutlineVertex& nv = vertices[Wrap(i + 1)];
    const float d = pv.nx * nv.nx + pv.ny * nv.ny;
    const uint32_t bits = FloatBits(d);
    const uint32_t one = FloatBits(1.0f);
    const uint32_t diff = bits > one ? bits - one : one - bits;
    if (d < 0.0f || bits == 0x80000000u || bits <= 10u || diff <= 10u)
    {
        v.removalCost = -1.0f;
        v.moveDistance = 0.0f;
        return true;
    }
    float J;
    if (!FindConcaveMove(i, J))
    {
        v.removalCost = -1.0f;
        v.moveDistance = 0.0f;
        return false;
    }
    const Vector2f cur = Pos(v), prev = Pos(pv), next = Pos(nv);
    const Vector2f prev2 = Pos(vertices[Wrap(i - 2)]), next2 = Pos(vertices[Wrap(i + 2)]);
    const Vector2f P = prev + Vector2f(pv.nx, pv.ny) * J;
    const Vector2f N = next + Vector2f(nv.nx, nv.ny) * J;
    v.removalCost = Cross(cur - P, prev - P) + Cross(P - prev2, prev - prev2) + Cross(N - cur, next - cur) +
                    Cross(next2 - N, next - N);
    v.moveDistance = J;
    return true;
}

int OutlineContour::FindCheapestVertex() const
{
    int best = -1;
    float bestCost = 0.0f;
    for (int i = 0; i < static_cast<int>(vertices.size()); ++i)
    {
        const OutlineVertex& v = vertices[i];
        if (!(v.removalCost >= 0.0f))
            continue;
        const float c = v.removalCost + v.accumulatedCost;
        if (best < 0 || c < bestCost)
        {
            best = i;
            bestCost = c;
        }
    }
    return best;
}

bool OutlineContour::SegmentCrossesOutline(const Vector2f& s, const Vector2f& e) const
{
    const int n = static_cast<int>(vertices.size());
    const Vector2f d = e - s;
    for (int i = 0; i < n; ++i)
    {
        const Vector2f p = Pos(vertices[i]), q = Pos(vertices[(i + 1) % n]);
        if (p == s || p == e || q == s || q == e)
            continue;
        const Vector2f r = q - p;
        if (std::fabs(Cross(d, r)) < 0.00001f)
            continue;
        const double denom = static_cast<double>(d.x) * r.y - static_cast<double>(d.y) * r.x;
        const double wx = static_cast<double>(p.x) - s.x, wy = static_cast<double>(p.y) - s.y;
        const double t = (wx * r.y - wy * r.x) / denom;
        const double u = (wx * d.y - wy * d.x) / denom;
        if (t >= 0.0 && t <= 1.0 && u >= 0.0 && u <= 1.0)
            return true;
    }
    return false;
}

bool OutlineContour::RemoveCheapestVertex()
{
    const int n = static_cast<int>(vertices.size());
    if (n < 5)
        return false;
    for (int attempt = 0; attempt < n; ++attempt)
    {
        const int c = FindCheapestVertex();
        if (c < 0)
            return false;
        OutlineVertex& cv = vertices[c];
        const int ip = Wrap(c - 1), in = Wrap(c + 1), ip2 = Wrap(c - 2), in2 = Wrap(c + 2);
        const float cost = cv.removalCost;
        if (cv.convexity >= 1)
        {
            if (SegmentCrossesOutline(Pos(vertices[ip]), Pos(vertices[in])))
            {
                cv.removalCost = -1.0f;
                continue;
            }
            vertices[ip].accumulatedCost += cost;
            vertices[in].accumulatedCost += cost;
            workList.push_back(ip);
            workList.push_back(in);
        }
        else
        {
            const OutlineVertex& pv = vertices[ip];
            const OutlineVertex& nv = vertices[in];
            const Vector2f P = Pos(pv) + Vector2f(pv.nx, pv.ny) * cv.moveDistance;
            const Vector2f N = Pos(nv) + Vector2f(nv.nx, nv.ny) * cv.moveDistance;
            if (SegmentCrossesOutline(Pos(vertices[ip2]), P) || SegmentCrossesOutline(P, N) ||
                SegmentCrossesOutline(N, Pos(vertices[in2])))
            {
                cv.removalCost = -1.0f;
                continue;
            }
            vertices[ip].x = P.x;
            vertices[ip].y = P.y;
            vertices[in].x = N.x;
            vertices[in].y = N.y;
            vertices[ip].accumulatedCost += cost;
            vertices[in].accumulatedCost += cost;
            workList.push_back(ip2);
            workList.push_back(ip);
            workList.push_back(in);
            workList.push_back(in2);
        }
        vertices.erase(vertices.begin() + c);
        for (int& w : workList)
            if (w > c)
                --w;
        return true;
    }
    return false;
}

void OutlineContour::SimplifyAreaDriven(int target)
{
    target = std::max(target, 5);
    workList.clear();
    for (int i = 0; i < static_cast<int>(vertices.size()); ++i)
        workList.push_back(i);
    for (;;)
    {
        for (int i : workList)
        {
            ComputeNormal(i);
            ComputeConvexity(i);
        }
        for (int i : workList)
        {
            if (vertices[Wrap(i)].convexity >= 1)
                ComputeConvexCost(i);
            else
                ComputeConcaveCost(i);
        }
        workList.clear();
        const int before = static_cast<int>(vertices.size());
        const bool removed = RemoveCheapestVertex();
        if (!(before > target && removed))
            break;
    }
    workList.clear();
    if (sign == '+')
        ClipToBounds();
}

namespace
{
struct Span
{
    int start, end, farthest, count;
};

bool FindFarthestInSpan(const dynamic_array<OutlineVertex>& v, int start, int end, Span& out)
{
    if (start == end)
        return false;
    const int n = static_cast<int>(v.size());
    const Vector2f a = Pos(v[start]), b = Pos(v[end]);
    int farthest = -1, count = 0;
    float best = -1.0f;
    for (int i = start; i != end; i = (i + 1) % n)
    {
        ++count;
        const float d = DistanceToSegment(Pos(v[i]), a, b);
        if (d >= best)
        {
            best = d;
            farthest = i;
        }
    }
    out.start = start;
    out.end = end;
    out.farthest = farthest;
    out.count = count;
    return true;
}

bool SpanLess(const Span& a, const Span& b) { return a.count < b.count; }
} // namespace

void OutlineContour::SimplifyFarthestPoint(int target)
{
    const int n = static_cast<int>(vertices.size());
    int a = 0, b = 0;
    float best = -1.0f;
    for (int i = 0; i < n; ++i)
    {
        const float d = SqrMagnitude(Pos(vertices[i]) - Pos(vertices[0]));
        if (d >= best)
        {
            best = d;
            a = i;
        }
    }
    best = -1.0f;
    for (int i = 0; i < n; ++i)
    {
        const float d = SqrMagnitude(Pos(vertices[i]) - Pos(vertices[a]));
        if (d >= best)
        {
            best = d;
            b = i;
        }
    }
    dynamic_array<uint8_t> kept(static_cast<size_t>(n), static_cast<uint8_t>(0), kMemTempAlloc);
    kept[a] = 1;
    kept[b] = 1;
    dynamic_array<Span> heap(kMemTempAlloc);
    Span s;
    if (FindFarthestInSpan(vertices, a, b, s))
        heap.push_back(s), std::push_heap(heap.begin(), heap.end(), SpanLess);
    if (FindFarthestInSpan(vertices, b, a, s))
        heap.push_back(s), std::push_heap(heap.begin(), heap.end(), SpanLess);
    int k = target < 5 ? 2 : target - 2;
    while (!heap.empty())
    {
        std::pop_heap(heap.begin(), heap.end(), SpanLess);
        const Span top = heap.back();
        heap.pop_back();
        kept[top.farthest] = 1;
        if (k <= 1)
            break;
        if (FindFarthestInSpan(vertices, top.start, top.farthest, s))
            heap.push_back(s), std::push_heap(heap.begin(), heap.end(), SpanLess);
        if (FindFarthestInSpan(vertices, top.farthest, top.end, s))
            heap.push_back(s), std::push_heap(heap.begin(), heap.end(), SpanLess);
        --k;
    }
    dynamic_array<OutlineVertex> result(kMemGeometry);
    for (int i = 0; i < n; ++i)
        if (kept[i])
            result.push_back(vertices[i]);
    vertices = result;
}

void OutlineContour::Simplify(int mode, float detail)
{
    vertices = savedVertices;
    const int n = static_cast<int>(vertices.size());
    if (n <= 4)
        return;
    int target = n;
    if (detail >= 0.0f)
        target = static_cast<int>(static_cast<float>(n) * (1.0f - std::min(detail, 1.0f)));
    if (mode == 1)
        SimplifyAreaDriven(target);
    else
        SimplifyFarthestPoint(target);
}

void OutlineContour::ClipToBounds()
{
    for (int side = 0; side < 4; ++side)
    {
        const int n = static_cast<int>(vertices.size());
        if (n == 0)
            return;
        const bool vertical = side < 2;
        const float value = side == 0 ? minX : side == 1 ? maxX : side == 2 ? minY : maxY;
        auto inside = [&](const OutlineVertex& v) {
            switch (side)
            {
            case 0: return v.x >= value;
            case 1: return v.x <= value;
            case 2: return v.y >= value;
            default: return v.y <= value;
            }
        };
        auto intersect = [&](const OutlineVertex& p, const OutlineVertex& q) {
            const double slope = (static_cast<double>(q.y) - p.y) / (static_cast<double>(q.x) - p.x);
            const double intercept = p.y - slope * p.x;
            if (vertical)
                return MakeVertex(value, static_cast<float>(intercept + slope * value));
            const double x = std::isfinite(slope) ? (value - intercept) / slope : p.x;
            return MakeVertex(static_cast<float>(x), value);
        };
        dynamic_array<OutlineVertex> out(kMemGeometry);
        out.reserve(static_cast<size_t>(n) + 4);
        for (int i = 0; i < n; ++i)
        {
            const OutlineVertex& p = vertices[(i + n - 1) % n];
            const OutlineVertex& q = vertices[i];
            const bool pin = inside(p), qin = inside(q);
            if (qin)
            {
                if (!pin)
                    out.push_back(intersect(p, q));
                out.push_back(q);
            }
            else if (pin)
                out.push_back(intersect(p, q));
        }
        vertices = out;
    }
}

void OutlineContour::RemoveRedundantVertices()
{
    auto redundant = [&](int i, int a, int b) {
        return DistanceToSegment(Pos(vertices[i]), Pos(vertices[a]), Pos(vertices[b])) <= 0.0001f;
    };
    int i = 1;
    while (vertices.size() >= 3 && i + 1 < static_cast<int>(vertices.size()))
    {
        if (redundant(i, i - 1, i + 1))
            vertices.erase(vertices.begin() + i);
        else
            ++i;
    }
    if (vertices.size() >= 3)
    {
        const int n = static_cast<int>(vertices.size());
        if (redundant(0, n - 1, 1))
            vertices.erase(vertices.begin());
    }
    if (vertices.size() >= 3)
    {
        const int n = static_cast<int>(vertices.size());
        if (redundant(n - 1, n - 2, 0))
            vertices.erase(vertices.begin() + (n - 1));
    }
}

// ---------------------------------------------------------------------------------------
// Tracer

OutlineTracer::OutlineTracer() : contours(kMemGeometry), netArea(0.0f)
{
}

float ComputeAutoDetail(const OutlineTracer& tracer, float factor, float netArea)
{
    float s = 0.0f;
    for (const OutlineContour& c : tracer.contours)
        s += c.sign == '-' ? 2.0f : static_cast<float>(c.vertices.size()) - 2.0f;
    // No contour (or none with enough vertices): keep everything.
    if (!(s > 0.0f))
        return 0.0f;
    return std::clamp(1.0f - factor * netArea / s, 0.0f, 1.0f);
}

void GenerateOutlines(OutlineTracer& tracer, const uint32_t* pixels, int width, int height, unsigned alphaTolerance,
                      int holeDetection, int extrusion, int simplificationMode, float detail, float offset)
{
    BuildVertexGrid(tracer.referenceGrid, pixels, width, height, alphaTolerance, extrusion);
    BuildVertexGrid(tracer.workingGrid, pixels, width, height, alphaTolerance, extrusion);
    tracer.netArea = 0.0f;

    dynamic_array<Vector2f> traced(kMemTempAlloc);
    int sign;
    float area;
    const float quarterImage = 0.25f * static_cast<float>(width) * static_cast<float>(height);
    while (TraceNextContour(tracer, traced, sign, area))
    {
        if (sign == '-' && (holeDetection & 1) == 0)
            continue;
        if (detail < 0.0f && sign == '-' && area < quarterImage)
            continue;
        tracer.contours.push_back(
            OutlineContour(traced.data(), static_cast<int>(traced.size()), width, height, sign, area, offset));
        tracer.netArea += sign == '+' ? area : -area;
    }
    if (detail < 0.0f)
        detail = ComputeAutoDetail(tracer, 0.00040690103f, tracer.netArea);
    for (OutlineContour& c : tracer.contours)
    {
        c.Simplify(simplificationMode, detail);
        for (OutlineVertex& v : c.vertices)
        {
            v.x = std::floor(v.x + 0.5f);
            v.y = std::floor(v.y + 0.5f);
        }
    }
}

OutlineContour GetContourCopy(const OutlineTracer& tracer, int index)
{
    OutlineContour copy = tracer.contours[index];
    copy.RemoveRedundantVertices();
    return copy;
}

void TriangulateOutlines(const OutlineTracer& tracer, dynamic_array<Vector2f>& outVertices,
                         dynamic_array<uint16_t>& outIndices, bool roundToPixels)
{
    outVertices.clear();
    outIndices.clear();
    TESStesselator* tess = tessNewTess(nullptr);
    if (tess == nullptr)
        return;
    for (int i = 0; i < static_cast<int>(tracer.contours.size()); ++i)
    {
        OutlineContour c = GetContourCopy(tracer, i);
        if (!c.vertices.empty())
            tessAddContour(tess, 2, c.vertices.data(), sizeof(OutlineVertex), static_cast<int>(c.vertices.size()));
    }
    bool tessellated = tessTesselate(tess, TESS_WINDING_NONZERO, TESS_POLYGONS, 3, 2, nullptr) != 0;
    // Indices are 16 bits: an outline needing more vertices is refused rather than given
    // indices that wrap past 65,535 and make wrong triangles.
    if (tessellated && tessGetVertexCount(tess) > kMaxOutlineMeshVertices)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0,
                            "Sprite outline needs %d vertices; a sprite mesh holds at most %d. Lower the outline "
                            "detail.",
                            tessGetVertexCount(tess), kMaxOutlineMeshVertices);
        tessellated = false;
    }
    if (tessellated)
    {
        const TESSreal* verts = tessGetVertices(tess);
        const TESSindex* elems = tessGetElements(tess);
        const int count = tessGetElementCount(tess);
        for (int e = 0; e < count * 3; ++e)
        {
            if (elems[e] == TESS_UNDEF)
                continue;
            const Vector2f v(verts[elems[e] * 2], verts[elems[e] * 2 + 1]);
            size_t found = outVertices.size();
            for (size_t k = 0; k < outVertices.size(); ++k)
                if (std::fabs(outVertices[k].x - v.x) <= 0.00001f && std::fabs(outVertices[k].y - v.y) <= 0.00001f)
                {
                    found = k;
                    break;
                }
            if (found == outVertices.size())
            {
                if (found >= static_cast<size_t>(kMaxOutlineMeshVertices))
                {
                    WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0,
                                        "Sprite outline needs more than %d vertices. Lower the outline detail.",
                                        kMaxOutlineMeshVertices);
                    outVertices.clear();
                    outIndices.clear();
                    break;
                }
                outVertices.push_back(v);
            }
            outIndices.push_back(static_cast<uint16_t>(found));
        }
    }
    tessDeleteTess(tess);
    if (roundToPixels)
        for (Vector2f& v : outVertices)
            v = Vector2f(std::floor(v.x + 0.5f), std::floor(v.y + 0.5f));
}

bool GetOutlinesBounds(const OutlineTracer& tracer, float outRect[4])
{
    if (tracer.contours.empty())
        return false;
    float x = FLT_MAX, y = FLT_MAX, mx = -FLT_MAX, my = -FLT_MAX;
    for (const OutlineContour& c : tracer.contours)
    {
        x = std::min(x, c.minX);
        y = std::min(y, c.minY);
        mx = std::max(mx, c.maxX);
        my = std::max(my, c.maxY);
    }
    outRect[0] = x;
    outRect[1] = y;
    outRect[2] = mx - x;
    outRect[3] = my - y;
    return true;
}

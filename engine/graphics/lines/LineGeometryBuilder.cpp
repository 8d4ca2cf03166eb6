#include "engine/graphics/lines/LineGeometryBuilder.h"

#include <cmath>
#include <cstring>
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/lines/LineParameters.h"

namespace linegeometrybuilder_detail
{
const float kPi = 3.14159265358979f;

LineVector2 Normalize2(float x, float y)
{
    const float len = std::sqrt(x * x + y * y);
    // A zero vector (a segment along the line-space z axis) takes a fixed finite direction.
    if (!(len > 0.0f))
        return LineVector2{0.0f, 1.0f};
    return LineVector2{x / len, y / len};
}

// A zero goes to -0.01: the caps and corner fans test "z > 0" for the side the normal faces,
// and a point exactly at depth 0 must count on the same side in both places.
float PushFromZero(float v)
{
    if (v > 0.0f)
        return v < 0.01f ? 0.01f : v;
    return v > -0.01f ? -0.01f : v;
}

float Clamp(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

LineVector2 Rotate(const LineVector2& v, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    return LineVector2{v.x * c - v.y * s, v.x * s + v.y * c};
}

// Emits vertices of one line: the stride, the matrix and the point's colour and u are fixed per
// point, the tangent source per vertex pair.
struct Emitter
{
    uint8_t* write;
    const Matrix4x4f* matrix;
    bool lit;
    ColorRGBA32 color;
    float u;
    float z;

    void Vertex(float x, float y, float v, const LineVector2& tangentSource)
    {
        const Vector3f p(x, y, z);
        if (lit)
            WriteLitLineVertex(write, *matrix, p, color, u, tangentSource, v);
        else
            WriteLineVertex(write, *matrix, p, color, u, v);
    }
};

void EmitCap(Emitter& out, float px, float py, const LineVector2& n, float h, int32_t q, bool endCap, float pz)
{
    const bool e = endCap != (pz > 0.0f);
    const float step = (e ? -kPi : kPi) / float(q + 1);
    for (int32_t i = 0; i <= q + 1; ++i)
    {
        const LineVector2 r = Rotate(n, float(i) * step);
        const float rx = px + h * r.x, ry = py + h * r.y;
        const float v = float(i) / float(q + 1);
        if (e)
        {
            out.Vertex(px, py, 0.5f, n);
            out.Vertex(rx, ry, v, n);
        }
        else
        {
            out.Vertex(rx, ry, v, n);
            out.Vertex(px, py, 0.5f, n);
        }
    }
}
} // namespace linegeometrybuilder_detail

int32_t UsedLineExtraVertices(int32_t count)
{
    return count < 0 ? 0 : (count > kMaxLineExtraVertices ? kMaxLineExtraVertices : count);
}

uint64_t LineVertexCount64(int64_t n, bool closed, int32_t corners, int32_t caps)
{
    if (n < 0)
        n = 0;
    const int64_t L = closed ? 1 : 0;
    const int64_t c = UsedLineExtraVertices(corners);
    caps = UsedLineExtraVertices(caps);
    int64_t count = 2 * (n + L);
    const int64_t joints = n + 2 * L - 2;
    if (joints > 0)
        count += 2 * c * joints;
    if (!closed && caps >= 1)
        count += 4 * int64_t(caps) + 8;
    return uint64_t(count);
}

int32_t LineVertexCount(int64_t n, bool closed, int32_t corners, int32_t caps)
{
    const uint64_t count = LineVertexCount64(n, closed, corners, caps);
    return count > 0x7FFFFFFFu ? 0x7FFFFFFF : int32_t(count);
}

bool AllocateLineScratch(LineBuildScratch& scratch, int64_t pointCount)
{
    std::memset(static_cast<void*>(&scratch), 0, sizeof(scratch));
    if (pointCount < 2)
        return false;
    const size_t d = size_t(pointCount);
    const size_t joints = d - 2;
    // One block: points (16 bytes each) first keeps every array aligned.
    const size_t bytes = d * 16 + d * 4 * 2 + d * 8 + (joints > 0 ? joints : 1) * 8;
    uint8_t* block = static_cast<uint8_t*>(QUARN_MALLOC_ALIGNED(kMemTempAlloc, bytes, 16));
    if (block == nullptr)
        return false;
    scratch.points = reinterpret_cast<float(*)[4]>(block);
    scratch.lengths = reinterpret_cast<float*>(block + d * 16);
    scratch.ratios = scratch.lengths + d;
    scratch.normals = reinterpret_cast<LineVector2*>(scratch.ratios + d);
    scratch.joints = scratch.normals + d;
    scratch.pointCount = pointCount;
    return true;
}

void FreeLineScratch(LineBuildScratch& scratch)
{
    if (scratch.points != nullptr)
        QUARN_FREE(kMemTempAlloc, scratch.points);
    scratch.points = nullptr;
}

void PrepareLineScratch(LineBuildScratch& s, float& totalLength, const Matrix4x4f& A, const Vector3f* positions,
                        float widthMultiplier)
{
    namespace d = linegeometrybuilder_detail;
    const int64_t D = s.pointCount;
    const int64_t L = s.closed ? 1 : 0;
    const int64_t n = s.closed ? D - 3 : D;
    for (int64_t i = 0; i < n; ++i)
    {
        const Vector3f p = A.MultiplyPoint3(positions[i]);
        float* out = s.points[i + L];
        out[0] = p.x;
        out[1] = p.y;
        out[2] = p.z;
        out[3] = 1.0f;
    }
    if (s.closed)
    {
        std::memcpy(s.points[0], s.points[n], sizeof(float) * 4);
        std::memcpy(s.points[n + 1], s.points[1], sizeof(float) * 4);
        std::memcpy(s.points[n + 2], s.points[2], sizeof(float) * 4);
    }

    float total = 0.0f;
    const float twoWidth = 2.0f * widthMultiplier;
    float lastGood[3] = {1.0f, 0.0f, 0.0f};
    for (int64_t i = 0; i < D; ++i)
    {
        const int64_t j = i > 1 ? i : 1;
        float K[3] = {s.points[j - 1][0] - s.points[j][0], s.points[j - 1][1] - s.points[j][1],
                      s.points[j - 1][2] - s.points[j][2]};
        const float len = std::sqrt(K[0] * K[0] + K[1] * K[1] + K[2] * K[2]);
        // A segment to a point that is not a number or lies at infinity has no length to share
        // out: counted, it made every point's share NaN (or the whole strip's u and width read
        // from its first key), not only the segments that touch it.
        const bool counted = (s.closed ? (i >= 2 && i < D - 1) : i >= 1) && std::isfinite(len);
        s.lengths[i] = counted ? len : 0.0f;
        if (counted)
            total += len;
        s.ratios[i] = std::sqrt(K[0] * K[0] + K[1] * K[1]) / twoWidth;
        if (len * len < 1e-6f)
        {
            bool replaced = false;
            if (j < D - 1)
            {
                const float N[3] = {s.points[j][0] - s.points[j + 1][0], s.points[j][1] - s.points[j + 1][1],
                                    s.points[j][2] - s.points[j + 1][2]};
                if (N[0] * N[0] + N[1] * N[1] + N[2] * N[2] >= 1e-6f)
                {
                    std::memcpy(K, N, sizeof(K));
                    replaced = true;
                }
            }
            if (!replaced)
                std::memcpy(K, lastGood, sizeof(K));
        }
        else
            std::memcpy(lastGood, K, sizeof(K));
        if (s.alignment == kLineAlignmentFaceTransform)
            s.normals[i] = d::Normalize2(K[1], -K[0]);
        else
        {
            const float P[3] = {d::PushFromZero(s.points[i][0]), d::PushFromZero(s.points[i][1]),
                                d::PushFromZero(s.points[i][2])};
            s.normals[i] = d::Normalize2(P[1] * K[2] - P[2] * K[1], P[2] * K[0] - P[0] * K[2]);
        }
        // Segments shorter than the ribbon is wide blend their normal with the previous one.
        if (i >= 1 && twoWidth > len && (!s.closed || i < D - 2))
        {
            const float w = 2.0f * (s.ratios[i] - 0.5f > 0.0f ? s.ratios[i] - 0.5f : 0.0f);
            LineVector2& a = s.normals[i - 1];
            LineVector2& b = s.normals[i];
            const float mx = (a.x + b.x) * 0.5f, my = (a.y + b.y) * 0.5f;
            a = d::Normalize2(mx + w * (a.x - mx), my + w * (a.y - my));
            b = d::Normalize2(mx + w * (b.x - mx), my + w * (b.y - my));
        }
    }

    for (int64_t j = 0; j + 3 <= D; ++j)
    {
        const LineVector2 na = s.normals[j + 1], nb = s.normals[j + 2];
        const float limit = std::fmax(1.0f, kMaxLineJointReach * d::Clamp(s.ratios[j], 0.0f, 1.0f));
        const float sa = d::Clamp(-na.x / na.y, -100000.0f, 100000.0f);
        const float sb = d::Clamp(-nb.x / nb.y, -100000.0f, 100000.0f);
        LineVector2 m;
        if (!(std::fabs(sa - sb) >= 1e-5f))
            m = LineVector2{-na.x, -na.y};
        else
        {
            const float ca = -na.y + sa * na.x, cb = -nb.y + sb * nb.x;
            const float x = (cb - ca) / (sa - sb);
            const float y = ca + sa * x;
            const float dx = nb.x - na.x, dy = nb.y - na.y, ex = na.x + nb.x, ey = na.y + nb.y;
            const float f = std::fmin(d::Clamp(50.0f * (dx * dx + dy * dy), 0.0f, 1.0f),
                                      d::Clamp(50.0f * (ex * ex + ey * ey), 0.0f, 1.0f));
            m = LineVector2{f * x + (f - 1.0f) * na.x, f * y + (f - 1.0f) * na.y};
        }
        const float len2 = m.x * m.x + m.y * m.y;
        if (len2 > limit * limit)
        {
            const float k = limit / std::sqrt(len2);
            m = LineVector2{m.x * k, m.y * k};
        }
        s.joints[j] = m;
    }
    totalLength = total > 1e-6f ? total : 1e-6f;
}

void WriteLineVertex(uint8_t*& write, const Matrix4x4f& matrix, const Vector3f& point, ColorRGBA32 color, float u,
                     float v)
{
    LineVertex vertex;
    vertex.position = matrix.MultiplyPoint3(point);
    vertex.color = color;
    vertex.u = u;
    vertex.v = v;
    std::memcpy(write, &vertex, sizeof(vertex));
    write += sizeof(LineVertex);
}

void WriteLitLineVertex(uint8_t*& write, const Matrix4x4f& matrix, const Vector3f& point, ColorRGBA32 color, float u,
                        const LineVector2& s, float v)
{
    LitLineVertex vertex;
    vertex.position = matrix.MultiplyPoint3(point);
    vertex.normal = matrix.GetAxisZ();
    vertex.color = color;
    vertex.u = u;
    vertex.v = v;
    const Vector3f t = matrix.MultiplyVector3(Vector3f(s.y, s.x, 0.0f));
    vertex.tangent[0] = t.x;
    vertex.tangent[1] = t.y;
    vertex.tangent[2] = t.z;
    vertex.tangent[3] = 1.0f;
    std::memcpy(write, &vertex, sizeof(vertex));
    write += sizeof(LitLineVertex);
}

void BuildLineGeometry(uint8_t* destination, const LineParameters& parameters, const Matrix4x4f& A,
                       const Matrix4x4f& B, const Vector3f* positions, int32_t count, bool closed)
{
    namespace d = linegeometrybuilder_detail;
    const int64_t L = closed ? 1 : 0;
    const int64_t n = int64_t(count) - L;
    if (destination == nullptr || positions == nullptr || n < 2)
        return;
    LineBuildScratch s;
    if (!AllocateLineScratch(s, closed ? n + 3 : n))
        return;
    s.numCornerVertices = UsedLineExtraVertices(parameters.numCornerVertices);
    s.numCapVertices = UsedLineExtraVertices(parameters.numCapVertices);
    s.alignment = parameters.alignment;
    s.closed = closed;
    float total = 0.0f;
    PrepareLineScratch(s, total, A, positions, parameters.widthMultiplier);

    const int64_t D = s.pointCount;
    const int32_t corners = s.numCornerVertices;
    const int32_t caps = closed ? 0 : s.numCapVertices;
    const int32_t mode = parameters.textureMode;
    // A private segment cache: several jobs may evaluate one shared curve at once.
    AnimationCurve::Cache curveCache;
    d::Emitter out{destination, &B, parameters.generateLightingData, ColorRGBA32(), 0.0f, 0.0f};
    float accumulated = 0.0f;
    const int64_t last = closed ? n + 1 : n - 1;
    for (int64_t k = L; k <= last; ++k)
    {
        float p;
        if (mode == kLineTextureSegmentStretch || mode == kLineTextureSegmentRepeat)
        {
            p = float(k) / float(D - 1);
            out.u = mode == kLineTextureSegmentStretch ? p : float(k);
        }
        else
        {
            accumulated += s.lengths[k];
            p = accumulated / total;
            out.u = mode == kLineTextureTile ? p * total : p;
        }
        const float t = d::Clamp(p, 0.0f, 1.0f);
        const float times[4] = {t, t, t, t};
        ColorRGBA32 colors[4];
        parameters.colorGradient.Evaluate(times, colors);
        out.color = colors[0];
        const float h = parameters.widthCurve.Evaluate(t, &curveCache) * parameters.widthMultiplier * 0.5f;
        const float* P = s.points[k];
        out.z = P[2];
        const bool interior = closed || (k > 0 && k < D - 1);
        if (!interior)
        {
            const LineVector2 nh = s.normals[k + 1 < D - 1 ? k + 1 : D - 1];
            if (k == 0 && caps >= 1)
                d::EmitCap(out, P[0], P[1], nh, h, caps, false, P[2]);
            out.Vertex(P[0] - nh.x * h, P[1] - nh.y * h, 1.0f, nh);
            out.Vertex(P[0] + nh.x * h, P[1] + nh.y * h, 0.0f, nh);
            if (k == D - 1 && caps >= 1)
                d::EmitCap(out, P[0], P[1], nh, h, caps, true, P[2]);
            continue;
        }
        const LineVector2 joint = s.joints[k - 1];
        if (corners < 1)
        {
            const LineVector2 leaving = s.normals[k + 1 < D - 1 ? k + 1 : D - 1];
            out.Vertex(P[0] + joint.x * h, P[1] + joint.y * h, 1.0f, leaving);
            out.Vertex(P[0] - joint.x * h, P[1] - joint.y * h, 0.0f, leaving);
            continue;
        }
        const LineVector2 nin = s.normals[k], nout = s.normals[k + 1];
        float delta = std::atan2(nout.y, nout.x) - std::atan2(nin.y, nin.x);
        if (delta < -d::kPi)
            delta += 2.0f * d::kPi;
        else if (delta > d::kPi)
            delta -= 2.0f * d::kPi;
        float side = delta >= 0.0f ? -1.0f : 1.0f;
        if (P[2] > 0.0f)
            side = -side;
        const float ix = P[0] + side * joint.x * h, iy = P[1] + side * joint.y * h;
        const float R = side * 2.0f * h;
        const float step = delta / float(corners);
        const int32_t first = closed && k == 1 ? corners : 0;
        for (int32_t a = first; a <= corners; ++a)
        {
            const LineVector2 r = d::Rotate(nin, a == corners ? delta : float(a) * step);
            const float ox = ix + R * r.x, oy = iy + R * r.y;
            if (R < 0.0f)
            {
                const LineVector2 st{ix - ox, iy - oy};
                out.Vertex(ox, oy, 1.0f, st);
                out.Vertex(ix, iy, 0.0f, st);
            }
            else
            {
                const LineVector2 st{ox - ix, oy - iy};
                out.Vertex(ix, iy, 1.0f, st);
                out.Vertex(ox, oy, 0.0f, st);
            }
        }
    }
    FreeLineScratch(s);
}

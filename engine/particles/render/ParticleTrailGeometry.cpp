// Particle trails: every particle with stored trail points becomes a ribbon from its position
// through its points, newest to oldest, extruded in camera space by the line builder; all
// ribbons of a system form one triangle strip, joined by repeating the end vertices.
#include <algorithm>
#include <cmath>
#include <cstring>
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/lines/LineGeometryBuilder.h"
#include "engine/graphics/lines/LineParameters.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleSystemModules.h"
#include "engine/particles/ParticleSystemUpdate.h"
#include "engine/particles/render/ParticleGeometry.h"
#include "engine/particles/render/ParticleVertexStreams.h"

static_assert(kParticleTrailJointReach == kMaxLineJointReach, "the system's box grows by the builder's joint reach");

namespace particletrails_detail
{
const uint32_t kRandomWidth = uint32_t(0u - 19123109u);
const uint32_t kRandomLifetimeColor = 1494990940u;
const uint32_t kRandomTrailColor = 1827843104u;

ColorRGBA32 EvaluateGradient(const MinMaxGradient& gradient, float t, float r)
{
    const float times[4] = {t, t, t, t};
    const float randoms[4] = {r, r, r, r};
    ColorRGBA32 out[4];
    gradient.Evaluate4(times, randoms, out);
    return out[0];
}

inline float Clamp01(float t)
{
    return std::min(std::max(t, 0.0f), 1.0f);
}

// The trail's base colour before the per-point gradient.
ColorRGBA32 BaseColor(const ParticleSystemModules& modules, const ParticleBuffer& ps, size_t i, float ageFraction,
                      float ra)
{
    const TrailModule& trail = modules.trail;
    ColorRGBA32 base(255, 255, 255, 255);
    if (trail.inheritParticleColor)
    {
        base = ps.color[i];
        ApplyParticleColorModules(modules, ps, i, base);
    }
    const ColorRGBA32 g = EvaluateGradient(trail.colorOverLifetime, ageFraction, ra);
    return ColorRGBA32(uint8_t((uint32_t(base.r) * (uint32_t(g.r) + 1u)) >> 8),
                       uint8_t((uint32_t(base.g) * (uint32_t(g.g) + 1u)) >> 8),
                       uint8_t((uint32_t(base.b) * (uint32_t(g.b) + 1u)) >> 8),
                       uint8_t((uint32_t(base.a) * (uint32_t(g.a) + 1u)) >> 8));
}

float WidthFactor(const ParticleTrailBuildRecord& record, const ParticleBuffer& ps, size_t i)
{
    if (!record.sizeAffectsWidth)
        return 1.0f;
    const dynamic_array<float>* sizes = ps.usesCurrentSize ? ps.size : ps.startSize;
    const float x = sizes[0][i];
    if (!ps.uses3DSize)
        return x;
    if (record.meshMode)
        return std::cbrt(x * sizes[1][i] * sizes[2][i]);
    return std::sqrt(x * sizes[1][i]);
}

struct TrailWriter
{
    uint8_t* write;
    const Matrix4x4f* cameraToWorld;
    bool lit;

    void Vertex(float x, float y, float z, ColorRGBA32 color, float u, float v, const LineVector2& d)
    {
        const Vector3f p(x, y, z);
        if (lit)
            WriteLitLineVertex(write, *cameraToWorld, p, color, u, d, v);
        else
            WriteLineVertex(write, *cameraToWorld, p, color, u, v);
    }
};
} // namespace particletrails_detail

void ApplyParticleColorModules(const ParticleSystemModules& modules, const ParticleBuffer& ps, size_t i,
                               ColorRGBA32& color)
{
    if (!modules.color.enabled && !modules.colorBySpeed.enabled)
        return;
    ParticleColorQuery query;
    query.startLifetime = ps.GetStartLifetime(i);
    query.remainingLifetime = ps.GetRemainingLifetime(i);
    query.randomSeed = ps.randomSeed[i];
    query.velocity = Vector3f(ps.velocity[0][i], ps.velocity[1][i], ps.velocity[2][i]);
    query.animatedVelocity = Vector3f(ps.animatedVelocity[0][i], ps.animatedVelocity[1][i], ps.animatedVelocity[2][i]);
    if (modules.color.enabled)
        modules.color.EvaluateParticleColor(query, color);
    if (modules.colorBySpeed.enabled)
        modules.colorBySpeed.EvaluateParticleColor(query, color);
}

uint64_t WriteParticleTrails(uint8_t* out, uint64_t vertexCapacity, const ParticleTrailBuildRecord& record)
{
    namespace d = particletrails_detail;
    if (out == nullptr || record.particles == nullptr || record.modules == nullptr)
        return 0;
    const ParticleBuffer& ps = *record.particles;
    const TrailModule& trail = record.modules->trail;
    const ParticleTrailData& t = ps.trailData;
    const size_t count = std::min({ps.GetCount(), t.pointCount.size(), t.startIndex.size(), t.particleCapacity});
    const uint64_t ring = uint64_t(std::max(t.ringLength, 1));
    const Vector3f s = record.systemScale;
    const float scaleFactor = std::cbrt(std::fabs(s.x * s.y * s.z));

    // The point list (head plus a full ring) and the builder's arrays, sized once for the job.
    const size_t maxPoints = size_t(ring) + 1;
    Vector3f stackPoints[166];
    Vector3f* points = maxPoints * sizeof(Vector3f) <= 1999
                           ? stackPoints
                           : static_cast<Vector3f*>(QUARN_MALLOC_ALIGNED(kMemTempAlloc, maxPoints * sizeof(Vector3f), 16));
    LineBuildScratch scratch;
    if (!AllocateLineScratch(scratch, int64_t(maxPoints)))
    {
        if (points != stackPoints)
            QUARN_FREE(kMemTempAlloc, points);
        return 0;
    }
    d::TrailWriter writer{out, &record.cameraToWorld, trail.generateLightingData};
    uint64_t written = 0;
    for (size_t i = 0; i < count; ++i)
    {
        const uint64_t n = t.pointCount[i];
        if (n == 0)
            continue;
        if (n > ring || written + 2 * n + 4 > vertexCapacity)
            break; // a store changed since the count was taken: never write past the range
        // Entry 0 the head, entries 1..n the stored points newest first.
        const float* base = t.points.data() + i * size_t(ring) * 4;
        for (uint64_t k = 0; k < n; ++k)
        {
            const float* p = base + size_t((t.startIndex[i] + k) % ring) * 4;
            points[n - k] = Vector3f(p[0], p[1], p[2]);
        }
        Vector3f head(ps.position[0][i], ps.position[1][i], ps.position[2][i]);
        if (record.pointsInWorldSpace)
            head = ps.lifetimePercent[i] > 100.0f ? points[1] : record.emitterToWorld.MultiplyPoint3(head);
        points[0] = head;

        const float L = scaleFactor * d::WidthFactor(record, ps, i);
        const uint32_t seed = ps.randomSeed[i];
        const float rw = ParticleStreamRandom(seed + d::kRandomWidth);
        const float ra = ParticleStreamRandom(seed + d::kRandomLifetimeColor);
        const float rp = ParticleStreamRandom(seed + d::kRandomTrailColor);
        const float startLifetime = ps.GetStartLifetime(i);
        const float age =
            startLifetime != 0.0f && std::isfinite(startLifetime)
                ? (startLifetime - ps.GetRemainingLifetime(i)) / startLifetime
                : 0.0f;
        const ColorRGBA32 baseColor = d::BaseColor(*record.modules, ps, i, age, ra);

        scratch.pointCount = int64_t(n) + 1;
        scratch.alignment = kLineAlignmentFaceView;
        scratch.closed = false;
        scratch.numCornerVertices = 0;
        scratch.numCapVertices = 0;
        float total = 0.0f;
        PrepareLineScratch(scratch, total, record.toCamera, points, L);

        float distance = 0.0f;
        for (uint64_t j = 0; j <= n; ++j)
        {
            distance += scratch.lengths[j];
            float tt, u;
            switch (trail.textureMode)
            {
                case 1:
                    // Points all in one place have no length: the whole ribbon is at its start.
                    tt = total > 0.0f ? distance / total : 0.0f;
                    u = distance;
                    break;
                case 2:
                    tt = float(j) / float(n);
                    u = tt;
                    break;
                case 3:
                    tt = float(j) / float(n);
                    u = float(j);
                    break;
                default:
                    tt = total > 0.0f ? distance / total : 0.0f;
                    u = tt;
                    break;
            }
            const float c01 = d::Clamp01(tt);
            const ColorRGBA32 c = d::EvaluateGradient(trail.colorOverTrail, c01, rp);
            const ColorRGBA32 color(uint8_t(((uint32_t(baseColor.r) + 1u) * c.r) >> 8),
                                    uint8_t(((uint32_t(baseColor.g) + 1u) * c.g) >> 8),
                                    uint8_t(((uint32_t(baseColor.b) + 1u) * c.b) >> 8),
                                    uint8_t(((uint32_t(baseColor.a) + 1u) * c.a) >> 8));
            const float half = 0.5f * L * trail.widthOverTrail.Evaluate(c01, rw);
            const float* X = scratch.points[j];
            const LineVector2 dir = scratch.normals[std::min(n, j + 1)];
            if (j > 0 && j < n)
            {
                const LineVector2 o = scratch.joints[j - 1];
                writer.Vertex(X[0] - half * o.x, X[1] - half * o.y, X[2], color, u, 1.0f, dir);
                writer.Vertex(X[0] + half * o.x, X[1] + half * o.y, X[2], color, u, 0.0f, dir);
                continue;
            }
            const int first = j == 0 ? 2 : 1;
            for (int k = 0; k < first; ++k)
                writer.Vertex(X[0] + half * dir.x, X[1] + half * dir.y, X[2], color, u, 1.0f, dir);
            const int second = j == n ? 2 : 1;
            for (int k = 0; k < second; ++k)
                writer.Vertex(X[0] - half * dir.x, X[1] - half * dir.y, X[2], color, u, 0.0f, dir);
        }
        written += 2 * n + 4;
    }
    FreeLineScratch(scratch);
    if (points != stackPoints)
        QUARN_FREE(kMemTempAlloc, points);
    return written;
}

void FillTrailBuildRecord(ParticleTrailBuildRecord& out, const ParticleBuildRecord& record,
                          const Matrix4x4f& emitterToWorld, const Vector3f& systemScale, int32_t moveWithTransform)
{
    const ParticleSystemModules& modules = *record.modules;
    out.particles = record.particles;
    out.modules = record.modules;
    out.pointsInWorldSpace = modules.trail.worldSpace && moveWithTransform != 1;
    out.toCamera = out.pointsInWorldSpace ? record.worldToCamera : record.simulationToCamera;
    out.cameraToWorld = record.cameraToWorld;
    out.emitterToWorld = emitterToWorld;
    out.systemScale = systemScale;
    out.sizeAffectsWidth = modules.trail.sizeAffectsWidth;
    out.inheritParticleColor = modules.trail.inheritParticleColor;
    out.meshMode = record.renderSettings.m_RenderMode == kParticleRenderMesh;
}

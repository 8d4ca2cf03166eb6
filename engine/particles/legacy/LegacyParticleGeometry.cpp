// Four world-space vertices per legacy particle: camera-facing (optionally rotated or sorted),
// stretched along the velocity in screen space or in the world, or on fixed axes; size limited
// by the viewport width at the particle's depth; sheet frames by the life used up.
#include <algorithm>
#include <cmath>
#include <cstring>
#include "engine/core/math/Quaternionf.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/particles/legacy/LegacyParticleRenderer.h"

namespace legacygeometry_detail
{
struct Axes
{
    Vector3f r, u, k;
};

inline float Depth(const Matrix4x4f& view, const Vector3f& p)
{
    return view.Get(2, 0) * p.x + view.Get(2, 1) * p.y + view.Get(2, 2) * p.z + view.Get(2, 3);
}

inline Vector3f Cross(const Vector3f& a, const Vector3f& b)
{
    return Vector3f(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

struct Writer
{
    LegacyParticleVertex* out;
    Vector3f normal;

    void Quad(const Vector3f c[4], ColorRGBA32 color, const float uv[4][2])
    {
        for (int k = 0; k < 4; ++k)
        {
            LegacyParticleVertex v;
            v.position = c[k];
            v.normal = normal;
            v.color = color;
            v.u = uv[k][0];
            v.v = uv[k][1];
            std::memcpy(static_cast<void*>(out++), &v, sizeof(v));
        }
    }
};

void FrameUVs(const LegacyParticle& p, const LegacyParticleRenderData& record, const LegacyUVFrame* frames,
              float uv[4][2])
{
    static const float kFixed[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    if (frames == nullptr || record.uvFrameCount <= 0)
    {
        std::memcpy(uv, kFixed, sizeof(kFixed));
        return;
    }
    const float ratio = p.energy / p.startEnergy;
    const float t = ratio < 0.0f ? 1.0f : 1.0f - std::min(ratio, 1.0f);
    const float f = t * float(record.uvCycleFrames);
    // (An undefined ratio takes frame 0.)
    const uint32_t frame = (f >= 0.0f && f < 4294967040.0f ? uint32_t(f) : 0u) % uint32_t(record.uvFrameCount);
    const LegacyUVFrame& r = frames[frame];
    const float corners[4][2] = {
        {r.u, r.v + r.height}, {r.u + r.width, r.v + r.height}, {r.u + r.width, r.v}, {r.u, r.v}};
    std::memcpy(uv, corners, sizeof(corners));
}

// Camera-space x, y of the streak's cross direction, from g x D with g's parts held off zero.
inline void StretchedCross(const Vector3f& head, const Vector3f& D, float& qx, float& qy)
{
    auto away = [](float v) { return v < 0.0f ? std::min(v, -0.01f) : std::max(v, 0.01f); };
    const Vector3f g(away(head.x), away(head.y), away(head.z));
    qx = g.y * D.z - g.z * D.y;
    qy = g.z * D.x - g.x * D.z;
    const float len2 = qx * qx + qy * qy;
    if (!(len2 > 0.0f))
    {
        // A streak of no extent (a particle at rest): a quad of no width.
        qx = qy = 0.0f;
        return;
    }
    float inv = 1.0f / std::sqrt(len2);
    inv = inv * (1.5f - 0.5f * len2 * inv * inv);
    inv = inv * (1.5f - 0.5f * len2 * inv * inv);
    qx *= inv;
    qy *= inv;
}
} // namespace legacygeometry_detail

void BuildLegacyParticleQuads(LegacyParticleVertex* vertices, const LegacyParticleRenderData& record,
                              const LegacyParticle* particles, const LegacyUVFrame* frames)
{
    namespace d = legacygeometry_detail;
    const int32_t count = record.particleCount;
    if (vertices == nullptr || particles == nullptr || count <= 0)
        return;
    Matrix4x4f O;
    if (record.worldSpace)
        O.SetIdentity();
    else
        O = record.localToWorld;
    const Matrix4x4f& V = record.worldToCamera;
    Matrix4x4f C;
    C.SetIdentity();
    {
        Matrix4x4f inverse;
        if (V.Invert3x3(inverse))
        {
            C = inverse;
            const Vector3f t = V.GetPosition();
            for (int r = 0; r < 3; ++r)
                C.Get(r, 3) = -(C.Get(r, 0) * t.x + C.Get(r, 1) * t.y + C.Get(r, 2) * t.z);
            C.Get(3, 0) = C.Get(3, 1) = C.Get(3, 2) = 0.0f;
            C.Get(3, 3) = 1.0f;
        }
    }
    const Vector3f r(C.Get(0, 0), C.Get(1, 0), C.Get(2, 0));
    const Vector3f u(C.Get(0, 1), C.Get(1, 1), C.Get(2, 1));
    const Vector3f k(C.Get(0, 2), C.Get(1, 2), C.Get(2, 2));
    const auto maxSize = [&](float z) { return record.sizeSlope * z + record.sizeOffset; };

    int mode = record.renderMode;
    Vector3f a1(0, 0, 0), a2(0, 0, 0);
    if (mode == kLegacyRenderHorizontalBillboard)
    {
        a1 = Vector3f(O.Get(0, 0), O.Get(1, 0), O.Get(2, 0));
        a2 = Vector3f(O.Get(0, 2), O.Get(1, 2), O.Get(2, 2));
    }
    else if (mode == kLegacyRenderVerticalBillboard)
    {
        a2 = Vector3f(O.Get(0, 1), O.Get(1, 1), O.Get(2, 1));
        Quaternionf q(record.cameraRotation[0], record.cameraRotation[1], record.cameraRotation[2],
                      record.cameraRotation[3]);
        Matrix3x3f qm;
        QuaternionToMatrix3x3(q, qm);
        const Vector3f forward = qm.MultiplyVector3(Vector3f(0, 0, 1));
        const Vector3f f = O.MultiplyVector3(forward);
        const Vector3f c = d::Cross(a2, f);
        const float len = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
        a1 = len > 0.00001f ? c * (1.0f / len) : Vector3f(0, 0, 0);
        mode = kLegacyRenderHorizontalBillboard;
    }
    Matrix4x4f MV = V;
    if (!record.worldSpace)
        MultiplyMatrices4x4(V, record.localToWorld, MV);

    // Sorted billboards: the particles by ascending key, then drawn as billboards.
    const LegacyParticle* source = particles;
    LegacyParticle* sorted = nullptr;
    if (mode == kLegacyRenderSortedBillboard)
    {
        struct Pair
        {
            float key;
            int32_t index;
        };
        Pair stackPairs[249];
        const size_t pairBytes = sizeof(Pair) * size_t(count);
        Pair* pairs = pairBytes < 2000 ? stackPairs
                                       : static_cast<Pair*>(QUARN_MALLOC(kMemTempAlloc, pairBytes));
        for (int32_t i = 0; i < count; ++i)
        {
            const Vector3f& p = particles[i].position;
            pairs[i].key = MV.Get(0, 2) * p.x + MV.Get(1, 2) * p.y + MV.Get(2, 2) * p.z;
            pairs[i].index = i;
        }
        std::sort(pairs, pairs + count, [](const Pair& x, const Pair& y) { return x.key < y.key; });
        sorted = static_cast<LegacyParticle*>(QUARN_MALLOC(kMemTempAlloc, sizeof(LegacyParticle) * size_t(count)));
        for (int32_t i = 0; i < count; ++i)
            sorted[i] = particles[pairs[i].index];
        if (pairs != stackPairs)
            QUARN_FREE(kMemTempAlloc, pairs);
        source = sorted;
        mode = kLegacyRenderBillboard;
    }

    d::Writer w{vertices, k};
    for (int32_t i = 0; i < count; ++i)
    {
        const LegacyParticle& p = source[i];
        const Vector3f c = O.MultiplyPoint3(p.position);
        const float s = p.size;
        float uv[4][2];
        d::FrameUVs(p, record, frames, uv);
        Vector3f q[4];
        if (mode == kLegacyRenderBillboard)
        {
            const float h = std::min(maxSize(d::Depth(V, c)), s) * 0.5f;
            Vector3f rr = r, uu = u;
            if (p.rotation != 0.0f)
            {
                const float sn = std::sin(p.rotation), cs = std::cos(p.rotation);
                rr = r * cs - u * sn;
                uu = u * cs + r * sn;
            }
            q[0] = c - rr * h + uu * h;
            q[1] = c + rr * h + uu * h;
            q[2] = c + rr * h - uu * h;
            q[3] = c - rr * h - uu * h;
        }
        else if (mode == kLegacyRenderHorizontalBillboard)
        {
            if (p.rotation == 0.0f)
            {
                const float h = std::min(maxSize(d::Depth(V, c) - 0.70710677f * s), s) * 0.5f;
                q[0] = c - a1 * h + a2 * h;
                q[1] = c + a1 * h + a2 * h;
                q[2] = c + a1 * h - a2 * h;
                q[3] = c - a1 * h - a2 * h;
            }
            else
            {
                const float h = std::min(maxSize(d::Depth(V, c)), s) * 0.5f;
                const float sn = std::sin(p.rotation), cs = std::cos(p.rotation);
                const Vector3f e1 = a1 * cs + a2 * sn, e2 = a2 * cs - a1 * sn;
                q[0] = c + e1 * h;
                q[1] = c + e2 * h;
                q[2] = c - e1 * h;
                q[3] = c - e2 * h;
            }
        }
        else
        {
            // The stretched modes, built in camera space.
            const Vector3f v = p.velocity - record.cameraVelocity * record.cameraVelocityScale;
            const float speed2 = v.x * v.x + v.y * v.y + v.z * v.z;
            const float L = speed2 > 0.00001f ? record.velocityScale + record.lengthScale * s / std::sqrt(speed2) : 0.0f;
            const Vector3f head = MV.MultiplyPoint3(p.position);
            Vector3f cs[4];
            if (mode == kLegacyRenderScreenStretched)
            {
                const Vector3f tail = MV.MultiplyPoint3(p.position + v * L);
                float dx = tail.x - head.x, dy = tail.y - head.y;
                if (dx * dx + dy * dy < 0.00001f)
                {
                    dx = 1.0f;
                    dy = 0.0f;
                }
                const float h = std::min(maxSize(tail.z), s) * 0.5f;
                const float inv = h / std::sqrt(dx * dx + dy * dy);
                const float px = -dy * inv, py = dx * inv;
                cs[0] = Vector3f(head.x + px, head.y + py, head.z);
                cs[1] = Vector3f(tail.x + px, tail.y + py, tail.z);
                cs[2] = Vector3f(tail.x - px, tail.y - py, tail.z);
                cs[3] = Vector3f(head.x - px, head.y - py, head.z);
            }
            else
            {
                const Vector3f tail = MV.MultiplyPoint3(p.position - v * L);
                const float h = std::min(maxSize(tail.z), s) * 0.5f;
                float qx, qy;
                d::StretchedCross(head, head - tail, qx, qy);
                const float px = qx * h, py = qy * h;
                cs[0] = Vector3f(head.x + px, head.y + py, head.z);
                cs[1] = Vector3f(tail.x + px, tail.y + py, tail.z);
                cs[2] = Vector3f(tail.x - px, tail.y - py, tail.z);
                cs[3] = Vector3f(head.x - px, head.y - py, head.z);
            }
            for (int n = 0; n < 4; ++n)
                q[n] = C.MultiplyPoint3(cs[n]);
        }
        w.Quad(q, p.color, uv);
    }
    if (sorted != nullptr)
        QUARN_FREE(kMemTempAlloc, sorted);
}

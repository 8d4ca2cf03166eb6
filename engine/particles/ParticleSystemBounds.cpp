// The emitter frame (where a system is, in which space its particles live, which scale applies to
// what), the particle bounds (live particles or the closed-form estimate) and the population
// estimate used to reserve the buffer.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include "engine/core/math/Quaternionf.h"
#include "engine/object/GameObject.h"
#include "engine/object/Object.h"
#include "engine/object/transform/Transform.h"
#include "engine/particles/ParticleBoundsLanes.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/ParticleSystemModules.h"
#include "engine/particles/ParticleSystemUpdate.h"
#include "engine/particles/PolynomialCurve.h"

namespace particlebounds_detail
{
Transform* SystemTransform(const ParticleSystem& system)
{
    GameObject* go = system.GetGameObjectPtr();
    return go != nullptr ? go->QueryTransform() : nullptr;
}

float Upper(const MinMaxCurve& c)
{
    // The constant's range inline: every update reads the start size's.
    if (c.GetMode() == kMinMaxCurveConstant)
        return std::max(0.0f, c.scalar);
    float lo, hi;
    GetMinMaxCurveRange(c, lo, hi);
    return hi;
}

float MaxComponent(const Vector3f& v)
{
    return std::max(v.x, std::max(v.y, v.z));
}

void Extend(Vector3f& mn, Vector3f& mx, const Vector3f& p)
{
    for (int a = 0; a < 3; ++a)
    {
        mn[a] = std::min(mn[a], p[a]);
        mx[a] = std::max(mx[a], p[a]);
    }
}

void RotateInto(const Matrix4x4f& m, const Vector3f& v, Vector3f& out)
{
    for (int r = 0; r < 3; ++r)
        out[r] = m.Get(r, 0) * v.x + m.Get(r, 1) * v.y + m.Get(r, 2) * v.z;
}

void RealBoundsExtras(ParticleSystem& system, int renderMode, Vector3f& mn, Vector3f& mx);

void RealBounds(ParticleSystem& system, int renderMode, Vector3f& mn, Vector3f& mx)
{
    const ParticleBuffer& b = system.GetParticles();
    const ParticleSystemPlayback& p = system.GetPlayback();
    const size_t n = b.GetCount();
    if (n == 0)
    {
        const Vector3f at = system.GetMoveWithTransform() == 1 ? p.localToWorld.GetPosition() : Vector3f(0, 0, 0);
        mn = mx = at;
        return;
    }
    const float *px = b.position[0].data(), *py = b.position[1].data(), *pz = b.position[2].data();
    const float lo0[3] = {mn.x, mn.y, mn.z}, hi0[3] = {mx.x, mx.y, mx.z};
    ParticleBoxLanes lanes(lo0, hi0);
    size_t i = 0;
    for (; i + 4 <= n; i += 4)
        lanes.Group(px + i, py + i, pz + i);
    lanes.Fold();
    for (; i < n; ++i)
        lanes.One(px + i, py + i, pz + i);
    float lo[3], hi[3];
    lanes.Result(lo, hi);
    mn = Vector3f(lo[0], lo[1], lo[2]);
    mx = Vector3f(hi[0], hi[1], hi[2]);
    RealBoundsExtras(system, renderMode, mn, mx);
}

// What the live box grows by beyond the positions: stretched particles' velocity ends and the
// trails' points (every one: a trail that bends, orbits or falls leaves the span of its head and
// its oldest point).
void RealBoundsExtras(ParticleSystem& system, int renderMode, Vector3f& mn, Vector3f& mx)
{
    const ParticleBuffer& b = system.GetParticles();
    const size_t n = b.GetCount();
    const ParticleSystemHooks& hooks = GetParticleSystemHooks();
    float velocityScale = 0.0f, lengthScale = 0.0f, pivot[3] = {0, 0, 0}, meshExtent = 0.0f;
    if (renderMode == 1 && hooks.getRendererBoundsSettings != nullptr &&
        hooks.getRendererBoundsSettings(system, velocityScale, lengthScale, pivot, meshExtent))
        for (size_t i = 0; i < n; ++i)
        {
            const Vector3f v(b.velocity[0][i] + b.animatedVelocity[0][i], b.velocity[1][i] + b.animatedVelocity[1][i],
                             b.velocity[2][i] + b.animatedVelocity[2][i]);
            const float sq = SqrMagnitude(v);
            float k = velocityScale;
            if (sq > 1e-30f)
                k += b.startSize[0][i] * lengthScale / std::sqrt(sq);
            const Vector3f pos(b.position[0][i], b.position[1][i], b.position[2][i]);
            Extend(mn, mx, pos - v * k);
        }
    if (system.GetModules().trail.enabled && b.usesTrails)
    {
        const ParticleTrailData& t = b.trailData;
        const size_t held = std::min(n, std::min(t.particleCapacity, t.pointCount.size()));
        for (size_t i = 0; i < held; ++i)
        {
            if (t.pointCount[i] == 0 || t.ringLength <= 0)
                continue;
            const uint64_t ring = uint64_t(t.ringLength);
            const uint64_t held = std::min<uint64_t>(t.pointCount[i], ring);
            const uint64_t oldest = (t.headIndex[i] + ring + 1 - held) % ring;
            for (uint64_t k = 0; k < held; ++k)
            {
                const size_t at = (i * ring + (oldest + k) % ring) * 4;
                if (at + 2 < t.points.size())
                    Extend(mn, mx, Vector3f(t.points[at], t.points[at + 1], t.points[at + 2]));
            }
        }
    }
}

void EstimatedBounds(ParticleSystem& system, int renderMode, Vector3f& mn, Vector3f& mx)
{
    const ParticleSystemModules& m = system.GetModules();
    const ParticleSystemPlayback& p = system.GetPlayback();
    const ParticleModuleServices& s = GetParticleModuleServices();
    const float life = Upper(m.initial.startLifetime);
    float s0, s1;
    GetMinMaxCurveRange(m.initial.startSpeed, s0, s1);
    mn = mx = Vector3f(0, 0, 0);
    Extend(mn, mx, Vector3f(0, 0, s0 * life));
    Extend(mn, mx, Vector3f(0, 0, s1 * life));
    if (m.shape.enabled && s.shapeExtendBounds != nullptr)
        s.shapeExtendBounds(system, s0 * life, s1 * life, p.emitterScale, mn, mx);
    float g[3];
    m.initial.GetGravity(g);
    Vector3f gv = Vector3f(g[0], g[1], g[2]) * (life * life * 0.5f * m.initial.gravityModifier.scalar);
    if (system.GetMoveWithTransform() != 1)
    {
        Vector3f local;
        RotateInto(p.worldToLocal, gv, local);
        gv = local;
    }
    for (int a = 0; a < 3; ++a)
        (gv[a] > 0.0f ? mx[a] : mn[a]) += gv[a];
    Vector3f bmin(0, 0, 0), bmax(0, 0, 0);
    if (m.velocity.enabled && s.velocityBoundsBox != nullptr)
    {
        s.velocityBoundsBox(system, life, bmin, bmax);
        mn += bmin;
        mx += bmax;
    }
    if (m.force.enabled && s.forceBoundsBox != nullptr)
    {
        bmin = bmax = Vector3f(0, 0, 0);
        s.forceBoundsBox(system, life, bmin, bmax);
        mn += bmin;
        mx += bmax;
    }
    const ParticleSystemHooks& hooks = GetParticleSystemHooks();
    float velocityScale = 0.0f, lengthScale = 0.0f, pivot[3] = {0, 0, 0}, meshExtent = 0.0f;
    if (renderMode == 1 && hooks.getRendererBoundsSettings != nullptr &&
        hooks.getRendererBoundsSettings(system, velocityScale, lengthScale, pivot, meshExtent))
    {
        const float z = (m.initial.size3D) ? Upper(m.initial.startSizeY) : Upper(m.initial.startSize);
        float e = velocityScale;
        if (s1 > 0.000001f)
            e += std::fabs(lengthScale) * z / s1;
        const float grow = s1 * e;
        mn -= Vector3f(grow, grow, grow);
        mx += Vector3f(grow, grow, grow);
    }
}
} // namespace particlebounds_detail

void GetMinMaxCurveRange(const MinMaxCurve& curve, float& lower, float& upper)
{
    switch (curve.GetMode())
    {
    case kMinMaxCurveConstant:
        lower = std::min(0.0f, curve.scalar);
        upper = std::max(0.0f, curve.scalar);
        return;
    case kMinMaxCurveTwoConstants:
        lower = std::min(curve.minScalar, curve.scalar);
        upper = std::max(curve.minScalar, curve.scalar);
        return;
    default: break;
    }
    float range[2] = {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    if (curve.GetMaxSlot() != nullptr)
        ExtendRangeByCurve(range, curve.GetMaxSlot()->curve);
    if (curve.GetMode() == kMinMaxCurveTwoCurves && curve.GetMinSlot() != nullptr)
        ExtendRangeByCurve(range, curve.GetMinSlot()->curve);
    if (!(range[0] <= range[1]))
        range[0] = range[1] = 0.0f; // no keys: the flat curve of nothing
    const float a = range[0] * curve.scalar, b = range[1] * curve.scalar;
    lower = std::min(a, b);
    upper = std::max(a, b);
}

void ComputeEmitterFrame(ParticleSystem& system, Matrix4x4f& localToWorld, Matrix4x4f& emitterMatrix,
                         float rotation[9], Vector3f& emitterScale, Vector3f& systemScale)
{
    namespace d = particlebounds_detail;
    Transform* t = d::SystemTransform(system);
    localToWorld.SetIdentity();
    emitterScale = systemScale = Vector3f(1, 1, 1);
    for (int i = 0; i < 9; ++i)
        rotation[i] = (i % 4 == 0) ? 1.0f : 0.0f;
    if (t == nullptr)
    {
        emitterMatrix = localToWorld;
        return;
    }
    // Mesh shapes would emit from their renderer's transform: without the shape module's mesh
    // lookup the system's own transform serves, with the full matrix.
    const ShapeModule& shape = system.GetModules().shape;
    const bool meshShape = shape.enabled && (shape.type == 13 || shape.type == 14);
    const int mode = system.GetScalingMode();
    if (mode == 1 && !meshShape)
    {
        localToWorld = t->GetRigidLocalToWorldMatrix();
        systemScale = t->GetLocalScale();
        localToWorld.Scale(systemScale);
    }
    else if (mode == 2 && !meshShape)
    {
        localToWorld = t->GetRigidLocalToWorldMatrix();
        emitterScale = t->GetWorldScale();
    }
    else
    {
        localToWorld = t->GetLocalToWorldMatrix();
        systemScale = t->GetWorldScale();
    }
    emitterMatrix = localToWorld;
    if (system.GetMoveWithTransform() == 2)
    {
        Matrix4x4f custom;
        custom.SetIdentity();
        Object* o = PPtrDereference(system.GetMoveWithCustomTransformInstanceID());
        if (o != nullptr && o->Is<Transform>())
            custom = static_cast<Transform*>(o)->GetLocalToWorldMatrix();
        Matrix4x4f inverse;
        if (!InvertMatrix4x4Full(custom, inverse))
            inverse.SetIdentity();
        Matrix4x4f e;
        MultiplyMatrices4x4(inverse, emitterMatrix, e);
        emitterMatrix = e;
        localToWorld = custom;
    }
    Matrix4x4f r;
    QuaternionToMatrix(t->GetLocalRotation(), r);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            rotation[row + 3 * col] = r.Get(row, col);
}

void UpdateEmitterFrame(ParticleSystem& system)
{
    ParticleSystemPlayback& p = system.GetPlayback();
    ComputeEmitterFrame(system, p.localToWorld, p.emitterMatrix, p.rotation, p.emitterScale, p.systemScale);
    if (p.invertedFrameValid && std::memcmp(&p.invertedFrame, &p.localToWorld, sizeof(Matrix4x4f)) == 0)
    {
        p.worldToLocal = p.invertedFrameInverse;
        return;
    }
    if (!InvertMatrix4x4Full(p.localToWorld, p.worldToLocal))
        p.worldToLocal.SetIdentity();
    p.invertedFrame = p.localToWorld;
    p.invertedFrameInverse = p.worldToLocal;
    p.invertedFrameValid = true;
}

namespace particlebounds_detail
{
// The bounds of the live particles (their box given, or walked when `box` is null) or the
// closed-form estimate, grown by the particles' size and the renderer's pivot.
void UpdateBoundsWith(ParticleSystem& system, const float* box)
{
    namespace d = particlebounds_detail;
    ParticleSystemPlayback& p = system.GetPlayback();
    const ParticleSystemModules& m = system.GetModules();
    const ParticleSystemHooks& hooks = GetParticleSystemHooks();
    const float inf = std::numeric_limits<float>::infinity();
    Vector3f mn(inf, inf, inf), mx(-inf, -inf, -inf);
    const int R = hooks.getRenderMode != nullptr ? hooks.getRenderMode(system) : 0;
    // The kernels walk short last groups lane by lane, so no spare slots need filling here.
    if (!p.supportsProcedural || p.proceduralInvalidated)
    {
        if (box != nullptr && system.GetParticles().GetCount() != 0)
        {
            mn = Vector3f(box[0], box[1], box[2]);
            mx = Vector3f(box[3], box[4], box[5]);
            // Without stretched particles or trails nothing grows the box.
            if (R == 1 || system.GetModules().trail.enabled)
                d::RealBoundsExtras(system, R, mn, mx);
        }
        else
            d::RealBounds(system, R, mn, mx);
    }
    else
        d::EstimatedBounds(system, R, mn, mx);

    float w = d::Upper(m.initial.startSize);
    if (system.GetParticles().uses3DSize)
        w = std::max(w, std::max(d::Upper(m.initial.startSizeY), d::Upper(m.initial.startSizeZ)));
    float size = w;
    w *= 0.71f;
    auto sizeFactor = [&](const MinMaxCurve& x, const MinMaxCurve& y, const MinMaxCurve& z) {
        float f = d::Upper(x);
        if (system.GetParticles().uses3DSize)
            f = std::max(f, std::max(d::Upper(y), d::Upper(z)));
        return f;
    };
    if (m.size.enabled)
    {
        w *= sizeFactor(m.size.curve, m.size.y, m.size.z);
        size *= sizeFactor(m.size.curve, m.size.y, m.size.z);
    }
    if (m.sizeBySpeed.enabled)
    {
        w *= sizeFactor(m.sizeBySpeed.curve, m.sizeBySpeed.y, m.sizeBySpeed.z);
        size *= sizeFactor(m.sizeBySpeed.curve, m.sizeBySpeed.y, m.sizeBySpeed.z);
    }
    float A = std::max(w, p.maxScriptSize);
    // Without the lighting module's light record the light's range counts as 1.
    if (m.lights.enabled)
        A *= std::max(m.lights.rangeCurve.scalar, 1.0f);
    float velocityScale = 0.0f, lengthScale = 0.0f, pivot[3] = {0, 0, 0}, meshExtent = 0.0f;
    const bool haveRenderer = hooks.getRendererBoundsSettings != nullptr &&
                              hooks.getRendererBoundsSettings(system, velocityScale, lengthScale, pivot, meshExtent);
    if (haveRenderer && R == 4 && meshExtent != 0.0f)
        A *= meshExtent;
    if (system.GetMoveWithTransform() == 1)
        A *= d::MaxComponent(p.systemScale);
    // A trail's ribbon reaches beyond its points by up to a joint's reach of its widest half
    // width (the width over the trail, times the particle's size when that drives it, times the
    // system's scale when it simulates in the world; a local box is carried by the scale).
    if (m.trail.enabled && system.GetParticles().usesTrails)
    {
        const Vector3f& s = p.systemScale;
        float reach = 0.5f * kParticleTrailJointReach * d::Upper(m.trail.widthOverTrail) *
                      (m.trail.sizeAffectsWidth ? std::max(size, p.maxScriptSize) : 1.0f);
        if (system.GetMoveWithTransform() == 1)
            reach *= std::cbrt(std::fabs(s.x * s.y * s.z));
        if (std::isfinite(reach))
            A = std::max(A, reach);
    }
    mn -= Vector3f(A, A, A);
    mx += Vector3f(A, A, A);
    if (haveRenderer)
    {
        const float g = std::max(std::fabs(pivot[0]), std::max(std::fabs(pivot[1]), std::fabs(pivot[2])));
        mn -= Vector3f(g, g, g);
        mx += Vector3f(g, g, g);
    }
    p.boundsMin = mn;
    p.boundsMax = mx;
}
} // namespace particlebounds_detail

void UpdateBounds(ParticleSystem& system)
{
    particlebounds_detail::UpdateBoundsWith(system, nullptr);
}

void UpdateBoundsFromLiveBox(ParticleSystem& system, const float box[6])
{
    particlebounds_detail::UpdateBoundsWith(system, box);
}

namespace particlebounds_detail
{
void TransformBox(const Matrix4x4f& m, Vector3f& center, Vector3f& extents)
{
    const Vector3f c = m.MultiplyPoint3(center);
    Vector3f e;
    for (int r = 0; r < 3; ++r)
        e[r] = std::fabs(m.Get(r, 0)) * extents.x + std::fabs(m.Get(r, 1)) * extents.y + std::fabs(m.Get(r, 2)) * extents.z;
    center = c;
    extents = e;
}
} // namespace particlebounds_detail

void WorldBounds(const ParticleSystem& system, Vector3f& center, Vector3f& extents)
{
    const ParticleSystemPlayback& p = system.GetPlayback();
    center = (p.boundsMin + p.boundsMax) * 0.5f;
    extents = (p.boundsMax - p.boundsMin) * 0.5f;
    if (system.GetMoveWithTransform() != 1)
        particlebounds_detail::TransformBox(p.localToWorld, center, extents);
}

void PushBoundsToRenderer(ParticleSystem& system)
{
    const ParticleSystemHooks& hooks = GetParticleSystemHooks();
    if (hooks.setRendererBounds == nullptr)
        return;
    Vector3f c, e;
    WorldBounds(system, c, e);
    const float center[3] = {c.x, c.y, c.z}, extents[3] = {e.x, e.y, e.z};
    hooks.setRendererBounds(system, center, extents);
}

void FollowTransform(ParticleSystem& system)
{
    GameObject* go = system.GetGameObjectPtr();
    const ParticleSystemHooks& hooks = GetParticleSystemHooks();
    if (go == nullptr || !go->IsActive() || hooks.setRendererBounds == nullptr)
        return;
    Matrix4x4f localToWorld, emitterMatrix;
    float rotation[9];
    Vector3f emitterScale, systemScale;
    ComputeEmitterFrame(system, localToWorld, emitterMatrix, rotation, emitterScale, systemScale);
    Vector3f c, e;
    WorldBounds(system, c, e);
    Matrix4x4f move;
    MultiplyMatrices4x4(localToWorld, system.GetPlayback().worldToLocal, move);
    particlebounds_detail::TransformBox(move, c, e);
    const float center[3] = {c.x, c.y, c.z}, extents[3] = {e.x, e.y, e.z};
    hooks.setRendererBounds(system, center, extents);
}

size_t EstimatePopulation(ParticleSystem& system)
{
    const ParticleSystemModules& m = system.GetModules();
    float l0, l1, r0, r1, d0, d1;
    GetMinMaxCurveRange(m.initial.startLifetime, l0, l1);
    GetMinMaxCurveRange(m.emission.rateOverTime, r0, r1);
    GetMinMaxCurveRange(m.emission.rateOverDistance, d0, d1);
    const double base = std::ceil(double(l1) * (double(r1) + double(d1)));
    // NaN, negative and absurd estimates are held to what a reservation can use.
    const double cap = double(ParticleBuffer::kMaxReservation);
    double total = !(base > 0.0) ? 0.0 : std::min(base, cap);
    const int32_t bursts = std::min<int32_t>(std::max<int32_t>(m.emission.m_BurstCount, 0), EmissionModule::kMaxBursts);
    uint64_t largest = 0;
    for (int32_t i = 0; i < bursts; ++i)
    {
        uint64_t sum = m.emission.m_Bursts[i].maxCount;
        for (int32_t j = i + 1; j < bursts; ++j)
        {
            if (!(m.emission.m_Bursts[j].time <= m.emission.m_Bursts[i].time + l1))
                break;
            sum += m.emission.m_Bursts[j].maxCount;
        }
        largest = std::max(largest, sum);
    }
    total += double(largest);
    return size_t(std::min(total, cap * 2.0));
}

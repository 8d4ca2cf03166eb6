// The collision module's behaviour: the step's planes, plane and world detection (the physics
// queries with the query window and the collision cache), and the answer to each hit (bounce,
// dampen, lifetime loss, kill speeds, collision sub-emitters, events). Runs inside the system's
// update; the planes are built on the main thread, where the plane transforms may be read.
#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include "engine/core/containers/CollisionCellCache.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/core/threads/Thread.h"
#include "engine/object/ModuleInterfaces.h"
#include "engine/object/Object.h"
#include "engine/object/transform/Transform.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/ParticleSystemModules.h"
#include "engine/particles/ParticleSystemScripting.h"
#include "engine/particles/ParticleSystemUpdate.h"
#include "engine/particles/modules/ParticleCollisionServices.h"

namespace particlecollision_detail
{
// The float just above 100 (bits 0x42C80001): dead, removed by the core.
const float kKilledPercent = 100.00001f;
// Hits answered with stack buffers up to this many; more go to temporary memory.
const size_t kStackHits = 496;

struct Parameters
{
    const MinMaxCurve* bounce;
    const MinMaxCurve* lifetimeLoss;
    const MinMaxCurve* dampen;
    float minKillSpeedSquared;
    float maxKillSpeedSquared;
    float radiusFactor;
    CollisionCellCache* cache;
    IRaycast* raycast;
    IPhysics2D* physics2D;
    float voxelSize;
    bool world;
    ParticleCollisionParameters settings;
};

Vector3f Load(const dynamic_array<float>* a, size_t i)
{
    return Vector3f(a[0][i], a[1][i], a[2][i]);
}

Vector3f Vec(const float v[3])
{
    return Vector3f(v[0], v[1], v[2]);
}

void Put(float out[3], const Vector3f& v)
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

// The 3x3 part of a matrix times a vector.
Vector3f Rotate3x3(const Matrix4x4f& m, const Vector3f& v)
{
    return Vector3f(m.Get(0, 0) * v.x + m.Get(0, 1) * v.y + m.Get(0, 2) * v.z,
                    m.Get(1, 0) * v.x + m.Get(1, 1) * v.y + m.Get(1, 2) * v.z,
                    m.Get(2, 0) * v.x + m.Get(2, 1) * v.y + m.Get(2, 2) * v.z);
}

Vector3f Point(const Matrix4x4f& m, const Vector3f& v)
{
    return Rotate3x3(m, v) + Vector3f(m.Get(0, 3), m.Get(1, 3), m.Get(2, 3));
}

// Size times the radius factor: x, or the largest axis with 3D sizes.
float ParticleRadius(const ParticleBuffer& b, size_t i, float radiusFactor)
{
    const dynamic_array<float>* sizes = b.usesCurrentSize ? b.size : b.startSize;
    float s = sizes[0][i];
    if (b.uses3DSize)
        s = std::max(s, std::max(sizes[1][i], sizes[2][i]));
    return s * radiusFactor;
}

Vector3f TotalVelocity(const ParticleBuffer& b, size_t i)
{
    return Load(b.velocity, i) + Load(b.animatedVelocity, i);
}

void NormalisePlane(CollisionPlane& plane)
{
    const Vector3f n = Vec(plane.normal);
    const float l = Magnitude(n);
    if (!(l > 0.0f))
        return;
    Put(plane.normal, n / l);
    plane.distance /= l;
}

// Four particles at a time: for each plane in order, the lanes still free that lie within their
// radius in front of it (or behind it) and do not move along it take that plane; the compiler
// keeps the lane loops in vector registers. Only lanes with a plane make hits.
// Appends the hit of particle i against its chosen plane.
void PushPlaneHit(dynamic_array<ParticleWorldCollision>& hits, const CollisionPlane& plane, size_t i, const float p[3],
                  const float V[3], float along, float speed, float radius)
{
    const float f = -(along - radius) / speed;
    hits.resize_uninitialized(hits.size() + 1);
    ParticleWorldCollision& hit = hits.back();
    hit.particleIndex = int32_t(i);
    hit.start[0] = p[0], hit.start[1] = p[1], hit.start[2] = p[2];
    hit.direction[0] = V[0], hit.direction[1] = V[1], hit.direction[2] = V[2];
    hit.normal[0] = plane.normal[0], hit.normal[1] = plane.normal[1], hit.normal[2] = plane.normal[2];
    hit.point[0] = p[0] + V[0] * f, hit.point[1] = p[1] + V[1] * f, hit.point[2] = p[2] + V[2] * f;
    hit.colliderInstanceID = plane.transform;
    hit.bodyOrColliderInstanceID = plane.transform;
}

// For each particle the first plane (in order) that it lies within its radius in front of, or
// behind, and does not move along; whole blocks of four particles are tested four lanes wide
// (the sums in the scalar order, no fused steps), so blocks without a hit cost a few vector steps.
void FindPlaneCollisions(dynamic_array<ParticleWorldCollision>& hits, const ParticleUpdateContext& context,
                         const Parameters& parameters, const ParticleBuffer& b, size_t first)
{
    const dynamic_array<CollisionPlane>& planes = context.collisionPlanes;
    if (planes.empty())
        return;
    const size_t count = b.GetCount();
    const size_t planeCount = planes.size();
    const float* P[3] = {b.position[0].data(), b.position[1].data(), b.position[2].data()};
    const float* Vk[3] = {b.velocity[0].data(), b.velocity[1].data(), b.velocity[2].data()};
    const float* A[3] = {b.animatedVelocity[0].data(), b.animatedVelocity[1].data(), b.animatedVelocity[2].data()};
    const dynamic_array<float>* sizes = b.usesCurrentSize ? b.size : b.startSize;
    const float* S[3] = {sizes[0].data(), b.uses3DSize ? sizes[1].data() : nullptr,
                         b.uses3DSize ? sizes[2].data() : nullptr};
    const float radiusFactor = parameters.radiusFactor;
    auto radiusOf = [&](size_t i) {
        float s = S[0][i];
        if (S[1] != nullptr)
            s = std::max(s, std::max(S[1][i], S[2][i]));
        return s * radiusFactor;
    };
    auto scalar = [&](size_t i) {
        const float p[3] = {P[0][i], P[1][i], P[2][i]};
        const float V[3] = {Vk[0][i] + A[0][i], Vk[1][i] + A[1][i], Vk[2][i] + A[2][i]};
        const float r = radiusOf(i);
        for (size_t k = 0; k < planeCount; ++k)
        {
            const CollisionPlane& plane = planes[k];
            const float w = plane.normal[0] * p[0] + plane.normal[1] * p[1] + plane.normal[2] * p[2] + plane.distance;
            if (r < w)
                continue;
            const float t = plane.normal[0] * V[0] + plane.normal[1] * V[1] + plane.normal[2] * V[2];
            if (t == 0.0f)
                continue;
            PushPlaneHit(hits, plane, i, p, V, w, t, r);
            return;
        }
    };
    size_t i = first;
#if defined(__SSE2__)
    const __m128 zero = _mm_setzero_ps();
    const __m128 factor = _mm_set1_ps(radiusFactor);
    for (; i + 4 <= count; i += 4)
    {
        const __m128 X = _mm_loadu_ps(P[0] + i), Y = _mm_loadu_ps(P[1] + i), Z = _mm_loadu_ps(P[2] + i);
        const __m128 U = _mm_add_ps(_mm_loadu_ps(Vk[0] + i), _mm_loadu_ps(A[0] + i));
        const __m128 V = _mm_add_ps(_mm_loadu_ps(Vk[1] + i), _mm_loadu_ps(A[1] + i));
        const __m128 W = _mm_add_ps(_mm_loadu_ps(Vk[2] + i), _mm_loadu_ps(A[2] + i));
        __m128 size = _mm_loadu_ps(S[0] + i);
        if (S[1] != nullptr)
            size = _mm_max_ps(size, _mm_max_ps(_mm_loadu_ps(S[1] + i), _mm_loadu_ps(S[2] + i)));
        const __m128 R = _mm_mul_ps(size, factor);
        __m128 free = _mm_castsi128_ps(_mm_set1_epi32(-1));
        __m128 alongV = zero, speedV = zero;
        __m128i chosenV = _mm_set1_epi32(-1);
        bool any = false;
        for (size_t k = 0; k < planeCount; ++k)
        {
            const CollisionPlane& plane = planes[k];
            const __m128 nx = _mm_set1_ps(plane.normal[0]), ny = _mm_set1_ps(plane.normal[1]);
            const __m128 nz = _mm_set1_ps(plane.normal[2]);
            const __m128 dist = _mm_add_ps(
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, X), _mm_mul_ps(ny, Y)), _mm_mul_ps(nz, Z)), _mm_set1_ps(plane.distance));
            const __m128 near = _mm_and_ps(free, _mm_cmpnlt_ps(R, dist));
            if (_mm_movemask_ps(near) == 0)
                continue;
            const __m128 t = _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, U), _mm_mul_ps(ny, V)), _mm_mul_ps(nz, W));
            const __m128 take = _mm_and_ps(near, _mm_cmpneq_ps(t, zero));
            if (_mm_movemask_ps(take) == 0)
                continue;
            any = true;
            alongV = _mm_or_ps(_mm_and_ps(take, dist), _mm_andnot_ps(take, alongV));
            speedV = _mm_or_ps(_mm_and_ps(take, t), _mm_andnot_ps(take, speedV));
            const __m128i takeI = _mm_castps_si128(take);
            chosenV = _mm_or_si128(_mm_and_si128(takeI, _mm_set1_epi32(int32_t(k))), _mm_andnot_si128(takeI, chosenV));
            free = _mm_andnot_ps(take, free);
        }
        if (!any)
            continue;
        float along[4], speed[4], radius[4];
        int32_t chosen[4];
        _mm_storeu_ps(along, alongV);
        _mm_storeu_ps(speed, speedV);
        _mm_storeu_ps(radius, R);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(chosen), chosenV);
        for (size_t j = 0; j < 4; ++j)
        {
            if (chosen[j] < 0)
                continue;
            const size_t k = i + j;
            const float p[3] = {P[0][k], P[1][k], P[2][k]};
            const float Vl[3] = {Vk[0][k] + A[0][k], Vk[1][k] + A[1][k], Vk[2][k] + A[2][k]};
            PushPlaneHit(hits, planes[size_t(chosen[j])], k, p, Vl, along[j], speed[j], radius[j]);
        }
    }
#endif
    for (; i < count; ++i)
        scalar(i);
}

void FindCachedCollisions(dynamic_array<ParticleWorldCollision>& hits, const ParticleUpdateContext& context,
                          const Parameters& parameters, const ParticleBuffer& b, size_t a, size_t e,
                          const float stepLengths[4])
{
    const bool local = context.settings->moveWithTransform != 1;
    const Matrix4x4f& toWorld = context.playback->localToWorld;
    for (size_t i = a; i < e; ++i)
    {
        Vector3f current = Load(b.position, i);
        Vector3f start = current - TotalVelocity(b, i) * stepLengths[(i - a) & 3];
        if (local)
        {
            start = Point(toWorld, start);
            current = Point(toWorld, current);
        }
        const Vector3f direction = current - start;
        Vector3f normal, point;
        int32_t collider = 0, receiver = 0;
        if (!parameters.cache->Find(start, direction, normal, point, collider, receiver, parameters.voxelSize))
            continue;
        ParticleWorldCollision hit;
        hit.particleIndex = int32_t(i);
        Put(hit.start, start);
        Put(hit.direction, direction);
        Put(hit.normal, normal);
        Put(hit.point, point);
        hit.colliderInstanceID = collider;
        hit.bodyOrColliderInstanceID = receiver;
        hits.push_back(hit);
    }
}

// The rotation part of a world-to-local matrix for normals (its first two columns made
// orthonormal); the identity when they collapse.
void NormalRotation(const Matrix4x4f& m, Vector3f out[3])
{
    const Vector3f c0(m.Get(0, 0), m.Get(1, 0), m.Get(2, 0));
    const Vector3f c1(m.Get(0, 1), m.Get(1, 1), m.Get(2, 1));
    const Vector3f bRaw = c1 - c0 * Dot(c0, c1);
    const float l0 = Magnitude(c0), lb = Magnitude(bRaw);
    if (!(l0 > 1e-30f) || !(lb > 1e-30f))
    {
        out[0] = Vector3f(1, 0, 0);
        out[1] = Vector3f(0, 1, 0);
        out[2] = Vector3f(0, 0, 1);
        return;
    }
    out[0] = c0 / l0;
    out[1] = bRaw / lb;
    out[2] = Cross(out[0], out[1]);
}

template <class ForceRecord>
void KeepForces(ParticleSystemPlayback& p, const dynamic_array<ForceRecord>& forces, bool physics2D)
{
    if (forces.empty())
        return;
    if (p.raycastBatchPending && p.raycastBatch2D != physics2D)
        p.raycastBatch.clear();
    if (!p.raycastBatchPending)
        p.raycastBatch.clear();
    const size_t bytes = forces.size() * sizeof(ForceRecord);
    const size_t at = p.raycastBatch.size();
    p.raycastBatch.resize_uninitialized(at + bytes);
    std::memcpy(p.raycastBatch.data() + at, forces.data(), bytes);
    p.raycastBatchPending = true;
    p.raycastBatch2D = physics2D;
}

void FindWorldCollisions(dynamic_array<ParticleWorldCollision>& hits, ParticleUpdateContext& context,
                         const Parameters& parameters, const ParticleBuffer& b, size_t first, const float stepLengths[4])
{
    ParticleSystemPlayback& p = *context.playback;
    const int64_t count = int64_t(b.GetCount());
    const int64_t length = int64_t(std::min<uint64_t>(p.collisionRaycastBudget, uint64_t(INT64_MAX / 4)));
    const int64_t next = p.collisionWindowStart;
    const int64_t windowStart =
        parameters.cache != nullptr ? (next < count ? std::max(next, int64_t(first)) : int64_t(first)) : int64_t(first);
    const int64_t windowEnd = parameters.cache != nullptr ? std::min(count, windowStart + length) : count;
    const int64_t covered = std::max<int64_t>(windowEnd - windowStart, 0);
    p.collisionWindowStart = windowStart + length;
    p.collisionRaycastBudget = covered < length ? uint64_t((length - covered + 3) & ~int64_t(3)) : 0;

    const bool local = context.settings->moveWithTransform != 1;
    const size_t hitsBefore = hits.size();
    if (covered > 0)
    {
        const size_t blockCount = size_t(covered + 3) / 4;
        dynamic_array<ParticleSweepBlock> blocks(kMemTempJobAlloc);
        blocks.resize_uninitialized(blockCount);
        const float ahead = std::max(4.0f * parameters.voxelSize, parameters.voxelSize);
        for (size_t g = 0; g < blockCount; ++g)
        {
            ParticleSweepBlock& block = blocks[g];
            for (int lane = 0; lane < 4; ++lane)
            {
                const int64_t k = windowStart + int64_t(g * 4) + lane;
                if (k >= windowEnd)
                {
                    // Padding: lane 0's segment, an index the query skips.
                    block.index[lane] = int32_t(windowEnd);
                    block.startX[lane] = block.startX[0], block.startY[lane] = block.startY[0];
                    block.startZ[lane] = block.startZ[0];
                    block.endX[lane] = block.endX[0], block.endY[lane] = block.endY[0], block.endZ[lane] = block.endZ[0];
                    block.radius[lane] = block.radius[0];
                    continue;
                }
                const size_t i = size_t(k);
                const Vector3f position = Load(b.position, i);
                Vector3f start = position - TotalVelocity(b, i) * stepLengths[lane];
                Vector3f end = position;
                if (parameters.cache != nullptr)
                {
                    const Vector3f d = position - start;
                    const float d2 = SqrMagnitude(d);
                    const Vector3f e = d2 > 1e-30f ? d / std::sqrt(d2) : Vector3f(0, 0, 0);
                    end = start + e * ahead;
                }
                if (local)
                {
                    start = Point(p.localToWorld, start);
                    end = Point(p.localToWorld, end);
                }
                block.index[lane] = int32_t(k);
                block.startX[lane] = start.x, block.startY[lane] = start.y, block.startZ[lane] = start.z;
                block.endX[lane] = end.x, block.endY[lane] = end.y, block.endZ[lane] = end.z;
                block.radius[lane] = ParticleRadius(b, i, parameters.radiusFactor);
            }
        }
        if (parameters.raycast != nullptr)
        {
            dynamic_array<ParticleForceRecord> forces(kMemTempJobAlloc);
            parameters.raycast->SweepParticlesAgainstWorld(stepLengths, blocks.data(), int(blockCount), int(windowEnd),
                                                           parameters.settings, &hits, &forces);
            KeepForces(p, forces, false);
        }
        else if (parameters.physics2D != nullptr)
        {
            dynamic_array<ParticleForceRecord2D> forces(kMemTempJobAlloc);
            parameters.physics2D->FindParticleCollisions(stepLengths, blocks.data(), int(blockCount), int(windowEnd),
                                                         parameters.settings, &hits, &forces);
            KeepForces(p, forces, true);
        }
    }
    // The cache is keyed and filled in world space (a local system's transform may move between
    // frames); every hit, new or cached, goes into simulation space at the end.
    if (parameters.cache != nullptr)
    {
        for (size_t h = hitsBefore; h < hits.size(); ++h)
        {
            const ParticleWorldCollision& hit = hits[h];
            parameters.cache->Insert(Vec(hit.start), Vec(hit.direction), Vec(hit.normal), Vec(hit.point),
                                     hit.colliderInstanceID, hit.bodyOrColliderInstanceID, parameters.voxelSize);
        }
        if (windowStart > int64_t(first))
            FindCachedCollisions(hits, context, parameters, b, first, size_t(windowStart), stepLengths);
        if (windowEnd < count)
            FindCachedCollisions(hits, context, parameters, b, size_t(std::max<int64_t>(windowEnd, int64_t(first))),
                                 size_t(count), stepLengths);
    }
    if (local && hits.size() > hitsBefore)
    {
        Vector3f rotation[3];
        NormalRotation(p.worldToLocal, rotation);
        for (size_t h = hitsBefore; h < hits.size(); ++h)
        {
            ParticleWorldCollision& hit = hits[h];
            Put(hit.point, Point(p.worldToLocal, Vec(hit.point)));
            const Vector3f n = Vec(hit.normal);
            Put(hit.normal, rotation[0] * n.x + rotation[1] * n.y + rotation[2] * n.z);
        }
    }
}

void FindCollisions(dynamic_array<ParticleWorldCollision>& hits, ParticleUpdateContext& context,
                    const Parameters& parameters, const ParticleBuffer& b, size_t first, const float stepLengths[4])
{
    if (!parameters.world)
        FindPlaneCollisions(hits, context, parameters, b, first);
    else if (parameters.raycast != nullptr || parameters.physics2D != nullptr)
        FindWorldCollisions(hits, context, parameters, b, first, stepLengths);
}

// A curve at time 0 for four random values; a constant needs no evaluation.
void EvaluateAtStart(const MinMaxCurve& curve, const float r[4], float out[4])
{
    static const float zero[4] = {0, 0, 0, 0};
    if (curve.GetMode() == kMinMaxCurveConstant)
    {
        for (int j = 0; j < 4; ++j)
            out[j] = curve.scalar;
        return;
    }
    curve.Evaluate4(zero, r, out);
}

void ApplyCollisionResponse(CollisionModule& module, ParticleUpdateContext& context, const Parameters& parameters,
                            ParticleBuffer& b, const dynamic_array<ParticleWorldCollision>& hits,
                            const float stepLengths[4])
{
    const size_t n = hits.size();
    const size_t padded = (n + 3) & ~size_t(3);
    float stackValues[3 * kStackHits];
    dynamic_array<float> heapValues(kMemTempJobAlloc);
    float* values = stackValues;
    if (padded > kStackHits)
    {
        heapValues.resize_uninitialized(3 * padded);
        values = heapValues.data();
    }
    float* keepBounce = values;
    float* loss = values + padded;
    float* keepDampen = values + 2 * padded;
    for (size_t g = 0; g < padded; g += 4)
    {
        float r[3][4], out[4];
        for (int k = 0; k < 3; ++k)
        {
            uint32_t draws[4];
            module.random.Get(draws);
            for (int j = 0; j < 4; ++j)
                r[k][j] = Random01(draws[j]);
        }
        EvaluateAtStart(*parameters.bounce, r[0], out);
        for (int j = 0; j < 4; ++j)
            keepBounce[g + j] = 1.0f - out[j];
        EvaluateAtStart(*parameters.lifetimeLoss, r[1], out);
        for (int j = 0; j < 4; ++j)
            loss[g + j] = out[j];
        EvaluateAtStart(*parameters.dampen, r[2], out);
        for (int j = 0; j < 4; ++j)
            keepDampen[g + j] = 1.0f - out[j];
    }

    const bool events = b.usesCollisionEvents;
    const bool local = context.settings->moveWithTransform != 1;
    const Matrix4x4f& toWorld = context.playback->localToWorld;
    const size_t countAtStart = b.GetCount();
    float* P[3] = {b.position[0].data(), b.position[1].data(), b.position[2].data()};
    float* Vel[3] = {b.velocity[0].data(), b.velocity[1].data(), b.velocity[2].data()};
    const float* An[3] = {b.animatedVelocity[0].data(), b.animatedVelocity[1].data(), b.animatedVelocity[2].data()};
    float* ages = b.lifetimePercent.data();
    for (size_t h = n; h-- > 0;)
    {
        const ParticleWorldCollision& hit = hits[h];
        const size_t i = size_t(hit.particleIndex);
        if (i >= countAtStart)
            continue;
        const Vector3f nrm(hit.normal[0], hit.normal[1], hit.normal[2]);
        Vector3f q(hit.point[0], hit.point[1], hit.point[2]);
        const Vector3f p(P[0][i], P[1][i], P[2][i]);
        const Vector3f A(An[0][i], An[1][i], An[2][i]);
        const Vector3f V = Vector3f(Vel[0][i], Vel[1][i], Vel[2][i]) + A;
        if (parameters.cache != nullptr)
        {
            // The remembered surface must lie on this sub-step's path.
            const Vector3f d = V * stepLengths[0];
            const float k = Dot(nrm, d);
            if (k >= 0.0f || std::fabs(k) < 1.1920929e-7f)
                continue;
            const Vector3f from = p - d;
            const float f = (Dot(nrm, q) - Dot(nrm, from)) / k;
            if (f < 0.0f || f > 1.0f)
                continue;
            q = from + d * f;
        }
        float& age = ages[i];
        age += loss[h] * 100.0f;
        const float speed2 = SqrMagnitude(V);
        if (age > 100.0f || speed2 < parameters.minKillSpeedSquared || speed2 > parameters.maxKillSpeedSquared)
            age = kKilledPercent;
        const float B = keepBounce[h], D = keepDampen[h];
        const Vector3f o = p - q;
        Vector3f R = o - nrm * (2.0f * Dot(o, nrm));
        R = R * D;
        const Vector3f position = q + R - nrm * (Dot(nrm, R) * B);
        Vector3f W = V - nrm * (2.0f * Dot(V, nrm));
        W = W * D;
        W = W - nrm * (Dot(nrm, W) * B) - A;
        P[0][i] = position.x, P[1][i] = position.y, P[2][i] = position.z;
        Vel[0][i] = W.x, Vel[1][i] = W.y, Vel[2][i] = W.z;
        for (size_t j = 0; j < context.collisions.size(); ++j)
        {
            EmissionState emission;
            emission.random.SetSeed(context.settings->randomSeed);
            SpawnSubEmitterRequest(emission, *context.collisions[j].system, context, b, kParticleSubEmitterCollision,
                                   int(j), i, 0.0001f, 0.0001f, 1.0f);
        }
        if (events && hit.colliderInstanceID != 0)
        {
            CollisionEvent e;
            e.values[0] = local ? Point(toWorld, q) : q;
            e.values[1] = local ? Rotate3x3(toWorld, nrm) : nrm;
            e.values[2] = local ? Rotate3x3(toWorld, V) : V;
            e.colliderInstanceID = hit.colliderInstanceID;
            e.receiverInstanceID = hit.bodyOrColliderInstanceID;
            b.collisionEvents.push_back(e);
        }
    }
    if (b.GetCount() != countAtStart)
        b.SetCount(countAtStart);
}
} // namespace particlecollision_detail

CollisionModule::~CollisionModule()
{
    if (collisionCache != nullptr)
        QUARN_DELETE(collisionCache, kMemParticles);
}

void CollisionModule::PrepareStep(ParticleUpdateContext& context)
{
    if (collisionCache == nullptr && type == 1 && quality > 0)
        collisionCache = QUARN_NEW(CollisionCellCache, kMemParticles)();
    context.collisionPlanes.clear();
    if (type != 0)
        return;
    for (const auto& ref : planes)
    {
        Object* o = ref.instanceID != 0 ? FindObjectInInstanceIDMap(ref.instanceID) : nullptr;
        if (o == nullptr || !o->Is<Transform>())
            continue;
        const Transform& t = *static_cast<Transform*>(o);
        const Vector3f position = t.GetPosition();
        const Quaternionf r = t.GetRotation();
        CollisionPlane plane;
        const Vector3f n(2.0f * (r.x * r.y - r.w * r.z), 1.0f - 2.0f * (r.x * r.x + r.z * r.z),
                         2.0f * (r.y * r.z + r.w * r.x));
        particlecollision_detail::Put(plane.normal, n);
        plane.distance = -Dot(n, position);
        plane.transform = t.GetInstanceID();
        particlecollision_detail::NormalisePlane(plane);
        context.collisionPlanes.push_back(plane);
    }
}

void CollisionModule::TransformPlanesToSimulationSpace(ParticleUpdateContext& context) const
{
    namespace d = particlecollision_detail;
    if (type != 0 || context.settings->moveWithTransform == 1)
        return;
    const Matrix4x4f& m = context.playback->worldToLocal;
    for (CollisionPlane& plane : context.collisionPlanes)
    {
        const Vector3f n = d::Vec(plane.normal);
        Vector3f n2 = d::Rotate3x3(m, n);
        const float l = Magnitude(n2);
        n2 = l > 1e-5f ? n2 / l : Vector3f(0, 0, 1);
        const Vector3f P = d::Point(m, n * (-plane.distance));
        d::Put(plane.normal, n2);
        plane.distance = -Dot(P, n2);
        d::NormalisePlane(plane);
    }
}

void CollisionModule::ReleasePlanes(ParticleUpdateContext& context)
{
    context.collisionPlanes.clear_dealloc();
}

void CollisionModule::Update(ParticleUpdateContext& context, ParticleBuffer& b, size_t first, const float stepLengths[4])
{
    namespace d = particlecollision_detail;
    if (first >= b.GetCount())
        return;
    b.SetCollisionEventsUsed(collisionMessages);
    d::Parameters parameters;
    parameters.bounce = &m_Bounce;
    parameters.lifetimeLoss = &m_EnergyLossOnCollision;
    parameters.dampen = &m_Dampen;
    parameters.minKillSpeedSquared = minKillSpeed * minKillSpeed;
    parameters.maxKillSpeedSquared = maxKillSpeed * maxKillSpeed;
    parameters.radiusFactor = radiusScale * 0.5f;
    parameters.cache = type == 1 && quality >= 1 ? collisionCache : nullptr;
    parameters.raycast = collisionMode == 0 ? GetIRaycast() : nullptr;
    parameters.physics2D = collisionMode == 1 ? GetIPhysics2D() : nullptr;
    parameters.voxelSize = voxelSize;
    parameters.world = type != 0;
    parameters.settings.layerMask = int32_t(collidesWith.m_Bits);
    parameters.settings.maxCandidates = maxCollisionShapes;
    parameters.settings.colliderForce = colliderForce;
    parameters.settings.collideWithDynamic = quality <= 0 && collidesWithDynamic ? 1 : 0;
    parameters.settings.forceBySize = multiplyColliderForceByParticleSize ? 1 : 0;
    parameters.settings.forceBySpeed = multiplyColliderForceByParticleSpeed ? 1 : 0;
    parameters.settings.forceByAngle = multiplyColliderForceByCollisionAngle ? 1 : 0;
    // A cache asked for but not made yet (the preparation did not run): world queries answer
    // every particle this step.
    dynamic_array<ParticleWorldCollision> hits(kMemTempJobAlloc);
    // Room for at least 32 hits (or every particle, when fewer), in steps that keep regrowth rare.
    hits.reserve(std::min<size_t>(b.GetCount(), std::max<size_t>(32, b.GetCount() / 8)));
    d::FindCollisions(hits, context, parameters, b, first, stepLengths);
    if (hits.empty())
        return;
    d::ApplyCollisionResponse(*this, context, parameters, b, hits, stepLengths);
    if (b.usesCollisionEvents)
        std::stable_sort(b.collisionEvents.begin(), b.collisionEvents.end(),
                         [](const CollisionEvent& x, const CollisionEvent& y) {
                             return x.receiverInstanceID < y.receiverInstanceID;
                         });
}

namespace particlecollision_detail
{
void Prepare(ParticleUpdateContext& context)
{
    context.system->GetModules().collision.PrepareStep(context);
}

void PrepareUpdate(ParticleUpdateContext& context)
{
    context.system->GetModules().collision.TransformPlanesToSimulationSpace(context);
}

void Step(ParticleUpdateContext& context, size_t first, float step)
{
    const float steps[4] = {step, step, step, step};
    context.system->GetModules().collision.Update(context, context.system->GetParticles(), first, steps);
}

void TriggerStep(ParticleUpdateContext& context, size_t first, float step)
{
    const float steps[4] = {step, step, step, step};
    context.system->GetModules().trigger.Update(context, context.system->GetParticles(), first, steps);
}

void End(ParticleUpdateContext& context)
{
    CollisionModule::ReleasePlanes(context);
    // A step run on the main thread (an explicit simulate) hands its forces over at once: a
    // body named in them could be destroyed before the next frame's update.
    if (context.playback->raycastBatchPending && CurrentThreadIsMainThread())
        SubmitParticleCollisionForces(*context.system, context.playback->raycastBatch2D);
}
} // namespace particlecollision_detail

void SubmitParticleCollisionForces(ParticleSystem& system, bool)
{
    ParticleSystemPlayback& p = system.GetPlayback();
    if (!p.raycastBatchPending)
        return;
    p.raycastBatchPending = false;
    if (p.raycastBatch2D)
    {
        if (IPhysics2D* physics = GetIPhysics2D())
            physics->ApplyParticleForces(reinterpret_cast<const ParticleForceRecord2D*>(p.raycastBatch.data()),
                                         p.raycastBatch.size() / sizeof(ParticleForceRecord2D));
    }
    else if (IRaycast* raycast = GetIRaycast())
        raycast->ApplyParticleCollisionForces(reinterpret_cast<const ParticleForceRecord*>(p.raycastBatch.data()),
                                              p.raycastBatch.size() / sizeof(ParticleForceRecord));
    p.raycastBatch.clear();
}

void InstallParticleCollisionServices()
{
    namespace d = particlecollision_detail;
    ParticleModuleServices& s = GetParticleModuleServices();
    s.collisionPrepare = &d::Prepare;
    s.collisionPrepareUpdate = &d::PrepareUpdate;
    s.collisionUpdate = &d::Step;
    s.collisionEnd = &d::End;
    s.triggerUpdate = &d::TriggerStep;
    s.submitRaycastBatch = &SubmitParticleCollisionForces;
}

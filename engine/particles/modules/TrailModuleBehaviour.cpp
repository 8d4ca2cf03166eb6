// Trails: per particle a ring of points stamped with the module's own clock, recorded once the
// particle has moved far enough and dropped once older than the point lifetime.
#include <algorithm>
#include <cstring>
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/ParticleSystemModules.h"
#include "engine/particles/ParticleSystemUpdate.h"

namespace trailmodule_detail
{
const uint32_t kRandomLifetime = 0x34BBAB1Bu;
const uint32_t kRandomRatio = 0x8ABFF360u;

void ClearAll(ParticleTrailData& t, size_t count)
{
    const size_t n = std::min(count, t.headIndex.size());
    for (size_t i = 0; i < n; ++i)
    {
        t.headIndex[i] = uint64_t(t.ringLength - 1);
        t.startIndex[i] = 0;
        t.pointCount[i] = 0;
    }
}
} // namespace trailmodule_detail

void TrailModule::Update(ParticleUpdateContext& context, ParticleBuffer& ps, size_t first, float step)
{
    namespace d = trailmodule_detail;
    ParticleTrailData& t = ps.trailData;
    const size_t count = std::min(ps.GetCount(), t.pointCount.size());
    if (trailResetPending)
    {
        d::ClearAll(t, ps.GetCount());
        trailResetPending = false;
    }
    clock += step;
    if (count == 0 || t.particleCapacity < count)
        return;
    const bool toWorld = worldSpace && context.settings->moveWithTransform != 1;
    const Matrix4x4f& localToWorld = context.playback->localToWorld;
    const dynamic_array<float>* sizes = ps.usesCurrentSize ? ps.size : ps.startSize;
    const bool size3D = ps.uses3DSize;
    const float minDistance2 = minVertexDistance * minVertexDistance;
    for (size_t p = first; p < count; ++p)
    {
        const uint32_t seed = ps.randomSeed[p];
        float L = lifetime.Evaluate(ps.lifetimePercent[p] * 0.01f, ParticleRandom01(seed, d::kRandomLifetime));
        if (sizeAffectsLifetime)
        {
            float s = sizes[0][p];
            if (size3D)
                s = std::max(s, std::max(sizes[1][p], sizes[2][p]));
            L *= s;
        }
        // An invStartLifetime of 0 gives points that never expire by age.
        const float keep = L / ps.invStartLifetime[p];
        const uint64_t ring = uint64_t(t.ringLength);
        while (t.pointCount[p] > 0)
        {
            const float* oldest = t.Point(p, t.startIndex[p]);
            if (!(clock > oldest[3] + keep))
                break;
            t.startIndex[p] = (t.startIndex[p] + 1) % ring;
            --t.pointCount[p];
        }
        if (ratio == 0.0f || ParticleRandom01(seed, d::kRandomRatio) > ratio || ps.lifetimePercent[p] >= 100.0f)
            continue;
        Vector3f point(ps.position[0][p], ps.position[1][p], ps.position[2][p]);
        if (toWorld)
            point = localToWorld.MultiplyPoint3(point);
        if (t.pointCount[p] > 0)
        {
            const float* newest = t.Point(p, t.headIndex[p]);
            const float dx = point.x - newest[0], dy = point.y - newest[1], dz = point.z - newest[2];
            if (!(dx * dx + dy * dy + dz * dz > minDistance2))
                continue;
        }
        if (t.pointCount[p] >= uint64_t(t.ringLength))
            t.Resize(t.particleCapacity, t.ringLength * 2, ps.GetCount());
        const uint64_t length = uint64_t(t.ringLength);
        // The store at its cap: the oldest point makes room.
        if (t.pointCount[p] >= length)
        {
            t.startIndex[p] = (t.startIndex[p] + 1) % length;
            --t.pointCount[p];
        }
        t.headIndex[p] = (t.headIndex[p] + 1) % length;
        float* at = t.Point(p, t.headIndex[p]);
        at[0] = point.x;
        at[1] = point.y;
        at[2] = point.z;
        at[3] = clock;
        ++t.pointCount[p];
    }
}

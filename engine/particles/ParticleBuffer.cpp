#include "engine/particles/ParticleBuffer.h"
#include "engine/core/log/Log.h"
#include <algorithm>
#include <cstring>

namespace particlebuffer_detail
{
size_t RoundUp(size_t v, size_t step)
{
    return (v + step - 1) / step * step;
}

// The capacity a growth to `needed` takes: half as much again as now (never past the most one
// system holds), so a step adding particles one group at a time grows its arrays a few dozen
// times, not once per group (growing by the group alone copies a million-particle burst once per
// group: quadratic, minutes of copying).
size_t GrownCapacity(size_t current, size_t needed, size_t step)
{
    const size_t most = RoundUp(size_t(ParticleBuffer::kMaxParticles) + 4, step);
    const size_t grown = std::min(current + current / 2, most);
    return RoundUp(std::max(needed, grown), step);
}
} // namespace particlebuffer_detail

// ---- trail store ----

void ParticleTrailData::Resize(size_t particles, int32_t newRingLength, size_t liveParticles)
{
    const int32_t wanted = newRingLength < 0 ? std::max(ringLength, int32_t(4)) : std::max(newRingLength, int32_t(1));
    const size_t fitting = particles > 0 ? std::max<size_t>(kMaxPoints / particles, 1) : size_t(wanted);
    const int32_t ring = int32_t(std::min<size_t>(size_t(wanted), fitting));
    if (ring < wanted && !shortenedByCap)
    {
        // Said once for the store, as the other caps say theirs.
        shortenedByCap = true;
        ErrorStringMsg("Particle trails are shortened to %d points each: %zu particles hold at most %zu trail points",
                       int(ring), particles, kMaxPoints);
    }
    // Nothing changes (a full ring asking to grow past the cap): the store stays as it is rather
    // than being copied whole for every new point.
    if (ring == ringLength && particles == particleCapacity && points.size() == particles * size_t(ring) * 4)
        return;
    dynamic_array<float> store(kMemDynamicArray);
    store.resize_initialized(particles * size_t(ring) * 4, 0.0f, true);
    const size_t live = std::min(liveParticles, std::min(particles, particleCapacity));
    for (size_t p = 0; p < live && p < pointCount.size(); ++p)
    {
        // Oldest point to ring index 0; a shorter ring keeps the newest points.
        uint64_t n = std::min<uint64_t>(pointCount[p], uint64_t(ringLength));
        const uint64_t skip = n > uint64_t(ring) ? n - uint64_t(ring) : 0;
        const uint64_t kept = n - skip;
        for (uint64_t k = 0; k < kept; ++k)
        {
            const uint64_t from = (startIndex[p] + skip + k) % uint64_t(ringLength);
            std::memcpy(store.data() + (p * size_t(ring) + k) * 4, points.data() + (p * size_t(ringLength) + from) * 4,
                        4 * sizeof(float));
        }
        pointCount[p] = kept;
        startIndex[p] = 0;
        headIndex[p] = kept == 0 ? uint64_t(ring - 1) : (kept - 1) % uint64_t(ring);
    }
    points.swap(store);
    ringLength = ring;
    particleCapacity = particles;
}

// ---- buffer ----

ParticleBuffer::ParticleBuffer() = default;
ParticleBuffer::~ParticleBuffer() = default;

template <class F>
void ParticleBuffer::ForEachFloatArray(F&& f)
{
    for (int i = 0; i < 3; ++i)
    {
        f(position[i]);
        f(velocity[i]);
        f(animatedVelocity[i]);
        if (usesInitialVelocity)
            f(initialVelocity[i]);
        if (usesAxisOfRotation)
            f(axisOfRotation[i]);
        if (usesNoiseSum)
            f(noiseSum[i]);
        if (usesNoiseImpulse)
            f(noiseImpulse[i]);
    }
    f(rotation[2]);
    if (uses3DRotation)
    {
        f(rotation[0]);
        f(rotation[1]);
    }
    if (usesRotationalSpeed)
    {
        f(rotationalSpeed[2]);
        if (uses3DRotation)
        {
            f(rotationalSpeed[0]);
            f(rotationalSpeed[1]);
        }
    }
    f(startSize[0]);
    if (uses3DSize)
    {
        f(startSize[1]);
        f(startSize[2]);
    }
    if (usesCurrentSize)
    {
        f(size[0]);
        if (uses3DSize)
        {
            f(size[1]);
            f(size[2]);
        }
    }
    f(lifetimePercent);
    f(invStartLifetime);
    for (int i = 0; i < emitAccumulatorCount && i < 2; ++i)
        f(emitAccumulator[i]);
    for (int i = 0; i < 4; ++i)
    {
        if (usesCustomData1)
            f(customData1[i]);
        if (usesCustomData2)
            f(customData2[i]);
    }
}

void ParticleBuffer::Reserve(size_t capacity)
{
    if (capacity <= m_Capacity)
        return;
    ForEachFloatArray([capacity](dynamic_array<float>& a) { a.reserve(capacity); });
    color.reserve(capacity);
    randomSeed.reserve(capacity);
    if (usesLightBits && lightBits.GetBitCount() < capacity)
        lightBits.Resize(capacity);
    if (usesTriggerBits && triggerBits.GetBitCount() < capacity)
        triggerBits.Resize(capacity);
    if (usesTrails)
    {
        trailData.headIndex.reserve(capacity);
        trailData.startIndex.reserve(capacity);
        trailData.pointCount.reserve(capacity);
        if (trailData.particleCapacity < capacity)
            trailData.Resize(capacity, -1, m_Count);
    }
    m_Capacity = capacity;
    ++m_Growths;
}

void ParticleBuffer::SetCount(size_t count)
{
    const size_t old = m_Count;
    if (count > m_Capacity)
        Reserve(particlebuffer_detail::GrownCapacity(m_Capacity, count, kCapacityStep));
    ForEachFloatArray([count](dynamic_array<float>& a) { a.resize_uninitialized(count); });
    color.resize_uninitialized(count);
    randomSeed.resize_uninitialized(count);
    if (usesLightBits && lightBits.GetBitCount() < count)
        lightBits.Resize(count);
    if (usesTriggerBits && triggerBits.GetBitCount() < count)
        triggerBits.Resize(count);
    if (usesTrails)
    {
        trailData.headIndex.resize_uninitialized(count);
        trailData.startIndex.resize_uninitialized(count);
        trailData.pointCount.resize_uninitialized(count);
        if (trailData.particleCapacity < count)
            trailData.Resize(std::max(count, m_Capacity), -1, old);
        for (size_t i = old; i < count; ++i)
        {
            trailData.headIndex[i] = uint64_t(trailData.ringLength - 1);
            trailData.startIndex[i] = 0;
            trailData.pointCount[i] = 0;
        }
    }
    if (usesCustomData1 || usesCustomData2)
        for (int k = 0; k < 4; ++k)
            for (size_t i = old; i < count; ++i)
            {
                if (usesCustomData1)
                    customData1[k][i] = 0.0f;
                if (usesCustomData2)
                    customData2[k][i] = 0.0f;
            }
    m_Count = count;
}

void ParticleBuffer::ResizeFloat(dynamic_array<float>& a, float fill)
{
    a.reserve(m_Capacity);
    a.clear();
    a.resize_initialized(m_Count, fill);
}

void ParticleBuffer::EnableAxisOfRotation()
{
    if (usesAxisOfRotation)
        return;
    usesAxisOfRotation = true;
    ResizeFloat(axisOfRotation[0], 0.0f);
    ResizeFloat(axisOfRotation[1], 1.0f);
    ResizeFloat(axisOfRotation[2], 0.0f);
}

void ParticleBuffer::EnableRotationalSpeed()
{
    if (usesRotationalSpeed)
        return;
    usesRotationalSpeed = true;
    ResizeFloat(rotationalSpeed[2], 0.0f);
    if (uses3DRotation)
    {
        ResizeFloat(rotationalSpeed[0], 0.0f);
        ResizeFloat(rotationalSpeed[1], 0.0f);
    }
}

void ParticleBuffer::Enable3DRotation()
{
    if (uses3DRotation)
        return;
    uses3DRotation = true;
    ResizeFloat(rotation[0], 0.0f);
    ResizeFloat(rotation[1], 0.0f);
    if (usesRotationalSpeed)
    {
        ResizeFloat(rotationalSpeed[0], 0.0f);
        ResizeFloat(rotationalSpeed[1], 0.0f);
    }
}

void ParticleBuffer::Enable3DSize()
{
    if (uses3DSize)
        return;
    uses3DSize = true;
    for (int axis = 1; axis < 3; ++axis)
    {
        startSize[axis].reserve(m_Capacity);
        startSize[axis].assign(startSize[0].begin(), startSize[0].end());
        if (usesCurrentSize)
        {
            size[axis].reserve(m_Capacity);
            size[axis].assign(size[0].begin(), size[0].end());
        }
    }
}

void ParticleBuffer::EnableCurrentSize()
{
    if (usesCurrentSize)
        return;
    usesCurrentSize = true;
    ResizeFloat(size[0], 0.0f);
    if (uses3DSize)
    {
        ResizeFloat(size[1], 0.0f);
        ResizeFloat(size[2], 0.0f);
    }
}

void ParticleBuffer::EnableInitialVelocity()
{
    if (usesInitialVelocity)
        return;
    usesInitialVelocity = true;
    for (auto& a : initialVelocity)
        ResizeFloat(a, 0.0f);
}

void ParticleBuffer::EnableNoiseSum()
{
    if (usesNoiseSum)
        return;
    usesNoiseSum = true;
    for (auto& a : noiseSum)
        ResizeFloat(a, 0.0f);
}

void ParticleBuffer::EnableNoiseImpulse()
{
    if (usesNoiseImpulse)
        return;
    usesNoiseImpulse = true;
    for (auto& a : noiseImpulse)
        ResizeFloat(a, 0.0f);
}

void ParticleBuffer::EnableCustomData(int stream)
{
    bool& flag = stream == 0 ? usesCustomData1 : usesCustomData2;
    if (flag)
        return;
    flag = true;
    for (auto& a : (stream == 0 ? customData1 : customData2))
        ResizeFloat(a, 0.0f);
}

void ParticleBuffer::EnableLightBits()
{
    if (usesLightBits)
        return;
    usesLightBits = true;
    lightBits.Resize(0);
    lightBits.Resize(std::max(m_Capacity, m_Count));
}

void ParticleBuffer::EnableTrails()
{
    if (usesTrails)
        return;
    usesTrails = true;
    trailData.headIndex.resize_initialized(m_Count, uint64_t(trailData.ringLength - 1));
    trailData.startIndex.resize_initialized(m_Count, 0);
    trailData.pointCount.resize_initialized(m_Count, 0);
    // Entries kept from an earlier use are restarted empty.
    for (size_t i = 0; i < m_Count; ++i)
    {
        trailData.headIndex[i] = uint64_t(trailData.ringLength - 1);
        trailData.startIndex[i] = 0;
        trailData.pointCount[i] = 0;
    }
    trailData.Resize(std::max(m_Capacity, m_Count), -1, 0);
}

void ParticleBuffer::SetEmitAccumulatorCount(int count)
{
    count = std::clamp(count, 0, 2);
    for (int i = emitAccumulatorCount; i < count; ++i)
        ResizeFloat(emitAccumulator[i], 0.0f);
    emitAccumulatorCount = count;
}

void ParticleBuffer::SetCollisionEventsUsed(bool used)
{
    if (used == usesCollisionEvents)
        return;
    usesCollisionEvents = used;
    if (!used)
        collisionEvents.clear();
}

void ParticleBuffer::SetTriggerBitsUsed(bool used)
{
    if (used == usesTriggerBits)
        return;
    usesTriggerBits = used;
    triggerBits.Resize(0);
    if (used)
        triggerBits.Resize(m_Count);
}

void ParticleBuffer::CopyParticle(size_t target, size_t source)
{
    for (int i = 0; i < 3; ++i)
    {
        position[i][target] = position[i][source];
        velocity[i][target] = velocity[i][source];
        animatedVelocity[i][target] = animatedVelocity[i][source];
        if (usesInitialVelocity)
            initialVelocity[i][target] = initialVelocity[i][source];
        if (usesAxisOfRotation)
            axisOfRotation[i][target] = axisOfRotation[i][source];
        if (usesNoiseSum)
            noiseSum[i][target] = noiseSum[i][source];
        if (usesNoiseImpulse)
            noiseImpulse[i][target] = noiseImpulse[i][source];
    }
    const int first = uses3DRotation ? 0 : 2;
    for (int i = first; i < 3; ++i)
    {
        rotation[i][target] = rotation[i][source];
        if (usesRotationalSpeed)
            rotationalSpeed[i][target] = rotationalSpeed[i][source];
    }
    const int sizes = uses3DSize ? 3 : 1;
    for (int i = 0; i < sizes; ++i)
    {
        startSize[i][target] = startSize[i][source];
        if (usesCurrentSize)
            size[i][target] = size[i][source];
    }
    color[target] = color[source];
    randomSeed[target] = randomSeed[source];
    lifetimePercent[target] = lifetimePercent[source];
    invStartLifetime[target] = invStartLifetime[source];
    for (int i = 0; i < emitAccumulatorCount && i < 2; ++i)
        emitAccumulator[i][target] = emitAccumulator[i][source];
    if (usesLightBits && source < lightBits.GetBitCount() && target < lightBits.GetBitCount())
        lightBits.Set(target, lightBits.Test(source));
    // The trigger module's inside state travels with its particle.
    if (usesTriggerBits && source < triggerBits.GetBitCount() && target < triggerBits.GetBitCount())
        triggerBits.Set(target, triggerBits.Test(source));
    if (usesTrails && target != source)
    {
        trailData.headIndex[target] = trailData.headIndex[source];
        trailData.startIndex[target] = trailData.startIndex[source];
        trailData.pointCount[target] = trailData.pointCount[source];
        const uint64_t ring = uint64_t(trailData.ringLength);
        const uint64_t n = std::min(trailData.pointCount[source], ring);
        for (uint64_t k = 0; k < n; ++k)
        {
            const uint64_t at = (trailData.startIndex[source] + k) % ring;
            std::memcpy(trailData.Point(target, at), trailData.Point(source, at), 4 * sizeof(float));
        }
    }
    for (int i = 0; i < 4; ++i)
    {
        if (usesCustomData1)
            customData1[i][target] = customData1[i][source];
        if (usesCustomData2)
            customData2[i][target] = customData2[i][source];
    }
}

void ParticleBuffer::KillParticle(size_t index)
{
    if (index >= m_Count)
        return;
    if (m_DeathCallback != nullptr)
        m_DeathCallback(m_DeathUserData, *this, index);
    const size_t last = m_Count - 1;
    if (index != last)
        CopyParticle(index, last);
    SetCount(last);
}

void ParticleBuffer::CloseEmissionGap(size_t alignedStart, size_t oldCount, size_t newCount)
{
    const size_t gap = alignedStart > oldCount ? alignedStart - oldCount : 0;
    const size_t moved = std::min(gap, newCount);
    for (size_t k = 0; k < moved; ++k)
        CopyParticle(oldCount + k, alignedStart + newCount - moved + k);
    SetCount(oldCount + newCount);
}

size_t ParticleBuffer::PrepareEmission(size_t requested, int32_t maxNumParticles, size_t& alignedStart)
{
    namespace d = particlebuffer_detail;
    const size_t c = m_Count;
    alignedStart = d::RoundUp(c, 4);
    // Nothing is accepted while the count is at or above a (lowered) limit.
    const size_t limit = maxNumParticles > 0 ? std::min(size_t(maxNumParticles), size_t(kMaxParticles)) : 0;
    const size_t n = limit > c ? std::min(requested, limit - c) : 0;
    if (n == 0)
        return 0;
    const size_t end = d::RoundUp(alignedStart + n, 4);
    if (end > m_Capacity)
        Reserve(d::GrownCapacity(m_Capacity, end, kCapacityStep));
    SetCount(end);
    return n;
}

void ParticleBuffer::Clear()
{
    SetCount(0);
    for (auto& list : triggerEvents)
        list.clear();
    if (usesTriggerBits)
    {
        const uint64_t bits = triggerBits.GetBitCount();
        triggerBits.Resize(0);
        triggerBits.Resize(bits);
    }
    trailVertexCount = 0;
}

// The legacy emitter base: stored settings, the process-wide emitter list walked once a frame,
// emission counting with its carry, the emitter's velocity, and the four random streams.
#include <algorithm>
#include <cmath>
#include <cstring>
#include "engine/core/log/CallbackArray.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/graphics/renderer/Renderer.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/transform/Transform.h"
#include "engine/particles/XorShift128.h"
#include "engine/particles/legacy/LegacyParticleStreams.h"
#include "engine/particles/legacy/LegacyParticles.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/input/TimeManager.h"

namespace legacyemitter_detail
{
XorShift128 g_Streams[kLegacyStreamCount];
bool (*g_PlayingQuery)() = nullptr;
// The delta of the frame step in progress: new particles' energies and spawn offsets use it.
float g_FrameDelta = 0.0f;

LegacyEmitterLink& Head()
{
    static LegacyEmitterLink head;
    if (head.next == nullptr)
        head.next = head.prev = &head;
    return head;
}

Vector3f Mul(const Matrix3x3f& m, const Vector3f& v)
{
    return m.MultiplyVector3(v);
}

Transform* TransformOf(const Component& c)
{
    GameObject* go = c.GetGameObjectPtr();
    return go != nullptr ? go->QueryTransform() : nullptr;
}

float ClampEnergy(float e)
{
    // A negative (or NaN) energy reads as 0; a huge one stops at 1e20.
    return e > 0.0f ? std::min(e, 1e20f) : 0.0f;
}
} // namespace legacyemitter_detail

XorShift128& GetLegacyParticleStream(LegacyParticleStream stream)
{
    return legacyemitter_detail::g_Streams[stream];
}

float LegacyRangedRandom(XorShift128& random, float min, float max)
{
    const float f = random.GetFloat();
    return min * f + max * (1.0f - f);
}

float LegacyFrameDelta()
{
    return legacyemitter_detail::g_FrameDelta;
}

void SetLegacyFrameDelta(float deltaTime)
{
    legacyemitter_detail::g_FrameDelta = deltaTime;
}

void ResetLegacyParticleRandomStreams()
{
    static const uint32_t kSeeds[kLegacyStreamCount] = {2, 3, 4, 5};
    for (int i = 0; i < kLegacyStreamCount; ++i)
        legacyemitter_detail::g_Streams[i].SetSeed(kSeeds[i]);
}

void SetLegacyParticlesPlayingQuery(bool (*query)())
{
    legacyemitter_detail::g_PlayingQuery = query;
}

bool IsLegacyWorldPlaying()
{
    return legacyemitter_detail::g_PlayingQuery != nullptr ? legacyemitter_detail::g_PlayingQuery()
                                                            : IsWorldPlayingThisFrame();
}

// ---- emitter info

void LegacyEmitterInfo::ClearBounds()
{
    const float inf = std::numeric_limits<float>::infinity();
    boundsMin = Vector3f(inf, inf, inf);
    boundsMax = Vector3f(-inf, -inf, -inf);
}

void LegacyEmitterInfo::Grow(const Vector3f& p)
{
    boundsMin = Vector3f(std::min(boundsMin.x, p.x), std::min(boundsMin.y, p.y), std::min(boundsMin.z, p.z));
    boundsMax = Vector3f(std::max(boundsMax.x, p.x), std::max(boundsMax.y, p.y), std::max(boundsMax.z, p.z));
}

// ---- emitter

ParticleEmitter::ParticleEmitter(MemLabelId label) : Component(label), m_Particles(kMemParticles)
{
    m_Link.emitter = this;
}

ParticleEmitter::~ParticleEmitter()
{
    // Destruction without a deactivation first must not leave the walk a dangling entry.
    UpdateListMembership(false);
}

const Type* ParticleEmitter::GetTypeRecord() const
{
    return &TypeStorage::ParticleEmitter;
}

const Type* ParticleEmitter::GetTypeStatic()
{
    return &TypeStorage::ParticleEmitter;
}

template <class TransferFunction>
void ParticleEmitter::TransferFields(TransferFunction& transfer)
{
    Component::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Transfer(m_Enabled, "m_Enabled", 1);
    transfer.Transfer(m_Emit, "m_Emit");
    transfer.Align();
    transfer.Transfer(minSize, "minSize");
    transfer.Transfer(maxSize, "maxSize");
    transfer.Transfer(minEnergy, "minEnergy");
    transfer.Transfer(maxEnergy, "maxEnergy");
    transfer.Transfer(minEmission, "minEmission");
    transfer.Transfer(maxEmission, "maxEmission");
    transfer.Transfer(worldVelocity, "worldVelocity");
    transfer.Transfer(localVelocity, "localVelocity");
    transfer.Transfer(rndVelocity, "rndVelocity");
    transfer.Transfer(emitterVelocityScale, "emitterVelocityScale");
    if constexpr (std::is_same_v<TransferFunction, TypeTreeReadTransfer>)
    {
        // The first stored form counted the share per 40 frames.
        if (transfer.IsVersionAtMost(1))
            emitterVelocityScale /= 40.0f;
    }
    transfer.Transfer(tangentVelocity, "tangentVelocity");
    transfer.Transfer(angularVelocity, "angularVelocity");
    transfer.Transfer(rndAngularVelocity, "rndAngularVelocity");
    transfer.Transfer(rndRotation, "rndRotation");
    transfer.Transfer(useWorldSpace, "Simulate in Worldspace?");
    transfer.Transfer(oneShot, "m_OneShot");
}

void ParticleEmitter::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void ParticleEmitter::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void ParticleEmitter::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void ParticleEmitter::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void ParticleEmitter::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void ParticleEmitter::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

template void ParticleEmitter::TransferFields(BinaryWriteTransfer&);
template void ParticleEmitter::TransferFields(BinaryReadTransfer&);
template void ParticleEmitter::TransferFields(PPtrRemapTransfer&);
template void ParticleEmitter::TransferFields(TypeTreeBuildTransfer&);
template void ParticleEmitter::TransferFields(SwappedBinaryReadTransfer&);
template void ParticleEmitter::TransferFields(TypeTreeReadTransfer&);

void ParticleEmitter::PostLoad(int mode)
{
    Component::PostLoad(mode);
    const bool active = IsActive();
    if (active)
        ResetEmitterPosition();
    // A one-shot emitter starts empty after every load or activation, so it can burst again.
    if (oneShot)
        ClearParticles();
    UpdateListMembership(active);
}

void ParticleEmitter::Deactivate(int)
{
    m_Info.hasEmitted = false;
    UpdateListMembership(false);
}

void ParticleEmitter::SetEnabled(bool flag)
{
    if (m_Enabled != flag)
        m_Enabled = flag;
}

void ParticleEmitter::UpdateListMembership(bool active)
{
    LegacyEmitterLink& head = legacyemitter_detail::Head();
    if (active && !m_Link.IsLinked())
    {
        m_Link.prev = head.prev;
        m_Link.next = &head;
        head.prev->next = &m_Link;
        head.prev = &m_Link;
    }
    else if (!active && m_Link.IsLinked())
    {
        m_Link.prev->next = m_Link.next;
        m_Link.next->prev = m_Link.prev;
        m_Link.prev = m_Link.next = nullptr;
    }
}

void ParticleEmitter::ResetEmitterPosition()
{
    Transform* t = legacyemitter_detail::TransformOf(*this);
    m_EmitterPosition = useWorldSpace && t != nullptr ? t->GetPosition() : Vector3f(0, 0, 0);
    m_PreviousEmitterPosition = m_EmitterPosition;
}

void ParticleEmitter::ClearParticles()
{
    m_Particles.clear();
    UpdateListMembership(IsActive());
}

void ParticleEmitter::ReserveParticles(size_t count)
{
    if (count > m_Particles.capacity())
        m_Particles.reserve(std::max(count, m_Particles.capacity() * 2));
}

void ParticleEmitter::TimedEmit(float deltaTime)
{
    const float cap = float(kLegacyMaxParticles);
    // A negative or undefined stored rate or life expects no particles (and no undefined cast).
    const float expected = oneShot ? maxEmission : maxEmission * maxEnergy;
    const float bounded = expected > 0.0f ? std::min(expected, cap) : 0.0f;
    const uint32_t target = uint32_t(bounded + (oneShot ? 0.5f : 0.99999994f));
    ReserveParticles(std::min<uint32_t>(target, kLegacyMaxParticles));
    float rate = LegacyRangedRandom(GetLegacyParticleStream(kLegacyStreamEmission), minEmission, maxEmission);
    if (float(target) < rate)
        rate = float(target);
    uint32_t n;
    if (oneShot)
        n = m_Particles.empty() && rate > 0.0f ? uint32_t(rate + 0.5f) : 0u;
    else
    {
        float x = rate * deltaTime + m_EmissionCarry;
        if (!(x > 0.0f))
            x = 0.0f;
        // More than the emitter can hold is never carried over.
        n = x < cap ? uint32_t(x) : kLegacyMaxParticles;
        m_EmissionCarry = x < cap ? x - float(n) : 0.0f;
    }
    const size_t room = m_Particles.capacity() - m_Particles.size();
    n = uint32_t(std::min<size_t>(n, room));
    m_PreviousEmitterPosition = m_EmitterPosition;
    Transform* t = legacyemitter_detail::TransformOf(*this);
    m_EmitterPosition = useWorldSpace && t != nullptr ? t->GetPosition() : Vector3f(0, 0, 0);
    if (n >= 1)
        Emit(n, deltaTime > 0.00001f ? 1.0f / deltaTime : 1.0f);
}

void ParticleEmitter::Emit(uint32_t count, float inverseDeltaTime)
{
    if (count == 0)
        return;
    if (m_FirstEmission)
    {
        ResetEmitterPosition();
        m_FirstEmission = false;
    }
    const size_t first = m_Particles.size();
    const size_t total = std::min<size_t>(first + count, kLegacyMaxParticles);
    if (total <= first)
        return;
    ReserveParticles(total);
    m_Particles.resize_uninitialized(total);
    std::memset(static_cast<void*>(m_Particles.data() + first), 0, (total - first) * sizeof(LegacyParticle));
    Vector3f velocity;
    Matrix3x3f rotation;
    ComputeEmitVelocity(inverseDeltaTime, velocity, rotation);
    InitParticles(m_Particles, velocity, rotation, int(first));
}

void ParticleEmitter::ComputeEmitVelocity(float inverseDeltaTime, Vector3f& velocity, Matrix3x3f& rotation)
{
    Transform* t = legacyemitter_detail::TransformOf(*this);
    rotation.SetIdentity();
    if (useWorldSpace)
    {
        if (t != nullptr)
        {
            m_EmitterPosition = t->GetPosition();
            QuaternionToMatrix3x3(t->GetRotation(), rotation);
        }
        const Vector3f moved = m_EmitterPosition - m_PreviousEmitterPosition;
        velocity = legacyemitter_detail::Mul(rotation, localVelocity) + worldVelocity +
                   moved * (inverseDeltaTime * emitterVelocityScale);
    }
    else
        velocity = localVelocity + (t != nullptr ? t->InverseTransformDirection(worldVelocity) : worldVelocity);
}

void ParticleEmitter::InitParticleEnergy(LegacyParticle& p, XorShift128& random, float deltaTime) const
{
    const float e = legacyemitter_detail::ClampEnergy(LegacyRangedRandom(random, minEnergy, maxEnergy));
    p.startEnergy = e;
    // The animator of the same frame takes the frame's delta off again.
    p.energy = e + deltaTime + 0.001f;
}

void ParticleEmitter::PlaceOnPath(LegacyParticle& p, const Vector3f& velocity, XorShift128& random,
                                  float deltaTime) const
{
    const float t = LegacyRangedRandom(random, 0.0f, deltaTime);
    const float along = random.GetFloat();
    p.position = m_PreviousEmitterPosition + velocity * t + (m_EmitterPosition - m_PreviousEmitterPosition) * along;
}

void ParticleEmitter::FinishParticle(LegacyParticle& p, const Matrix3x3f& rotation, XorShift128& random) const
{
    const float kTwoPi = 6.2831853f;
    const float z = 1.0f - 2.0f * random.GetFloat();
    const float angle = LegacyRangedRandom(random, 0.0f, kTwoPi);
    const float radius = std::cbrt(random.GetFloat());
    const float r = std::sqrt(std::max(0.0f, 1.0f - z * z)) * radius;
    const Vector3f ball(r * std::cos(angle), r * std::sin(angle), z * radius);
    const Vector3f v(ball.x * rndVelocity.x, ball.y * rndVelocity.y, ball.z * rndVelocity.z);
    p.velocity = p.velocity + legacyemitter_detail::Mul(rotation, v);
    p.rotation = rndRotation ? LegacyRangedRandom(random, 0.0f, kTwoPi) : 0.0f;
    p.angularVelocity = (angularVelocity + rndAngularVelocity * (1.0f - 2.0f * random.GetFloat())) / 360.0f * kTwoPi;
    p.color = ColorRGBA32(255, 255, 255, 255);
    p.size = LegacyRangedRandom(random, minSize, maxSize);
}

void ParticleEmitter::UpdateFrame(float deltaTime)
{
    GameObject* go = GetGameObjectPtr();
    if (go == nullptr || !go->IsActive() || !m_Enabled)
        return;
    legacyemitter_detail::g_FrameDelta = deltaTime;
    m_Info.maxEmitterParticleSize = maxSize;
    m_Info.maxParticleSize = maxSize;
    m_Info.maxEnergy = legacyemitter_detail::ClampEnergy(maxEnergy);
    m_Info.useWorldSpace = useWorldSpace;
    if (m_Emit)
        m_Info.hasEmitted = true;
    m_Info.isEmitting = m_Emit;
    ParticleAnimator* animator = static_cast<ParticleAnimator*>(go->QueryComponentByType(&TypeStorage::ParticleAnimator));
    if (m_Emit)
    {
        const bool autodestructing =
            animator != nullptr && oneShot && m_Particles.empty() && animator->IsAutodestructReady(m_Info);
        if (!autodestructing)
            TimedEmit(deltaTime);
    }
    if (animator != nullptr)
        animator->UpdateAnimator(m_Particles, m_Info, deltaTime);
    if (WorldParticleCollider* collider =
            static_cast<WorldParticleCollider*>(go->QueryComponentByType(&TypeStorage::WorldParticleCollider)))
        collider->UpdateCollider(m_Particles, m_Info, deltaTime);
    if (Component* renderer = go->QueryComponentByType(&TypeStorage::ParticleRenderer))
        static_cast<Renderer*>(renderer)->SetTransformDirty();
}

// ---- the frame step

void UpdateAllLegacyParticlesWith(float deltaTime, bool worldPlaying)
{
    if (!(deltaTime >= 0.0001f) || !worldPlaying)
        return;
    LegacyEmitterLink& head = legacyemitter_detail::Head();
    // The next link is read first: an update may take its own emitter out of the list.
    for (LegacyEmitterLink* link = head.next; link != &head;)
    {
        LegacyEmitterLink* next = link->next;
        link->emitter->UpdateFrame(deltaTime);
        link = next;
    }
}

void UpdateAllLegacyParticles()
{
    TimeManager* time = GetTimeManagerPtr();
    if (time == nullptr)
        return;
    UpdateAllLegacyParticlesWith(time->GetDeltaTime(), IsLegacyWorldPlaying());
}

int CountLegacyEmitters()
{
    LegacyEmitterLink& head = legacyemitter_detail::Head();
    int n = 0;
    for (LegacyEmitterLink* link = head.next; link != &head; link = link->next)
        ++n;
    return n;
}

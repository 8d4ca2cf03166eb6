// The legacy animator (ageing, five colour keys, forces, damping, rotation of the velocity,
// growth, autodestruct) and the world collider (one ray per moving particle through the 3D
// physics raycast service: bounce, energy loss, kill speed and the collision message).
#include <algorithm>
#include <cmath>
#include <cstring>
#include "engine/core/math/Quaternionf.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/ModuleInterfaces.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/transform/Transform.h"
#include "engine/particles/XorShift128.h"
#include "engine/particles/legacy/LegacyParticleStreams.h"
#include "engine/particles/legacy/LegacyParticles.h"
#include "engine/player/services/DelayedCallManager.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsQuery.h"

namespace legacyanimator_detail
{
// Due at once, deferred so that the emitter walk goes on safely.
void DestroyDeferred(GameObject* go)
{
    if (GetDelayedCallManagerPtr() != nullptr)
        DestroyObjectDelayed(go, -100.0f);
}
void (*g_Autodestruct)(GameObject*) = &DestroyDeferred;

// A colour key stored as one 32-bit word whose bytes are r, g, b, a in memory order.
struct StoredColorKey
{
    uint32_t rgba = 0;
    static const char* GetTypeString() { return "ColorRGBA"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(rgba, "rgba", 1);
        // The swapped read turns the word round once more: the bytes keep their memory order.
        if constexpr (std::is_same_v<TransferFunction, SwappedBinaryReadTransfer>)
            rgba = (rgba >> 24) | ((rgba >> 8) & 0xFF00u) | ((rgba << 8) & 0xFF0000u) | (rgba << 24);
    }
};

// A layer mask record; data of its first version with bit 5 set also covers layers 16 to 31.
struct StoredBitField
{
    uint32_t m_Bits = 0xFFFFFFFFu;
    static const char* GetTypeString() { return "BitField"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(m_Bits, "m_Bits", 0x400001);
        if constexpr (std::is_same_v<TransferFunction, TypeTreeReadTransfer>)
            if (transfer.IsVersionAtMost(1) && (m_Bits & 32u) != 0)
                m_Bits |= 0xFFFF0000u;
    }
};

uint32_t Word(ColorRGBA32 c)
{
    uint32_t w;
    std::memcpy(&w, &c, 4);
    return w;
}

ColorRGBA32 FromWord(uint32_t w)
{
    ColorRGBA32 c;
    std::memcpy(static_cast<void*>(&c), &w, 4);
    return c;
}

void RemoveAt(LegacyParticleArray& particles, size_t i)
{
    particles[i] = particles.back();
    particles.pop_back();
}
} // namespace legacyanimator_detail

void SetLegacyAutodestructFunction(void (*destroy)(GameObject* gameObject))
{
    legacyanimator_detail::g_Autodestruct = destroy != nullptr ? destroy : &legacyanimator_detail::DestroyDeferred;
}

ColorRGBA32 BlendLegacyColor(ColorRGBA32 a, ColorRGBA32 b, uint32_t f)
{
    namespace d = legacyanimator_detail;
    const uint32_t A = d::Word(a), B = d::Word(b);
    const uint32_t low = ((A & 0x00FF00FFu) + ((f * ((B & 0x00FF00FFu) - (A & 0x00FF00FFu))) >> 8)) & 0x00FF00FFu;
    const uint32_t high = ((A & 0xFF00FF00u) + f * (((B >> 8) & 0x00FF00FFu) - ((A >> 8) & 0x00FF00FFu))) & 0xFF00FF00u;
    return d::FromWord(low | high);
}

// ---- animator

ParticleAnimator::ParticleAnimator(MemLabelId label) : Component(label)
{
    const uint8_t alphas[5] = {10, 180, 255, 180, 10};
    for (int k = 0; k < 5; ++k)
        colorAnimation[k] = ColorRGBA32(255, 255, 255, alphas[k]);
}

ParticleAnimator::~ParticleAnimator() = default;

void ParticleAnimator::CheckConsistency()
{
    Component::CheckConsistency();
    damping = std::clamp(damping, 0.0f, 1.0f);
}

const Type* ParticleAnimator::GetTypeRecord() const
{
    return &TypeStorage::ParticleAnimator;
}

const Type* ParticleAnimator::GetTypeStatic()
{
    return &TypeStorage::ParticleAnimator;
}

template <class TransferFunction>
void ParticleAnimator::TransferFields(TransferFunction& transfer)
{
    namespace d = legacyanimator_detail;
    Component::Transfer(transfer);
    transfer.Transfer(doesAnimateColor, "Does Animate Color?");
    transfer.Align();
    static const char* const kKeys[5] = {"colorAnimation[0]", "colorAnimation[1]", "colorAnimation[2]",
                                         "colorAnimation[3]", "colorAnimation[4]"};
    for (int k = 0; k < 5; ++k)
    {
        d::StoredColorKey key;
        key.rgba = d::Word(colorAnimation[k]);
        transfer.Transfer(key, kKeys[k]);
        colorAnimation[k] = d::FromWord(key.rgba);
    }
    transfer.Transfer(worldRotationAxis, "worldRotationAxis");
    transfer.Transfer(localRotationAxis, "localRotationAxis");
    transfer.Transfer(sizeGrow, "sizeGrow");
    transfer.Transfer(rndForce, "rndForce");
    transfer.Transfer(force, "force");
    transfer.Transfer(damping, "damping");
    transfer.Transfer(stopSimulation, "stopSimulation", 1);
    bool autodestruct = m_AutodestructState != 0;
    transfer.Transfer(autodestruct, "autodestruct");
    if (transfer.IsReading())
        SetAutodestruct(autodestruct);
    // A NaN damping keeps nothing of the velocity.
    damping = damping == damping ? std::clamp(damping, 0.0f, 1.0f) : 0.0f;
}

void ParticleAnimator::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void ParticleAnimator::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void ParticleAnimator::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void ParticleAnimator::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void ParticleAnimator::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void ParticleAnimator::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

bool ParticleAnimator::IsAutodestructReady(const LegacyEmitterInfo& info) const
{
    return m_AutodestructState != 0 && IsLegacyWorldPlaying() &&
           (m_AutodestructState == 2 || (info.hasEmitted && !info.isEmitting));
}

void ParticleAnimator::UpdateAnimator(LegacyParticleArray& particles, LegacyEmitterInfo& info, float deltaTime)
{
    if (particles.empty())
    {
        if (IsAutodestructReady(info) && GetGameObjectPtr() != nullptr)
            legacyanimator_detail::g_Autodestruct(GetGameObjectPtr());
        return;
    }
    if (m_AutodestructState == 1)
        m_AutodestructState = 2;
    if (stopSimulation)
        return;
    info.ClearBounds();
    AnimateParticles(particles, info, deltaTime);
    info.maxParticleSize = sizeGrow < 0.0f ? info.maxEmitterParticleSize
                                           : info.maxEmitterParticleSize * std::pow(sizeGrow + 1.0f, info.maxEnergy);
}

void ParticleAnimator::AnimateParticles(LegacyParticleArray& particles, LegacyEmitterInfo& info, float deltaTime)
{
    namespace d = legacyanimator_detail;
    const float damp = std::pow(damping, deltaTime);
    const float grow = std::pow(sizeGrow + 1.0f, deltaTime);
    Vector3f axis;
    Transform* t = GetGameObjectPtr() != nullptr ? GetGameObject().QueryTransform() : nullptr;
    if (info.useWorldSpace)
        axis = worldRotationAxis + (t != nullptr ? t->TransformDirection(localRotationAxis) : localRotationAxis);
    else
        axis = (t != nullptr ? t->InverseTransformDirection(worldRotationAxis) : worldRotationAxis) + localRotationAxis;
    const Vector3f w = axis * deltaTime;
    const ColorRGBA32 keys[5] = {colorAnimation[4], colorAnimation[3], colorAnimation[2], colorAnimation[1],
                                 colorAnimation[0]};
    XorShift128& random = GetLegacyParticleStream(kLegacyStreamAnimator);
    for (size_t i = 0; i < particles.size();)
    {
        LegacyParticle& p = particles[i];
        p.energy -= deltaTime;
        if (p.energy <= 0.0f)
        {
            d::RemoveAt(particles, i);
            continue;
        }
        if (doesAnimateColor)
        {
            float x = p.energy * 4.0f / p.startEnergy;
            x = x < 3.99999f ? x : 3.99999f;
            if (!(x >= 0.0f))
                x = 0.0f; // a NaN or negative life fraction shows the death colour
            const uint32_t j = uint32_t(x);
            const uint32_t a = uint32_t((x - float(j)) * 255.0f + 0.5f);
            p.color = BlendLegacyColor(keys[j], keys[j + 1], a);
        }
        Vector3f r;
        r.x = rndForce.x * deltaTime * (1.0f - 2.0f * random.GetFloat());
        r.y = rndForce.y * deltaTime * (1.0f - 2.0f * random.GetFloat());
        r.z = rndForce.z * deltaTime * (1.0f - 2.0f * random.GetFloat());
        p.velocity = force * deltaTime + p.velocity * damp + r;
        p.velocity = p.velocity + Cross(w, p.velocity);
        p.position = p.position + p.velocity * deltaTime;
        p.size *= grow;
        info.Grow(p.position);
        p.rotation += p.angularVelocity * deltaTime;
        ++i;
    }
}

// ---- world collider

WorldParticleCollider::WorldParticleCollider(MemLabelId label) : Component(label) {}
WorldParticleCollider::~WorldParticleCollider() = default;

void WorldParticleCollider::Reset()
{
    Component::Reset();
    m_BounceFactor = 0.5f;
    m_CollisionEnergyLoss = 0.0f;
    m_CollidesWith = 0xFFFFFFFFu;
    m_SendCollisionMessage = false;
    m_MinKillVelocity = 0.0f;
}

const Type* WorldParticleCollider::GetTypeRecord() const
{
    return &TypeStorage::WorldParticleCollider;
}

const Type* WorldParticleCollider::GetTypeStatic()
{
    return &TypeStorage::WorldParticleCollider;
}

template <class TransferFunction>
void WorldParticleCollider::TransferFields(TransferFunction& transfer)
{
    namespace d = legacyanimator_detail;
    Component::Transfer(transfer);
    transfer.Transfer(m_BounceFactor, "m_BounceFactor");
    transfer.Transfer(m_CollisionEnergyLoss, "m_CollisionEnergyLoss");
    d::StoredBitField mask;
    mask.m_Bits = m_CollidesWith;
    transfer.Transfer(mask, "m_CollidesWith");
    m_CollidesWith = mask.m_Bits;
    transfer.Transfer(m_SendCollisionMessage, "m_SendCollisionMessage");
    transfer.Align();
    transfer.Transfer(m_MinKillVelocity, "m_MinKillVelocity");
}

void WorldParticleCollider::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void WorldParticleCollider::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void WorldParticleCollider::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void WorldParticleCollider::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void WorldParticleCollider::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void WorldParticleCollider::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

void WorldParticleCollider::UpdateCollider(LegacyParticleArray& particles, LegacyEmitterInfo& info, float deltaTime)
{
    namespace d = legacyanimator_detail;
    IRaycast* raycast = GetIRaycast();
    GameObject* self = GetGameObjectPtr();
    if (raycast == nullptr || self == nullptr)
        return;
    const float b = m_BounceFactor;
    const float killSquared = m_MinKillVelocity * m_MinKillVelocity;
    // The particles' frame: world space as it is, local space through the rigid transform.
    Matrix3x3f R;
    R.SetIdentity();
    Vector3f T(0, 0, 0);
    if (!info.useWorldSpace)
        if (Transform* t = self->QueryTransform())
        {
            QuaternionToMatrix3x3(t->GetRotation(), R);
            T = t->GetPosition();
        }
    Matrix3x3f Rt = R;
    Rt.Transpose();
    const int32_t selfID = self->GetInstanceID();
    for (size_t i = 0; i < particles.size();)
    {
        LegacyParticle& p = particles[i];
        const Vector3f worldVelocity = R.MultiplyVector3(p.velocity);
        const Vector3f move = worldVelocity * deltaTime;
        const float L = std::sqrt(Dot(move, move));
        if (!(L >= 0.00001f))
        {
            ++i;
            continue;
        }
        const Vector3f worldPosition = R.MultiplyVector3(p.position) + T;
        const Vector3f start = worldPosition - move;
        const Vector3f dir = move * (1.0f / L);
        const float origin[3] = {start.x, start.y, start.z};
        const float direction[3] = {dir.x, dir.y, dir.z};
        RaycastHit hit;
        if (!raycast->Raycast(origin, direction, m_CollidesWith, 0, hit, p.size * 0.5f + L))
        {
            ++i;
            continue;
        }
        const Vector3f n = hit.normal;
        Vector3f v = worldVelocity * b;
        v = v - n * (2.0f * Dot(v, n));
        const Vector3f h = hit.point;
        const Vector3f placed = h + n * (p.size * 0.51f);
        p.velocity = Rt.MultiplyVector3(v);
        p.position = Rt.MultiplyVector3(placed - T);
        if (m_SendCollisionMessage)
        {
            if (GameObject* other = hit.collider != nullptr ? hit.collider->GetGameObjectPtr() : nullptr)
            {
                const int32_t otherID = other->GetInstanceID();
                MessageData toSelf;
                toSelf.type = TypeOf<GameObject>();
                toSelf.pointer = other;
                self->SendMessage(Messages::kOnParticleCollision, toSelf);
                // A handler may have destroyed either object.
                if (FindObjectInInstanceIDMap(otherID) == other && FindObjectInInstanceIDMap(selfID) == self)
                {
                    MessageData toOther;
                    toOther.type = TypeOf<GameObject>();
                    toOther.pointer = self;
                    other->SendMessage(Messages::kOnParticleCollision, toOther);
                }
                if (FindObjectInInstanceIDMap(selfID) != self)
                    return;
            }
        }
        p.energy -= m_CollisionEnergyLoss;
        if (p.energy <= 0.0f || Dot(p.velocity, p.velocity) < killSquared)
        {
            d::RemoveAt(particles, i);
            continue;
        }
        info.Grow(p.position);
        ++i;
    }
}

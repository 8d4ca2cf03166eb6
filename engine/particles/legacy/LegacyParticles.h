#pragma once
// The legacy particle family that older scenes place on a game object: an emitter (ellipsoid or
// mesh, both derived from the abstract ParticleEmitter) owns the particles and drives, once per
// frame from the player loop's legacy slot, the emission, then the animator (ageing, colour
// keys, forces) and the world collider (ray tests and bounces); the ParticleRenderer
// (LegacyParticleRenderer.h) draws them. The family has no scripting interface.
#include <cstdint>
#include <limits>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/ColorRGBA.h"
#include "engine/core/math/Matrix3x3f.h"
#include "engine/core/math/Vector3f.h"
#include "engine/object/Component.h"
#include "engine/object/Object.h"

class Mesh;
struct SharedMeshData;
struct XorShift128;

struct LegacyParticle
{
    Vector3f position;
    Vector3f velocity;
    float size;
    float rotation;
    float angularVelocity;
    float energy;
    float startEnergy;
    ColorRGBA32 color;
};
static_assert(sizeof(LegacyParticle) == 48, "legacy particles are 48 bytes");

using LegacyParticleArray = dynamic_array<LegacyParticle>;

struct LegacyEmitterInfo
{
    Vector3f boundsMin{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
                       std::numeric_limits<float>::infinity()};
    Vector3f boundsMax{-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity()};
    float maxEmitterParticleSize = 0.0f;
    float maxParticleSize = 0.0f;
    float maxEnergy = 0.0f;
    bool useWorldSpace = false;
    bool hasEmitted = false;
    bool isEmitting = false;

    void ClearBounds();
    void Grow(const Vector3f& p);
};

// The most particles one emitter holds.
const uint32_t kLegacyMaxParticles = 16250;

class ParticleEmitter;
// One place in the process-wide emitter list (a head links to itself when empty).
struct LegacyEmitterLink
{
    LegacyEmitterLink* prev = nullptr;
    LegacyEmitterLink* next = nullptr;
    ParticleEmitter* emitter = nullptr;
    bool IsLinked() const { return next != nullptr; }
};

class ParticleEmitter : public Component
{
public:
    explicit ParticleEmitter(MemLabelId label);
    ~ParticleEmitter() override;

    void PostLoad(int mode) override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);
    void Deactivate(int mode) override;
    bool HasEnabledFlag() const override { return true; }
    bool GetEnabled() const override { return m_Enabled; }
    void SetEnabled(bool flag) override;

    // Initialises particles [firstIndex, end) (they arrive zero-filled) and grows the bounds.
    virtual void InitParticles(LegacyParticleArray& particles, const Vector3f& velocity, const Matrix3x3f& rotation,
                               int firstIndex) = 0;

    void TimedEmit(float deltaTime);
    void Emit(uint32_t count, float inverseDeltaTime);
    void ComputeEmitVelocity(float inverseDeltaTime, Vector3f& velocity, Matrix3x3f& rotation);
    void ResetEmitterPosition();
    void ClearParticles();
    void UpdateListMembership(bool active);
    void UpdateFrame(float deltaTime);
    // Reserves at least `count` particles (never shrinks; grows at least twofold).
    void ReserveParticles(size_t count);

    LegacyParticleArray& GetParticles() { return m_Particles; }
    const LegacyParticleArray& GetParticles() const { return m_Particles; }
    LegacyEmitterInfo& GetInfo() { return m_Info; }
    const LegacyEmitterInfo& GetInfo() const { return m_Info; }
    bool IsInEmitterList() const { return m_Link.IsLinked(); }
    float GetEmissionCarry() const { return m_EmissionCarry; }

    // The stored settings.
    bool m_Enabled = true;
    bool m_Emit = true;
    float minSize = 0.1f, maxSize = 0.1f;
    float minEnergy = 3.0f, maxEnergy = 3.0f;
    float minEmission = 50.0f, maxEmission = 50.0f;
    Vector3f worldVelocity{0, 0, 0};
    Vector3f localVelocity{0, 0, 0};
    Vector3f rndVelocity{0, 0, 0};
    float emitterVelocityScale = 0.05f;
    Vector3f tangentVelocity{0, 0, 0};
    float angularVelocity = 0.0f;
    float rndAngularVelocity = 0.0f;
    bool rndRotation = false;
    bool useWorldSpace = true;
    bool oneShot = false;

protected:
    // The common tail of a new particle: spawn time offset and path fraction first (into
    // `position`, plus `offset` turned by rotation), then the random velocity, rotation,
    // angular velocity, colour and size from `random`.
    void PlaceOnPath(LegacyParticle& p, const Vector3f& velocity, XorShift128& random, float deltaTime) const;
    void FinishParticle(LegacyParticle& p, const Matrix3x3f& rotation, XorShift128& random) const;
    void InitParticleEnergy(LegacyParticle& p, XorShift128& random, float deltaTime) const;

    LegacyParticleArray m_Particles;
    LegacyEmitterInfo m_Info;
    Vector3f m_EmitterPosition{0, 0, 0};
    Vector3f m_PreviousEmitterPosition{0, 0, 0};
    float m_EmissionCarry = 0.0f;
    bool m_FirstEmission = true;
    LegacyEmitterLink m_Link;
};

class EllipsoidParticleEmitter : public ParticleEmitter
{
public:
    explicit EllipsoidParticleEmitter(MemLabelId label);
    ~EllipsoidParticleEmitter() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);
    void InitParticles(LegacyParticleArray& particles, const Vector3f& velocity, const Matrix3x3f& rotation,
                       int firstIndex) override;

    Vector3f m_Ellipsoid{1, 1, 1};
    float m_MinEmitterRange = 0.0f;
};

class MeshParticleEmitter : public ParticleEmitter
{
public:
    explicit MeshParticleEmitter(MemLabelId label);
    ~MeshParticleEmitter() override;
    void Reset() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);
    void InitParticles(LegacyParticleArray& particles, const Vector3f& velocity, const Matrix3x3f& rotation,
                       int firstIndex) override;
    // The mesh filter's mesh, when it differs, becomes the emitter's.
    void OnMeshChanged();

    void SetMeshID(int32_t instanceID) { m_Mesh = PPtr<Mesh>(instanceID); }
    int32_t GetMeshID() const { return m_Mesh.GetInstanceID(); }
    int32_t GetSystematicIndex() const { return m_SystematicIndex; }

    bool m_InterpolateTriangles = false;
    bool m_Systematic = false;
    float m_MinNormalVelocity = 0.0f;
    float m_MaxNormalVelocity = 0.0f;

private:
    PPtr<Mesh> m_Mesh;
    int32_t m_SystematicIndex = 0;
    // The mesh data last checked for emission and whether every index names a vertex: the data
    // is held, so an edit of the mesh makes a copy of it and the next emission checks again.
    SharedMeshData* m_CheckedMeshData = nullptr;
    bool m_CheckedTrianglesUsable = false;
};

// How often a mesh emitter has read a mesh's indices through (tests).
uint64_t GetLegacyMeshIndexChecks();

// The five colour keys of the animator, birth first.
class ParticleAnimator : public Component
{
public:
    explicit ParticleAnimator(MemLabelId label);
    ~ParticleAnimator() override;
    void CheckConsistency() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);

    void UpdateAnimator(LegacyParticleArray& particles, LegacyEmitterInfo& info, float deltaTime);
    bool IsAutodestructReady(const LegacyEmitterInfo& info) const;
    void AnimateParticles(LegacyParticleArray& particles, LegacyEmitterInfo& info, float deltaTime);
    int32_t GetAutodestructState() const { return m_AutodestructState; }
    void SetAutodestruct(bool on) { m_AutodestructState = on ? (m_AutodestructState != 0 ? m_AutodestructState : 1) : 0; }

    bool doesAnimateColor = true;
    ColorRGBA32 colorAnimation[5];
    Vector3f worldRotationAxis{0, 0, 0};
    Vector3f localRotationAxis{0, 0, 0};
    float sizeGrow = 0.0f;
    Vector3f rndForce{0, 0, 0};
    Vector3f force{0, 0, 0};
    float damping = 1.0f;
    bool stopSimulation = false;

private:
    int32_t m_AutodestructState = 0;
};

class WorldParticleCollider : public Component
{
public:
    explicit WorldParticleCollider(MemLabelId label);
    ~WorldParticleCollider() override;
    void Reset() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);

    void UpdateCollider(LegacyParticleArray& particles, LegacyEmitterInfo& info, float deltaTime);

    float m_BounceFactor = 0.5f;
    float m_CollisionEnergyLoss = 0.0f;
    uint32_t m_CollidesWith = 0xFFFFFFFFu;
    bool m_SendCollisionMessage = false;
    float m_MinKillVelocity = 0.0f;
};

// How autodestruct destroys a game object: the delayed destruction due at once by default, a
// test's own when set (null restores the default).
class GameObject;
void SetLegacyAutodestructFunction(void (*destroy)(GameObject* gameObject));

// The 8-bit blend of colour a toward b by f/256 (both as 32-bit words of bytes r, g, b, a).
ColorRGBA32 BlendLegacyColor(ColorRGBA32 a, ColorRGBA32 b, uint32_t f);

// The family's frame step (player-loop slot 81 and after a loaded scene's integration): the
// time manager's delta, nothing while the world is not playing or the delta is below 0.0001.
void UpdateAllLegacyParticles();
// The same walk with a given delta and play state.
void UpdateAllLegacyParticlesWith(float deltaTime, bool worldPlaying);
// Whether the world plays (autodestruct and the frame step ask it); the player loop's answer
// by default, a test's own when set (null restores the default).
void SetLegacyParticlesPlayingQuery(bool (*query)());
// The random streams back to their seeds (each scene load).
void ResetLegacyParticleRandomStreams();
// The emitter list's entries, oldest first (tests).
int CountLegacyEmitters();

// The class implementations of the five component classes and the renderer, and the module's
// start-up: the player-loop slot and the scene-load callbacks.
void RegisterLegacyParticleClasses();
struct ModuleCallbacks;
void RegisterLegacyParticlesModule(ModuleCallbacks& callbacks);
// Installs and removes the slot and callbacks directly (the module's initialise and clean-up).
void InitializeLegacyParticles();
void CleanupLegacyParticles();

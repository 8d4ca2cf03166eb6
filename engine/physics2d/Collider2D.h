#pragma once
// The abstract 2D collider: owns the library fixtures of its geometry, finds the body that
// carries them (its own or an ancestor's Rigidbody2D, else the static ground body), rebuilds
// them when the geometry, body, transform or material changes.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Vector2f.h"
#include "engine/core/math/Vector3f.h"
#include "engine/object/Behaviour.h"

class b2Body;
class b2Fixture;
class b2Shape;
class Rigidbody2D;
class Polygon2D;
class CompositeCollider2D;

// One integer point of a composite path ("IntPoint": X and Y as SInt64).
struct CompositeIntPoint2D
{
    int64_t X = 0;
    int64_t Y = 0;
    static const uint64_t kMinimumStreamSize = 16;
    static const char* GetTypeString() { return "IntPoint"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(X, "X");
        transfer.Transfer(Y, "Y");
    }
};

// The user-data record of one fixture: its collider, the area of its shape, the density the
// collider asked for (capsule fixtures carry density 0 in the library) and whether it is a capsule.
struct Fixture2DRecord
{
    class Collider2D* collider = nullptr;
    // Whether the collider's object or its body's object hears collision messages (kept up to
    // date from the objects' message masks); contact points are recorded only then.
    bool hearsCollisions = false;
    float area = 0.0f;
    float density = 0.0f;
    bool capsule = false;
};

class Collider2D : public Behaviour
{
public:
    explicit Collider2D(MemLabelId label);
    ~Collider2D() override;

    void PostLoad(int mode) override;
    void CheckConsistency() override;
    void Reset() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Deactivate(int mode) override;
    void SetEnabled(bool enabled) override;
    void AddToManager() override {}
    void RemoveFromManager() override {}
    template <class TransferFunction>
    void TransferColliderFields(TransferFunction& transfer);

    // Added after Behaviour's operations.
    virtual void DestroyFixtures(int reason, bool reportExits);
    virtual void RecreateFixtures(Rigidbody2D* excludedBody);
    virtual void SetOffset(const Vector2f& offset);
    virtual int GetCompositeUsage() const = 0;
    virtual bool GenerateShapes(dynamic_array<b2Shape*>& shapes, const Matrix4x4f& bodyMatrix) = 0;
    // Integer paths (body space x 1e7) for a composite; only the polygon collider makes them.
    virtual bool GenerateCompositePaths(dynamic_array<dynamic_array<CompositeIntPoint2D>>&, const Matrix4x4f&)
    {
        return false;
    }
    virtual void OnSetPolygon2D(const Polygon2D&) {}
    // Fits the collider to its renderer when it is added (after Reset).
    virtual void SmartReset() {}

    bool CreateFixtures(Rigidbody2D* excludedBody);
    // The rebuild of a collider with fixtures of its own: touching bodies wake, fixtures go.
    void RecreateOwnFixtures(Rigidbody2D* excludedBody);
    void FindBodyAndMatrix(Rigidbody2D* excludedBody, b2Body*& body, Matrix4x4f& bodyMatrix) const;
    Rigidbody2D* GetAttachedRigidbody(bool search) const;
    // The composite this collider would feed on the given body (or its attached one), or null.
    CompositeCollider2D* FindComposite(Rigidbody2D* body) const;
    // A rigidbody took this collider over: leave the old composite, find the new one, rebuild.
    void RefreshComposite(Rigidbody2D* body);
    CompositeCollider2D* GetComposite() const { return m_Composite; }
    // Composite messages ("OnCompositeColliderAdded" / "OnCompositeColliderRemoved").
    void OnCompositeChanged(CompositeCollider2D* composite, bool added);
    void ResolveMaterial(float& friction, float& bounciness) const;
    void UpdateMaterial();
    void RefreshFiltering();
    bool OverlapPoint(const Vector2f& point) const;
    void TransformChanged(uint32_t flags);
    // The world is going: the fixtures go with it.
    void ForgetLibraryFixtures();
    void SupportedMessagesDidChange(uint32_t mask) override;
    // Re-reads whether the collider's or its body's object hears collision messages.
    void RefreshCollisionListening();
    bool HearsCollisions() const { return m_HearsCollisions; }

    const dynamic_array<b2Fixture*>& GetFixtures() const { return m_Fixtures; }
    const Fixture2DRecord* GetFixtureRecord(size_t index) const { return &m_FixtureRecords[index]; }
    float GetDensity() const { return m_Density; }
    void SetDensity(float density);
    int32_t GetMaterial() const { return m_Material; }
    void SetMaterial(int32_t materialInstanceID);
    bool GetIsTrigger() const { return m_IsTrigger; }
    void SetIsTrigger(bool trigger);
    bool GetUsedByEffector() const { return m_UsedByEffector; }
    void SetUsedByEffector(bool used) { m_UsedByEffector = used; }
    bool GetUsedByComposite() const { return m_UsedByComposite; }
    void SetUsedByComposite(bool used);
    const Vector2f& GetOffset() const { return m_Offset; }
    const Matrix4x4f& GetBodyMatrix() const { return m_BodyMatrix; }
    Behaviour* GetAttachedEffector() const { return m_AttachedEffector; }
    void SetAttachedEffectorInternal(Behaviour* effector) { m_AttachedEffector = effector; }

    static void InitializeClass();
    static void CleanupClass() {}

protected:
    // The polygon radius of generated polygon, edge and chain shapes (the contact offset).
    static float PolygonRadius();
    bool IsGameObjectActiveForShapes() const;
    bool IsComposite() const;
    // Whether this collider currently feeds its remembered composite (optionally: as a stored member).
    bool FeedsComposite(bool asMember) const;
    void StoreBodyScale(const b2Body* body);

    float m_Density;
    int32_t m_Material;
    bool m_IsTrigger;
    bool m_UsedByEffector;
    bool m_UsedByComposite;
    Vector2f m_Offset;

    dynamic_array<b2Fixture*> m_Fixtures;
    dynamic_array<Fixture2DRecord> m_FixtureRecords;
    Matrix4x4f m_BodyMatrix;
    Vector3f m_BodyScale;
    Behaviour* m_AttachedEffector;
    CompositeCollider2D* m_Composite;
    bool m_HearsCollisions;
};

// The collider a fixture belongs to (its user-data record), or null.
Collider2D* ColliderOfFixture(const b2Fixture* fixture);
const Fixture2DRecord* RecordOfFixture(const b2Fixture* fixture);
// Runs a shape's destructor and frees it (shapes generated for fixture creation).
void DisposeShape(b2Shape* shape);

#pragma once
// The composite collider: the box and polygon colliders on (or below) its Rigidbody2D that are
// marked used-by-composite hand it their geometry as integer paths (body space x 1e7); it unites
// them with Clipper and builds its own fixtures from the outline: closed two-sided edge loops or
// convex polygons. Per-member and united paths are stored, so loaded scenes skip the union.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/geometry/Polygon2D.h"
#include "engine/physics2d/Collider2D.h"

class b2Shape;

typedef dynamic_array<CompositeIntPoint2D> CompositeIntPath2D;
typedef dynamic_array<CompositeIntPath2D> CompositeIntPaths2D;

// A member's entry: the member and its united contribution.
struct CompositeSubCollider2D
{
    int32_t collider = 0; // instance id
    CompositeIntPaths2D paths{kMemPhysics2D};
    static const uint64_t kMinimumStreamSize = 16;
    static const char* GetTypeString() { return "SubCollider"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

class CompositeCollider2D : public Collider2D
{
public:
    explicit CompositeCollider2D(MemLabelId label);
    ~CompositeCollider2D() override;

    void PostLoad(int mode) override;
    void CheckConsistency() override;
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
    void Deactivate(int mode) override;
    // A composite counts as enabled at all times.
    bool GetEnabled() const override { return true; }

    int GetCompositeUsage() const override { return 0; }
    bool GenerateShapes(dynamic_array<b2Shape*>& shapes, const Matrix4x4f& bodyMatrix) override;
    void RecreateFixtures(Rigidbody2D* excludedBody) override;
    void SetOffset(const Vector2f& offset) override;

    // Member side.
    void SetMemberShapes(const Collider2D& member, const dynamic_array<b2Shape*>& shapes);
    void SetMemberPaths(const Collider2D& member, const CompositeIntPaths2D& paths);
    void RemoveMember(const Collider2D& member);
    bool HasMember(const Collider2D& member) const;
    bool IsRebuildSuspended() const { return m_SuspendRebuild; }
    void SetRebuildSuspended(bool suspended) { m_SuspendRebuild = suspended; }

    // Float paths (plus offset, mapped by M) to integer paths.
    static void ConvertPaths(const Polygon2DPathList& paths, const Matrix4x4f& m, const Vector2f& offset,
                             CompositeIntPaths2D& out);
    // Union with the non-zero rule, then the cleaning of near-collinear points; false when empty
    // (or when the library refused the input).
    static bool UnitePaths(const CompositeIntPaths2D& paths, CompositeIntPaths2D& out);
    static void ConvertBack(const CompositeIntPaths2D& paths, float factor, Polygon2DPathList& out);

    int GetGeometryType() const { return m_GeometryType; }
    void SetGeometryType(int type);
    int GetGenerationType() const { return m_GenerationType; }
    void SetGenerationType(int type);
    float GetVertexDistance() const { return m_VertexDistance; }
    void SetVertexDistance(float distance);
    float GetEdgeRadius() const { return m_EdgeRadius; }
    void SetEdgeRadius(float radius);
    const Polygon2D& GetCompositePaths() const { return m_CompositePaths; }
    const dynamic_array<CompositeSubCollider2D>& GetSubColliders() const { return m_ColliderPaths; }
    bool IsDirty() const { return m_Dirty; }

    static void InitializeClass() {}

private:
    CompositeSubCollider2D& EntryFor(const Collider2D& member);
    void Broadcast(bool added);
    void GatherMembers();
    bool UniteMembers(const Matrix4x4f& bodyMatrix);

    int32_t m_GeometryType;
    int32_t m_GenerationType;
    float m_EdgeRadius;
    dynamic_array<CompositeSubCollider2D> m_ColliderPaths;
    Polygon2D m_CompositePaths;
    float m_VertexDistance;
    bool m_Dirty;
    bool m_SuspendRebuild;
    // The union of the first m_UnitedCount entries as they are now (integer paths), so a member
    // joining at the end is united with it alone: a level that adds its tiles one by one does
    // not unite every tile again on each one. Any other change of the entries empties it.
    CompositeIntPaths2D m_United{kMemPhysics2D};
    size_t m_UnitedCount = 0;
};

void RegisterCompositeCollider2DClass();

#pragma once
// The five primitive 2D colliders: box, circle, capsule, edge and polygon, each with its
// serialized geometry, validation, fit to the renderer and shape generator.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/geometry/Polygon2D.h"
#include "engine/core/geometry/SpriteTilingProperty.h"
#include "engine/core/math/Vector2f.h"
#include "engine/physics2d/Collider2D.h"

// What lets a box or polygon collider follow a sprite drawn sliced or tiled: the renderer's last
// tiling values and whether the collider follows them.
class ColliderTilingExtension
{
public:
    // The extension's own reset: automatic tiling off, the stored values kept.
    void Reset() { m_AutoTiling = false; }
    bool TilingApplies() const { return m_AutoTiling && m_SpriteTilingProperty.drawMode != 0; }
    // Stores a record that differs from the stored one (a missing record stores only draw mode
    // 0); true when something was stored.
    bool StoreTilingProperty(const SpriteTilingProperty* property);
    // Reads the tiling values of the object's sprite renderer, storing them if they differ;
    // true when stored. No rebuild.
    bool CopyFromRenderer(Collider2D& collider);
    template <class TransferFunction>
    void TransferTiling(TransferFunction& transfer);

    SpriteTilingProperty m_SpriteTilingProperty;
    bool m_AutoTiling = false;
};

class BoxCollider2D : public Collider2D
{
public:
    explicit BoxCollider2D(MemLabelId label);
    void CheckConsistency() override;
    void Reset() override;
    void SmartReset() override;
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
    int GetCompositeUsage() const override { return 1; }
    bool GenerateShapes(dynamic_array<b2Shape*>& shapes, const Matrix4x4f& bodyMatrix) override;
    void OnSetPolygon2D(const Polygon2D& polygon) override;

    const Vector2f& GetSize() const { return m_Size; }
    void SetSize(const Vector2f& size);
    float GetEdgeRadius() const { return m_EdgeRadius; }
    void SetEdgeRadius(float radius);
    // "OnSpriteTilingPropertyChange": stores a differing record and rebuilds (`RefreshTiling`).
    bool SetTilingProperty(const SpriteTilingProperty* property);
    void RefreshTiling() { RecreateFixtures(nullptr); }
    const ColliderTilingExtension& GetTiling() const { return m_Tiling; }
    void SetAutoTiling(bool autoTiling);

private:
    ColliderTilingExtension m_Tiling;
    Vector2f m_Size;
    float m_EdgeRadius;
};

class CircleCollider2D : public Collider2D
{
public:
    explicit CircleCollider2D(MemLabelId label);
    void CheckConsistency() override;
    void Reset() override;
    void SmartReset() override;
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
    int GetCompositeUsage() const override { return 0; }
    bool GenerateShapes(dynamic_array<b2Shape*>& shapes, const Matrix4x4f& bodyMatrix) override;

    float GetRadius() const { return m_Radius; }
    void SetRadius(float radius);

private:
    float m_Radius;
};

class CapsuleCollider2D : public Collider2D
{
public:
    explicit CapsuleCollider2D(MemLabelId label);
    void CheckConsistency() override;
    void Reset() override;
    void SmartReset() override;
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
    int GetCompositeUsage() const override { return 0; }
    bool GenerateShapes(dynamic_array<b2Shape*>& shapes, const Matrix4x4f& bodyMatrix) override;

    const Vector2f& GetSize() const { return m_Size; }
    void SetSize(const Vector2f& size);
    int GetDirection() const { return m_Direction; }
    void SetDirection(int direction);

private:
    Vector2f m_Size;
    int32_t m_Direction;
};

class EdgeCollider2D : public Collider2D
{
public:
    explicit EdgeCollider2D(MemLabelId label);
    void CheckConsistency() override;
    void Reset() override;
    void SmartReset() override;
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
    int GetCompositeUsage() const override { return 0; }
    bool GenerateShapes(dynamic_array<b2Shape*>& shapes, const Matrix4x4f& bodyMatrix) override;
    void OnSetPolygon2D(const Polygon2D& polygon) override;

    bool SetPoints(const Vector2f* points, size_t count);
    const dynamic_array<Vector2f>& GetPoints() const { return m_Points; }
    float GetEdgeRadius() const { return m_EdgeRadius; }
    void SetEdgeRadius(float radius);

private:
    float m_EdgeRadius;
    dynamic_array<Vector2f> m_Points;
};

class PolygonCollider2D : public Collider2D
{
public:
    explicit PolygonCollider2D(MemLabelId label);
    void CheckConsistency() override;
    void Reset() override;
    void SmartReset() override;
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
    int GetCompositeUsage() const override { return 2; }
    bool GenerateShapes(dynamic_array<b2Shape*>& shapes, const Matrix4x4f& bodyMatrix) override;
    bool GenerateCompositePaths(dynamic_array<dynamic_array<CompositeIntPoint2D>>& paths, const Matrix4x4f& bodyMatrix) override;
    void OnSetPolygon2D(const Polygon2D& polygon) override;

    const Polygon2D& GetPoints() const { return m_Points; }
    // Replaces the paths (non-finite points become (0, 0)) and rebuilds.
    void SetPaths(const Polygon2DPathList& paths);

    static void InitializeClass();
    // "OnSpriteTilingPropertyChange": stores a differing record and rebuilds (`RefreshTiling`).
    bool SetTilingProperty(const SpriteTilingProperty* property);
    void RefreshTiling() { RecreateFixtures(nullptr); }
    const ColliderTilingExtension& GetTiling() const { return m_Tiling; }
    void SetAutoTiling(bool autoTiling);

private:
    // The paths the polygon is built from: its own, or the tiled outline when tiling applies
    // (false when the tiled outline unites to nothing).
    bool TiledPaths(Polygon2DPathList& out) const;
    ColliderTilingExtension m_Tiling;
    Polygon2D m_Points;
};

// The polygon check of generated convex pieces: 3 to 8 points, welded within `weldSquared`,
// a gift-wrapped hull of at least 3 vertices, edges longer than a minimum and a positive area.
bool CheckPolygon2D(const Vector2f* points, int count, float weldSquared);
// Tessellates paths (each point plus `offset`, mapped by `matrix`) into convex pieces of at most
// 8 vertices with the odd winding rule; appends polygon shapes of radius `radius`.
bool DecomposePolygonPaths(const Polygon2DPathList& paths, const Matrix4x4f& matrix, const Vector2f& offset,
                           float tolerance, float radius, dynamic_array<b2Shape*>& shapes);
// A collider-space point mapped by the 2D part of a body matrix.
Vector2f MapBodyPoint2D(const Matrix4x4f& m, const Vector2f& p);

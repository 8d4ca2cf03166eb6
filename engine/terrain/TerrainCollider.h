#pragma once
// The terrain's collider: one height-field shape from the terrain data's heightmap at the
// terrain's position (never rotated or scaled by its transform), and in play mode static tree
// colliders made from the box, sphere and capsule colliders of the tree prototypes' prefabs,
// grouped into one static actor per grid cell.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/Vector3f.h"
#include "engine/object/ModuleInterfaces.h"
#include "engine/physics/Collider.h"
#include "engine/terrain/Heightmap.h"

class TerrainData;
class GameObject;

class TerrainCollider : public Collider, public HeightmapShapeUser
{
public:
    explicit TerrainCollider(MemLabelId label);
    ~TerrainCollider() override;
    static void RegisterClass();

    void CleanupBeforeDestroy() override;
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

    bool SupportsTrigger() const override { return false; }
    // A terrain collider stays solid: asking for a trigger only warns.
    void SetIsTrigger(bool trigger) override;
    void Create(Rigidbody* ignoreBody) override;
    void ScaleChanged() override {}
    void Cleanup() override;
    void TransformChanged(uint32_t mask) override;
    void UpdateStaticPose() override;
    void GetShapeWorldMatrix(const Transform& transform, Vector3f& position, Quaternionf& rotation) const override;
    // Sets the shape's height-field geometry again (the field's samples changed in place).
    void RefreshGeometry();
    void OnHeightmapShapeRebuilt(Heightmap& heightmap) override;
    // The hit point over the terrain's extent: (x, z) from its position times the inverse size.
    bool GetRaycastTexCoord(const Vector3f& point, float& u, float& v) const override;
    // "OnTerrainChanged": flags 256 exactly (the data going away) cleans up.
    void OnTerrainChanged(int64_t flags);

    int32_t GetTerrainDataID() const { return m_TerrainData; }
    TerrainData* GetTerrainData() const;
    // Stores the data and rebuilds the shapes when it changed.
    void SetTerrainData(int32_t terrainDataID);
    bool GetEnableTreeColliders() const { return m_EnableTreeColliders; }
    void SetEnableTreeColliders(bool enable);
    const dynamic_array<physx::PxRigidActor*>& GetTreeActors() const { return m_TreeActors; }
    const Vector3f& GetInverseTerrainSize() const { return m_InverseTerrainSize; }

    void CreateTreeColliders();
    void ReleaseTreeColliders();
    void UpdateTreeColliderPoses();

private:
    void Unlink();
    Vector3f TerrainPosition() const;

    int32_t m_TerrainData;
    bool m_EnableTreeColliders;
    // The heightmap whose shape users list holds this collider, known by its data's id so that
    // a data destroyed meanwhile is never touched.
    Heightmap* m_LinkedHeightmap;
    int32_t m_LinkedDataID;
    dynamic_array<physx::PxRigidActor*> m_TreeActors;
    Vector3f m_InverseTerrainSize;
};

// The terrain physics service: gives a new terrain game object its collider.
class TerrainPhysicsModule : public ITerrainPhysics
{
public:
    void AddTerrainCollider(GameObject& gameObject, Object* terrainData) override;
};

// The module's start-up and shutdown steps for the service.
void CreateTerrainPhysicsModule();
void DestroyTerrainPhysicsModule();

#pragma once
// The tree store of one terrain data: its stored tree prototypes and instances (transferred
// inside the detail block) and one prepared prototype per tree prototype, made from the
// prototype's prefab when the data is loaded. The tree renderers read the prepared prototypes.
#include <cstdint>
#include <vector>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/geometry/AABB.h"
#include "engine/core/math/ColorRGBA.h"
#include "engine/core/math/Vector3f.h"
#include "engine/object/Object.h"
#include "engine/terrain/TerrainDataFormat.h"

class GameObject;
class LODGroup;
class BillboardRenderer;
class Mesh;
class Material;
class Matrix4x4f;
class TerrainData;
namespace Quarn
{
class Renderer;
}

struct TreeDatabase
{
    // A tree prototype made ready for drawing: what kind of tree its prefab is, its local bounds
    // and scale, and for one-mesh trees private material copies with their billboard twins.
    struct Prototype
    {
        enum Kind : int32_t
        {
            kNotUsable = 0,
            kMeshTree = 1,
            kLODGroupTree = 2,
        };

        Prototype();
        Prototype(const Prototype&) = delete;
        Prototype& operator=(const Prototype&) = delete;
        Prototype(Prototype&&) = default;
        Prototype& operator=(Prototype&&) = default;

        // Prepares the prototype from a prefab that exists; `kind` tells whether it can be drawn.
        void Set(PPtr<GameObject> prefabReference, bool legacyTreeData, float treeBendFactor);
        // True when the renderer's material list has an entry and every entry resolves to a
        // material; else warns, naming the prefab.
        static bool CheckMaterials(const Quarn::Renderer& renderer, GameObject& prefab);
        // Prepares material slot `index`; false only when the material's shader has no
        // "BillboardShader" dependency.
        bool SetMaterial(int index, Material& material);
        // Destroys the billboard copies, then the copies; the arrays keep their lengths.
        void ReleaseMaterials();

        static void GetInstanceMatrix(const Prototype& prototype, Matrix4x4f& out, const Vector3f& worldPosition,
                                      const TreeInstance& instance);
        static void GetUnrotatedInstanceMatrix(const Prototype& prototype, Matrix4x4f& out,
                                               const Vector3f& worldPosition, const TreeInstance& instance);

        PPtr<GameObject> prefab;
        int32_t kind = kNotUsable;
        PPtr<LODGroup> lodGroup;
        PPtr<BillboardRenderer> billboardRenderer;
        PPtr<Mesh> mesh;
        AABB bounds;
        Vector3f scale{1.0f, 1.0f, 1.0f};
        dynamic_array<float> inverseAlphaCutoff{kMemDynamicArray};
        dynamic_array<Material*> materials{kMemDynamicArray};
        dynamic_array<ColorRGBAf> materialColors{kMemDynamicArray};
        dynamic_array<Material*> billboardShadedMaterials{kMemDynamicArray};
        float treeHeight = 1.0f;
        float treeVisibleHeight = 1.0f;
        float treeWidth = 1.0f;
        float treeAspectRatio = 1.0f;
        float bendFactor = 0.0f;
    };

    explicit TreeDatabase(TerrainData* owner) : m_Owner(owner) {}
    TreeDatabase(const TreeDatabase&) = delete;
    TreeDatabase& operator=(const TreeDatabase&) = delete;

    // Rebuilds the prepared prototypes from the tree prototypes (missing prefabs reported, their
    // entries left unusable), then tells the owner's users that everything changed.
    void RefreshPrototypes();
    // Width and height scales of a tree instance are kept within 0..this (far beyond any tree).
    static constexpr float kMaximumTreeScale = 10000.0f;

    // Clamps positions to 0..1 and scales to 0..kMaximumTreeScale (not a number: 0), and removes
    // trees naming no existing prototype, in order, with one error per distinct invalid index
    // (ascending).
    void ValidateTrees();
    // Destroys the prepared prototypes' material copies; the prototypes stay.
    void ReleasePrototypeMaterials();

    TerrainData* m_Owner;
    dynamic_array<TreePrototypeData> m_TreePrototypes{kMemTerrain};
    dynamic_array<TreeInstance> m_TreeInstances{kMemTerrain};
    // Entry i is tree prototype i prepared (after a refresh). Each entry owns its material copies.
    std::vector<Prototype> m_PreparedPrototypes;
    // Set when the data came from a detail block of version 1 or lower: prototypes are then
    // prepared without the prefab root's scale.
    bool m_LegacyTreeData = false;
};

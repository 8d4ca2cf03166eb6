#pragma once
// The one table of active skinned mesh renderers, by dense index: five bitsets (dirty, visible,
// offscreen, interested, bounds pending), a cached hierarchy record per renderer that lets bone
// matrices and bounds come straight from the transform hierarchy's local data, the renderer
// update hooks of kind 2 that refresh drawing matrices and bounds (on worker jobs for renderers
// with a record) and the two hierarchy change systems that drop stale records. Records, bits
// and the registry change on the main thread only.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/geometry/AABB.h"

class SkinnedMeshRenderer;
class Matrix4x4f;
struct TransformHierarchy;

// A renderer's bones as compact nodes of its own hierarchy. Node 0 stands for the world.
struct SkinHierarchyRecord
{
    uint8_t animatorDriven;
    uint8_t rigidDrawing;
    uint8_t multiBone;
    uint8_t anyBoneFound;
    uint8_t exactBounds;
    int32_t key; // the game object whose hierarchy the record depends on
    TransformHierarchy* hierarchy;
    int32_t ownNode;
    int32_t rootNode;
    uint32_t nodeCount;
    uint32_t boneCount;
    uint32_t boxCount;
    uint32_t* parent;        // [nodeCount] compact parent (0 = world)
    uint32_t* hierarchyNode; // [nodeCount]
    uint32_t* boneNode;      // [boneCount] (0 = missing bone: identity)
    uint32_t* boxNode;       // [boxCount]
    AABB* boxes;             // [boxCount] center and extent in bone space
    AABB localAABB;

    // Node matrices: node 0 = `base`, node k = matrix(parent) x local TRS.
    void ComputeNodeMatrices(const Matrix4x4f& base, Matrix4x4f* out) const;
};

class SkinnedMeshRendererManager
{
public:
    enum Bitset
    {
        kDirty = 0,
        kVisible = 1,
        kOffscreen = 2,
        kInterested = 3,
        kBoundsPending = 4,
        kBitsetCount = 5,
    };

    static SkinnedMeshRendererManager* Get();
    static void Create();
    static void Destroy();

    void RegisterRenderer(SkinnedMeshRenderer& renderer);
    void UnregisterRenderer(SkinnedMeshRenderer& renderer);
    void MarkChanged(SkinnedMeshRenderer& renderer);
    void SetVisible(SkinnedMeshRenderer& renderer, bool visible);
    void SetOffscreen(SkinnedMeshRenderer& renderer, bool offscreen);
    void RefreshInterested(SkinnedMeshRenderer& renderer);
    void SetLocalAABB(SkinnedMeshRenderer& renderer, const AABB& box);

    // A valid record of the renderer, or null.
    const SkinHierarchyRecord* GetRecord(const SkinnedMeshRenderer& renderer) const;
    // Builds the record of a dirty renderer (false when none can be built).
    bool BuildRecord(int32_t index);

    bool GetBit(Bitset set, int32_t index) const;
    uint32_t GetBitCount(Bitset set) const { return m_BitCounts[set]; }
    uint32_t GetCapacity() const { return m_Capacity; }
    SkinnedMeshRenderer* GetRenderer(int32_t index) const
    {
        return index >= 0 && uint32_t(index) < m_Capacity ? m_Renderers[size_t(index)] : nullptr;
    }
    uint32_t GetRendererCount() const { return m_RendererCount; }

    // The cloth frame's gather and upload (PrepareClothSkinning and ApplyClothResults).
    void GatherClothRenderers(dynamic_array<SkinnedMeshRenderer*>& list);
    void UploadClothResults(const dynamic_array<SkinnedMeshRenderer*>& list);

    // The worker-thread twin of SkinnedMeshRenderer::UpdateTransformInfo, from the record.
    static void UpdateTransformInfoFromRecord(SkinnedMeshRenderer& renderer, const SkinHierarchyRecord& record,
                                              Matrix4x4f& worldMatrix, AABB& worldBounds, AABB& localBounds,
                                              uint32_t& transformType);
    // The previous-matrix and previous-buffer latch after a refresh in frame `frame`.
    static void LatchMotionVectors(SkinnedMeshRenderer& renderer, const Matrix4x4f& oldMatrix, int32_t frame);

    // The renderer update hooks of kind 2 and the hierarchy systems (installed by Create).
    void InstallHooks();
    void RemoveHooks();
    int GetSystemA() const { return m_SystemA; }
    int GetSystemB() const { return m_SystemB; }
    void OnOwnTransformChanged(const TransformHierarchy* hierarchy, uint32_t node);
    void OnKeyHierarchyChanged(TransformHierarchy* hierarchy, uint32_t node);

    // Bit helpers (exposed for the update hooks).
    void SetBit(Bitset set, int32_t index, bool value);
    const dynamic_array<uint32_t>& GetBitWords(Bitset set) const { return m_Bits[set]; }

    SkinnedMeshRendererManager();
    ~SkinnedMeshRendererManager();

private:
    int32_t AllocateIndex();
    void FreeIndex(int32_t index);
    void Grow(uint32_t capacity);
    void InsertRecord(int32_t index, SkinHierarchyRecord* record);
    void RemoveRecord(int32_t index);
    static uint32_t Bucket(int32_t key);

    uint32_t m_Capacity;
    uint32_t m_Next;
    uint32_t m_RendererCount;
    dynamic_array<int32_t> m_FreeIndices;
    dynamic_array<uint32_t> m_Bits[kBitsetCount];
    uint32_t m_BitCounts[kBitsetCount];
    dynamic_array<SkinnedMeshRenderer*> m_Renderers;
    dynamic_array<SkinHierarchyRecord*> m_Records;
    dynamic_array<int32_t> m_NextInBucket;
    int32_t m_Buckets[1024];
    int m_SystemA;
    int m_SystemB;
};

// The 32-bit integer hash of record keys (bucket = hash & 0x3FF).
uint32_t SkinRecordKeyHash(int32_t key);

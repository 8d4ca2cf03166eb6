#pragma once
// The render-side face of everything a camera can draw: the transform block, lightmap data,
// sorting data, probe settings, per-renderer shader properties and the 24-bit flag word, and
// the flattening of a renderer into a RenderNode that the render loops draw from without going
// back to the renderer. Flattening runs on the main thread and, for kinds with a job form, on
// worker jobs; reference counts of the shared records change atomically.
#include <cstddef>
#include <cstdint>
#include "engine/core/geometry/AABB.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Vector4f.h"

class ShaderPropertySheet;
class Camera;
class BaseRenderer;
class LinearPageAllocator;
struct SharedMaterialData;
struct RenderNode;
struct RendererCullContext;

enum RendererType
{
    kRendererUnknown = 0,
    kRendererMesh = 1,
    kRendererSkinnedMesh = 2,
    kRendererSprite = 3,
    kRendererLegacyParticle = 4,
    kRendererTrail = 5,
    kRendererLine = 6,
    kRendererParticleSystem = 7,
    kRendererBillboard = 8,
    kRendererSpriteMask = 9,
    kRendererIntermediate = 10,
    kRendererTypeCount = 11,
};
const int kRendererTypeCallbackSlots = 16;

// Bits of the 24-bit flag word.
enum RendererFlagBits : uint32_t
{
    kRendererTypeMask = 0x3Fu,
    kRendererShadowCastingShift = 6,
    kRendererShadowCastingMask = 0x3u << 6,
    kRendererReceiveShadowsBit = 1u << 8,
    kRendererSkinnedNodeBit = 1u << 9,
    kRendererMotionVectorShift = 10,
    kRendererMotionVectorMask = 0x3u << 10,
    kRendererVisibleBit = 1u << 12,
    kRendererNoProbeInterpolationBit = 1u << 13,
    kRendererReflectionProbeShift = 14,
    kRendererReflectionProbeMask = 0x3u << 14,
    kRendererLightProbeShift = 16,
    kRendererLightProbeMask = 0x3u << 16,
    kRendererFlagWordMask = 0xFFFFFFu,
};

const uint16_t kNoLightmapIndex = 0xFFFF;
const uint32_t kNoSortingGroupID = 0xFFFFF;

// Types 0 to 9 are Renderer components (their value with bit 0 cleared is at most 9).
inline bool IsRendererComponentType(uint32_t type)
{
    return (type & ~1u) <= 9;
}

// Matrices and bounds of a renderer, kept current by the kinds' transform update functions.
struct TransformInfo
{
    Matrix4x4f worldMatrix;
    Matrix4x4f prevWorldMatrix;
    AABB worldAABB;
    AABB localAABB;
    uint32_t transformType;
};

// The renderer's fields from the static batch info up to and including the flag word: a
// RenderNode holds the same record and flattening copies it as one block.
struct BaseRendererData
{
    uint16_t staticBatchFirstSubMesh;
    uint16_t staticBatchSubMeshCount;
    uint32_t sortingKey;
    uint32_t sortingGroup;
    ShaderPropertySheet* customProperties;
    Vector4f lightmapST;
    Vector4f dynamicLightmapST;
    uint16_t lightmapIndex;
    uint16_t dynamicLightmapIndex;
    int32_t lightProbeTetrahedronCache;
    uint32_t flags;
};

// The light-probe sample of a node: four interpolation weights, a fifth value and the
// tetrahedron index in the last word.
struct LightProbeSample
{
    float weights[4];
    float extra;
    int32_t tetrahedronIndex;
};
static_assert(sizeof(LightProbeSample) == 24, "the probe sample is a 24-byte record");

// One material of a node, in the queue's data block.
struct RenderNodeMaterial
{
    SharedMaterialData* sharedMaterialData;
    int32_t customRenderQueue;
};

typedef void (*RenderNodeDrawFunction)(const RenderNode& node, void* context);
typedef void (*RenderNodeDrawBatchFunction)(const RenderNode* nodes, const uint32_t* indices, uint32_t count, void* context);
typedef void (*RenderNodeCleanupFunction)(RenderNode& node);

struct RenderNode
{
    Matrix4x4f worldMatrix;
    Matrix4x4f prevWorldMatrix;
    AABB worldAABB;
    AABB localAABB;
    uint32_t transformType;
    BaseRendererData rendererData; // fields 6 to 16
    uint32_t cleared17;
    uint32_t layer;
    int32_t materialCount;
    uint32_t meshID;
    float lodFade;
    float sortDistanceBias;
    int32_t propertySheetHash[2];
    int16_t lightProbeProxyVolumeIndex;
    uint16_t drawOrder;
    int16_t forcedReflectionProbes[2];
    AABB reflectionProbeBounds;
    LightProbeSample lightProbeSample;
    RenderNodeMaterial* materials;
    void* customData;
    RenderNodeDrawFunction drawSingle;
    RenderNodeDrawFunction drawSingleAlone;
    RenderNodeDrawBatchFunction drawBatch;
    RenderNodeCleanupFunction cleanupCustomData;
    uint32_t batchMode;
    uint32_t batchKey;
    int32_t rendererInstanceID;
    BaseRenderer* renderer;
};

// What the queue hands to BaseRenderer::AddAsRenderNode.
struct RenderNodeSource
{
    BaseRenderer* renderer;
    float lodFade;
    uint32_t nodeIndex;
    LinearPageAllocator* allocator;
};

// What the lighting flattening reads: the probe data of the lighting snapshot. The probe
// lookup comes with the per-object lighting code; until then lookup is null and the sample
// stays as it was.
struct LightingContext
{
    // Volume index of the proxy volume on a game object (instance id), or -1.
    int32_t (*proxyVolumeIndex)(int32_t gameObjectInstanceID, void* userData) = nullptr;
    // Fills the sample from a position, starting from (and updating) the cached tetrahedron.
    void (*findProbeTetrahedron)(const Vector3f& position, int32_t& tetrahedronCache, LightProbeSample& sample,
                                 void* userData) = nullptr;
    bool proxyVolumesUsable = false;
    void* userData = nullptr;
};

class BaseRenderer
{
public:
    explicit BaseRenderer(uint32_t type);
    BaseRenderer(const BaseRenderer&) = delete;
    BaseRenderer& operator=(const BaseRenderer&) = delete;

    // ---- virtual operations, in slot order
    virtual ~BaseRenderer();
    virtual int32_t AddAsRenderNode(RenderNode* nodes, const RenderNodeSource& source);
    virtual void SendWillRenderCallbacks();
    // Readies one renderer for a draw outside the camera's culling (command buffers): the
    // renderer kind's prepare callbacks are its will-render callbacks.
    void PrepareForRendering() { SendWillRenderCallbacks(); }
    virtual void BecameVisible() { m_Data.flags |= kRendererVisibleBit; }
    virtual void BecameInvisible() { m_Data.flags &= ~kRendererVisibleBit; }
    virtual uint32_t GetLayer() const = 0;
    virtual int GetMaterialCount() const = 0;
    virtual int32_t GetMaterial(int index) const = 0;
    virtual int GetSubsetIndex(int materialIndex) const { return materialIndex; }
    virtual uint32_t GetStaticBatchIndex() const { return 0; }
    virtual void StorePreviousTransform() { m_TransformInfo.prevWorldMatrix = m_TransformInfo.worldMatrix; }
    virtual int GetSortingGroupEntryCount() const { return 1; }
    virtual uint32_t GetSortingGroupID(int entry) const;
    virtual void SetSortingGroupID(uint32_t id, int entry);
    virtual uint32_t GetSortingGroupOrder(int entry) const;
    virtual void SetSortingGroupOrder(uint32_t order, int entry);
    // The whole entry: sort key in the low half, group word in the high half.
    virtual uint64_t GetSortingData(int entry = 0) const;
    virtual void SetSortingData(uint64_t data, int entry = 0);

    // ---- fields
    uint32_t GetRendererType() const { return m_Data.flags & kRendererTypeMask; }
    uint32_t GetFlags() const { return m_Data.flags; }
    bool IsVisibleFlagSet() const { return (m_Data.flags & kRendererVisibleBit) != 0; }
    BaseRendererData& GetRendererData() { return m_Data; }
    const BaseRendererData& GetRendererData() const { return m_Data; }
    TransformInfo& GetTransformInfo() { return m_TransformInfo; }
    const TransformInfo& GetTransformInfo() const { return m_TransformInfo; }
    int32_t GetLastTransformUpdateFrame() const { return m_LastTransformUpdateFrame; }
    void SetLastTransformUpdateFrame(int32_t frame) { m_LastTransformUpdateFrame = frame; }

    // The 2-bit and 1-bit fields of the flag word; values are masked to their widths.
    uint32_t GetShadowCastingBits() const { return (m_Data.flags & kRendererShadowCastingMask) >> kRendererShadowCastingShift; }
    void SetShadowCastingBits(uint32_t mode);
    bool GetReceiveShadows() const { return (m_Data.flags & kRendererReceiveShadowsBit) != 0; }
    void SetReceiveShadows(bool receive);
    uint32_t GetMotionVectorBits() const { return (m_Data.flags & kRendererMotionVectorMask) >> kRendererMotionVectorShift; }
    void SetMotionVectorBits(uint32_t mode);
    uint32_t GetReflectionProbeUsage() const { return (m_Data.flags & kRendererReflectionProbeMask) >> kRendererReflectionProbeShift; }
    void SetReflectionProbeUsage(uint32_t usage);
    uint32_t GetLightProbeUsage() const { return (m_Data.flags & kRendererLightProbeMask) >> kRendererLightProbeShift; }
    void SetLightProbeUsage(uint32_t usage);
    void SetFlagBits(uint32_t mask, bool set);

    // which: 0 = baked lightmap, 1 = dynamic. -1 stands for none.
    int GetLightmapIndex(int which = 0) const;
    void SetLightmapIndex(int value, int which = 0);
    const Vector4f& GetLightmapScaleOffset(int which = 0) const { return which == 0 ? m_Data.lightmapST : m_Data.dynamicLightmapST; }
    void SetLightmapScaleOffset(const Vector4f& value, int which = 0);

    int32_t GetLightProbeVolumeOverride() const { return m_LightProbeVolumeOverride; }
    void SetLightProbeVolumeOverride(int32_t gameObjectID) { m_LightProbeVolumeOverride = gameObjectID; }
    int32_t GetProbeAnchor() const { return m_ProbeAnchor; }
    void SetProbeAnchor(int32_t transformID) { m_ProbeAnchor = transformID; }
    ShaderPropertySheet* GetCustomProperties() const { return m_Data.customProperties; }
    // Per-renderer property overrides. The sheet is shared with render nodes through its
    // reference count: a write while nodes hold it goes to a private copy.
    ShaderPropertySheet& GetWritablePropertySheet();
    // Copies the block in when the renderer has none or its first hash word differs (the
    // caller computed the block's hash first).
    void SetPropertyBlock(const ShaderPropertySheet& block);
    void ClearPropertyBlock();
    // Uses another renderer's sheet (one more reference); a later write makes a private copy.
    void SharePropertySheet(ShaderPropertySheet* sheet);
    // Copies the renderer's sheet into the caller's, or clears the caller's.
    void GetPropertyBlock(ShaderPropertySheet& dest) const;
    void SetSortingKey(uint32_t key) { m_Data.sortingKey = key; }
    uint32_t GetSortingKey() const { return m_Data.sortingKey; }

    // The embedding component's instance id and game object id for types 0 to 9; 0 otherwise.
    virtual int32_t GetRendererInstanceID() const { return 0; }
    virtual int32_t GetOwnerGameObjectInstanceID() const { return 0; }

    // ---- flattening
    static void FlattenTransformInfo(const BaseRenderer& renderer, RenderNode& node, float lodFade);
    static void FlattenLightingInfo(BaseRenderer& renderer, const TransformInfo& transformInfo,
                                    const LightingContext* lighting, RenderNode& node);
    // A renderer without materials is answered inline (below): the call and the entry loop's
    // set-up cost more than the answer, paid per node by every kind that draws without them.
    static inline bool FlattenMaterials(const BaseRenderer& renderer, LinearPageAllocator& allocator, RenderNode& node);
    static bool FlattenLoadedMaterials(const BaseRenderer& renderer, LinearPageAllocator& allocator, RenderNode& node);
    // Entry `index` of the node's reserved materials from material `id` (0: the default) as
    // FlattenLoadedMaterials fills it; false, with the entries before it given back and the
    // node left without materials, when the material is not ready.
    static bool FlattenLoadedMaterial(int32_t id, RenderNode& node, int index);
    static int32_t FlattenToRenderNode(RenderNode* nodes, const RenderNodeSource& source);
    // Inline (below): the sprite kind's pass builder runs it per node.
    static inline void ClearNodeProbeData(RenderNode& node);
    // Releases what a node holds: its property sheet reference and its material references. A
    // node a preparation on this thread is writing holds no sheet reference of its own (the
    // preparation holds it, see RenderNodeSheetHolds): only the pointer is cleared.
    // A node holding none of them (a kind's run release took its own) is let go inline (below).
    static inline void ReleaseRenderNode(RenderNode& node);
    // The node's hold on its renderer's sheet and the sheet's two hash words (the flatten steps'
    // sheet part): the preparation's when the node lies in the node range one is writing on this
    // thread, else one reference of the node's own.
    static void HoldNodeSheet(RenderNode& node, ShaderPropertySheet& sheet);

private:
    static bool FlattenMaterialEntries(const BaseRenderer& renderer, LinearPageAllocator& allocator, RenderNode& node,
                                       int count);
    static void ReleaseHeldRenderNode(RenderNode& node);

protected:
    int32_t m_LastTransformUpdateFrame;
    TransformInfo m_TransformInfo;
    BaseRendererData m_Data;
    int32_t m_LightProbeVolumeOverride;
    int32_t m_ProbeAnchor;
};

inline bool BaseRenderer::FlattenMaterials(const BaseRenderer& renderer, LinearPageAllocator& allocator, RenderNode& node)
{
    const int count = renderer.GetMaterialCount();
    if (count >= 1)
        return FlattenMaterialEntries(renderer, allocator, node, count);
    node.materialCount = count;
    node.materials = nullptr;
    return true;
}

inline void BaseRenderer::ClearNodeProbeData(RenderNode& node)
{
    node.rendererData.flags &= ~(kRendererReflectionProbeMask | kRendererLightProbeMask);
    node.lightProbeProxyVolumeIndex = -1;
    node.forcedReflectionProbes[0] = -1;
}

inline void BaseRenderer::ReleaseRenderNode(RenderNode& node)
{
    if (node.rendererData.customProperties != nullptr || node.materials != nullptr || node.cleanupCustomData != nullptr)
    {
        ReleaseHeldRenderNode(node);
        return;
    }
    node.materialCount = 0;
}

// What flattening reaches in the material system and the light-probe code, which come later.
// A null entry is the absent path: every material gives the default material's data (null
// until materials land) with render queue -1.
struct RendererMaterialHooks
{
    // Up-to-date shared data of a loaded material (may rebuild), one reference taken.
    SharedMaterialData* (*acquireSharedMaterialData)(class Object& material, int32_t& customRenderQueue) = nullptr;
    // The job form: null when the material's data is not built or stale.
    SharedMaterialData* (*acquireSharedMaterialDataIfReady)(class Object& material, int32_t& customRenderQueue) = nullptr;
    // The default material's data, one reference taken.
    SharedMaterialData* (*acquireDefaultMaterialData)() = nullptr;
    void (*releaseSharedMaterialData)(SharedMaterialData* data) = nullptr;
    // `count` more references on data already held, and `count` given back at once (one atomic
    // step for a run of nodes sharing a material). Null: references are taken one by one.
    void (*addSharedMaterialReferences)(SharedMaterialData* data, int32_t count) = nullptr;
    void (*releaseSharedMaterialReferences)(SharedMaterialData* data, int32_t count) = nullptr;
    // The lighting snapshot of the current settings (lightmap and render settings).
    const LightingContext* (*currentLightingContext)() = nullptr;
};
RendererMaterialHooks& GetRendererMaterialHooks();

// While one lives on a thread, the material references that thread's flattening takes and the
// node releases it makes are counted in runs of one material and applied when the run changes
// and at the end: renderers sharing a material would otherwise step its one counter from every
// worker, a cache line moving between cores per node. The held counts only ever run ahead of
// the nodes' needs (takes before gives), so no data goes early. A nested batch adds to the
// outer one.
class MaterialReferenceBatch
{
public:
    MaterialReferenceBatch();
    ~MaterialReferenceBatch();
    MaterialReferenceBatch(const MaterialReferenceBatch&) = delete;
    MaterialReferenceBatch& operator=(const MaterialReferenceBatch&) = delete;

    // Internal to the flattening code.
    SharedMaterialData* Acquire(const void* source, int32_t& customRenderQueue,
                                SharedMaterialData* (*take)(void*, int32_t&), void* takeData);
    // Acquire for the default material (slot id 0, or no material object).
    SharedMaterialData* AcquireDefault(int32_t& customRenderQueue);
    void Release(SharedMaterialData* data);
    static MaterialReferenceBatch* Current();
    // The batch's key of the default material and its take (one reference from the hook).
    static const char kDefaultMaterialKey;
    static SharedMaterialData* TakeDefault(void*, int32_t& customRenderQueue);

private:
    SharedMaterialData* AcquireNew(const void* source, int32_t& customRenderQueue,
                                   SharedMaterialData* (*take)(void*, int32_t&), void* takeData);
    void ReleaseOther(SharedMaterialData* data);
    void FlushTaken();
    void FlushGiven();

    MaterialReferenceBatch* m_Outer;
    void (*m_Add)(SharedMaterialData*, int32_t);
    void (*m_Give)(SharedMaterialData*, int32_t);
    const void* m_Source = nullptr; // the material whose data `m_Taken` is (null: none yet)
    SharedMaterialData* m_Taken = nullptr;
    int32_t m_TakenQueue = -1;
    int32_t m_TakenExtra = 0; // references handed out beyond the one the hook took
    SharedMaterialData* m_Given = nullptr;
    int32_t m_GivenCount = 0;
};

// The per-node steps of a run stay inline: flattening calls them once per material slot.
inline SharedMaterialData* MaterialReferenceBatch::Acquire(const void* source, int32_t& customRenderQueue,
                                                           SharedMaterialData* (*take)(void*, int32_t&), void* takeData)
{
    if (m_Taken != nullptr && source == m_Source)
    {
        ++m_TakenExtra;
        customRenderQueue = m_TakenQueue;
        return m_Taken;
    }
    return AcquireNew(source, customRenderQueue, take, takeData);
}

inline SharedMaterialData* MaterialReferenceBatch::AcquireDefault(int32_t& customRenderQueue)
{
    return Acquire(&kDefaultMaterialKey, customRenderQueue, &TakeDefault, nullptr);
}

inline void MaterialReferenceBatch::Release(SharedMaterialData* data)
{
    if (data == m_Given)
    {
        ++m_GivenCount;
        return;
    }
    ReleaseOther(data);
}

// The property sheets a node preparation's nodes refer to, held by the preparation for as long
// as its nodes live (one reference per run of nodes sharing a sheet) instead of one reference
// taken and given back by every node: a renderer that changes or drops its sheet after the
// preparation leaves the nodes' sheet alive and unchanged either way. One owner thread at a time.
class RenderNodeSheetHolds
{
public:
    RenderNodeSheetHolds() = default;
    ~RenderNodeSheetHolds();
    RenderNodeSheetHolds(const RenderNodeSheetHolds&) = delete;
    RenderNodeSheetHolds& operator=(const RenderNodeSheetHolds&) = delete;

    // One more reference on `sheet` unless it is the one held last.
    void Hold(ShaderPropertySheet& sheet)
    {
        if (&sheet != m_Last)
            HoldNew(sheet);
    }
    // Gives every reference back (the memory is kept).
    void ReleaseAll();
    uint32_t GetCount() const { return m_Count; }

private:
    void HoldNew(ShaderPropertySheet& sheet);

    ShaderPropertySheet** m_Items = nullptr;
    uint32_t m_Count = 0;
    uint32_t m_Capacity = 0;
    ShaderPropertySheet* m_Last = nullptr;
};

// While one lives on a thread, nodes in [begin, end) take their sheet holds from `holds` and their
// release leaves the sheet to it (HoldNodeSheet, ReleaseRenderNode); nodes anywhere else keep
// references of their own. Scopes nest (the inner one applies until it ends).
class RenderNodeSheetHoldScope
{
public:
    RenderNodeSheetHoldScope(RenderNode* begin, RenderNode* end, RenderNodeSheetHolds& holds);
    ~RenderNodeSheetHoldScope();
    RenderNodeSheetHoldScope(const RenderNodeSheetHoldScope&) = delete;
    RenderNodeSheetHoldScope& operator=(const RenderNodeSheetHoldScope&) = delete;

    // The node array moved or grew.
    void SetRange(RenderNode* begin, RenderNode* end)
    {
        m_Begin = begin;
        m_End = end;
    }
    // The holds covering `node` on this thread (null: the node holds its own).
    static RenderNodeSheetHolds* HoldsFor(const RenderNode& node);

private:
    RenderNodeSheetHoldScope* m_Outer;
    RenderNode* m_Begin;
    RenderNode* m_End;
    RenderNodeSheetHolds* m_Holds;
};

// ---- per-type flattening callbacks
typedef void (*RendererFlattenFunction)(RendererCullContext& context, void* userData);
typedef void* (*RendererFlattenCreateFunction)();
typedef void (*RendererFlattenDestroyFunction)(void* userData);
struct RendererTypeCallbacks
{
    RendererFlattenCreateFunction create;
    RendererFlattenDestroyFunction destroy;
    RendererFlattenFunction mainThreadFlatten;
    RendererFlattenFunction jobFlatten;
};
void RegisterRendererTypeCallbacks(uint32_t type, RendererFlattenFunction mainThreadFlatten,
                                   RendererFlattenFunction jobFlatten, RendererFlattenCreateFunction create,
                                   RendererFlattenDestroyFunction destroy);
const RendererTypeCallbacks& GetRendererTypeCallbacks(uint32_t type);

// The run form of a node cleanup: releases what nodes[0 .. count) of its kind hold at once (a
// reference many nodes share drops once per run instead of once per node) and leaves those
// nodes' own cleanup nothing to do. At most four are registered (start-up registration by the
// kinds); a null run removes the cleanup's entry.
typedef void (*RenderNodeRunCleanupFunction)(RenderNode* nodes, uint32_t count);
void RegisterRenderNodeRunCleanup(RenderNodeCleanupFunction cleanup, RenderNodeRunCleanupFunction run);
// Hands every stretch of consecutive nodes whose cleanup has a run form to it, once; the nodes
// are then released one by one as before (RenderNodeQueue::ReleaseNodes).
void ReleaseRenderNodeRuns(RenderNode* nodes, uint32_t count);
// The queue releases its nodes this many at a time (the runs of a block, then its nodes one by
// one): a frame's nodes (416 bytes each, a few thousand) are past the second-level cache, and
// the run pass, the run cleanup and the per-node pass over all of them fetched each node's
// lines three times; a block's 26 KiB stay in the first level between the passes.
const uint32_t kRenderNodeReleaseBlock = 64;

// The scene node fields flattening reads (the renderer scene owns the nodes).
struct RendererSceneNode
{
    BaseRenderer* renderer;
    uint32_t layer;
    uint64_t cullScene;
    int32_t occlusionIndex; // the occlusion kit's static object, or -1
    uint32_t lodIndexAndFlags; // low 28 bits: LOD group index
    uint8_t lodMask;
    uint16_t lodManagerID;
    uint32_t flags; // bit 28 will-render, bit 29 pending removal, bits 30-31 shadow casting
};
const uint32_t kSceneNodeWillRenderBit = 1u << 28;
const uint32_t kSceneNodePendingRemovalBit = 1u << 29;
const uint32_t kSceneNodeShadowShift = 30;
// A renderer the culling code keeps out of the main-thread hand-back of node preparation.
const uint32_t kSceneNodeNoDeferredFlattenBit = 0x20u;

struct RendererCullHandBack
{
    uint32_t listIndex;
    uint32_t itemIndex;
};

// What a flatten function receives.
struct RendererCullContext
{
    RenderNode* nodes = nullptr;
    uint32_t nodeIndex = 0;
    uint32_t listIndex = 0;
    uint32_t itemIndex = 0;
    LinearPageAllocator* allocator = nullptr;
    const int32_t* visibleIndices = nullptr;
    uint32_t visibleCount = 0;
    RendererSceneNode* sceneNodes = nullptr;
    RendererCullHandBack* handBack = nullptr;
    uint32_t handBackCount = 0;
    uint32_t handBackCapacity = 0;
    bool flattenLighting = false;
    const LightingContext* lighting = nullptr;
    const void* lodData = nullptr;
    // The thread's material reference batch while a preparation job runs (null: none, or not
    // known to the caller; flattening then asks for it).
    MaterialReferenceBatch* references = nullptr;

    // The hand-back list's first block (1 KiB), then doubling.
    static constexpr uint32_t kFirstHandBackCapacity = 128;

    void AddVisible();
    void FreeHandBack();
};

// ---- per-type will-render callbacks (types 0 to 10, up to 65 each)
typedef void (*RendererWillRenderFunction)(void* userData, BaseRenderer** renderers, int count, Camera* camera,
                                           const Matrix4x4f& worldToCamera);
const int kMaxWillRenderCallbacks = 65;
bool RegisterRendererWillRenderCallback(uint32_t type, RendererWillRenderFunction function, void* userData);
bool UnregisterRendererWillRenderCallback(uint32_t type, RendererWillRenderFunction function, void* userData);
// The number of will-render callbacks of a type (0 for a type outside 0..10).
int GetRendererWillRenderCallbackCount(uint32_t type);
void InvokeRendererWillRenderCallbacks(uint32_t type, BaseRenderer** renderers, int count, Camera* camera,
                                       const Matrix4x4f& worldToCamera);

#include "engine/graphics/renderer/BaseRenderer.h"
#include "engine/graphics/renderer/SortingGroupData.h"

#include <atomic>
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/renderer/LinearPageAllocator.h"
#include "engine/graphics/renderer/RenderNodeFlatten.h"
#include "engine/graphics/renderer/RenderNodeQueue.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/Object.h"
#include "engine/object/transform/Transform.h"

namespace baserenderer_detail
{
RendererMaterialHooks g_MaterialHooks;
RendererTypeCallbacks g_TypeCallbacks[kRendererTypeCallbackSlots] = {};

struct WillRenderEntry
{
    RendererWillRenderFunction function;
    void* userData;
};
struct WillRenderArray
{
    WillRenderEntry entries[kMaxWillRenderCallbacks];
    int count;
};
WillRenderArray g_WillRender[kRendererTypeCount] = {};

inline SharedMaterialData* AcquireDefault()
{
    const RendererMaterialHooks& hooks = g_MaterialHooks;
    return hooks.acquireDefaultMaterialData != nullptr ? hooks.acquireDefaultMaterialData() : nullptr;
}

thread_local MaterialReferenceBatch* t_ReferenceBatch = nullptr;
thread_local RenderNodeSheetHoldScope* t_SheetHoldScope = nullptr;

inline void ReleaseMaterialData(SharedMaterialData* data)
{
    if (data == nullptr)
        return;
    if (MaterialReferenceBatch* batch = t_ReferenceBatch)
        batch->Release(data);
    else if (g_MaterialHooks.releaseSharedMaterialData != nullptr)
        g_MaterialHooks.releaseSharedMaterialData(data);
}

// The batch's keys: any address that is no material object stands for the default material.
const char* const kDefaultMaterialKey = &MaterialReferenceBatch::kDefaultMaterialKey;
inline SharedMaterialData* TakeDefault(void*, int32_t& customRenderQueue)
{
    customRenderQueue = -1;
    return AcquireDefault();
}
SharedMaterialData* TakeIfReady(void* material, int32_t& customRenderQueue)
{
    return g_MaterialHooks.acquireSharedMaterialDataIfReady(*static_cast<Object*>(material), customRenderQueue);
}
// One reference taken through `take`, or one more of the run the thread's batch holds.
inline SharedMaterialData* AcquireCounted(const void* key, int32_t& customRenderQueue,
                                   SharedMaterialData* (*take)(void*, int32_t&), void* takeData)
{
    if (MaterialReferenceBatch* batch = t_ReferenceBatch)
        return batch->Acquire(key, customRenderQueue, take, takeData);
    return take(takeData, customRenderQueue);
}

inline bool IsMaterialObject(Object* object)
{
    return object != nullptr && object->IsDerivedFrom(&TypeStorage::Material);
}

// Reserves the node's entries; count >= 1.
inline RenderNodeMaterial* ReserveMaterials(LinearPageAllocator& allocator, int count)
{
    return static_cast<RenderNodeMaterial*>(allocator.Allocate(sizeof(RenderNodeMaterial) * size_t(count)));
}
} // namespace baserenderer_detail

MaterialReferenceBatch::MaterialReferenceBatch() : m_Outer(baserenderer_detail::t_ReferenceBatch)
{
    // Without the count hooks references go one by one: no batch.
    const RendererMaterialHooks& hooks = baserenderer_detail::g_MaterialHooks;
    m_Add = hooks.addSharedMaterialReferences;
    m_Give = hooks.releaseSharedMaterialReferences;
    if (m_Outer == nullptr && m_Add != nullptr && m_Give != nullptr)
        baserenderer_detail::t_ReferenceBatch = this;
}

MaterialReferenceBatch::~MaterialReferenceBatch()
{
    if (baserenderer_detail::t_ReferenceBatch != this)
        return;
    FlushGiven();
    FlushTaken();
    baserenderer_detail::t_ReferenceBatch = nullptr;
}

MaterialReferenceBatch* MaterialReferenceBatch::Current()
{
    return baserenderer_detail::t_ReferenceBatch;
}

const char MaterialReferenceBatch::kDefaultMaterialKey = 0;

SharedMaterialData* MaterialReferenceBatch::TakeDefault(void* data, int32_t& customRenderQueue)
{
    return baserenderer_detail::TakeDefault(data, customRenderQueue);
}

SharedMaterialData* MaterialReferenceBatch::AcquireNew(const void* source, int32_t& customRenderQueue,
                                                       SharedMaterialData* (*take)(void*, int32_t&), void* takeData)
{
    SharedMaterialData* data = take(takeData, customRenderQueue);
    if (data == nullptr)
        return nullptr; // not ready (or no materials): nothing to count
    FlushTaken();
    m_Source = source;
    m_Taken = data;
    m_TakenQueue = customRenderQueue;
    return data;
}

void MaterialReferenceBatch::ReleaseOther(SharedMaterialData* data)
{
    FlushGiven();
    m_Given = data;
    m_GivenCount = 1;
}

void MaterialReferenceBatch::FlushTaken()
{
    if (m_TakenExtra != 0)
        m_Add(m_Taken, m_TakenExtra);
    m_TakenExtra = 0;
}

void MaterialReferenceBatch::FlushGiven()
{
    if (m_GivenCount == 0)
        return;
    // Takes first, so the count never drops below the holders'; a run given back may have been
    // the last holders of the data the batch hands out, which then must be taken afresh.
    FlushTaken();
    m_Give(m_Given, m_GivenCount);
    if (m_Given == m_Taken)
    {
        m_Taken = nullptr;
        m_Source = nullptr;
    }
    m_Given = nullptr;
    m_GivenCount = 0;
}

RenderNodeSheetHolds::~RenderNodeSheetHolds()
{
    ReleaseAll();
    if (m_Items != nullptr)
        QUARN_FREE(kMemRenderer, m_Items);
}

void RenderNodeSheetHolds::HoldNew(ShaderPropertySheet& sheet)
{
    if (m_Count == m_Capacity)
    {
        const uint32_t capacity = m_Capacity == 0 ? 64 : m_Capacity * 2;
        m_Items = static_cast<ShaderPropertySheet**>(
            QUARN_REALLOC(kMemRenderer, m_Items, sizeof(ShaderPropertySheet*) * capacity));
        m_Capacity = capacity;
    }
    sheet.Retain();
    m_Items[m_Count++] = &sheet;
    m_Last = &sheet;
}

void RenderNodeSheetHolds::ReleaseAll()
{
    for (uint32_t i = 0; i < m_Count; ++i)
        m_Items[i]->Release();
    m_Count = 0;
    m_Last = nullptr;
}

RenderNodeSheetHoldScope::RenderNodeSheetHoldScope(RenderNode* begin, RenderNode* end, RenderNodeSheetHolds& holds)
    : m_Outer(baserenderer_detail::t_SheetHoldScope), m_Begin(begin), m_End(end), m_Holds(&holds)
{
    baserenderer_detail::t_SheetHoldScope = this;
}

RenderNodeSheetHoldScope::~RenderNodeSheetHoldScope()
{
    baserenderer_detail::t_SheetHoldScope = m_Outer;
}

RenderNodeSheetHolds* RenderNodeSheetHoldScope::HoldsFor(const RenderNode& node)
{
    const RenderNodeSheetHoldScope* scope = baserenderer_detail::t_SheetHoldScope;
    if (scope == nullptr)
        return nullptr;
    const uintptr_t at = reinterpret_cast<uintptr_t>(&node);
    if (at < reinterpret_cast<uintptr_t>(scope->m_Begin) || at >= reinterpret_cast<uintptr_t>(scope->m_End))
        return nullptr;
    return scope->m_Holds;
}

RendererMaterialHooks& GetRendererMaterialHooks()
{
    return baserenderer_detail::g_MaterialHooks;
}

SortingGroupDataHooks& GetSortingGroupDataHooks()
{
    static SortingGroupDataHooks hooks;
    return hooks;
}

BaseRenderer::BaseRenderer(uint32_t type) : m_LastTransformUpdateFrame(-1), m_LightProbeVolumeOverride(0), m_ProbeAnchor(0)
{
    m_TransformInfo.worldMatrix.SetIdentity();
    m_TransformInfo.prevWorldMatrix.SetIdentity();
    m_TransformInfo.worldAABB = AABB(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f));
    m_TransformInfo.localAABB = m_TransformInfo.worldAABB;
    m_TransformInfo.transformType = 0;
    m_Data.staticBatchFirstSubMesh = 0;
    m_Data.staticBatchSubMeshCount = 0;
    m_Data.sortingKey = 0x80008000u;
    m_Data.sortingGroup = 0xFFFFF000u;
    m_Data.customProperties = nullptr;
    m_Data.lightmapST = Vector4f(1.0f, 1.0f, 0.0f, 0.0f);
    m_Data.dynamicLightmapST = Vector4f(1.0f, 1.0f, 0.0f, 0.0f);
    m_Data.lightmapIndex = kNoLightmapIndex;
    m_Data.dynamicLightmapIndex = kNoLightmapIndex;
    m_Data.lightProbeTetrahedronCache = -1;
    m_Data.flags = (type & kRendererTypeMask) | (1u << kRendererShadowCastingShift) | kRendererReceiveShadowsBit |
                   (1u << kRendererMotionVectorShift);
}

BaseRenderer::~BaseRenderer()
{
    if (m_Data.customProperties != nullptr)
    {
        m_Data.customProperties->Release();
        m_Data.customProperties = nullptr;
    }
}

int32_t BaseRenderer::AddAsRenderNode(RenderNode* nodes, const RenderNodeSource& source)
{
    return FlattenToRenderNode(nodes, source);
}

void BaseRenderer::SendWillRenderCallbacks()
{
    Camera* camera = nullptr;
    if (CameraManager* manager = GetCameraManagerPtr())
        camera = manager->GetCurrentCamera();
    Matrix4x4f identity;
    identity.SetIdentity();
    BaseRenderer* self = this;
    if (camera != nullptr)
        InvokeRendererWillRenderCallbacks(GetRendererType(), &self, 1, camera, camera->GetWorldToCameraMatrix());
    else
        InvokeRendererWillRenderCallbacks(GetRendererType(), &self, 1, nullptr, identity);
}

uint32_t BaseRenderer::GetSortingGroupID(int) const
{
    return m_Data.sortingGroup >> 12;
}

void BaseRenderer::SetSortingGroupID(uint32_t id, int)
{
    m_Data.sortingGroup = (m_Data.sortingGroup & 0xFFFu) | ((id & 0xFFFFFu) << 12);
}

uint32_t BaseRenderer::GetSortingGroupOrder(int) const
{
    return m_Data.sortingGroup & 0xFFFu;
}

void BaseRenderer::SetSortingGroupOrder(uint32_t order, int)
{
    m_Data.sortingGroup = (m_Data.sortingGroup & ~0xFFFu) | (order & 0xFFFu);
}

uint64_t BaseRenderer::GetSortingData(int) const
{
    return uint64_t(m_Data.sortingKey) | (uint64_t(m_Data.sortingGroup) << 32);
}

void BaseRenderer::SetSortingData(uint64_t data, int)
{
    m_Data.sortingKey = uint32_t(data);
    m_Data.sortingGroup = uint32_t(data >> 32);
}

void BaseRenderer::SetShadowCastingBits(uint32_t mode)
{
    m_Data.flags = (m_Data.flags & ~kRendererShadowCastingMask) | ((mode & 3u) << kRendererShadowCastingShift);
}

void BaseRenderer::SetReceiveShadows(bool receive)
{
    SetFlagBits(kRendererReceiveShadowsBit, receive);
}

void BaseRenderer::SetMotionVectorBits(uint32_t mode)
{
    m_Data.flags = (m_Data.flags & ~kRendererMotionVectorMask) | ((mode & 3u) << kRendererMotionVectorShift);
}

void BaseRenderer::SetReflectionProbeUsage(uint32_t usage)
{
    m_Data.flags = (m_Data.flags & ~kRendererReflectionProbeMask) | ((usage & 3u) << kRendererReflectionProbeShift);
}

void BaseRenderer::SetLightProbeUsage(uint32_t usage)
{
    m_Data.flags = (m_Data.flags & ~kRendererLightProbeMask) | ((usage & 3u) << kRendererLightProbeShift);
}

void BaseRenderer::SetFlagBits(uint32_t mask, bool set)
{
    if (set)
        m_Data.flags |= mask;
    else
        m_Data.flags &= ~mask;
    m_Data.flags &= kRendererFlagWordMask;
}

int BaseRenderer::GetLightmapIndex(int which) const
{
    const uint16_t value = which == 0 ? m_Data.lightmapIndex : m_Data.dynamicLightmapIndex;
    return value == kNoLightmapIndex ? -1 : int(value);
}

void BaseRenderer::SetLightmapIndex(int value, int which)
{
    uint16_t stored = kNoLightmapIndex;
    if (value >= 0 && value <= 65534)
        stored = uint16_t(value);
    else if (value != -1)
        ErrorStringMsg("Lightmap index must be less than %d", 65535);
    if (which == 0)
        m_Data.lightmapIndex = stored;
    else
        m_Data.dynamicLightmapIndex = stored;
}

void BaseRenderer::SetLightmapScaleOffset(const Vector4f& value, int which)
{
    Vector4f& slot = which == 0 ? m_Data.lightmapST : m_Data.dynamicLightmapST;
    if (slot != value)
        slot = value;
}

ShaderPropertySheet& BaseRenderer::GetWritablePropertySheet()
{
    ShaderPropertySheet* sheet = m_Data.customProperties;
    if (sheet == nullptr)
    {
        sheet = QUARN_NEW(ShaderPropertySheet, kMemRenderer)(kMemRenderer);
        m_Data.customProperties = sheet;
    }
    else if (sheet->GetRefCount() != 1)
    {
        ShaderPropertySheet* copy = QUARN_NEW(ShaderPropertySheet, kMemRenderer)(kMemRenderer, *sheet);
        sheet->Release();
        m_Data.customProperties = copy;
        sheet = copy;
    }
    return *sheet;
}

void BaseRenderer::SetPropertyBlock(const ShaderPropertySheet& block)
{
    if (m_Data.customProperties == nullptr || m_Data.customProperties->GetHash() != block.GetHash())
    {
        ShaderPropertySheet& sheet = GetWritablePropertySheet();
        sheet.CopyFrom(block);
        sheet.ComputeHash();
    }
}

void BaseRenderer::ClearPropertyBlock()
{
    if (m_Data.customProperties != nullptr)
        m_Data.customProperties->Release();
    m_Data.customProperties = nullptr;
}

void BaseRenderer::SharePropertySheet(ShaderPropertySheet* sheet)
{
    if (sheet == m_Data.customProperties)
        return;
    if (sheet != nullptr)
        sheet->Retain();
    ClearPropertyBlock();
    m_Data.customProperties = sheet;
}

void BaseRenderer::GetPropertyBlock(ShaderPropertySheet& dest) const
{
    if (m_Data.customProperties != nullptr)
        dest.CopyFrom(*m_Data.customProperties);
    else
        dest.Clear(false);
}

void BaseRenderer::FlattenTransformInfo(const BaseRenderer& renderer, RenderNode& node, float lodFade)
{
    FlattenNodeFields(renderer, node, lodFade);
}

void BaseRenderer::FlattenLightingInfo(BaseRenderer& renderer, const TransformInfo& transformInfo,
                                       const LightingContext* lighting, RenderNode& node)
{
    // The anchor resolves only when it is in memory; flattening never loads.
    Transform* anchor = nullptr;
    if (renderer.m_ProbeAnchor != 0)
    {
        Object* object = FindObjectInInstanceIDMap(renderer.m_ProbeAnchor);
        if (object != nullptr && object->IsDerivedFrom(&TypeStorage::Transform))
            anchor = static_cast<Transform*>(object);
    }
    // The bounds are the world bounds (or a point at the anchor) and no probe is forced, unless
    // the reflection probes resolve the anchor (a probe on it is forced).
    node.reflectionProbeBounds = transformInfo.worldAABB;
    node.forcedReflectionProbes[0] = -1;
    node.forcedReflectionProbes[1] = -1;
    if (anchor != nullptr)
    {
        const RenderNodeProbeHooks& probeHooks = GetRenderNodeProbeHooks();
        if (probeHooks.resolveAnchor == nullptr ||
            !probeHooks.resolveAnchor(*anchor, transformInfo.worldAABB, node.reflectionProbeBounds,
                                      node.forcedReflectionProbes[0], node.forcedReflectionProbes[1]))
        {
            node.reflectionProbeBounds = AABB(anchor->GetPosition(), transformInfo.worldAABB.extent);
            node.forcedReflectionProbes[0] = -1;
            node.forcedReflectionProbes[1] = -1;
        }
    }

    uint32_t& flags = node.rendererData.flags;
    const uint32_t usage = (flags & kRendererLightProbeMask) >> kRendererLightProbeShift;
    int32_t volumeIndex = -1;
    if (lighting != nullptr && lighting->proxyVolumesUsable && usage == 2 && lighting->proxyVolumeIndex != nullptr)
    {
        if (IsRendererComponentType(renderer.GetRendererType()))
            volumeIndex = lighting->proxyVolumeIndex(renderer.GetOwnerGameObjectInstanceID(), lighting->userData);
        if (volumeIndex == -1 && renderer.m_LightProbeVolumeOverride != 0)
            volumeIndex = lighting->proxyVolumeIndex(renderer.m_LightProbeVolumeOverride, lighting->userData);
    }
    node.lightProbeProxyVolumeIndex = int16_t(volumeIndex);
    uint32_t nodeUsage = usage;
    if (volumeIndex == -1 && usage == 2)
    {
        nodeUsage = 1;
        flags = (flags & ~kRendererLightProbeMask) | (1u << kRendererLightProbeShift);
    }
    if (nodeUsage != 1 && nodeUsage != 2)
        return;
    if ((flags & kRendererNoProbeInterpolationBit) != 0)
    {
        std::memset(&node.lightProbeSample, 0, sizeof(node.lightProbeSample));
        node.lightProbeSample.tetrahedronIndex = renderer.m_Data.lightProbeTetrahedronCache;
        return;
    }
    if (lighting == nullptr || lighting->findProbeTetrahedron == nullptr)
        return; // probe interpolation not present: the sample stays as it was
    const Vector3f position = anchor != nullptr ? anchor->GetPosition() : transformInfo.worldAABB.center;
    int32_t cache = renderer.m_Data.lightProbeTetrahedronCache;
    lighting->findProbeTetrahedron(position, cache, node.lightProbeSample, lighting->userData);
    renderer.m_Data.lightProbeTetrahedronCache = cache;
}

bool BaseRenderer::FlattenMaterialEntries(const BaseRenderer& renderer, LinearPageAllocator& allocator,
                                          RenderNode& node, int count)
{
    namespace d = baserenderer_detail;
    node.materialCount = count;
    RenderNodeMaterial* entries = d::ReserveMaterials(allocator, count);
    node.materials = entries;
    for (int i = 0; i < count; ++i)
    {
        Object* material = nullptr;
        const int32_t id = renderer.GetMaterial(i);
        if (id != 0)
            material = PPtrDereference(id);
        if (d::IsMaterialObject(material) && d::g_MaterialHooks.acquireSharedMaterialData != nullptr)
        {
            int32_t queue = -1;
            entries[i].sharedMaterialData = d::g_MaterialHooks.acquireSharedMaterialData(*material, queue);
            entries[i].customRenderQueue = queue;
        }
        else
        {
            entries[i].sharedMaterialData = d::AcquireDefault();
            entries[i].customRenderQueue = -1;
        }
    }
    return true;
}

bool BaseRenderer::FlattenLoadedMaterials(const BaseRenderer& renderer, LinearPageAllocator& allocator, RenderNode& node)
{
    namespace d = baserenderer_detail;
    const int count = renderer.GetMaterialCount();
    node.materialCount = count;
    if (count < 1)
    {
        node.materials = nullptr;
        return true;
    }
    node.materials = d::ReserveMaterials(allocator, count);
    for (int i = 0; i < count; ++i)
        if (!FlattenLoadedMaterial(renderer.GetMaterial(i), node, i))
            return false;
    return true;
}

bool BaseRenderer::FlattenLoadedMaterial(int32_t id, RenderNode& node, int index)
{
    namespace d = baserenderer_detail;
    RenderNodeMaterial* entries = node.materials;
    SharedMaterialData* data = nullptr;
    int32_t queue = -1;
    bool ready = true;
    if (id == 0)
    {
        data = d::AcquireCounted(d::kDefaultMaterialKey, queue, &d::TakeDefault, nullptr);
    }
    else
    {
        Object* material = FindObjectInInstanceIDMap(id);
        if (material == nullptr)
        {
            ready = false; // not in memory: loading is the main thread's
        }
        else if (!d::IsMaterialObject(material))
        {
            data = d::AcquireCounted(d::kDefaultMaterialKey, queue, &d::TakeDefault, nullptr);
        }
        else if (d::g_MaterialHooks.acquireSharedMaterialDataIfReady != nullptr)
        {
            data = d::AcquireCounted(material, queue, &d::TakeIfReady, material);
            ready = data != nullptr;
        }
        else
        {
            data = d::AcquireCounted(d::kDefaultMaterialKey, queue, &d::TakeDefault, nullptr);
        }
    }
    if (!ready)
    {
        for (int j = 0; j < index; ++j)
            d::ReleaseMaterialData(entries[j].sharedMaterialData);
        node.materials = nullptr;
        node.materialCount = 0;
        return false;
    }
    entries[index].sharedMaterialData = data;
    entries[index].customRenderQueue = queue;
    return true;
}

int32_t BaseRenderer::FlattenToRenderNode(RenderNode* nodes, const RenderNodeSource& source)
{
    RenderNode& node = nodes[source.nodeIndex];
    BaseRenderer& renderer = *source.renderer;
    FlattenTransformInfo(renderer, node, source.lodFade);
    const RendererMaterialHooks& hooks = baserenderer_detail::g_MaterialHooks;
    const LightingContext* lighting = hooks.currentLightingContext != nullptr ? hooks.currentLightingContext() : nullptr;
    FlattenLightingInfo(renderer, renderer.m_TransformInfo, lighting, node);
    FlattenMaterials(renderer, *source.allocator, node);
    node.customData = nullptr;
    node.drawSingle = nullptr;
    node.drawSingleAlone = nullptr;
    node.drawBatch = nullptr;
    node.cleanupCustomData = nullptr;
    node.batchMode = 0;
    node.batchKey = 0;
    return int32_t(source.nodeIndex);
}

void BaseRenderer::HoldNodeSheet(RenderNode& node, ShaderPropertySheet& sheet)
{
    if (RenderNodeSheetHolds* holds = RenderNodeSheetHoldScope::HoldsFor(node))
        holds->Hold(sheet);
    else
        sheet.Retain();
    node.propertySheetHash[0] = sheet.GetHash();
    node.propertySheetHash[1] = sheet.GetLayoutHash();
}

void BaseRenderer::ReleaseHeldRenderNode(RenderNode& node)
{
    if (ShaderPropertySheet* sheet = node.rendererData.customProperties)
    {
        if (RenderNodeSheetHoldScope::HoldsFor(node) == nullptr)
            sheet->Release();
        node.rendererData.customProperties = nullptr;
    }
    for (int i = 0; i < node.materialCount && node.materials != nullptr; ++i)
        baserenderer_detail::ReleaseMaterialData(node.materials[i].sharedMaterialData);
    node.materials = nullptr;
    node.materialCount = 0;
    if (node.cleanupCustomData != nullptr)
        node.cleanupCustomData(node);
}

void RegisterRendererTypeCallbacks(uint32_t type, RendererFlattenFunction mainThreadFlatten,
                                   RendererFlattenFunction jobFlatten, RendererFlattenCreateFunction create,
                                   RendererFlattenDestroyFunction destroy)
{
    // Start-up registration by the kinds; the type must be below 16 (guarded, not trusted).
    if (type >= uint32_t(kRendererTypeCallbackSlots))
        return;
    RendererTypeCallbacks& entry = baserenderer_detail::g_TypeCallbacks[type];
    entry.create = create;
    entry.destroy = destroy;
    entry.mainThreadFlatten = mainThreadFlatten;
    entry.jobFlatten = jobFlatten;
}

namespace baserenderer_detail
{
struct RunCleanupEntry
{
    RenderNodeCleanupFunction cleanup;
    RenderNodeRunCleanupFunction run;
};
RunCleanupEntry g_RunCleanups[4] = {};

RenderNodeRunCleanupFunction FindRunCleanup(RenderNodeCleanupFunction cleanup)
{
    if (cleanup == nullptr)
        return nullptr;
    for (const RunCleanupEntry& e : g_RunCleanups)
        if (e.cleanup == cleanup)
            return e.run;
    return nullptr;
}
} // namespace baserenderer_detail

void RegisterRenderNodeRunCleanup(RenderNodeCleanupFunction cleanup, RenderNodeRunCleanupFunction run)
{
    namespace d = baserenderer_detail;
    if (cleanup == nullptr)
        return;
    for (d::RunCleanupEntry& e : d::g_RunCleanups)
        if (e.cleanup == cleanup)
        {
            e.run = run;
            if (run == nullptr)
                e.cleanup = nullptr;
            return;
        }
    if (run == nullptr)
        return;
    for (d::RunCleanupEntry& e : d::g_RunCleanups)
        if (e.cleanup == nullptr)
        {
            e.cleanup = cleanup;
            e.run = run;
            return;
        }
}

void ReleaseRenderNodeRuns(RenderNode* nodes, uint32_t count)
{
    bool any = false;
    for (const baserenderer_detail::RunCleanupEntry& e : baserenderer_detail::g_RunCleanups)
        any = any || e.cleanup != nullptr;
    if (nodes == nullptr || !any)
        return;
    uint32_t i = 0;
    while (i < count)
    {
        const RenderNodeCleanupFunction cleanup = nodes[i].cleanupCustomData;
        uint32_t j = i + 1;
        while (j < count && nodes[j].cleanupCustomData == cleanup)
            ++j;
        if (RenderNodeRunCleanupFunction run = baserenderer_detail::FindRunCleanup(cleanup))
            run(nodes + i, j - i);
        i = j;
    }
}

const RendererTypeCallbacks& GetRendererTypeCallbacks(uint32_t type)
{
    static const RendererTypeCallbacks kNone = {};
    return type < uint32_t(kRendererTypeCallbackSlots) ? baserenderer_detail::g_TypeCallbacks[type] : kNone;
}

void RendererCullContext::AddVisible()
{
    if (handBackCount == handBackCapacity)
    {
        // A frame hands back tens of renderers a job (the kinds without a job flatten, every
        // frame): growing from one entry took seven reallocations a job each frame.
        const uint32_t capacity = handBackCapacity == 0 ? kFirstHandBackCapacity : handBackCapacity * 2;
        handBack = static_cast<RendererCullHandBack*>(
            QUARN_REALLOC(kMemRenderer, handBack, sizeof(RendererCullHandBack) * capacity));
        handBackCapacity = capacity;
    }
    handBack[handBackCount].listIndex = listIndex;
    handBack[handBackCount].itemIndex = itemIndex;
    ++handBackCount;
}

void RendererCullContext::FreeHandBack()
{
    if (handBack != nullptr)
        QUARN_FREE(kMemRenderer, handBack);
    handBack = nullptr;
    handBackCount = 0;
    handBackCapacity = 0;
}

bool RegisterRendererWillRenderCallback(uint32_t type, RendererWillRenderFunction function, void* userData)
{
    if (type >= uint32_t(kRendererTypeCount) || function == nullptr)
        return false;
    baserenderer_detail::WillRenderArray& array = baserenderer_detail::g_WillRender[type];
    if (array.count >= kMaxWillRenderCallbacks)
        return false;
    array.entries[array.count++] = {function, userData};
    return true;
}

int GetRendererWillRenderCallbackCount(uint32_t type)
{
    return type < uint32_t(kRendererTypeCount) ? baserenderer_detail::g_WillRender[type].count : 0;
}

bool UnregisterRendererWillRenderCallback(uint32_t type, RendererWillRenderFunction function, void* userData)
{
    if (type >= uint32_t(kRendererTypeCount))
        return false;
    baserenderer_detail::WillRenderArray& array = baserenderer_detail::g_WillRender[type];
    for (int i = 0; i < array.count; ++i)
    {
        if (array.entries[i].function == function && array.entries[i].userData == userData)
        {
            for (int j = i + 1; j < array.count; ++j)
                array.entries[j - 1] = array.entries[j];
            --array.count;
            return true;
        }
    }
    return false;
}

void InvokeRendererWillRenderCallbacks(uint32_t type, BaseRenderer** renderers, int count, Camera* camera,
                                       const Matrix4x4f& worldToCamera)
{
    if (type >= uint32_t(kRendererTypeCount))
        return;
    const baserenderer_detail::WillRenderArray& array = baserenderer_detail::g_WillRender[type];
    for (int i = 0; i < array.count; ++i)
        array.entries[i].function(array.entries[i].userData, renderers, count, camera, worldToCamera);
}

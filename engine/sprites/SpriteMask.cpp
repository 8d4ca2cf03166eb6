#include "engine/sprites/SpriteMask.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/graphics/renderer/LinearPageAllocator.h"
#include "engine/graphics/renderer/MeshRenderNodes.h"
#include "engine/graphics/renderer/RendererUpdateTable.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/ScriptMapper.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/TagManager.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformChangeDispatch.h"
#include "engine/object/transform/TransformHierarchy.h"
#include "engine/sprites/SortingGroup.h"
#include "engine/sprites/SpriteRenderData.h"

namespace spritemask_detail
{
const uint32_t kNoGroupWord = 0xFFFFF000u;
const uint32_t kDefaultKey = 0x80008000u;

int32_t g_MaskMaterial = 0;
const DeviceStencilState* g_RaiseState = nullptr;
const DeviceStencilState* g_LowerState = nullptr;
GfxDevice* g_StateDevice = nullptr;
uint32_t g_StateGeneration = 0;
int32_t g_MainTexName = -1;
int32_t g_CutoffName = -1;

Object* ProduceSpriteMask(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) SpriteMask(label);
}

void EnsurePropertyNames()
{
    if (g_MainTexName >= 0 || !FastPropertyName::IsInitialized())
        return;
    FastPropertyName::Init(g_MainTexName, "_MainTex");
    FastPropertyName::Init(g_CutoffName, "_Cutoff");
}

void ForgetStencilStates()
{
    g_RaiseState = nullptr;
    g_LowerState = nullptr;
    g_StateDevice = nullptr;
    g_StateGeneration = 0;
}

GfxStencilState MaskStencil(bool raise)
{
    GfxStencilState s;
    std::memset(&s, 0, sizeof(s));
    s.stencilEnable = 1;
    s.readMask = 0xFF;
    s.writeMask = 0xFF;
    s.stencilFuncFront = s.stencilFuncBack = 8; // always
    // Keep on stencil and depth failure; saturate up (raise) or down (lower) on pass.
    s.stencilPassOpFront = s.stencilPassOpBack = raise ? 3 : 4;
    return s;
}

AABB TransformBounds(const AABB& box, const Matrix4x4f& m)
{
    AABB out;
    TransformAABB(box, m, out);
    return out;
}

// Fills one node of a mask for entry `entry`; false when the queue page or the mesh fails.
bool FillNode(SpriteMask& mask, RenderNode& node, LinearPageAllocator& allocator, int entry)
{
    Sprite* sprite = mask.GetCachedSprite();
    SharedMeshData* mesh = sprite->GetRenderData().AcquireMeshData();
    if (mesh == nullptr)
        return false;
    BaseRenderer::FlattenTransformInfo(mask, node, 0.0f);
    BaseRenderer::ClearNodeProbeData(node);
    if (!BaseRenderer::FlattenMaterials(mask, allocator, node))
    {
        mesh->Release();
        BaseRenderer::ReleaseRenderNode(node);
        return false;
    }
    void* memory = allocator.Allocate(sizeof(SpriteMaskNodeData));
    SpriteMaskNodeData* data = new (memory) SpriteMaskNodeData;
    data->deviceMesh = sprite->GetRenderData().GetDeviceMesh();
    if (data->deviceMesh != nullptr)
        data->deviceMesh->AddRef();
    data->meshData = mesh;
    data->back = entry == 0;
    node.rendererData.sortingKey = mask.GetEntryKey(entry);
    node.rendererData.sortingGroup = mask.GetEntryGroupWord(entry);
    node.meshID = sprite->GetSpriteID();
    node.customData = data;
    node.drawSingle = &SpriteMask::DrawNode;
    node.drawSingleAlone = &SpriteMask::DrawNode;
    node.drawBatch = &SpriteMask::DrawNodes;
    node.cleanupCustomData = &SpriteMask::ReleaseNode;
    node.batchMode = 0;
    node.rendererInstanceID = mask.GetRendererInstanceID();
    node.renderer = &mask;
    return true;
}
} // namespace spritemask_detail

SpriteMask::SpriteMask(MemLabelId label)
    : Renderer(label, kRendererSpriteMask), m_CachedSprite(nullptr), m_MaskAlphaCutoff(0.2f),
      m_IsCustomRangeActive(false), m_FrontSortingOrder(0), m_FrontSortingLayer(0), m_BackSortingOrder(0),
      m_BackSortingLayer(0)
{
    for (Entry& e : m_Entries)
        e = Entry{spritemask_detail::kDefaultKey, spritemask_detail::kNoGroupWord};
    m_TransformInfo.localAABB = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
}

SpriteMask::~SpriteMask()
{
    m_UserNode.Unlink();
}

const Type* SpriteMask::GetTypeRecord() const
{
    return &TypeStorage::SpriteMask;
}

const Type* SpriteMask::GetTypeStatic()
{
    return &TypeStorage::SpriteMask;
}

void SpriteMask::CleanupBeforeDestroy()
{
    m_UserNode.Unlink();
    m_CachedSprite = nullptr;
    Renderer::CleanupBeforeDestroy();
}

void SpriteMask::PostLoad(int mode)
{
    Renderer::PostLoad(mode);
    // A stored mask whose material does not resolve draws with the module's mask material.
    if (GetMaterialCount() >= 1 && PPtr<Object>(GetMaterial(0)).Dereference() == nullptr)
    {
        CreateMaskMaterial();
        if (GetMaskMaterialID() != 0)
            SetMaterial(GetMaskMaterialID(), 0);
    }
    if ((mode & 0x20) == 0)
    {
        UpdateMaskProperties();
        RefreshSprite(true);
    }
}

void SpriteMask::CheckConsistency()
{
    Renderer::CheckConsistency();
    if (!(m_MaskAlphaCutoff >= 0.0f))
        m_MaskAlphaCutoff = 0.0f; // NaN too
    if (m_MaskAlphaCutoff > 1.0f)
        m_MaskAlphaCutoff = 1.0f;
    RestoreRangeInvariant();
}

void SpriteMask::Reset()
{
    Renderer::Reset();
    m_Sprite = PPtr<Sprite>();
    m_CachedSprite = nullptr;
    m_UserNode.Unlink();
    m_MaskAlphaCutoff = 0.2f;
}

void SpriteMask::ResetToContext()
{
    Renderer::ResetToContext();
    SetMaterialCount(1);
    if (GetMaskMaterialID() == 0)
        CreateMaskMaterial();
    SetMaterial(GetMaskMaterialID(), 0);
    if (m_IsCustomRangeActive)
    {
        m_IsCustomRangeActive = false;
        UpdateSortingKey();
    }
    TagManager* tags = GetTagManagerPtr();
    const int32_t defaultLayer = tags != nullptr ? int32_t(tags->GetSortingLayerIDFromName(core::string("Default"))) : 0;
    SetSortingLayerByID(1, defaultLayer);
    SetSortingLayerByID(0, defaultLayer);
    SetSortingOrder(1, 0);
    SetSortingOrder(0, 0);
    // The keys follow the range even when nothing above changed a value.
    UpdateSortingKey();
}

template <class TransferFunction>
void SpriteMask::TransferFields(TransferFunction& transfer)
{
    Renderer::Transfer(transfer);
    transfer.Transfer(m_Sprite, "m_Sprite");
    if constexpr (!std::is_same_v<TransferFunction, PPtrRemapTransfer>)
    {
        transfer.Transfer(m_MaskAlphaCutoff, "m_MaskAlphaCutoff");
        transfer.Transfer(m_FrontSortingLayer, "m_FrontSortingLayer", kHideInEditorMask);
        transfer.Transfer(m_BackSortingLayer, "m_BackSortingLayer", kHideInEditorMask);
        transfer.Transfer(m_FrontSortingOrder, "m_FrontSortingOrder", kHideInEditorMask);
        transfer.Transfer(m_BackSortingOrder, "m_BackSortingOrder", kHideInEditorMask);
        transfer.Transfer(m_IsCustomRangeActive, "m_IsCustomRangeActive", 0x800000);
        transfer.Align();
    }
}

void SpriteMask::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void SpriteMask::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void SpriteMask::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void SpriteMask::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void SpriteMask::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void SpriteMask::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

void SpriteMask::RestoreRangeInvariant()
{
    // The back values are lowered to the front values, never the front raised.
    if (m_BackSortingLayer > m_FrontSortingLayer)
        m_BackSortingLayer = m_FrontSortingLayer;
    if (m_BackSortingLayer == m_FrontSortingLayer && m_BackSortingOrder > m_FrontSortingOrder)
        m_BackSortingOrder = m_FrontSortingOrder;
}

void SpriteMask::UpdateSortingKey()
{
    Renderer::UpdateSortingKey();
    RestoreRangeInvariant();
    if (m_IsCustomRangeActive)
    {
        m_Entries[1].key = SortingKeyOf(m_FrontSortingLayer, m_FrontSortingOrder);
        m_Entries[0].key = SortingKeyOf(m_BackSortingLayer, m_BackSortingOrder);
    }
    else
    {
        m_Entries[1].key = 0xFFFFFFFFu;
        m_Entries[0].key = 0;
    }
    if ((m_Entries[0].group >> 12) != kNoSortingGroupID || (m_Entries[1].group >> 12) != kNoSortingGroupID)
        SortingGroup::RendererSortingChanged(*this);
}

uint32_t SpriteMask::GetSortingGroupID(int entry) const
{
    return m_Entries[entry & 1].group >> 12;
}

void SpriteMask::SetSortingGroupID(uint32_t id, int entry)
{
    Entry& e = m_Entries[entry & 1];
    e.group = (e.group & 0xFFFu) | ((id & 0xFFFFFu) << 12);
}

uint32_t SpriteMask::GetSortingGroupOrder(int entry) const
{
    return m_Entries[entry & 1].group & 0xFFFu;
}

void SpriteMask::SetSortingGroupOrder(uint32_t order, int entry)
{
    Entry& e = m_Entries[entry & 1];
    e.group = (e.group & ~0xFFFu) | (order & 0xFFFu);
}

uint64_t SpriteMask::GetSortingData(int entry) const
{
    const Entry& e = m_Entries[entry & 1];
    return uint64_t(e.key) | (uint64_t(e.group) << 32);
}

void SpriteMask::SetSortingData(uint64_t data, int entry)
{
    Entry& e = m_Entries[entry & 1];
    e.key = uint32_t(data);
    e.group = uint32_t(data >> 32);
}

void SpriteMask::SetSortingLayerByID(int end, int32_t uniqueID)
{
    TagManager* tags = GetTagManagerPtr();
    if (uniqueID != 0 && (tags == nullptr || !tags->IsSortingLayerIDValid(uint32_t(uniqueID))))
    {
        ErrorStringMsg("Invalid layer id. Please use the unique id of the layer (which is not the same as its index in the list). UniqueID : %d Node : %d",
                       uniqueID, end);
        return;
    }
    const int16_t value = int16_t(tags != nullptr ? tags->GetSortingLayerIndexFromID(uint32_t(uniqueID)) : 0);
    (end == 1 ? m_FrontSortingLayer : m_BackSortingLayer) = value;
    RestoreRangeInvariant();
    UpdateSortingKey();
}

void SpriteMask::SetSortingOrder(int end, int16_t order)
{
    int16_t& field = end == 1 ? m_FrontSortingOrder : m_BackSortingOrder;
    if (field == order)
        return;
    field = order;
    RestoreRangeInvariant();
    UpdateSortingKey();
}

void SpriteMask::SetCustomRangeActive(bool active)
{
    if (m_IsCustomRangeActive == active)
        return;
    m_IsCustomRangeActive = active;
    UpdateSortingKey();
}

void SpriteMask::SetAlphaCutoff(float cutoff)
{
    m_MaskAlphaCutoff = cutoff;
    CheckConsistency();
    UpdateMaskProperties();
}

void SpriteMask::SetSprite(int32_t spriteInstanceID)
{
    m_Sprite = PPtr<Sprite>(spriteInstanceID);
    UpdateMaskProperties();
    RefreshSprite(true);
}

void SpriteMask::OnSpriteChanged()
{
    UpdateMaskProperties();
    RefreshSprite(true);
}

void SpriteMask::UpdateMaskProperties()
{
    namespace d = spritemask_detail;
    Sprite* sprite = m_Sprite.Dereference();
    if (sprite == nullptr)
        return;
    d::EnsurePropertyNames();
    if (d::g_MainTexName < 0)
        return;
    const Texture2D* texture = sprite->GetRenderData().texture.Dereference();
    ShaderPropertySheet& sheet = GetWritablePropertySheet();
    sheet.Reserve(2);
    sheet.SetTexture(d::g_MainTexName, texture != nullptr ? int32_t(texture->GetTextureID()) : 0, 2, 0);
    sheet.SetFloat(d::g_CutoffName, m_MaskAlphaCutoff, 0);
    sheet.ComputeHash();
}

void SpriteMask::RefreshSprite(bool updateBounds)
{
    Sprite* sprite = m_Sprite.Dereference();
    if (sprite == m_CachedSprite)
        return;
    m_CachedSprite = sprite;
    m_UserNode.Unlink();
    if (updateBounds)
    {
        m_TransformInfo.localAABB = sprite != nullptr ? sprite->GetBounds() : AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
        SetTransformDirty();
    }
    if (sprite != nullptr)
        sprite->AddUser(m_UserNode, this);
}

int32_t SpriteMask::AddAsRenderNode(RenderNode* nodes, const RenderNodeSource& source)
{
    if (m_CachedSprite == nullptr || source.allocator == nullptr || !m_CachedSprite->PrepareRenderData())
        return -1;
    if (!spritemask_detail::FillNode(*this, nodes[source.nodeIndex], *source.allocator, 1))
        return -1;
    return int32_t(source.nodeIndex);
}

void SpriteMask::BuildRenderNodes(RendererCullContext& context, void*)
{
    for (uint32_t k = 0; k < context.visibleCount; ++k)
    {
        const RendererSceneNode& sceneNode = context.sceneNodes[context.visibleIndices[k]];
        BaseRenderer* renderer = sceneNode.renderer;
        if (renderer == nullptr || renderer->GetRendererType() != kRendererSpriteMask)
            break;
        if ((sceneNode.flags & kSceneNodeNoDeferredFlattenBit) != 0)
            continue;
        SpriteMask& mask = *static_cast<SpriteMask*>(static_cast<Renderer*>(renderer));
        if (mask.m_CachedSprite == nullptr || !mask.m_CachedSprite->PrepareRenderData())
            continue;
        // Back node (raise), then front node (lower).
        if (!spritemask_detail::FillNode(mask, context.nodes[context.nodeIndex], *context.allocator, 0))
            continue;
        ++context.nodeIndex;
        if (!spritemask_detail::FillNode(mask, context.nodes[context.nodeIndex], *context.allocator, 1))
        {
            // Never a raise without its lower.
            --context.nodeIndex;
            RenderNode& back = context.nodes[context.nodeIndex];
            ReleaseNode(back);
            BaseRenderer::ReleaseRenderNode(back);
            continue;
        }
        ++context.nodeIndex;
    }
}

void SpriteMask::DrawNode(const RenderNode& node, void* context)
{
    RenderNodeDrawContext fallback;
    const RenderNodeDrawContext& ctx = ResolveRenderNodeDrawContext(context, fallback);
    const SpriteMaskNodeData* data = static_cast<const SpriteMaskNodeData*>(node.customData);
    if (ctx.device == nullptr || data == nullptr)
        return;
    VertexStreamSource streams[6];
    SpriteDrawBuffers buffers;
    buffers.streams = streams;
    DrawBuffersRange range;
    if (!SpriteRenderData::GetDrawBuffers(data->meshData, data->deviceMesh, ctx.channelMask, buffers, range))
        return;
    GfxDevice& device = *ctx.device;
    if (node.rendererData.customProperties != nullptr)
        device.SetShaderPropertiesShared(node.rendererData.customProperties);
    device.SetStencilState(GetStencilState(device, data->back), 0);
    device.DrawBuffers(buffers.indexBuffer, buffers.streams, buffers.streamCount, &range, 1, buffers.vertexDeclaration,
                       ctx.channelMask);
}

void SpriteMask::DrawNodes(const RenderNode* nodes, const uint32_t* indices, uint32_t count, void* context)
{
    // Mask nodes never share a draw: a run of them (two masks sorted side by side) is drawn
    // node by node, each under its own matrix.
    RenderNodeDrawContext fallback;
    const RenderNodeDrawContext& ctx = ResolveRenderNodeDrawContext(context, fallback);
    if (ctx.device == nullptr)
        return;
    for (uint32_t i = 0; i < count; ++i)
    {
        const RenderNode& node = nodes[indices[i]];
        ctx.device->SetWorldMatrixAndType(node.worldMatrix, int(node.transformType));
        DrawNode(node, context);
    }
}

void SpriteMask::ReleaseNode(RenderNode& node)
{
    SpriteMaskNodeData* data = static_cast<SpriteMaskNodeData*>(node.customData);
    if (data != nullptr)
    {
        if (data->deviceMesh != nullptr)
            data->deviceMesh->Release();
        if (data->meshData != nullptr)
            data->meshData->Release();
        data->deviceMesh = nullptr;
        data->meshData = nullptr;
    }
    node.customData = nullptr;
}

void SpriteMask::TransformChanged(RendererUpdateContext* context, uint32_t, const TransformAccess* accesses, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        Transform* transform = accesses[i].hierarchy->transforms[accesses[i].index];
        if (transform == nullptr || !transform->IsAttached())
            continue;
        GameObject& go = transform->GetGameObject();
        for (int c = 0; c < go.GetComponentCount(); ++c)
        {
            Component* component = go.GetComponentPtrAtIndex(c);
            if (component == nullptr || component->GetTypeRecord() != &TypeStorage::SpriteMask)
                continue;
            SpriteMask& mask = *static_cast<SpriteMask*>(component);
            const Matrix4x4f world = transform->GetLocalToWorldMatrix();
            ApplyRendererTransformUpdate(*context, mask, world,
                                         spritemask_detail::TransformBounds(mask.GetTransformInfo().localAABB, world),
                                         transform->GetTransformType());
        }
    }
}

int32_t SpriteMask::GetMaskMaterialID()
{
    return spritemask_detail::g_MaskMaterial;
}

void SpriteMask::CreateMaskMaterial()
{
    namespace d = spritemask_detail;
    if (d::g_MaskMaterial != 0 && FindObjectInInstanceIDMap(d::g_MaskMaterial) != nullptr)
        return;
    d::g_MaskMaterial = 0;
    ScriptMapper* mapper = GetScriptMapper();
    Shader* shader = mapper != nullptr ? mapper->FindShader("Sprites/Mask") : nullptr;
    if (shader == nullptr)
        shader = GetErrorShader();
    if (shader == nullptr)
        return;
    if (Material* material = Material::CreateMaterial(shader, 61))
        d::g_MaskMaterial = material->GetInstanceID();
}

const DeviceStencilState* SpriteMask::GetStencilState(GfxDevice& device, bool raise)
{
    namespace d = spritemask_detail;
    // The states belong to the device that made them: a later device may take the freed one's
    // address, so the device's generation tells them apart, not its address.
    const uint32_t generation = GetGfxDeviceGeneration();
    if (d::g_StateDevice != &device || d::g_StateGeneration != generation || d::g_RaiseState == nullptr ||
        d::g_LowerState == nullptr)
    {
        d::g_RaiseState = device.CreateStencilState(d::MaskStencil(true));
        d::g_LowerState = device.CreateStencilState(d::MaskStencil(false));
        d::g_StateDevice = &device;
        d::g_StateGeneration = generation;
    }
    return raise ? d::g_RaiseState : d::g_LowerState;
}

void SpriteMask::InitializeClass()
{
    RendererUpdateTable::Create();
    if (TransformChangeDispatch::Get() == nullptr)
        CreateTransformDispatches();
    RegisterRendererUpdateCallbacks(kRendererSpriteMask, &SpriteMask::TransformChanged,
                                    CreateDefaultRendererUpdateContext, CreateDefaultSingleRendererUpdateContext,
                                    DestroyDefaultRendererUpdateContext);
    // Main-thread node building only: preparing the sprite's data is not a job's work.
    RegisterRendererTypeCallbacks(kRendererSpriteMask, &SpriteMask::BuildRenderNodes, nullptr, nullptr, nullptr);
    if (CallbackArray* cleanup = GetGfxDeviceCallbackLists().cleanup)
        cleanup->Register(&spritemask_detail::ForgetStencilStates);
}

void SpriteMask::CleanupClass()
{
    RegisterRendererTypeCallbacks(kRendererSpriteMask, nullptr, nullptr, nullptr, nullptr);
    if (CallbackArray* cleanup = GetGfxDeviceCallbackLists().cleanup)
        cleanup->Unregister(&spritemask_detail::ForgetStencilStates);
    spritemask_detail::ForgetStencilStates();
    spritemask_detail::g_MaskMaterial = 0;
}

void RegisterSpriteMaskClass()
{
    ClassImplementation impl;
    impl.factory = spritemask_detail::ProduceSpriteMask;
    impl.size = int32_t(sizeof(SpriteMask));
    impl.initializeClass = &SpriteMask::InitializeClass;
    impl.cleanupClass = &SpriteMask::CleanupClass;
    SetClassImplementation(TypeStorage::SpriteMask, impl);
}

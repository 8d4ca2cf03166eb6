#include "engine/sprites/SpriteRenderer.h"
#include "engine/sprites/SpriteOutlineGeneration.h"

#include <cmath>
#include <new>
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/threads/Thread.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/graphics/renderer/LinearPageAllocator.h"
#include "engine/graphics/renderer/RendererUpdateTable.h"
#include "engine/graphics/settings/GraphicsSettings.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/ModuleInterfaces.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformChangeDispatch.h"
#include "engine/object/transform/TransformHierarchy.h"
#include "engine/player/jobs/JobQueue.h"
#include "engine/player/services/AnimationBinding.h"
#include "engine/sprites/SpriteDrawModeMesh.h"
#include "engine/sprites/SpriteTransferTypes.h"

// The animated "m_Sprite" reference of sprite renderers: no float properties.
class SpriteRendererAnimationBinding : public IAnimationBinding
{
public:
    float GetFloatValue(const BoundCurve&) const override { return 0.0f; }
    void SetFloatValue(const BoundCurve&, float) const override {}
    void SetPPtrValue(const BoundCurve& bound, int32_t instanceID) const override
    {
        if (bound.targetObject != nullptr && bound.targetObject->GetTypeRecord() == &TypeStorage::SpriteRenderer)
            static_cast<SpriteRenderer*>(bound.targetObject)->SetSprite(instanceID);
    }
    int32_t GetPPtrValue(const BoundCurve& bound) const override
    {
        if (bound.targetObject != nullptr && bound.targetObject->GetTypeRecord() == &TypeStorage::SpriteRenderer)
            return static_cast<SpriteRenderer*>(bound.targetObject)->GetSpriteInstanceID();
        return 0;
    }
    bool GenerateBinding(const core::string& attribute, bool isPPtrCurve, GenericBinding& binding) const override
    {
        if (!isPPtrCurve || attribute != "m_Sprite")
            return false;
        binding.attribute = 0;
        return true;
    }
    const Type* GetBindingType(Object*, const GenericBinding&, uint32_t& boundIndex) const override
    {
        boundIndex = 0;
        return &TypeStorage::Sprite;
    }
    core::string SerializedPropertyPathFor(const GenericBinding&) const override { return core::string(); }
    core::string AnimatedPropertyName(const GenericBinding&) const override { return core::string(); }
};

namespace spriterenderer_detail
{
SpriteRendererAnimationHooks g_AnimationHooks;
SpriteRendererAnimationBinding* g_Binding = nullptr;
int32_t g_MainTexName = -1;
int32_t g_MainTexTexelSizeName = -1;
int32_t g_MaskInteractionEnabledName = -1;

dynamic_array<SpriteRenderData*>& Registry()
{
    static dynamic_array<SpriteRenderData*>* registry = new dynamic_array<SpriteRenderData*>(kMemSprites);
    return *registry;
}

Object* ProduceSpriteRenderer(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) SpriteRenderer(label);
}

SpriteRendererDrawState* DrawStateOf(BaseRenderer& renderer)
{
    // Kind 3 renderers are sprite renderers; the test stand-ins of the node builders never reach
    // this hook (they install their own).
    return static_cast<SpriteRenderer&>(static_cast<Renderer&>(renderer)).GetDrawState();
}

SpriteRenderData* NewRenderData(MemLabelId label)
{
    SpriteRenderData* data = QUARN_NEW(SpriteRenderData, label)();
    RegisterNineSliceRenderData(data);
    return data;
}

void DeleteRenderData(SpriteRenderData*& data, MemLabelId label)
{
    if (data == nullptr)
        return;
    UnregisterNineSliceRenderData(data);
    QUARN_DELETE(data, label);
    data = nullptr;
}

Vector2f SpriteSizeInUnits(const Sprite& sprite)
{
    const float ppu = sprite.GetPixelsToUnits();
    if (!(ppu > 0.0f))
        return Vector2f(0, 0);
    return Vector2f(sprite.GetRect().width / ppu, sprite.GetRect().height / ppu);
}

bool HasTexture(const Sprite* sprite)
{
    return sprite != nullptr && sprite->GetRenderData().texture.Dereference() != nullptr;
}

bool AllFinite(const AABB& box)
{
    return std::isfinite(box.center.x) && std::isfinite(box.center.y) && std::isfinite(box.center.z) &&
           std::isfinite(box.extent.x) && std::isfinite(box.extent.y) && std::isfinite(box.extent.z);
}

// The box of centre -/+ extent transformed: centre' = M centre, extent' = |M3x3| extent.
AABB TransformBox(const AABB& box, const Matrix4x4f& m)
{
    const Vector3f c = m.MultiplyPoint3(box.center);
    const Vector3f e = box.extent;
    Vector3f extent;
    for (int r = 0; r < 3; ++r)
        extent[r] = std::fabs(m.Get(r, 0)) * e.x + std::fabs(m.Get(r, 1)) * e.y + std::fabs(m.Get(r, 2)) * e.z;
    return AABB(c, extent);
}

void EnsurePropertyNames()
{
    if (g_MainTexName >= 0 || !FastPropertyName::IsInitialized())
        return;
    FastPropertyName::Init(g_MainTexName, "_MainTex");
    FastPropertyName::Init(g_MainTexTexelSizeName, "_MainTex_TexelSize");
    FastPropertyName::Init(g_MaskInteractionEnabledName, "_MaskInteractionEnabled");
}

const char kTooManyMaterials[] =
    "%s has more than 1 material attached to its SpriteRenderer. Use Debug Inspector to reset the SpriteRenderer's "
    "material list.";
} // namespace spriterenderer_detail

// ---- registry

bool RegisterNineSliceRenderData(SpriteRenderData* data)
{
    dynamic_array<SpriteRenderData*>& registry = spriterenderer_detail::Registry();
    for (SpriteRenderData* d : registry)
        if (d == data)
        {
            WarningStringMsg("Attempt to insert 9Slice RenderData twice");
            return false;
        }
    registry.push_back(data);
    return true;
}

void UnregisterNineSliceRenderData(SpriteRenderData* data)
{
    dynamic_array<SpriteRenderData*>& registry = spriterenderer_detail::Registry();
    for (size_t i = 0; i < registry.size(); ++i)
        if (registry[i] == data)
        {
            registry[i] = registry[registry.size() - 1];
            registry.resize_uninitialized(registry.size() - 1);
            return;
        }
}

uint32_t GetNineSliceRenderDataCount()
{
    return uint32_t(spriterenderer_detail::Registry().size());
}

void ReleaseNineSliceRenderDataGPUBuffers()
{
    for (SpriteRenderData* d : spriterenderer_detail::Registry())
        d->ReleaseGPUBuffers();
}

SpriteRendererAnimationHooks& GetSpriteRendererAnimationHooks()
{
    return spriterenderer_detail::g_AnimationHooks;
}

IAnimationBinding* GetSpriteRendererAnimationBinding()
{
    namespace d = spriterenderer_detail;
    if (d::g_Binding == nullptr)
        d::g_Binding = QUARN_NEW(SpriteRendererAnimationBinding, kMemAnimation)();
    return d::g_Binding;
}

// ---- SpriteRenderer

SpriteRenderer::SpriteRenderer(MemLabelId label)
    : Renderer(label, kRendererSprite), m_Color(1, 1, 1, 1), m_FlipX(false), m_FlipY(false),
      m_DrawMode(kSpriteDrawModeSimple), m_Size(1, 1), m_AdaptiveModeThreshold(0.5f),
      m_SpriteTileMode(kSpriteTileModeContinuous), m_WasSpriteAssigned(false),
      m_MaskInteraction(kSpriteMaskInteractionNone), m_CachedSprite(nullptr), m_PreviousDrawMode(0),
      m_NineSliceRenderData(nullptr)
{
    SetShadowCastingBits(0);
    SetReceiveShadows(false);
    m_TransformInfo.localAABB = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
    m_NineSliceRenderData = spriterenderer_detail::NewRenderData(label);
    SyncDrawState();
}

SpriteRenderer::~SpriteRenderer()
{
    ClearPropertyBlock();
    // Normally freed by CleanupBeforeDestroy; an object deleted without it must not leak.
    m_UserNode.Unlink();
    spriterenderer_detail::DeleteRenderData(m_NineSliceRenderData, GetMemoryLabel());
}

const Type* SpriteRenderer::GetTypeRecord() const
{
    return &TypeStorage::SpriteRenderer;
}

const Type* SpriteRenderer::GetTypeStatic()
{
    return &TypeStorage::SpriteRenderer;
}

void SpriteRenderer::CleanupBeforeDestroy()
{
    m_UserNode.Unlink();
    m_CachedSprite = nullptr;
    Renderer::CleanupBeforeDestroy();
    // A running tiling job holds its own reference on the mesh data.
    m_TilingFence.Clear();
    spriterenderer_detail::DeleteRenderData(m_NineSliceRenderData, GetMemoryLabel());
    SyncDrawState();
}

void SpriteRenderer::Reset()
{
    Renderer::Reset();
    m_DrawMode = kSpriteDrawModeSimple;
    m_PreviousDrawMode = 0;
    m_SpriteTileMode = kSpriteTileModeContinuous;
    m_AdaptiveModeThreshold = 0.5f;
    m_Size = Vector2f(1, 1);
    m_MaskInteraction = kSpriteMaskInteractionNone;
}

template <class TransferFunction>
void SpriteRenderer::TransferFields(TransferFunction& transfer)
{
    Renderer::Transfer(transfer);
    transfer.Transfer(m_Sprite, "m_Sprite");
    transfer.Transfer(m_Color, "m_Color");
    transfer.Align();
    transfer.Transfer(m_FlipX, "m_FlipX");
    transfer.Transfer(m_FlipY, "m_FlipY");
    transfer.Align();
    transfer.Transfer(m_DrawMode, "m_DrawMode");
    StoredVector2f size(m_Size);
    transfer.Transfer(size, "m_Size", 0x200000);
    m_Size = size.Get();
    transfer.Transfer(m_AdaptiveModeThreshold, "m_AdaptiveModeThreshold");
    transfer.Transfer(m_SpriteTileMode, "m_SpriteTileMode");
    transfer.Transfer(m_WasSpriteAssigned, "m_WasSpriteAssigned", 0x800001);
    transfer.Align();
    transfer.Transfer(m_MaskInteraction, "m_MaskInteraction");
    SanitizeEnumerations();
}

void SpriteRenderer::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void SpriteRenderer::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void SpriteRenderer::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void SpriteRenderer::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void SpriteRenderer::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void SpriteRenderer::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

void SpriteRenderer::SanitizeEnumerations()
{
    // Stored values index the tiling choices and the stencil states: unknown ones draw plainly.
    if (m_DrawMode < kSpriteDrawModeSimple || m_DrawMode > kSpriteDrawModeTiled)
        m_DrawMode = kSpriteDrawModeSimple;
    if (m_SpriteTileMode != kSpriteTileModeContinuous && m_SpriteTileMode != kSpriteTileModeAdaptive)
        m_SpriteTileMode = kSpriteTileModeContinuous;
    if (m_MaskInteraction < kSpriteMaskInteractionNone || m_MaskInteraction > kSpriteMaskInteractionVisibleOutsideMask)
        m_MaskInteraction = kSpriteMaskInteractionNone;
}

void SpriteRenderer::SyncTilingJob()
{
    if (!m_TilingFence.IsNull())
    {
        SyncFence(m_TilingFence);
        m_TilingFence.Clear();
    }
}

void SpriteRenderer::ClearCachedSprite()
{
    m_CachedSprite = nullptr;
    SyncDrawState();
}

void SpriteRenderer::RefreshSprite()
{
    SetupPropertySheet();
    UpdateCachedSprite(true);
    RebuildRenderData(false);
}

void SpriteRenderer::UpdateCachedSprite(bool updateBounds)
{
    Sprite* sprite = m_Sprite.Dereference();
    if (sprite == m_CachedSprite)
        return;
    m_CachedSprite = sprite;
    if (m_UserNode.IsLinked())
        m_UserNode.Unlink();
    if (updateBounds)
    {
        m_TransformInfo.localAABB = ComputeLocalBounds(m_DrawMode);
        SetTransformDirty();
    }
    if (sprite != nullptr)
        sprite->AddUser(m_UserNode, this);
    SyncDrawState();
}

void SpriteRenderer::SetSprite(int32_t spriteInstanceID)
{
    if (spriteInstanceID == m_Sprite.GetInstanceID())
        return;
    Sprite* next = PPtr<Sprite>(spriteInstanceID).Dereference();
    if (m_Sprite.Dereference() == nullptr && next != nullptr)
        m_Size = spriterenderer_detail::SpriteSizeInUnits(*next);
    m_Sprite = PPtr<Sprite>(spriteInstanceID);
    RefreshSprite();
}

AABB SpriteRenderer::ComputeLocalBounds(int32_t drawMode) const
{
    const Sprite* sprite = m_Sprite.Dereference();
    if (sprite == nullptr)
        return AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
    if (drawMode != kSpriteDrawModeSliced && drawMode != kSpriteDrawModeTiled)
        return sprite->GetBounds(Vector2f(0, 0), m_FlipX, m_FlipY);
    const float sx = m_FlipX ? -1.0f : 1.0f, sy = m_FlipY ? -1.0f : 1.0f;
    const Vector2f pivot = sprite->GetPivot();
    const float ax = -sx * pivot.x * m_Size.x, ay = -sy * pivot.y * m_Size.y;
    const float bx = sx * (1.0f - pivot.x) * m_Size.x, by = sy * (1.0f - pivot.y) * m_Size.y;
    const float minX = std::fmin(ax, bx), maxX = std::fmax(ax, bx);
    const float minY = std::fmin(ay, by), maxY = std::fmax(ay, by);
    return AABB(Vector3f((minX + maxX) * 0.5f, (minY + maxY) * 0.5f, 0.0f),
                Vector3f((maxX - minX) * 0.5f, (maxY - minY) * 0.5f, 0.1f));
}

void SpriteRenderer::SetupPropertySheet()
{
    namespace d = spriterenderer_detail;
    Sprite* sprite = m_Sprite.Dereference();
    if (sprite == nullptr)
        return;
    d::EnsurePropertyNames();
    if (d::g_MainTexName < 0)
        return;
    const Texture2D* texture = sprite->GetRenderData().texture.Dereference();
    int32_t id = 0;
    Vector4f texel(0, 0, 0, 0);
    if (texture != nullptr)
    {
        id = int32_t(texture->GetTextureID());
        texel = Vector4f(texture->GetTexelSize().x, texture->GetTexelSize().y, float(texture->GetDataWidth()),
                         float(texture->GetDataHeight()));
    }
    ShaderPropertySheet& sheet = GetWritablePropertySheet();
    sheet.Reserve(3);
    sheet.SetTexture(d::g_MainTexName, id, 2, 0);
    sheet.SetVector(d::g_MainTexTexelSizeName, texel, 0);
    sheet.SetFloat(d::g_MaskInteractionEnabledName, m_MaskInteraction != kSpriteMaskInteractionNone ? 1.0f : 0.0f, 0);
    sheet.ComputeHash();
}

void SpriteRenderer::RebuildRenderData(bool drawModeChanged)
{
    namespace d = spriterenderer_detail;
    // One job writes the owned mesh at a time.
    SyncTilingJob();
    if (m_CachedSprite != nullptr && d::HasTexture(m_CachedSprite))
    {
        m_WasSpriteAssigned = true;
        if (drawModeChanged)
            RescaleTransformForDrawMode();
        if (m_DrawMode != kSpriteDrawModeSimple)
        {
            const SpriteRenderData& source = m_CachedSprite->GetRenderData();
            m_NineSliceRenderData->texture = source.texture;
            m_NineSliceRenderData->alphaTexture = source.alphaTexture;
            SharedMeshData* mesh = m_NineSliceRenderData->AcquireWritableMeshData();
            GenerateSpriteDrawModeMesh(m_TilingFence, mesh, m_Size, m_DrawMode,
                                       m_SpriteTileMode == kSpriteTileModeAdaptive, *m_CachedSprite,
                                       m_AdaptiveModeThreshold);
            m_NineSliceRenderData->ReleaseGPUBuffers();
        }
        m_TransformInfo.localAABB = ComputeLocalBounds(m_DrawMode);
        SetTransformDirty();
        if (IsAttached())
        {
            SpriteTilingProperty property = GetTilingProperty();
            MessageData data;
            data.type = &TypeStorage::SpriteTilingProperty;
            data.pointer = &property;
            SendMessage(Messages::kOnSpriteTilingPropertyChange, data);
        }
        SyncDrawState();
        return;
    }
    m_WasSpriteAssigned = false;
    const SharedMeshData* mesh = m_NineSliceRenderData != nullptr ? m_NineSliceRenderData->GetMeshDataPtr() : nullptr;
    if (mesh != nullptr && mesh->GetVertexCount() != 0)
    {
        d::DeleteRenderData(m_NineSliceRenderData, GetMemoryLabel());
        m_NineSliceRenderData = d::NewRenderData(GetMemoryLabel());
    }
    SyncDrawState();
}

void SpriteRenderer::RescaleTransformForDrawMode()
{
    const AABB old = m_TransformInfo.localAABB;
    if (m_Sprite.Dereference() == nullptr || !spriterenderer_detail::AllFinite(old) || !IsAttached())
        return;
    Transform* transform = GetGameObject().QueryComponent<Transform>();
    if (transform == nullptr)
        return;
    const AABB next = ComputeLocalBounds(m_DrawMode);
    Vector3f s = transform->GetLocalScale();
    // An axis whose new extent is zero (or whose quotient is not finite) keeps its scale.
    const float qx = old.extent.x / next.extent.x, qy = old.extent.y / next.extent.y;
    if (next.extent.x != 0.0f && std::isfinite(qx))
        s.x *= qx;
    if (next.extent.y != 0.0f && std::isfinite(qy))
        s.y *= qy;
    transform->SetLocalScale(s);
}

void SpriteRenderer::PostLoad(int mode)
{
    Renderer::PostLoad(mode);
    SetupPropertySheet();
    UpdateCachedSprite(true);
    bool changed = false;
    if ((mode & 7) == 0)
    {
        if (!m_WasSpriteAssigned && m_CachedSprite != nullptr)
            m_Size = spriterenderer_detail::SpriteSizeInUnits(*m_CachedSprite);
        changed = m_PreviousDrawMode != m_DrawMode;
    }
    m_PreviousDrawMode = m_DrawMode;
    SyncTilingJob();
    RebuildRenderData(changed);
}

void SpriteRenderer::UpdateMaterialRange()
{
    SetMaterialCount(1);
    GraphicsSettings* settings = GetGraphicsSettingsPtr();
    SetMaterial(settings != nullptr ? settings->GetSpritesDefaultMaterial(false) : 0, 0);
    if (m_DrawMode != kSpriteDrawModeSimple)
    {
        m_DrawMode = kSpriteDrawModeSimple;
        RebuildRenderData(true);
    }
    if (Sprite* sprite = m_Sprite.Dereference())
        m_Size = spriterenderer_detail::SpriteSizeInUnits(*sprite);
}

SpriteRenderData* SpriteRenderer::GetRenderDataForRendering()
{
    if (m_CachedSprite == nullptr)
        return nullptr;
    if (m_DrawMode == kSpriteDrawModeSliced || m_DrawMode == kSpriteDrawModeTiled)
    {
        SyncTilingJob();
        const SharedMeshData* mesh = m_NineSliceRenderData != nullptr ? m_NineSliceRenderData->GetMeshDataPtr() : nullptr;
        if (mesh != nullptr && mesh->subMeshes.size() == 1 && mesh->indexBuffer.size() >= 2)
            return m_NineSliceRenderData;
    }
    return &m_CachedSprite->GetRenderData();
}

bool SpriteRenderer::PrepareRenderData(bool checkOnly)
{
    const bool tiled = m_DrawMode == kSpriteDrawModeSliced || m_DrawMode == kSpriteDrawModeTiled;
    if (checkOnly)
    {
        if (m_CachedSprite == nullptr)
            return false;
        if (!tiled)
            return m_CachedSprite->IsRenderDataCurrent();
        const SpriteRenderData* rd = m_NineSliceRenderData;
        return rd != nullptr && rd->GetDeviceMesh() != nullptr && rd->GetDeviceMesh()->HasBuffers() &&
               !rd->IsGeometryStale() && !rd->IsDeviceMeshStale() && m_TilingFence.IsNull();
    }
    if (m_CachedSprite == nullptr)
        return true;
    if (tiled)
    {
        SyncTilingJob();
        if (m_NineSliceRenderData != nullptr && m_NineSliceRenderData->IsDeviceMeshStale())
            m_NineSliceRenderData->UploadDeviceMesh();
        return true;
    }
    return m_CachedSprite->PrepareRenderData();
}

SpriteTilingProperty SpriteRenderer::GetTilingProperty() const
{
    SpriteTilingProperty p;
    p.drawMode = m_DrawMode;
    const Sprite* sprite = m_Sprite.Dereference();
    if (sprite == nullptr)
        return p;
    const float ppu = sprite->GetPixelsToUnits();
    const Vector4f& b = sprite->GetBorder();
    if (ppu > 0.0f)
        p.border = Vector4f(b.x / ppu, b.y / ppu, b.z / ppu, b.w / ppu);
    p.pivot = sprite->GetPivot();
    p.oldSize = spriterenderer_detail::SpriteSizeInUnits(*sprite);
    p.newSize = m_Size;
    p.adaptiveTiling = m_SpriteTileMode == kSpriteTileModeAdaptive;
    p.adaptiveTilingThreshold = m_AdaptiveModeThreshold;
    return p;
}

void SpriteRenderer::SyncDrawState()
{
    SpriteRendererDrawState& s = m_DrawState;
    s.sprite = m_CachedSprite;
    s.drawMode = m_DrawMode;
    s.privateRenderData = m_NineSliceRenderData;
    s.color = m_Color;
    s.flipX = m_FlipX;
    s.flipY = m_FlipY;
    s.maskInteraction = uint32_t(m_MaskInteraction);
    s.spriteID = m_CachedSprite != nullptr ? m_CachedSprite->GetSpriteID() : 0;
    s.geometryJobPending = !m_TilingFence.IsNull();
}

SpriteRendererDrawState* SpriteRenderer::GetDrawState()
{
    // The main thread collects a finished (or still running) tiling job; job threads only read
    // the state, and the read-only builder hands renderers with a pending job back.
    if (CurrentThreadIsMainThread())
    {
        SyncTilingJob();
        SyncDrawState();
    }
    // Two or more materials: not drawn (AddAsRenderNode warns on that path).
    if (GetMaterialCount() >= 2)
        return nullptr;
    return &m_DrawState;
}

int32_t SpriteRenderer::AddAsRenderNode(RenderNode* nodes, const RenderNodeSource& source)
{
    if (GetMaterialCount() >= 2)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeWarning, GetInstanceID(), spriterenderer_detail::kTooManyMaterials,
                            IsAttached() ? GetGameObject().GetName() : GetName());
        return -1;
    }
    SpriteRenderData* rd = GetRenderDataForRendering();
    if (rd == nullptr || source.allocator == nullptr)
        return -1;
    SharedMeshData* mesh = rd->AcquireMeshData();
    if (mesh == nullptr)
        return -1;
    if (!IsSpriteMeshComplete(*mesh))
    {
        mesh->Release();
        return -1;
    }
    const int32_t index = FlattenToRenderNode(nodes, source);
    if (index < 0)
    {
        mesh->Release();
        return index;
    }
    RenderNode& node = nodes[source.nodeIndex];
    void* memory = source.allocator->Allocate(sizeof(SpriteRenderNodeRecord));
    SpriteRenderNodeRecord* rec = new (memory) SpriteRenderNodeRecord;
    rec->deviceMesh = rd->GetDeviceMesh();
    if (rec->deviceMesh != nullptr)
        rec->deviceMesh->AddRef();
    rec->meshData = mesh;
    rec->color = m_Color;
    rec->flipX = m_FlipX ? 1 : 0;
    rec->flipY = m_FlipY ? 1 : 0;
    rec->maskInteraction = uint32_t(m_MaskInteraction);
    node.meshID = m_CachedSprite->GetSpriteID();
    ClearNodeProbeData(node);
    node.batchMode = 1;
    SpriteRendererDrawing::SetNodeCallbacks(node, rec);
    return index;
}

void SpriteRenderer::SetFlipX(bool flip)
{
    m_FlipX = flip;
    m_TransformInfo.localAABB = ComputeLocalBounds(m_DrawMode);
    SetTransformDirty();
    SyncDrawState();
}

void SpriteRenderer::SetFlipY(bool flip)
{
    m_FlipY = flip;
    m_TransformInfo.localAABB = ComputeLocalBounds(m_DrawMode);
    SetTransformDirty();
    SyncDrawState();
}

void SpriteRenderer::SetDrawMode(int32_t mode)
{
    if (mode < kSpriteDrawModeSimple || mode > kSpriteDrawModeTiled)
        mode = kSpriteDrawModeSimple;
    if (mode == m_DrawMode)
        return;
    m_DrawMode = mode;
    m_PreviousDrawMode = mode;
    UpdateCachedSprite(true);
    RebuildRenderData(false);
}

void SpriteRenderer::SetSize(const Vector2f& size)
{
    // Sizes come from scripts: a size that is not finite keeps the current one.
    if (!std::isfinite(size.x) || !std::isfinite(size.y))
        return;
    m_Size = size;
    RebuildRenderData(false);
}

void SpriteRenderer::SetAdaptiveModeThreshold(float threshold)
{
    if (!std::isfinite(threshold))
        return;
    m_AdaptiveModeThreshold = threshold;
    RebuildRenderData(false);
}

void SpriteRenderer::SetSpriteTileMode(int32_t mode)
{
    m_SpriteTileMode = mode == kSpriteTileModeAdaptive ? kSpriteTileModeAdaptive : kSpriteTileModeContinuous;
    RebuildRenderData(false);
}

void SpriteRenderer::SetMaskInteraction(int32_t interaction)
{
    if (interaction < kSpriteMaskInteractionNone || interaction > kSpriteMaskInteractionVisibleOutsideMask)
        interaction = kSpriteMaskInteractionNone;
    m_MaskInteraction = interaction;
    SetupPropertySheet();
    SyncDrawState();
}

void SpriteRenderer::SetColor(const ColorRGBAf& color)
{
    m_Color = color;
    SyncDrawState();
}

void SpriteRenderer::TransformChanged(RendererUpdateContext* context, uint32_t, const TransformAccess* accesses,
                                      uint32_t count)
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
            if (component == nullptr || component->GetTypeRecord() != &TypeStorage::SpriteRenderer)
                continue;
            SpriteRenderer& renderer = *static_cast<SpriteRenderer*>(component);
            const Matrix4x4f world = transform->GetLocalToWorldMatrix();
            const AABB bounds = spriterenderer_detail::TransformBox(renderer.GetTransformInfo().localAABB, world);
            // Flips and negative scales are drawn as they are: no mirrored winding for sprites.
            ApplyRendererTransformUpdate(*context, renderer, world, bounds,
                                         transform->GetTransformType() & ~uint32_t(OddNegativeScaleTransform));
        }
    }
}

void SpriteRenderer::InitializeClass()
{
    namespace d = spriterenderer_detail;
    RendererUpdateTable::Create();
    if (TransformChangeDispatch::Get() == nullptr)
        CreateTransformDispatches();
    RegisterRendererUpdateCallbacks(kRendererSprite, &SpriteRenderer::TransformChanged,
                                    CreateDefaultRendererUpdateContext, CreateDefaultSingleRendererUpdateContext,
                                    DestroyDefaultRendererUpdateContext);
    SpriteRendererDrawing::RegisterRenderCallbacks();
    SpriteRendererHooks hooks = GetSpriteRendererHooks();
    hooks.getDrawState = &d::DrawStateOf;
    // A sprite mask module may install its own stencil hook first.
    if (hooks.applyMaskInteraction == nullptr)
        hooks.applyMaskInteraction = &ApplyMaskInteractionStencil;
    SetSpriteRendererHooks(hooks);
    if (CallbackArray* cleanup = GetGfxDeviceCallbackLists().cleanup)
        cleanup->Register(&ReleaseNineSliceRenderDataGPUBuffers);
    if (GetIAnimation() != nullptr && d::g_AnimationHooks.registerBinding != nullptr)
        d::g_AnimationHooks.registerBinding(&TypeStorage::SpriteRenderer, kSpriteRendererCustomBindingType,
                                            GetSpriteRendererAnimationBinding());
}

void SpriteRenderer::CleanupClass()
{
    namespace d = spriterenderer_detail;
    SpriteRendererHooks hooks = GetSpriteRendererHooks();
    if (hooks.getDrawState == &d::DrawStateOf)
        hooks.getDrawState = nullptr;
    if (hooks.applyMaskInteraction == &ApplyMaskInteractionStencil)
        hooks.applyMaskInteraction = nullptr;
    SetSpriteRendererHooks(hooks);
    if (CallbackArray* cleanup = GetGfxDeviceCallbackLists().cleanup)
        cleanup->Unregister(&ReleaseNineSliceRenderDataGPUBuffers);
    if (d::g_Binding != nullptr)
    {
        if (d::g_AnimationHooks.unregisterBinding != nullptr)
            d::g_AnimationHooks.unregisterBinding(&TypeStorage::SpriteRenderer, kSpriteRendererCustomBindingType);
        QUARN_DELETE(d::g_Binding, kMemAnimation);
        d::g_Binding = nullptr;
    }
}

void RegisterSpriteRendererClass()
{
    ClassImplementation impl;
    impl.factory = spriterenderer_detail::ProduceSpriteRenderer;
    impl.size = int32_t(sizeof(SpriteRenderer));
    impl.initializeClass = &SpriteRenderer::InitializeClass;
    impl.cleanupClass = &SpriteRenderer::CleanupClass;
    SetClassImplementation(TypeStorage::SpriteRenderer, impl);
}

bool GetSpriteRendererTilingProperty(GameObject& go, SpriteTilingProperty& out)
{
    const SpriteRenderer* renderer = go.QueryComponent<SpriteRenderer>();
    if (renderer == nullptr)
        return false;
    out = renderer->GetTilingProperty();
    return true;
}

bool GetSpriteRendererSpriteBounds(GameObject& go, bool& hasSpriteRenderer, Vector3f& center, Vector3f& extents)
{
    const SpriteRenderer* renderer = go.QueryComponent<SpriteRenderer>();
    hasSpriteRenderer = renderer != nullptr;
    const Sprite* sprite = renderer != nullptr ? PPtr<Sprite>(renderer->GetSpriteInstanceID()).Dereference() : nullptr;
    if (sprite == nullptr)
        return false;
    const AABB bounds = sprite->GetBounds();
    center = bounds.center;
    extents = bounds.extent;
    return true;
}

bool GetSpriteRendererPhysicsOutline(GameObject& go, Polygon2DPathList& outPaths)
{
    const SpriteRenderer* renderer = go.QueryComponent<SpriteRenderer>();
    const Sprite* sprite = renderer != nullptr ? PPtr<Sprite>(renderer->GetSpriteInstanceID()).Dereference() : nullptr;
    if (sprite == nullptr)
        return false;
    // The sprite's own physics shapes, else its outline traced with the colliders' settings.
    Polygon2D polygon(kMemPhysics2D);
    polygon.GenerateFromSprite(SpriteShapeAdapter(*sprite), Vector2f(0.0f, 0.0f), 200, 1, 0.25f);
    outPaths = polygon.GetPaths();
    return !outPaths.empty();
}

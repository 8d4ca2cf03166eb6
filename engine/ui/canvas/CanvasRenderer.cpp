#include "engine/ui/canvas/CanvasRenderer.h"

#include <algorithm>
#include <cmath>
#include "engine/core/log/Log.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/ComponentSetEpoch.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformChangeDispatch.h"
#include "engine/ui/canvas/Canvas.h"
#include "engine/ui/canvas/CanvasGroup.h"
#include "engine/ui/canvas/CanvasManager.h"

namespace canvasrenderer_detail
{
Object* ProduceCanvasRenderer(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) UI::CanvasRenderer(label);
}

void OnTransformChangedMessage(void* receiver, int, MessageData& data)
{
    static_cast<UI::CanvasRenderer*>(receiver)->OnTransformChanged(int(data.intValue));
}

void OnCanvasGroupChangedMessage(void* receiver, int, MessageData&)
{
    static_cast<UI::CanvasRenderer*>(receiver)->OnCanvasGroupChanged();
}

void OnCanvasHierarchyChangedMessage(void* receiver, int, MessageData&)
{
    static_cast<UI::CanvasRenderer*>(receiver)->LeaveCanvas();
}

// The effective pixel-perfect setting of a canvas; a world-space root never snaps.
bool CanvasSnapsToPixels(UI::Canvas* canvas)
{
    if (canvas == nullptr)
        return false;
    if (canvas->GetRenderMode() == UI::kWorldSpace)
        return false;
    return canvas->GetPixelPerfect();
}

uint32_t ClampCount(size_t n)
{
    return uint32_t(std::min<size_t>(n, UI::kCanvasMaxSubMeshes));
}
} // namespace canvasrenderer_detail

namespace UI
{
CanvasRenderer::CanvasRenderer(MemLabelId label)
    : Component(label), m_Color(1.0f, 1.0f, 1.0f, 1.0f), m_MeshData(nullptr), m_MaterialIDs(label),
      m_PopMaterialIDs(label), m_TextureID(0), m_AlphaTextureID(0), m_TexelSizeAndSize(0.0f, 0.0f, 0.0f, 0.0f),
      m_AlphaOnlyTexture(false), m_DirtyFlags(0), m_Cull(false), m_RectClipping(false), m_HasPopInstruction(false),
      m_Canvas(nullptr), m_VertexContribution(0), m_IndexContribution(0), m_CanvasMoved(false)
{
    m_ClipRect[0] = m_ClipRect[1] = m_ClipRect[2] = m_ClipRect[3] = 0.0f;
    m_MainSlot.renderer = this;
    m_PopSlot.renderer = this;
}

CanvasRenderer::~CanvasRenderer()
{
    NotifyMoveWatches(true);
    if (m_MeshData != nullptr)
        m_MeshData->Release();
    m_MeshData = nullptr;
    if (m_SpareMeshData != nullptr)
        m_SpareMeshData->Release();
    m_SpareMeshData = nullptr;
}

const Type* CanvasRenderer::GetTypeRecord() const
{
    return &TypeStorage::CanvasRenderer;
}
const Type* CanvasRenderer::GetTypeStatic()
{
    return &TypeStorage::CanvasRenderer;
}

void CanvasRenderer::InitializeClass()
{
    namespace d = canvasrenderer_detail;
    MessageHandler& handler = GetMessageHandler();
    handler.RegisterMessageCallback(TypeOf<CanvasRenderer>(), Messages::kOnTransformChanged, d::OnTransformChangedMessage,
                                    Messages::kOnTransformChanged.parameterType);
    handler.RegisterMessageCallback(TypeOf<CanvasRenderer>(), Messages::kOnCanvasGroupChanged,
                                    d::OnCanvasGroupChangedMessage, nullptr);
    handler.RegisterMessageCallback(TypeOf<CanvasRenderer>(), Messages::kOnCanvasHierarchyChanged,
                                    d::OnCanvasHierarchyChangedMessage, nullptr);
}

void CanvasRenderer::CleanupClass() {}

void RegisterCanvasRendererClass()
{
    ClassImplementation implementation;
    implementation.factory = canvasrenderer_detail::ProduceCanvasRenderer;
    implementation.size = int32_t(sizeof(CanvasRenderer));
    implementation.initializeClass = &CanvasRenderer::InitializeClass;
    implementation.cleanupClass = &CanvasRenderer::CleanupClass;
    SetClassImplementation(TypeStorage::CanvasRenderer, implementation);
}

// ---------------------------------------------------------------------------------------------
// Life cycle

void CanvasRenderer::NotifyMoveWatches(bool gone)
{
    for (CanvasRendererMoveWatch* w = m_MoveWatches; w != nullptr;)
    {
        CanvasRendererMoveWatch* next = w->m_Next;
        w->moved = true;
        if (w->anyMoved != nullptr)
            *w->anyMoved = true;
        if (gone)
        {
            w->m_Renderer = nullptr;
            w->m_Next = nullptr;
        }
        w = next;
    }
    if (gone)
        m_MoveWatches = nullptr;
}

void CanvasRendererMoveWatch::Watch(CanvasRenderer* renderer)
{
    moved = false;
    if (renderer == m_Renderer)
        return;
    if (m_Renderer != nullptr)
    {
        for (CanvasRendererMoveWatch** at = &m_Renderer->m_MoveWatches; *at != nullptr; at = &(*at)->m_Next)
            if (*at == this)
            {
                *at = m_Next;
                break;
            }
        m_Next = nullptr;
    }
    m_Renderer = renderer;
    if (renderer != nullptr)
    {
        m_Next = renderer->m_MoveWatches;
        renderer->m_MoveWatches = this;
    }
}

void CanvasRenderer::CleanupBeforeDestroy()
{
    NotifyMoveWatches(true);
    if (m_Canvas != nullptr && (m_MainSlot.IsAttached() || m_PopSlot.IsAttached()))
        m_Canvas->SyncBatchFence();
    if (m_MainSlot.canvas != nullptr)
        CanvasManager::DetachRendererSlot(m_MainSlot, m_MainSlot.canvas);
    if (m_PopSlot.canvas != nullptr)
        CanvasManager::DetachRendererSlot(m_PopSlot, m_PopSlot.canvas);
    Clear();
    if (m_QueuedIn != nullptr)
        if (CanvasManager* manager = GetCanvasManager())
            manager->RemoveDirtyRenderer(m_QueuedIn, this);
    Component::CleanupBeforeDestroy();
}

void CanvasRenderer::PostLoad(int mode)
{
    Component::PostLoad(mode);
    GameObject* go = GetGameObjectPtr();
    if (go != nullptr && go->IsActive() && (mode & 1) == 0 && !m_MainSlot.IsAttached())
        FindCanvas();
    if ((mode & 8) != 0)
    {
        SetDirtyFlags(kRendererMaskPostLoad);
        RegisterChange();
    }
}

void CanvasRenderer::CheckConsistency()
{
    Component::CheckConsistency();
    if (m_MainSlot.canvas != nullptr)
        m_MainSlot.canvas->SetDirtyFlags(kCanvasCollectRenderers);
}

void CanvasRenderer::Detach()
{
    if (m_Canvas != nullptr)
    {
        if (CanvasManager* manager = GetCanvasManager())
            manager->RemoveDirtyRenderer(m_Canvas, this);
        ZeroContributions();
    }
    m_Canvas = nullptr;
}

void CanvasRenderer::ZeroContributions()
{
    m_VertexContribution = 0;
    m_IndexContribution = 0;
}

void CanvasRenderer::RegisterChange()
{
    if (m_Canvas == nullptr)
        return;
    GameObject* go = m_Canvas->GetGameObjectPtr();
    if (go == nullptr || !go->IsActive())
        return;
    if (CanvasManager* manager = GetCanvasManager())
        manager->AddDirtyRenderer(m_Canvas, this);
}

// ---------------------------------------------------------------------------------------------
// Canvas membership

bool CanvasRenderer::FindCanvas()
{
    GameObject* go = GetGameObjectPtr();
    Canvas* found = go != nullptr ? static_cast<Canvas*>(FindComponentInParents(go, TypeOf<Canvas>())) : nullptr;
    if (found != m_Canvas && m_Canvas != nullptr)
    {
        if (CanvasManager* manager = GetCanvasManager())
            manager->RemoveDirtyRenderer(m_Canvas, this);
        ZeroContributions();
    }
    m_Canvas = found;
    if (found != nullptr)
    {
        found->SetDirtyFlags(kCanvasCollectRenderers);
        if (m_MainSlot.canvas != nullptr && m_MainSlot.canvas != found)
            m_MainSlot.canvas->SetDirtyFlags(kCanvasCollectRenderers);
        for (Canvas* c = found; c != nullptr; c = c->GetParentCanvas())
        {
            c->SetDirtyFlags(kCanvasCollectRenderers);
            if (!c->GetEntries().empty())
                break;
        }
        return true;
    }
    if (m_MainSlot.canvas != nullptr)
    {
        m_MainSlot.canvas->SetDirtyFlags(kCanvasCollectRenderers);
        return true;
    }
    return false;
}

void CanvasRenderer::JoinCanvas(Canvas* canvas, bool pop)
{
    if (canvas != m_Canvas && m_Canvas != nullptr)
        if (CanvasManager* manager = GetCanvasManager())
            manager->RemoveDirtyRenderer(m_Canvas, this);
    m_Canvas = canvas;
    CanvasRendererSlot& slot = pop ? m_PopSlot : m_MainSlot;
    dynamic_array<CanvasRenderEntry>& entries = canvas->GetEntries();
    dynamic_array<CanvasRendererSlot*>& slots = canvas->GetRendererSlots();
    slot.canvas = canvas;
    slot.entryIndex = int32_t(entries.size());
    slot.backIndex = int32_t(slots.size());
    entries.emplace_back();
    slots.push_back(&slot);
    canvas->SetDirtyFlags(kCanvasCollectRenderers | kCanvasRebuildBatches);
    ZeroContributions();
    SetDirtyFlags(kRendererMaskJoin);
    RegisterChange();
}

void CanvasRenderer::LeaveCanvas()
{
    for (Canvas* c = m_Canvas; c != nullptr; c = c->GetParentCanvas())
    {
        c->SetDirtyFlags(kCanvasCollectRenderers);
        if (!c->GetEntries().empty())
            break;
    }
    if (m_Canvas != nullptr)
        if (CanvasManager* manager = GetCanvasManager())
            manager->RemoveDirtyRenderer(m_Canvas, this);
    ZeroContributions();
    m_Canvas = nullptr;
}

void CanvasRenderer::OnTransformChanged(int flags)
{
    namespace d = canvasrenderer_detail;
    GameObject* go = GetGameObjectPtr();
    if ((go == nullptr || !go->IsActive()) && (flags & ParentChanged) == 0)
        return;
    if (m_CanvasMoved)
    {
        m_CanvasMoved = false;
        if ((flags & ChangedByParent) != 0 && !d::CanvasSnapsToPixels(m_Canvas))
        {
            SetDirtyFlags(kRendererMaskTransformNoRebatch);
            RegisterChange();
            return;
        }
    }
    bool attached = false;
    if (flags & ParentChanged)
        attached = FindCanvas();
    bool collected = false;
    if ((flags & SiblingOrderChanged) != 0 && m_MainSlot.canvas != nullptr)
    {
        m_MainSlot.canvas->SetDirtyFlags(kCanvasCollectRenderers);
        collected = true;
    }
    if ((flags & (PositionChanged | RotationChanged | ScaleChanged)) != 0 && d::CanvasSnapsToPixels(m_Canvas) &&
        go != nullptr)
    {
        // Its scripts may destroy this renderer (its game object with it).
        const uint64_t epoch = GetComponentSetEpoch();
        const int32_t selfID = GetInstanceID();
        MessageData data;
        go->SendMessage(Messages::kOnRectTransformDimensionsChange, data);
        if (GetComponentSetEpoch() != epoch && FindObjectInInstanceIDMap(selfID) != static_cast<Object*>(this))
            return;
    }
    if (!attached && !collected)
    {
        SetDirtyFlags(kRendererMaskTransform);
        RegisterChange();
    }
}

void CanvasRenderer::OnCanvasGroupChanged()
{
    SetDirtyFlags(kRendererMaskGroupChanged);
    RegisterChange();
}

// ---------------------------------------------------------------------------------------------
// State

void CanvasRenderer::SetMesh(Mesh* mesh)
{
    SharedMeshData* previous = m_MeshData;
    m_MeshData = nullptr;
    m_MeshBounds.Init();
    if (mesh == nullptr)
    {
        if (previous != nullptr)
            previous->Release();
        if (m_SpareMeshData != nullptr)
            m_SpareMeshData->Release();
        m_SpareMeshData = nullptr;
    }
    else
    {
        m_MeshData = mesh->AcquireSharedMeshData();
        // The mesh's next clear finds its data shared with this renderer: blocks this renderer no
        // longer reads go back to the mesh to be refilled (the mesh releases what it cannot keep).
        mesh->KeepSpareSharedMeshData(previous);
        mesh->KeepSpareSharedMeshData(m_SpareMeshData);
        m_SpareMeshData = nullptr;
        m_MeshBounds = MinMaxAABB(mesh->GetLocalAABB());
        if (mesh->GetSubMeshCount() > kCanvasMaxSubMeshes)
            WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeWarning, mesh->GetInstanceID(),
                                "Mesh '%s' has more than the %d submeshes. Extra submeshes will be ignored.",
                                mesh->GetName(), int(kCanvasMaxSubMeshes));
    }
    SetDirtyFlags(kRendererMaskMesh);
    RegisterChange();
}

void CanvasRenderer::SetMaterialCount(int32_t count)
{
    if (count < 0)
        count = 0;
    if (size_t(count) == m_MaterialIDs.size())
        return;
    m_MaterialIDs.resize_initialized(size_t(count), 0);
    SetDirtyFlags(kRendererMaskMaterials);
    RegisterChange();
}

void CanvasRenderer::SetPopMaterialCount(int32_t count)
{
    if (count < 0)
        count = 0;
    if (size_t(count) == m_PopMaterialIDs.size())
        return;
    m_PopMaterialIDs.resize_initialized(size_t(count), 0);
    SetDirtyFlags(kRendererMaskMaterials);
    RegisterChange();
}

void CanvasRenderer::SetMaterial(Object* material, int32_t index)
{
    if (index < 0 || size_t(index) >= m_MaterialIDs.size())
    {
        WriteLogEntry("Failed setting material. Index is out of bounds.", 0, __FILE__, __LINE__, kLogModeError,
                      GetInstanceID());
        return;
    }
    Object* old = m_MaterialIDs[size_t(index)] != 0 ? PPtrDereference(m_MaterialIDs[size_t(index)]) : nullptr;
    m_MaterialIDs[size_t(index)] = material != nullptr ? material->GetInstanceID() : 0;
    if (old == material)
        return;
    SetDirtyFlags(kRendererMaskMaterials);
    RegisterChange();
}

void CanvasRenderer::SetPopMaterial(Object* material, int32_t index)
{
    if (index < 0 || size_t(index) >= m_PopMaterialIDs.size())
    {
        WriteLogEntry("Failed setting material. Index is out of bounds.", 0, __FILE__, __LINE__, kLogModeError,
                      GetInstanceID());
        return;
    }
    Object* old = m_PopMaterialIDs[size_t(index)] != 0 ? PPtrDereference(m_PopMaterialIDs[size_t(index)]) : nullptr;
    m_PopMaterialIDs[size_t(index)] = material != nullptr ? material->GetInstanceID() : 0;
    if (old == material)
        return;
    SetDirtyFlags(kRendererMaskMaterials);
    RegisterChange();
}

void CanvasRenderer::SetTexture(Texture* texture)
{
    uint32_t id = 0;
    Vector4f texel(0.0f, 0.0f, 0.0f, 0.0f);
    bool alphaOnly = false;
    if (texture != nullptr)
    {
        id = uint32_t(texture->GetTextureID());
        const float w = float(texture->GetDataWidth());
        const float h = float(texture->GetDataHeight());
        texel = Vector4f(w != 0.0f ? 1.0f / w : 0.0f, h != 0.0f ? 1.0f / h : 0.0f, w, h);
        if (texture->GetTypeRecord() == &TypeStorage::Texture2D)
            alphaOnly = static_cast<Texture2D*>(texture)->GetTextureFormat() == 1;
    }
    const bool changed = id != m_TextureID || alphaOnly != m_AlphaOnlyTexture;
    m_TextureID = id;
    m_TexelSizeAndSize = texel;
    m_AlphaOnlyTexture = alphaOnly;
    if (!changed)
        return;
    SetDirtyFlags(kRendererMaskMaterials);
    RegisterChange();
}

void CanvasRenderer::SetAlphaTexture(Texture* texture)
{
    const uint32_t id = texture != nullptr ? uint32_t(texture->GetTextureID()) : 0;
    if (id == m_AlphaTextureID)
        return;
    m_AlphaTextureID = id;
    SetDirtyFlags(kRendererMaskMaterials);
    RegisterChange();
}

void CanvasRenderer::SetColor(const ColorRGBAf& color)
{
    m_Color = color;
    SetDirtyFlags(kRendererMaskColor);
    RegisterChange();
}

void CanvasRenderer::SetCull(bool cull)
{
    if (cull == m_Cull)
        return;
    m_Cull = cull;
    SetDirtyFlags(kRendererMaskCull);
    RegisterChange();
}

void CanvasRenderer::EnableRectClipping(const float rect[4])
{
    if (m_RectClipping && m_ClipRect[0] == rect[0] && m_ClipRect[1] == rect[1] && m_ClipRect[2] == rect[2] &&
        m_ClipRect[3] == rect[3])
        return;
    m_RectClipping = true;
    for (int i = 0; i < 4; ++i)
        m_ClipRect[i] = rect[i];
    SetDirtyFlags(kRendererMaskClipping);
    RegisterChange();
}

void CanvasRenderer::DisableRectClipping()
{
    if (!m_RectClipping)
        return;
    m_RectClipping = false;
    SetDirtyFlags(kRendererMaskClipping);
    RegisterChange();
}

void CanvasRenderer::SetHasPopInstruction(bool on)
{
    if (on == m_HasPopInstruction)
        return;
    m_HasPopInstruction = on;
    if (m_Canvas != nullptr)
        m_Canvas->SetDirtyFlags(kCanvasCollectRenderers);
}

void CanvasRenderer::Clear()
{
    SetMesh(nullptr);
    m_Color = ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
    SetMaterialCount(0);
    SetTexture(nullptr);
    SetAlphaTexture(nullptr);
    SetDirtyFlags(kRendererMaskClear);
    RegisterChange();
}

// ---------------------------------------------------------------------------------------------
// Synchronisation

CanvasRenderEntry* CanvasRenderer::EntryOf(CanvasRendererSlot& slot)
{
    if (slot.canvas == nullptr || slot.entryIndex < 0)
        return nullptr;
    dynamic_array<CanvasRenderEntry>& entries = slot.canvas->GetEntries();
    return size_t(slot.entryIndex) < entries.size() ? &entries[size_t(slot.entryIndex)] : nullptr;
}

void CanvasRenderer::MarkOwningCanvasRebuild(CanvasRendererSlot& slot)
{
    if (slot.canvas != nullptr)
        slot.canvas->SetDirtyFlags(kCanvasRebuildBatches);
}

void CanvasRenderer::SyncEntryIndex(CanvasRendererSlot& slot)
{
    if (CanvasRenderEntry* e = EntryOf(slot))
        e->ownIndex = slot.entryIndex;
    MarkOwningCanvasRebuild(slot);
}

void CanvasRenderer::SyncTransform(CanvasRendererSlot& slot, bool rebatch)
{
    CanvasRenderEntry* e = EntryOf(slot);
    if (e != nullptr && GetGameObjectPtr() != nullptr && GetGameObject().QueryTransform() != nullptr)
    {
        Matrix4x4f localToWorld;
        GetGameObject().GetTransform().CopyLocalToWorldMatrix(localToWorld);
        MultiplyMatrices3x4(slot.canvas->GetRootWorldToLocal(), localToWorld, e->matrix);
        e->matrix.Get(3, 0) = 0.0f;
        e->matrix.Get(3, 1) = 0.0f;
        e->matrix.Get(3, 2) = 0.0f;
        e->matrix.Get(3, 3) = 1.0f;
    }
    if (rebatch)
        MarkOwningCanvasRebuild(slot);
}

void CanvasRenderer::SyncCull(CanvasRendererSlot& slot)
{
    UpdateCanvasTotals();
    if (CanvasRenderEntry* e = EntryOf(slot))
        e->cull = m_Cull;
    MarkOwningCanvasRebuild(slot);
}

void CanvasRenderer::SyncMesh(CanvasRendererSlot& slot)
{
    UpdateCanvasTotals();
    if (CanvasRenderEntry* e = EntryOf(slot))
    {
        // The entry's previous block is kept back when the entry was its last holder.
        SharedMeshData* previous = e->meshData;
        if (previous != nullptr && previous != m_MeshData && m_SpareMeshData == nullptr)
            previous->AddRef();
        else
            previous = nullptr;
        e->SetMeshData(m_MeshData);
        if (previous != nullptr)
        {
            if (previous->refCount.load(std::memory_order_acquire) == 1)
                m_SpareMeshData = previous;
            else
                previous->Release();
        }
        if (m_MeshData != nullptr)
        {
            const uint32_t n = canvasrenderer_detail::ClampCount(m_MeshData->subMeshes.size());
            for (uint32_t i = 0; i < n; ++i)
                e->subMeshes[i] = m_MeshData->subMeshes[i];
            const dynamic_array<int32_t>& list = &slot == &m_PopSlot ? m_PopMaterialIDs : m_MaterialIDs;
            e->drawnSubMeshCount = int32_t(std::min<size_t>(n, list.size()));
        }
        else
            e->drawnSubMeshCount = 0;
    }
    MarkOwningCanvasRebuild(slot);
}

void CanvasRenderer::SyncMeshBounds(CanvasRendererSlot& slot)
{
    if (CanvasRenderEntry* e = EntryOf(slot))
        e->localBounds = m_MeshBounds;
    MarkOwningCanvasRebuild(slot);
}

void CanvasRenderer::SyncBounds(CanvasRendererSlot& slot, bool rebatch)
{
    if (CanvasRenderEntry* e = EntryOf(slot))
        UpdateEntryCanvasBounds(*e);
    if (rebatch)
        MarkOwningCanvasRebuild(slot);
}

void CanvasRenderer::SyncClipping(CanvasRendererSlot& slot, bool rebatch)
{
    if (CanvasRenderEntry* e = EntryOf(slot))
    {
        e->rectClipping = m_RectClipping;
        for (int i = 0; i < 4; ++i)
            e->clipRect[i] = m_ClipRect[i];
    }
    if (rebatch)
        MarkOwningCanvasRebuild(slot);
}

void CanvasRenderer::SyncColor(CanvasRendererSlot& slot)
{
    if (CanvasRenderEntry* e = EntryOf(slot))
        e->color = m_Color;
    MarkOwningCanvasRebuild(slot);
}

void CanvasRenderer::SyncAlpha(CanvasRendererSlot& slot)
{
    if (CanvasRenderEntry* e = EntryOf(slot))
    {
        Transform* own = GetGameObjectPtr() != nullptr ? GetGameObject().QueryTransform() : nullptr;
        GameObject* canvasObject = slot.canvas->GetGameObjectPtr();
        Transform* stop = canvasObject != nullptr ? canvasObject->QueryTransform() : nullptr;
        e->inheritedAlpha = GetGroupAlphaBetween(own, stop, 1.0f, &e->ignoresCanvasAlpha);
    }
    MarkOwningCanvasRebuild(slot);
}

void CanvasRenderer::SyncMaterials(CanvasRendererSlot& slot)
{
    if (CanvasRenderEntry* e = EntryOf(slot))
    {
        const dynamic_array<int32_t>& list = &slot == &m_PopSlot ? m_PopMaterialIDs : m_MaterialIDs;
        const size_t n = std::min<size_t>(list.size(), kCanvasMaxSubMeshes);
        for (size_t i = 0; i < kCanvasMaxSubMeshes; ++i)
            e->materialIDs[i] = i < n ? list[i] : 0;
        const size_t subMeshes = m_MeshData != nullptr ? m_MeshData->subMeshes.size() : 0;
        e->drawnSubMeshCount = int32_t(std::min<size_t>(std::min<size_t>(subMeshes, list.size()), kCanvasMaxSubMeshes));
        e->textureID = m_TextureID;
        e->alphaTextureID = m_AlphaTextureID;
        e->texelSizeAndSize = m_TexelSizeAndSize;
        e->alphaOnlyTexture = m_AlphaOnlyTexture;
    }
    MarkOwningCanvasRebuild(slot);
}

void CanvasRenderer::UpdateCanvasTotals()
{
    uint32_t vertices = 0, indices = 0;
    if (!m_Cull && m_MeshData != nullptr)
    {
        const uint32_t n = canvasrenderer_detail::ClampCount(m_MeshData->subMeshes.size());
        for (uint32_t i = 0; i < n; ++i)
        {
            vertices += m_MeshData->subMeshes[i].vertexCount;
            indices += m_MeshData->subMeshes[i].indexCount;
        }
        if (m_HasPopInstruction)
        {
            vertices *= 2;
            indices *= 2;
        }
    }
    Canvas* canvas = m_MainSlot.canvas != nullptr ? m_MainSlot.canvas : m_Canvas;
    if (canvas == nullptr)
        return;
    uint32_t& vertexTotal = canvas->TotalVertexCount();
    uint32_t& indexTotal = canvas->TotalIndexCount();
    if (vertices != m_VertexContribution)
    {
        vertexTotal = vertexTotal < m_VertexContribution ? vertices : vertexTotal - m_VertexContribution + vertices;
        m_VertexContribution = vertices;
    }
    if (indices != m_IndexContribution)
    {
        indexTotal = indexTotal < m_IndexContribution ? indices : indexTotal - m_IndexContribution + indices;
        m_IndexContribution = indices;
    }
}
} // namespace UI

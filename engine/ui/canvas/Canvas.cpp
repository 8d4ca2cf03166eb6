#include "engine/ui/canvas/Canvas.h"

#include <cmath>
#include "engine/core/log/CallbackArray.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/shaders/PluginInterfaceRegistry.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/TagManager.h"
#include "engine/object/transform/RectTransform.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformChangeDispatch.h"
#include "engine/player/jobs/JobQueue.h"
#include "engine/player/services/ComponentRules.h"
#include "engine/ui/canvas/CanvasBatchHooks.h"
#include "engine/ui/canvas/CanvasManager.h"
#include "engine/ui/canvas/CanvasRenderer.h"

namespace UI
{
void ReleaseAllCanvasBatchOutputs();
}

namespace canvas_detail
{
Object* ProduceCanvas(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) UI::Canvas(label);
}

void OnTransformChangedMessage(void* receiver, int, MessageData& data)
{
    static_cast<UI::Canvas*>(receiver)->OnTransformChanged(int(data.intValue));
}

void OnCanvasHierarchyChangedMessage(void* receiver, int, MessageData&)
{
    static_cast<UI::Canvas*>(receiver)->OnCanvasHierarchyChanged();
}

// Every listed canvas and, recursively, their nested canvases get the collect flag.
void MarkCollect(UI::Canvas* canvas)
{
    canvas->SetDirtyFlags(UI::kCanvasCollectRenderers);
    for (UI::Canvas* nested : canvas->GetNestedCanvases())
        MarkCollect(nested);
}

// Calls `visit` for every renderer below `transform` that belongs to `self`'s own part of the
// hierarchy: the walk stops at nested canvases, whose renderers are theirs.
template <class Visit>
void ForEachOwnRenderer(Transform& transform, UI::Canvas* self, Visit&& visit)
{
    GameObject* go = transform.GetGameObjectPtr();
    if (go != nullptr)
    {
        UI::Canvas* other = go->QueryComponent<UI::Canvas>();
        if (other != nullptr && other != self)
            return;
        if (UI::CanvasRenderer* renderer = go->QueryComponent<UI::CanvasRenderer>())
            visit(*renderer);
    }
    for (Transform* child : transform.GetChildren())
        ForEachOwnRenderer(*child, self, visit);
}

// Sets the transform-changed marker on every renderer below, stopping at other canvases.
void MarkRenderersMoved(Transform& transform, UI::Canvas* self)
{
    ForEachOwnRenderer(transform, self, [](UI::CanvasRenderer& renderer) { renderer.SetCanvasMoved(); });
}

// Renderers still holding `self` let go of it.
void ReleaseRenderers(Transform& transform, UI::Canvas* self)
{
    ForEachOwnRenderer(transform, self, [self](UI::CanvasRenderer& renderer) {
        if (renderer.GetCanvas() == self)
            renderer.LeaveCanvas();
    });
}

// Device resources were lost (shutdown, 1) or recreated (after a reset, 3): every live canvas
// drops its batch output and rebuilds it at its next update.
void OnGraphicsDeviceEvent(int32_t eventType)
{
    if (eventType == 1 || eventType == 3)
        UI::ReleaseAllCanvasBatchOutputs();
}

bool ContainsCanvas(const dynamic_array<UI::Canvas*>& list, UI::Canvas* canvas)
{
    for (UI::Canvas* c : list)
        if (c == canvas)
            return true;
    return false;
}
} // namespace canvas_detail

namespace UI
{
Canvas::Canvas(MemLabelId label)
    : Behaviour(label), m_RenderMode(kWorldSpace), m_Camera(0), m_PlaneDistance(100.0f), m_PixelPerfect(false),
      m_ReceivesEvents(true), m_OverrideSorting(false), m_OverridePixelPerfect(false),
      m_SortingBucketNormalizedSize(0.0f), m_AdditionalShaderChannelsFlag(0), m_SortingLayerID(0), m_SortingOrder(0),
      m_TargetDisplay(0), m_ParentCanvas(nullptr), m_NestedCanvases(label), m_ScaleFactor(1.0f),
      m_ReferencePixelsPerUnit(100.0f), m_CachedSortingLayerValue(0), m_AppliedPlaneDistance(100.0f),
      m_AppliedPixelPerfect(false), m_AppliedOverrideSorting(false), m_AppliedBucketSize(0.0f), m_Disabled(false),
      m_CanvasDirtyFlags(0), m_BoundsDirty(true), m_TraversalIndex(0), m_RendererSlots(label), m_Entries(label),
      m_TotalVertexCount(0), m_TotalIndexCount(0), m_DirtyRenderers(label), m_BatchOutput(nullptr)
{
    m_RootWorldToLocal.SetIdentity();
    m_ListenerHead.prev = &m_ListenerHead;
    m_ListenerHead.next = &m_ListenerHead;
}

Canvas::~Canvas()
{
    if (CanvasManager* manager = GetCanvasManager())
        manager->DropDirtyRenderers(this);
    for (CanvasRenderEntry& e : m_Entries)
        e.ReleaseMeshData();
}

const Type* Canvas::GetTypeRecord() const
{
    return &TypeStorage::Canvas;
}
const Type* Canvas::GetTypeStatic()
{
    return &TypeStorage::Canvas;
}

void Canvas::InitializeClass()
{
    MessageHandler& handler = GetMessageHandler();
    handler.RegisterMessageCallback(TypeOf<Canvas>(), Messages::kOnTransformChanged,
                                    canvas_detail::OnTransformChangedMessage, Messages::kOnTransformChanged.parameterType);
    handler.RegisterMessageCallback(TypeOf<Canvas>(), Messages::kOnCanvasHierarchyChanged,
                                    canvas_detail::OnCanvasHierarchyChangedMessage, nullptr);
    CreateCanvasManager();
    GetGraphicsDeviceEventCallbacks().Register(&canvas_detail::OnGraphicsDeviceEvent);
}

void Canvas::CleanupClass()
{
    GetGraphicsDeviceEventCallbacks().Unregister(&canvas_detail::OnGraphicsDeviceEvent);
    DestroyCanvasManager();
}

void ReleaseAllCanvasBatchOutputs()
{
    dynamic_array<Object*> canvases(kMemTempAlloc);
    FindObjectsOfType(TypeOf<Canvas>(), canvases, false);
    for (Object* object : canvases)
        static_cast<Canvas*>(object)->ReleaseBatchOutput();
}

void RegisterCanvasClass()
{
    ClassImplementation implementation;
    implementation.factory = canvas_detail::ProduceCanvas;
    implementation.size = int32_t(sizeof(Canvas));
    implementation.initializeClass = &Canvas::InitializeClass;
    implementation.cleanupClass = &Canvas::CleanupClass;
    SetClassImplementation(TypeStorage::Canvas, implementation);
}

// ---------------------------------------------------------------------------------------------
// Hierarchy

Canvas* Canvas::GetRootCanvas()
{
    Canvas* c = this;
    while (c->m_ParentCanvas != nullptr)
        c = c->m_ParentCanvas;
    return c;
}

Canvas* Canvas::GetSortingRoot()
{
    Canvas* c = this;
    while (c->m_ParentCanvas != nullptr && !c->m_OverrideSorting)
        c = c->m_ParentCanvas;
    return c;
}

Canvas* Canvas::GetPixelPerfectRoot()
{
    Canvas* c = this;
    while (c->m_ParentCanvas != nullptr && !c->m_OverridePixelPerfect)
        c = c->m_ParentCanvas;
    return c;
}

void Canvas::MarkBoundsDirtyUpwards()
{
    for (Canvas* c = this; c != nullptr; c = c->m_ParentCanvas)
        c->m_BoundsDirty = true;
}

void Canvas::UpdateCanvasParent()
{
    Canvas* result = nullptr;
    if (GameObject* go = GetGameObjectPtr())
    {
        Transform* parent = go->QueryTransform() != nullptr ? go->GetTransform().GetParent() : nullptr;
        while (parent != nullptr && parent->GetGameObjectPtr() != nullptr)
        {
            Canvas* found = static_cast<Canvas*>(FindComponentInParents(parent->GetGameObjectPtr(), TypeOf<Canvas>()));
            if (found == nullptr)
                break;
            // A canvas that left the manager, or one that never joined (disabled on an active
            // object), holds no place a child could join.
            const bool live = found->IsAddedToManager() ||
                              (found->GetGameObjectPtr() != nullptr && found->GetGameObject().IsActive() &&
                               found->GetEnabled());
            if (live && !found->m_Disabled)
            {
                result = found;
                break;
            }
            Transform& t = found->GetGameObject().GetTransform();
            parent = t.GetParent();
        }
    }
    if (result == m_ParentCanvas)
        return;
    if (m_ParentCanvas != nullptr)
    {
        m_BoundsDirty = true;
        m_ParentCanvas->MarkBoundsDirtyUpwards();
    }
    if (result != nullptr)
        result->MarkBoundsDirtyUpwards();
    RemoveFromCurrentPlace();
    m_ParentCanvas = result;
    CanvasManager* manager = GetCanvasManager();
    if (m_ParentCanvas == nullptr || m_OverrideSorting)
    {
        if (manager != nullptr)
            manager->AddCanvas(this);
    }
    else
        m_ParentCanvas->AddNestedCanvas(this);
}

void Canvas::RemoveFromCurrentPlace()
{
    // Where the canvas sits follows the settings last applied, which a load can change before
    // post-load applies them (override sorting read as off while the canvas is still listed): it
    // leaves both places, so neither keeps a pointer to a destroyed canvas.
    if (CanvasManager* manager = GetCanvasManager())
        if (manager->IsListed(this))
            manager->RemoveCanvas(this);
    if (m_ParentCanvas != nullptr)
        m_ParentCanvas->RemoveNestedCanvas(this);
}

void Canvas::AddNestedCanvas(Canvas* child)
{
    if (canvas_detail::ContainsCanvas(m_NestedCanvases, child))
        return;
    m_NestedCanvases.push_back(child);
    SetDirtyFlags(kCanvasCollectRenderers);
}

void Canvas::RemoveNestedCanvas(Canvas* child)
{
    for (size_t i = 0; i < m_NestedCanvases.size(); ++i)
    {
        if (m_NestedCanvases[i] != child)
            continue;
        m_NestedCanvases.erase(m_NestedCanvases.begin() + i);
        SetDirtyFlags(kCanvasCollectRenderers);
        if (CanvasManager* manager = GetCanvasManager())
            manager->DropDirtyRenderers(child);
        return;
    }
}

void Canvas::ApplyOverrideSorting()
{
    m_AppliedOverrideSorting = m_OverrideSorting;
    if (m_ParentCanvas == nullptr)
        return;
    CanvasManager* manager = GetCanvasManager();
    if (m_OverrideSorting)
    {
        m_ParentCanvas->RemoveNestedCanvas(this);
        if (manager != nullptr)
            manager->AddCanvas(this);
    }
    else
    {
        m_ParentCanvas->AddNestedCanvas(this);
        if (manager != nullptr)
            manager->RemoveCanvas(this);
    }
    BroadcastCanvasHierarchyChanged();
    RefreshRootMatrix();
    SetAllDirty();
}

void Canvas::ApplyPlaneDistance()
{
    m_AppliedPlaneDistance = m_PlaneDistance;
    if (m_ParentCanvas != nullptr)
        return;
    if (CanvasManager* manager = GetCanvasManager())
        manager->SortCanvases();
    SetAllDirty();
}

void Canvas::RefreshRootMatrix()
{
    Canvas* root = GetRootCanvas();
    if (root->GetGameObjectPtr() != nullptr && root->GetGameObject().QueryTransform() != nullptr)
        m_RootWorldToLocal = root->GetGameObject().GetTransform().GetWorldToLocalMatrix();
    else
        m_RootWorldToLocal.SetIdentity();
}

void Canvas::OnTransformChanged(int flags)
{
    if (!IsRegistered())
        return;
    if (flags & ParentChanged)
        UpdateCanvasParent();
    if ((flags & SiblingOrderChanged) && m_ParentCanvas != nullptr)
        m_ParentCanvas->SetDirtyFlags(kCanvasCollectRenderers);
    if (GetGameObjectPtr() != nullptr && GetGameObject().QueryTransform() != nullptr)
        canvas_detail::MarkRenderersMoved(GetGameObject().GetTransform(), this);
    RefreshRootMatrix();
    SetAllDirty();
}

void Canvas::OnCanvasHierarchyChanged()
{
    if (CanvasManager* manager = GetCanvasManager())
        for (Canvas* listed : manager->GetCanvases())
            canvas_detail::MarkCollect(listed);
    if (!IsRegistered())
        return;
    UpdateCanvasParent();
    RefreshRootMatrix();
    SetAllDirty();
}

void Canvas::BroadcastRectTransformDimensionsChange()
{
    if (GetGameObjectPtr() == nullptr || GetGameObject().QueryTransform() == nullptr)
        return;
    MessageData data;
    GetGameObject().GetTransform().BroadcastMessage(Messages::kOnRectTransformDimensionsChange, data);
}

void Canvas::BroadcastCanvasHierarchyChanged()
{
    if (GetGameObjectPtr() == nullptr || GetGameObject().QueryTransform() == nullptr)
        return;
    MessageData data;
    GetGameObject().GetTransform().BroadcastMessage(Messages::kOnCanvasHierarchyChanged, data);
}

// ---------------------------------------------------------------------------------------------
// Life cycle

void Canvas::AddToManager()
{
    if (CanvasManager* manager = GetCanvasManager())
        manager->AddCanvas(this);
    m_Disabled = false;
    BroadcastCanvasHierarchyChanged();
    RefreshRootMatrix();
    SetAllDirty();
    if (m_ParentCanvas != nullptr)
        m_ParentCanvas->SetAllDirty();
}

void Canvas::RemoveFromManager()
{
    RemoveFromCurrentPlace();
    m_Disabled = true;
    BroadcastCanvasHierarchyChanged();
    m_ParentCanvas = nullptr;
    SyncBatchFence();
    DetachAllSlotsAndEntries(true);
}

void Canvas::SyncBatchFence()
{
    if (!m_BatchFence.IsNull())
        SyncFence(m_BatchFence);
}

void Canvas::DetachAllSlotsAndEntries(bool freeLists)
{
    for (CanvasRendererSlot* slot : m_RendererSlots)
        if (slot != nullptr && slot->canvas == this)
            slot->Reset();
    for (CanvasRenderEntry& e : m_Entries)
        e.ReleaseMeshData();
    m_RendererSlots.clear();
    m_Entries.clear();
    if (freeLists)
    {
        m_RendererSlots.shrink_to_fit();
        m_Entries.shrink_to_fit();
    }
    m_TotalVertexCount = 0;
    m_TotalIndexCount = 0;
}

void Canvas::ReleaseBatchOutput()
{
    if (CanvasBatchingHooks& hooks = GetCanvasBatchingHooks(); hooks.releaseBatchOutput != nullptr)
        hooks.releaseBatchOutput(*this);
    SetAllDirty();
}

void Canvas::AddListener(CanvasListenerNode& node)
{
    node.prev = m_ListenerHead.prev;
    node.next = &m_ListenerHead;
    m_ListenerHead.prev->next = &node;
    m_ListenerHead.prev = &node;
}

// Renderers below still holding this canvas let go of it before its memory goes: one on an
// object that never became active (a scene being built) was never told by a disable. Called
// when the canvas alone is destroyed (still attached then) and again at cleanup (attached when
// its whole object goes).
void Canvas::WillDestroyComponent()
{
    if (GetGameObjectPtr() != nullptr && GetGameObject().QueryTransform() != nullptr)
        canvas_detail::ReleaseRenderers(GetGameObject().GetTransform(), this);
}

void Canvas::CleanupBeforeDestroy()
{
    WillDestroyComponent();
    SyncBatchFence();
    DetachAllSlotsAndEntries(false);
    m_CanvasDirtyFlags = 0;
    if (CanvasBatchingHooks& hooks = GetCanvasBatchingHooks(); hooks.releaseBatchOutput != nullptr)
        hooks.releaseBatchOutput(*this);
    // Users are told first, each while still linked; the successor is read after the call.
    for (CanvasListenerNode* node = m_ListenerHead.next; node != &m_ListenerHead;)
    {
        if (node->user != nullptr)
            node->user->HandleAssetDestroyed();
        node = node->next;
    }
    for (CanvasListenerNode* node = m_ListenerHead.next; node != &m_ListenerHead && node != nullptr;)
    {
        CanvasListenerNode* next = node->next;
        node->prev = nullptr;
        node->next = nullptr;
        node = next;
    }
    m_ListenerHead.prev = &m_ListenerHead;
    m_ListenerHead.next = &m_ListenerHead;
    Behaviour::CleanupBeforeDestroy();
}

void Canvas::PostLoad(int mode)
{
    Behaviour::PostLoad(mode);
    // Stored data may hold a non-finite plane distance or grid size (they would reach the
    // canvas's fitting, its cell size and the order of the canvas list): the last applied stays.
    if (!std::isfinite(m_PlaneDistance))
        m_PlaneDistance = m_AppliedPlaneDistance;
    if (std::isnan(m_SortingBucketNormalizedSize))
        m_SortingBucketNormalizedSize = m_AppliedBucketSize;
    SetAllDirty();
    if ((mode & 5) != 0 && IsAddedToManager())
    {
        UpdateCanvasRectTransform(this, true);
        BroadcastRectTransformDimensionsChange();
    }
    if ((mode & 0xD) != 0)
    {
        TagManager* tags = GetTagManagerPtr();
        m_CachedSortingLayerValue =
            int16_t(tags != nullptr ? tags->GetSortingLayerIndexFromID(uint32_t(m_SortingLayerID)) : 0);
    }
    if ((mode & 3) != 0)
    {
        m_AppliedOverrideSorting = m_OverrideSorting;
        m_AppliedPixelPerfect = m_PixelPerfect;
        m_AppliedPlaneDistance = m_PlaneDistance;
        m_AppliedBucketSize = m_SortingBucketNormalizedSize;
    }
    if ((mode & 16) != 0)
    {
        if (m_PlaneDistance != m_AppliedPlaneDistance)
            ApplyPlaneDistance();
        if (m_PixelPerfect != m_AppliedPixelPerfect)
        {
            m_AppliedPixelPerfect = m_PixelPerfect;
            BroadcastRectTransformDimensionsChange();
        }
        if (m_OverrideSorting != m_AppliedOverrideSorting)
            ApplyOverrideSorting();
        if (m_SortingBucketNormalizedSize != m_AppliedBucketSize)
        {
            float v = m_SortingBucketNormalizedSize;
            v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
            m_SortingBucketNormalizedSize = v;
            if (v != m_AppliedBucketSize)
            {
                m_AppliedBucketSize = v;
                SetAllDirty();
            }
        }
    }
}

void Canvas::CheckConsistency()
{
    Behaviour::CheckConsistency();
    if (m_ScaleFactor < 0.001f)
        m_ScaleFactor = 0.001f;
    CanvasManager* manager = GetCanvasManager();
    if (m_ParentCanvas != nullptr)
    {
        const bool nestedListed = canvas_detail::ContainsCanvas(m_ParentCanvas->m_NestedCanvases, this);
        if (m_OverrideSorting && nestedListed)
        {
            m_ParentCanvas->RemoveNestedCanvas(this);
            if (manager != nullptr)
                manager->AddCanvas(this);
        }
        else if (!m_OverrideSorting && !nestedListed)
        {
            m_ParentCanvas->AddNestedCanvas(this);
            if (manager != nullptr)
                manager->RemoveCanvas(this);
        }
    }
    if (GetRenderMode() == kScreenSpaceOverlay && manager != nullptr)
        manager->SortCanvases();
    // A canvas lays out in rect transforms: a plain one is replaced in place (children, place
    // and values handed over).
    GameObject* go = GetGameObjectPtr();
    if (go != nullptr && go->QueryComponentByType(&TypeStorage::RectTransform) == nullptr)
        AddComponent(*go, &TypeStorage::RectTransform, nullptr, nullptr);
    SetAllDirty();
}

// ---------------------------------------------------------------------------------------------
// Settings

Camera* Canvas::GetWorldCamera()
{
    Canvas* root = GetRootCanvas();
    if (root->m_Camera == 0)
        return nullptr;
    Object* object = PPtrDereference(root->m_Camera);
    return object != nullptr && object->Is<Camera>() ? static_cast<Camera*>(object) : nullptr;
}

int32_t Canvas::GetRenderMode()
{
    Canvas* root = GetRootCanvas();
    if (root->m_RenderMode == kScreenSpaceCamera && root->GetWorldCamera() == nullptr)
        return kScreenSpaceOverlay;
    return root->m_RenderMode;
}

void Canvas::SetRenderMode(int32_t mode)
{
    Canvas* root = GetRootCanvas();
    if (root->m_RenderMode == mode)
        return;
    root->m_RenderMode = mode;
    UpdateCanvasRectTransform(root, true);
    // The list orders canvases by mode first.
    if (CanvasManager* manager = GetCanvasManager())
        manager->SortCanvases();
}

void Canvas::SetWorldCamera(int32_t cameraInstanceID)
{
    Canvas* root = GetRootCanvas();
    if (root->m_Camera == cameraInstanceID)
        return;
    root->m_Camera = cameraInstanceID;
    if (root->m_RenderMode == kScreenSpaceCamera)
    {
        UpdateCanvasRectTransform(root, true);
        root->BroadcastRectTransformDimensionsChange();
        // With or without a camera it sorts as a camera canvas or as an overlay.
        if (CanvasManager* manager = GetCanvasManager())
            manager->SortCanvases();
    }
}

float Canvas::GetScaleFactor()
{
    return GetRootCanvas()->m_ScaleFactor;
}

void Canvas::SetScaleFactor(float scale)
{
    Canvas* root = GetRootCanvas();
    // A non-finite scale (a division by a zero size upstream) is refused: the last one stays.
    // So is a huge one: a factor is display pixels per UI unit, and past a million the canvas's
    // vertices (units times the factor) leave the clip space's float precision or overflow.
    const float kLargestScaleFactor = 1.0e6f;
    if (!std::isfinite(scale) || scale > kLargestScaleFactor)
        return;
    if (scale < 0.0001f)
        scale = 0.0001f;
    if (scale == root->m_ScaleFactor)
        return;
    root->m_ScaleFactor = scale;
    UpdateCanvasRectTransform(root, true);
    root->BroadcastRectTransformDimensionsChange();
}

float Canvas::GetReferencePixelsPerUnit()
{
    return GetRootCanvas()->m_ReferencePixelsPerUnit;
}

void Canvas::SetReferencePixelsPerUnit(float value)
{
    Canvas* root = GetRootCanvas();
    if (!std::isfinite(value))
        return;
    if (value < 0.0001f)
        value = 0.0001f;
    if (value == root->m_ReferencePixelsPerUnit)
        return;
    root->m_ReferencePixelsPerUnit = value;
    root->BroadcastRectTransformDimensionsChange();
}

bool Canvas::GetPixelPerfect()
{
    return GetPixelPerfectRoot()->m_PixelPerfect;
}

void Canvas::SetPixelPerfect(bool on)
{
    if (m_PixelPerfect == on)
        return;
    m_PixelPerfect = on;
    m_AppliedPixelPerfect = on;
    BroadcastRectTransformDimensionsChange();
}

void Canvas::SetPlaneDistance(float distance)
{
    // A non-finite distance is refused (the last one stays): the camera fitting's size and the
    // canvas list's order (a comparison that NaN breaks) read it.
    if (!std::isfinite(distance) || m_PlaneDistance == distance)
        return;
    m_PlaneDistance = distance;
    ApplyPlaneDistance();
}

void Canvas::SetOverrideSorting(bool on)
{
    if (m_ParentCanvas == nullptr || m_OverrideSorting == on)
        return;
    m_OverrideSorting = on;
    ApplyOverrideSorting();
}

int32_t Canvas::GetSortingOrder()
{
    return GetSortingRoot()->m_SortingOrder;
}

void Canvas::SetSortingOrder(int32_t order)
{
    if (m_ParentCanvas != nullptr && !m_OverrideSorting)
        return;
    m_SortingOrder = int16_t(uint16_t(uint32_t(order) & 0xFFFFu));
    if (GetRenderMode() == kScreenSpaceOverlay)
        if (CanvasManager* manager = GetCanvasManager())
            manager->SortCanvases();
}

int32_t Canvas::GetSortingLayerID()
{
    return GetSortingRoot()->m_SortingLayerID;
}

void Canvas::SetSortingLayerID(int32_t id)
{
    if (GetRenderMode() == kScreenSpaceOverlay)
        return;
    if (m_ParentCanvas != nullptr && !m_OverrideSorting)
        return;
    TagManager* tags = GetTagManagerPtr();
    if (tags == nullptr || !tags->IsSortingLayerIDValid(uint32_t(id)))
        id = 0;
    if (id == m_SortingLayerID)
        return;
    m_SortingLayerID = id;
    m_CachedSortingLayerValue = int16_t(tags != nullptr ? tags->GetSortingLayerIndexFromID(uint32_t(id)) : 0);
}

core::string Canvas::GetSortingLayerName() const
{
    TagManager* tags = GetTagManagerPtr();
    return tags != nullptr ? tags->GetSortingLayerNameFromUniqueID(uint32_t(m_SortingLayerID)) : core::string();
}

void Canvas::SetSortingLayerName(const core::string& name)
{
    TagManager* tags = GetTagManagerPtr();
    SetSortingLayerID(tags != nullptr ? int32_t(tags->GetSortingLayerIDFromName(name)) : 0);
}

int32_t Canvas::GetTargetDisplay()
{
    return GetRootCanvas()->m_TargetDisplay;
}

void Canvas::SetTargetDisplay(int32_t display)
{
    if (m_ParentCanvas != nullptr || GetRenderMode() != kScreenSpaceOverlay)
        return;
    if (m_TargetDisplay != int8_t(display))
        m_TargetDisplay = int8_t(display);
}

float Canvas::GetNormalizedSortingGridSize()
{
    const float v = GetRootCanvas()->m_SortingBucketNormalizedSize;
    return v == 0.0f ? 0.1f : v;
}

void Canvas::SetNormalizedSortingGridSize(float size)
{
    // NaN is refused (the last size stays); infinities are clamped with the rest.
    if (m_ParentCanvas != nullptr || std::isnan(size))
        return;
    size = size < 0.0f ? 0.0f : (size > 1.0f ? 1.0f : size);
    if (size == m_SortingBucketNormalizedSize)
        return;
    m_SortingBucketNormalizedSize = size;
    m_AppliedBucketSize = size;
    SetAllDirty();
}

void Canvas::SetAdditionalShaderChannels(int32_t flags)
{
    if (flags == m_AdditionalShaderChannelsFlag)
        return;
    m_AdditionalShaderChannelsFlag = flags;
    SetAllDirty();
}

RectTransform* Canvas::GetRectTransform() const
{
    GameObject* go = GetGameObjectPtr();
    if (go == nullptr)
        return nullptr;
    Transform* t = go->QueryTransform();
    return t != nullptr && t->Is<RectTransform>() ? static_cast<RectTransform*>(t) : nullptr;
}
} // namespace UI

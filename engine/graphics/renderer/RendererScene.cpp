#include "engine/graphics/renderer/RendererScene.h"

#include <algorithm>
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/Log.h"
#include "engine/core/utility/RuntimeStatic.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/culling/OcclusionKit.h"
#include "engine/graphics/renderer/CameraShadowCache.h"
#include "engine/graphics/renderer/Renderer.h"
#include "engine/graphics/renderer/RendererUpdateTable.h"
#include "engine/object/GameObject.h"

namespace rendererscene_detail
{
RuntimeStatic<RendererScene> g_Scene("Renderer", "RendererScene", kRuntimeStaticConstructOnInitialize, 0, kMemRenderer);
RendererSceneHooks g_Hooks;

// Renderer components (kinds 0 to 9) are the only members that carry a handle.
Quarn::Renderer* AsRendererComponent(BaseRenderer* renderer)
{
    return renderer != nullptr && IsRendererComponentType(renderer->GetRendererType())
               ? static_cast<Quarn::Renderer*>(renderer)
               : nullptr;
}

void VisibleListsReady(const RendererSceneVisibleLists* lists)
{
    if (lists != nullptr && g_Scene.Exists())
        g_Scene->OnVisibleListsReady(*lists);
}

// After the scene is destroyed at clean-up the services take the absent path: no scene.
int32_t ServiceAdd(Quarn::Renderer& renderer)
{
    RendererScene* scene = g_Scene.Get();
    return scene != nullptr ? scene->AddRenderer(renderer) : -1;
}
void ServiceRemove(Quarn::Renderer&, int32_t handle)
{
    if (RendererScene* scene = g_Scene.Get())
        scene->RemoveRenderer(handle);
}
void ServiceCancel(Quarn::Renderer& renderer)
{
    if (RendererScene* scene = g_Scene.Get())
        scene->CancelPendingAddition(renderer);
}
RendererSceneNode* ServiceNode(int32_t handle)
{
    RendererScene* scene = g_Scene.Get();
    return scene != nullptr ? scene->GetNode(handle) : nullptr;
}
AABB* ServiceBounds(RendererScene* scene)
{
    if (scene == nullptr)
        scene = g_Scene.Get();
    return scene != nullptr ? scene->GetBounds() : nullptr;
}
void ApplyChangesForCamera()
{
    if (RendererScene* scene = g_Scene.Get())
        scene->ApplyPendingChanges();
}
void RebuildForCamera()
{
    if (RendererScene* scene = g_Scene.Get())
        scene->RebuildStaticOcclusionIfMarked();
}
void* CreateShadowCache()
{
    return CameraShadowCache::Create();
}
void DestroyShadowCache(void* cache)
{
    CameraShadowCache::Destroy(static_cast<CameraShadowCache*>(cache));
}
} // namespace rendererscene_detail

RendererSceneHooks& GetRendererSceneHooks()
{
    return rendererscene_detail::g_Hooks;
}

CallbackArray& GetCullingResultsReadyCallbacks()
{
    static CallbackArray callbacks;
    return callbacks;
}

RendererScene& GetRendererScene()
{
    rendererscene_detail::g_Scene.Create(); // no-op once it exists
    return *rendererscene_detail::g_Scene.Get();
}

RendererScene* GetRendererScenePtr()
{
    return rendererscene_detail::g_Scene.Get();
}

void InstallRendererSceneServices()
{
    namespace d = rendererscene_detail;
    d::g_Scene.Create();
    RendererServices& s = GetRendererServices();
    s.addToScene = &d::ServiceAdd;
    s.removeFromScene = &d::ServiceRemove;
    s.cancelPendingAdd = &d::ServiceCancel;
    s.getSceneNode = &d::ServiceNode;
    GetRendererUpdateSceneHooks().worldBounds = &d::ServiceBounds;
    CameraFrameHooks& frame = GetCameraFrameHooks();
    frame.applyRendererSceneChanges = &d::ApplyChangesForCamera;
    frame.rebuildStaticOcclusionIfMarked = &d::RebuildForCamera;
    // Caches made by these hooks must be freed by them: they stay installed once set.
    CameraModuleHooks& camera = GetCameraModuleHooks();
    camera.createShadowCache = &d::CreateShadowCache;
    camera.destroyShadowCache = &d::DestroyShadowCache;
}

void RendererSceneFrameStep()
{
    RendererUpdateTable* table = RendererUpdateTable::Get();
    if (table == nullptr)
        return;
    CameraManager* cameras = GetCameraManagerPtr();
    table->FrameStep(&GetRendererScene(), cameras != nullptr && cameras->GetAllCamerasCount() > 0);
    if (GetRendererSceneHooks().frameStepDone != nullptr)
        GetRendererSceneHooks().frameStepDone();
}

void UninstallRendererSceneServices()
{
    namespace d = rendererscene_detail;
    RendererServices& s = GetRendererServices();
    if (s.addToScene == &d::ServiceAdd)
    {
        s.addToScene = nullptr;
        s.removeFromScene = nullptr;
        s.cancelPendingAdd = nullptr;
        s.getSceneNode = nullptr;
    }
    if (GetRendererUpdateSceneHooks().worldBounds == &d::ServiceBounds)
        GetRendererUpdateSceneHooks().worldBounds = nullptr;
    CameraFrameHooks& frame = GetCameraFrameHooks();
    if (frame.applyRendererSceneChanges == &d::ApplyChangesForCamera)
        frame.applyRendererSceneChanges = nullptr;
    if (frame.rebuildStaticOcclusionIfMarked == &d::RebuildForCamera)
        frame.rebuildStaticOcclusionIfMarked = nullptr;
}

RendererScene::RendererScene()
    : m_Nodes(kMemRenderer), m_Bounds(kMemRenderer), m_Visibility(kMemRenderer), m_PendingAdditions(kMemRenderer),
      m_PendingRemovals(kMemRenderer), m_PendingRemovalRenderers(kMemRenderer, nullptr),
      m_PendingAdditionIndex(kMemRenderer, nullptr)
{
    GetCullingResultsReadyCallbacks().Register(&rendererscene_detail::VisibleListsReady);
}

RendererScene::~RendererScene()
{
    ClearStaticOcclusion();
    GetCullingResultsReadyCallbacks().Unregister(&rendererscene_detail::VisibleListsReady);
}

RendererSceneNode* RendererScene::GetNode(RendererSceneHandle handle)
{
    return handle >= 0 && size_t(handle) < m_Nodes.size() ? &m_Nodes[size_t(handle)] : nullptr;
}

RendererSceneHandle RendererScene::AddNode(BaseRenderer* renderer, uint32_t layer)
{
    RendererSceneNode node{};
    node.renderer = renderer;
    node.layer = layer;
    node.cullScene = 0x8000000000000000ull;
    node.occlusionIndex = -1;
    node.lodIndexAndFlags = 0;
    node.flags = 0;
    const RendererSceneHandle handle = RendererSceneHandle(m_Nodes.size());
    m_Nodes.push_back(node);
    // Bounds are written by the renderers; a placeholder (no renderer) keeps zero bounds.
    m_Bounds.resize_uninitialized(m_Bounds.size() + 1);
    if (renderer == nullptr)
        m_Bounds.back() = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
    m_Visibility.push_back(0);
    return handle;
}

RendererSceneHandle RendererScene::AddRenderer(Quarn::Renderer& renderer)
{
    if (m_LockCount <= 0)
        return AddNode(&renderer, renderer.IsAttached() ? renderer.GetGameObject().GetLayer() : 0);

    RendererScenePendingAddition* entry = FindPendingAddition(&renderer);
    if (entry == nullptr)
    {
        const std::pair<uint32_t*, bool> slot =
            m_PendingAdditionIndex.Insert(&renderer, uint32_t(m_PendingAdditions.size()));
        *slot.first = uint32_t(m_PendingAdditions.size());
        m_PendingAdditions.push_back(RendererScenePendingAddition{&renderer, true});
        entry = &m_PendingAdditions.back();
    }
    entry->renderer = &renderer;
    entry->addBeforeRemovals = true;
    // Re-added before its queued removal ran: add it again only after the removal.
    if (m_PendingRemovalRenderers.Find(static_cast<BaseRenderer*>(&renderer)) != nullptr)
        entry->addBeforeRemovals = false;
    return kInvalidSceneHandle;
}

BaseRenderer* RendererScene::RemoveRenderer(RendererSceneHandle handle)
{
    if (handle < 0 || size_t(handle) >= m_Nodes.size())
    {
        ErrorString("Invalid SceneHandle");
        return nullptr;
    }
    RendererSceneNode& node = m_Nodes[size_t(handle)];
    BaseRenderer* renderer = node.renderer;
    if (m_LockCount > 0)
    {
        if (RendererScenePendingAddition* entry = FindPendingAddition(renderer))
            entry->renderer = nullptr;
        node.flags |= kSceneNodePendingRemovalBit;
        const bool queued = renderer != nullptr
                                ? m_PendingRemovalRenderers.Find(renderer) != nullptr
                                : std::find(m_PendingRemovals.begin(), m_PendingRemovals.end(), handle) !=
                                      m_PendingRemovals.end();
        if (!queued)
        {
            m_PendingRemovals.push_back(handle);
            if (renderer != nullptr)
                m_PendingRemovalRenderers.Insert(renderer, 1);
        }
        return renderer;
    }
    if (handle < m_StaticCount)
    {
        // The static part keeps its numbering: the node stays, empty.
        m_Visibility[size_t(handle)] = 0;
        node.renderer = nullptr;
        node.flags &= ~kSceneNodePendingRemovalBit;
        return renderer;
    }
    RemoveNodeAt(handle);
    return renderer;
}

void RendererScene::RemoveNodeAt(int32_t handle)
{
    const size_t last = m_Nodes.size() - 1;
    if (size_t(handle) != last)
    {
        m_Nodes[size_t(handle)] = m_Nodes[last];
        m_Bounds[size_t(handle)] = m_Bounds[last];
        m_Visibility[size_t(handle)] = m_Visibility[last];
        if (Quarn::Renderer* moved = rendererscene_detail::AsRendererComponent(m_Nodes[size_t(handle)].renderer))
            moved->SetSceneHandleInternal(handle);
    }
    m_Nodes.resize_uninitialized(last);
    m_Bounds.resize_uninitialized(last);
    m_Visibility.resize_uninitialized(last);
}

RendererScenePendingAddition* RendererScene::FindPendingAddition(const BaseRenderer* renderer)
{
    if (renderer == nullptr)
        return nullptr;
    const uint32_t* index = m_PendingAdditionIndex.Find(renderer);
    if (index == nullptr || *index >= m_PendingAdditions.size())
        return nullptr;
    RendererScenePendingAddition& entry = m_PendingAdditions[*index];
    return entry.renderer != nullptr && static_cast<const BaseRenderer*>(entry.renderer) == renderer ? &entry : nullptr;
}

void RendererScene::CancelPendingAddition(Quarn::Renderer& renderer)
{
    if (RendererScenePendingAddition* entry = FindPendingAddition(&renderer))
        entry->renderer = nullptr;
}

bool RendererScene::IsRemovalPending(const BaseRenderer* renderer) const
{
    return renderer != nullptr && m_PendingRemovalRenderers.Find(renderer) != nullptr;
}

void RendererScene::Lock(bool lock)
{
    m_LockCount += lock ? 1 : -1;
}

void RendererScene::ApplyPendingChanges()
{
    if (m_LockCount > 0)
        return; // applied when the last lock is gone
    // Entries may be appended while renderers re-check themselves; walk by index.
    for (size_t i = 0; i < m_PendingAdditions.size(); ++i)
        if (m_PendingAdditions[i].addBeforeRemovals && m_PendingAdditions[i].renderer != nullptr)
        {
            Quarn::Renderer* renderer = m_PendingAdditions[i].renderer;
            m_PendingAdditions[i].renderer = nullptr;
            renderer->RefreshSceneState();
        }

    if (!m_PendingRemovals.empty())
    {
        dynamic_array<int32_t> removals(m_PendingRemovals);
        m_PendingRemovals.clear();
        m_PendingRemovalRenderers.Clear();
        std::sort(removals.begin(), removals.end());
        for (size_t i = removals.size(); i-- > 0;)
        {
            const int32_t handle = removals[i];
            if (handle < 0 || size_t(handle) >= m_Nodes.size())
                continue;
            m_Nodes[size_t(handle)].flags &= ~kSceneNodePendingRemovalBit;
            RemoveRenderer(handle);
        }
    }

    if (m_RemoveEmptyNodesPending)
        RemoveEmptyNodes();

    for (size_t i = 0; i < m_PendingAdditions.size(); ++i)
        if (!m_PendingAdditions[i].addBeforeRemovals && m_PendingAdditions[i].renderer != nullptr)
        {
            Quarn::Renderer* renderer = m_PendingAdditions[i].renderer;
            m_PendingAdditions[i].renderer = nullptr;
            renderer->RefreshSceneState();
        }
    m_PendingAdditions.clear();
    m_PendingAdditionIndex.Clear();
}

void RendererScene::OnVisibleListsReady(const RendererSceneVisibleLists& lists)
{
    const uint32_t count = uint32_t(m_Nodes.size());
    // Lists in ascending order (as culling writes them) name the nodes in node order, static
    // ones first: the callbacks can then follow the lists instead of scanning every node.
    bool ascending = true;
    int64_t previous = -1;
    bool fresh = false;
    // Marks the node; true when it now holds exactly "visible this frame".
    const auto markVisible = [this](size_t index)
    {
        const uint8_t bits = uint8_t(m_Visibility[index] | kSceneVisibleThisFrame);
        m_Visibility[index] = bits;
        return bits == kSceneVisibleThisFrame;
    };
    for (uint32_t i = 0; i < lists.staticCount; ++i)
    {
        const int32_t index = lists.staticIndices[i];
        ascending &= index >= previous;
        previous = index;
        if (index >= 0 && uint32_t(index) < count)
            fresh |= markVisible(size_t(index));
    }
    for (uint32_t i = 0; i < lists.dynamicCount; ++i)
    {
        const int64_t index = int64_t(lists.dynamicIndices[i]) + m_StaticCount;
        ascending &= lists.dynamicIndices[i] < 0 || index >= previous;
        if (lists.dynamicIndices[i] >= 0)
            previous = index;
        if (lists.dynamicIndices[i] >= 0 && index < int64_t(count))
            fresh |= markVisible(size_t(index));
    }
    // A node holds exactly "visible this frame" only once marked by this call and not visible
    // the frame before (sending adds a bit, the frame's end clears it): with none, nothing is
    // new, and the usual frame (the same renderers as the last) sends nothing.
    if (!fresh)
        return;
    Lock(true);
    // Scripts run here may queue changes only; the arrays keep their size until unlocked.
    const auto sendIfNew = [this](uint32_t i)
    {
        if (m_Visibility[i] != kSceneVisibleThisFrame)
            return;
        m_Visibility[i] |= kSceneBecameVisibleSent;
        RendererSceneNode& node = m_Nodes[i];
        // A node whose removal is queued may belong to a renderer that is already gone.
        if (node.renderer != nullptr && (node.flags & kSceneNodePendingRemovalBit) == 0)
            node.renderer->BecameVisible();
    };
    if (ascending)
    {
        // Only nodes marked by this call can hold exactly "visible this frame"; a repeated index
        // finds its bit already sent.
        for (uint32_t i = 0; i < lists.staticCount; ++i)
        {
            const int32_t index = lists.staticIndices[i];
            if (index >= 0 && uint32_t(index) < count)
                sendIfNew(uint32_t(index));
        }
        for (uint32_t i = 0; i < lists.dynamicCount; ++i)
        {
            const int64_t index = int64_t(lists.dynamicIndices[i]) + m_StaticCount;
            if (lists.dynamicIndices[i] >= 0 && index < int64_t(count))
                sendIfNew(uint32_t(index));
        }
    }
    else
        for (uint32_t i = 0; i < count; ++i)
            sendIfNew(i);
    Lock(false);
}

void RendererScene::EndOfFrame()
{
    Lock(true);
    const size_t count = m_Nodes.size();
    for (size_t i = 0; i < count; ++i)
    {
        const uint8_t bits = m_Visibility[i];
        if (bits == kSceneVisibleLastFrame)
        {
            RendererSceneNode& node = m_Nodes[i];
            if (node.renderer != nullptr && (node.flags & kSceneNodePendingRemovalBit) == 0)
                node.renderer->BecameInvisible();
        }
        m_Visibility[i] = uint8_t((bits & kSceneVisibleThisFrame) << 1);
    }
    Lock(false);
    ApplyPendingChanges();
}

void RendererScene::ClearStaticOcclusion()
{
    IOcclusionKit& kit = GetOcclusionKit();
    m_VisibilityHandle = nullptr;
    m_StaticCount = 0;
    if (m_PortalState != nullptr)
        kit.DestroyPortalState(m_PortalState);
    m_PortalState = nullptr;
    for (RendererSceneNode& node : m_Nodes)
        node.occlusionIndex = -1;
    if (rendererscene_detail::g_Hooks.resetPortalIndices != nullptr)
        rendererscene_detail::g_Hooks.resetPortalIndices();
    // Placeholders and emptied static nodes go. While locked, or while queued removals still
    // name nodes by index, that waits for ApplyPendingChanges: the arrays keep their shape.
    if (m_LockCount > 0 || !m_PendingRemovals.empty())
        m_RemoveEmptyNodesPending = true;
    else
        RemoveEmptyNodes();
}

void RendererScene::RemoveEmptyNodes()
{
    m_RemoveEmptyNodesPending = false;
    // The position is checked again after a removal (the last node moved into it).
    for (size_t i = 0; i < m_Nodes.size();)
    {
        if (m_Nodes[i].renderer == nullptr)
            RemoveNodeAt(int32_t(i));
        else
            ++i;
    }
}

void RendererScene::MarkStaticOcclusionForRebuild()
{
    ClearStaticOcclusion();
    m_RebuildMarked = true;
}

void RendererScene::RebuildStaticOcclusionIfMarked()
{
    if (!m_RebuildMarked || m_LockCount > 0)
        return;
    m_RebuildMarked = false;
    RebuildStaticOcclusion();
}

void RendererScene::SwapNodes(int32_t a, int32_t b)
{
    if (a == b)
        return;
    std::swap(m_Nodes[size_t(a)], m_Nodes[size_t(b)]);
    std::swap(m_Bounds[size_t(a)], m_Bounds[size_t(b)]);
    std::swap(m_Visibility[size_t(a)], m_Visibility[size_t(b)]);
    if (Quarn::Renderer* r = rendererscene_detail::AsRendererComponent(m_Nodes[size_t(a)].renderer))
        r->SetSceneHandleInternal(a);
    if (Quarn::Renderer* r = rendererscene_detail::AsRendererComponent(m_Nodes[size_t(b)].renderer))
        r->SetSceneHandleInternal(b);
}

void RendererScene::RefreshRenderers(uint32_t value)
{
    for (size_t i = 0; i < m_Nodes.size(); ++i)
    {
        Quarn::Renderer* r = rendererscene_detail::AsRendererComponent(m_Nodes[i].renderer);
        if (r != nullptr && (m_Nodes[i].flags & kSceneNodePendingRemovalBit) == 0 && r->GetRendererType() == value)
            r->UpdateTransformInfo();
    }
}

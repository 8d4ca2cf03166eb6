#pragma once
// The process-wide table of every renderer that takes part in culling. Each enabled renderer
// on an active game object owns one node (its scene handle is the node's index) with a
// world-bounds entry and a visibility byte beside it. Nodes below the static count are the
// occlusion kit's static objects in the kit's order; the rest are dynamic. While notifications
// run (the scene is locked) additions and removals are queued and applied afterwards, so that
// scripts reacting to them never reshape the arrays culling is reading. Main thread only.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/OpenHashMap.h"
#include "engine/core/geometry/AABB.h"
#include "engine/graphics/renderer/BaseRenderer.h"

class CallbackArray;
namespace Quarn
{
class Renderer;
}
struct OcclusionVisibilityHandle;
struct OcclusionPortalState;

typedef int32_t RendererSceneHandle;
const RendererSceneHandle kInvalidSceneHandle = -1;

// Visibility byte bits.
enum RendererSceneVisibilityBits : uint8_t
{
    kSceneVisibleThisFrame = 1,
    kSceneVisibleLastFrame = 2,
    kSceneBecameVisibleSent = 4,
};

// What culling reports for one camera: static node indices, and dynamic indices counted from
// the first dynamic node.
struct RendererSceneVisibleLists
{
    const int32_t* staticIndices = nullptr;
    uint32_t staticCount = 0;
    const int32_t* dynamicIndices = nullptr;
    uint32_t dynamicCount = 0;
};

struct RendererScenePendingAddition
{
    Quarn::Renderer* renderer;
    bool addBeforeRemovals;
};

class RendererScene
{
public:
    RendererScene();
    ~RendererScene();
    RendererScene(const RendererScene&) = delete;
    RendererScene& operator=(const RendererScene&) = delete;

    RendererSceneHandle AddNode(BaseRenderer* renderer, uint32_t layer);
    // -1 while locked: the renderer gets its handle when the changes are applied.
    RendererSceneHandle AddRenderer(Quarn::Renderer& renderer);
    // The renderer that was at the handle; "Invalid SceneHandle" and null for a bad handle.
    BaseRenderer* RemoveRenderer(RendererSceneHandle handle);
    void CancelPendingAddition(Quarn::Renderer& renderer);
    void Lock(bool lock);
    bool IsLocked() const { return m_LockCount > 0; }
    // Whether the renderer's node waits for its queued removal: its renderer may be destroyed
    // already, so only the pointer is compared.
    bool IsRemovalPending(const BaseRenderer* renderer) const;

    int32_t GetNodeCount() const { return int32_t(m_Nodes.size()); }
    int32_t GetStaticCount() const { return m_StaticCount; }
    int32_t GetDynamicCount() const { return GetNodeCount() - m_StaticCount; }
    RendererSceneNode* GetNodes() { return m_Nodes.data(); }
    AABB* GetBounds() { return m_Bounds.data(); }
    uint8_t* GetVisibility() { return m_Visibility.data(); }
    RendererSceneNode* GetFirstDynamicNode() { return m_Nodes.data() + m_StaticCount; }
    AABB* GetFirstDynamicBounds() { return m_Bounds.data() + m_StaticCount; }
    RendererSceneNode* GetNode(RendererSceneHandle handle);
    const dynamic_array<RendererScenePendingAddition>& GetPendingAdditions() const { return m_PendingAdditions; }
    const dynamic_array<int32_t>& GetPendingRemovals() const { return m_PendingRemovals; }

    void OnVisibleListsReady(const RendererSceneVisibleLists& lists);
    void EndOfFrame();
    void ApplyPendingChanges();

    // The static part (baked occlusion).
    void ClearStaticOcclusion();
    void MarkStaticOcclusionForRebuild();
    bool IsStaticOcclusionMarkedForRebuild() const { return m_RebuildMarked; }
    void ClearRebuildMark() { m_RebuildMarked = false; }
    // Matches the loaded scenes' static renderers to the loaded visibility data's objects.
    void RebuildStaticOcclusion();
    // Clears the mark and rebuilds when it was set (the camera steps, before a camera renders).
    void RebuildStaticOcclusionIfMarked();
    OcclusionVisibilityHandle* GetVisibilityHandle() const { return m_VisibilityHandle; }
    OcclusionPortalState* GetPortalState() const { return m_PortalState; }

    // The transform-information refresh of every renderer whose kind's update slot is `value`.
    void RefreshRenderers(uint32_t value);

    // Swaps two nodes with their bounds and visibility bytes and tells the renderers.
    void SwapNodes(int32_t a, int32_t b);

private:
    void RemoveNodeAt(int32_t handle);
    void RemoveEmptyNodes();

    dynamic_array<RendererSceneNode> m_Nodes;
    dynamic_array<AABB> m_Bounds;
    dynamic_array<uint8_t> m_Visibility;
    dynamic_array<RendererScenePendingAddition> m_PendingAdditions;
    dynamic_array<int32_t> m_PendingRemovals;
    // The renderers of the queued removals, for the per-renderer questions asked while locked
    // (a wave of renderers destroyed from their callbacks made each of them a scan of the queue).
    struct PointerHasher
    {
        size_t operator()(const BaseRenderer* p) const { return size_t(uintptr_t(p) >> 4) * 0x9E3779B97F4A7C15ull >> 16; }
    };
    struct PointerEqual
    {
        bool operator()(const BaseRenderer* a, const BaseRenderer* b) const { return a == b; }
    };
    OpenHashMap<const BaseRenderer*, uint8_t, PointerHasher, PointerEqual> m_PendingRemovalRenderers;
    // Where each renderer's queued addition was last put (an entry is live while it still names
    // the renderer): the same reason, for a wave made or switched on from callbacks.
    OpenHashMap<const BaseRenderer*, uint32_t, PointerHasher, PointerEqual> m_PendingAdditionIndex;
    RendererScenePendingAddition* FindPendingAddition(const BaseRenderer* renderer);
    int32_t m_LockCount = 0;
    bool m_RebuildMarked = false;
    bool m_RemoveEmptyNodesPending = false;
    int32_t m_StaticCount = 0;
    OcclusionVisibilityHandle* m_VisibilityHandle = nullptr;
    OcclusionPortalState* m_PortalState = nullptr;
};

// The instance (created at runtime initialisation, or on first call).
RendererScene& GetRendererScene();
RendererScene* GetRendererScenePtr();
// The engine-wide culling-results event: Invoke<const RendererSceneVisibleLists*>(lists).
CallbackArray& GetCullingResultsReadyCallbacks();
// Fills the renderers' scene services, the transform update's scene hooks and the frame hooks
// of the player loop with this scene (engine start-up; tests call it themselves).
void InstallRendererSceneServices();
void UninstallRendererSceneServices();
// The player loop's camera-manager step for renderers: the renderer update table's frame step
// on this scene, the frame counted when the camera manager holds any camera.
void RendererSceneFrameStep();
// What the scene reaches in modules that come later; null is the absent path.
struct RendererSceneHooks
{
    // The portals' indices go back to -1 when the static part is cleared.
    void (*resetPortalIndices)() = nullptr;
    // Runs after each frame's renderer update (the proxy volumes' per-frame step).
    void (*frameStepDone)() = nullptr;
};
RendererSceneHooks& GetRendererSceneHooks();

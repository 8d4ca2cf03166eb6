#pragma once
// The per-renderer-type transform update functions and the frame counter. A renderer's
// Transform is interesting to its kind's transform change system while the renderer is in the
// scene; each frame the changed transforms of each system are handed in batches to the kind's
// update function, which refreshes the renderers' matrices and bounds. Kinds registered with
// the same functions share one system. Written only at start-up registration.
#include <cstdint>
#include "engine/core/memory/MemoryLabels.h"

struct AABB;
struct TransformAccess;
class Matrix4x4f;
class RendererScene;
namespace Quarn
{
class Renderer;
}

// What the default create functions make; kinds may extend it (these two fields first).
struct RendererUpdateContext
{
    AABB* worldBounds; // the scene's bounds array, indexed by scene handle, or a local buffer
    int32_t frame;
    AABB* localBounds; // set for an out-of-turn update of a renderer not in the scene
};

typedef void (*RendererUpdateFunction)(RendererUpdateContext* context, uint32_t firstIndex,
                                       const TransformAccess* accesses, uint32_t count);
typedef RendererUpdateContext* (*RendererCreateUpdateContextFunction)(RendererScene* scene, MemLabelId label);
typedef RendererUpdateContext* (*RendererCreateSingleUpdateContextFunction)(RendererScene* scene, Quarn::Renderer& renderer,
                                                                            MemLabelId label);
typedef void (*RendererDestroyUpdateContextFunction)(RendererUpdateContext* context, MemLabelId label);
typedef void (*RendererFrameHookFunction)(RendererScene* scene, int32_t frame);

struct RendererUpdateEntry
{
    RendererFrameHookFunction frameHook;
    int32_t systemID;
    RendererCreateUpdateContextFunction createContext;
    RendererCreateSingleUpdateContextFunction createSingleContext;
    RendererDestroyUpdateContextFunction destroyContext;
    RendererUpdateFunction update;
    bool ownsSystem;
};

// The scene's bounds array and its last-processed-frame notice (the renderer scene lands later).
struct RendererUpdateSceneHooks
{
    AABB* (*worldBounds)(RendererScene* scene) = nullptr;
    void (*setLastProcessedFrame)(RendererScene* scene, int32_t frame) = nullptr;
};
RendererUpdateSceneHooks& GetRendererUpdateSceneHooks();

class RendererUpdateTable
{
public:
    static const int kEntryCount = 11;

    static void Create();
    static void Destroy();
    static RendererUpdateTable* Get();

    void SetFrameHook(uint32_t type, RendererFrameHookFunction function);
    void RegisterRenderer(Quarn::Renderer& renderer);
    void UnregisterRenderer(Quarn::Renderer& renderer);
    void CallFrameHooks(RendererScene* scene);
    void UpdateAll(RendererScene* scene);
    // The once-a-frame step before the cameras render: counts the frame when cameras render
    // in it, then the kinds' frame hooks and the transform updates on the scene.
    void FrameStep(RendererScene* scene, bool camerasRender);
    // Marks the renderer's transform changed for the system mask (interested systems only).
    void MarkRendererDirty(Quarn::Renderer& renderer);
    void UpdateTransformInfo(Quarn::Renderer& renderer, RendererScene* scene);

    const RendererUpdateEntry& GetEntry(uint32_t type) const { return m_Entries[type]; }
    RendererUpdateEntry& GetEntryForWrite(uint32_t type) { return m_Entries[type]; }
    uint32_t GetSystemMask() const { return m_SystemMask; }
    void SetSystemMask(uint32_t mask) { m_SystemMask = mask; }
    int32_t GetCurrentFrame() const { return m_CurrentFrame; }
    void AdvanceFrame() { ++m_CurrentFrame; }
    int32_t GetLastProcessedFrame() const { return m_LastProcessedFrame; }

private:
    RendererUpdateEntry m_Entries[kEntryCount];
    uint32_t m_SystemMask = 0;
    int32_t m_LastProcessedFrame = 0;
    int32_t m_CurrentFrame = 0;
};

void RegisterRendererUpdateCallbacks(uint32_t type, RendererUpdateFunction update,
                                     RendererCreateUpdateContextFunction createContext,
                                     RendererCreateSingleUpdateContextFunction createSingleContext,
                                     RendererDestroyUpdateContextFunction destroyContext);
// The default context functions: the scene's bounds array and frame -1.
RendererUpdateContext* CreateDefaultRendererUpdateContext(RendererScene* scene, MemLabelId label);
RendererUpdateContext* CreateDefaultSingleRendererUpdateContext(RendererScene* scene, Quarn::Renderer& renderer,
                                                                MemLabelId label);
void DestroyDefaultRendererUpdateContext(RendererUpdateContext* context, MemLabelId label);
// The update function contract for one renderer: previous-frame rule, then the new matrix and
// bounds into the renderer and into the context's bounds (scene slot or local buffer).
void ApplyRendererTransformUpdate(RendererUpdateContext& context, Quarn::Renderer& renderer,
                                  const Matrix4x4f& worldMatrix, const AABB& worldBounds, uint32_t transformType);

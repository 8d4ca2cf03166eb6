#pragma once
// When and where skinned mesh renderers are skinned: once a frame in one batch (player-loop step
// 87), CPU skins as jobs writing buffers the device maps for them and GPU skins as device
// commands; late-visible renderers alone at their first draw; and the cloth module's entries.
// Main thread, except the skin jobs.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"

class GfxDevice;
class SkinnedMeshRenderer;
class SkinnedMeshRendererManager;
struct GeometryJobInstruction;
struct SkinMeshInfo;
struct SkinnedVertexBuffer;

// The player-loop step: skins every visible or offscreen-updating renderer without cloth.
void UpdateAllSkinnedMeshes();
// Collects the renderers of one kind (with or without cloth) that are visible or update
// offscreen, in index order, and skins them; the list goes to `outList` when given.
void SkinRenderers(SkinnedMeshRendererManager& manager, bool withoutCloth,
                   dynamic_array<SkinnedMeshRenderer*>* outList);
void SkinBatch(bool withoutCloth, const dynamic_array<SkinnedMeshRenderer*>& renderers);
// A CPU skin appends its write record; a GPU skin is handed to the device at once.
void DispatchSkin(SkinnedMeshRenderer& renderer, SkinMeshInfo* info, bool lastGPUSkin, GfxDevice& device,
                  GeometryJobInstruction* records, int& recordCount);
// Waits for the renderer's pending CPU skin and unmaps its buffer.
void EndSkinWrite(SkinnedMeshRenderer& renderer);
// Skins one renderer now (first draw of a late-visible renderer); false when it cannot be prepared.
bool SkinSingle(SkinnedMeshRenderer& renderer);

// The cloth module's entries (none is called while the cloth module is absent).
struct SkinnedClothHooks
{
    void (*skinningStarted)(void* cloth, SkinnedMeshRenderer& renderer) = nullptr;
    void (*prePassDone)(void* cloth, SkinnedMeshRenderer& renderer) = nullptr;
    void (*setVertices)(void* cloth, const void* positions, const void* normals, const void* tangents, int32_t stride,
                        int32_t vertexCount, bool initial) = nullptr;
    // The cloth's world bounds (min, max).
    bool (*worldBounds)(void* cloth, float outMin[3], float outMax[3]) = nullptr;
};
SkinnedClothHooks& GetSkinnedClothHooks();
void PrepareClothSkinning(dynamic_array<SkinnedMeshRenderer*>& outList);
void SkinClothRenderers(dynamic_array<SkinnedMeshRenderer*>& outList);
void ApplyClothResults(const dynamic_array<SkinnedMeshRenderer*>& list);
void UpdateClothFromSkin(SkinnedMeshRenderer& renderer);

// Drops a renderer's reference on a skinned buffer holder (null afterwards). The buffer is
// deleted on the main thread once no render node holds the holder any more.
void ReleaseSkinnedVertexBufferHolder(SkinnedVertexBuffer*& holder);
// Deletes the buffers of released holders that nothing else holds now.
void SweepReleasedSkinnedBuffers();

void InitializeSkinningDispatch();
void CleanupSkinningDispatch();

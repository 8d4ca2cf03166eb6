#pragma once
// The occlusion-culling module: the engine's only bridge to the occlusion kit (platform/occlusion,
// namespace occl). It implements IUmbra over the kit; its registration makes it the IUmbra of
// the process and routes the occlusion data's loads through it. The kit stand-in reads no baked
// data, so cameras and shadows cull by the frustum alone; its visibilities, index lists,
// occlusion buffers and shadow regions are real.
#include "engine/graphics/culling/IUmbra.h"

struct ModuleCallbacks;

class UmbraModule final : public IUmbra
{
public:
    occl::OcclusionData* LoadOcclusionData(const void* bytes, size_t size) override;
    void UnloadOcclusionData(occl::OcclusionData* data) override;
    size_t GetOcclusionDataSize(const occl::OcclusionData* data) override;
    int32_t GetObjectCount(const occl::OcclusionData* data) override;
    int32_t GetObjectUserID(const occl::OcclusionData* data, int32_t object) override;
    occl::ShadowCullingContext* CreateShadowCullingContext() override;
    void DestroyShadowCullingContext(occl::ShadowCullingContext* context) override;
    const occl::OcclusionBuffer* GetOcclusionBuffer(const occl::Visibility* visibility) override;
    occl::Visibility* CreateVisibility(const occl::OcclusionData* data, int32_t* objectIndices, MemLabelId label) override;
    void DestroyVisibility(occl::Visibility* visibility, bool freeObjectIndices, MemLabelId label) override;
    void SetPortalState(const occl::OcclusionData* data, uint32_t* portalStates, int32_t portal, bool open) override;
    uint32_t* CreatePortalStates(const occl::OcclusionData* data) override;
    uint32_t CullSphereRange(UmbraSphereCullJob& job, const UmbraCullRange& range) override;
    uint32_t CullRendererRange(UmbraRendererCullJob& job, const UmbraCullRange& range, void* jobContext) override;
    void CombineVisibilities(UmbraCameraOcclusion& block, const occl::OcclusionData* data,
                             occl::Visibility* const* visibilities, int32_t count) override;
    bool QueryPortalVisibility(occl::Visibility* visibility, const UmbraCullingInput& input, uint32_t queryFlags,
                               int32_t jobIndex, int32_t jobCount) override;
    int32_t ComputeShadowCasterCulling(occl::ShadowCullingContext* context, const occl::Visibility* visibility,
                                       const UmbraCullingInput& input, const Vector3f& lightDirection,
                                       const Vector3f* receivers, int32_t receiverCount) override;
    void CullShadowCasters(const AABB* boxes, const void* tester, OcclusionIndexList& list) override;
    void MarkVisibleByOcclusion(const float* spheres, const occl::OcclusionBuffer* buffer, int32_t first, int32_t end,
                                uint8_t* flags, uint8_t bit, bool clearing) override;
};

// The portal instance ids of the loaded scenes' occlusion settings, by portal position (the
// scene module's part; null: only the active scene's settings take part).
struct UmbraPortalHooks
{
    // Writes up to `capacity` instance ids of OcclusionPortal components at their data positions
    // (0 where none); answers the table length. `base` is the renderer total of the active data.
    int32_t (*collectPortals)(const occl::OcclusionData* data, int32_t* table, int32_t capacity) = nullptr;
};
UmbraPortalHooks& GetUmbraPortalHooks();

// Module start-up and shutdown: the module object becomes (and stops being) the process's IUmbra.
void RegisterOcclusionCullingModule(ModuleCallbacks& callbacks);
void InitializeOcclusionCullingModule();
void CleanupOcclusionCullingModule();

#pragma once
// The occlusion-culling module's interface: every other module reaches the occlusion kit
// through GetIUmbra (null while the module is absent: callers skip occlusion culling). The kit
// objects are opaque here; the module (engine/graphics/shadows/UmbraModule) owns them. Loading,
// unloading, portal changes and visibility creation run on the main thread; the queries and
// the box tests run on culling jobs and share only read-only data.
#include <cstddef>
#include <cstdint>
#include "engine/core/memory/MemoryLabels.h"

struct AABB;
struct Plane;
struct Vector3f;
class Matrix4x4f;
namespace occl
{
class OcclusionData;
class Visibility;
class OcclusionBuffer;
class ShadowCullingContext;
} // namespace occl

// A borrowed array of indices with a capacity and a current count.
struct OcclusionIndexList
{
    int32_t* indices = nullptr;
    uint32_t capacity = 0;
    uint32_t count = 0;
    uint32_t GetCount() const { return count < capacity ? count : capacity; }
};

// What the module reads of a camera's culling parameters.
struct UmbraCullingInput
{
    const Plane* planes = nullptr;
    int32_t planeCount = 0; // at most 10; the first six are the frustum's
    const Matrix4x4f* worldToClip = nullptr;
    const Vector3f* cameraPosition = nullptr;
    float portalQueryValue = 0.0f;
    const occl::OcclusionData* data = nullptr;
    const uint32_t* portalStates = nullptr;
    const void* queryUserPointer = nullptr;
    uint32_t queryFlags = 0;
    // Per renderer list: boxes as centre and extents.
    const AABB* listBoxes[5] = {};
};

// The camera's part of the cull results the merge writes.
struct UmbraCameraOcclusion
{
    int32_t* visibleObjects = nullptr;
    uint32_t visibleCount = 0;
    uint32_t visibleCapacity = 0;
    occl::Visibility* visibility = nullptr;
};

// One renderer-list job of a camera's occlusion culling.
struct UmbraRendererCullJob
{
    const UmbraCullingInput* input = nullptr;
    const occl::Visibility* visibility = nullptr;
    int32_t list = 0;
    int32_t* visibleIndices = nullptr; // the list's visible-index array
};
struct UmbraCullRange
{
    uint32_t start = 0;
    uint32_t count = 0;
    const void* queryArgument = nullptr;
};

// One sphere list job (after frustum culling): `indices` holds the range's indices.
struct UmbraSphereCullJob
{
    const UmbraCullingInput* input = nullptr;
    const occl::Visibility* visibility = nullptr; // null: the occlusion block is not in use
    const float* spheres = nullptr; // x, y, z, radius per index
    int32_t* indices = nullptr;
    const uint8_t* flags = nullptr;
};

class IUmbra
{
public:
    virtual occl::OcclusionData* LoadOcclusionData(const void* bytes, size_t size) = 0;
    virtual void UnloadOcclusionData(occl::OcclusionData* data) = 0;
    virtual size_t GetOcclusionDataSize(const occl::OcclusionData* data) = 0;
    virtual int32_t GetObjectCount(const occl::OcclusionData* data) = 0;
    virtual int32_t GetObjectUserID(const occl::OcclusionData* data, int32_t object) = 0;
    virtual occl::ShadowCullingContext* CreateShadowCullingContext() = 0;
    virtual void DestroyShadowCullingContext(occl::ShadowCullingContext* context) = 0;
    virtual const occl::OcclusionBuffer* GetOcclusionBuffer(const occl::Visibility* visibility) = 0;
    virtual occl::Visibility* CreateVisibility(const occl::OcclusionData* data, int32_t* objectIndices,
                                               MemLabelId label) = 0;
    virtual void DestroyVisibility(occl::Visibility* visibility, bool freeObjectIndices, MemLabelId label) = 0;
    virtual void SetPortalState(const occl::OcclusionData* data, uint32_t* portalStates, int32_t portal,
                                bool open) = 0;
    virtual uint32_t* CreatePortalStates(const occl::OcclusionData* data) = 0;
    // Answers the range's new count (its kept indices stay at the front, in order).
    virtual uint32_t CullSphereRange(UmbraSphereCullJob& job, const UmbraCullRange& range) = 0;
    virtual uint32_t CullRendererRange(UmbraRendererCullJob& job, const UmbraCullRange& range,
                                       void* jobContext) = 0;
    virtual void CombineVisibilities(UmbraCameraOcclusion& block, const occl::OcclusionData* data,
                                     occl::Visibility* const* visibilities, int32_t count) = 0;
    // True when the kit answers that occlusion culling must be dropped for this frame.
    virtual bool QueryPortalVisibility(occl::Visibility* visibility, const UmbraCullingInput& input,
                                       uint32_t queryFlags, int32_t jobIndex, int32_t jobCount) = 0;
    virtual int32_t ComputeShadowCasterCulling(occl::ShadowCullingContext* context,
                                               const occl::Visibility* visibility, const UmbraCullingInput& input,
                                               const Vector3f& lightDirection, const Vector3f* receivers,
                                               int32_t receiverCount) = 0;
    // `tester` is an occlusion buffer or a shadow-culling context (both test boxes).
    virtual void CullShadowCasters(const AABB* boxes, const void* tester, OcclusionIndexList& list) = 0;
    virtual void MarkVisibleByOcclusion(const float* spheres, const occl::OcclusionBuffer* buffer, int32_t first,
                                        int32_t end, uint8_t* flags, uint8_t bit, bool clearing) = 0;

protected:
    ~IUmbra() {}
};

// The module's slot (null while the module is absent).
#include "engine/object/ModuleInterfaces.h"

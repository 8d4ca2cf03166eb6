#include "engine/graphics/shadows/UmbraModule.h"

#include <algorithm>
#include <cstring>
#include <new>
#include "engine/core/geometry/AABB.h"
#include "engine/core/geometry/Plane.h"
#include "engine/core/log/Log.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/culling/OcclusionCullingData.h"
#include "engine/graphics/culling/OcclusionKit.h"
#include "engine/graphics/culling/OcclusionPortal.h"
#include "engine/object/Object.h"
#include "engine/player/ModuleCallbacks.h"
#include "platform/occlusion/OcclusionKit.h"

namespace umbramodule_detail
{
UmbraModule* g_Module = nullptr;
UmbraPortalHooks g_PortalHooks;

// The query object lives in one block of the kit's query size, for one call only.
struct ScopedQuery
{
    void* block;
    occl::Query* query;
    ScopedQuery(const UmbraCullingInput& input)
    {
        block = QUARN_MALLOC_ALIGNED(kMemTempJobAlloc, occl::kQueryBytes, 16);
        query = new (block) occl::Query(input.data, input.portalStates, input.queryUserPointer);
    }
    ~ScopedQuery()
    {
        query->~Query();
        QUARN_FREE(kMemTempJobAlloc, block);
    }
};

occl::CameraDescription DescribeCamera(const UmbraCullingInput& input)
{
    occl::CameraDescription camera;
    if (input.worldToClip != nullptr)
        std::memcpy(camera.worldToClip, input.worldToClip->m_Data, sizeof(camera.worldToClip));
    if (input.cameraPosition != nullptr)
    {
        camera.position[0] = input.cameraPosition->x;
        camera.position[1] = input.cameraPosition->y;
        camera.position[2] = input.cameraPosition->z;
    }
    // Planes from the seventh on are additional clip planes.
    if (input.planes != nullptr && input.planeCount > 6)
    {
        camera.clipPlanes = &input.planes[6].normal.x;
        camera.clipPlaneCount = std::min(input.planeCount, 10) - 6;
    }
    return camera;
}

void BoxCorners(const AABB& box, float mn[3], float mx[3])
{
    mn[0] = box.center.x - box.extent.x;
    mn[1] = box.center.y - box.extent.y;
    mn[2] = box.center.z - box.extent.z;
    mx[0] = box.center.x + box.extent.x;
    mx[1] = box.center.y + box.extent.y;
    mx[2] = box.center.z + box.extent.z;
}

void SphereCorners(const float* sphere, float mn[3], float mx[3])
{
    for (int k = 0; k < 3; ++k)
    {
        mn[k] = sphere[k] - sphere[3];
        mx[k] = sphere[k] + sphere[3];
    }
}

// Appends the indices of `from` not yet in the bit set to `out`, marking them.
void UniteInto(dynamic_array<uint32_t>& bits, const occl::IndexList& from, occl::IndexList& out, uint32_t capacity)
{
    for (int32_t i = 0; i < from.GetSize(); ++i)
    {
        const int32_t index = from.GetPtr()[i];
        if (index < 0 || uint32_t(index) >= capacity)
            continue;
        uint32_t& word = bits[size_t(index) >> 5];
        const uint32_t bit = 1u << (index & 31);
        if ((word & bit) != 0)
            continue;
        word |= bit;
        out.PushBack(index);
    }
}

// The adapter through which the occlusion data asset loads its bytes: the module's answer.
class ModuleOcclusionKit final : public IOcclusionKit
{
public:
    OcclusionVisibilityHandle* LoadData(const uint8_t* bytes, size_t size) override
    {
        return reinterpret_cast<OcclusionVisibilityHandle*>(g_Module->LoadOcclusionData(bytes, size));
    }
    void UnloadData(OcclusionVisibilityHandle* handle) override
    {
        g_Module->UnloadOcclusionData(Data(handle));
    }
    size_t GetDataSize(const OcclusionVisibilityHandle* handle) override
    {
        return g_Module->GetOcclusionDataSize(Data(handle));
    }
    void CopyData(const OcclusionVisibilityHandle*, uint8_t*) override {}
    int32_t GetStaticObjectCount(const OcclusionVisibilityHandle* handle) override
    {
        return g_Module->GetObjectCount(Data(handle));
    }
    int32_t GetStaticObjectUserIndex(const OcclusionVisibilityHandle* handle, int32_t object) override
    {
        return g_Module->GetObjectUserID(Data(handle), object);
    }
    int32_t GetGateForPortalNumber(const OcclusionVisibilityHandle* handle, int32_t portalNumber) override
    {
        const occl::OcclusionData* data = Data(handle);
        if (data == nullptr)
            return -1;
        for (int32_t i = 0; i < data->GetPortalCount(); ++i)
            if (data->GetPortalUserID(i) == portalNumber)
                return i;
        return -1;
    }
    OcclusionPortalState* CreatePortalState(const OcclusionVisibilityHandle* handle) override
    {
        return reinterpret_cast<OcclusionPortalState*>(g_Module->CreatePortalStates(Data(handle)));
    }
    void DestroyPortalState(OcclusionPortalState* state) override
    {
        if (state != nullptr)
            QUARN_FREE(kMemCulling, state);
    }
    bool SetGateState(OcclusionPortalState* state, int32_t gate, bool open) override
    {
        // The gate count is not kept beside the states here: out-of-range gates are refused by
        // the data-aware path (UmbraModule::SetPortalState).
        if (state == nullptr || gate < 0)
        {
            ErrorString("Invalid portal index");
            return false;
        }
        uint32_t* words = reinterpret_cast<uint32_t*>(state);
        if (open)
            words[gate >> 5] |= 1u << (gate & 31);
        else
            words[gate >> 5] &= ~(1u << (gate & 31));
        return true;
    }

private:
    static occl::OcclusionData* Data(const OcclusionVisibilityHandle* handle)
    {
        return reinterpret_cast<occl::OcclusionData*>(const_cast<OcclusionVisibilityHandle*>(handle));
    }
};
ModuleOcclusionKit g_Kit;

void ModuleStartup()
{
    InitializeOcclusionCullingModule();
}
void ModuleShutdown()
{
    CleanupOcclusionCullingModule();
}
void ModuleNothing() {}
} // namespace umbramodule_detail

UmbraPortalHooks& GetUmbraPortalHooks()
{
    return umbramodule_detail::g_PortalHooks;
}

occl::OcclusionData* UmbraModule::LoadOcclusionData(const void* bytes, size_t size)
{
    if (bytes == nullptr || size == 0)
        return nullptr;
    occl::ReadStatus status = occl::kReadOk;
    occl::OcclusionData* data = occl::ReadOcclusionData(bytes, size, status);
    if (data == nullptr || status != occl::kReadOk)
    {
        WarningString("Loading deprecated Occlusion Culling is not supported. Please rebake the occlusion culling data.");
        occl::ReleaseOcclusionData(data);
        return nullptr;
    }
    return data;
}

void UmbraModule::UnloadOcclusionData(occl::OcclusionData* data)
{
    occl::ReleaseOcclusionData(data);
}

size_t UmbraModule::GetOcclusionDataSize(const occl::OcclusionData* data)
{
    return data != nullptr ? data->GetByteSize() : 0;
}

int32_t UmbraModule::GetObjectCount(const occl::OcclusionData* data)
{
    return data != nullptr ? data->GetObjectCount() : 0;
}

int32_t UmbraModule::GetObjectUserID(const occl::OcclusionData* data, int32_t object)
{
    return data != nullptr ? data->GetObjectUserID(object) : -1;
}

occl::ShadowCullingContext* UmbraModule::CreateShadowCullingContext()
{
    void* block = QUARN_MALLOC_ALIGNED(kMemTempAlloc, occl::kShadowCullingContextBytes, 16);
    occl::ShadowCullingContext* context = static_cast<occl::ShadowCullingContext*>(block);
    context->Clear();
    return context;
}

void UmbraModule::DestroyShadowCullingContext(occl::ShadowCullingContext* context)
{
    if (context != nullptr)
        QUARN_FREE(kMemTempAlloc, context);
}

const occl::OcclusionBuffer* UmbraModule::GetOcclusionBuffer(const occl::Visibility* visibility)
{
    return visibility != nullptr ? visibility->GetBuffer() : nullptr;
}

occl::Visibility* UmbraModule::CreateVisibility(const occl::OcclusionData* data, int32_t* objectIndices, MemLabelId label)
{
    const int32_t objects = GetObjectCount(data);
    const int32_t clusters = data != nullptr ? data->GetClusterCount() : 0;
    if (objectIndices == nullptr)
        objectIndices = static_cast<int32_t*>(
            QUARN_MALLOC_ALIGNED(kMemTempJobAlloc, sizeof(int32_t) * size_t(std::max(objects, 1)), 16));
    int32_t* clusterIndices =
        static_cast<int32_t*>(QUARN_MALLOC_ALIGNED(label, sizeof(int32_t) * size_t(std::max(clusters, 1)), 16));
    occl::IndexList* objectList = QUARN_NEW(occl::IndexList, label)(objectIndices, objects, 0);
    occl::IndexList* clusterList = QUARN_NEW(occl::IndexList, label)(clusterIndices, clusters, 0);
    occl::OcclusionBuffer* buffer =
        static_cast<occl::OcclusionBuffer*>(QUARN_MALLOC_ALIGNED(label, occl::kOcclusionBufferBytes, 16));
    std::memset(static_cast<void*>(buffer), 0, occl::kOcclusionBufferBytes);
    buffer->Clear();
    return QUARN_NEW(occl::Visibility, label)(objectList, clusterList, buffer);
}

void UmbraModule::DestroyVisibility(occl::Visibility* visibility, bool freeObjectIndices, MemLabelId label)
{
    if (visibility == nullptr)
        return;
    if (freeObjectIndices)
        QUARN_FREE(kMemTempJobAlloc, visibility->GetObjects()->GetPtr());
    QUARN_FREE(label, visibility->GetClusters()->GetPtr());
    occl::IndexList* objects = visibility->GetObjects();
    occl::IndexList* clusters = visibility->GetClusters();
    QUARN_DELETE(objects, label);
    QUARN_DELETE(clusters, label);
    QUARN_FREE(label, visibility->GetBuffer());
    QUARN_DELETE(visibility, label);
}

void UmbraModule::SetPortalState(const occl::OcclusionData* data, uint32_t* states, int32_t portal, bool open)
{
    if (data == nullptr)
        return;
    if (portal < 0 || portal >= data->GetPortalCount() || states == nullptr)
    {
        ErrorString("Invalid portal index");
        return;
    }
    if (open)
        states[portal >> 5] |= 1u << (portal & 31);
    else
        states[portal >> 5] &= ~(1u << (portal & 31));
}

uint32_t* UmbraModule::CreatePortalStates(const occl::OcclusionData* data)
{
    if (data == nullptr)
        return nullptr;
    const int32_t p = data->GetPortalCount();
    // The loaded scenes' portals at their positions in the data.
    dynamic_array<int32_t> table(kMemTempAlloc);
    int32_t length = 0;
    if (umbramodule_detail::g_PortalHooks.collectPortals != nullptr)
    {
        length = umbramodule_detail::g_PortalHooks.collectPortals(data, nullptr, 0);
        if (length > 0)
        {
            table.resize_initialized(size_t(length), 0);
            length = std::min(length, umbramodule_detail::g_PortalHooks.collectPortals(data, table.data(), length));
        }
    }
    if (p == 0 || length <= 0)
        return nullptr;
    const size_t words = (size_t(p) + 31) / 32;
    uint32_t* states = static_cast<uint32_t*>(QUARN_MALLOC_ALIGNED(kMemCulling, words * sizeof(uint32_t), 16));
    std::memset(states, 0, words * sizeof(uint32_t));
    for (int32_t i = 0; i < p; ++i)
    {
        const int32_t u = data->GetPortalUserID(i);
        if (u < 0 || u >= length)
            continue;
        Object* o = PPtrDereference(table[size_t(u)]);
        if (o == nullptr || !o->IsDerivedFrom(TypeOf<OcclusionPortal>()))
            continue;
        OcclusionPortal* portal = static_cast<OcclusionPortal*>(o);
        portal->SetPortalIndex(i);
        if (portal->IsOpen())
            states[i >> 5] |= 1u << (i & 31);
    }
    return states;
}

uint32_t UmbraModule::CullSphereRange(UmbraSphereCullJob& job, const UmbraCullRange& range)
{
    if (job.visibility == nullptr || job.indices == nullptr || job.spheres == nullptr)
        return range.count;
    const occl::OcclusionBuffer* buffer = job.visibility->GetBuffer();
    int32_t* indices = job.indices + range.start;
    uint32_t flagged = 0;
    dynamic_array<int32_t> rest(kMemTempJobAlloc);
    for (uint32_t i = 0; i < range.count; ++i)
    {
        const int32_t index = indices[i];
        float mn[3], mx[3];
        umbramodule_detail::SphereCorners(job.spheres + size_t(index) * 4, mn, mx);
        if (!occl::IsBoxVisible(buffer, mn, mx))
            continue;
        if (job.flags != nullptr && job.flags[index] != 0)
            indices[flagged++] = index;
        else
            rest.push_back(index);
    }
    // The flagged ones go through the kit's object filter (the stand-in keeps them all).
    std::memcpy(indices + flagged, rest.data(), rest.size() * sizeof(int32_t));
    return flagged + uint32_t(rest.size());
}

uint32_t UmbraModule::CullRendererRange(UmbraRendererCullJob& job, const UmbraCullRange& range, void*)
{
    if (job.visibleIndices == nullptr || job.input == nullptr)
        return 0;
    occl::IndexList out(job.visibleIndices + range.start, int32_t(range.count), 0);
    if (job.list == 0)
    {
        umbramodule_detail::ScopedQuery query(*job.input);
        query.query->QueryObjects(int32_t(range.start), int32_t(range.count), out);
        return uint32_t(out.GetSize());
    }
    const AABB* boxes = job.input->listBoxes[std::clamp(job.list, 0, 4)];
    const occl::OcclusionBuffer* buffer = job.visibility != nullptr ? job.visibility->GetBuffer() : nullptr;
    for (uint32_t i = range.start; i < range.start + range.count && boxes != nullptr; ++i)
    {
        float mn[3], mx[3];
        umbramodule_detail::BoxCorners(boxes[i], mn, mx);
        if (occl::IsBoxVisible(buffer, mn, mx))
            out.PushBack(int32_t(i));
    }
    return uint32_t(out.GetSize());
}

void UmbraModule::CombineVisibilities(UmbraCameraOcclusion& block, const occl::OcclusionData* data,
                                      occl::Visibility* const* visibilities, int32_t count)
{
    if (count <= 0 || visibilities == nullptr || visibilities[0] == nullptr)
        return;
    occl::Visibility& first = *visibilities[0];
    block.visibleCount = uint32_t(first.GetObjects()->GetSize());
    if (count < 2)
        return;
    // Objects: the first visibility's, then each other's not seen yet, in order.
    const uint32_t objectCapacity = block.visibleCapacity;
    dynamic_array<uint32_t> bits(kMemTempJobAlloc);
    bits.resize_initialized((objectCapacity + 31) / 32 + 1, 0);
    occl::IndexList objects(block.visibleObjects, int32_t(objectCapacity), 0);
    occl::IndexList empty;
    umbramodule_detail::UniteInto(bits, *first.GetObjects(), objects, objectCapacity);
    for (int32_t v = 1; v < count; ++v)
        if (visibilities[v] != nullptr)
            umbramodule_detail::UniteInto(bits, *visibilities[v]->GetObjects(), objects, objectCapacity);
    block.visibleCount = uint32_t(objects.GetSize());
    first.GetObjects()->SetSize(objects.GetSize());
    // Clusters into the first visibility's cluster array.
    const uint32_t clusterCapacity = data != nullptr ? uint32_t(data->GetClusterCount()) : 0;
    occl::IndexList* firstClusters = first.GetClusters();
    std::fill(bits.begin(), bits.end(), 0u);
    bits.resize_initialized((clusterCapacity + 31) / 32 + 1, 0);
    for (int32_t i = 0; i < firstClusters->GetSize(); ++i)
    {
        const int32_t c = firstClusters->GetPtr()[i];
        if (c >= 0 && uint32_t(c) < clusterCapacity)
            bits[size_t(c) >> 5] |= 1u << (c & 31);
    }
    for (int32_t v = 1; v < count; ++v)
        if (visibilities[v] != nullptr)
            umbramodule_detail::UniteInto(bits, *visibilities[v]->GetClusters(), *firstClusters, clusterCapacity);
    // Buffers: the kit's union.
    for (int32_t v = 1; v < count; ++v)
        if (visibilities[v] != nullptr)
            first.GetBuffer()->Combine(*visibilities[v]->GetBuffer());
}

bool UmbraModule::QueryPortalVisibility(occl::Visibility* visibility, const UmbraCullingInput& input,
                                        uint32_t queryFlags, int32_t jobIndex, int32_t jobCount)
{
    if (visibility == nullptr)
        return false;
    const occl::CameraDescription camera = umbramodule_detail::DescribeCamera(input);
    umbramodule_detail::ScopedQuery query(input);
    const int32_t result = query.query->QueryPortalVisibility(camera, input.queryFlags | queryFlags | 2u, *visibility,
                                                              input.portalQueryValue, -1.0f, jobIndex, jobCount);
    return result == occl::kQueryDropOcclusion;
}

int32_t UmbraModule::ComputeShadowCasterCulling(occl::ShadowCullingContext* context, const occl::Visibility* visibility,
                                                const UmbraCullingInput& input, const Vector3f& lightDirection,
                                                const Vector3f* receivers, int32_t receiverCount)
{
    if (context == nullptr)
        return occl::kQueryNoData;
    const occl::CameraDescription camera = umbramodule_detail::DescribeCamera(input);
    umbramodule_detail::ScopedQuery query(input);
    const float direction[3] = {lightDirection.x, lightDirection.y, lightDirection.z};
    return query.query->QueryShadowCasterRegion(camera, visibility, direction,
                                                receivers != nullptr ? &receivers[0].x : nullptr,
                                                std::max(receiverCount, 0), *context);
}

void UmbraModule::CullShadowCasters(const AABB* boxes, const void* tester, OcclusionIndexList& list)
{
    const uint32_t n = list.GetCount();
    uint32_t kept = 0;
    for (uint32_t i = 0; i < n; ++i)
    {
        float mn[3], mx[3];
        umbramodule_detail::BoxCorners(boxes[list.indices[i]], mn, mx);
        if (occl::IsBoxVisible(tester, mn, mx))
            list.indices[kept++] = list.indices[i];
    }
    list.count = kept;
}

void UmbraModule::MarkVisibleByOcclusion(const float* spheres, const occl::OcclusionBuffer* buffer, int32_t first,
                                         int32_t end, uint8_t* flags, uint8_t bit, bool clearing)
{
    for (int32_t i = first; i < end; ++i)
    {
        float mn[3], mx[3];
        umbramodule_detail::SphereCorners(spheres + size_t(i) * 4, mn, mx);
        if (occl::IsBoxVisible(buffer, mn, mx))
            flags[i] |= bit;
        else if (clearing)
            flags[i] &= uint8_t(~bit);
    }
}

void InitializeOcclusionCullingModule()
{
    namespace d = umbramodule_detail;
    if (d::g_Module != nullptr)
        return;
    d::g_Module = QUARN_NEW(UmbraModule, kMemCulling)();
    SetIUmbra(d::g_Module);
    SetOcclusionKit(&d::g_Kit);
}

void CleanupOcclusionCullingModule()
{
    namespace d = umbramodule_detail;
    if (d::g_Module == nullptr)
        return;
    SetOcclusionKit(nullptr);
    SetIUmbra(nullptr);
    QUARN_DELETE(d::g_Module, kMemCulling);
    d::g_Module = nullptr;
}

void RegisterOcclusionCullingModule(ModuleCallbacks& callbacks)
{
    namespace d = umbramodule_detail;
    RegisterOcclusionCullingClasses();
    callbacks.initializeLate.Register(&d::ModuleNothing);
    callbacks.initialize.Register(&d::ModuleStartup);
    callbacks.cleanup.Register(&d::ModuleShutdown);
}

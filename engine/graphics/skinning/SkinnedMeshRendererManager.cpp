#include "engine/graphics/skinning/SkinnedMeshRendererManager.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/graphics/renderer/RendererUpdateTable.h"
#include "engine/graphics/skinning/SkinnedMeshRenderer.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformChangeDispatch.h"
#include "engine/object/transform/TransformHierarchy.h"
#include "engine/player/jobs/JobQueue.h"

namespace skinnedmanager_detail
{
SkinnedMeshRendererManager* g_Manager = nullptr;

SkinnedMeshRenderer* RendererOf(Transform* transform)
{
    if (transform == nullptr || !transform->IsAttached())
        return nullptr;
    GameObject& go = transform->GetGameObject();
    for (int c = 0; c < go.GetComponentCount(); ++c)
    {
        Component* component = go.GetComponentPtrAtIndex(c);
        if (component != nullptr && component->GetTypeRecord() == &TypeStorage::SkinnedMeshRenderer)
            return static_cast<SkinnedMeshRenderer*>(component);
    }
    return nullptr;
}

Transform* TransformOfObject(int32_t gameObjectID)
{
    Object* o = FindObjectInInstanceIDMap(gameObjectID);
    if (o == nullptr || o->GetTypeRecord() != &TypeStorage::GameObject)
        return nullptr;
    return static_cast<GameObject*>(o)->QueryComponent<Transform>();
}

void SystemACallback(const TransformAccess* entries, uint32_t count)
{
    if (g_Manager == nullptr)
        return;
    for (uint32_t i = 0; i < count; ++i)
        g_Manager->OnOwnTransformChanged(entries[i].hierarchy, entries[i].index);
}

void SystemBCallback(const TransformAccess* entries, uint32_t count)
{
    if (g_Manager == nullptr)
        return;
    for (uint32_t i = 0; i < count; ++i)
        g_Manager->OnKeyHierarchyChanged(entries[i].hierarchy, entries[i].index);
}

bool IsBelow(const TransformHierarchy& h, int32_t node, int32_t ancestor)
{
    for (int32_t n = node; n != -1; n = h.parentIndices[n])
        if (n == ancestor)
            return true;
    return false;
}

Matrix4x4f TRSOf(const TransformHierarchy& h, uint32_t node)
{
    const TransformTRS& trs = h.localTransforms[node];
    Matrix4x4f m;
    m.SetTRS(trs.position, trs.rotation, trs.scale);
    return m;
}

AABB TransformAABB(const AABB& box, const Matrix4x4f& m)
{
    const Vector3f c = m.MultiplyPoint3(box.center);
    Vector3f e;
    for (int r = 0; r < 3; ++r)
        e[r] = std::fabs(m.Get(r, 0)) * box.extent.x + std::fabs(m.Get(r, 1)) * box.extent.y +
               std::fabs(m.Get(r, 2)) * box.extent.z;
    return AABB(c, e);
}

// The update context of kind 2: renderers the jobs hand to the main thread, and the renderers
// they refreshed (one bit each) so that the finish step refreshes only the rest.
// Node matrices of a record: the stack for small records, "TempAlloc" beyond.
struct NodeScratch
{
    Matrix4x4f local[31];
    Matrix4x4f* data;
    explicit NodeScratch(size_t count)
        : data(count <= 31 ? local
                           : static_cast<Matrix4x4f*>(QUARN_MALLOC_ALIGNED(kMemTempAlloc, count * sizeof(Matrix4x4f), 16)))
    {
    }
    ~NodeScratch()
    {
        if (data != local)
            QUARN_FREE(kMemTempAlloc, data);
    }
    NodeScratch(const NodeScratch&) = delete;
    NodeScratch& operator=(const NodeScratch&) = delete;
};

struct SkinnedUpdateContext : RendererUpdateContext
{
    SkinnedMeshRenderer** mainList;
    std::atomic<uint32_t> mainCount;
    uint32_t mainCapacity;
    std::atomic<uint32_t>* refreshed;
    uint32_t refreshedWords;
    bool hasPending;
};

void ApplyRefresh(SkinnedUpdateContext& context, SkinnedMeshRenderer& renderer, const Matrix4x4f& world,
                  const AABB& worldBounds, const AABB& localBounds, uint32_t type)
{
    const Matrix4x4f old = renderer.GetTransformInfo().worldMatrix;
    ApplyRendererTransformUpdate(context, renderer, world, worldBounds, type);
    renderer.GetTransformInfo().localAABB = localBounds;
    SkinnedMeshRendererManager::LatchMotionVectors(renderer, old, context.frame);
}

void RefreshOnMainThread(SkinnedUpdateContext& context, SkinnedMeshRenderer& renderer)
{
    Matrix4x4f world;
    AABB worldBounds, localBounds;
    uint32_t type;
    renderer.ComputeTransformInfo(world, worldBounds, localBounds, type);
    ApplyRefresh(context, renderer, world, worldBounds, localBounds, type);
}

void PushMain(SkinnedUpdateContext& context, SkinnedMeshRenderer* renderer)
{
    const uint32_t slot = context.mainCount.fetch_add(1, std::memory_order_relaxed);
    if (slot < context.mainCapacity)
        context.mainList[slot] = renderer;
}

// The transform job: renderers with a record are refreshed here, the others go to the main list.
void UpdateSkinnedRenderers(RendererUpdateContext* base, uint32_t, const TransformAccess* accesses, uint32_t count)
{
    SkinnedUpdateContext& context = *static_cast<SkinnedUpdateContext*>(base);
    SkinnedMeshRendererManager* manager = g_Manager;
    for (uint32_t i = 0; i < count; ++i)
    {
        SkinnedMeshRenderer* renderer = RendererOf(accesses[i].hierarchy->transforms[accesses[i].index]);
        if (renderer == nullptr)
            continue;
        const int32_t index = renderer->GetManagerIndex();
        const SkinHierarchyRecord* record = manager != nullptr ? manager->GetRecord(*renderer) : nullptr;
        if (index < 0 || record == nullptr || renderer->IsAABBDirty())
            PushMain(context, renderer);
        else
        {
            Matrix4x4f world;
            AABB worldBounds, localBounds;
            uint32_t type;
            SkinnedMeshRendererManager::UpdateTransformInfoFromRecord(*renderer, *record, world, worldBounds,
                                                                      localBounds, type);
            ApplyRefresh(context, *renderer, world, worldBounds, localBounds, type);
        }
        if (context.hasPending && index >= 0 && uint32_t(index) / 32 < context.refreshedWords)
            context.refreshed[uint32_t(index) / 32].fetch_or(1u << (uint32_t(index) & 31), std::memory_order_relaxed);
    }
}

SkinnedUpdateContext* MakeContext(RendererScene* scene, MemLabelId label, uint32_t mainCapacity, bool pending)
{
    RendererUpdateContext* plain = CreateDefaultRendererUpdateContext(scene, label);
    SkinnedUpdateContext* context = QUARN_NEW(SkinnedUpdateContext, label)();
    context->worldBounds = plain->worldBounds;
    context->frame = plain->frame;
    context->localBounds = nullptr;
    DestroyDefaultRendererUpdateContext(plain, label);
    context->mainCapacity = mainCapacity;
    context->mainList = mainCapacity != 0 ? static_cast<SkinnedMeshRenderer**>(
                                                QUARN_MALLOC(label, mainCapacity * sizeof(SkinnedMeshRenderer*)))
                                          : nullptr;
    context->mainCount.store(0, std::memory_order_relaxed);
    context->hasPending = pending;
    context->refreshedWords = 0;
    context->refreshed = nullptr;
    SkinnedMeshRendererManager* manager = g_Manager;
    if (pending && manager != nullptr)
    {
        context->refreshedWords = (manager->GetCapacity() + 31) / 32;
        if (context->refreshedWords != 0)
        {
            context->refreshed = static_cast<std::atomic<uint32_t>*>(
                QUARN_MALLOC(label, context->refreshedWords * sizeof(std::atomic<uint32_t>)));
            for (uint32_t w = 0; w < context->refreshedWords; ++w)
                new (&context->refreshed[w]) std::atomic<uint32_t>(0);
        }
    }
    return context;
}

RendererUpdateContext* CreateContext(RendererScene* scene, MemLabelId label)
{
    SkinnedMeshRendererManager* manager = g_Manager;
    uint32_t capacity = 0;
    bool pending = false;
    if (manager != nullptr)
    {
        for (uint32_t i = 0; i < manager->GetCapacity(); ++i)
            if (manager->GetBit(SkinnedMeshRendererManager::kDirty, int32_t(i)) && manager->GetRenderer(int32_t(i)))
                manager->BuildRecord(int32_t(i));
        // Every renderer may end on the main list (those without a record, or with dirty bounds).
        capacity = manager->GetRendererCount();
        pending = manager->GetBitCount(SkinnedMeshRendererManager::kBoundsPending) != 0;
    }
    return MakeContext(scene, label, capacity, pending);
}

RendererUpdateContext* CreateSingleContext(RendererScene* scene, Renderer& renderer, MemLabelId label)
{
    SkinnedMeshRendererManager* manager = g_Manager;
    const int32_t index = static_cast<SkinnedMeshRenderer&>(renderer).GetManagerIndex();
    if (manager != nullptr && index >= 0 && manager->GetBit(SkinnedMeshRendererManager::kDirty, index))
        manager->BuildRecord(index);
    return MakeContext(scene, label, 1, false);
}

struct PendingJobData
{
    SkinnedUpdateContext* context;
    const int32_t* indices;
    uint32_t count;
    uint32_t perJob;
};

void RefreshPendingRange(void* data, uint32_t job)
{
    PendingJobData& d = *static_cast<PendingJobData*>(data);
    SkinnedMeshRendererManager* manager = g_Manager;
    const uint32_t first = job * d.perJob;
    const uint32_t last = first + d.perJob < d.count ? first + d.perJob : d.count;
    for (uint32_t k = first; k < last; ++k)
    {
        SkinnedMeshRenderer* renderer = manager->GetRenderer(d.indices[k]);
        const SkinHierarchyRecord* record = manager->GetRecord(*renderer);
        Matrix4x4f world;
        AABB worldBounds, localBounds;
        uint32_t type;
        SkinnedMeshRendererManager::UpdateTransformInfoFromRecord(*renderer, *record, world, worldBounds, localBounds,
                                                                  type);
        ApplyRefresh(*d.context, *renderer, world, worldBounds, localBounds, type);
    }
}

// The finish step: the main list, then the renderers still pending this frame.
void DestroyContext(RendererUpdateContext* base, MemLabelId label)
{
    SkinnedUpdateContext* context = static_cast<SkinnedUpdateContext*>(base);
    SkinnedMeshRendererManager* manager = g_Manager;
    const uint32_t mainCount = context->mainCount.load(std::memory_order_acquire);
    for (uint32_t i = 0; i < mainCount && i < context->mainCapacity; ++i)
        RefreshOnMainThread(*context, *context->mainList[i]);
    if (context->hasPending && manager != nullptr)
    {
        dynamic_array<int32_t> onJobs(kMemTempAlloc);
        dynamic_array<int32_t> onMain(kMemTempAlloc);
        const dynamic_array<uint32_t>& pending = manager->GetBitWords(SkinnedMeshRendererManager::kBoundsPending);
        for (uint32_t w = 0; w < pending.size(); ++w)
        {
            uint32_t bits = pending[w];
            if (w < context->refreshedWords)
                bits &= ~context->refreshed[w].load(std::memory_order_relaxed);
            for (; bits != 0; bits &= bits - 1)
            {
                const int32_t index = int32_t(w * 32 + uint32_t(__builtin_ctz(bits)));
                SkinnedMeshRenderer* renderer = manager->GetRenderer(index);
                if (renderer == nullptr)
                    continue;
                if (manager->GetRecord(*renderer) == nullptr || renderer->IsAABBDirty())
                    onMain.push_back(index);
                else
                    onJobs.push_back(index);
            }
        }
        for (uint32_t i = 0; i < manager->GetCapacity(); ++i)
            manager->SetBit(SkinnedMeshRendererManager::kBoundsPending, int32_t(i), false);
        JobFence fence;
        PendingJobData data{context, onJobs.data(), uint32_t(onJobs.size()), 0};
        if (!onJobs.empty())
        {
            const uint32_t workers = uint32_t(GetJobQueueThreadCount()) + 1;
            data.perJob = (data.count + workers - 1) / workers;
            if (data.perJob == 0)
                data.perJob = 1;
            const uint32_t jobs = (data.count + data.perJob - 1) / data.perJob;
            ScheduleJobForEach(fence, &RefreshPendingRange, &data, jobs, nullptr);
        }
        for (int32_t index : onMain)
            RefreshOnMainThread(*context, *manager->GetRenderer(index));
        SyncFence(fence);
    }
    if (context->mainList != nullptr)
        QUARN_FREE(label, context->mainList);
    if (context->refreshed != nullptr)
        QUARN_FREE(label, context->refreshed);
    QUARN_DELETE(context, label);
}

void PrepareFrame(RendererScene*, int32_t)
{
    SkinnedMeshRendererManager* manager = g_Manager;
    if (manager == nullptr)
        return;
    for (uint32_t i = 0; i < manager->GetCapacity(); ++i)
        if (manager->GetBit(SkinnedMeshRendererManager::kInterested, int32_t(i)))
            manager->SetBit(SkinnedMeshRendererManager::kBoundsPending, int32_t(i), true);
}
} // namespace skinnedmanager_detail

uint32_t SkinRecordKeyHash(int32_t key)
{
    uint32_t h = uint32_t(key) * 4097u + 0x7ED55D16u;
    h = h ^ 0xC761C23Cu ^ (h >> 19);
    h = h * 33u + 0x165667B1u;
    h = (h + 0xD3A2646Cu) ^ (h << 9);
    h = h * 9u + 0xFD7046C5u;
    h = h ^ 0xB55A4F09u ^ (h >> 16);
    return h;
}

void SkinHierarchyRecord::ComputeNodeMatrices(const Matrix4x4f& base, Matrix4x4f* out) const
{
    if (nodeCount == 0)
        return;
    out[0] = base;
    for (uint32_t k = 1; k < nodeCount; ++k)
        MultiplyMatrices4x4(out[parent[k]], skinnedmanager_detail::TRSOf(*hierarchy, hierarchyNode[k]), out[k]);
}

// ---- the manager

SkinnedMeshRendererManager* SkinnedMeshRendererManager::Get()
{
    return skinnedmanager_detail::g_Manager;
}

void SkinnedMeshRendererManager::Create()
{
    if (skinnedmanager_detail::g_Manager != nullptr)
        return;
    skinnedmanager_detail::g_Manager = QUARN_NEW_ALIGNED(SkinnedMeshRendererManager, kMemDefault, 16)();
    skinnedmanager_detail::g_Manager->InstallHooks();
}

void SkinnedMeshRendererManager::Destroy()
{
    SkinnedMeshRendererManager* manager = skinnedmanager_detail::g_Manager;
    if (manager == nullptr)
        return;
    manager->RemoveHooks();
    skinnedmanager_detail::g_Manager = nullptr;
    QUARN_DELETE(manager, kMemDefault);
}

SkinnedMeshRendererManager::SkinnedMeshRendererManager()
    : m_Capacity(0), m_Next(0), m_RendererCount(0), m_FreeIndices(kMemDefault), m_BitCounts{0, 0, 0, 0, 0},
      m_Renderers(kMemDefault), m_Records(kMemDefault), m_NextInBucket(kMemDefault), m_SystemA(-1), m_SystemB(-1)
{
    for (dynamic_array<uint32_t>& bits : m_Bits)
        bits.set_memory_label(kMemDefault);
    for (int32_t& b : m_Buckets)
        b = -1;
}

SkinnedMeshRendererManager::~SkinnedMeshRendererManager()
{
    for (uint32_t i = 0; i < m_Capacity; ++i)
        if (m_Records[i] != nullptr)
        {
            QUARN_FREE(kMemDefault, m_Records[i]);
            m_Records[i] = nullptr;
        }
    for (uint32_t i = 0; i < m_Capacity; ++i)
        if (m_Renderers[i] != nullptr)
            m_Renderers[i]->SetManagerIndex(-1);
}

void SkinnedMeshRendererManager::InstallHooks()
{
    namespace d = skinnedmanager_detail;
    RendererUpdateTable::Create();
    if (RendererUpdateTable* table = RendererUpdateTable::Get())
        table->SetFrameHook(kRendererSkinnedMesh, &d::PrepareFrame);
    RegisterRendererUpdateCallbacks(kRendererSkinnedMesh, &d::UpdateSkinnedRenderers, &d::CreateContext,
                                    &d::CreateSingleContext, &d::DestroyContext);
    if (TransformHierarchyChangeDispatch* dispatch = TransformHierarchyChangeDispatch::Get())
    {
        m_SystemA = dispatch->RegisterSystem(1, &d::SystemACallback);
        m_SystemB = dispatch->RegisterSystem(15, &d::SystemBCallback);
    }
}

void SkinnedMeshRendererManager::RemoveHooks()
{
    if (RendererUpdateTable* table = RendererUpdateTable::Get())
        table->SetFrameHook(kRendererSkinnedMesh, nullptr);
    if (TransformHierarchyChangeDispatch* dispatch = TransformHierarchyChangeDispatch::Get())
    {
        if (m_SystemA >= 0)
            dispatch->UnregisterSystem(m_SystemA);
        if (m_SystemB >= 0)
            dispatch->UnregisterSystem(m_SystemB);
    }
    m_SystemA = m_SystemB = -1;
}

void SkinnedMeshRendererManager::Grow(uint32_t capacity)
{
    const uint32_t words = (capacity + 31) / 32;
    for (dynamic_array<uint32_t>& bits : m_Bits)
        bits.resize_initialized(words, 0u);
    m_Renderers.resize_initialized(capacity, nullptr);
    m_Records.resize_initialized(capacity, nullptr);
    m_NextInBucket.resize_initialized(capacity, -1);
    m_Capacity = capacity;
}

int32_t SkinnedMeshRendererManager::AllocateIndex()
{
    if (!m_FreeIndices.empty())
    {
        const int32_t index = m_FreeIndices.back();
        m_FreeIndices.pop_back();
        return index;
    }
    if (m_Next == m_Capacity)
        Grow(m_Capacity == 0 ? 1 : m_Capacity * 2);
    return int32_t(m_Next++);
}

void SkinnedMeshRendererManager::FreeIndex(int32_t index)
{
    for (int s = 0; s < kBitsetCount; ++s)
        SetBit(Bitset(s), index, false);
    m_Renderers[size_t(index)] = nullptr;
    m_Records[size_t(index)] = nullptr;
    m_NextInBucket[size_t(index)] = -1;
    m_FreeIndices.push_back(index);
}

bool SkinnedMeshRendererManager::GetBit(Bitset set, int32_t index) const
{
    if (index < 0 || uint32_t(index) >= m_Capacity)
        return false;
    return (m_Bits[set][size_t(index) / 32] >> (uint32_t(index) & 31)) & 1u;
}

void SkinnedMeshRendererManager::SetBit(Bitset set, int32_t index, bool value)
{
    if (index < 0 || uint32_t(index) >= m_Capacity)
        return;
    uint32_t& word = m_Bits[set][size_t(index) / 32];
    const uint32_t bit = 1u << (uint32_t(index) & 31);
    const bool was = (word & bit) != 0;
    if (was == value)
        return;
    if (value)
    {
        word |= bit;
        ++m_BitCounts[set];
    }
    else
    {
        word &= ~bit;
        --m_BitCounts[set];
    }
}

void SkinnedMeshRendererManager::RegisterRenderer(SkinnedMeshRenderer& renderer)
{
    if (renderer.GetManagerIndex() >= 0)
        return;
    const int32_t index = AllocateIndex();
    m_Renderers[size_t(index)] = &renderer;
    renderer.SetManagerIndex(index);
    ++m_RendererCount;
    SetBit(kDirty, index, true);
    SetBit(kOffscreen, index, renderer.GetUpdateWhenOffscreen());
    RefreshInterested(renderer);
}

void SkinnedMeshRendererManager::UnregisterRenderer(SkinnedMeshRenderer& renderer)
{
    const int32_t index = renderer.GetManagerIndex();
    if (index < 0)
        return;
    RemoveRecord(index);
    FreeIndex(index);
    --m_RendererCount;
    renderer.SetManagerIndex(-1);
}

void SkinnedMeshRendererManager::MarkChanged(SkinnedMeshRenderer& renderer)
{
    const int32_t index = renderer.GetManagerIndex();
    if (index < 0)
        return;
    SetBit(kDirty, index, true);
    RemoveRecord(index);
}

void SkinnedMeshRendererManager::SetVisible(SkinnedMeshRenderer& renderer, bool visible)
{
    SetBit(kVisible, renderer.GetManagerIndex(), visible);
    RefreshInterested(renderer);
}

void SkinnedMeshRendererManager::SetOffscreen(SkinnedMeshRenderer& renderer, bool offscreen)
{
    MarkChanged(renderer);
    SetBit(kOffscreen, renderer.GetManagerIndex(), offscreen);
    RefreshInterested(renderer);
}

void SkinnedMeshRendererManager::RefreshInterested(SkinnedMeshRenderer& renderer)
{
    const int32_t index = renderer.GetManagerIndex();
    if (index < 0)
        return;
    const bool interested = renderer.GetRootBone() != nullptr || GetBit(kVisible, index) || GetBit(kOffscreen, index);
    SetBit(kInterested, index, interested);
}

void SkinnedMeshRendererManager::SetLocalAABB(SkinnedMeshRenderer& renderer, const AABB& box)
{
    const int32_t index = renderer.GetManagerIndex();
    if (index >= 0 && m_Records[size_t(index)] != nullptr)
        m_Records[size_t(index)]->localAABB = box;
}

const SkinHierarchyRecord* SkinnedMeshRendererManager::GetRecord(const SkinnedMeshRenderer& renderer) const
{
    const int32_t index = renderer.GetManagerIndex();
    if (index < 0 || uint32_t(index) >= m_Capacity)
        return nullptr;
    return m_Records[size_t(index)];
}

uint32_t SkinnedMeshRendererManager::Bucket(int32_t key)
{
    return SkinRecordKeyHash(key) & 0x3FFu;
}

void SkinnedMeshRendererManager::InsertRecord(int32_t index, SkinHierarchyRecord* record)
{
    namespace d = skinnedmanager_detail;
    // Records change on the main thread only, outside the update jobs: scheduling the jobs
    // publishes them, and syncing their fence ends the jobs' reads before one is removed.
    m_Records[size_t(index)] = record;
    const uint32_t bucket = Bucket(record->key);
    bool keyKnown = false;
    for (int32_t i = m_Buckets[bucket]; i != -1; i = m_NextInBucket[size_t(i)])
        if (m_Records[size_t(i)] != nullptr && m_Records[size_t(i)]->key == record->key)
            keyKnown = true;
    if (!keyKnown)
        if (Transform* keyTransform = d::TransformOfObject(record->key))
            keyTransform->GetHierarchy()->SetSystemInterested(keyTransform->GetTransformAccess().index, m_SystemB, true);
    if (Transform* own = m_Renderers[size_t(index)]->GetOwnTransform())
        own->GetHierarchy()->SetSystemInterested(own->GetTransformAccess().index, m_SystemA, true);
    m_NextInBucket[size_t(index)] = m_Buckets[bucket];
    m_Buckets[bucket] = index;
}

void SkinnedMeshRendererManager::RemoveRecord(int32_t index)
{
    namespace d = skinnedmanager_detail;
    SkinHierarchyRecord* record = m_Records[size_t(index)];
    if (record == nullptr)
        return;
    const uint32_t bucket = Bucket(record->key);
    int32_t* link = &m_Buckets[bucket];
    while (*link != -1 && *link != index)
        link = &m_NextInBucket[size_t(*link)];
    if (*link == index)
        *link = m_NextInBucket[size_t(index)];
    m_NextInBucket[size_t(index)] = -1;
    bool keyLeft = false;
    for (int32_t i = m_Buckets[bucket]; i != -1; i = m_NextInBucket[size_t(i)])
        if (m_Records[size_t(i)] != nullptr && m_Records[size_t(i)]->key == record->key)
            keyLeft = true;
    if (!keyLeft)
        if (Transform* keyTransform = d::TransformOfObject(record->key))
            keyTransform->GetHierarchy()->SetSystemInterested(keyTransform->GetTransformAccess().index, m_SystemB, false);
    if (Transform* own = m_Renderers[size_t(index)] != nullptr ? m_Renderers[size_t(index)]->GetOwnTransform() : nullptr)
        own->GetHierarchy()->SetSystemInterested(own->GetTransformAccess().index, m_SystemA, false);
    m_Records[size_t(index)] = nullptr;
    QUARN_FREE(kMemDefault, record);
}

bool SkinnedMeshRendererManager::BuildRecord(int32_t index)
{
    namespace d = skinnedmanager_detail;
    SkinnedMeshRenderer* renderer = GetRenderer(index);
    if (renderer == nullptr || renderer->IsAABBDirty())
        return false;
    Transform* own = renderer->GetOwnTransform();
    if (own == nullptr)
        return false;
    Mesh* mesh = renderer->GetSharedMesh();
    const dynamic_array<PPtr<Transform>>& bones = renderer->GetBones();
    // Bones from an animator's skeleton are not kept as records: those renderers refresh on the
    // main thread through the animation module's hook.
    if (bones.empty() && mesh != nullptr && !mesh->GetSharedData().bindPose.empty() && renderer->HasAnimatorBinding())
        return false;
    TransformHierarchy* h = own->GetHierarchy();
    Transform& root = renderer->GetRootTransform();
    if (root.GetHierarchy() != h)
        return false;
    const uint32_t boneCount = uint32_t(bones.size());
    dynamic_array<int32_t> boneNodes(kMemTempAlloc);
    boneNodes.resize_initialized(boneCount, -1);
    for (uint32_t i = 0; i < boneCount; ++i)
        if (Transform* bone = bones[i].Dereference())
        {
            if (bone->GetHierarchy() != h)
                return false;
            boneNodes[i] = int32_t(bone->GetTransformAccess().index);
        }
    // The key: from the root upwards until every bone is below.
    int32_t keyNode = int32_t(root.GetTransformAccess().index);
    for (uint32_t i = 0; i < boneCount; ++i)
        while (boneNodes[i] >= 0 && keyNode != -1 && !d::IsBelow(*h, boneNodes[i], keyNode))
            keyNode = h->parentIndices[keyNode];
    if (keyNode < 0 || h->transforms[keyNode] == nullptr || !h->transforms[keyNode]->IsAttached())
        return false;
    const bool weights = mesh != nullptr && mesh->HasBoneWeights();
    const bool exact = renderer->GetUpdateWhenOffscreen() && (mesh == nullptr || weights);
    // Compact nodes, ancestors first.
    dynamic_array<uint32_t> nodes(kMemTempAlloc);
    dynamic_array<int32_t> compactOf(kMemTempAlloc);
    compactOf.resize_initialized(h->capacity, -1);
    nodes.push_back(0); // the world
    dynamic_array<uint32_t> chain(kMemTempAlloc);
    dynamic_array<uint32_t> boneCompact(kMemTempAlloc);
    boneCompact.resize_initialized(boneCount, 0);
    bool anyBone = false;
    for (uint32_t i = 0; i < boneCount; ++i)
    {
        if (boneNodes[i] < 0)
            continue;
        anyBone = true;
        chain.clear();
        for (int32_t n = boneNodes[i]; n != -1 && compactOf[size_t(n)] < 0; n = h->parentIndices[n])
            chain.push_back(uint32_t(n));
        for (size_t k = chain.size(); k > 0; --k)
        {
            compactOf[chain[k - 1]] = int32_t(nodes.size());
            nodes.push_back(chain[k - 1]);
        }
        boneCompact[i] = uint32_t(compactOf[size_t(boneNodes[i])]);
    }
    // Boxes of the bones (exact bounds only).
    dynamic_array<uint32_t> boxNodes(kMemTempAlloc);
    dynamic_array<AABB> boxes(kMemTempAlloc);
    if (exact && weights)
    {
        const int highest = mesh->GetHighestBoneIndex();
        if (highest < 0 || uint32_t(highest) >= boneCount)
            return false;
        const dynamic_array<MinMaxAABB>& bounds = mesh->GetCachedBonesBounds();
        if (bounds.size() != boneCount)
            return false;
        const float inf = std::numeric_limits<float>::infinity();
        for (uint32_t i = 0; i < boneCount; ++i)
        {
            const MinMaxAABB& b = bounds[i];
            if ((b.min.x == inf && b.min.y == inf && b.min.z == inf) ||
                (b.max.x == -inf && b.max.y == -inf && b.max.z == -inf))
                continue;
            boxNodes.push_back(boneCompact[i]);
            boxes.push_back(AABB((b.min + b.max) * 0.5f, (b.max - b.min) * 0.5f));
        }
    }
    // One block: header, then the arrays.
    const uint32_t nodeCount = uint32_t(nodes.size());
    const uint32_t boxCount = uint32_t(boxes.size());
    const size_t header = (sizeof(SkinHierarchyRecord) + 15) & ~size_t(15);
    const size_t words = size_t(nodeCount) * 2 + boneCount + boxCount;
    const size_t boxOffset = (header + words * 4 + 15) & ~size_t(15);
    uint8_t* block = static_cast<uint8_t*>(QUARN_MALLOC(kMemDefault, boxOffset + boxCount * sizeof(AABB)));
    SkinHierarchyRecord* record = new (block) SkinHierarchyRecord();
    uint32_t* w = reinterpret_cast<uint32_t*>(block + header);
    record->parent = w;
    record->hierarchyNode = w + nodeCount;
    record->boneNode = w + 2 * nodeCount;
    record->boxNode = w + 2 * nodeCount + boneCount;
    record->boxes = reinterpret_cast<AABB*>(block + boxOffset);
    record->parent[0] = 0;
    record->hierarchyNode[0] = 0;
    for (uint32_t k = 1; k < nodeCount; ++k)
    {
        record->hierarchyNode[k] = nodes[k];
        const int32_t p = h->parentIndices[nodes[k]];
        record->parent[k] = p >= 0 && compactOf[size_t(p)] > 0 ? uint32_t(compactOf[size_t(p)]) : 0;
    }
    for (uint32_t i = 0; i < boneCount; ++i)
        record->boneNode[i] = boneCompact[i];
    for (uint32_t i = 0; i < boxCount; ++i)
    {
        record->boxNode[i] = boxNodes[i];
        record->boxes[i] = boxes[i];
    }
    record->animatorDriven = 0;
    record->rigidDrawing = mesh == nullptr || weights || renderer->GetCloth() != nullptr ? 1 : 0;
    record->multiBone = renderer->GetBonesPerVertex() != 1 ? 1 : 0;
    record->anyBoneFound = anyBone ? 1 : 0;
    record->exactBounds = exact ? 1 : 0;
    record->key = h->transforms[keyNode]->GetGameObject().GetInstanceID();
    record->hierarchy = h;
    record->ownNode = int32_t(own->GetTransformAccess().index);
    record->rootNode = int32_t(root.GetTransformAccess().index);
    record->nodeCount = nodeCount;
    record->boneCount = boneCount;
    record->boxCount = boxCount;
    record->localAABB = renderer->GetStoredAABB();
    InsertRecord(index, record);
    SetBit(kDirty, index, false);
    return true;
}

void SkinnedMeshRendererManager::OnOwnTransformChanged(const TransformHierarchy* hierarchy, uint32_t node)
{
    if (SkinnedMeshRenderer* renderer = skinnedmanager_detail::RendererOf(hierarchy->transforms[node]))
        MarkChanged(*renderer);
}

void SkinnedMeshRendererManager::OnKeyHierarchyChanged(TransformHierarchy* hierarchy, uint32_t node)
{
    Transform* transform = hierarchy->transforms[node];
    if (transform == nullptr || !transform->IsAttached())
        return;
    const int32_t key = transform->GetGameObject().GetInstanceID();
    const uint32_t bucket = Bucket(key);
    dynamic_array<int32_t> matches(kMemTempAlloc);
    for (int32_t i = m_Buckets[bucket]; i != -1; i = m_NextInBucket[size_t(i)])
        if (m_Records[size_t(i)] != nullptr && m_Records[size_t(i)]->key == key)
            matches.push_back(i);
    for (int32_t i : matches)
    {
        SetBit(kDirty, i, true);
        RemoveRecord(i);
    }
    hierarchy->SetSystemInterested(node, m_SystemB, false);
}

void SkinnedMeshRendererManager::UpdateTransformInfoFromRecord(SkinnedMeshRenderer& renderer,
                                                               const SkinHierarchyRecord& record, Matrix4x4f& world,
                                                               AABB& worldBounds, AABB& localBounds,
                                                               uint32_t& transformType)
{
    namespace d = skinnedmanager_detail;
    // The root's values are read from its hierarchy, which no job changes while these run.
    const Transform& root = *record.hierarchy->transforms[record.rootNode];
    const Matrix4x4f full = root.GetLocalToWorldMatrix();
    const Quaternionf rotation = root.GetRotation();
    const uint32_t rootType = root.GetTransformType();
    Matrix4x4f rigid;
    rigid.SetTR(full.GetPosition(), rotation);
    Matrix4x4f correction;
    correction.SetIdentity();
    if (rootType != 0 && !record.rigidDrawing)
    {
        world = full;
        transformType = rootType;
    }
    else
    {
        world = rigid;
        transformType = rootType & 4u;
        if (rootType != 0)
        {
            Matrix4x4f inverseRigid;
            inverseRigid.SetTRInverse(full.GetPosition(), rotation);
            MultiplyMatrices4x4(inverseRigid, full, correction);
        }
    }
    if (record.multiBone)
        transformType |= 2u;
    if (record.exactBounds)
    {
        d::NodeScratch nodes(record.nodeCount > 0 ? record.nodeCount : 1);
        Matrix4x4f identity;
        identity.SetIdentity();
        record.ComputeNodeMatrices(identity, nodes.data);
        MinMaxAABB box;
        for (uint32_t i = 0; i < record.boxCount; ++i)
        {
            const AABB b = d::TransformAABB(record.boxes[i], nodes.data[record.boxNode[i]]);
            box.Encapsulate(b.GetMin());
            box.Encapsulate(b.GetMax());
        }
        if (record.boxCount == 0)
            box = MinMaxAABB(world.GetPosition(), world.GetPosition());
        worldBounds = AABB((box.min + box.max) * 0.5f, (box.max - box.min) * 0.5f);
        Matrix4x4f inverseRigid;
        inverseRigid.SetTRInverse(full.GetPosition(), rotation);
        localBounds = d::TransformAABB(worldBounds, inverseRigid);
        (void)renderer;
        return;
    }
    localBounds = d::TransformAABB(record.localAABB, correction);
    worldBounds = d::TransformAABB(record.localAABB, full);
}

void SkinnedMeshRendererManager::LatchMotionVectors(SkinnedMeshRenderer& renderer, const Matrix4x4f&, int32_t frame)
{
    // The previous matrix follows the renderer update's own rule; the skinned buffers swap once
    // a frame so that the previous frame's vertices stay readable for motion vectors.
    if (renderer.GetLatchedFrame() == frame)
        return;
    if (renderer.GetSkinnedMotionVectors() && renderer.GetLatchedFrame() != -1)
        renderer.SwapSkinnedBuffers();
    renderer.SetLatchedFrame(frame);
}

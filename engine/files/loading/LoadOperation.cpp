#include "engine/files/loading/LoadOperation.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/Object.h"
#include "engine/object/serialize/PersistentManager.h"

static_assert(sizeof(LoadOperation::UploadItem) == 24, "an upload item is 24 bytes");

namespace load_operation_detail
{
// Classes integrated while the loading thread goes on: their main-thread work is the largest.
bool IntegratesEarly(const Object& object)
{
    return object.IsDerivedFrom(&TypeStorage::AnimationClip) || object.IsDerivedFrom(&TypeStorage::Texture) ||
           object.IsDerivedFrom(&TypeStorage::AudioClip) || object.IsDerivedFrom(&TypeStorage::Mesh);
}

bool BudgetLeft(uint64_t start, int budgetMs)
{
    return PreloadManagerNow() - start < uint64_t(budgetMs < 0 ? 0 : budgetMs) * 1000000ull;
}
} // namespace load_operation_detail

LoadOperation::LoadOperation(MemLabelId label)
    : PreloadManagerOperation(label), m_InstanceIDs(label), m_ObjectQueue(label, 4096), m_UploadQueue(label, 32768)
{
}

LoadOperation::~LoadOperation() = default;

void LoadOperation::ObjectLoaded(Object* object, void* self)
{
    if (object == nullptr)
        return;
    LoadOperation& operation = *static_cast<LoadOperation*>(self);
    PreloadManagerHooks& hooks = GetPreloadManagerHooks();
    UploadItem item;
    if (hooks.pendingTextureUpload != nullptr && object->IsDerivedFrom(&TypeStorage::Texture) &&
        hooks.pendingTextureUpload(*object, item.upload))
    {
        item.instanceID = object->GetInstanceID();
        operation.m_UploadQueue.Push(item);
    }
    else if (load_operation_detail::IntegratesEarly(*object))
        operation.m_ObjectQueue.Push(object->GetInstanceID());
}

void LoadOperation::RunOnLoadingThread()
{
    PreloadManagerHooks& hooks = GetPreloadManagerHooks();
    if (hooks.proceduralMaterialsExist != nullptr && hooks.proceduralMaterialsExist() &&
        hooks.proceduralLoadStarted != nullptr)
        hooks.proceduralLoadStarted();
    LoadProgress progress;
    progress.progress = GetProgressTarget();
    progress.weight = 0.9f;
    progress.total = int(m_InstanceIDs.size());
    progress.done = 0;
    progress.AddCallback(&LoadOperation::ObjectLoaded, this);
    PersistentManager& persistent = GetPersistentManager();
    persistent.LoadObjects(m_InstanceIDs.data(), int(m_InstanceIDs.size()), &progress, false);
    dynamic_array<int32_t> waiting(kMemTempAlloc);
    persistent.MoveLoadedObjectsToIntegrationQueue(waiting);
    for (int32_t id : waiting)
        m_ObjectQueue.Push(id);
    m_InstanceIDs.clear_dealloc();
    SetProgress(1.0f);
}

bool LoadOperation::IntegrateQueues(int budgetMs)
{
    using load_operation_detail::BudgetLeft;
    if (m_UploadQueue.Empty() && m_ObjectQueue.Empty())
        return true;
    PersistentManager& persistent = GetPersistentManager();
    PreloadManagerHooks& hooks = GetPreloadManagerHooks();
    const uint64_t start = PreloadManagerNow();
    while (BudgetLeft(start, budgetMs))
    {
        UploadItem* item = m_UploadQueue.Peek();
        if (item == nullptr)
            break;
        if ((hooks.textureUploadFinished != nullptr && !hooks.textureUploadFinished(item->upload)) ||
            !persistent.TryLockIntegrationMutex())
            return false;
        persistent.IntegrateObjectAndUnlockIntegrationMutex(item->instanceID);
        m_UploadQueue.Pop();
    }
    while (BudgetLeft(start, budgetMs))
    {
        int32_t* id = m_ObjectQueue.Peek();
        if (id == nullptr)
            break;
        if (!persistent.TryLockIntegrationMutex())
            return false;
        persistent.IntegrateObjectAndUnlockIntegrationMutex(*id);
        m_ObjectQueue.Pop();
    }
    return m_UploadQueue.Empty() && m_ObjectQueue.Empty();
}

bool LoadOperation::IntegrateSlice(int budgetMs)
{
    if (!IntegrateQueues(budgetMs))
        return false;
    PreloadManagerHooks& hooks = GetPreloadManagerHooks();
    if (hooks.proceduralMaterialsExist != nullptr && hooks.proceduralMaterialsExist() &&
        hooks.proceduralMaterialsPending != nullptr)
        return !hooks.proceduralMaterialsPending();
    return true;
}

void LoadOperation::CompleteOnMainThread()
{
    m_ObjectQueue.Clear();
    m_UploadQueue.Clear();
}

#pragma once
// The preload operation that reads a list of objects through the persistent manager on the
// loading thread and integrates them on the main thread from two lock-free queues: textures
// whose pixels are being uploaded first, then every other object.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/files/loading/IntegrationQueue.h"
#include "engine/files/loading/PreloadManager.h"

class Object;

class LoadOperation : public PreloadManagerOperation
{
public:
    explicit LoadOperation(MemLabelId label);
    ~LoadOperation() override;

    void RunOnLoadingThread() override;
    bool IntegrateSlice(int budgetMs) override;
    void CompleteOnMainThread() override;

    dynamic_array<int32_t>& GetInstanceIDs() { return m_InstanceIDs; }

    struct UploadItem
    {
        uint64_t upload[2];
        int32_t instanceID;
    };

protected:
    // Integrates from both queues until the budget is used; true when both are empty.
    bool IntegrateQueues(int budgetMs);
    static void ObjectLoaded(Object* object, void* self);

    dynamic_array<int32_t> m_InstanceIDs;
    IntegrationQueue<int32_t> m_ObjectQueue;
    IntegrationQueue<UploadItem> m_UploadQueue;
};

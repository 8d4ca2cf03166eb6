#include "engine/scripting/behaviour/ExecutionOrderTable.h"

#include "engine/object/AwakeFromLoadQueue.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/Object.h"
#include "engine/object/Type.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"

namespace executionordertable_detail
{
struct Pair
{
    int8_t category;
    int32_t order;
};
// Indexed by runtime type index; every type starts as {16, 0}.
Pair gPairs[kMaxRuntimeTypeCount];
bool gCreated = false;

Pair* Find(const Type* type)
{
    if (type == nullptr || !type->IsRegistered() || type->GetRuntimeTypeIndex() >= kMaxRuntimeTypeCount)
        return nullptr;
    return &gPairs[type->GetRuntimeTypeIndex()];
}
} // namespace executionordertable_detail

void ExecutionOrderTable::Create()
{
    using namespace executionordertable_detail;
    for (Pair& p : gPairs)
        p = Pair{int8_t(kExecutionOrderCategoryNotSet), 0};
    gCreated = true;
    AwakeFromLoadQueueOrderHooks hooks;
    hooks.getQueueCategory = GetQueueCategory;
    hooks.getInstanceExecutionOrder = GetInstanceExecutionOrder;
    SetAwakeFromLoadQueueOrderHooks(hooks);
}

void ExecutionOrderTable::Destroy()
{
    executionordertable_detail::gCreated = false;
    SetAwakeFromLoadQueueOrderHooks(AwakeFromLoadQueueOrderHooks());
}

void ExecutionOrderTable::Set(const Type* type, int category, int order)
{
    using namespace executionordertable_detail;
    if (Pair* p = Find(type))
        *p = Pair{int8_t(category), order};
}

int GetQueueCategory(const Type* type)
{
    const executionordertable_detail::Pair* p = executionordertable_detail::Find(type);
    return p != nullptr ? p->category : kExecutionOrderCategoryNotSet;
}

int GetInstanceExecutionOrder(int32_t instanceID)
{
    Object* object = FindObjectInInstanceIDMap(instanceID);
    if (object == nullptr)
        return 0;
    if (object->GetType() == &TypeStorage::ManagedBehaviour)
    {
        ManagedScriptCache* cache = static_cast<ManagedBehaviour*>(object)->GetScriptCache();
        return cache != nullptr ? cache->executionOrder : 0;
    }
    const executionordertable_detail::Pair* p = executionordertable_detail::Find(object->GetType());
    return p != nullptr ? p->order : 0;
}

bool CompareExecutionOrder(int32_t a, int32_t b)
{
    return GetInstanceExecutionOrder(a) < GetInstanceExecutionOrder(b);
}

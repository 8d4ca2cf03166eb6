#include "engine/files/scenes/LevelGameManagers.h"

#include "engine/core/log/Log.h"
#include "engine/object/AwakeFromLoadQueue.h"
#include "engine/object/GameManager.h"
#include "engine/object/Object.h"
#include "engine/object/Type.h"
#include "engine/files/scenes/RuntimeSceneManager.h"

void AssignLevelGameManagers(Scene& scene, AwakeFromLoadQueue& queue)
{
    for (int slot = Scene::kFirstManagerSlot; slot < Scene::kFirstManagerSlot + Scene::kManagerCount; ++slot)
        scene.SetManagerID(slot, 0);
    const dynamic_array<AwakeFromLoadQueue::Item>& managers = queue.GetBucket(AwakeFromLoadQueue::kManagerBucket);
    for (int slot = Scene::kFirstManagerSlot; slot < Scene::kFirstManagerSlot + Scene::kManagerCount; ++slot)
    {
        const Type* type = GetGameManagerTable().types[slot];
        if (type == nullptr)
            continue;
        for (const AwakeFromLoadQueue::Item& item : managers)
        {
            if (item.type != type)
                continue;
            const int32_t current = scene.GetManagerID(slot);
            if (current != 0 && FindObjectInInstanceIDMap(current) != nullptr)
            {
                ErrorStringMsg("Multiple managers are loaded of type: %s", type->GetName());
                continue;
            }
            scene.SetManagerID(slot, type->IsDerivedFrom(TypeOf<LevelGameManager>()) ? item.instanceID : 0);
        }
    }
    for (int slot = Scene::kFirstManagerSlot; slot < Scene::kFirstManagerSlot + Scene::kManagerCount; ++slot)
    {
        const int32_t current = scene.GetManagerID(slot);
        if (current != 0 && FindObjectInInstanceIDMap(current) != nullptr)
            continue;
        const Type* type = GetGameManagerTable().types[slot];
        Object* made = Object::Produce(type, 0, kMemBaseObject, 0);
        if (made == nullptr)
        {
            scene.SetManagerID(slot, 0);
            continue;
        }
        made->Reset();
        made->PostLoad(kDefaultAwakeFromLoad);
        made->SetName(type->GetName());
        scene.SetManagerID(slot, made->GetInstanceID());
    }
}

void AssignDefaultLevelGameManagers(Scene& scene)
{
    AwakeFromLoadQueue empty(kMemTempAlloc);
    AssignLevelGameManagers(scene, empty);
}

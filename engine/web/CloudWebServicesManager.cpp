#include "engine/web/CloudWebServicesManager.h"

#include <algorithm>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/object/ClassTypes.h"
#include "engine/player/ModuleCallbacks.h"
#include "engine/player/PlayerLoop.h"
#include "engine/web/CloudServiceInstance.h"

namespace cloudmanager_detail {
void RegisterCloudWebServicesManagerClass(void*)
{
    CloudWebServicesManager::RegisterClassImplementation();
}
RegisterRuntimeInitializeAndCleanup g_CloudWebServicesManagerRegistration(RegisterCloudWebServicesManagerClass, nullptr);

void NoOpHook()
{
}
} // namespace cloudmanager_detail

CloudWebServicesManager::CloudWebServicesManager(MemLabelId label) : GlobalGameManager(label)
{
}

CloudWebServicesManager::~CloudWebServicesManager()
{
    if (PlayerLoopCallbacks[kUpdateCloudWebServices] == &CloudWebServicesManager::Update)
        PlayerLoopCallbacks[kUpdateCloudWebServices] = nullptr;
    // Taken out first, so that an instance's own clean-up does not edit the map while it is walked.
    auto taken = services;
    services.clear();
    updateList.clear();
    for (auto& entry : taken)
        entry.second->Release();
}

Object* CloudWebServicesManager::Produce(MemLabelId label, int)
{
    CloudWebServicesManager* manager = QUARN_NEW(CloudWebServicesManager, label)(label);
    PlayerLoopCallbacks[kUpdateCloudWebServices] = &CloudWebServicesManager::Update;
    return manager;
}

const Type* CloudWebServicesManager::GetTypeRecord() const
{
    return &TypeStorage::CloudWebServicesManager;
}

const Type* CloudWebServicesManager::GetTypeStatic()
{
    return &TypeStorage::CloudWebServicesManager;
}

void CloudWebServicesManager::RegisterClassImplementation()
{
    ClassImplementation implementation;
    implementation.factory = &CloudWebServicesManager::Produce;
    implementation.size = int32_t(sizeof(CloudWebServicesManager));
    SetClassImplementation(TypeStorage::CloudWebServicesManager, implementation);
}

CloudWebServicesManager::Instance* CloudWebServicesManager::GetCloudService(int32_t type)
{
    auto it = services.find(type);
    if (it != services.end())
        return it->second;
    if (type != QuarnEngine::CloudWebService::kCloudServiceAnalytics &&
        type != QuarnEngine::CloudWebService::kCloudServiceEditor)
        return nullptr;
    Instance* instance = QUARN_NEW(Instance, kMemCloudService)(type);
    services[type] = instance;
    return instance;
}

void CloudWebServicesManager::Update()
{
    if (CloudWebServicesManager* manager = GetCloudWebServicesManagerPtr())
        manager->UpdateInstances();
}

void CloudWebServicesManager::UpdateInstances()
{
    for (auto it = updateList.begin(); it != updateList.end();)
    {
        if ((*it)->Update())
            it = updateList.erase(it);
        else
            ++it;
    }
}

void CloudWebServicesManager::AddToUpdateList(Instance* instance)
{
    updateList.push_back(instance);
}

void CloudWebServicesManager::RemoveFromUpdateList(Instance* instance)
{
    updateList.remove(instance);
}

void CloudWebServicesManager::EraseService(int32_t type, Instance* instance)
{
    auto it = services.find(type);
    if (it != services.end() && it->second == instance)
        services.erase(it);
}

CloudWebServicesManager* GetCloudWebServicesManagerPtr()
{
    return static_cast<CloudWebServicesManager*>(GetGameManager(kCloudWebServicesManagerSlot));
}

void RegisterCloudWebServicesModule(ModuleCallbacks& callbacks)
{
    callbacks.initialize.Register(&cloudmanager_detail::NoOpHook);
    callbacks.initializeLate.Register(&cloudmanager_detail::NoOpHook);
    callbacks.cleanup.Register(&cloudmanager_detail::NoOpHook);
}

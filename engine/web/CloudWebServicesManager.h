#pragma once
// The project-wide manager of the cloud service instances (class 301, manager slot 19): one
// instance per service type, updated once per frame from player-loop slot 10.
#include <cstdint>
#include <list>
#include <map>
#include "engine/core/memory/STLAllocator.h"
#include "engine/object/GameManager.h"

struct ModuleCallbacks;

namespace QuarnEngine { namespace CloudWebService {
class CloudServiceInstance;
}}

class CloudWebServicesManager : public GlobalGameManager
{
public:
    typedef QuarnEngine::CloudWebService::CloudServiceInstance Instance;

    explicit CloudWebServicesManager(MemLabelId label);
    ~CloudWebServicesManager() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    static void RegisterClassImplementation();
    // The registry's factory: constructs the manager and installs Update in player-loop slot 10.
    static Object* Produce(MemLabelId label, int mode);

    // Types 1 and 2 only; the instance stays owned by the manager (take a reference to keep it).
    Instance* GetCloudService(int32_t type);
    // Main thread, once per frame.
    static void Update();
    void UpdateInstances();

    void AddToUpdateList(Instance* instance);
    void RemoveFromUpdateList(Instance* instance);
    void EraseService(int32_t type, Instance* instance);
    size_t GetUpdateListSize() const { return updateList.size(); }

    std::map<int32_t, Instance*, std::less<int32_t>, stl_allocator<std::pair<const int32_t, Instance*>, kMemCloudService>>
        services;
    std::list<Instance*, stl_allocator<Instance*, kMemCloudService>> updateList;
};

// The manager in slot 19, or null.
CloudWebServicesManager* GetCloudWebServicesManagerPtr();
// One no-op hook in each of the first three module lists.
void RegisterCloudWebServicesModule(ModuleCallbacks& callbacks);

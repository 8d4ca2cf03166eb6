#pragma once
// The object model with the network classes for the network's fuzz and benchmark programs, then
// a network manager in its slot. Once per program.
#include <cstdarg>
#include "engine/core/log/Log.h"
#include "engine/network/NetworkManager.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameManager.h"
#include "engine/object/GameObject.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/clone/GameObjectTransfer.h"
#include "engine/object/serialize/BehaviourTransfer.h"
#include "engine/object/serialize/TransformTransfer.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformChangeDispatch.h"

inline NetworkManager* StartNetworkProgram(bool (*console)(int, const char*, va_list))
{
    InitializeObjectModelRuntime();
    SetGameObjectClassImplementation();
    SetTransformClassImplementations();
    SetBehaviourClassImplementation();
    RegisterNetworkClasses();
    RegisterAndNumberNativeClasses();
    GetTypeRegistry()->InitializeAllClasses();
    InstallTransformTransfers();
    InstallBehaviourTransfers();
    InstallGameObjectTransfers();
    CreateTransformDispatches();
    SetConsoleHook(console);
    NetworkManager* manager = static_cast<NetworkManager*>(
        Object::Produce(&TypeStorage::NetworkManager, 0, kMemBaseObject, kCreateObjectDefault));
    manager->Reset();
    SetManagerPtr(kNetworkManagerSlot, manager);
    return manager;
}

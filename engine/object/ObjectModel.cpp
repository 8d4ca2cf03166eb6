#include "engine/object/ObjectModel.h"

#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameManager.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/TypeRegistry.h"

void InitializeObjectModelRuntime()
{
    if (GetTypeRegistry() != nullptr)
        return;
    CreateEventManagerPool();
    SetTypeRegistry(QUARN_NEW(TypeRegistry, kMemBaseObject)(&GetRuntimeTypeArray()));
    CreateInstanceIDToObjectMap();
    RegisterObjectType(*GetTypeRegistry());
}

void CleanupObjectModelRuntime()
{
    DestroyInstanceIDToObjectMap();
    TypeRegistry* registry = GetTypeRegistry();
    SetTypeRegistry(nullptr);
    QUARN_DELETE(registry, kMemBaseObject);
    DestroyEventManagerPool();
}

void RegisterAndNumberNativeClasses()
{
    TypeRegistry& registry = *GetTypeRegistry();
    EnsureMessagesDeclared();
    RegisterAllNativeClasses(registry);
    registry.AssignRuntimeTypeIndices();
    GetMessageHandler().Initialize(&registry);
    ResolveManagerTypes();
}

namespace
{
void InitializeObjectModelStep(void*)
{
    InitializeObjectModelRuntime();
}
void CleanupObjectModelStep(void*)
{
    CleanupObjectModelRuntime();
}
RegisterRuntimeInitializeAndCleanup gObjectModelStep(InitializeObjectModelStep, CleanupObjectModelStep, 0);
} // namespace

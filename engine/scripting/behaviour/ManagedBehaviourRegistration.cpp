// The ManagedBehaviour class's registration and the hooks lower modules leave for it.
#include <algorithm>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/clone/CloneObject.h"
#include "engine/object/serialize/SerializedFile.h"
#include "engine/player/services/ComponentRules.h"
#include "engine/player/services/UnusedAssetCollector.h"
#include "engine/core/log/CallbackArray.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/ScriptingCollectorRoots.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/behaviour/Coroutine.h"
#include "engine/scripting/behaviour/ExecutionOrderTable.h"
#include "engine/scripting/behaviour/LazyScriptCache.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"

namespace managedbehaviourregistration_detail
{
Object* ProduceManagedBehaviour(MemLabelId label, int)
{
    return QUARN_NEW_ALIGNED(ManagedBehaviour, label, 16)(label);
}

ManagedBehaviour* AsBehaviour(Object* object)
{
    return object != nullptr && object->GetType() == &TypeStorage::ManagedBehaviour
               ? static_cast<ManagedBehaviour*>(object)
               : nullptr;
}

void SetupBehaviourScript(Object& behaviour, int32_t scriptInstanceID, Object* script)
{
    if (ManagedBehaviour* b = AsBehaviour(&behaviour))
        b->SetScriptResolved(scriptInstanceID, script, nullptr, false);
}

int32_t GetBehaviourScriptInstanceID(Object& behaviour)
{
    ManagedBehaviour* b = AsBehaviour(&behaviour);
    return b != nullptr ? b->GetScriptInstanceID() : 0;
}

void PrepareClone(Object& clone, Object& source)
{
    ManagedBehaviour* c = AsBehaviour(&clone);
    ManagedBehaviour* s = AsBehaviour(&source);
    if (c != nullptr && s != nullptr)
        c->CopyScriptFrom(*s);
}

bool AssignScriptToBehaviour(Component* behaviour, Object* script, ScriptingClassPtr klass)
{
    ManagedBehaviour* b = AsBehaviour(behaviour);
    if (b == nullptr)
        return true;
    const int32_t id = b->GetInstanceID();
    if (script != nullptr)
        b->SetScript(script->GetInstanceID(), nullptr);
    else
        b->SetClass(klass, nullptr);
    return FindObjectInInstanceIDMap(id) == b;
}

ScriptingClassPtr GetBehaviourClass(Component* behaviour)
{
    ManagedBehaviour* b = AsBehaviour(behaviour);
    return b != nullptr && b->HasInstance() ? b->GetClass() : nullptr;
}

void MarkManagedBehaviour(Object* object, GenericSlowGarbageCollector& collector)
{
    ManagedBehaviour* b = AsBehaviour(object);
    if (b == nullptr)
        return;
    if (MarkObjectReachableFunction mark = GetMarkObjectReachableFunction())
        mark(b->GetScriptInstanceID(), collector);
    // What its script's serialized fields refer to (shaders, materials, assets) is reachable
    // through it: without this a scene loaded in single mode lost them to the pass that follows
    // its load.
    b->Transfer(collector.GetTransfer());
}

void UnloadManagedBehaviour(Object* object)
{
    if (ManagedBehaviour* b = AsBehaviour(object))
        b->DisableScriptableObjectForUnload();
}

// The scripting managers fill their hook tables from scratch when the runtime starts: the
// behaviour's entries are put back once the script assemblies are loaded.
void ReinstallAfterAssemblyLoad()
{
    InstallManagedBehaviourHooks();
}
} // namespace managedbehaviourregistration_detail

void ManagedBehaviour::InitializeClass()
{
    GetMessageHandler().RegisterAllMessagesHandler(&TypeStorage::ManagedBehaviour, ManagedBehaviour::HandleMessage,
                                                   ManagedBehaviour::CanHandleMessage);
    CreateLazyScriptCache();
    ExecutionOrderTable::Create();
    RegisterCoroutineReleaseBinding();
    InstallManagedBehaviourHooks();
    SetManagedBehaviourClassInitialized(true);
    RegisterManagedBehaviourAnimationBinding();
    GetDidLoadScriptAssembliesCallbacks().Unregister(&managedbehaviourregistration_detail::ReinstallAfterAssemblyLoad);
    GetDidLoadScriptAssembliesCallbacks().Register(&managedbehaviourregistration_detail::ReinstallAfterAssemblyLoad);
}

void ManagedBehaviour::CleanupClass()
{
    GetDidLoadScriptAssembliesCallbacks().Unregister(&managedbehaviourregistration_detail::ReinstallAfterAssemblyLoad);
    DestroyLazyScriptCache();
    ExecutionOrderTable::Destroy();
    DestroyManagedBehaviourAnimationBinding();
    SetManagedBehaviourClassInitialized(false);
}

void RegisterManagedBehaviourNativeClass()
{
    ClassImplementation implementation;
    implementation.factory = managedbehaviourregistration_detail::ProduceManagedBehaviour;
    implementation.size = int32_t(sizeof(ManagedBehaviour));
    implementation.initializeClass = ManagedBehaviour::InitializeClass;
    implementation.cleanupClass = ManagedBehaviour::CleanupClass;
    SetClassImplementation(TypeStorage::ManagedBehaviour, implementation);
}

void InstallManagedBehaviourHooks()
{
    using namespace managedbehaviourregistration_detail;
    ManagedBehaviourScriptHooks scriptHooks = GetManagedBehaviourScriptHooks();
    scriptHooks.setupBehaviourScript = SetupBehaviourScript;
    scriptHooks.getBehaviourScriptInstanceID = GetBehaviourScriptInstanceID;
    SetManagedBehaviourScriptHooks(scriptHooks);

    SetPrepareScriptCloneFunction(PrepareClone);

    ComponentRuleScriptHooks rules = GetComponentRuleScriptHooks();
    rules.assignScriptToBehaviour = AssignScriptToBehaviour;
    rules.getBehaviourClass = GetBehaviourClass;
    SetComponentRuleScriptHooks(rules);

    UnusedAssetCollectorHooks collector = GetUnusedAssetCollectorHooks();
    collector.markManagedBehaviour = MarkManagedBehaviour;
    collector.unloadManagedBehaviour = UnloadManagedBehaviour;
    // What scripts hold (the Lua bridge's object maps, statics, C++ handles) stays loaded.
    collector.markFromManagedStatics = MarkFromManagedRoots;
    collector.settleManagedRoots = SettleManagedRoots;
    SetUnusedAssetCollectorHooks(collector);
}

void DisableAllBehavioursForShutdown()
{
    InstanceIDArray ids;
    FindInstanceIDsOfType(&TypeStorage::ManagedBehaviour, ids, false);
    std::stable_sort(ids.begin(), ids.end(), CompareExecutionOrder);
    for (int32_t id : ids)
    {
        ManagedBehaviour* b = managedbehaviourregistration_detail::AsBehaviour(FindObjectInInstanceIDMap(id));
        if (b == nullptr)
            continue;
        if (b->GetGameObjectPtr() == nullptr)
            b->DisableScriptableObjectForUnload();
        else
            b->SetEnabled(false);
    }
}

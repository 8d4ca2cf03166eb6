#pragma once
// The object model and managed runtime started once for the benchmarks that drive meshes through
// their managed wrappers; `registerCalls` adds the program's internal calls. Also the wall-clock
// timer the ratio benchmarks share.
#include <chrono>
#include "engine/core/threads/Thread.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/TextAsset.h"
#include "engine/scripting/api/ApiRegistration.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ScriptingApiFoundations.h"
#include "engine/scripting/bindings/CoreBindings.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"

namespace benchmeshscripting
{
inline void StartMeshScriptingWorld(void (*registerCalls)())
{
    static bool started = [registerCalls] {
        Thread::mainThreadId = Thread::GetCurrentThreadID();
        InitializeObjectModelRuntime();
        SetTransformClassImplementations();
        RegisterScriptingNativeClasses();
        RegisterManagedBehaviourNativeClass();
        RegisterMeshClass();
        RegisterAndNumberNativeClasses();
        GetTypeRegistry()->InitializeAllClasses();
        managed::Initialize("Quarn Domain");
        QuarnEngine::RegisterQuarnEngineApiClasses();
        QuarnEngine::RegisterScriptingApiFoundations();
        ScriptingAddLoadedImage(&managed::OpenAssembly("QuarnEngine.dll")->image);
        SetScriptingClassForRuntimeType(TypeStorage::Object.GetRuntimeTypeIndex(), QuarnEngine::RegisterObjectClass());
        BuildCoreScriptingClasses();
        SetScriptingClassForRuntimeType(TypeOf<Mesh>()->GetRuntimeTypeIndex(), QuarnEngine::Mesh::StaticClass());
        RegisterObjectBindings();
        registerCalls();
        return true;
    }();
    (void)started;
}

template <typename F> double Seconds(F&& body)
{
    auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
} // namespace benchmeshscripting

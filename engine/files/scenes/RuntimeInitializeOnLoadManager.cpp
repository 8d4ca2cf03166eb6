#include "engine/files/scenes/RuntimeInitializeOnLoadManager.h"

#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/files/scenes/LoadSceneOperation.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/scripting/ScriptingInvocation.h"
#include "engine/scripting/ScriptingRuntime.h"

namespace runtimeinitialize_detail
{
Object* ProduceManager(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) RuntimeInitializeOnLoadManager(label);
}

// Stored indices come from files: one outside its table names nothing.
template <typename T>
const T* At(const dynamic_array<T>& array, int32_t index)
{
    return index >= 0 && size_t(index) < array.size() ? &array[size_t(index)] : nullptr;
}
} // namespace runtimeinitialize_detail

template <class TransferFunction>
void RuntimeInitializeOnLoadManager::ClassInfo::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_AssemblyNameIndex, "m_AssemblyNameIndex");
    transfer.Transfer(m_NamespaceIndex, "m_NamespaceIndex");
    transfer.Align();
    transfer.Transfer(m_ClassName, "m_ClassName");
    transfer.Align();
    transfer.Transfer(m_NumOfMethods, "m_NumOfMethods");
    transfer.Transfer(m_MethodIndex, "m_MethodIndex");
    transfer.Align();
    transfer.Transfer(m_IsQuarnClass, "m_IsQuarnClass");
    transfer.Align();
}

template <class TransferFunction>
void RuntimeInitializeOnLoadManager::ClassMethodInfo::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_ClassIndex, "m_ClassIndex");
    transfer.Align();
    transfer.Transfer(m_MethodName, "m_MethodName");
    transfer.Align();
    transfer.Transfer(m_OrderNumber, "m_OrderNumber");
    transfer.Align();
}

RuntimeInitializeOnLoadManager::RuntimeInitializeOnLoadManager(MemLabelId label)
    : GlobalGameManager(label), m_AssemblyNames(label), m_NamespaceNames(label), m_ClassInfos(label),
      m_ClassMethodInfos(label), m_BeforeQuarnMethodExecutionOrders(label), m_AfterQuarnMethodExecutionOrders(label),
      m_BeforeMethodExecutionOrders(label), m_AfterMethodExecutionOrders(label), m_Unused(label)
{
}

RuntimeInitializeOnLoadManager::~RuntimeInitializeOnLoadManager() = default;

const Type* RuntimeInitializeOnLoadManager::GetTypeRecord() const
{
    return &TypeStorage::RuntimeInitializeOnLoadManager;
}

const Type* RuntimeInitializeOnLoadManager::GetTypeStatic()
{
    return &TypeStorage::RuntimeInitializeOnLoadManager;
}

template <class TransferFunction>
void RuntimeInitializeOnLoadManager::TransferFields(TransferFunction& transfer)
{
    GlobalGameManager::Transfer(transfer);
    if constexpr (std::is_same_v<TransferFunction, PPtrRemapTransfer>)
        return;
    else
    {
        transfer.Transfer(m_AssemblyNames, "m_AssemblyNames");
        transfer.Align();
        transfer.Transfer(m_NamespaceNames, "m_NamespaceNames");
        transfer.Align();
        transfer.Transfer(m_ClassInfos, "m_ClassInfos");
        transfer.Align();
        transfer.Transfer(m_ClassMethodInfos, "m_ClassMethodInfos");
        transfer.Align();
        transfer.Transfer(m_BeforeQuarnMethodExecutionOrders, "m_BeforeQuarnMethodExecutionOrders");
        transfer.Align();
        transfer.Transfer(m_AfterQuarnMethodExecutionOrders, "m_AfterQuarnMethodExecutionOrders");
        transfer.Align();
        transfer.Transfer(m_BeforeMethodExecutionOrders, "m_BeforeMethodExecutionOrders");
        transfer.Align();
        transfer.Transfer(m_AfterMethodExecutionOrders, "m_AfterMethodExecutionOrders");
        transfer.Align();
    }
}

void RuntimeInitializeOnLoadManager::Transfer(BinaryWriteTransfer& transfer)
{
    TransferFields(transfer);
}
void RuntimeInitializeOnLoadManager::Transfer(BinaryReadTransfer& transfer)
{
    TransferFields(transfer);
}
void RuntimeInitializeOnLoadManager::Transfer(PPtrRemapTransfer& transfer)
{
    TransferFields(transfer);
}
void RuntimeInitializeOnLoadManager::Transfer(TypeTreeBuildTransfer& transfer)
{
    TransferFields(transfer);
}
void RuntimeInitializeOnLoadManager::Transfer(SwappedBinaryReadTransfer& transfer)
{
    TransferFields(transfer);
}
void RuntimeInitializeOnLoadManager::Transfer(TypeTreeReadTransfer& transfer)
{
    TransferFields(transfer);
}

void RuntimeInitializeOnLoadManager::ExecuteMethods(bool before)
{
    if (before)
    {
        RunList(m_BeforeQuarnMethodExecutionOrders);
        RunList(m_BeforeMethodExecutionOrders);
    }
    else
    {
        RunList(m_AfterQuarnMethodExecutionOrders);
        RunList(m_AfterMethodExecutionOrders);
    }
}

void RuntimeInitializeOnLoadManager::RunList(const dynamic_array<int32_t>& stored)
{
    using runtimeinitialize_detail::At;
    // A copy: a method may change the manager.
    const dynamic_array<int32_t> list(stored);
    for (int32_t index : list)
    {
        // The manager may have been changed by the previous method: every read is checked.
        const ClassMethodInfo* method = At(m_ClassMethodInfos, index);
        const ClassInfo* info = method ? At(m_ClassInfos, method->m_ClassIndex) : nullptr;
        const core::string* assembly = info ? At(m_AssemblyNames, info->m_AssemblyNameIndex) : nullptr;
        const core::string* nameSpace = info ? At(m_NamespaceNames, info->m_NamespaceIndex) : nullptr;
        if (assembly == nullptr || nameSpace == nullptr)
            continue;
        ScriptingClassPtr klass = FindScriptingClass(assembly->c_str(), nameSpace->c_str(), info->m_ClassName.c_str());
        if (klass == nullptr)
            continue;
        ScriptingMethodPtr found = GetScriptingMethodInClass(klass, method->m_MethodName.c_str(), -1);
        // Called with no arguments and no instance: a method wanting either (data that does
        // not match the code) is skipped rather than handed arguments it would read past.
        if (found == nullptr || ScriptingMethodIsInstance(found) || ScriptingMethodGetParamCount(found) != 0)
            continue;
        ScriptingInvocation call(klass, found);
        ScriptingExceptionPtr exception = nullptr;
        call.Invoke(&exception, false);
    }
}

RuntimeInitializeOnLoadManager* GetRuntimeInitializeOnLoadManagerPtr()
{
    GameManager* manager = GetGameManager(kRuntimeInitializeOnLoadManagerSlot);
    if (manager == nullptr || !manager->Is<RuntimeInitializeOnLoadManager>())
        return nullptr;
    return static_cast<RuntimeInitializeOnLoadManager*>(manager);
}

void RuntimeInitializeOnSceneLoadedBeforeAwake(int32_t, AwakeFromLoadQueue&, int32_t mode)
{
    if (mode != 2 && mode != 4)
        return;
    if (RuntimeInitializeOnLoadManager* manager = GetRuntimeInitializeOnLoadManagerPtr())
        manager->ExecuteMethods(true);
}

void RegisterRuntimeInitializeOnLoadManagerClass()
{
    ClassImplementation impl;
    impl.factory = runtimeinitialize_detail::ProduceManager;
    impl.size = int32_t(sizeof(RuntimeInitializeOnLoadManager));
    SetClassImplementation(TypeStorage::RuntimeInitializeOnLoadManager, impl);
    CallbackArray& list = GetSceneLoadEvents().sceneObjectsLoaded;
    list.Unregister(&RuntimeInitializeOnSceneLoadedBeforeAwake);
    list.Register(&RuntimeInitializeOnSceneLoadedBeforeAwake);
}

void CleanupRuntimeInitializeOnLoadManagerClass()
{
    GetSceneLoadEvents().sceneObjectsLoaded.Unregister(&RuntimeInitializeOnSceneLoadedBeforeAwake);
}

namespace runtimeinitialize_detail
{
void RegisterAtStartUp(void*)
{
    RegisterRuntimeInitializeOnLoadManagerClass();
}
void CleanupAtShutdown(void*)
{
    CleanupRuntimeInitializeOnLoadManagerClass();
}
RegisterRuntimeInitializeAndCleanup gRegistration(RegisterAtStartUp, CleanupAtShutdown);
} // namespace runtimeinitialize_detail

// Input: one selector byte, then the object's stored bytes. Selector bits 0-1 pick the class
// (TextAsset, ManagedScript, ManagedRuntimeManager, or a script stored by version 1), bits
// 2-3 the form (binary, byte-swapped binary, type tree of the current version).
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/log/Log.h"
#include "engine/core/utility/Hash128.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/TextAsset.h"
#include "engine/scripting/api/ApiRegistration.h"
#include "platform/managed/Runtime.h"

namespace fuzzscriptingmanagers_detail
{
bool Quiet(int, const char*, va_list)
{
    return false;
}

// The fields of a script as version 1 stored them.
struct Version1Script
{
    core::string m_Name;
    int32_t m_ExecutionOrder = 0;
    Hash128 m_PropertiesHash;
    core::string m_ClassName;
    core::string m_Namespace;
    core::string m_AssemblyName;
    bool m_IsEditorScript = false;
    core::string m_AssemblyIdentifier;
    static const char* GetTypeString() { return "ManagedScript"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(1);
        TRANSFER(m_Name);
        TRANSFER(m_ExecutionOrder);
        TRANSFER(m_PropertiesHash);
        TRANSFER(m_ClassName);
        TRANSFER(m_Namespace);
        TRANSFER(m_AssemblyName);
        TRANSFER(m_IsEditorScript);
        TRANSFER(m_AssemblyIdentifier);
    }
};

void InitializeOnce()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    SetConsoleHook(Quiet);
    InitializeObjectModelRuntime();
    RegisterScriptingNativeClasses();
    RegisterAndNumberNativeClasses();
    RegisterBasicTypeConversions();
    InstallObjectModelTransfers();
    const char* argv[] = {"fuzz"};
    InitializeScriptingRuntime("Managed", "Managed", 1, argv);
}

void ReadWithTree(Object& object, const TypeTree& tree, dynamic_array<uint8_t>& bytes)
{
    MemoryCacheReader cacher(bytes);
    TypeTreeReadTransfer transfer;
    transfer.InitRead(tree.Root(), 0, bytes.size(), 0);
    transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
    transfer.BeginTransfer("Base", object.GetTypeRecord()->GetName(), nullptr, 0);
    object.Transfer(transfer);
    transfer.EndTransfer();
    transfer.GetCachedReader().End();
}
} // namespace fuzzscriptingmanagers_detail

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace fuzzscriptingmanagers_detail;
    InitializeOnce();
    if (size == 0)
        return 0;
    const int kind = data[0] & 3;
    const int form = (data[0] >> 2) & 3;
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    bytes.assign(data + 1, data + size);

    const Type* type = kind == 0 ? &TypeStorage::TextAsset
                       : kind == 2 ? &TypeStorage::ManagedRuntimeManager
                                   : &TypeStorage::ManagedScript;
    Object* object = Object::Produce(type, 0, kMemBaseObject, kCreateObjectDefault);
    if (kind == 3)
    {
        Version1Script layout;
        TypeTree tree;
        TypeTreeBuildTransfer build(0, tree, &layout, int32_t(sizeof(layout)));
        build.Transfer(layout, "Base");
        ReadWithTree(*object, tree, bytes);
    }
    else if (form == 2)
    {
        TypeTree tree;
        GenerateTypeTree(*object, tree, 0);
        ReadWithTree(*object, tree, bytes);
    }
    else
    {
        ReadObjectFromBuffer(*object, bytes, form == 1 ? uint32_t(kSwapEndianess) : 0u);
    }
    // Loading looks the read names up in the registry only.
    object->PostLoad(0);
    DestroyObjectFromInstanceID(object->GetInstanceID());
    ScriptingGarbageCollect();
    return 0;
}

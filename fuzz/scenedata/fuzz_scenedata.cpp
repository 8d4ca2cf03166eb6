// Input: one selector byte, then the object's stored bytes. Selector bit 0 picks the class
// (PreloadData, RuntimeInitializeOnLoadManager), bits 1-2 the form (binary, byte-swapped
// binary, type tree of the current version).
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/log/Log.h"
#include "engine/files/scenes/PreloadData.h"
#include "engine/files/scenes/RuntimeInitializeOnLoadManager.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/TextAsset.h"

namespace fuzzscenedata_detail
{
bool Quiet(int, const char*, va_list)
{
    return false;
}

void InitializeOnce()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    SetConsoleHook(Quiet);
    InitializeObjectModelRuntime();
    RegisterScriptingNativeClasses();
    RegisterPreloadDataClass();
    RegisterRuntimeInitializeOnLoadManagerClass();
    RegisterAndNumberNativeClasses();
    RegisterBasicTypeConversions();
    InstallObjectModelTransfers();
    const char* argv[] = {"fuzz"};
    InitializeScriptingRuntime("Managed", "Managed", 1, argv);
}

void ReadWithTree(Object& object, dynamic_array<uint8_t>& bytes)
{
    TypeTree tree;
    GenerateTypeTree(object, tree, 0);
    MemoryCacheReader cacher(bytes);
    TypeTreeReadTransfer transfer;
    transfer.InitRead(tree.Root(), 0, bytes.size(), 0);
    transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
    transfer.BeginTransfer("Base", object.GetTypeRecord()->GetName(), nullptr, 0);
    object.Transfer(transfer);
    transfer.EndTransfer();
    transfer.GetCachedReader().End();
}
} // namespace fuzzscenedata_detail

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace fuzzscenedata_detail;
    InitializeOnce();
    if (size == 0)
        return 0;
    const bool manager = (data[0] & 1) != 0;
    const int form = (data[0] >> 1) & 3;
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    bytes.assign(data + 1, data + size);

    const Type* type = manager ? &TypeStorage::RuntimeInitializeOnLoadManager : &TypeStorage::PreloadData;
    Object* object = Object::Produce(type, 0, kMemBaseObject, kCreateObjectDefault);
    if (form == 2)
        ReadWithTree(*object, bytes);
    else
        ReadObjectFromBuffer(*object, bytes, form == 1 ? uint32_t(kSwapEndianess) : 0u);
    object->PostLoad(0);
    if (manager)
    {
        RuntimeInitializeOnLoadManager& m = *static_cast<RuntimeInitializeOnLoadManager*>(object);
        m.ExecuteMethods(true);
        m.ExecuteMethods(false);
    }
    DestroyObjectFromInstanceID(object->GetInstanceID());
    ScriptingGarbageCollect();
    return 0;
}

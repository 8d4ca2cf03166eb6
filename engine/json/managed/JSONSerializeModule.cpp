#include "engine/json/managed/JSONSerializeModule.h"
#include "engine/core/log/CallbackArray.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/json/JSONReadTransfer.h"
#include "engine/json/JSONWriteTransfer.h"
#include "engine/json/managed/JSONManagedCommon.h"
#include "engine/player/ModuleCallbacks.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "platform/managed/Runtime.h"

namespace jsonserializemodule_detail
{
void LateInitializeNothing()
{
}

void InstallProvider(uint16_t kind, void (*fill)(ManagedTransferCommandProvider&))
{
    ManagedTransferCommandProvider* provider = QUARN_NEW(ManagedTransferCommandProvider, kMemSerialization)();
    fill(*provider);
    ManagedTransferCommandProvider* previous = GetManagedTransferCommandProvider(kind);
    SetManagedTransferCommandProvider(kind, provider);
    // Command lists hold the command functions, never the provider, so the old one can go.
    if (previous != nullptr && previous != provider)
        QUARN_DELETE(previous, kMemSerialization);
}
} // namespace jsonserializemodule_detail

JSONManagedRowClasses GetJSONManagedRowClasses()
{
    const CommonScriptingClasses* common =
        GetManagedRuntimeManagerPtr() != nullptr ? &GetManagedRuntimeManager().GetCommonClasses() : nullptr;
    const managed::CorlibClasses& corlib = managed::Corlib();
    auto system = [](ScriptingClassPtr fromCommon, managed::Class* fromCorlib) -> ScriptingClassPtr {
        return fromCommon != nullptr ? fromCommon : fromCorlib;
    };
    const CoreScriptingClasses& core = GetCoreScriptingClasses();
    JSONManagedRowClasses r;
    r.int32 = system(common ? common->int32Class : nullptr, corlib.int32);
    r.boolean = system(common ? common->booleanClass : nullptr, corlib.boolean);
    r.single = system(common ? common->singleClass : nullptr, corlib.single);
    r.string = system(common ? common->stringClass : nullptr, corlib.string);
    r.vector3 = core.Vector3;
    r.vector2 = core.Vector2;
    r.quaternion = core.Quaternion;
    r.color = core.Color;
    r.bounds = core.Bounds;
    r.byte = system(common ? common->byteClass : nullptr, corlib.byte);
    r.int16 = system(common ? common->int16Class : nullptr, corlib.int16);
    r.int64 = system(common ? common->int64Class : nullptr, corlib.int64);
    r.charType = system(common ? common->charClass : nullptr, corlib.charType);
    r.vector4 = core.Vector4;
    r.rect = core.Rect;
    r.matrix4x4 = core.Matrix4x4;
    r.color32 = core.Color32;
    r.layerMask = core.LayerMask;
    r.propertyName = core.PropertyName;
    r.animationCurve = core.AnimationCurve;
    r.gradient = core.Gradient;
    r.rectOffset = core.RectOffset;
    r.sbyte = system(common ? common->sbyteClass : nullptr, corlib.sbyte);
    r.uint16 = system(common ? common->uint16Class : nullptr, corlib.uint16);
    r.uint32 = system(common ? common->uint32Class : nullptr, corlib.uint32);
    r.uint64 = system(common ? common->uint64Class : nullptr, corlib.uint64);
    r.doubleType = system(common ? common->doubleClass : nullptr, corlib.doubleType);
    r.object = core.Object;
    return r;
}

void JSONManagedReference::Transfer(JSONReadTransfer& transfer)
{
    transfer.ReadObjectReference(instanceID);
}

void JSONManagedReference::Transfer(JSONWriteTransfer& transfer)
{
    transfer.WriteObjectReference(instanceID);
}

ScriptingArrayPtr JSONManagedArrayForCount(ManagedArraySlot& slot, ScriptingClassPtr elementClass, int32_t count)
{
    if (count < 0)
        count = 0;
    if (slot.array != nullptr && slot.count == count && ScriptingArrayLength(slot.array) >= uint64_t(count))
        return slot.array;
    ScriptingArrayPtr made = ScriptingArrayNew(elementClass, ScriptingClassArrayElementSize(elementClass), uint64_t(count));
    slot.array = made;
    slot.count = made != nullptr ? count : -1;
    return made;
}

bool JSONManagedElementSizeIs(ScriptingClassPtr elementClass, int size)
{
    return elementClass != nullptr && ScriptingClassArrayElementSize(elementClass) == size;
}

void JSONManagedInvokeCallback(const ManagedTransferCommand& command, const ManagedTransferTarget& target)
{
    if (target.base == nullptr || command.method == nullptr || command.method->invoker == nullptr)
        return;
    void* self = target.isObject ? target.base : static_cast<char*>(target.base) + target.offsetAdjust;
    managed::Ref<managed::Exception> exception;
    command.method->Invoke(self, nullptr, exception);
    if (exception)
        LogManagedException(exception.Get(), 0, nullptr);
}

void RegisterJSONSerializeModule(ModuleCallbacks& callbacks)
{
    callbacks.initialize.Register(&JSONSerializeModuleInitialize);
    callbacks.initializeLate.Register(&jsonserializemodule_detail::LateInitializeNothing);
    callbacks.cleanup.Register(&JSONSerializeModuleCleanup);
}

void JSONSerializeModuleInitialize()
{
    GetDidLoadScriptAssembliesCallbacks().Register(&jsonserializemodule::OnAssembliesLoaded);
    RegisterManagedTransferCommandBuilder(&BuildJSONCommandLists);
}

void JSONSerializeModuleCleanup()
{
    GetDidLoadScriptAssembliesCallbacks().Unregister(&jsonserializemodule::OnAssembliesLoaded);
    UnregisterManagedTransferCommandBuilder(&BuildJSONCommandLists);
}

void jsonserializemodule::OnAssembliesLoaded()
{
    jsonserializemodule_detail::InstallProvider(kManagedTransferJSONRead, &FillJSONReadCommandProvider);
    jsonserializemodule_detail::InstallProvider(kManagedTransferJSONWrite, &FillJSONWriteCommandProvider);
}

void BuildJSONCommandLists(ScriptingClassPtr klass, ManagedTransferCommandCache& cache, uint8_t& depthFlag)
{
    BuildManagedTransferCommandList(kManagedTransferJSONRead, klass, cache, depthFlag);
    BuildManagedTransferCommandList(kManagedTransferJSONWrite, klass, cache, depthFlag);
}

void ReadManagedObjectFromJSON(JSONReadTransfer& transfer, ScriptingObjectPtr object, ManagedScriptCache* entry)
{
    if (object == nullptr)
        return;
    TransferManagedObject(kManagedTransferJSONRead, &transfer, object, ScriptingObjectGetClass(object), entry);
}

void WriteManagedObjectToJSON(JSONWriteTransfer& transfer, ScriptingObjectPtr object, ManagedScriptCache* entry)
{
    if (object == nullptr)
        return;
    TransferManagedObject(kManagedTransferJSONWrite, &transfer, object, ScriptingObjectGetClass(object), entry);
}

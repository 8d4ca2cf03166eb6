#include "engine/scripting/ScriptingInvocation.h"
#include <atomic>
#include <cstring>
#include "engine/core/containers/String.h"
#include "engine/core/log/Log.h"
#include "engine/core/threads/Thread.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "platform/managed/Runtime.h"

// ---- arguments ----------------------------------------------------------------------------
ScriptingArguments::ScriptingArguments() : count(0)
{
    std::memset(arguments, 0, sizeof(arguments));
}

ScriptingArguments::ScriptingArguments(const ScriptingArguments& other)
{
    CopyFrom(other);
}

ScriptingArguments& ScriptingArguments::operator=(const ScriptingArguments& other)
{
    if (this != &other)
        CopyFrom(other);
    return *this;
}

static bool KindUsesSlot(int32_t kind)
{
    switch (kind)
    {
    case kScriptingArgString:
    case kScriptingArgObject:
    case kScriptingArgStruct:
    case kScriptingArgArray:
    case kScriptingArgOutReference:
        return false;
    default:
        return true;
    }
}

void ScriptingArguments::CopyFrom(const ScriptingArguments& other)
{
    std::memset(arguments, 0, sizeof(arguments));
    count = other.count;
    for (int i = 0; i < count; ++i)
    {
        kinds[i] = other.kinds[i];
        if (KindUsesSlot(kinds[i]))
        {
            if (kinds[i] == kScriptingArgBoolean)
            {
                // A boolean is true exactly when its byte is 1.
                values[i] = 0;
                reinterpret_cast<uint8_t*>(&values[i])[0] =
                    reinterpret_cast<const uint8_t*>(&other.values[i])[0] == 1 ? 1 : 0;
            }
            else
                values[i] = other.values[i];
            arguments[i] = &values[i];
        }
        else
            arguments[i] = other.arguments[i];
    }
}

void ScriptingArguments::AddSlot(int32_t kind, const void* value, size_t size)
{
    values[count] = 0;
    std::memcpy(&values[count], value, size);
    arguments[count] = &values[count];
    kinds[count] = kind;
    ++count;
}

void ScriptingArguments::AddBoolean(bool value)
{
    uint8_t b = value ? 1 : 0;
    AddSlot(kScriptingArgBoolean, &b, 1);
}
void ScriptingArguments::AddInt(int32_t value) { AddSlot(kScriptingArgInt, &value, sizeof(value)); }
void ScriptingArguments::AddFloat(float value) { AddSlot(kScriptingArgFloat, &value, sizeof(value)); }
void ScriptingArguments::AddDouble(double value) { AddSlot(kScriptingArgDouble, &value, sizeof(value)); }
void ScriptingArguments::AddEnum(int32_t value) { AddSlot(kScriptingArgEnum, &value, sizeof(value)); }
void ScriptingArguments::AddLong(int64_t value) { AddSlot(kScriptingArgLong, &value, sizeof(value)); }
void ScriptingArguments::AddIntPtr(intptr_t value) { AddSlot(kScriptingArgIntPtr, &value, sizeof(value)); }
void ScriptingArguments::AddPointer(void* value) { AddSlot(kScriptingArgPointer, &value, sizeof(value)); }

void ScriptingArguments::AddString(const char* utf8)
{
    AddString(ScriptingStringNew(utf8));
}

void ScriptingArguments::AddString(ScriptingStringPtr string)
{
    arguments[count] = string;
    kinds[count] = kScriptingArgString;
    ++count;
}

void ScriptingArguments::AddObject(ScriptingObjectPtr object)
{
    arguments[count] = object;
    kinds[count] = kScriptingArgObject;
    ++count;
}

void ScriptingArguments::AddStruct(void* value)
{
    arguments[count] = value;
    kinds[count] = kScriptingArgStruct;
    ++count;
}

void ScriptingArguments::AddArray(ScriptingArrayPtr array)
{
    arguments[count] = array;
    kinds[count] = kScriptingArgArray;
    ++count;
}

void ScriptingArguments::AddOutReference(ScriptingObjectPtr* variable)
{
    arguments[count] = variable;
    kinds[count] = kScriptingArgOutReference;
    ++count;
}

int ScriptingArguments::AdjustArgumentsToMethod(ScriptingMethodPtr method)
{
    int params = ScriptingMethodGetParamCount(method);
    if (params < count)
        count = params;
    return params;
}

bool ScriptingArguments::ArgumentsMatchMethod(ScriptingMethodPtr method) const
{
    return count == ScriptingMethodGetParamCount(method);
}

// ---- invocation ---------------------------------------------------------------------------
void ScriptingInvocation::Init(ScriptingMethodPtr m, ScriptingObjectPtr o, ScriptingClassPtr k)
{
    method = m;
    target = o;
    targetClass = k;
    objectInstanceIDContextForException = 0;
    logException = true;
}

ScriptingInvocation::ScriptingInvocation(ScriptingMethodPtr m) { Init(m, nullptr, nullptr); }
ScriptingInvocation::ScriptingInvocation(ScriptingObjectPtr o, ScriptingMethodPtr m) { Init(m, o, nullptr); }
ScriptingInvocation::ScriptingInvocation(ScriptingClassPtr k, ScriptingMethodPtr m) { Init(m, nullptr, k); }
ScriptingInvocation::ScriptingInvocation(ScriptingObjectPtr o, const char* methodName)
{
    Init(o != nullptr ? GetScriptingMethodInClass(ScriptingObjectGetClass(o), methodName, -1) : nullptr, o, nullptr);
}
ScriptingInvocation::ScriptingInvocation(const char* assemblyName, const char* nameSpace, const char* className,
                                         const char* methodName)
{
    Init(FindScriptingMethodByNameInAssemblies(assemblyName, nameSpace, className, methodName), nullptr, nullptr);
}
ScriptingInvocation::ScriptingInvocation(ScriptingClassPtr k, const char* methodName)
{
    Init(k != nullptr ? GetScriptingMethodInClass(k, methodName, -1) : nullptr, nullptr, k);
}

namespace
{
bool IsNumericKind(int32_t kind)
{
    return kind == kScriptingArgBoolean || kind == kScriptingArgInt || kind == kScriptingArgFloat ||
           kind == kScriptingArgDouble || kind == kScriptingArgEnum || kind == kScriptingArgLong ||
           kind == kScriptingArgIntPtr;
}

double ReadKind(int32_t kind, const uint64_t& slot)
{
    const void* p = &slot;
    switch (kind)
    {
    case kScriptingArgBoolean: return *static_cast<const uint8_t*>(p) != 0;
    case kScriptingArgInt:
    case kScriptingArgEnum: return *static_cast<const int32_t*>(p);
    case kScriptingArgFloat: return *static_cast<const float*>(p);
    case kScriptingArgDouble: return *static_cast<const double*>(p);
    default: return double(*static_cast<const int64_t*>(p));
    }
}

void WriteParam(const managed::Class* param, double v, uint64_t& slot)
{
    slot = 0;
    void* p = &slot;
    switch (param->typeCode)
    {
    case managed::kTypeBoolean: *static_cast<uint8_t*>(p) = v != 0; break;
    case managed::kTypeI1: case managed::kTypeU1: *static_cast<uint8_t*>(p) = uint8_t(int64_t(v)); break;
    case managed::kTypeI2: case managed::kTypeU2: case managed::kTypeChar:
        *static_cast<uint16_t*>(p) = uint16_t(int64_t(v)); break;
    case managed::kTypeI4: case managed::kTypeU4: *static_cast<int32_t*>(p) = int32_t(int64_t(v)); break;
    case managed::kTypeR4: *static_cast<float*>(p) = float(v); break;
    case managed::kTypeR8: *static_cast<double*>(p) = v; break;
    default: *static_cast<int64_t*>(p) = int64_t(v); break;
    }
}

int32_t KindTypeCode(int32_t kind)
{
    switch (kind)
    {
    case kScriptingArgBoolean: return managed::kTypeBoolean;
    case kScriptingArgInt: return managed::kTypeI4;
    case kScriptingArgFloat: return managed::kTypeR4;
    case kScriptingArgDouble: return managed::kTypeR8;
    case kScriptingArgLong: return managed::kTypeI8;
    case kScriptingArgIntPtr: return managed::kTypeI;
    default: return -1;
    }
}

} // namespace

ScriptingObjectPtr ScriptingInvocation::Invoke(ScriptingExceptionPtr* exceptionOut, bool convertArguments)
{
    ScriptingExceptionPtr localException = nullptr;
    if (exceptionOut == nullptr)
        exceptionOut = &localException;
    *exceptionOut = nullptr;

    void* callTarget = target != nullptr ? target : static_cast<void*>(targetClass);
    // Methods of value types receive the value itself, not its box.
    if (target != nullptr && method->owner != nullptr && method->owner->IsValueType())
        callTarget = ScriptingObjectUnbox(target);

    void** args = arguments;
    uint64_t converted[kMaxArgs];
    void* convertedArgs[kMaxArgs];
    if (convertArguments)
    {
        int params = method->GetParamCount();
        for (int i = 0; i < count; ++i)
        {
            convertedArgs[i] = arguments[i];
            if (i >= params || !IsNumericKind(kinds[i]))
                continue;
            const managed::Class* p = method->parameters[size_t(i)];
            if (p == nullptr || p->typeCode == KindTypeCode(kinds[i]) || p->typeCode > managed::kTypeR8 ||
                p->typeCode < managed::kTypeBoolean)
                continue;
            WriteParam(p, ReadKind(kinds[i], values[i]), converted[i]);
            convertedArgs[i] = &converted[i];
        }
        args = convertedArgs;
    }

    managed::Ref<managed::Exception> exception;
    managed::Ref<managed::Object> result = method->Invoke(callTarget, args, exception);
    if (exception)
    {
        *exceptionOut = managed::KeepLocal(exception);
        if (logException)
            LogManagedException(*exceptionOut, objectInstanceIDContextForException, nullptr);
        return nullptr;
    }
    return managed::KeepLocal(result);
}

ScriptingObjectPtr ScriptingInvocation::InvokeChecked(ScriptingExceptionPtr* exceptionOut)
{
    ScriptingExceptionPtr localException = nullptr;
    if (exceptionOut == nullptr)
        exceptionOut = &localException;
    if (!ArgumentsMatchMethod(method))
        return nullptr;
    return Invoke(exceptionOut, false);
}

bool ScriptingInvocation::InvokeBool(ScriptingExceptionPtr* exceptionOut, bool convertArguments)
{
    ScriptingExceptionPtr localException = nullptr;
    if (exceptionOut == nullptr)
        exceptionOut = &localException;
    ScriptingObjectPtr result = Invoke(exceptionOut, convertArguments);
    if (*exceptionOut != nullptr || result == nullptr)
        return false;
    return *static_cast<uint8_t*>(ScriptingObjectUnbox(result)) != 0;
}

int32_t ScriptingInvocation::InvokeInt(ScriptingExceptionPtr* exceptionOut, bool convertArguments)
{
    ScriptingExceptionPtr localException = nullptr;
    if (exceptionOut == nullptr)
        exceptionOut = &localException;
    ScriptingObjectPtr result = Invoke(exceptionOut, convertArguments);
    if (*exceptionOut != nullptr || result == nullptr)
        return 0;
    return *static_cast<int32_t*>(ScriptingObjectUnbox(result));
}

// ---- threads ------------------------------------------------------------------------------
void ScriptingThreadAttach(ScriptingDomainPtr domain)
{
    if (CurrentThreadIsMainThread() || managed::GetCurrentThreadRecord() != nullptr)
        return;
    managed::AttachThread(domain);
}

void ScriptingThreadDetach(ScriptingThreadPtr)
{
}

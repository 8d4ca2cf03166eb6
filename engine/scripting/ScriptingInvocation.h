#pragma once
// Argument blocks and calls into managed code. An invocation never lets a managed exception
// reach native code: it is caught, optionally logged against an engine object
// (LogManagedException), and handed back through exceptionOut.
#include <cstddef>
#include <cstdint>
#include "engine/scripting/ScriptingTypes.h"

enum ScriptingArgumentKind : int32_t
{
    kScriptingArgBoolean = 0,
    kScriptingArgInt = 1,
    kScriptingArgFloat = 2,
    kScriptingArgDouble = 3,
    kScriptingArgString = 4,
    kScriptingArgObject = 5,
    kScriptingArgStruct = 6,
    kScriptingArgArray = 7,
    kScriptingArgEnum = 8,
    kScriptingArgLong = 9,
    kScriptingArgIntPtr = 10,
    kScriptingArgPointer = 11,
    kScriptingArgOutReference = 12,
};

class ScriptingArguments
{
public:
    static const int kMaxArgs = 12;

    ScriptingArguments();
    ScriptingArguments(const ScriptingArguments& other);
    ScriptingArguments& operator=(const ScriptingArguments& other);

    void AddBoolean(bool value);
    void AddInt(int32_t value);
    void AddFloat(float value);
    void AddDouble(double value);
    void AddString(const char* utf8);
    void AddString(ScriptingStringPtr string);
    void AddObject(ScriptingObjectPtr object);
    // The caller's value is not copied: it must outlive the call.
    void AddStruct(void* value);
    void AddArray(ScriptingArrayPtr array);
    void AddEnum(int32_t value);
    void AddLong(int64_t value);
    void AddIntPtr(intptr_t value);
    void AddPointer(void* value);
    // The caller's variable receives a managed object.
    void AddOutReference(ScriptingObjectPtr* variable);

    int GetCount() const { return count; }
    // Drops arguments beyond the method's parameter count; returns that count.
    int AdjustArgumentsToMethod(ScriptingMethodPtr method);
    bool ArgumentsMatchMethod(ScriptingMethodPtr method) const;

    uint64_t values[kMaxArgs];
    void* arguments[kMaxArgs];
    int32_t kinds[kMaxArgs];
    int32_t count;

private:
    void AddSlot(int32_t kind, const void* value, size_t size);
    void CopyFrom(const ScriptingArguments& other);
};

class ScriptingInvocation : public ScriptingArguments
{
public:
    explicit ScriptingInvocation(ScriptingMethodPtr method);
    ScriptingInvocation(ScriptingObjectPtr object, ScriptingMethodPtr method);
    ScriptingInvocation(ScriptingClassPtr klass, ScriptingMethodPtr method);
    // Looked up by name in the object's class, any parameter count.
    ScriptingInvocation(ScriptingObjectPtr object, const char* methodName);
    ScriptingInvocation(const char* assemblyName, const char* nameSpace, const char* className,
                        const char* methodName);
    ScriptingInvocation(ScriptingClassPtr klass, const char* methodName);

    ScriptingObjectPtr Invoke(ScriptingExceptionPtr* exceptionOut, bool convertArguments);
    ScriptingObjectPtr Invoke()
    {
        ScriptingExceptionPtr exception = nullptr;
        return Invoke(&exception, false);
    }
    ScriptingObjectPtr InvokeChecked(ScriptingExceptionPtr* exceptionOut);
    bool InvokeBool(ScriptingExceptionPtr* exceptionOut, bool convertArguments);
    int32_t InvokeInt(ScriptingExceptionPtr* exceptionOut, bool convertArguments);

    ScriptingMethodPtr method;
    ScriptingObjectPtr target;
    ScriptingClassPtr targetClass;
    int32_t objectInstanceIDContextForException;
    bool logException;

private:
    void Init(ScriptingMethodPtr m, ScriptingObjectPtr o, ScriptingClassPtr k);
};

// Native threads that run managed code attach once and stay attached.
void ScriptingThreadAttach(ScriptingDomainPtr domain);
// Does not detach: the thread stays known to the runtime for the rest of its life.
void ScriptingThreadDetach(ScriptingThreadPtr thread);

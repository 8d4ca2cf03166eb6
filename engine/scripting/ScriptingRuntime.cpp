#include "engine/scripting/ScriptingRuntime.h"
#include <cstring>
#include <mutex>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/StringUtils.h"
#include "engine/core/utility/UTF8.h"
#include "engine/object/Object.h"
#include "engine/object/TypeRegistry.h"
#include "engine/scripting/ScriptingInvocation.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "platform/managed/Runtime.h"

using managed::Class;
using managed::Ref;

namespace
{
void ClearCachedNativePointer(ScriptingObjectPtr object)
{
    ScriptingObjectSetCachedPtr(object, nullptr);
}

void InstallNativePointerClearing()
{
    static std::once_flag once;
    std::call_once(once, [] { SetClearScriptingObjectNativePointer(&ClearCachedNativePointer); });
}

managed::Object* AsObject(ScriptingObjectPtr o)
{
    return static_cast<managed::Object*>(o);
}

// The live managed object a handle holds, or null.
ScriptingObjectPtr LiveTarget(const ScriptingGCHandle& handle)
{
    if (handle.GetWeakness() == kGCHandleStrong)
        return handle.GetCachedTarget();
    if (handle.HasTarget())
        return ScriptingGCHandleGetTarget(handle);
    return nullptr;
}
} // namespace

// ---- objects and wrappers -----------------------------------------------------------------
ScriptingObjectPtr GetScriptingWrapperForObject(Object* object)
{
    if (object == nullptr)
        return nullptr;
    if (ScriptingObjectPtr existing = LiveTarget(object->GetScriptingHandle()))
        return existing;
    // Objects whose managed instance only their script makes get none here.
    if (object->HasOwnScriptingObject())
        return nullptr;
    ScriptingClassPtr klass = nullptr;
    for (const Type* t = object->GetType(); t != nullptr && klass == nullptr; t = t->GetBaseClass())
        klass = GetScriptingClassForRuntimeType(t->GetRuntimeTypeIndex());
    if (klass == nullptr)
        return nullptr;
    return CreateScriptingWrapper(klass, object);
}

void ScriptingRaiseNullReferenceForMissingObject()
{
    managed::RaiseNullReferenceException("");
}

bool ScriptingObjectIsOfClass(ScriptingObjectPtr object, ScriptingClassPtr klass)
{
    if (object == nullptr || klass == nullptr)
        return false;
    const Class* actual = AsObject(object)->GetClass();
    return actual != nullptr && actual->HasParent(klass);
}

// On every native read of a script object: the class compared in place, the exact class first
// (a holder class asks for its own), then its parents walked here rather than through the
// out-of-line class check (an engine wrapper lies two or three classes below QuarnEngine.Object).
void* ScriptingObjectGetCachedPtr(ScriptingObjectPtr object, ScriptingClassPtr klass)
{
    if (object == nullptr || klass == nullptr)
        return nullptr;
    const Class* c = AsObject(object)->GetClass();
    while (c != klass)
    {
        if (c == nullptr)
            return nullptr;
        c = c->parent;
    }
    return *reinterpret_cast<void* const*>(static_cast<const char*>(object) + 16);
}

// The engine form's class walk, kept in the object's header once it passed: later reads test
// that bit inline (ScriptingRuntime.h) without the virtual GetClass.
void* ScriptingObjectGetCachedPtrFirstRead(ScriptingObjectPtr object)
{
    if (object == nullptr)
        return nullptr;
    managed::Object* o = AsObject(object);
    if (!o->HasFlags(managed::Object::kFlagHostClassChecked))
    {
        if (!ScriptingObjectIsOfClass(object, QuarnEngine::Object::StaticClass()))
            return nullptr;
        o->SetFlags(managed::Object::kFlagHostClassChecked);
    }
    return *reinterpret_cast<void* const*>(static_cast<const char*>(object) + 16);
}

Object* ScriptingObjectToNativeOfTypeOrThrow(ScriptingObjectPtr object, const Type* type)
{
    Object* native = static_cast<Object*>(ScriptingObjectGetCachedPtr(object));
    if (native == nullptr || (type != nullptr && !native->IsDerivedFrom(type)))
        ScriptingRaiseNullReferenceForMissingObject();
    return native;
}

int32_t ScriptingObjectGetInstanceID(ScriptingObjectPtr object)
{
    Object* native = static_cast<Object*>(ScriptingObjectGetCachedPtr(object));
    return native != nullptr ? native->GetInstanceID() : 0;
}

ScriptingObjectPtr InstanceIDToScriptingObject(int32_t instanceID)
{
    if (instanceID == 0)
        return nullptr;
    return GetScriptingWrapperForObject(PPtrDereference(instanceID));
}

ScriptingObjectPtr AttachScriptingWrapper(ScriptingObjectPtr object, Object* native)
{
    InstallNativePointerClearing();
    ObjectCreationLockScope lock;
    if (ScriptingObjectPtr existing = LiveTarget(native->GetScriptingHandle()))
        return existing;
    ScriptingObjectSetCachedPtr(object, native);
    native->SetCachedScriptingObject(object);
    return object;
}

ScriptingObjectPtr CreateScriptingWrapper(ScriptingClassPtr klass, Object* native)
{
    if (klass == nullptr)
        return nullptr;
    Ref<managed::Object> wrapper = klass->CreateInstance();
    if (!wrapper)
        return nullptr;
    managed::KeepLocal(wrapper);
    return AttachScriptingWrapper(wrapper.Get(), native);
}

ScriptingObjectPtr CreateScriptingWrapperAndConstruct(ScriptingClassPtr klass, Object* native,
                                                      ScriptingExceptionPtr* exceptionOut)
{
    ScriptingObjectPtr wrapper = CreateScriptingWrapper(klass, native);
    if (exceptionOut != nullptr)
        *exceptionOut = nullptr;
    if (wrapper == nullptr)
        return nullptr;
    ScriptingMethodPtr ctor = managed::FindMethod(klass, ".ctor", 0);
    if (ctor != nullptr)
    {
        ScriptingInvocation invocation(wrapper, ctor);
        invocation.logException = false;
        invocation.Invoke(exceptionOut, false);
    }
    return wrapper;
}

ScriptingObjectPtr GetOrCreateHandleWrapper(ScriptingGCHandle* handle, ScriptingClassPtr klass)
{
    if (handle == nullptr)
        return nullptr;
    if (ScriptingObjectPtr existing = LiveTarget(*handle))
        return existing;
    if (handle->HasTarget())
        handle->Release();
    if (klass == nullptr)
        return nullptr;
    Ref<managed::Object> wrapper = klass->CreateInstance();
    if (!wrapper)
        return nullptr;
    handle->AcquireStrong(wrapper.Get());
    // The handle is its owner's first member: its address is the owner's.
    ScriptingObjectSetCachedPtr(wrapper.Get(), handle);
    return wrapper.Get();
}

ScriptingObjectPtr ScriptingObjectNew(ScriptingClassPtr klass)
{
    if (klass == nullptr)
        return nullptr;
    return managed::KeepLocal(klass->CreateInstance());
}

ScriptingClassPtr ScriptingObjectGetClass(ScriptingObjectPtr object)
{
    return object != nullptr ? AsObject(object)->GetClass() : nullptr;
}

void ScriptingObjectRunConstructor(ScriptingObjectPtr object, ScriptingExceptionPtr* exceptionOut)
{
    if (exceptionOut != nullptr)
        *exceptionOut = nullptr;
    if (object == nullptr)
        return;
    ScriptingMethodPtr ctor = managed::FindMethod(AsObject(object)->GetClass(), ".ctor", 0);
    if (ctor == nullptr)
        return;
    ScriptingInvocation invocation(object, ctor);
    invocation.Invoke(exceptionOut, false);
}

void ScriptingObjectRunConstructor(ScriptingObjectPtr object)
{
    if (object == nullptr)
        return;
    ScriptingMethodPtr ctor = managed::FindMethod(AsObject(object)->GetClass(), ".ctor", 0);
    if (ctor == nullptr)
        return;
    ScriptingInvocation invocation(object, ctor);
    invocation.logException = false;
    ScriptingExceptionPtr exception = nullptr;
    invocation.Invoke(&exception, false);
}

ScriptingObjectPtr ScriptingObjectBox(ScriptingClassPtr klass, const void* valueAddress)
{
    return managed::KeepLocal(managed::BoxedValue::New(klass, valueAddress));
}

void* ScriptingObjectUnbox(ScriptingObjectPtr object)
{
    return object != nullptr ? static_cast<char*>(object) + 16 : nullptr;
}

ScriptingMethodPtr ScriptingObjectGetVirtualMethod(ScriptingObjectPtr object, ScriptingMethodPtr method)
{
    return managed::GetVirtualMethod(AsObject(object), method);
}

// ---- classes ------------------------------------------------------------------------------
namespace
{
std::mutex gLoadedImagesMutex;
managed::Vector<ScriptingImagePtr> gLoadedImages;
managed::Vector<ScriptingClassPtr> gClassesByRuntimeType;

// "QuarnEngine" matches "QuarnEngine.dll"; "Folder/QuarnEngine.dll" matches too.
bool AssemblyNameMatches(const char* given, const char* candidate)
{
    if (std::strcmp(given, candidate) == 0)
        return true;
    const char* base = std::strrchr(candidate, '/');
    base = base != nullptr ? base + 1 : candidate;
    const char* dot = std::strrchr(base, '.');
    size_t n = dot != nullptr ? size_t(dot - base) : std::strlen(base);
    return std::strlen(given) == n && std::strncmp(given, base, n) == 0;
}

bool MethodAccepted(const managed::Method* m, const char* name, int paramCount, int flags)
{
    if (std::strcmp(m->name, name) != 0)
        return false;
    if (paramCount != -1 && m->GetParamCount() != paramCount)
        return false;
    if (m->isGeneric && !m->isInflated)
        return false;
    if ((flags & kScriptingMethodInstanceOnly) && m->IsStatic())
        return false;
    if ((flags & kScriptingMethodStaticOnly) && m->IsInstance())
        return false;
    if ((flags & kScriptingMethodNoArguments) && m->GetParamCount() != 0)
        return false;
    return true;
}

ScriptingMethodPtr FindInClassOnly(ScriptingClassPtr klass, const char* name, int paramCount, int flags)
{
    for (managed::Method* m : klass->methods)
        if (MethodAccepted(m, name, paramCount, flags))
            return m;
    return nullptr;
}
} // namespace

ScriptingClassPtr FindScriptingClassInAssemblies(const char* assembly, const char* nameSpace, const char* name)
{
    if (assembly == nullptr || nameSpace == nullptr || name == nullptr)
        return nullptr;
    if (AssemblyNameMatches(assembly, "mscorlib.dll"))
        return managed::GetCorlib()->FindClass(nameSpace, name);
    ScriptingImagePtr found = nullptr;
    {
        std::lock_guard<std::mutex> lock(gLoadedImagesMutex);
        for (ScriptingImagePtr image : gLoadedImages)
            if (AssemblyNameMatches(assembly, image->name))
            {
                found = image;
                break;
            }
    }
    // The image's own lock is taken outside the list's: a log line written while an image is
    // locked (an allocation inside it) looks classes up for its stack trace, which takes the
    // list's lock, so holding both here in the other order could deadlock.
    return found != nullptr ? found->FindClass(nameSpace, name) : nullptr;
}

ScriptingClassPtr FindScriptingClass(const char* assembly, const char* nameSpace, const char* name)
{
    if (name == nullptr)
        return nullptr;
    if (std::strchr(name, '/') == nullptr)
        return FindScriptingClassInAssemblies(assembly, nameSpace, name);
    size_t length = std::strlen(name);
    char* path = static_cast<char*>(QUARN_MALLOC(kMemTempAlloc, length + 1));
    std::memcpy(path, name, length + 1);
    ScriptingClassPtr klass = nullptr;
    char* part = path;
    char* slash = std::strchr(part, '/');
    *slash = 0;
    klass = FindScriptingClassInAssemblies(assembly, nameSpace, part);
    part = slash + 1;
    while (klass != nullptr)
    {
        slash = std::strchr(part, '/');
        if (slash != nullptr)
            *slash = 0;
        ScriptingClassPtr inner = nullptr;
        for (ScriptingClassPtr n : klass->nested)
            if (std::strcmp(n->name, part) == 0)
            {
                inner = n;
                break;
            }
        klass = inner;
        if (slash == nullptr)
            break;
        part = slash + 1;
    }
    QUARN_FREE(kMemTempAlloc, path);
    return klass;
}

ScriptingClassPtr GetScriptingClassByName(const char* assembly, const char* nameSpace, const char* name)
{
    ScriptingClassPtr klass = FindScriptingClass(assembly, nameSpace, name);
    if (klass == nullptr)
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0, "Unable to find type [%s]%s.%s", assembly,
                            nameSpace, name);
    return klass;
}

ScriptingMethodPtr GetScriptingMethodInClass(ScriptingClassPtr klass, const char* name, int paramCount)
{
    return FindScriptingMethodInHierarchy(klass, name, paramCount, 0);
}

ScriptingMethodPtr FindScriptingMethodInHierarchy(ScriptingClassPtr klass, const char* name, int paramCount,
                                                  int flags)
{
    if (name == nullptr)
        return nullptr;
    for (ScriptingClassPtr c = klass; c != nullptr; c = c->parent)
    {
        if (ScriptingMethodPtr m = FindInClassOnly(c, name, paramCount, flags))
            return m;
        if (flags & kScriptingMethodDontSearchBaseClasses)
            break;
    }
    return nullptr;
}

ScriptingMethodPtr FindScriptingMethodWalkingBases(ScriptingClassPtr klass, const char* name, int paramCount,
                                                   int flags)
{
    for (ScriptingClassPtr c = klass; c != nullptr; c = ScriptingClassGetParent(c))
        if (ScriptingMethodPtr m = FindScriptingMethodInHierarchy(c, name, paramCount,
                                                                  flags | kScriptingMethodDontSearchBaseClasses))
            return m;
    return nullptr;
}

ScriptingMethodPtr FindScriptingMethodUpTo(ScriptingClassPtr klass, ScriptingClassPtr stopClass, const char* name,
                                           int paramCount, int flags)
{
    for (ScriptingClassPtr c = klass; c != nullptr && c != stopClass; c = c->parent)
        if (ScriptingMethodPtr m = FindScriptingMethodInHierarchy(c, name, paramCount,
                                                                  flags | kScriptingMethodDontSearchBaseClasses))
            return m;
    return nullptr;
}

ScriptingMethodPtr FindScriptingMethodByName(const char* assembly, const char* nameSpace, const char* className,
                                             const char* methodName)
{
    ScriptingClassPtr klass = FindScriptingClass(assembly, nameSpace, className);
    return klass != nullptr ? FindScriptingMethodInHierarchy(klass, methodName, -1, 0) : nullptr;
}

ScriptingMethodPtr FindScriptingMethodByNameInAssemblies(const char* assembly, const char* nameSpace,
                                                         const char* className, const char* methodName)
{
    ScriptingClassPtr klass = FindScriptingClassInAssemblies(assembly, nameSpace, className);
    return klass != nullptr ? FindScriptingMethodInHierarchy(klass, methodName, -1, 0) : nullptr;
}

ScriptingMethodPtr GetScriptingMethodByName(const char* assembly, const char* nameSpace, const char* className,
                                            const char* methodName)
{
    ScriptingMethodPtr method = FindScriptingMethodByName(assembly, nameSpace, className, methodName);
    if (method == nullptr)
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0, "Unable to find method %s in [%s]%s.%s",
                            methodName, assembly, nameSpace, className);
    return method;
}

const char* ScriptingClassGetName(ScriptingClassPtr klass) { return klass->name; }
const char* ScriptingClassGetNamespace(ScriptingClassPtr klass) { return klass->nameSpace; }
ScriptingClassPtr ScriptingClassGetParent(ScriptingClassPtr klass) { return klass->parent; }
ScriptingClassPtr ScriptingClassGetDeclaringClass(ScriptingClassPtr klass) { return klass->declaringClass; }
bool ScriptingClassIsSubclassOf(ScriptingClassPtr klass, ScriptingClassPtr parent)
{
    return klass != nullptr && klass->IsSubclassOf(parent, true);
}
bool ScriptingClassHasParent(ScriptingClassPtr klass, ScriptingClassPtr parent)
{
    return klass != nullptr && parent != nullptr && klass->HasParent(parent);
}
bool ScriptingClassIsInterface(ScriptingClassPtr klass) { return klass->IsInterface(); }
bool ScriptingClassIsGeneric(ScriptingClassPtr klass) { return klass->IsGeneric(); }
bool ScriptingClassIsInflated(ScriptingClassPtr klass) { return klass->IsInflated(); }
bool ScriptingClassIsValueType(ScriptingClassPtr klass) { return klass->IsValueType(); }
bool ScriptingClassIsEnum(ScriptingClassPtr klass) { return klass->IsEnum(); }
int ScriptingClassInstanceSize(ScriptingClassPtr klass)
{
    // Value types count their box's header, as the runtime's instance size does.
    return klass->IsValueType() ? klass->instanceSize + 16 : klass->instanceSize;
}
bool ScriptingClassIsAbstract(ScriptingClassPtr klass) { return klass->IsAbstract(); }
int ScriptingClassElementSize(ScriptingClassPtr klass)
{
    return klass->elementClass != nullptr ? klass->elementClass->ArrayElementSize() : klass->ArrayElementSize();
}
int ScriptingClassArrayElementSize(ScriptingClassPtr klass) { return klass->ArrayElementSize(); }
int ScriptingClassFieldCount(ScriptingClassPtr klass) { return int(klass->fields.size()); }
ScriptingTypePtr ScriptingClassGetType(ScriptingClassPtr klass) { return klass; }
ScriptingObjectPtr ScriptingClassGetTypeObject(ScriptingClassPtr klass)
{
    return klass != nullptr ? klass->GetTypeObject() : nullptr;
}
ScriptingImagePtr ScriptingClassGetImage(ScriptingClassPtr klass) { return klass->image; }
const char* ScriptingClassGetAssemblyName(ScriptingClassPtr klass) { return klass->GetAssemblyName(); }
ScriptingClassPtr ScriptingClassGetArrayClass(ScriptingClassPtr elementClass, int rank)
{
    return elementClass != nullptr ? elementClass->GetArrayClass(rank) : nullptr;
}
ScriptingTypePtr ScriptingClassGetEnumBaseType(ScriptingClassPtr klass)
{
    return klass->IsEnum() ? klass->elementClass : nullptr;
}
bool ScriptingClassHasAttribute(ScriptingClassPtr klass, ScriptingClassPtr attributeClass)
{
    return klass->HasAttribute(attributeClass);
}
void ScriptingClassGetFields(ScriptingClassPtr klass, dynamic_array<ScriptingFieldPtr>& list)
{
    for (ScriptingFieldPtr f : klass->fields)
        list.push_back(f);
}
void ScriptingClassGetNestedTypes(ScriptingClassPtr klass, dynamic_array<ScriptingClassPtr>& list)
{
    for (ScriptingClassPtr c : klass->nested)
        list.push_back(c);
}
void ScriptingClassGetMethods(ScriptingClassPtr klass, dynamic_array<ScriptingMethodPtr>& list)
{
    for (ScriptingMethodPtr m : klass->methods)
        list.push_back(m);
}
ScriptingFieldPtr ScriptingClassGetFieldByName(ScriptingClassPtr klass, const char* name)
{
    return klass->GetFieldByName(name);
}

ScriptingClassPtr ScriptingTypeGetClass(ScriptingObjectPtr typeObject)
{
    if (typeObject == nullptr)
        return nullptr;
    managed::Object* o = AsObject(typeObject);
    if (o->GetClass() != managed::Corlib().type)
        return nullptr;
    return static_cast<managed::TypeObject*>(o)->GetTypeClass();
}
ScriptingClassPtr ScriptingClassFromType(ScriptingTypePtr type) { return type; }
int ScriptingTypeGetType(ScriptingTypePtr type) { return type->typeCode; }
ScriptingClassPtr ScriptingTypeGetClassOrElementClass(ScriptingTypePtr type)
{
    return type->kind == managed::kClassKindArray ? type->elementClass : type;
}
char* ScriptingTypeGetName(ScriptingTypePtr type) { return managed::GetTypeName(type); }
void ScriptingFree(void* memory) { managed::FreeRuntimeMemory(memory); }

const char* ScriptingMethodGetName(ScriptingMethodPtr method) { return method->name; }
int ScriptingMethodGetParamCount(ScriptingMethodPtr method) { return method->GetParamCount(); }
ScriptingTypePtr ScriptingMethodGetParamType(ScriptingMethodPtr method, int index)
{
    return index >= 0 && index < method->GetParamCount() ? method->parameters[size_t(index)] : nullptr;
}
ScriptingTypePtr ScriptingMethodGetReturnType(ScriptingMethodPtr method) { return method->returnType; }
ScriptingClassPtr ScriptingMethodGetClass(ScriptingMethodPtr method) { return method->owner; }
bool ScriptingMethodIsInstance(ScriptingMethodPtr method) { return method->IsInstance(); }
bool ScriptingMethodHasAttribute(ScriptingMethodPtr method, ScriptingClassPtr attributeClass)
{
    return method->HasAttribute(attributeClass);
}

const char* ScriptingFieldGetName(ScriptingFieldPtr field) { return field->name; }
int ScriptingFieldGetFlags(ScriptingFieldPtr field) { return int(field->flags); }
ScriptingClassPtr ScriptingFieldGetParent(ScriptingFieldPtr field) { return field->parent; }
int ScriptingFieldGetOffset(ScriptingFieldPtr field) { return field->offset; }
ScriptingTypePtr ScriptingFieldGetType(ScriptingFieldPtr field) { return field->type; }
bool ScriptingFieldHasAttribute(ScriptingFieldPtr field, ScriptingClassPtr attributeClass)
{
    return field->HasAttribute(attributeClass);
}

static bool IsCorlibClassNamed(ScriptingClassPtr klass, const char* name)
{
    return klass != nullptr && klass->image == managed::GetCorlib() && std::strcmp(klass->name, name) == 0;
}
bool IsCorlibDictionary(ScriptingClassPtr klass) { return IsCorlibClassNamed(klass, "Dictionary`2"); }
bool IsCorlibList(ScriptingClassPtr klass) { return IsCorlibClassNamed(klass, "List`1"); }
ScriptingFieldPtr GetCorlibListItemsField(ScriptingClassPtr klass)
{
    if (!IsCorlibList(klass) || klass->fields.size() < 2)
        return nullptr;
    return klass->fields[1];
}

core::string FormatUnsupportedEnumFieldMessage(ScriptingFieldPtr field)
{
    ScriptingClassPtr base = field->type != nullptr ? field->type->elementClass : nullptr;
    char* typeName = base != nullptr ? managed::GetTypeName(base) : nullptr;
    core::string text = Format("Unsupported enum type '%s' used for field '%s' in class '%s'",
                               typeName != nullptr ? typeName : "", field->name,
                               field->parent != nullptr ? field->parent->name : "");
    managed::FreeRuntimeMemory(typeName);
    return text;
}

ScriptingImagePtr ScriptingGetCorlib()
{
    return managed::GetCorlib();
}

// ---- strings ------------------------------------------------------------------------------
ScriptingStringPtr ScriptingStringNew(const char* utf8)
{
    return managed::KeepLocal(managed::String::NewUTF8(utf8));
}

ScriptingStringPtr ScriptingStringNewLength(const char* utf8, int length)
{
    if (length < 0)
        return nullptr;
    return managed::KeepLocal(managed::String::NewUTF8(utf8, size_t(length)));
}

namespace
{
thread_local uint64_t tTemporaryBlocks = 0;
const int kStackConversionUnits = 499;
} // namespace

core::string ScriptingStringToCoreString(ScriptingStringPtr string)
{
    if (string == nullptr)
        return core::string(kMemString);
    int32_t length = string->GetLength();
    // Four bytes per code unit is more than UTF-8 ever needs (at most 3 per unit).
    char stackBuffer[kStackConversionUnits * 4];
    char* buffer = stackBuffer;
    if (length > kStackConversionUnits)
    {
        buffer = static_cast<char*>(QUARN_MALLOC(kMemTempAlloc, size_t(length) * 4));
        ++tTemporaryBlocks;
    }
    const UTF16Char* source = reinterpret_cast<const UTF16Char*>(string->GetChars());
    uint8_t* target = reinterpret_cast<uint8_t*>(buffer);
    UTFConversionResult r = EncodeUTF16ToUTF8(&source, source + length, &target,
                                              reinterpret_cast<uint8_t*>(buffer) + size_t(length) * 4, false);
    core::string result = r != kUTFConversionOK
                              ? core::string(kMemString)
                              : core::string(buffer, size_t(target - reinterpret_cast<uint8_t*>(buffer)), kMemString);
    if (buffer != stackBuffer)
        QUARN_FREE(kMemTempAlloc, buffer);
    return result;
}

core::string ScriptingStringToUTF8(ScriptingStringPtr string)
{
    return ScriptingStringToCoreString(string);
}

uint64_t GetScriptingStringTemporaryBlockCount()
{
    return tTemporaryBlocks;
}

// ---- arrays -------------------------------------------------------------------------------
ScriptingArrayPtr ScriptingArrayNew(ScriptingClassPtr elementClass, int /*elementSize*/, uint64_t length)
{
    return managed::KeepLocal(managed::Array::New(elementClass, length));
}

uint64_t ScriptingArrayLength(ScriptingArrayPtr array)
{
    return array != nullptr ? array->GetLength() : 0;
}

void ScriptingArraySetRef(ScriptingArrayPtr array, int32_t index, ScriptingObjectPtr object)
{
    array->SetRef(index, AsObject(object));
}

void ScriptingArraySetIntPtr(ScriptingArrayPtr array, int32_t index, intptr_t value)
{
    *static_cast<intptr_t*>(ScriptingArrayElementAddress(array, index, 8)) = value;
}

ScriptingObjectPtr ScriptingArrayGetRef(ScriptingArrayPtr array, int32_t index)
{
    return array->GetRef(index);
}

ScriptingArrayPtr ScriptingArrayFromObjects(ScriptingObjectPtr* objects, int count, ScriptingClassPtr klass)
{
    ScriptingArrayPtr array = ScriptingArrayNew(klass, 8, uint64_t(count < 0 ? 0 : count));
    if (array == nullptr)
        return nullptr;
    for (int i = 0; i < count; ++i)
        array->SetRef(i, AsObject(objects[i]));
    return array;
}

// ---- bindings and services ----------------------------------------------------------------
void RegisterInternalCall(const char* name, const void* function)
{
    managed::RegisterInternalCall(name, function, nullptr);
}

ScriptingDomainPtr ScriptingDomainGet()
{
    return managed::GetRootDomain();
}

void ScriptingGarbageCollect()
{
    managed::CollectGarbage();
}

void ScriptingReleaseObjectsDroppedElsewhere()
{
    managed::DrainMainThreadReleaseQueue();
}

ScriptingThreadPtr ScriptingThreadCurrent()
{
    return managed::GetCurrentThreadRecord();
}

namespace
{
struct LivenessForward
{
    ScriptingLivenessCallback callback;
    void* userData;
};
void ForwardLiveness(managed::Object** objects, int count, void* userData)
{
    LivenessForward* f = static_cast<LivenessForward*>(userData);
    f->callback(reinterpret_cast<ScriptingObjectPtr*>(objects), count, f->userData);
}
thread_local LivenessForward tLivenessForward;
} // namespace

ScriptingLivenessStatePtr ScriptingLivenessBegin(ScriptingClassPtr filter, int maxCount,
                                                 ScriptingLivenessCallback callback, void* userData)
{
    tLivenessForward = LivenessForward{callback, userData};
    return managed::LivenessBegin(filter, maxCount, &ForwardLiveness, &tLivenessForward);
}

void ScriptingLivenessFromRoot(ScriptingObjectPtr root, ScriptingLivenessStatePtr state)
{
    managed::LivenessFromRoot(AsObject(root), state);
}

void ScriptingLivenessFromStatics(ScriptingLivenessStatePtr state)
{
    managed::LivenessFromStatics(state);
}

void ScriptingLivenessEnd(ScriptingLivenessStatePtr state)
{
    managed::LivenessEnd(state);
}

// ---- start-up tables ----------------------------------------------------------------------
void ScriptingAddLoadedImage(ScriptingImagePtr image)
{
    std::lock_guard<std::mutex> lock(gLoadedImagesMutex);
    gLoadedImages.push_back(image);
}

void ScriptingClearLoadedImages()
{
    std::lock_guard<std::mutex> lock(gLoadedImagesMutex);
    gLoadedImages.clear();
}

void SetScriptingClassForRuntimeType(uint32_t runtimeTypeIndex, ScriptingClassPtr klass)
{
    if (gClassesByRuntimeType.size() <= runtimeTypeIndex)
        gClassesByRuntimeType.resize(size_t(runtimeTypeIndex) + 1, nullptr);
    gClassesByRuntimeType[runtimeTypeIndex] = klass;
}

ScriptingClassPtr GetScriptingClassForRuntimeType(uint32_t runtimeTypeIndex)
{
    return runtimeTypeIndex < gClassesByRuntimeType.size() ? gClassesByRuntimeType[runtimeTypeIndex] : nullptr;
}

void ClearScriptingClassesForRuntimeTypes()
{
    gClassesByRuntimeType.clear();
}

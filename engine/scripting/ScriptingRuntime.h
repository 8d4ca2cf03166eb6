#pragma once
// The engine's whole vocabulary for the managed runtime: wrappers of native objects, class,
// method and field queries, strings, arrays, internal-call registration and the runtime
// services other modules use. Managed objects handed out as plain pointers stay alive until
// the calling thread's managed locals are released (a managed::LocalScope, such as the one
// each player-loop slot runs in, or the main thread's ScriptingGarbageCollect).
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/object/Type.h"
#include "engine/scripting/ScriptingTypes.h"
#include "platform/managed/Object.h"

class Object;

// ---- objects and wrappers -----------------------------------------------------------------
ScriptingObjectPtr GetScriptingWrapperForObject(Object* object);
// The native pointer a managed object caches in its first field (byte 16), read only when the
// object is of the class `klass` or derived from it. Anything else (null, a box, a string, an
// object of another class) answers null: no managed value is ever read as a native object
// without its class checked first. No liveness check.
void* ScriptingObjectGetCachedPtr(ScriptingObjectPtr object, ScriptingClassPtr klass);
// The same for wrappers of engine objects: objects of QuarnEngine.Object or a class under it.
// Made on every native read of a wrapper: an object whose class passed once carries the
// answer in its header (an object's class never changes), read here without a call; the first
// read of each object walks its class out of line.
void* ScriptingObjectGetCachedPtrFirstRead(ScriptingObjectPtr object);
inline bool ScriptingObjectClassPassed(ScriptingObjectPtr object)
{
    return object != nullptr &&
           static_cast<const managed::Object*>(object)->HasFlags(managed::Object::kFlagHostClassChecked);
}
inline void* ScriptingObjectGetCachedPtr(ScriptingObjectPtr object)
{
    if (ScriptingObjectClassPassed(object))
        return *reinterpret_cast<void* const*>(static_cast<const char*>(object) + 16);
    return ScriptingObjectGetCachedPtrFirstRead(object);
}
// The same for an object whose class already passed, else null without the class walk: for a
// hot path that sends every other case to a general one reading through the form above.
inline void* ScriptingObjectGetCachedPtrIfChecked(ScriptingObjectPtr object)
{
    return ScriptingObjectClassPassed(object) ? *reinterpret_cast<void* const*>(static_cast<const char*>(object) + 16)
                                              : nullptr;
}
// Whether the object is of the class or a class under it (false for null).
bool ScriptingObjectIsOfClass(ScriptingObjectPtr object, ScriptingClassPtr klass);
// The object as the managed C++ class T (its record T::StaticClass() or one under it), else
// null: the checked form of casting a managed value to a handle class whose fields are read.
template <typename T>
T* ScriptingObjectAs(ScriptingObjectPtr object)
{
    return ScriptingObjectIsOfClass(object, T::StaticClass()) ? static_cast<T*>(static_cast<managed::Object*>(object))
                                                               : nullptr;
}
inline void ScriptingObjectSetCachedPtr(ScriptingObjectPtr object, void* native)
{
    *reinterpret_cast<void**>(static_cast<char*>(object) + 16) = native;
}
// Raises System.NullReferenceException with an empty message; does not return.
[[noreturn]] void ScriptingRaiseNullReferenceForMissingObject();
// The engine object a wrapper holds when it is of the engine type `type` or derived from it;
// raises System.NullReferenceException (empty message) for null, a destroyed object, a value
// that is no engine wrapper and a wrapper of another engine type.
Object* ScriptingObjectToNativeOfTypeOrThrow(ScriptingObjectPtr object, const Type* type);
// The same with its hit inline (a binding's receiver is read on every call): an object whose
// class passed before and whose native object is of the type is answered in place; every other
// case (first read, null, a destroyed object, another class or type) goes to the form above. The
// hit is forced inline: left to the compiler, a unity file with many bindings made it a call of
// its own on every property read. T is complete where it is instantiated.
template <typename T>
__attribute__((always_inline)) inline T* ScriptingObjectToNativeOrThrow(ScriptingObjectPtr object)
{
    // Tested as the engine object it is before it is taken for a T: another type's object is
    // no T, and the cast itself would be undefined. (The base named through T: Object is
    // complete only where T is.)
    using Base = std::conditional_t<sizeof(T) != 0, Object, void>;
    Base* native = static_cast<Base*>(ScriptingObjectGetCachedPtrIfChecked(object));
    if (native != nullptr && native->IsDerivedFrom(TypeOf<T>())) [[likely]]
        return static_cast<T*>(native);
    return static_cast<T*>(static_cast<Base*>(ScriptingObjectToNativeOfTypeOrThrow(object, TypeOf<T>())));
}
int32_t ScriptingObjectGetInstanceID(ScriptingObjectPtr object);
ScriptingObjectPtr InstanceIDToScriptingObject(int32_t instanceID);
ScriptingObjectPtr AttachScriptingWrapper(ScriptingObjectPtr object, Object* native);
ScriptingObjectPtr CreateScriptingWrapper(ScriptingClassPtr klass, Object* native);
ScriptingObjectPtr CreateScriptingWrapperAndConstruct(ScriptingClassPtr klass, Object* native,
                                                      ScriptingExceptionPtr* exceptionOut);
// For native classes outside the object model whose first member is their own handle.
ScriptingObjectPtr GetOrCreateHandleWrapper(ScriptingGCHandle* handle, ScriptingClassPtr klass);

ScriptingObjectPtr ScriptingObjectNew(ScriptingClassPtr klass);
ScriptingClassPtr ScriptingObjectGetClass(ScriptingObjectPtr object);
// Runs the class's default constructor (".ctor"), when it has one.
void ScriptingObjectRunConstructor(ScriptingObjectPtr object);
void ScriptingObjectRunConstructor(ScriptingObjectPtr object, ScriptingExceptionPtr* exceptionOut);
ScriptingObjectPtr ScriptingObjectBox(ScriptingClassPtr klass, const void* valueAddress);
void* ScriptingObjectUnbox(ScriptingObjectPtr object);
ScriptingMethodPtr ScriptingObjectGetVirtualMethod(ScriptingObjectPtr object, ScriptingMethodPtr method);

// ---- classes ------------------------------------------------------------------------------
ScriptingClassPtr FindScriptingClass(const char* assembly, const char* nameSpace, const char* name);
ScriptingClassPtr GetScriptingClassByName(const char* assembly, const char* nameSpace, const char* name);
ScriptingClassPtr FindScriptingClassInAssemblies(const char* assembly, const char* nameSpace, const char* name);

enum ScriptingMethodSearchFlags
{
    kScriptingMethodInstanceOnly = 1,
    kScriptingMethodStaticOnly = 2,
    kScriptingMethodNoArguments = 4,
    kScriptingMethodDontSearchBaseClasses = 8,
};
ScriptingMethodPtr GetScriptingMethodInClass(ScriptingClassPtr klass, const char* name, int paramCount);
ScriptingMethodPtr FindScriptingMethodInHierarchy(ScriptingClassPtr klass, const char* name, int paramCount,
                                                  int flags);
// The same filter, each base class visited explicitly.
ScriptingMethodPtr FindScriptingMethodWalkingBases(ScriptingClassPtr klass, const char* name, int paramCount,
                                                   int flags);
// From `klass` upwards, one level at a time, stopping before `stopClass`.
ScriptingMethodPtr FindScriptingMethodUpTo(ScriptingClassPtr klass, ScriptingClassPtr stopClass, const char* name,
                                           int paramCount, int flags);
// The class caches' form: nested class names allowed.
ScriptingMethodPtr FindScriptingMethodByName(const char* assembly, const char* nameSpace, const char* className,
                                             const char* methodName);
// The invocations' form: no nested names.
ScriptingMethodPtr FindScriptingMethodByNameInAssemblies(const char* assembly, const char* nameSpace,
                                                         const char* className, const char* methodName);
ScriptingMethodPtr GetScriptingMethodByName(const char* assembly, const char* nameSpace, const char* className,
                                            const char* methodName);

const char* ScriptingClassGetName(ScriptingClassPtr klass);
const char* ScriptingClassGetNamespace(ScriptingClassPtr klass);
ScriptingClassPtr ScriptingClassGetParent(ScriptingClassPtr klass);
ScriptingClassPtr ScriptingClassGetDeclaringClass(ScriptingClassPtr klass);
bool ScriptingClassIsSubclassOf(ScriptingClassPtr klass, ScriptingClassPtr parent);
bool ScriptingClassHasParent(ScriptingClassPtr klass, ScriptingClassPtr parent);
bool ScriptingClassIsInterface(ScriptingClassPtr klass);
bool ScriptingClassIsGeneric(ScriptingClassPtr klass);
bool ScriptingClassIsInflated(ScriptingClassPtr klass);
bool ScriptingClassIsValueType(ScriptingClassPtr klass);
bool ScriptingClassIsEnum(ScriptingClassPtr klass);
int ScriptingClassInstanceSize(ScriptingClassPtr klass);
bool ScriptingClassIsAbstract(ScriptingClassPtr klass);
int ScriptingClassElementSize(ScriptingClassPtr klass);
int ScriptingClassArrayElementSize(ScriptingClassPtr klass);
int ScriptingClassFieldCount(ScriptingClassPtr klass);
ScriptingTypePtr ScriptingClassGetType(ScriptingClassPtr klass);
ScriptingObjectPtr ScriptingClassGetTypeObject(ScriptingClassPtr klass);
ScriptingImagePtr ScriptingClassGetImage(ScriptingClassPtr klass);
const char* ScriptingClassGetAssemblyName(ScriptingClassPtr klass);
ScriptingClassPtr ScriptingClassGetArrayClass(ScriptingClassPtr elementClass, int rank);
ScriptingTypePtr ScriptingClassGetEnumBaseType(ScriptingClassPtr klass);
bool ScriptingClassHasAttribute(ScriptingClassPtr klass, ScriptingClassPtr attributeClass);
void ScriptingClassGetFields(ScriptingClassPtr klass, dynamic_array<ScriptingFieldPtr>& list);
void ScriptingClassGetNestedTypes(ScriptingClassPtr klass, dynamic_array<ScriptingClassPtr>& list);
void ScriptingClassGetMethods(ScriptingClassPtr klass, dynamic_array<ScriptingMethodPtr>& list);
ScriptingFieldPtr ScriptingClassGetFieldByName(ScriptingClassPtr klass, const char* name);

ScriptingClassPtr ScriptingTypeGetClass(ScriptingObjectPtr typeObject);
ScriptingClassPtr ScriptingClassFromType(ScriptingTypePtr type);
int ScriptingTypeGetType(ScriptingTypePtr type);
ScriptingClassPtr ScriptingTypeGetClassOrElementClass(ScriptingTypePtr type);
// Free with ScriptingFree.
char* ScriptingTypeGetName(ScriptingTypePtr type);
void ScriptingFree(void* memory);

const char* ScriptingMethodGetName(ScriptingMethodPtr method);
int ScriptingMethodGetParamCount(ScriptingMethodPtr method);
ScriptingTypePtr ScriptingMethodGetParamType(ScriptingMethodPtr method, int index);
ScriptingTypePtr ScriptingMethodGetReturnType(ScriptingMethodPtr method);
ScriptingClassPtr ScriptingMethodGetClass(ScriptingMethodPtr method);
bool ScriptingMethodIsInstance(ScriptingMethodPtr method);
bool ScriptingMethodHasAttribute(ScriptingMethodPtr method, ScriptingClassPtr attributeClass);

const char* ScriptingFieldGetName(ScriptingFieldPtr field);
int ScriptingFieldGetFlags(ScriptingFieldPtr field);
ScriptingClassPtr ScriptingFieldGetParent(ScriptingFieldPtr field);
int ScriptingFieldGetOffset(ScriptingFieldPtr field);
ScriptingTypePtr ScriptingFieldGetType(ScriptingFieldPtr field);
bool ScriptingFieldHasAttribute(ScriptingFieldPtr field, ScriptingClassPtr attributeClass);

bool IsCorlibDictionary(ScriptingClassPtr klass);
bool IsCorlibList(ScriptingClassPtr klass);
ScriptingFieldPtr GetCorlibListItemsField(ScriptingClassPtr klass);
core::string FormatUnsupportedEnumFieldMessage(ScriptingFieldPtr field);
ScriptingImagePtr ScriptingGetCorlib();

// ---- strings ------------------------------------------------------------------------------
ScriptingStringPtr ScriptingStringNew(const char* utf8);
ScriptingStringPtr ScriptingStringNewLength(const char* utf8, int length);
core::string ScriptingStringToCoreString(ScriptingStringPtr string);
core::string ScriptingStringToUTF8(ScriptingStringPtr string);
// How many conversions took their buffer from the temporary allocator on this thread.
uint64_t GetScriptingStringTemporaryBlockCount();

// ---- arrays -------------------------------------------------------------------------------
ScriptingArrayPtr ScriptingArrayNew(ScriptingClassPtr elementClass, int elementSize, uint64_t length);
uint64_t ScriptingArrayLength(ScriptingArrayPtr array);
inline void* ScriptingArrayElementAddress(ScriptingArrayPtr array, int32_t index, int elementSize)
{
    return reinterpret_cast<char*>(array) + 32 + ptrdiff_t(elementSize) * index;
}
void ScriptingArraySetRef(ScriptingArrayPtr array, int32_t index, ScriptingObjectPtr object);
void ScriptingArraySetIntPtr(ScriptingArrayPtr array, int32_t index, intptr_t value);
ScriptingObjectPtr ScriptingArrayGetRef(ScriptingArrayPtr array, int32_t index);
ScriptingArrayPtr ScriptingArrayFromObjects(ScriptingObjectPtr* objects, int count, ScriptingClassPtr klass);

// ---- bindings -----------------------------------------------------------------------------
void RegisterInternalCall(const char* name, const void* function);

// ---- runtime services ---------------------------------------------------------------------
ScriptingDomainPtr ScriptingDomainGet();
void ScriptingGarbageCollect();
// Releases the objects whose last reference went on another thread while they must be released
// on the main thread (wrappers, coroutines, async operations): once a frame, so that a game that
// never collects does not hold them for its whole run. Main thread only.
void ScriptingReleaseObjectsDroppedElsewhere();
ScriptingThreadPtr ScriptingThreadCurrent();
typedef void (*ScriptingLivenessCallback)(ScriptingObjectPtr* objects, int count, void* userData);
ScriptingLivenessStatePtr ScriptingLivenessBegin(ScriptingClassPtr filter, int maxCount,
                                                 ScriptingLivenessCallback callback, void* userData);
void ScriptingLivenessFromRoot(ScriptingObjectPtr root, ScriptingLivenessStatePtr state);
void ScriptingLivenessFromStatics(ScriptingLivenessStatePtr state);
void ScriptingLivenessEnd(ScriptingLivenessStatePtr state);

// ---- what the scripting manager fills at start-up -----------------------------------------
// The loaded images in the order of the manager's assembly list.
void ScriptingAddLoadedImage(ScriptingImagePtr image);
void ScriptingClearLoadedImages();
// The managed class that wraps objects of a native runtime type (null: none).
void SetScriptingClassForRuntimeType(uint32_t runtimeTypeIndex, ScriptingClassPtr klass);
ScriptingClassPtr GetScriptingClassForRuntimeType(uint32_t runtimeTypeIndex);
void ClearScriptingClassesForRuntimeTypes();

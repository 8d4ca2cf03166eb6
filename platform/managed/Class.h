#pragma once
// The class registry: class, field and method records, images and assemblies. Records live
// for the life of the process and are never freed (the runtime's classes are immortal).
#include <cstdint>
#include <vector>
#include "engine/core/memory/STLAllocator.h"
#include "platform/managed/Object.h"

namespace managed
{
class Exception;
class Method;
class Field;
class Image;
class Assembly;

template <typename T>
using Vector = std::vector<T, stl_allocator<T, kMemManaged>>;

enum ClassKind : int32_t
{
    kClassKindClass = 0,
    kClassKindValueType = 1,
    kClassKindEnum = 2,
    kClassKindArray = 3,
    kClassKindGenericInstance = 4,
    kClassKindInterface = 5,
    kClassKindGenericParameter = 6,
};

enum ClassFlags : uint32_t
{
    kClassAbstract = 1,
    kClassSerializable = 2,
    kClassSealed = 4,
    kClassGenericDefinition = 8,
};

// ECMA-335 element type codes.
enum TypeCode : int32_t
{
    kTypeVoid = 1, kTypeBoolean = 2, kTypeChar = 3, kTypeI1 = 4, kTypeU1 = 5, kTypeI2 = 6, kTypeU2 = 7,
    kTypeI4 = 8, kTypeU4 = 9, kTypeI8 = 10, kTypeU8 = 11, kTypeR4 = 12, kTypeR8 = 13, kTypeString = 14,
    kTypePtr = 15, kTypeValueType = 17, kTypeClass = 18, kTypeGenericInst = 21, kTypeI = 24, kTypeU = 25,
    kTypeObject = 28, kTypeSZArray = 29,
};

// ECMA-335 field attribute bits used by the engine.
enum FieldFlags : uint32_t
{
    kFieldPrivate = 0x1,
    kFieldPublic = 0x6,
    kFieldStatic = 0x10,
    kFieldInitOnly = 0x20,
    kFieldLiteral = 0x40,
    kFieldNotSerialized = 0x80,
};

enum MethodFlags : uint32_t
{
    kMethodPrivate = 0x1,
    kMethodPublic = 0x6,
    kMethodSpecialName = 0x800,
    kMethodStatic = 0x10,
    kMethodVirtual = 0x40,
    kMethodAbstract = 0x400,
    // Ours, past the format's 16 bits: a ".ctor" whose invoker makes and answers the new
    // object (ClassBuilder::Constructor), instead of initialising the target it is given.
    kMethodNewObject = 0x10000,
};

class Field
{
public:
    const char* name = "";
    Class* type = nullptr;
    Class* parent = nullptr;
    // Byte offset from the object's address, header included.
    int32_t offset = 0;
    uint32_t flags = kFieldPublic;
    // For static fields: the storage.
    void* staticAddress = nullptr;
    Vector<Class*> attributes;
    // The attribute instances carrying their values, parallel to `attributes` (a missing or
    // null entry is made from the attribute class's default when asked for). Immortal.
    Vector<Object*> attributeObjects;

    bool IsStatic() const { return (flags & kFieldStatic) != 0; }
    bool HasAttribute(const Class* attribute) const;
};

// target: the object for instance methods of classes, the value's address for methods of
// value types, ignored for static methods. args: one pointer per parameter (the object
// itself for reference types, the value's address otherwise). A thrown managed exception is
// stored in exceptionOut and the result is null.
typedef Ref<Object> (*InvokerFunc)(const Method& method, void* target, void** args);

class Method
{
public:
    const char* name = "";
    Class* owner = nullptr;
    Class* returnType = nullptr;
    Vector<Class*> parameters;
    // Bit i: parameter i is passed by reference (out/ref: a non-const C++ reference, or
    // Object** for a reference type), so the invoker writes through the pointer given.
    uint32_t byRefParameters = 0;
    uint32_t flags = kMethodPublic;
    bool isGeneric = false;
    bool isInflated = false;
    Vector<Class*> attributes;
    Vector<Object*> attributeObjects; // as Field::attributeObjects
    InvokerFunc invoker = nullptr;
    // The member or function pointer the invoker calls, stored by value.
    alignas(16) unsigned char callable[16] = {};

    bool IsStatic() const { return (flags & kMethodStatic) != 0; }
    bool IsInstance() const { return !IsStatic(); }
    int GetParamCount() const { return int(parameters.size()); }
    bool HasAttribute(const Class* attribute) const;

    // Never unwinds: a managed exception lands in exceptionOut.
    Ref<Object> Invoke(void* target, void** args, Ref<Exception>& exceptionOut) const;
    // Converting form: each argument is converted to its parameter's type where the kinds
    // differ (integers, floats and booleans between each other; boxed values unboxed).
    Ref<Object> InvokeConvert(void* target, void** args, int count, Ref<Exception>& exceptionOut) const;
};

// Creates a default instance (the C++ default constructor) or null.
typedef Ref<Object> (*FactoryFunc)(const Class* klass);

class Class
{
public:
    const char* nameSpace = "";
    const char* name = "";
    Image* image = nullptr;
    Class* parent = nullptr;
    Class* declaringClass = nullptr;
    Vector<Class*> nested;
    Vector<Class*> interfaces;
    ClassKind kind = kClassKindClass;
    uint32_t flags = 0;
    TypeCode typeCode = kTypeClass;
    // Classes: the whole object with its header. Value types and enums: the value's size.
    int32_t instanceSize = 16;
    // Arrays: the element class and rank; enums: the underlying type.
    Class* elementClass = nullptr;
    int32_t rank = 0;
    // Generic instances: the definition's arguments, and the definition itself.
    Vector<Class*> genericArguments;
    Class* genericDefinition = nullptr;
    // Generic definitions: the number of parameters, and for a definition whose instances
    // the runtime can build for any arguments, how (the instance, or null for arguments it
    // does not take).
    int32_t genericParameterCount = 0;
    Class* (*makeGenericInstance)(const Class* const* arguments, int count) = nullptr;
    Vector<Class*> attributes;
    Vector<Object*> attributeObjects; // as Field::attributeObjects
    Vector<Field*> fields;
    Vector<Method*> methods;
    FactoryFunc factory = nullptr;
    // Objects that hold references outside registered fields (the collections' storage)
    // report them to the reachability walk through this.
    void (*visitReferences)(Object* object, void (*visit)(Object* reference, void* userData),
                            void* userData) = nullptr;
    mutable Object* typeObject = nullptr;
    mutable Class* arrayClass = nullptr;

    bool IsValueType() const { return kind == kClassKindValueType || kind == kClassKindEnum; }
    bool IsEnum() const { return kind == kClassKindEnum; }
    bool IsInterface() const { return kind == kClassKindInterface || kind == kClassKindGenericParameter; }
    bool IsAbstract() const { return (flags & kClassAbstract) != 0 || kind == kClassKindInterface; }
    bool IsGeneric() const { return (flags & kClassGenericDefinition) != 0; }
    bool IsInflated() const { return kind == kClassKindGenericInstance; }
    // Size of one value inside an array or another value: 8 for references.
    int32_t ArrayElementSize() const { return IsValueType() ? instanceSize : 8; }
    // The value's size for value types, the instance size without header otherwise.
    int32_t ValueSize() const { return IsValueType() ? instanceSize : instanceSize - 16; }

    bool HasParent(const Class* p) const;
    // Derivation, interfaces, or the same class.
    bool IsSubclassOf(const Class* p, bool withInterfaces = true) const;
    bool HasAttribute(const Class* attribute) const;
    Field* GetFieldByName(const char* fieldName) const;
    const char* GetAssemblyName() const;
    // Arrays of this element class (rank 1 only).
    Class* GetArrayClass(int rankWanted = 1) const;
    // The managed System.Type object for this class.
    Object* GetTypeObject() const;
    // Null when the class is abstract or has no factory.
    Ref<Object> CreateInstance() const;
};

// One loaded module: its classes in registration order.
class Image
{
public:
    const char* name = "";
    Assembly* assembly = nullptr;
    Vector<Class*> classes;
    Class* FindClass(const char* nameSpace, const char* className) const;
};

class Assembly
{
public:
    const char* name = "";
    Image image;
};

// Registration lists run once, when the assembly is first opened.
typedef void (*AssemblyRegistrationFunc)(Image& image);
void AddAssemblyRegistration(const char* assemblyName, AssemblyRegistrationFunc func);
// The assembly by its registered name ("QuarnEngine.dll"); registration runs first. Null when
// nothing registered it.
Assembly* OpenAssembly(const char* assemblyName);
// The name of every assembly that has a registration list, first queued first, each once (run
// or not): a host that starts later opens them all.
void ForEachRegisteredAssembly(void (*visit)(const char* assemblyName, void* userData), void* userData);
// Every image made so far, in creation order.
void ForEachImage(void (*visit)(Image& image, void* userData), void* userData);
// The core library image ("mscorlib.dll").
Image* GetCorlib();
// Makes an image (and its assembly) when it does not exist yet; used by the registrations.
Image* GetOrCreateImage(const char* assemblyName);

// Class records; the returned record is filled by the caller (see ClassBuilder).
Class* CreateClass(Image* image, const char* nameSpace, const char* name);
Field* CreateField(Class* owner, const char* name, Class* type, int32_t offset, uint32_t flags);
Method* CreateMethod(Class* owner, const char* name);
// Adds an attribute instance to a member's lists (immortal: the registry keeps it).
void AddAttributeInstance(Vector<Class*>& classes, Vector<Object*>& objects, const Ref<Object>& attribute);
// The attribute instance at `index` of a member's lists, made from the class's default
// constructor when only the class was registered; null when it cannot be made.
Object* GetAttributeInstance(const Vector<Class*>& classes, Vector<Object*>& objects, size_t index);

// Constructed generic classes: the one registered for (definition, arguments), or null.
Class* FindGenericInstance(const Class* definition, const Class* const* arguments, int count);
// Records a constructed class (its definition and arguments filled in).
void AddGenericInstance(Class* instance);
// The constructed class for the arguments: what the definition's own maker builds, else the
// registered one, or, for an interface definition (no layout of its own), a new record. Null
// for a class definition whose constructed form no C++ template has registered.
Class* MakeGenericInstance(Class* definition, const Class* const* arguments, int count);

// Zeroed memory that lives as long as the registry (literal values, static storage).
void* AllocateRegistryMemory(size_t size);
// Strings handed out that live as long as the registry.
const char* InternString(const char* text);

// The first method of the class or its bases with the name and parameter count (-1: any).
Method* FindMethod(const Class* klass, const char* name, int paramCount);
// The most derived registered override of `method` for the object's class.
Method* GetVirtualMethod(const Object* object, Method* method);

// Printable type name ("System.Int32", "QuarnEngine.Vector3[]"); free with FreeRuntimeMemory.
char* GetTypeName(const Class* klass);
void FreeRuntimeMemory(void* p);

// Per-type class slots for C++ types that are not managed objects (primitives, value types).
template <typename T>
struct ValueClassSlot
{
    static inline Class* klass = nullptr;
};

template <typename T>
Class* ClassOf()
{
    using U = std::remove_cv_t<std::remove_reference_t<T>>;
    if constexpr (std::is_pointer_v<U> && std::is_base_of_v<Object, std::remove_pointer_t<U>>)
        return std::remove_pointer_t<U>::StaticClass();
    else if constexpr (std::is_base_of_v<Object, U>)
        return U::StaticClass();
    else
        return ValueClassSlot<U>::klass;
}

template <typename T>
struct ClassOfRef
{
    static Class* Get() { return ClassOf<T>(); }
};
template <typename T>
struct ClassOfRef<Ref<T>>
{
    static Class* Get() { return T::StaticClass(); }
};

// Core library classes made at start-up.
struct CorlibClasses
{
    Class* object; Class* valueType; Class* enumType; Class* voidType; Class* boolean; Class* charType;
    Class* sbyte; Class* byte; Class* int16; Class* uint16; Class* int32; Class* uint32; Class* int64;
    Class* uint64; Class* single; Class* doubleType; Class* intPtr; Class* uintPtr; Class* string; Class* array;
    Class* type; Class* exception; Class* delegate; Class* multicastDelegate; Class* enumerator;
    Class* attribute; Class* serializableAttribute; Class* nonSerializedAttribute; Class* listDefinition;
    Class* dictionaryDefinition;
    // Collection interfaces and the other generic definitions.
    Class* ienumerable; Class* icollection; Class* ilist; Class* idictionary; Class* ienumerableDefinition;
    Class* ienumeratorDefinition; Class* icollectionDefinition; Class* ilistDefinition;
    Class* idictionaryDefinition; Class* keyValuePairDefinition; Class* hashSetDefinition;
    Class* queueDefinition; Class* stackDefinition; Class* nullableDefinition;
};
const CorlibClasses& Corlib();

} // namespace managed

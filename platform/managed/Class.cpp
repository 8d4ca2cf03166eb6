// The class registry, assemblies and the core library's classes.
#include <cstring>
#include <mutex>
#include "engine/core/memory/MemoryMacros.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Enumerator.h"

namespace managed
{
namespace
{
template <typename T>
T* NewRecord()
{
    return new (AllocateMemory(sizeof(T), alignof(T), kMemManaged, 0, __FILE__, __LINE__)) T();
}

struct Registry
{
    std::recursive_mutex mutex;
    Vector<Assembly*> assemblies;
    Vector<std::pair<const char*, AssemblyRegistrationFunc>> registrations;
    Vector<Assembly*> registered; // assemblies whose registrations ran
    CorlibClasses corlib{};
    bool corlibReady = false;
};

Registry& GetRegistry()
{
    static Registry* r = NewRecord<Registry>();
    return *r;
}

Assembly* FindAssemblyNoLock(const char* name)
{
    for (Assembly* a : GetRegistry().assemblies)
        if (std::strcmp(a->name, name) == 0)
            return a;
    return nullptr;
}

bool NameIs(const Class* c, const char* ns, const char* name)
{
    return std::strcmp(c->nameSpace, ns) == 0 && std::strcmp(c->name, name) == 0;
}

void RegisterCorlib(Image& image);
} // namespace

// CorlibRegistration.cpp: every part of the core library past the classes made here.
void RegisterCorlibParts(Image& image);

void* AllocateRegistryMemory(size_t size)
{
    void* p = AllocateMemory(size == 0 ? 1 : size, 16, kMemManaged, 0, __FILE__, __LINE__);
    if (p != nullptr)
        std::memset(p, 0, size);
    return p;
}

const char* InternString(const char* text)
{
    size_t n = std::strlen(text);
    char* copy = static_cast<char*>(AllocateMemory(n + 1, 1, kMemManaged, 0, __FILE__, __LINE__));
    std::memcpy(copy, text, n + 1);
    return copy;
}

Image* GetOrCreateImage(const char* assemblyName)
{
    Registry& r = GetRegistry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    if (Assembly* a = FindAssemblyNoLock(assemblyName))
        return &a->image;
    Assembly* a = NewRecord<Assembly>();
    a->name = InternString(assemblyName);
    a->image.name = a->name;
    a->image.assembly = a;
    r.assemblies.push_back(a);
    return &a->image;
}

void AddAssemblyRegistration(const char* assemblyName, AssemblyRegistrationFunc func)
{
    Registry& r = GetRegistry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    r.registrations.push_back({InternString(assemblyName), func});
}

Assembly* OpenAssembly(const char* assemblyName)
{
    Corlib();
    Registry& r = GetRegistry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    bool any = false;
    for (size_t i = 0; i < r.registrations.size(); ++i)
    {
        if (std::strcmp(r.registrations[i].first, assemblyName) != 0)
            continue;
        any = true;
        AssemblyRegistrationFunc f = r.registrations[i].second;
        if (f == nullptr)
            continue;
        // Each list runs once.
        r.registrations[i].second = nullptr;
        f(*GetOrCreateImage(assemblyName));
    }
    Assembly* a = FindAssemblyNoLock(assemblyName);
    if (a == nullptr && !any)
        return nullptr;
    return a != nullptr ? a : GetOrCreateImage(assemblyName)->assembly;
}

void ForEachRegisteredAssembly(void (*visit)(const char* assemblyName, void* userData), void* userData)
{
    // Names are copied out first: the visitor may open an assembly, which runs registrations
    // that may queue more.
    Vector<const char*> names;
    {
        Registry& r = GetRegistry();
        std::lock_guard<std::recursive_mutex> lock(r.mutex);
        for (const auto& entry : r.registrations)
        {
            bool seen = false;
            for (const char* name : names)
                seen = seen || std::strcmp(name, entry.first) == 0;
            if (!seen)
                names.push_back(entry.first);
        }
    }
    for (const char* name : names)
        visit(name, userData);
}

void ForEachImage(void (*visit)(Image& image, void* userData), void* userData)
{
    Registry& r = GetRegistry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    for (Assembly* a : r.assemblies)
        visit(a->image, userData);
}

Image* GetCorlib()
{
    Corlib();
    return GetOrCreateImage("mscorlib.dll");
}

Class* CreateClass(Image* image, const char* nameSpace, const char* name)
{
    Class* c = NewRecord<Class>();
    c->nameSpace = InternString(nameSpace);
    c->name = InternString(name);
    c->image = image;
    if (image != nullptr)
    {
        std::lock_guard<std::recursive_mutex> lock(GetRegistry().mutex);
        image->classes.push_back(c);
    }
    return c;
}

Field* CreateField(Class* owner, const char* name, Class* type, int32_t offset, uint32_t flags)
{
    Field* f = NewRecord<Field>();
    f->name = InternString(name);
    f->type = type;
    f->parent = owner;
    f->offset = offset;
    f->flags = flags;
    owner->fields.push_back(f);
    return f;
}

Method* CreateMethod(Class* owner, const char* name)
{
    Method* m = NewRecord<Method>();
    m->name = InternString(name);
    m->owner = owner;
    owner->methods.push_back(m);
    return m;
}

Class* Image::FindClass(const char* nameSpace, const char* className) const
{
    std::lock_guard<std::recursive_mutex> lock(GetRegistry().mutex);
    for (Class* c : classes)
        if (c->declaringClass == nullptr && NameIs(c, nameSpace, className))
            return c;
    return nullptr;
}

// ---- class queries ------------------------------------------------------------------------
bool Class::HasParent(const Class* p) const
{
    for (const Class* c = this; c != nullptr; c = c->parent)
        if (c == p)
            return true;
    return false;
}

bool Class::IsSubclassOf(const Class* p, bool withInterfaces) const
{
    if (p == nullptr)
        return false;
    for (const Class* c = this; c != nullptr; c = c->parent)
    {
        if (c == p)
            return true;
        if (withInterfaces)
            for (const Class* i : c->interfaces)
                if (i == p || i->IsSubclassOf(p, true))
                    return true;
    }
    return false;
}

static bool ListHas(const Vector<Class*>& list, const Class* attribute)
{
    for (const Class* a : list)
        if (a != nullptr && a->HasParent(attribute))
            return true;
    return false;
}

bool Class::HasAttribute(const Class* attribute) const
{
    return ListHas(attributes, attribute);
}

bool Field::HasAttribute(const Class* attribute) const
{
    return ListHas(attributes, attribute);
}

bool Method::HasAttribute(const Class* attribute) const
{
    return ListHas(attributes, attribute);
}

Field* Class::GetFieldByName(const char* fieldName) const
{
    for (Field* f : fields)
        if (std::strcmp(f->name, fieldName) == 0)
            return f;
    return nullptr;
}

const char* Class::GetAssemblyName() const
{
    return image != nullptr ? image->name : "";
}

Class* Class::GetArrayClass(int rankWanted) const
{
    if (rankWanted != 1)
        return nullptr;
    std::lock_guard<std::recursive_mutex> lock(GetRegistry().mutex);
    if (arrayClass == nullptr)
    {
        size_t n = std::strlen(name);
        char* arrayName = static_cast<char*>(AllocateMemory(n + 3, 1, kMemManaged, 0, __FILE__, __LINE__));
        std::memcpy(arrayName, name, n);
        std::memcpy(arrayName + n, "[]", 3);
        Class* a = CreateClass(nullptr, nameSpace, arrayName);
        FreeMemory(arrayName, kMemManaged);
        a->image = image;
        a->kind = kClassKindArray;
        a->typeCode = kTypeSZArray;
        a->parent = Corlib().array;
        a->elementClass = const_cast<Class*>(this);
        a->rank = 1;
        a->instanceSize = 32;
        arrayClass = a;
    }
    return arrayClass;
}

Object* Class::GetTypeObject() const
{
    std::lock_guard<std::recursive_mutex> lock(GetRegistry().mutex);
    if (typeObject == nullptr)
    {
        Ref<TypeObject> t = New<TypeObject>(const_cast<Class*>(this));
        typeObject = t.Detach(); // lives as long as the class
    }
    return typeObject;
}

Ref<Object> Class::CreateInstance() const
{
    if (IsAbstract() || factory == nullptr)
        return nullptr;
    return factory(this);
}

// ---- generic instances --------------------------------------------------------------------
namespace classregistry_detail
{
bool SameArguments(const Class* c, const Class* const* arguments, int count)
{
    if (int(c->genericArguments.size()) != count)
        return false;
    for (int i = 0; i < count; ++i)
        if (c->genericArguments[size_t(i)] != arguments[i])
            return false;
    return true;
}
Vector<Class*>& GenericInstances()
{
    static Vector<Class*>* list = NewRecord<Vector<Class*>>();
    return *list;
}
} // namespace classregistry_detail

Class* FindGenericInstance(const Class* definition, const Class* const* arguments, int count)
{
    std::lock_guard<std::recursive_mutex> lock(GetRegistry().mutex);
    for (Class* c : classregistry_detail::GenericInstances())
        if (c->genericDefinition == definition && classregistry_detail::SameArguments(c, arguments, count))
            return c;
    return nullptr;
}

void AddGenericInstance(Class* instance)
{
    std::lock_guard<std::recursive_mutex> lock(GetRegistry().mutex);
    classregistry_detail::GenericInstances().push_back(instance);
}

Class* MakeGenericInstance(Class* definition, const Class* const* arguments, int count)
{
    if (definition == nullptr || !definition->IsGeneric() || count != definition->genericParameterCount)
        return nullptr;
    for (int i = 0; i < count; ++i)
        if (arguments[i] == nullptr)
            return nullptr;
    // A definition that builds its own instances takes its own lock before the registry's.
    if (definition->makeGenericInstance != nullptr)
        return definition->makeGenericInstance(arguments, count);
    std::lock_guard<std::recursive_mutex> lock(GetRegistry().mutex);
    if (Class* c = FindGenericInstance(definition, arguments, count))
        return c;
    if (definition->kind != kClassKindInterface)
        return nullptr;
    Class* c = CreateClass(definition->image, definition->nameSpace, definition->name);
    c->kind = kClassKindInterface;
    c->flags = kClassAbstract;
    c->typeCode = kTypeGenericInst;
    c->genericDefinition = definition;
    c->interfaces = definition->interfaces;
    for (int i = 0; i < count; ++i)
        c->genericArguments.push_back(const_cast<Class*>(arguments[i]));
    AddGenericInstance(c);
    return c;
}

// ---- methods ------------------------------------------------------------------------------
Method* FindMethod(const Class* klass, const char* name, int paramCount)
{
    for (const Class* c = klass; c != nullptr; c = c->parent)
        for (Method* m : c->methods)
            if (std::strcmp(m->name, name) == 0 && (paramCount < 0 || m->GetParamCount() == paramCount))
                return m;
    return nullptr;
}

Method* GetVirtualMethod(const Object* object, Method* method)
{
    if (object == nullptr || method == nullptr || method->IsStatic())
        return method;
    for (const Class* c = object->GetClass(); c != nullptr; c = c->parent)
    {
        if (c == method->owner)
            return method;
        for (Method* m : c->methods)
            if (!m->IsStatic() && std::strcmp(m->name, method->name) == 0 && m->parameters == method->parameters)
                return m;
    }
    return method;
}

// ---- type names ---------------------------------------------------------------------------
char* GetTypeName(const Class* klass)
{
    if (klass == nullptr)
        return nullptr;
    size_t ns = std::strlen(klass->nameSpace);
    size_t n = std::strlen(klass->name);
    char* out = static_cast<char*>(AllocateMemory(ns + n + 2, 1, kMemManaged, 0, __FILE__, __LINE__));
    char* p = out;
    if (ns != 0)
    {
        std::memcpy(p, klass->nameSpace, ns);
        p += ns;
        *p++ = '.';
    }
    std::memcpy(p, klass->name, n + 1);
    return out;
}

void FreeRuntimeMemory(void* p)
{
    if (p != nullptr)
        FreeMemory(p, kMemManaged);
}

// ---- the core library ---------------------------------------------------------------------
Class* Object::GetClass() const
{
    return Corlib().object;
}

Class* Object::StaticClass()
{
    return Corlib().object;
}

namespace
{
Class* Primitive(Image& image, const char* name, TypeCode code, int32_t size, Class* valueType)
{
    Class* c = CreateClass(&image, "System", name);
    c->kind = kClassKindValueType;
    c->typeCode = code;
    c->instanceSize = size;
    c->parent = valueType;
    return c;
}

void RegisterCorlib(Image& image)
{
    CorlibClasses& k = GetRegistry().corlib;
    k.object = CreateClass(&image, "System", "Object");
    k.object->typeCode = kTypeObject;
    k.valueType = CreateClass(&image, "System", "ValueType");
    k.valueType->parent = k.object;
    k.valueType->flags = kClassAbstract;
    k.enumType = CreateClass(&image, "System", "Enum");
    k.enumType->parent = k.valueType;
    k.enumType->flags = kClassAbstract;
    k.voidType = Primitive(image, "Void", kTypeVoid, 0, k.valueType);
    k.boolean = Primitive(image, "Boolean", kTypeBoolean, 1, k.valueType);
    k.charType = Primitive(image, "Char", kTypeChar, 2, k.valueType);
    k.sbyte = Primitive(image, "SByte", kTypeI1, 1, k.valueType);
    k.byte = Primitive(image, "Byte", kTypeU1, 1, k.valueType);
    k.int16 = Primitive(image, "Int16", kTypeI2, 2, k.valueType);
    k.uint16 = Primitive(image, "UInt16", kTypeU2, 2, k.valueType);
    k.int32 = Primitive(image, "Int32", kTypeI4, 4, k.valueType);
    k.uint32 = Primitive(image, "UInt32", kTypeU4, 4, k.valueType);
    k.int64 = Primitive(image, "Int64", kTypeI8, 8, k.valueType);
    k.uint64 = Primitive(image, "UInt64", kTypeU8, 8, k.valueType);
    k.single = Primitive(image, "Single", kTypeR4, 4, k.valueType);
    k.doubleType = Primitive(image, "Double", kTypeR8, 8, k.valueType);
    k.intPtr = Primitive(image, "IntPtr", kTypeI, 8, k.valueType);
    k.uintPtr = Primitive(image, "UIntPtr", kTypeU, 8, k.valueType);
    ValueClassSlot<bool>::klass = k.boolean;
    ValueClassSlot<char16_t>::klass = k.charType;
    ValueClassSlot<int8_t>::klass = k.sbyte;
    ValueClassSlot<uint8_t>::klass = k.byte;
    ValueClassSlot<int16_t>::klass = k.int16;
    ValueClassSlot<uint16_t>::klass = k.uint16;
    ValueClassSlot<int32_t>::klass = k.int32;
    ValueClassSlot<uint32_t>::klass = k.uint32;
    ValueClassSlot<int64_t>::klass = k.int64;
    ValueClassSlot<long long>::klass = k.int64;
    ValueClassSlot<uint64_t>::klass = k.uint64;
    ValueClassSlot<unsigned long long>::klass = k.uint64;
    ValueClassSlot<float>::klass = k.single;
    ValueClassSlot<double>::klass = k.doubleType;
    ValueClassSlot<void*>::klass = k.intPtr;
    ValueClassSlot<const void*>::klass = k.intPtr;
    // An out parameter of a reference type is typed as its referent here.
    ValueClassSlot<Object**>::klass = k.object;

    k.string = CreateClass(&image, "System", "String");
    k.string->typeCode = kTypeString;
    k.string->parent = k.object;
    k.string->flags = kClassSealed;
    String::s_Class = k.string;
    k.array = CreateClass(&image, "System", "Array");
    k.array->parent = k.object;
    k.array->flags = kClassAbstract;
    k.type = CreateClass(&image, "System", "Type");
    k.type->parent = k.object;
    TypeObject::s_Class = k.type;
    k.attribute = CreateClass(&image, "System", "Attribute");
    k.attribute->parent = k.object;
    k.attribute->flags = kClassAbstract;
    k.serializableAttribute = CreateClass(&image, "System", "SerializableAttribute");
    k.serializableAttribute->parent = k.attribute;
    k.nonSerializedAttribute = CreateClass(&image, "System", "NonSerializedAttribute");
    k.nonSerializedAttribute->parent = k.attribute;
    // Attributes the engine's class table names: how an attribute may be applied, and the
    // marker of a fixed-size buffer field.
    Class* usage = CreateClass(&image, "System", "AttributeUsageAttribute");
    usage->parent = k.attribute;
    usage->flags = kClassSealed;
    Class* fixedBuffer = CreateClass(&image, "System.Runtime.CompilerServices", "FixedBufferAttribute");
    fixedBuffer->parent = k.attribute;
    fixedBuffer->flags = kClassSealed;
    k.delegate = CreateClass(&image, "System", "Delegate");
    k.delegate->parent = k.object;
    k.delegate->flags = kClassAbstract;
    k.multicastDelegate = CreateClass(&image, "System", "MulticastDelegate");
    k.multicastDelegate->parent = k.delegate;
    k.enumerator = CreateClass(&image, "System.Collections", "IEnumerator");
    k.enumerator->kind = kClassKindInterface;
    IEnumerator::s_Class = k.enumerator;
    k.listDefinition = CreateClass(&image, "System.Collections.Generic", "List`1");
    k.listDefinition->parent = k.object;
    k.listDefinition->flags = kClassGenericDefinition;
    k.listDefinition->kind = kClassKindClass;
    k.dictionaryDefinition = CreateClass(&image, "System.Collections.Generic", "Dictionary`2");
    k.dictionaryDefinition->parent = k.object;
    k.dictionaryDefinition->flags = kClassGenericDefinition;

    // Exceptions: one C++ class, one record per managed exception class.
    k.exception = CreateClass(&image, "System", "Exception");
    k.exception->parent = k.object;
    k.exception->instanceSize = int32_t(sizeof(Exception));
    k.exception->factory = &Exception::Factory;
    CreateField(k.exception, "_message", k.string, detail::MemberOffset(&Exception::m_Message), kFieldPrivate);
    CreateField(k.exception, "_stackTrace", k.string, detail::MemberOffset(&Exception::m_StackTrace),
                kFieldPrivate);
    CreateField(k.exception, "_innerException", k.exception, detail::MemberOffset(&Exception::m_InnerException),
                kFieldPrivate);
    struct Derived
    {
        const char* nameSpace;
        const char* name;
        const char* parentNameSpace;
        const char* parent;
    };
    static const Derived kDerived[] = {
        {"System", "SystemException", "System", "Exception"},
        {"System", "ApplicationException", "System", "Exception"},
        {"System", "NullReferenceException", "System", "SystemException"},
        {"System", "ArgumentException", "System", "SystemException"},
        {"System", "ArgumentNullException", "System", "ArgumentException"},
        {"System", "ArgumentOutOfRangeException", "System", "ArgumentException"},
        {"System", "InvalidOperationException", "System", "SystemException"},
        {"System", "ObjectDisposedException", "System", "InvalidOperationException"},
        {"System", "IndexOutOfRangeException", "System", "SystemException"},
        {"System", "InvalidCastException", "System", "SystemException"},
        {"System", "NotSupportedException", "System", "SystemException"},
        {"System", "NotImplementedException", "System", "SystemException"},
        {"System", "FormatException", "System", "SystemException"},
        {"System", "ArithmeticException", "System", "SystemException"},
        {"System", "OverflowException", "System", "ArithmeticException"},
        {"System", "DivideByZeroException", "System", "ArithmeticException"},
        {"System", "RankException", "System", "SystemException"},
        {"System", "ArrayTypeMismatchException", "System", "SystemException"},
        {"System", "TypeLoadException", "System", "SystemException"},
        {"System", "TimeoutException", "System", "SystemException"},
        {"System", "MemberAccessException", "System", "SystemException"},
        {"System", "MissingMemberException", "System", "MemberAccessException"},
        {"System", "MissingMethodException", "System", "MissingMemberException"},
        {"System", "MissingFieldException", "System", "MissingMemberException"},
        {"System", "FieldAccessException", "System", "MemberAccessException"},
        {"System", "OutOfMemoryException", "System", "SystemException"},
        {"System.Collections.Generic", "KeyNotFoundException", "System", "SystemException"},
        {"System.Reflection", "TargetException", "System", "ApplicationException"},
        {"System.Reflection", "TargetInvocationException", "System", "ApplicationException"},
        {"System.Reflection", "TargetParameterCountException", "System", "ApplicationException"},
        {"System.Reflection", "AmbiguousMatchException", "System", "SystemException"},
        {"System.IO", "IOException", "System", "SystemException"},
    };
    for (const Derived& d : kDerived)
    {
        Class* c = CreateClass(&image, d.nameSpace, d.name);
        c->parent = image.FindClass(d.parentNameSpace, d.parent);
        c->instanceSize = k.exception->instanceSize;
        c->factory = k.exception->factory;
    }

    // Collection interfaces and generic definitions; the constructed classes come with
    // their C++ templates.
    auto iface = [&image](const char* ns, const char* name, Class* base, int32_t genericCount) {
        Class* c = CreateClass(&image, ns, name);
        c->kind = kClassKindInterface;
        c->flags |= kClassAbstract;
        if (base != nullptr)
            c->interfaces.push_back(base);
        if (genericCount > 0)
        {
            c->flags |= kClassGenericDefinition;
            c->genericParameterCount = genericCount;
        }
        return c;
    };
    auto definition = [&image, &k](const char* ns, const char* name, int32_t genericCount, bool valueType) {
        Class* c = CreateClass(&image, ns, name);
        c->parent = valueType ? k.valueType : k.object;
        c->kind = valueType ? kClassKindValueType : kClassKindClass;
        c->flags |= kClassGenericDefinition;
        c->genericParameterCount = genericCount;
        return c;
    };
    k.ienumerable = iface("System.Collections", "IEnumerable", nullptr, 0);
    k.icollection = iface("System.Collections", "ICollection", k.ienumerable, 0);
    k.ilist = iface("System.Collections", "IList", k.icollection, 0);
    k.idictionary = iface("System.Collections", "IDictionary", k.icollection, 0);
    k.ienumerableDefinition = iface("System.Collections.Generic", "IEnumerable`1", k.ienumerable, 1);
    k.ienumeratorDefinition = iface("System.Collections.Generic", "IEnumerator`1", k.enumerator, 1);
    k.icollectionDefinition = iface("System.Collections.Generic", "ICollection`1", nullptr, 1);
    k.ilistDefinition = iface("System.Collections.Generic", "IList`1", nullptr, 1);
    k.idictionaryDefinition = iface("System.Collections.Generic", "IDictionary`2", nullptr, 2);
    k.listDefinition->genericParameterCount = 1;
    k.dictionaryDefinition->genericParameterCount = 2;
    k.keyValuePairDefinition = definition("System.Collections.Generic", "KeyValuePair`2", 2, true);
    k.hashSetDefinition = definition("System.Collections.Generic", "HashSet`1", 1, false);
    k.queueDefinition = definition("System.Collections.Generic", "Queue`1", 1, false);
    k.stackDefinition = definition("System.Collections.Generic", "Stack`1", 1, false);
    k.nullableDefinition = definition("System", "Nullable`1", 1, true);

    AddMethod(k.enumerator, "MoveNext", &IEnumerator::MoveNext, kMethodPublic | kMethodVirtual | kMethodAbstract);
    AddMethod(k.enumerator, "get_Current", &IEnumerator::get_Current,
              kMethodPublic | kMethodVirtual | kMethodAbstract);
    AddMethod(k.enumerator, "Reset", &IEnumerator::Reset, kMethodPublic | kMethodVirtual);
    // IDisposable: the engine calls Dispose on enumerators that implement it.
    Class* disposable = iface("System", "IDisposable", nullptr, 0);
    Method* dispose = CreateMethod(disposable, "Dispose");
    dispose->flags = kMethodPublic | kMethodVirtual | kMethodAbstract;
    dispose->returnType = k.voidType;

    // The rest of the core library, part by part.
    RegisterCorlibParts(image);
}
} // namespace

const CorlibClasses& Corlib()
{
    static std::atomic<bool> ready{false};
    Registry& r = GetRegistry();
    if (ready.load(std::memory_order_acquire))
        return r.corlib;
    // Recursive: the registration itself asks for the records it has made so far.
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    if (!r.corlibReady)
    {
        r.corlibReady = true;
        RegisterCorlib(*GetOrCreateImage("mscorlib.dll"));
        ready.store(true, std::memory_order_release);
    }
    return r.corlib;
}

} // namespace managed

namespace managed
{
void AddAttributeInstance(Vector<Class*>& classes, Vector<Object*>& objects, const Ref<Object>& attribute)
{
    if (!attribute)
        return;
    std::lock_guard<std::recursive_mutex> lock(GetRegistry().mutex);
    objects.resize(classes.size(), nullptr);
    classes.push_back(attribute->GetClass());
    Ref<Object> kept = attribute;
    objects.push_back(kept.Detach()); // lives as long as the registry
}

Object* GetAttributeInstance(const Vector<Class*>& classes, Vector<Object*>& objects, size_t index)
{
    if (index >= classes.size() || classes[index] == nullptr)
        return nullptr;
    std::lock_guard<std::recursive_mutex> lock(GetRegistry().mutex);
    if (objects.size() < classes.size())
        objects.resize(classes.size(), nullptr);
    if (objects[index] == nullptr)
    {
        // The class's own factory, or the nearest base's made for this class (an attribute
        // registered by record only gets the generic attribute object).
        const Class* c = classes[index];
        const Class* withFactory = c;
        while (withFactory != nullptr && withFactory->factory == nullptr)
            withFactory = withFactory->parent;
        if (withFactory != nullptr && !c->IsAbstract())
            objects[index] = withFactory->factory(c).Detach();
    }
    return objects[index];
}
} // namespace managed

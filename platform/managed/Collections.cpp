// The collection interfaces' records, the shared enumerator record, the non-generic
// collections, and the constructed generics made at start-up so that look-ups by name and
// MakeGenericType find them.
#include "platform/managed/Collections.h"
#include <cstddef>
#include <string>
#include "platform/managed/Format.h"
#include "platform/managed/HashSet.h"
#include "platform/managed/NonGenericCollections.h"
#include "platform/managed/Queue.h"

namespace managed
{
void RaiseCollectionModified()
{
    RaiseException("System", "InvalidOperationException", "Collection was modified; enumeration operation may not execute.");
}

void RaiseIndexOutOfRange(const char* paramName)
{
    Ref<Exception> e = NewException(GetCorlib(), "System", "ArgumentOutOfRangeException",
                                    "Index was out of range. Must be non-negative and less than the size of the collection.");
    if (e && paramName != nullptr)
        e->m_ParamName = String::NewUTF8(paramName);
    Raise(std::move(e));
}

void RaiseEnumerationNotStarted()
{
    RaiseException("System", "InvalidOperationException",
                   "Enumeration has either not started or has already finished.");
}

void RaiseWrongElementType(const Object* value, const Class* expected)
{
    if (value == nullptr)
        Raise(NewArgumentNullException("value"));
    Ref<String> text = value->ToString();
    char* name = GetTypeFullName(expected);
    std::string message = "The value \"" + Utf8Of(ViewOf(text.Get())) + "\" is not of type \"" +
                          (name != nullptr ? name : "") + "\" and cannot be used in this generic collection.";
    FreeRuntimeMemory(name);
    RaiseException("System", "ArgumentException", message.c_str());
}

Class* GetCollectionEnumeratorClass()
{
    static Class* klass = [] {
        Class* k = CreateClass(GetCorlib(), "System.Collections.Generic", "Enumerator");
        k->parent = Corlib().object;
        k->interfaces.push_back(Corlib().enumerator);
        k->flags |= kClassSealed;
        return k;
    }();
    return klass;
}

Class* MakeConstructedClass(Class* definition, int32_t instanceSize, FactoryFunc factory,
                            std::initializer_list<Class*> arguments, std::initializer_list<Class*> interfaces)
{
    Class* k = CreateClass(GetCorlib(), definition->nameSpace, definition->name);
    k->kind = kClassKindGenericInstance;
    k->typeCode = kTypeGenericInst;
    k->parent = Corlib().object;
    k->instanceSize = instanceSize;
    k->factory = factory;
    k->genericDefinition = definition;
    for (Class* a : arguments)
        k->genericArguments.push_back(a);
    for (Class* i : interfaces)
        k->interfaces.push_back(i);
    // The generic interfaces over the same arguments, where the definition has them.
    const CorlibClasses& c = Corlib();
    if (arguments.size() == 1 && *arguments.begin() != nullptr)
    {
        const Class* a = *arguments.begin();
        if (Class* e = MakeGenericInstance(c.ienumerableDefinition, &a, 1))
            k->interfaces.push_back(e);
        if (definition == c.listDefinition)
        {
            if (Class* l = MakeGenericInstance(c.ilistDefinition, &a, 1))
                k->interfaces.push_back(l);
            if (Class* col = MakeGenericInstance(c.icollectionDefinition, &a, 1))
                k->interfaces.push_back(col);
        }
    }
    else if (definition == c.dictionaryDefinition && arguments.size() == 2)
    {
        const Class* kv[2] = {arguments.begin()[0], arguments.begin()[1]};
        if (kv[0] != nullptr && kv[1] != nullptr)
            if (Class* d = MakeGenericInstance(c.idictionaryDefinition, kv, 2))
                k->interfaces.push_back(d);
    }
    AddGenericInstance(k);
    return k;
}

namespace collections_detail
{
// Arrays answer the collection interfaces too (fixed size).
Array* AsArray(Object* self)
{
    return self != nullptr && self->GetClass()->kind == kClassKindArray ? static_cast<Array*>(self) : nullptr;
}

template <typename I>
I* As(Object* self)
{
    if (self == nullptr)
        ThrowNullReference();
    I* p = dynamic_cast<I*>(self);
    if (p == nullptr)
        RaiseException("System", "InvalidCastException", "Specified cast is not valid.");
    return p;
}

[[noreturn]] void RaiseFixedSize()
{
    RaiseException("System", "NotSupportedException", "Collection was of a fixed size.");
}

class ArrayEnumerator final : public IEnumerator
{
public:
    explicit ArrayEnumerator(Array* a) : m_Array(a) {}
    Class* GetClass() const override { return GetCollectionEnumeratorClass(); }
    bool MoveNext() override
    {
        int64_t length = int64_t(m_Array->GetLength());
        if (m_Index + 1 < length)
        {
            ++m_Index;
            return true;
        }
        m_Index = length;
        return false;
    }
    Ref<Object> get_Current() override
    {
        if (m_Index < 0 || m_Index >= int64_t(m_Array->GetLength()))
            RaiseEnumerationNotStarted();
        return ArrayGetValue(m_Array.Get(), m_Index);
    }
    void Reset() override { m_Index = -1; }

private:
    Ref<Array> m_Array;
    int64_t m_Index = -1;
};

Ref<IEnumerator> EnumerableGetEnumerator(Object* self)
{
    return GetEnumeratorOf(self);
}
int32_t CollectionCount(Object* self)
{
    if (Array* a = AsArray(self))
        return int32_t(a->GetLength());
    return As<ICollection>(self)->get_Count();
}
Ref<Object> ListGetItem(Object* self, int32_t index)
{
    if (Array* a = AsArray(self))
        return ArrayGetValue(a, index);
    return As<IList>(self)->GetItemObject(index);
}
void ListSetItem(Object* self, int32_t index, Object* value)
{
    if (Array* a = AsArray(self))
        return ArraySetValue(a, value, index);
    As<IList>(self)->SetItemObject(index, value);
}
int32_t ListAdd(Object* self, Object* value)
{
    if (AsArray(self))
        RaiseFixedSize();
    return As<IList>(self)->AddObject(value);
}
bool ListContains(Object* self, Object* value)
{
    if (Array* a = AsArray(self))
        return ArrayIndexOf(a, value) >= 0;
    return As<IList>(self)->ContainsObject(value);
}
int32_t ListIndexOf(Object* self, Object* value)
{
    if (Array* a = AsArray(self))
        return ArrayIndexOf(a, value);
    return As<IList>(self)->IndexOfObject(value);
}
void ListInsert(Object* self, int32_t index, Object* value)
{
    if (AsArray(self))
        RaiseFixedSize();
    As<IList>(self)->InsertObject(index, value);
}
void ListRemove(Object* self, Object* value)
{
    if (AsArray(self))
        RaiseFixedSize();
    As<IList>(self)->RemoveObject(value);
}
void ListRemoveAt(Object* self, int32_t index)
{
    if (AsArray(self))
        RaiseFixedSize();
    As<IList>(self)->RemoveAt(index);
}
void ListClear(Object* self)
{
    if (Array* a = AsArray(self))
        return ArrayClear(a, 0, int32_t(a->GetLength()));
    As<IList>(self)->Clear();
}
Ref<Object> DictionaryGetItem(Object* self, Object* key) { return As<IDictionary>(self)->GetItemObject(key); }
void DictionarySetItem(Object* self, Object* key, Object* value) { As<IDictionary>(self)->SetItemObject(key, value); }
void DictionaryAdd(Object* self, Object* key, Object* value) { As<IDictionary>(self)->AddObject(key, value); }
bool DictionaryContains(Object* self, Object* key) { return As<IDictionary>(self)->ContainsObject(key); }
void DictionaryRemove(Object* self, Object* key) { As<IDictionary>(self)->RemoveObject(key); }
void DictionaryClear(Object* self) { As<IDictionary>(self)->Clear(); }
Ref<Array> DictionaryKeys(Object* self) { return As<IDictionary>(self)->GetKeysObject(); }
Ref<Array> DictionaryValues(Object* self) { return As<IDictionary>(self)->GetValuesObject(); }

int32_t ArrayListAdd(ArrayList* self, Object* value) { return self->Add(value); }
Ref<Object> ArrayListGet(ArrayList* self, int32_t index) { return self->Get(index); }
void ArrayListSet(ArrayList* self, int32_t index, Object* value) { self->Set(index, Ref<Object>(value)); }
int32_t ArrayListCount(ArrayList* self) { return self->Count(); }
Ref<Object> HashtableGet(Hashtable* self, Object* key) { return self->Get(key); }
void HashtableSet(Hashtable* self, Object* key, Object* value) { self->Set(key, value); }
void HashtableAdd(Hashtable* self, Object* key, Object* value) { self->Add(key, value); }
bool HashtableContains(Hashtable* self, Object* key) { return self->ContainsKey(key); }
void HashtableRemove(Hashtable* self, Object* key) { self->Remove(key); }
int32_t HashtableCount(Hashtable* self) { return self->Count(); }
Ref<Object> EntryKey(DictionaryEntry* self) { return self->key; }
Ref<Object> EntryValue(DictionaryEntry* self) { return self->value; }
} // namespace collections_detail

Ref<IEnumerator> GetEnumeratorOf(Object* enumerable)
{
    if (enumerable == nullptr)
        Raise(NewArgumentNullException("enumerable"));
    if (Array* a = collections_detail::AsArray(enumerable))
    {
        Ref<collections_detail::ArrayEnumerator> e = New<collections_detail::ArrayEnumerator>(a);
        if (!e)
            RaiseException("System", "OutOfMemoryException", nullptr);
        return Ref<IEnumerator>(e.Get());
    }
    if (IEnumerator* e = dynamic_cast<IEnumerator*>(enumerable))
        return Ref<IEnumerator>(e); // an enumerator enumerates itself, as coroutines are used
    return collections_detail::As<IEnumerable>(enumerable)->GetEnumerator();
}

Class* DictionaryEntry::StaticClass()
{
    Corlib();
    static Class* klass = GetCorlib()->FindClass("System.Collections", "DictionaryEntry");
    return klass;
}

void RegisterCorlibCollections(Image& image)
{
    using namespace collections_detail;
    const CorlibClasses& k = Corlib();
    // The interface members check the object's kind, so a call through the interface on any
    // object raises instead of calling through a wrong type; arrays answer as fixed lists.
    uint32_t abstractFlags = kMethodPublic | kMethodVirtual | kMethodAbstract;
    AddSelfMethod(k.ienumerable, "GetEnumerator", &EnumerableGetEnumerator, abstractFlags);
    AddSelfMethod(k.icollection, "get_Count", &CollectionCount, abstractFlags);
    AddSelfMethod(k.ilist, "get_Item", &ListGetItem, abstractFlags);
    AddSelfMethod(k.ilist, "set_Item", &ListSetItem, abstractFlags);
    AddSelfMethod(k.ilist, "Add", &ListAdd, abstractFlags);
    AddSelfMethod(k.ilist, "Contains", &ListContains, abstractFlags);
    AddSelfMethod(k.ilist, "IndexOf", &ListIndexOf, abstractFlags);
    AddSelfMethod(k.ilist, "Insert", &ListInsert, abstractFlags);
    AddSelfMethod(k.ilist, "Remove", &ListRemove, abstractFlags);
    AddSelfMethod(k.ilist, "RemoveAt", &ListRemoveAt, abstractFlags);
    AddSelfMethod(k.ilist, "Clear", &ListClear, abstractFlags);
    AddSelfMethod(k.idictionary, "get_Item", &DictionaryGetItem, abstractFlags);
    AddSelfMethod(k.idictionary, "set_Item", &DictionarySetItem, abstractFlags);
    AddSelfMethod(k.idictionary, "Add", &DictionaryAdd, abstractFlags);
    AddSelfMethod(k.idictionary, "Contains", &DictionaryContains, abstractFlags);
    AddSelfMethod(k.idictionary, "Remove", &DictionaryRemove, abstractFlags);
    AddSelfMethod(k.idictionary, "Clear", &DictionaryClear, abstractFlags);
    AddSelfMethod(k.idictionary, "get_Keys", &DictionaryKeys, abstractFlags);
    AddSelfMethod(k.idictionary, "get_Values", &DictionaryValues, abstractFlags);

    Class* entry = CreateClass(&image, "System.Collections", "DictionaryEntry");
    entry->kind = kClassKindValueType;
    entry->typeCode = kTypeValueType;
    entry->parent = k.valueType;
    entry->instanceSize = int32_t(sizeof(DictionaryEntry));
    ValueClassSlot<DictionaryEntry>::klass = entry;
    CreateField(entry, "_key", k.object, 16 + int32_t(offsetof(DictionaryEntry, key)), kFieldPrivate);
    CreateField(entry, "_value", k.object, 16 + int32_t(offsetof(DictionaryEntry, value)), kFieldPrivate);
    AddSelfMethod(entry, "get_Key", &EntryKey);
    AddSelfMethod(entry, "get_Value", &EntryValue);
    // Made now, under the registry's start-up, rather than on first use from any thread.
    GetCollectionEnumeratorClass();
    DictionaryEntry::StaticClass();

    ClassBuilder<ArrayList>(image, "System.Collections", "ArrayList")
        .Interface(k.ilist)
        .Field("_items", &ArrayList::m_Items, k.object->GetArrayClass(1), kFieldPrivate)
        .Field("_size", &ArrayList::m_Size, kFieldPrivate)
        .Field("_version", &ArrayList::m_Version, kFieldPrivate)
        .Constructor()
        .SelfMethod("get_Count", &ArrayListCount)
        .SelfMethod("get_Item", &ArrayListGet)
        .SelfMethod("set_Item", &ArrayListSet)
        .SelfMethod("Add", &ArrayListAdd)
        .Method("RemoveAt", &ArrayList::RemoveAt)
        .Method("Clear", &ArrayList::Clear)
        .Method("ToArray", &ArrayList::ToArray)
        .Method("GetEnumerator", &ArrayList::GetEnumerator);
    Class* table = ClassBuilder<Hashtable>(image, "System.Collections", "Hashtable")
                       .Interface(k.idictionary)
                       .Constructor()
                       .SelfMethod("get_Count", &HashtableCount)
                       .SelfMethod("get_Item", &HashtableGet)
                       .SelfMethod("set_Item", &HashtableSet)
                       .SelfMethod("Add", &HashtableAdd)
                       .SelfMethod("ContainsKey", &HashtableContains)
                       .SelfMethod("Contains", &HashtableContains)
                       .SelfMethod("Remove", &HashtableRemove)
                       .Method("Clear", &Hashtable::Clear)
                       .Method("GetEnumerator", &Hashtable::GetEnumerator);
    table->visitReferences = &Hashtable::VisitReferences;

    // The constructed forms the scripts name most; others register when C++ first uses them.
    List<int32_t>::StaticClass();
    List<float>::StaticClass();
    List<bool>::StaticClass();
    List<Ref<Object>>::StaticClass();
    List<Ref<String>>::StaticClass();
    Dictionary<Ref<String>, Ref<Object>>::StaticClass();
    Dictionary<Ref<String>, Ref<String>>::StaticClass();
    Dictionary<Ref<String>, int32_t>::StaticClass();
    Dictionary<int32_t, Ref<Object>>::StaticClass();
    Dictionary<Ref<Object>, Ref<Object>>::StaticClass();
    HashSet<int32_t>::StaticClass();
    HashSet<Ref<String>>::StaticClass();
    HashSet<Ref<Object>>::StaticClass();
    Queue<Ref<Object>>::StaticClass();
    Stack<Ref<Object>>::StaticClass();
}
} // namespace managed

#pragma once
// Dictionary<K,V> and KeyValuePair<K,V>. Entries sit in insertion order (freed slots are
// reused first), buckets chain through entry indices, so enumeration follows the core
// library's order. Keys compare with the default comparer (Equals and GetHashCode; values
// by value, strings by content).
#include <cstddef>
#include "platform/managed/Collections.h"

namespace managed
{
template <typename K, typename V>
struct KeyValuePair
{
    K key;
    V value;
    const K& Key() const { return key; }
    const V& Value() const { return value; }

    // The constructed value type "KeyValuePair`2".
    static Class* StaticClass()
    {
        Corlib(); // the registry first: its lock comes before this initialisation's
        static Class* klass = MakeClass();
        return klass;
    }

private:
    static K GetKey(KeyValuePair* self) { return self->key; }
    static V GetValue(KeyValuePair* self) { return self->value; }
    static Class* MakeClass()
    {
        Class* k = MakeConstructedClass(Corlib().keyValuePairDefinition, int32_t(sizeof(KeyValuePair)), nullptr,
                                        {detail::Elements<K>::GetClass(), detail::Elements<V>::GetClass()}, {});
        k->kind = kClassKindValueType;
        k->typeCode = kTypeValueType;
        k->parent = Corlib().valueType;
        k->instanceSize = int32_t(sizeof(KeyValuePair));
        ValueClassSlot<KeyValuePair>::klass = k;
        // Value-type field offsets count the header, as in a box.
        CreateField(k, "key", detail::Elements<K>::GetClass(), 16 + int32_t(offsetof(KeyValuePair, key)), kFieldPrivate);
        CreateField(k, "value", detail::Elements<V>::GetClass(), 16 + int32_t(offsetof(KeyValuePair, value)),
                    kFieldPrivate);
        AddSelfMethod(k, "get_Key", &KeyValuePair::GetKey);
        AddSelfMethod(k, "get_Value", &KeyValuePair::GetValue);
        return k;
    }
};

// A boxed KeyValuePair: the pair right after the header as any box, but owning the
// references it holds (a plain box copies bytes only).
template <typename K, typename V>
class BoxedKeyValuePair final : public Object
{
public:
    explicit BoxedKeyValuePair(const KeyValuePair<K, V>& p) : pair(p) {}
    Class* GetClass() const override { return KeyValuePair<K, V>::StaticClass(); }
    bool Equals(const Object* other) const override
    {
        const BoxedKeyValuePair* o = dynamic_cast<const BoxedKeyValuePair*>(other);
        return o != nullptr && detail::Elements<K>::Equal(pair.key, o->pair.key) &&
               detail::Elements<V>::Equal(pair.value, o->pair.value);
    }
    int32_t GetHashCode() const override { return detail::Elements<K>::Hash(pair.key); }
    KeyValuePair<K, V> pair;
};

template <typename K, typename V>
Ref<Object> BoxPair(const K& key, const V& value)
{
    KeyValuePair<K, V>::StaticClass();
    Ref<BoxedKeyValuePair<K, V>> b = New<BoxedKeyValuePair<K, V>>(KeyValuePair<K, V>{key, value});
    if (!b)
        RaiseException("System", "OutOfMemoryException", nullptr);
    return Ref<Object>(b.Get());
}

template <typename K, typename V>
class Dictionary : public IDictionary
{
    typedef detail::Elements<K> KeyOps;
    typedef detail::Elements<V> ValueOps;

public:
    struct Entry
    {
        int32_t hashCode; // -1: a free slot
        int32_t next;
        K key;
        V value;
    };

    static Class* StaticClass()
    {
        Corlib(); // the registry first: its lock comes before this initialisation's
        static Class* klass = MakeClass();
        return klass;
    }
    Class* GetClass() const override { return StaticClass(); }

    Dictionary() = default;
    explicit Dictionary(int32_t capacity)
    {
        if (capacity < 0)
            RaiseException("System", "ArgumentOutOfRangeException", "Non-negative number required.");
        if (capacity > 0)
            Initialize(capacity);
    }

    int32_t Count() const { return m_Count - m_FreeCount; }
    int32_t get_Count() const override { return Count(); }
    int32_t Version() const { return m_Version; }

    // Raises ArgumentException when the key is present.
    void Add(const K& key, const V& value) { Insert(key, value, true); }
    // Adds or replaces.
    void Set(const K& key, const V& value) { Insert(key, value, false); }
    // Raises KeyNotFoundException when absent.
    V Get(const K& key) const
    {
        int32_t i = FindEntry(key);
        if (i < 0)
            RaiseException("System.Collections.Generic", "KeyNotFoundException",
                           "The given key was not present in the dictionary.");
        return m_Entries[size_t(i)].value;
    }
    bool TryGetValue(const K& key, V& value) const
    {
        int32_t i = FindEntry(key);
        if (i < 0)
        {
            value = V();
            return false;
        }
        value = m_Entries[size_t(i)].value;
        return true;
    }
    // The stored value's address, or null (C++ callers; valid until the next change).
    const V* Find(const K& key) const
    {
        int32_t i = FindEntry(key);
        return i < 0 ? nullptr : &m_Entries[size_t(i)].value;
    }
    bool ContainsKey(const K& key) const { return FindEntry(key) >= 0; }
    bool ContainsValue(const V& value) const
    {
        for (int32_t i = 0; i < m_Count; ++i)
            if (m_Entries[size_t(i)].hashCode >= 0 && ValueOps::Equal(m_Entries[size_t(i)].value, value))
                return true;
        return false;
    }
    bool Remove(const K& key)
    {
        CheckKey(key);
        if (m_Buckets.empty())
            return false;
        int32_t hash = HashOf(key);
        size_t bucket = BucketOf(hash);
        int32_t last = -1;
        for (int32_t i = m_Buckets[bucket]; i >= 0; last = i, i = m_Entries[size_t(i)].next)
        {
            Entry& e = m_Entries[size_t(i)];
            if (e.hashCode == hash && KeyOps::Equal(e.key, key))
            {
                if (last < 0)
                    m_Buckets[bucket] = e.next;
                else
                    m_Entries[size_t(last)].next = e.next;
                e.hashCode = -1;
                e.next = m_FreeList;
                e.key = K();
                e.value = V();
                m_FreeList = i;
                ++m_FreeCount;
                ++m_Version;
                return true;
            }
        }
        return false;
    }
    void Clear() override
    {
        if (m_Count > 0)
        {
            std::fill(m_Buckets.begin(), m_Buckets.end(), -1);
            m_Entries.clear();
            m_Entries.resize(m_Buckets.size());
            for (Entry& e : m_Entries)
                e.hashCode = -1;
            m_Count = 0;
            m_FreeList = -1;
            m_FreeCount = 0;
        }
        ++m_Version;
    }

    // Snapshots of the keys and values in enumeration order.
    Vector<K> Keys() const
    {
        Vector<K> out;
        for (int32_t i = 0; i < m_Count; ++i)
            if (m_Entries[size_t(i)].hashCode >= 0)
                out.push_back(m_Entries[size_t(i)].key);
        return out;
    }
    Vector<V> Values() const
    {
        Vector<V> out;
        for (int32_t i = 0; i < m_Count; ++i)
            if (m_Entries[size_t(i)].hashCode >= 0)
                out.push_back(m_Entries[size_t(i)].value);
        return out;
    }

    // IDictionary (keys and values as objects).
    Ref<Object> GetItemObject(Object* key) override
    {
        if (key == nullptr)
            Raise(NewArgumentNullException("key"));
        if (!IsKey(key))
            return nullptr;
        int32_t i = FindEntry(KeyOps::FromObject(key));
        return i < 0 ? nullptr : ValueOps::ToObject(m_Entries[size_t(i)].value);
    }
    void SetItemObject(Object* key, Object* value) override
    {
        Set(KeyOps::FromObject(NotNull(key)), ValueOps::FromObject(value));
    }
    void AddObject(Object* key, Object* value) override
    {
        Add(KeyOps::FromObject(NotNull(key)), ValueOps::FromObject(value));
    }
    bool ContainsObject(Object* key) override { return IsKey(NotNull(key)) && ContainsKey(KeyOps::FromObject(key)); }
    void RemoveObject(Object* key) override
    {
        if (IsKey(NotNull(key)))
            Remove(KeyOps::FromObject(key));
    }
    Ref<Array> GetKeysObject() override { return Snapshot(true); }
    Ref<Array> GetValuesObject() override { return Snapshot(false); }
    // Enumerates boxed KeyValuePair<K,V> values.
    Ref<IEnumerator> GetEnumerator() override { return MakeCollectionEnumerator(this); }

    // Slots: the used entries in order.
    bool NextSlot(int32_t& cursor) const
    {
        for (int32_t i = cursor + 1; i < m_Count; ++i)
            if (m_Entries[size_t(i)].hashCode >= 0)
            {
                cursor = i;
                return true;
            }
        return false;
    }
    Ref<Object> SlotObject(int32_t cursor) const
    {
        const Entry& e = m_Entries[size_t(cursor)];
        return BoxPair(e.key, e.value);
    }
    KeyValuePair<K, V> SlotValue(int32_t cursor) const
    {
        const Entry& e = m_Entries[size_t(cursor)];
        return KeyValuePair<K, V>{e.key, e.value};
    }
    CheckedIterator<Dictionary, KeyValuePair<K, V>> begin() const
    {
        return CheckedBegin<Dictionary, KeyValuePair<K, V>>(this);
    }
    CheckedIterator<Dictionary, KeyValuePair<K, V>> end() const
    {
        return CheckedIterator<Dictionary, KeyValuePair<K, V>>(this, -1);
    }

private:
    static Object* NotNull(Object* key)
    {
        if (key == nullptr)
            Raise(NewArgumentNullException("key"));
        return key;
    }
    static bool IsKey(Object* key)
    {
        Class* e = KeyOps::GetClass();
        if constexpr (KeyOps::kIsRef)
            return e == Corlib().object || key->GetClass()->IsSubclassOf(e, true);
        else
            return key->GetClass() == e;
    }
    static void CheckKey(const K& key)
    {
        if constexpr (KeyOps::kIsRef)
            if (!key)
                Raise(NewArgumentNullException("key"));
        (void)key;
    }
    static int32_t HashOf(const K& key) { return KeyOps::Hash(key) & 0x7FFFFFFF; }
    size_t BucketOf(int32_t hash) const
    {
        // Fibonacci spreading over a power-of-two table: sequential and strided keys alike.
        return size_t((uint32_t(hash) * 2654435769u) >> m_Shift);
    }
    void Initialize(int32_t capacity)
    {
        int32_t size = 4;
        m_Shift = 30;
        while (size < capacity)
        {
            size *= 2;
            --m_Shift;
        }
        m_Buckets.assign(size_t(size), -1);
        m_Entries.resize(size_t(size));
        for (Entry& e : m_Entries)
            e.hashCode = -1;
    }
    int32_t FindEntry(const K& key) const
    {
        CheckKey(key);
        if (m_Buckets.empty())
            return -1;
        int32_t hash = HashOf(key);
        for (int32_t i = m_Buckets[BucketOf(hash)]; i >= 0; i = m_Entries[size_t(i)].next)
        {
            const Entry& e = m_Entries[size_t(i)];
            if (e.hashCode == hash && KeyOps::Equal(e.key, key))
                return i;
        }
        return -1;
    }
    void Insert(const K& key, const V& value, bool add)
    {
        CheckKey(key);
        if (m_Buckets.empty())
            Initialize(0);
        int32_t hash = HashOf(key);
        for (int32_t i = m_Buckets[BucketOf(hash)]; i >= 0; i = m_Entries[size_t(i)].next)
        {
            Entry& e = m_Entries[size_t(i)];
            if (e.hashCode == hash && KeyOps::Equal(e.key, key))
            {
                if (add)
                    RaiseException("System", "ArgumentException", "An item with the same key has already been added.");
                e.value = value;
                ++m_Version;
                return;
            }
        }
        int32_t index;
        if (m_FreeCount > 0)
        {
            index = m_FreeList;
            m_FreeList = m_Entries[size_t(index)].next;
            --m_FreeCount;
        }
        else
        {
            if (m_Count == int32_t(m_Entries.size()))
                Resize();
            index = m_Count++;
        }
        size_t bucket = BucketOf(hash);
        Entry& e = m_Entries[size_t(index)];
        e.hashCode = hash;
        e.next = m_Buckets[bucket];
        e.key = key;
        e.value = value;
        m_Buckets[bucket] = index;
        ++m_Version;
    }
    void Resize()
    {
        size_t size = m_Buckets.size() * 2;
        --m_Shift;
        m_Entries.resize(size);
        for (size_t i = size_t(m_Count); i < size; ++i)
            m_Entries[i].hashCode = -1;
        m_Buckets.assign(size, -1);
        for (int32_t i = 0; i < m_Count; ++i)
        {
            Entry& e = m_Entries[size_t(i)];
            if (e.hashCode < 0)
                continue;
            size_t bucket = BucketOf(e.hashCode);
            e.next = m_Buckets[bucket];
            m_Buckets[bucket] = i;
        }
    }
    Ref<Array> Snapshot(bool keys) const
    {
        Ref<Array> a = Array::New(Corlib().object, uint64_t(Count()));
        if (!a)
            RaiseException("System", "OutOfMemoryException", nullptr);
        int32_t n = 0;
        for (int32_t i = 0; i < m_Count; ++i)
        {
            const Entry& e = m_Entries[size_t(i)];
            if (e.hashCode >= 0)
                a->SetRef(n++, (keys ? KeyOps::ToObject(e.key) : ValueOps::ToObject(e.value)).Get());
        }
        return a;
    }
public:
    static void VisitReferences(Object* o, void (*visit)(Object*, void*), void* userData)
    {
        const Dictionary* d = static_cast<const Dictionary*>(o);
        for (int32_t i = 0; i < d->m_Count; ++i)
        {
            const Entry& e = d->m_Entries[size_t(i)];
            if (e.hashCode < 0)
                continue;
            KeyOps::Visit(e.key, visit, userData);
            ValueOps::Visit(e.value, visit, userData);
        }
    }

private:
    // Managed-callable forms.
    static V ItemGet(Dictionary* self, K key) { return self->Get(key); }
    static void ItemSet(Dictionary* self, K key, V value) { self->Set(key, value); }
    static void AddMember(Dictionary* self, K key, V value) { self->Add(key, value); }
    static bool TryGetMember(Dictionary* self, K key, V& value) { return self->TryGetValue(key, value); }
    // References come back through the caller's object variable.
    static bool TryGetRefMember(Dictionary* self, K key, Object** value)
    {
        V found;
        bool ok = self->TryGetValue(key, found);
        Object* old = *value;
        *value = found.Detach();
        if (old != nullptr)
            old->Release();
        return ok;
    }
    static bool ContainsKeyMember(Dictionary* self, K key) { return self->ContainsKey(key); }
    static bool ContainsValueMember(Dictionary* self, V value) { return self->ContainsValue(value); }
    static bool RemoveMember(Dictionary* self, K key) { return self->Remove(key); }

    static Class* MakeClass()
    {
        Class* k = MakeConstructedClass(Corlib().dictionaryDefinition, int32_t(sizeof(Dictionary)),
                                        &detail::DefaultFactory<Dictionary>, {KeyOps::GetClass(), ValueOps::GetClass()},
                                        {Corlib().idictionary});
        k->visitReferences = &VisitReferences;
        CreateField(k, "count", Corlib().int32, detail::MemberOffset(&Dictionary::m_Count), kFieldPrivate);
        CreateField(k, "version", Corlib().int32, detail::MemberOffset(&Dictionary::m_Version), kFieldPrivate);
        AddMethod(k, "get_Count", &Dictionary::Count);
        AddSelfMethod(k, "get_Item", &ItemGet);
        AddSelfMethod(k, "set_Item", &ItemSet);
        AddSelfMethod(k, "Add", &AddMember);
        if constexpr (ValueOps::kIsRef)
            AddSelfMethod(k, "TryGetValue", &TryGetRefMember);
        else
            AddSelfMethod(k, "TryGetValue", &TryGetMember);
        AddSelfMethod(k, "ContainsKey", &ContainsKeyMember);
        AddSelfMethod(k, "ContainsValue", &ContainsValueMember);
        AddSelfMethod(k, "Remove", &RemoveMember);
        AddMethod(k, "Clear", &Dictionary::Clear);
        AddMethod(k, "GetEnumerator", &Dictionary::GetEnumerator);
        AddConstructor<Dictionary>(k);
        AddConstructor<Dictionary, int32_t>(k);
        return k;
    }

    Vector<int32_t> m_Buckets;
    Vector<Entry> m_Entries;
    int32_t m_Count = 0;
    int32_t m_FreeList = -1;
    int32_t m_FreeCount = 0;
    int32_t m_Version = 0;
    int32_t m_Shift = 30;
};
} // namespace managed

#pragma once
// System.Collections.ArrayList and Hashtable: the generic containers over objects, with the
// non-generic behaviour (a Hashtable's missing key reads as null).
#include "platform/managed/Dictionary.h"
#include "platform/managed/List.h"

namespace managed
{
class ArrayList : public List<Ref<Object>>
{
    MANAGED_OBJECT(ArrayList)
public:
    int32_t Add(Object* value)
    {
        List<Ref<Object>>::Add(Ref<Object>(value));
        return Count() - 1;
    }
};

// What a Hashtable enumerates: "System.Collections.DictionaryEntry".
struct DictionaryEntry
{
    Ref<Object> key;
    Ref<Object> value;
    static Class* StaticClass();
};

// A boxed entry owning its references (the entry right after the header).
class BoxedDictionaryEntry final : public Object
{
public:
    explicit BoxedDictionaryEntry(const DictionaryEntry& e) : entry(e) {}
    Class* GetClass() const override { return DictionaryEntry::StaticClass(); }
    DictionaryEntry entry;
};

class Hashtable : public Dictionary<Ref<Object>, Ref<Object>>
{
    MANAGED_OBJECT(Hashtable)
public:
    // Enumerates boxed DictionaryEntry values.
    Ref<IEnumerator> GetEnumerator() override { return MakeCollectionEnumerator(this); }
    Ref<Object> SlotObject(int32_t cursor) const
    {
        KeyValuePair<Ref<Object>, Ref<Object>> p = SlotValue(cursor);
        return Ref<Object>(New<BoxedDictionaryEntry>(DictionaryEntry{p.key, p.value}).Get());
    }
    // Null when the key is absent (ArgumentNullException for a null key).
    Ref<Object> Get(Object* key) { return GetItemObject(key); }
    void Set(Object* key, Object* value) { SetItemObject(key, value); }
    void Add(Object* key, Object* value) { AddObject(key, value); }
    bool ContainsKey(Object* key) { return ContainsObject(key); }
    bool Remove(Object* key)
    {
        bool had = ContainsObject(key);
        RemoveObject(key);
        return had;
    }
};
} // namespace managed

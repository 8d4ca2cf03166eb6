// The generic and non-generic collections: behaviour, errors, the version check, their
// class records and the reachability walk through their storage.
#include <gtest/gtest.h>
#include <algorithm>
#include <map>
#include <string>
#include <vector>
#include "engine/core/threads/Thread.h"
#include "platform/managed/Format.h"
#include "platform/managed/HashSet.h"
#include "platform/managed/NonGenericCollections.h"
#include "platform/managed/Queue.h"
#include "tests/platform/managed/TextTestSupport.h"
#include "tests/platform/managed/ManagedTestClasses.h"

namespace collections_tests
{
using namespace managed;
using managedtest::Counter;

class CollectionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Thread::mainThreadId = Thread::GetCurrentThreadID();
        Initialize("TestDomain");
        managedtest::TestImage();
    }
};

TEST_F(CollectionsTest, ListEditsSearchAndRaiseOnBadIndexes)
{
    Ref<List<int32_t>> l = New<List<int32_t>>();
    for (int i = 0; i < 6; ++i)
        l->Add(i);
    l->Insert(0, 100);
    l->Insert(7, 200);
    l->RemoveAt(1);
    EXPECT_TRUE(l->Remove(3));
    EXPECT_FALSE(l->Remove(42));
    std::vector<int32_t> seen;
    for (int32_t v : *l)
        seen.push_back(v);
    EXPECT_EQ(seen, (std::vector<int32_t>{100, 1, 2, 4, 5, 200}));
    EXPECT_EQ(l->IndexOf(4), 3);
    EXPECT_TRUE(l->Contains(200));
    l->Sort();
    l->Reverse();
    EXPECT_EQ(l->Get(0), 200);
    EXPECT_EQ(l->ToArray()->GetLength(), 6u);
    l->RemoveRange(1, 4);
    EXPECT_EQ(l->Count(), 2);
    EXPECT_EQ(l->Get(1), 1);

    EXPECT_EQ(texttest::RaisedBy([&] { l->Get(2); }), "System.ArgumentOutOfRangeException");
    EXPECT_EQ(texttest::RaisedBy([&] { l->Get(-1); }), "System.ArgumentOutOfRangeException");
    EXPECT_EQ(texttest::RaisedBy([&] { l->Insert(5, 1); }), "System.ArgumentOutOfRangeException");
    EXPECT_EQ(texttest::RaisedBy([&] { l->RemoveRange(1, 5); }), "System.ArgumentOutOfRangeException");

    // Removing releases references; the non-generic face checks element types.
    Ref<List<Ref<Counter>>> refs = New<List<Ref<Counter>>>();
    Ref<Counter> c = New<Counter>();
    refs->Add(c);
    refs->Add(c);
    EXPECT_EQ(c->GetRefCount(), 3u);
    refs->RemoveAt(0);
    refs->Clear();
    EXPECT_EQ(c->GetRefCount(), 1u);
    IList* asList = refs.Get();
    EXPECT_EQ(asList->AddObject(c.Get()), 0);
    EXPECT_EQ(asList->IndexOfObject(texttest::Str("x").Get()), -1);
    EXPECT_EQ(texttest::RaisedBy([&] { asList->AddObject(texttest::Str("x").Get()); }), "System.ArgumentException");
    IList* ints = l.Get();
    EXPECT_EQ(texttest::RaisedBy([&] { ints->AddObject(nullptr); }), "System.ArgumentNullException");
    EXPECT_EQ(Unbox<int32_t>(ints->GetItemObject(0).Get()), 200);
}

TEST_F(CollectionsTest, ModificationDuringEnumerationRaises)
{
    Ref<List<int32_t>> l = New<List<int32_t>>();
    l->Add(1);
    l->Add(2);
    EXPECT_EQ(texttest::RaisedBy([&] {
                  for (int32_t v : *l)
                      if (v == 1)
                          l->Add(3);
              }),
              "System.InvalidOperationException");
    // The managed enumerator: Current before MoveNext, then a change.
    Ref<IEnumerator> e = l->GetEnumerator();
    EXPECT_EQ(texttest::RaisedBy([&] { e->get_Current(); }), "System.InvalidOperationException");
    ASSERT_TRUE(e->MoveNext());
    EXPECT_EQ(Unbox<int32_t>(e->get_Current().Get()), 1);
    l->Set(0, 5);
    EXPECT_EQ(texttest::RaisedBy([&] { e->MoveNext(); }), "System.InvalidOperationException");

    Ref<Dictionary<int32_t, int32_t>> d = New<Dictionary<int32_t, int32_t>>();
    d->Add(1, 1);
    d->Add(2, 2);
    EXPECT_EQ(texttest::RaisedBy([&] {
                  for (auto kv : *d)
                      d->Remove(kv.key);
              }),
              "System.InvalidOperationException");
    Ref<HashSet<int32_t>> h = New<HashSet<int32_t>>();
    h->Add(1);
    h->Add(2);
    EXPECT_EQ(texttest::RaisedBy([&] {
                  for (int32_t v : *h)
                      h->Add(v + 10);
              }),
              "System.InvalidOperationException");
    Ref<Queue<int32_t>> q = New<Queue<int32_t>>();
    q->Enqueue(1);
    Ref<IEnumerator> qe = q->GetEnumerator();
    q->Enqueue(2);
    EXPECT_EQ(texttest::RaisedBy([&] { qe->MoveNext(); }), "System.InvalidOperationException");
    // Reading only is fine, and an exhausted enumerator stays exhausted.
    Ref<IEnumerator> fresh = q->GetEnumerator();
    int n = 0;
    while (fresh->MoveNext())
        ++n;
    EXPECT_EQ(n, 2);
    EXPECT_FALSE(fresh->MoveNext());
}

TEST_F(CollectionsTest, DictionaryKeepsInsertionOrderAndAgreesWithAStandardMap)
{
    Ref<Dictionary<Ref<String>, int32_t>> d = New<Dictionary<Ref<String>, int32_t>>();
    d->Add(texttest::Str("one"), 1);
    d->Add(texttest::Str("two"), 2);
    d->Add(texttest::Str("three"), 3);
    EXPECT_EQ(d->Get(texttest::Str("two")), 2); // another string with the same text
    EXPECT_EQ(texttest::RaisedBy([&] { d->Add(texttest::Str("two"), 5); }), "System.ArgumentException");
    EXPECT_EQ(texttest::RaisedBy([&] { d->Get(texttest::Str("four")); }), "System.Collections.Generic.KeyNotFoundException");
    EXPECT_EQ(texttest::RaisedBy([&] { d->Add(nullptr, 5); }), "System.ArgumentNullException");
    EXPECT_EQ(texttest::RaisedBy([&] { d->ContainsKey(nullptr); }), "System.ArgumentNullException");
    int32_t v = -1;
    EXPECT_FALSE(d->TryGetValue(texttest::Str("four"), v));
    EXPECT_EQ(v, 0);
    // A removed slot is reused first, as the core library's order shows.
    EXPECT_TRUE(d->Remove(texttest::Str("one")));
    EXPECT_FALSE(d->Remove(texttest::Str("one")));
    d->Set(texttest::Str("four"), 4);
    std::vector<std::string> order;
    for (auto kv : *d)
        order.push_back(Utf8Of(ViewOf(kv.key.Get())));
    EXPECT_EQ(order, (std::vector<std::string>{"four", "two", "three"}));
    EXPECT_TRUE(d->ContainsValue(3));

    // A long random series of inserts, updates and removals against std::map.
    Ref<Dictionary<int32_t, int32_t>> ints = New<Dictionary<int32_t, int32_t>>();
    std::map<int32_t, int32_t> expected;
    uint32_t seed = 12345;
    for (int i = 0; i < 20000; ++i)
    {
        seed = seed * 1103515245u + 12345u;
        int32_t key = int32_t((seed >> 8) % 2000) * 1024; // strided keys share low bits
        int op = int((seed >> 4) % 3);
        if (op == 0)
        {
            ints->Set(key, i);
            expected[key] = i;
        }
        else if (op == 1)
        {
            EXPECT_EQ(ints->Remove(key), expected.erase(key) == 1);
        }
        else
        {
            const int32_t* found = ints->Find(key);
            auto it = expected.find(key);
            ASSERT_EQ(found != nullptr, it != expected.end());
            if (found != nullptr)
            {
                EXPECT_EQ(*found, it->second);
            }
        }
    }
    EXPECT_EQ(ints->Count(), int32_t(expected.size()));

    // The non-generic face: missing keys read as null, wrong key types too.
    IDictionary* id = d.Get();
    EXPECT_EQ(Unbox<int32_t>(id->GetItemObject(texttest::Str("two").Get()).Get()), 2);
    EXPECT_FALSE(id->GetItemObject(texttest::Str("zzz").Get()));
    EXPECT_FALSE(id->GetItemObject(Box<int32_t>(1).Get()));
    EXPECT_EQ(texttest::RaisedBy([&] { id->SetItemObject(texttest::Str("x").Get(), texttest::Str("not an int").Get()); }), "System.ArgumentException");
    EXPECT_EQ(id->GetKeysObject()->GetLength(), 3u);
    // Enumerating boxed pairs.
    Ref<IEnumerator> e = d->GetEnumerator();
    ASSERT_TRUE(e->MoveNext());
    Ref<Object> pair = e->get_Current();
    EXPECT_EQ(pair->GetClass(), (KeyValuePair<Ref<String>, int32_t>::StaticClass()));
    EXPECT_EQ(Utf8Of(ViewOf(Unbox<KeyValuePair<Ref<String>, int32_t>>(pair.Get()).key.Get())), "four");
    Ref<Exception> ex;
    void* pairValue = reinterpret_cast<char*>(pair.Get()) + 16; // value-type methods take the value
    Ref<Object> value = FindMethod(pair->GetClass(), "get_Value", 0)->Invoke(pairValue, nullptr, ex);
    EXPECT_EQ(Unbox<int32_t>(value.Get()), 4);
}

TEST_F(CollectionsTest, HashSetQueueAndStack)
{
    Ref<HashSet<Ref<String>>> h = New<HashSet<Ref<String>>>();
    EXPECT_TRUE(h->Add(texttest::Str("a")));
    EXPECT_FALSE(h->Add(texttest::Str("a")));
    EXPECT_TRUE(h->Add(texttest::Str("b")));
    EXPECT_TRUE(h->Contains(texttest::Str("b")));
    Ref<HashSet<Ref<String>>> other = New<HashSet<Ref<String>>>();
    other->Add(texttest::Str("b"));
    other->Add(texttest::Str("c"));
    h->UnionWith(*other);
    EXPECT_EQ(h->Count(), 3);
    h->IntersectWith(*other);
    EXPECT_TRUE(h->SetEquals(*other));
    h->ExceptWith(*other);
    EXPECT_EQ(h->Count(), 0);
    EXPECT_FALSE(h->Remove(texttest::Str("b")));

    Ref<Queue<int32_t>> q = New<Queue<int32_t>>();
    EXPECT_EQ(texttest::RaisedBy([&] { q->Dequeue(); }), "System.InvalidOperationException");
    EXPECT_EQ(texttest::RaisedBy([&] { q->Peek(); }), "System.InvalidOperationException");
    // Wrapping around the ring while growing.
    for (int i = 0; i < 3; ++i)
        q->Enqueue(i);
    EXPECT_EQ(q->Dequeue(), 0);
    for (int i = 3; i < 10; ++i)
        q->Enqueue(i);
    std::vector<int32_t> order;
    for (int32_t v : *q)
        order.push_back(v);
    EXPECT_EQ(order, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(q->Peek(), 1);
    EXPECT_TRUE(q->Contains(9));

    Ref<Stack<int32_t>> s = New<Stack<int32_t>>();
    EXPECT_EQ(texttest::RaisedBy([&] { s->Pop(); }), "System.InvalidOperationException");
    s->Push(1);
    s->Push(2);
    s->Push(3);
    order.clear();
    for (int32_t v : *s)
        order.push_back(v);
    EXPECT_EQ(order, (std::vector<int32_t>{3, 2, 1})); // from the top
    EXPECT_EQ(s->Pop(), 3);
    EXPECT_EQ(s->Peek(), 2);
}

TEST_F(CollectionsTest, NonGenericCollectionsAndRegisteredMembers)
{
    Ref<ArrayList> a = New<ArrayList>();
    EXPECT_EQ(a->Add(Box<int32_t>(1).Get()), 0);
    EXPECT_EQ(a->Add(texttest::Str("x").Get()), 1);
    EXPECT_EQ(a->Add(nullptr), 2);
    EXPECT_EQ(a->Count(), 3);
    EXPECT_EQ(a->GetClass(), GetCorlib()->FindClass("System.Collections", "ArrayList"));
    EXPECT_TRUE(a->GetClass()->IsSubclassOf(Corlib().ilist));

    Ref<Hashtable> t = New<Hashtable>();
    t->Add(texttest::Str("k").Get(), Box<int32_t>(3).Get());
    t->Set(Box<int32_t>(7).Get(), texttest::Str("seven").Get());
    EXPECT_EQ(Unbox<int32_t>(t->Get(texttest::Str("k").Get()).Get()), 3);
    EXPECT_FALSE(t->Get(texttest::Str("missing").Get())); // null, not an exception
    EXPECT_TRUE(t->ContainsKey(Box<int32_t>(7).Get()));
    EXPECT_EQ(texttest::RaisedBy([&] { t->Add(texttest::Str("k").Get(), nullptr); }), "System.ArgumentException");
    EXPECT_EQ(texttest::RaisedBy([&] { t->Get(nullptr); }), "System.ArgumentNullException");

    // Members callable by name through the registry (as the bridge does).
    Class* dictClass = Dictionary<Ref<String>, Ref<Object>>::StaticClass();
    Ref<Object> made = dictClass->CreateInstance();
    ASSERT_TRUE(made);
    Ref<String> key = texttest::Str("k");
    Ref<Object> value = Box<int32_t>(5);
    void* addArgs[] = {key.Get(), value.Get()};
    Ref<Exception> ex;
    FindMethod(dictClass, "Add", 2)->Invoke(made.Get(), addArgs, ex);
    EXPECT_FALSE(ex);
    FindMethod(dictClass, "Add", 2)->Invoke(made.Get(), addArgs, ex);
    ASSERT_TRUE(ex);
    Object* out = nullptr;
    void* tryArgs[] = {key.Get(), &out};
    Ref<Object> found = FindMethod(dictClass, "TryGetValue", 2)->Invoke(made.Get(), tryArgs, ex);
    EXPECT_TRUE(Unbox<bool>(found.Get()));
    EXPECT_EQ(out, value.Get());
    Ref<Object>::Adopt(out);
    Ref<String> none = texttest::Str("none");
    void* getArgs[] = {none.Get()};
    FindMethod(dictClass, "get_Item", 1)->Invoke(made.Get(), getArgs, ex);
    ASSERT_TRUE(ex);
    EXPECT_STREQ(ex->GetClass()->name, "KeyNotFoundException");
    Class* listClass = List<int32_t>::StaticClass();
    EXPECT_EQ(FindGenericInstance(Corlib().listDefinition, &Corlib().int32, 1), listClass);
    int32_t index = 3;
    void* indexArgs[] = {&index};
    Ref<Object> list = listClass->CreateInstance();
    FindMethod(listClass, "get_Item", 1)->Invoke(list.Get(), indexArgs, ex);
    ASSERT_TRUE(ex);
    EXPECT_STREQ(ex->GetClass()->name, "ArgumentOutOfRangeException");
}

TEST_F(CollectionsTest, InterfaceMembersReachAnyCollectionAndArraysAsFixedLists)
{
    const CorlibClasses& k = Corlib();
    Ref<Exception> ex;
    auto call = [&](Class* iface, const char* name, int n, Object* self, void** args) {
        Method* m = FindMethod(iface, name, n);
        EXPECT_NE(m, nullptr) << name;
        return m->Invoke(self, args, ex);
    };
    Ref<List<Ref<String>>> list = New<List<Ref<String>>>();
    list->Add(texttest::Str("a"));
    Ref<Array> ints = Array::New(k.int32, 3);
    ints->Data<int32_t>()[2] = 7;
    EXPECT_EQ(Unbox<int32_t>(call(k.icollection, "get_Count", 0, ints.Get(), nullptr).Get()), 3);
    EXPECT_EQ(Unbox<int32_t>(call(k.icollection, "get_Count", 0, list.Get(), nullptr).Get()), 1);
    int32_t two = 2;
    void* indexArgs[] = {&two};
    EXPECT_EQ(Unbox<int32_t>(call(k.ilist, "get_Item", 1, ints.Get(), indexArgs).Get()), 7);
    Ref<String> b = texttest::Str("b");
    void* addArgs[] = {b.Get()};
    EXPECT_EQ(Unbox<int32_t>(call(k.ilist, "Add", 1, list.Get(), addArgs).Get()), 1);
    call(k.ilist, "Add", 1, ints.Get(), addArgs);
    ASSERT_TRUE(ex);
    EXPECT_STREQ(ex->GetClass()->name, "NotSupportedException");
    // Not a list: an exception, never a call through a wrong type.
    call(k.ilist, "get_Item", 1, b.Get(), indexArgs);
    ASSERT_TRUE(ex);
    EXPECT_STREQ(ex->GetClass()->name, "InvalidCastException");
    call(k.idictionary, "get_Keys", 0, list.Get(), nullptr);
    ASSERT_TRUE(ex);

    // Enumerating an array, a list, an enumerator itself; a Hashtable yields DictionaryEntry.
    int count = 0;
    for (Object* o : {static_cast<Object*>(ints.Get()), static_cast<Object*>(list.Get())})
    {
        Ref<IEnumerator> e = GetEnumeratorOf(o);
        while (e->MoveNext())
            ++count;
    }
    EXPECT_EQ(count, 5);
    EXPECT_THROW(GetEnumeratorOf(b.Get()), ManagedExceptionThrow);
    Ref<Hashtable> table = New<Hashtable>();
    table->Add(texttest::Str("k").Get(), Box<int32_t>(1).Get());
    Ref<IEnumerator> e = GetEnumeratorOf(table.Get());
    ASSERT_TRUE(e->MoveNext());
    Ref<Object> entry = e->get_Current();
    EXPECT_STREQ(entry->GetClass()->name, "DictionaryEntry");
    Ref<Object> key = FindMethod(entry->GetClass(), "get_Key", 0)->Invoke(ValueAddress(entry.Get()), nullptr, ex);
    EXPECT_EQ(Utf8Of(ViewOf(static_cast<String*>(key.Get()))), "k");
}

namespace
{
void CollectFound(Object** objects, int count, void* user)
{
    auto* found = static_cast<std::vector<Object*>*>(user);
    found->insert(found->end(), objects, objects + count);
}
} // namespace

TEST_F(CollectionsTest, TheReachabilityWalkSeesCollectionContents)
{
    Ref<Dictionary<int32_t, Ref<Counter>>> d = New<Dictionary<int32_t, Ref<Counter>>>();
    Ref<HashSet<Ref<Counter>>> h = New<HashSet<Ref<Counter>>>();
    Ref<Queue<Ref<Counter>>> q = New<Queue<Ref<Counter>>>();
    Ref<Stack<Ref<Counter>>> s = New<Stack<Ref<Counter>>>();
    Ref<Counter> inDict = New<Counter>(), inSet = New<Counter>(), inQueue = New<Counter>(), inStack = New<Counter>();
    d->Add(1, inDict);
    h->Add(inSet);
    q->Enqueue(inQueue);
    s->Push(inStack);
    Ref<List<Ref<Object>>> root = New<List<Ref<Object>>>();
    root->Add(Ref<Object>(d.Get()));
    root->Add(Ref<Object>(h.Get()));
    root->Add(Ref<Object>(q.Get()));
    root->Add(Ref<Object>(s.Get()));
    std::vector<Object*> found;
    LivenessState* state = LivenessBegin(Counter::StaticClass(), 100, &CollectFound, &found);
    LivenessFromRoot(root.Get(), state);
    LivenessEnd(state);
    EXPECT_EQ(found.size(), 4u);

    // A reference inside a value-type field: its offset counts the header, as the walk reads it.
    Ref<managedtest::SlotOwner> owner = New<managedtest::SlotOwner>();
    Ref<Counter> inSlot = New<Counter>();
    owner->slot.item = inSlot;
    root->Add(Ref<Object>(owner.Get()));
    state = LivenessBegin(Counter::StaticClass(), 100, &CollectFound, &found);
    LivenessFromRoot(root.Get(), state);
    LivenessEnd(state);
    EXPECT_NE(std::find(found.begin(), found.end(), static_cast<Object*>(inSlot.Get())), found.end());
    found.resize(4);
    for (Object* o : {static_cast<Object*>(inDict.Get()), static_cast<Object*>(inSet.Get()),
                      static_cast<Object*>(inQueue.Get()), static_cast<Object*>(inStack.Get())})
        EXPECT_NE(std::find(found.begin(), found.end(), o), found.end());
}
} // namespace collections_tests

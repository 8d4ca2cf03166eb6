// IndexedList, InstancePool, SharedListPool and PropertySetter.
#include <gtest/gtest.h>
#include <string>
#include "engine/object/GameObject.h"
#include "engine/ui/core/UICollections.h"
#include "tests/engine/ui/core/UICoreTestSupport.h"

namespace uicollectionstests
{
typedef managed::Ref<uicoretest::RecordingTarget> TargetRef;

template <typename F>
std::string RaisedClass(F&& body)
{
    try
    {
        body();
    }
    catch (const managed::ManagedExceptionThrow& thrown)
    {
        return thrown.exception->GetClass()->name;
    }
    return std::string();
}

std::string Names(const UICore::IndexedList<TargetRef>& list)
{
    std::string out;
    for (int32_t i = 0; i < list.Count(); ++i)
        out += list[i]->name;
    return out;
}

class UICollectionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        uicoretest::EnsureUICoreStarted();
        a = uicoretest::MakeTarget("a");
        b = uicoretest::MakeTarget("b");
        c = uicoretest::MakeTarget("c");
    }
    TargetRef a, b, c;
};

struct Pooled : public managed::Object
{
    int32_t value = 0;
};
} // namespace uicollectionstests

using uicollectionstests::UICollectionsTest;

TEST_F(UICollectionsTest, SwapRemovalMovesOnlyTheLastItem)
{
    UICore::IndexedList<uicollectionstests::TargetRef> list;
    list.Add(a);
    list.Add(b);
    list.Add(c);
    list.RemoveAt(0);
    EXPECT_EQ("cb", uicollectionstests::Names(list));
    EXPECT_EQ(0, list.IndexOf(c));
    EXPECT_EQ(1, list.IndexOf(b));
    EXPECT_EQ(-1, list.IndexOf(a));

    UICore::IndexedList<uicollectionstests::TargetRef> tail;
    tail.Add(a);
    tail.Add(b);
    tail.Add(c);
    tail.RemoveAt(2);
    EXPECT_EQ("ab", uicollectionstests::Names(tail));
    EXPECT_FALSE(tail.Remove(c));
    EXPECT_EQ(2, tail.Count());
}

TEST_F(UICollectionsTest, AddUniqueRemoveAllAndSortKeepTheIndexExact)
{
    UICore::IndexedList<uicollectionstests::TargetRef> list;
    EXPECT_TRUE(list.AddUnique(a));
    EXPECT_FALSE(list.AddUnique(a));
    EXPECT_EQ(1, list.Count());
    list.Add(b);
    list.Add(c);
    list.RemoveAll([&](const uicollectionstests::TargetRef& t) { return t->name != "b"; });
    EXPECT_EQ("b", uicollectionstests::Names(list));
    EXPECT_EQ(0, list.IndexOf(b));
    list.RemoveAll([](const uicollectionstests::TargetRef&) { return true; });
    EXPECT_EQ(0, list.Count());

    list.Add(c);
    list.Add(a);
    list.Add(b);
    list.Sort([](const uicollectionstests::TargetRef& x, const uicollectionstests::TargetRef& y) {
        return x->name.compare(y->name);
    });
    EXPECT_EQ("abc", uicollectionstests::Names(list));
    for (int32_t i = 0; i < list.Count(); ++i)
        EXPECT_EQ(i, list.IndexOf(list[i]));
}

TEST_F(UICollectionsTest, RefusedOperationsRaiseAndChangeNothing)
{
    UICore::IndexedList<uicollectionstests::TargetRef> list;
    list.Add(a);
    EXPECT_EQ("NotSupportedException", uicollectionstests::RaisedClass([&] { list.Insert(0, b); }));
    EXPECT_EQ("NotImplementedException", uicollectionstests::RaisedClass([&] { list.GetEnumerator(); }));
    EXPECT_EQ("ArgumentOutOfRangeException", uicollectionstests::RaisedClass([&] { list.RemoveAt(1); }));
    EXPECT_EQ("ArgumentOutOfRangeException", uicollectionstests::RaisedClass([&] { (void)list.Get(-1); }));
    EXPECT_EQ("ArgumentNullException",
              uicollectionstests::RaisedClass([&] { list.AddUnique(uicollectionstests::TargetRef()); }));
    EXPECT_EQ("a", uicollectionstests::Names(list));
}

TEST_F(UICollectionsTest, PoolReusesReleasedElementsAndRunsItsActions)
{
    static int gets = 0;
    static int releases = 0;
    gets = releases = 0;
    typedef UICore::PooledRef<uicollectionstests::Pooled> Element;
    UICore::InstancePool<Element> pool([](Element& e) { ++gets, e->value = 7; },
                                       [](Element& e) { ++releases, e->value = 0; });
    Element first = pool.Get();
    EXPECT_EQ(1, pool.CountAll());
    EXPECT_EQ(1, pool.CountActive());
    EXPECT_EQ(0, pool.CountInactive());
    EXPECT_EQ(7, first->value);
    pool.Release(first);
    EXPECT_EQ(0, pool.CountActive());
    EXPECT_EQ(1, pool.CountInactive());
    EXPECT_EQ(0, first->value);
    Element again = pool.Get();
    EXPECT_EQ(first.Get(), again.Get());
    EXPECT_EQ(1, pool.CountAll());
    EXPECT_EQ(2, gets);
    EXPECT_EQ(1, releases);
}

TEST_F(UICollectionsTest, RepeatedReleaseIsLoggedAndNotStackedTwice)
{
    behaviourtest::Logged().clear();
    typedef UICore::PooledRef<uicollectionstests::Pooled> Element;
    UICore::InstancePool<Element> pool;
    Element e = pool.Get();
    pool.Release(e);
    pool.Release(e);
    EXPECT_TRUE(behaviourtest::LogContains("already on top of the idle stack"));
    EXPECT_EQ(1, pool.CountInactive());
    // Two borrowers never share the element.
    Element x = pool.Get();
    Element y = pool.Get();
    EXPECT_NE(x.Get(), y.Get());
}

TEST_F(UICollectionsTest, SharedListsComeBackEmptyAndNeverMix)
{
    managed::Ref<managed::List<int32_t>> ints = UICore::SharedListPool<int32_t>::Get();
    ints->Add(1);
    ints->Add(2);
    managed::List<int32_t>* raw = ints.Get();
    UICore::SharedListPool<int32_t>::Release(ints);
    managed::Ref<managed::List<int32_t>> again = UICore::SharedListPool<int32_t>::Get();
    EXPECT_EQ(raw, again.Get());
    EXPECT_EQ(0, again->Count());
    EXPECT_GE(again->Capacity(), 2);
    managed::Ref<managed::List<float>> floats = UICore::SharedListPool<float>::Get();
    EXPECT_NE(static_cast<void*>(floats.Get()), static_cast<void*>(raw));
    UICore::SharedListPool<int32_t>::Release(again);
    UICore::SharedListPool<float>::Release(floats);
}

TEST_F(UICollectionsTest, SettersStoreOnlyRealChanges)
{
    QuarnEngine::Color field(1, 1, 1, 1);
    EXPECT_FALSE(UICore::PropertySetter::SetColorIfChanged(field, QuarnEngine::Color(1, 1, 1, 1)));
    EXPECT_TRUE(UICore::PropertySetter::SetColorIfChanged(field, QuarnEngine::Color(1, 1, 1, 0.5f)));
    EXPECT_EQ(0.5f, field.a);
    int32_t n = 3;
    EXPECT_FALSE(UICore::PropertySetter::SetValueIfChanged(n, 3));
    EXPECT_TRUE(UICore::PropertySetter::SetValueIfChanged(n, 4));
    EXPECT_EQ(4, n);

    managed::Ref<managed::Object> ref;
    EXPECT_FALSE(UICore::PropertySetter::SetReferenceIfChanged(ref, managed::Ref<managed::Object>()));
    managed::Ref<managed::Object> plain(a.Get());
    EXPECT_TRUE(UICore::PropertySetter::SetReferenceIfChanged(ref, plain));
    EXPECT_TRUE(UICore::PropertySetter::SetReferenceIfChanged(ref, managed::Ref<managed::Object>()));

    // A destroyed engine object equals null: setting null over it is no change.
    uicoretest::UIWorld world;
    GameObject* go = world.MakeUIObject("gone");
    managed::Ref<managed::Object> rect(uicoretest::UIWorld::RectOf(go));
    managed::Ref<managed::Object> field2 = rect;
    world.objects.clear();
    DestroyObjectImmediate(go, true);
    EXPECT_FALSE(UICore::PropertySetter::SetReferenceIfChanged(field2, managed::Ref<managed::Object>()));
    EXPECT_EQ(rect.Get(), field2.Get());
}

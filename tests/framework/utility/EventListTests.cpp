#include <gtest/gtest.h>
#include <string>
#include "framework/utility/EventList.h"
#include "tests/framework/support/FoundationTestSupport.h"

namespace eventlisttests
{
using VelmoraRuntime::EventList;
using VelmoraRuntime::LinkedListHandle;
using VelmoraRuntime::VertexListPool;

TEST(EventListTest, AHandlerMayReleaseItsOwnHandleWhileTheListIsInvoked)
{
    fwtest::Start();
    EventList list;
    list.Invoke(nullptr); // never subscribed: nothing
    std::string calls;
    managed::Ref<LinkedListHandle> second;
    managed::Ref<LinkedListHandle> first = list.Subscribe([&](managed::Object*) { calls += "1"; });
    second = list.Subscribe([&](managed::Object*) {
        calls += "2";
        second->ReleaseEntry();
    });
    managed::Ref<LinkedListHandle> third = list.Subscribe([&](managed::Object* argument) {
        calls += argument != nullptr ? "3+" : "3";
    });
    list.Invoke(nullptr);
    EXPECT_EQ(calls, "123");
    calls.clear();
    managed::Ref<managed::Object> argument = managed::New<managed::Object>();
    list.Invoke(argument.Get());
    EXPECT_EQ(calls, "13+");
    // The same handler twice: two entries.
    auto twice = [&](managed::Object*) { calls += "t"; };
    managed::Ref<LinkedListHandle> t1 = list.Subscribe(twice);
    managed::Ref<LinkedListHandle> t2 = list.Subscribe(twice);
    calls.clear();
    list.Invoke(nullptr);
    EXPECT_EQ(calls, "13tt");
    // After Clear a release is the list's error.
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ("InvalidOperationException", fwtest::RaisedClass([&] { first->ReleaseEntry(); }));
    calls.clear();
    list.Invoke(nullptr);
    EXPECT_EQ(calls, "");
}

TEST(EventListTest, VertexListPoolKeepsOneList)
{
    fwtest::Start();
    VertexListPool::Reset();
    managed::Ref<managed::Object> a = VertexListPool::Get();
    managed::Ref<managed::Object> b = VertexListPool::Get();
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    EXPECT_NE(a.Get(), b.Get());
    VertexListPool::Release(a);
    VertexListPool::Release(b); // the slot is taken: dropped
    EXPECT_EQ(VertexListPool::Get().Get(), a.Get());
    EXPECT_NE(VertexListPool::Get().Get(), a.Get()); // the slot was emptied
    VertexListPool::Reset();
}
} // namespace eventlisttests

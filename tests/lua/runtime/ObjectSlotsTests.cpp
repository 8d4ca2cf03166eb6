#include "tests/lua/runtime/LuaStateFixture.h"

namespace luastatetest
{
using VelmoraLua::LuaObjectSlots;

class ObjectSlotsTest : public LuaStateTest
{
protected:
    managed::Ref<managed::Object> Obj() { return managed::String::NewUTF8("o"); }
};

TEST_F(ObjectSlotsTest, FirstIndexIsTwoAndReleasedIndicesComeBackLastFirst)
{
    LuaObjectSlots pool;
    EXPECT_EQ(pool.Get(1), nullptr);
    EXPECT_EQ(pool.Add(Obj().Get()), 2);
    EXPECT_EQ(pool.Add(Obj().Get()), 3);
    EXPECT_EQ(pool.Add(Obj().Get()), 4);
    EXPECT_EQ(pool.Add(Obj().Get()), 5);
    pool.Release(3);
    EXPECT_EQ(pool.Add(Obj().Get()), 3);
    pool.Release(3);
    pool.Release(5);
    EXPECT_EQ(pool.Add(Obj().Get()), 5);
    EXPECT_EQ(pool.Add(Obj().Get()), 3);
    EXPECT_EQ(pool.Add(Obj().Get()), 6);
}

TEST_F(ObjectSlotsTest, DroppedIndexIsNotReusedUntilReleased)
{
    LuaObjectSlots pool;
    managed::Ref<managed::Object> a = Obj();
    for (int i = 0; i < 3; ++i)
        pool.Add(a.Get()); // 2, 3, 4
    EXPECT_EQ(pool.Drop(4).Get(), a.Get());
    EXPECT_EQ(pool.Get(4), nullptr);
    EXPECT_EQ(pool.Add(Obj().Get()), 5);
    pool.Release(4);
    EXPECT_EQ(pool.Add(Obj().Get()), 4);
}

// A second release of one index must not chain it twice (two objects would share it).
TEST_F(ObjectSlotsTest, SecondReleaseOfAnIndexIsIgnored)
{
    LuaObjectSlots pool;
    pool.Add(Obj().Get()); // 2
    pool.Add(Obj().Get()); // 3
    EXPECT_NE(pool.Release(2).Get(), nullptr);
    EXPECT_EQ(pool.Release(2).Get(), nullptr);
    int32_t first = pool.Add(Obj().Get());
    int32_t second = pool.Add(Obj().Get());
    EXPECT_EQ(first, 2);
    EXPECT_NE(second, first);
    EXPECT_EQ(second, 4);
}

TEST_F(ObjectSlotsTest, OutOfRangeIndicesChangeNothing)
{
    LuaObjectSlots pool;
    managed::Ref<managed::Object> a = Obj();
    pool.Add(a.Get()); // 2
    for (int32_t index : {0, -1, -100, 3, 1000})
    {
        SCOPED_TRACE(index);
        EXPECT_EQ(pool.Get(index), nullptr);
        EXPECT_EQ(pool.Release(index).Get(), nullptr);
        EXPECT_EQ(pool.Drop(index).Get(), nullptr);
        EXPECT_EQ(pool.Replace(index, a.Get()).Get(), nullptr);
    }
    EXPECT_EQ(pool.get_Count(), 3);
    EXPECT_EQ(pool.FirstFree(), 0);
    EXPECT_EQ(pool.Get(2), a.Get());
}

TEST_F(ObjectSlotsTest, ReplaceAnswersTheOldObjectAndClearEndsThePool)
{
    LuaObjectSlots pool;
    managed::Ref<managed::Object> a = Obj(), b = Obj();
    pool.Add(a.Get());
    EXPECT_EQ(pool.Replace(2, b.Get()).Get(), a.Get());
    EXPECT_EQ(pool.Get(2), b.Get());
    pool.Clear();
    EXPECT_EQ(pool.get_Count(), 0);
    EXPECT_EQ(pool.Get(2), nullptr);
}
} // namespace luastatetest

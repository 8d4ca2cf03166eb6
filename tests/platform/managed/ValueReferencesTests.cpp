// References inside values: the runtime's byte copies of a value type with reference fields
// (boxes, arrays of values, reflection's field access and argument slots) hold their own
// references, so a reference only a copy holds stays alive and a dead copy releases it.
#include <gtest/gtest.h>
#include <string>
#include "engine/core/threads/Thread.h"
#include "platform/managed/Collections.h"
#include "platform/managed/Format.h"
#include "platform/managed/List.h"
#include "platform/managed/Reflection.h"
#include "tests/platform/managed/ManagedTestClasses.h"

namespace valuereferences_tests
{
using namespace managed;
using managedtest::Counter;
using managedtest::PairOwner;
using managedtest::Slot;
using managedtest::SlotOwner;
using managedtest::SlotPair;

std::string Text(const Object* s)
{
    return s != nullptr ? Utf8Of(ViewOf(static_cast<const String*>(s))) : std::string("<null>");
}

Slot SlotWith(Object* item, int32_t tag = 0)
{
    Slot s;
    s.tag = tag;
    s.item = item;
    return s;
}

Object* ItemAt(Array* array, int32_t index)
{
    return array->Data<Slot>()[index].item.Get();
}

class ValueReferencesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Thread::mainThreadId = Thread::GetCurrentThreadID();
        Initialize("TestDomain");
        Image* image = managedtest::TestImage();
        slotClass = image->FindClass("Tests", "Slot");
        pairClass = image->FindClass("Tests", "SlotPair");
        tools = image->FindClass("Tests", "SlotTools");
        ASSERT_NE(slotClass, nullptr);
        ASSERT_NE(pairClass, nullptr);
        ASSERT_NE(tools, nullptr);
    }
    Class* slotClass = nullptr;
    Class* pairClass = nullptr;
    Class* tools = nullptr;
};

TEST_F(ValueReferencesTest, ABoxHoldsTheReferencesOfItsValueAndReleasesThemWhenItDies)
{
    EXPECT_TRUE(ValueHasReferences(slotClass));
    EXPECT_TRUE(ValueHasReferences(pairClass)); // through its nested values
    EXPECT_FALSE(ValueHasReferences(ClassOf<managedtest::Vec2>()));
    EXPECT_FALSE(ValueHasReferences(Corlib().int32));

    Ref<Counter> item = New<Counter>();
    Ref<BoxedValue> box = Box(SlotWith(item.Get(), 5));
    EXPECT_EQ(item->GetRefCount(), 2u); // ours and the box's; the temporary value's is gone
    {
        Slot copy = Unbox<Slot>(box.Get()); // unboxing copies as the value's own members do
        EXPECT_EQ(copy.tag, 5);
        EXPECT_EQ(item->GetRefCount(), 3u);
    }
    EXPECT_EQ(item->GetRefCount(), 2u);

    // A string nothing but the box holds stays readable after the boxed value is gone.
    Ref<BoxedValue> onlyHolder = Box(SlotWith(String::NewUTF8("only in the box").Get()));
    EXPECT_EQ(Text(Unbox<Slot>(onlyHolder.Get()).item.Get()), "only in the box");

    // Nested values inside a value, and a null value making a zeroed box.
    SlotPair pair;
    pair.first.item = item;
    pair.second.item = item;
    Ref<BoxedValue> pairBox = Box(pair);
    pair = SlotPair();
    EXPECT_EQ(item->GetRefCount(), 4u);
    Ref<BoxedValue> empty = BoxedValue::New(slotClass, nullptr);
    EXPECT_EQ(Unbox<Slot>(empty.Get()).item.Get(), nullptr);

    box = nullptr;
    pairBox = nullptr;
    EXPECT_EQ(item->GetRefCount(), 1u);
}

TEST_F(ValueReferencesTest, ArraysOfValuesHoldTheirElementsReferencesThroughSetCopyClearAndResize)
{
    Ref<Counter> a = New<Counter>();
    Ref<Counter> b = New<Counter>();
    {
        Ref<Array> array = Array::New(slotClass, 4);
        ArraySetValue(array.Get(), Box(SlotWith(a.Get(), 1)).Get(), 0);
        array->Data<Slot>()[1] = SlotWith(b.Get(), 2); // a C++ store into the elements
        EXPECT_EQ(a->GetRefCount(), 2u);
        EXPECT_EQ(b->GetRefCount(), 2u);
        {
            Ref<Object> read = ArrayGetValue(array.Get(), 0);
            EXPECT_EQ(Unbox<Slot>(read.Get()).item.Get(), a.Get());
            EXPECT_EQ(a->GetRefCount(), 3u);
        }

        // Overlapping copies both ways: [a, b, -, -] -> [a, a, b, -] -> [a, b, -, -].
        ArrayCopy(array.Get(), 0, array.Get(), 1, 2);
        EXPECT_EQ(ItemAt(array.Get(), 1), a.Get());
        EXPECT_EQ(ItemAt(array.Get(), 2), b.Get());
        EXPECT_EQ(a->GetRefCount(), 3u);
        EXPECT_EQ(b->GetRefCount(), 2u);
        ArrayCopy(array.Get(), 1, array.Get(), 0, 3);
        EXPECT_EQ(ItemAt(array.Get(), 0), a.Get());
        EXPECT_EQ(ItemAt(array.Get(), 1), b.Get());
        EXPECT_EQ(ItemAt(array.Get(), 2), nullptr);
        EXPECT_EQ(a->GetRefCount(), 2u);
        EXPECT_EQ(b->GetRefCount(), 2u);

        // Into another array: both arrays hold their own.
        Ref<Array> other = Array::New(slotClass, 2);
        ArrayCopy(array.Get(), 0, other.Get(), 0, 2);
        EXPECT_EQ(a->GetRefCount(), 3u);
        other = nullptr;
        EXPECT_EQ(a->GetRefCount(), 2u);

        ArrayClear(array.Get(), 1, 1);
        EXPECT_EQ(b->GetRefCount(), 1u);
        ArraySetValue(array.Get(), Box(SlotWith(b.Get())).Get(), 3);
        ArrayResize(array, 2, nullptr); // the dropped tail and the old array release theirs
        EXPECT_EQ(b->GetRefCount(), 1u);
        EXPECT_EQ(a->GetRefCount(), 2u);
        ArraySetValue(array.Get(), nullptr, 0); // null stores the zero value
        EXPECT_EQ(ItemAt(array.Get(), 0), nullptr);
        EXPECT_EQ(a->GetRefCount(), 1u);
        ArraySetValue(array.Get(), Box(SlotWith(b.Get())).Get(), 1);
        EXPECT_EQ(b->GetRefCount(), 2u);
    }
    EXPECT_EQ(b->GetRefCount(), 1u); // the dead array released its elements

    // A list of values stores through its backing array, which releases when it dies.
    {
        Ref<List<Slot>> list = New<List<Slot>>();
        for (int i = 0; i < 5; ++i) // grows past its first capacity
            list->Add(SlotWith(a.Get(), i));
        EXPECT_EQ(a->GetRefCount(), 6u);
        Ref<Object> item = list->GetItemObject(4);
        EXPECT_EQ(Unbox<Slot>(item.Get()).tag, 4);
    }
    EXPECT_EQ(a->GetRefCount(), 1u);
}

TEST_F(ValueReferencesTest, ReflectionFieldAccessCopiesValuesWithTheirReferences)
{
    Ref<Counter> a = New<Counter>();
    Ref<Counter> b = New<Counter>();
    Ref<SlotOwner> owner = New<SlotOwner>();
    Ref<FieldInfo> slotField = New<FieldInfo>(SlotOwner::StaticClass()->GetFieldByName("slot"));

    slotField->SetValue(owner.Get(), Box(SlotWith(a.Get(), 3)).Get());
    EXPECT_EQ(owner->slot.item.Get(), a.Get());
    EXPECT_EQ(owner->slot.tag, 3);
    EXPECT_EQ(a->GetRefCount(), 2u);
    {
        Ref<Object> read = slotField->GetValue(owner.Get());
        owner->slot = Slot(); // the read copy holds its own
        EXPECT_EQ(Unbox<Slot>(read.Get()).item.Get(), a.Get());
        EXPECT_EQ(a->GetRefCount(), 2u);
        slotField->SetValue(owner.Get(), read.Get());
    }
    EXPECT_EQ(a->GetRefCount(), 2u);
    slotField->SetValue(owner.Get(), nullptr);
    EXPECT_EQ(owner->slot.item.Get(), nullptr);
    EXPECT_EQ(a->GetRefCount(), 1u);

    // A field of a boxed value, and a value too large for the small slot.
    Ref<BoxedValue> pairBox = BoxedValue::New(pairClass, nullptr);
    Ref<FieldInfo> first = New<FieldInfo>(pairClass->GetFieldByName("first"));
    first->SetValue(pairBox.Get(), Box(SlotWith(b.Get())).Get());
    EXPECT_EQ(Unbox<SlotPair>(pairBox.Get()).first.item.Get(), b.Get());
    EXPECT_EQ(b->GetRefCount(), 2u);

    Ref<PairOwner> pairOwner = New<PairOwner>();
    Ref<FieldInfo> pairField = New<FieldInfo>(PairOwner::StaticClass()->GetFieldByName("pair"));
    pairField->SetValue(pairOwner.Get(), pairBox.Get());
    pairBox = nullptr;
    EXPECT_EQ(pairOwner->pair.first.item.Get(), b.Get());
    EXPECT_EQ(b->GetRefCount(), 2u);
    pairField->SetValue(pairOwner.Get(), nullptr);
    EXPECT_EQ(b->GetRefCount(), 1u);
}

TEST_F(ValueReferencesTest, InvocationBoxesResultsAndBindsValueArgumentsByValueAndByReference)
{
    Ref<Counter> a = New<Counter>();
    Ref<Counter> b = New<Counter>();
    Ref<MethodInfo> make = New<MethodInfo>(FindMethod(tools, "Make", 2));
    Ref<MethodInfo> itemOf = New<MethodInfo>(FindMethod(tools, "ItemOf", 1));
    Ref<MethodInfo> refill = New<MethodInfo>(FindMethod(tools, "Refill", 2));

    // A value result is boxed with its references.
    Ref<Array> args = Array::New(Corlib().object, 2);
    args->SetRef(0, a.Get());
    args->SetRef(1, Box<int32_t>(7).Get());
    Ref<Object> made = make->Invoke(nullptr, args.Get());
    args = nullptr;
    ASSERT_TRUE(made);
    EXPECT_EQ(Unbox<Slot>(made.Get()).tag, 7);
    EXPECT_EQ(a->GetRefCount(), 2u);

    // A value argument by value.
    args = Array::New(Corlib().object, 1);
    args->SetRef(0, made.Get());
    EXPECT_EQ(itemOf->Invoke(nullptr, args.Get()).Get(), a.Get());
    EXPECT_EQ(a->GetRefCount(), 2u);

    // By reference: the argument array gets a new box; the one passed in keeps its value.
    args = Array::New(Corlib().object, 2);
    args->SetRef(0, made.Get());
    args->SetRef(1, b.Get());
    refill->Invoke(nullptr, args.Get());
    Object* written = args->GetRef(0);
    ASSERT_NE(written, made.Get());
    EXPECT_EQ(Unbox<Slot>(written).item.Get(), b.Get());
    EXPECT_EQ(Unbox<Slot>(written).tag, 8);
    EXPECT_EQ(Unbox<Slot>(made.Get()).item.Get(), a.Get());
    EXPECT_EQ(a->GetRefCount(), 2u);
    EXPECT_EQ(b->GetRefCount(), 3u); // ours, the argument array's, the new box's
    args = nullptr;
    EXPECT_EQ(b->GetRefCount(), 1u);

    // An argument that fails to bind releases what the earlier slots took.
    Ref<MethodInfo> tagPlus = New<MethodInfo>(FindMethod(tools, "TagPlus", 2));
    args = Array::New(Corlib().object, 2);
    args->SetRef(0, made.Get());
    args->SetRef(1, Box<int32_t>(3).Get());
    Ref<Object> sum = tagPlus->Invoke(nullptr, args.Get());
    EXPECT_EQ(Unbox<int32_t>(sum.Get()), 10);
    args->SetRef(1, String::NewUTF8("not a number").Get());
    EXPECT_THROW(tagPlus->Invoke(nullptr, args.Get()), ManagedExceptionThrow);
    args = nullptr;
    EXPECT_EQ(a->GetRefCount(), 2u);

    // The native converting call passes the box's own value: a by-reference write lands in it.
    Method* native = FindMethod(tools, "Refill", 2);
    void* nativeArgs[] = {made.Get(), b.Get()};
    Ref<Exception> error;
    native->InvokeConvert(nullptr, nativeArgs, 2, error);
    EXPECT_FALSE(error);
    EXPECT_EQ(Unbox<Slot>(made.Get()).item.Get(), b.Get());
    EXPECT_EQ(a->GetRefCount(), 1u);
    EXPECT_EQ(b->GetRefCount(), 2u);
    made = nullptr;
    EXPECT_EQ(b->GetRefCount(), 1u);
}
} // namespace valuereferences_tests

#include <gtest/gtest.h>
#include <cstring>
#include "platform/managed/StringBuilder.h"
#include "tests/platform/managed/TextTestSupport.h"


TEST(StringBuilderTest, AppendFormsChainAndShowInvariantText)
{
    managed::Ref<managed::StringBuilder> sb = managed::New<managed::StringBuilder>();
    sb->Append(texttest::Str("a").Get())
        ->Append(u'b')
        ->AppendRepeat(u'-', 3)
        ->AppendInt32(-12)
        ->AppendBoolean(true)
        ->AppendDouble(0.5)
        ->AppendSingle(1.0f / 3.0f)
        ->AppendInt64(INT64_MIN)
        ->AppendRange(texttest::Str("hello").Get(), 1, 3)
        ->Append(static_cast<const managed::String*>(nullptr))
        ->AppendObject(nullptr)
        ->AppendLine(texttest::Str("x").Get());
    EXPECT_EQ(texttest::Utf8(sb->ToString().Get()), "ab----12True0.50.3333333-9223372036854775808ellx\n");
    EXPECT_EQ(texttest::Utf8(sb->ToStringRange(1, 4).Get()), "b---");
    sb->Clear();
    EXPECT_EQ(sb->get_Length(), 0);
    managed::Ref<managed::Object> boxed = managed::Box<int32_t>(7);
    sb->AppendFormat2(texttest::Str("[{0,3}|{1:X}]").Get(), boxed.Get(), boxed.Get());
    EXPECT_EQ(texttest::Utf8(sb->ToString().Get()), "[  7|7]");
}

TEST(StringBuilderTest, CapacityStartsAtSixteenAndDoublesAndRespectsTheMaximum)
{
    managed::Ref<managed::StringBuilder> sb = managed::New<managed::StringBuilder>();
    EXPECT_EQ(sb->get_Capacity(), 16);
    sb->Append(std::u16string_view(u"0123456789abcdefg"));
    EXPECT_EQ(sb->get_Capacity(), 32);
    EXPECT_EQ(sb->EnsureCapacity(100), 100);
    EXPECT_EQ(texttest::RaisedBy([&] { sb->set_Capacity(3); }), "System.ArgumentOutOfRangeException");

    managed::Ref<managed::StringBuilder> bounded = managed::StringBuilder::NewWithMaxCapacity(4, 6);
    bounded->Append(std::u16string_view(u"abcdef"));
    EXPECT_EQ(bounded->get_Capacity(), 6);
    EXPECT_EQ(texttest::RaisedBy([&] { bounded->Append(u'g'); }), "System.ArgumentOutOfRangeException");
    EXPECT_EQ(texttest::Utf8(bounded->ToString().Get()), "abcdef");
    EXPECT_EQ(texttest::RaisedBy([] { managed::StringBuilder::NewWithCapacity(-1); }), "System.ArgumentOutOfRangeException");
}

TEST(StringBuilderTest, EditingInsertRemoveReplaceLengthAndIndexer)
{
    managed::Ref<managed::StringBuilder> sb = managed::New<managed::StringBuilder>(std::u16string_view(u"one two one"));
    sb->Insert(0, texttest::Str(">").Get())->InsertChar(sb->get_Length(), u'<');
    EXPECT_EQ(texttest::Utf8(sb->ToString().Get()), ">one two one<");
    sb->Replace(texttest::Str("one").Get(), texttest::Str("1").Get());
    EXPECT_EQ(texttest::Utf8(sb->ToString().Get()), ">1 two 1<");
    sb->Remove(0, 1)->ReplaceChar(u' ', u'_');
    EXPECT_EQ(texttest::Utf8(sb->ToString().Get()), "1_two_1<");
    // Replace limited to a range leaves the rest.
    sb->ReplaceRange(texttest::Str("1").Get(), texttest::Str("one").Get(), 1, 6);
    EXPECT_EQ(texttest::Utf8(sb->ToString().Get()), "1_two_one<");
    sb->Replace(texttest::Str("_").Get(), nullptr);
    EXPECT_EQ(texttest::Utf8(sb->ToString().Get()), "1twoone<");
    EXPECT_EQ(sb->get_Chars(1), u't');
    sb->set_Chars(0, u'9');
    sb->set_Length(3);
    EXPECT_EQ(texttest::Utf8(sb->ToString().Get()), "9tw");
    sb->set_Length(5);
    EXPECT_EQ(sb->View(), std::u16string_view(u"9tw\0\0", 5));

    EXPECT_EQ(texttest::RaisedBy([&] { sb->get_Chars(5); }), "System.IndexOutOfRangeException");
    EXPECT_EQ(texttest::RaisedBy([&] { sb->set_Chars(-1, u'x'); }), "System.ArgumentOutOfRangeException");
    EXPECT_EQ(texttest::RaisedBy([&] { sb->Remove(3, 3); }), "System.ArgumentOutOfRangeException");
    EXPECT_EQ(texttest::RaisedBy([&] { sb->Insert(6, texttest::Str("x").Get()); }), "System.ArgumentOutOfRangeException");
    EXPECT_EQ(texttest::RaisedBy([&] { sb->Replace(texttest::Str("").Get(), texttest::Str("x").Get()); }), "System.ArgumentException");
    EXPECT_EQ(texttest::RaisedBy([&] { sb->Replace(nullptr, texttest::Str("x").Get()); }), "System.ArgumentNullException");
    EXPECT_EQ(texttest::RaisedBy([&] { sb->ToStringRange(2, 4); }), "System.ArgumentOutOfRangeException");
    EXPECT_EQ(texttest::RaisedBy([&] { sb->AppendRange(texttest::Str("ab").Get(), 1, 2); }), "System.ArgumentOutOfRangeException");
    EXPECT_EQ(texttest::RaisedBy([&] { sb->AppendFormat1(texttest::Str("{1}").Get(), nullptr); }), "System.FormatException");
}

TEST(StringBuilderTest, RegisteredUnderSystemTextAndCallableByName)
{
    managed::Class* c = managed::GetCorlib()->FindClass("System.Text", "StringBuilder");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c, managed::StringBuilder::StaticClass());
    managed::Ref<managed::Object> made = c->CreateInstance();
    ASSERT_TRUE(made);
    // Append(String) chosen among the overloads by its parameter type.
    managed::Method* append = nullptr;
    for (managed::Method* m : c->methods)
        if (std::strcmp(m->name, "Append") == 0 && m->parameters.size() == 1 &&
            m->parameters[0] == managed::Corlib().string)
            append = m;
    ASSERT_NE(append, nullptr);
    managed::Ref<managed::String> text = texttest::Str("hi");
    void* args[1] = {text.Get()};
    managed::Ref<managed::Exception> error;
    managed::Ref<managed::Object> result = append->Invoke(made.Get(), args, error);
    EXPECT_FALSE(error);
    EXPECT_EQ(result.Get(), made.Get());
    managed::Method* toString = managed::FindMethod(c, "ToString", 0);
    ASSERT_NE(toString, nullptr);
    managed::Ref<managed::Object> s = toString->Invoke(made.Get(), nullptr, error);
    EXPECT_EQ(texttest::Utf8(static_cast<managed::String*>(s.Get())), "hi");
    // A constructor taking (String, Int32).
    int constructors = 0;
    for (managed::Method* m : c->methods)
        constructors += std::strcmp(m->name, ".ctor") == 0;
    EXPECT_EQ(constructors, 5);
}

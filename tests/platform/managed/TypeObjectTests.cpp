// System.Type over the registry, System.Enum and System.Array's static members.
#include <gtest/gtest.h>
#include <string>
#include "engine/core/threads/Thread.h"
#include "platform/managed/Dictionary.h"
#include "platform/managed/Format.h"
#include "platform/managed/List.h"
#include "tests/platform/managed/TextTestSupport.h"
#include "tests/platform/managed/ManagedTestClasses.h"

namespace typeobject_tests
{
using namespace managed;
using managedtest::Mode;
using managedtest::Sides;

std::string Text(const Ref<String>& s)
{
    return s ? Utf8Of(ViewOf(s.Get())) : std::string("<null>");
}

Ref<TypeObject> T(const Class* c)
{
    return TypeObject::Of(c);
}

Ref<TypeObject> Named(const char* name)
{
    return TypeObject::GetType(String::NewUTF8(name).Get());
}

class TypeObjectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Thread::mainThreadId = Thread::GetCurrentThreadID();
        Initialize("TestDomain");
        image = managedtest::TestImage();
    }
    Image* image = nullptr;
};

TEST_F(TypeObjectTest, NamesFollowTheRuntimesForms)
{
    const CorlibClasses& k = Corlib();
    EXPECT_EQ(Text(T(k.int32)->get_Name()), "Int32");
    EXPECT_EQ(Text(T(k.int32)->get_FullName()), "System.Int32");
    EXPECT_EQ(Text(T(k.int32)->get_AssemblyQualifiedName()),
              "System.Int32, mscorlib, Version=2.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089");
    Class* widget = image->FindClass("Tests", "Widget");
    EXPECT_EQ(Text(T(widget)->get_AssemblyQualifiedName()),
              "Tests.Widget, ManagedTests, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null");
    EXPECT_EQ(Text(T(widget->GetArrayClass())->get_FullName()), "Tests.Widget[]");
    EXPECT_EQ(Text(T(widget->GetArrayClass())->get_Name()), "Widget[]");
    EXPECT_EQ(Text(T(List<int32_t>::StaticClass())->get_FullName()),
              "System.Collections.Generic.List`1[[System.Int32, mscorlib, Version=2.0.0.0, Culture=neutral, "
              "PublicKeyToken=b77a5c561934e089]]");
    EXPECT_EQ(Text(T(List<int32_t>::StaticClass())->get_Name()), "List`1");
    EXPECT_EQ(Text(T(k.ilist)->get_Namespace()), "System.Collections");
    EXPECT_EQ(Text(T(k.string)->ToString()), "System.String");
    // The same through the registered members, as scripts call them.
    Ref<Exception> ex;
    Ref<Object> name = FindMethod(k.type, "get_FullName", 0)->Invoke(T(widget).Get(), nullptr, ex);
    EXPECT_EQ(Text(Ref<String>(static_cast<String*>(name.Get()))), "Tests.Widget");
    Ref<Object> isValue = FindMethod(k.type, "get_IsValueType", 0)->Invoke(T(k.int32).Get(), nullptr, ex);
    EXPECT_TRUE(Unbox<bool>(isValue.Get()));
}

TEST_F(TypeObjectTest, TypesAreFoundByFullOrQualifiedName)
{
    const CorlibClasses& k = Corlib();
    Class* widget = image->FindClass("Tests", "Widget");
    Class* inner = image->FindClass("Tests", "Outer")->nested[0];
    EXPECT_EQ(Text(T(inner)->get_FullName()), "Tests.Outer+Inner");
    EXPECT_EQ(Text(T(inner)->get_Namespace()), "Tests");
    struct Case
    {
        const char* name;
        const Class* expected;
    };
    const Case cases[] = {
        {"System.Int32", k.int32},
        {"System.Int32, mscorlib", k.int32},
        {"System.Int32, mscorlib, Version=2.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089", k.int32},
        {"Tests.Widget", widget},
        {"Tests.Widget, ManagedTests", widget},
        {"  Tests.Widget , ManagedTests, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null", widget},
        {"Tests.Widget[]", widget->GetArrayClass()},
        {"System.Collections.Generic.List`1[[System.Int32, mscorlib]]", List<int32_t>::StaticClass()},
        {"System.Collections.Generic.List`1[System.Int32]", List<int32_t>::StaticClass()},
        {"System.Collections.Generic.Dictionary`2[[System.String, mscorlib],[System.Object, mscorlib]]",
         Dictionary<Ref<String>, Ref<Object>>::StaticClass()},
        {"Tests.Outer+Inner", inner},
        {"Tests.Outer+Inner, ManagedTests", inner},
        {"Tests.Inner", nullptr},
        {"Tests.Widget, OtherAssembly", nullptr},
        {"Tests.Nothing", nullptr},
        {"", nullptr},
        {"System.Collections.Generic.List`1[[System.Int32", nullptr},
        {"]][[,,", nullptr},
    };
    for (const Case& c : cases)
    {
        Ref<TypeObject> t = Named(c.name);
        EXPECT_EQ(t ? t->GetTypeClass() : nullptr, c.expected) << c.name;
    }
    // A qualified name round-trips.
    Ref<String> aqn = T(Dictionary<Ref<String>, Ref<Object>>::StaticClass())->get_AssemblyQualifiedName();
    EXPECT_EQ(TypeObject::GetType(aqn.Get()).Get(), T(Dictionary<Ref<String>, Ref<Object>>::StaticClass()).Get());
    EXPECT_EQ(texttest::RaisedBy([] { TypeObject::GetType(String::NewUTF8("No.Such").Get(), true); }), "System.TypeLoadException");
    EXPECT_EQ(texttest::RaisedBy([] { TypeObject::GetType(nullptr); }), "System.ArgumentNullException");
}

TEST_F(TypeObjectTest, RelationsAndGenericConstruction)
{
    const CorlibClasses& k = Corlib();
    Class* widget = image->FindClass("Tests", "Widget");
    Class* fancy = image->FindClass("Tests", "FancyWidget");
    EXPECT_TRUE(T(widget)->IsAssignableFrom(T(fancy).Get()));
    EXPECT_FALSE(T(fancy)->IsAssignableFrom(T(widget).Get()));
    EXPECT_TRUE(T(widget)->IsAssignableFrom(T(widget).Get()));
    EXPECT_TRUE(T(k.object)->IsAssignableFrom(T(k.int32).Get()));
    EXPECT_TRUE(T(k.ilist)->IsAssignableFrom(T(List<int32_t>::StaticClass()).Get()));
    EXPECT_TRUE(T(k.ienumerable)->IsAssignableFrom(T(List<int32_t>::StaticClass()).Get()));
    EXPECT_TRUE(T(k.ilist)->IsAssignableFrom(T(k.int32->GetArrayClass()).Get()));
    // Arrays of references are covariant, of values not.
    EXPECT_TRUE(T(widget->GetArrayClass())->IsAssignableFrom(T(fancy->GetArrayClass()).Get()));
    EXPECT_FALSE(T(k.int64->GetArrayClass())->IsAssignableFrom(T(k.int32->GetArrayClass()).Get()));
    EXPECT_FALSE(T(widget)->IsAssignableFrom(nullptr));
    EXPECT_TRUE(T(fancy)->IsSubclassOf(T(widget).Get()));
    EXPECT_FALSE(T(widget)->IsSubclassOf(T(widget).Get()));
    EXPECT_FALSE(T(List<int32_t>::StaticClass())->IsSubclassOf(T(k.ilist).Get())); // interfaces do not count
    EXPECT_EQ(T(fancy)->get_BaseType().Get(), T(widget).Get());
    EXPECT_FALSE(T(k.object)->get_BaseType());

    // Generic arguments and construction of registered templates.
    Ref<TypeObject> dict = T(Dictionary<Ref<String>, int32_t>::StaticClass());
    Ref<Array> args = dict->GetGenericArguments();
    ASSERT_EQ(args->GetLength(), 2u);
    EXPECT_EQ(args->GetRef(0), T(k.string).Get());
    EXPECT_EQ(args->GetRef(1), T(k.int32).Get());
    EXPECT_EQ(dict->GetGenericTypeDefinition()->GetTypeClass(), k.dictionaryDefinition);
    EXPECT_EQ(T(k.dictionaryDefinition)->MakeGenericType(args.Get()).Get(), dict.Get());
    EXPECT_EQ(T(k.int32)->GetGenericArguments()->GetLength(), 0u);
    // Interface definitions construct on demand; class definitions only when registered.
    Ref<Array> one = Array::New(k.type, 1);
    one->SetRef(0, T(widget).Get());
    Ref<TypeObject> enumerable = T(k.ienumerableDefinition)->MakeGenericType(one.Get());
    EXPECT_EQ(enumerable->GetGenericArguments()->GetRef(0), T(widget).Get());
    EXPECT_EQ(T(k.ienumerableDefinition)->MakeGenericType(one.Get()).Get(), enumerable.Get());
    EXPECT_EQ(texttest::RaisedBy([&] { T(k.stackDefinition)->MakeGenericType(one.Get()); }), "System.NotSupportedException");
    EXPECT_EQ(texttest::RaisedBy([&] { T(k.int32)->MakeGenericType(one.Get()); }), "System.InvalidOperationException");
    EXPECT_EQ(texttest::RaisedBy([&] { T(k.dictionaryDefinition)->MakeGenericType(one.Get()); }), "System.ArgumentException");
    one->SetRef(0, nullptr);
    EXPECT_EQ(texttest::RaisedBy([&] { T(k.listDefinition)->MakeGenericType(one.Get()); }), "System.ArgumentNullException");
}

TEST_F(TypeObjectTest, EnumsNameParseAndListTheirMembers)
{
    Class* mode = image->FindClass("Tests", "Mode");
    Class* sides = image->FindClass("Tests", "Sides");
    EXPECT_EQ(Text(Box(Mode::Auto)->ToString()), "Auto");
    EXPECT_EQ(Text(Box(Mode(7))->ToString()), "7");
    EXPECT_EQ(Text(Box(Sides::Left)->ToString()), "Left");
    EXPECT_EQ(Text(Box(Sides(int32_t(Sides::Left) | int32_t(Sides::Top)))->ToString()), "Left, Top");
    EXPECT_EQ(Text(Box(Sides(8))->ToString()), "8");

    Class* e = Corlib().enumType;
    Ref<Exception> ex;
    auto call = [&](const char* name, int n, void** args) {
        Method* m = nullptr;
        for (Method* c : e->methods)
            if (std::string(c->name) == name && c->GetParamCount() == n)
                m = c;
        return m->Invoke(nullptr, args, ex);
    };
    Ref<String> text = String::NewUTF8("Right, Left");
    void* parseArgs[] = {T(sides).Get(), text.Get()};
    Ref<Object> parsed = call("Parse", 2, parseArgs);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->GetClass(), sides);
    EXPECT_EQ(Unbox<int32_t>(parsed.Get()), 3);
    Ref<String> lower = String::NewUTF8("auto");
    bool ignoreCase = true;
    void* caseArgs[] = {T(mode).Get(), lower.Get(), &ignoreCase};
    EXPECT_EQ(Unbox<Mode>(call("Parse", 3, caseArgs).Get()), Mode::Auto);
    ignoreCase = false;
    call("Parse", 3, caseArgs);
    ASSERT_TRUE(ex);
    EXPECT_EQ(Text(ex->m_Message), "Requested value 'auto' was not found.");
    void* notEnum[] = {T(Corlib().int32).Get(), lower.Get()};
    call("Parse", 2, notEnum);
    EXPECT_TRUE(ex);

    void* typeArg[] = {T(mode).Get()};
    Ref<Object> names = call("GetNames", 1, typeArg);
    ASSERT_TRUE(names);
    Array* a = static_cast<Array*>(names.Get());
    ASSERT_EQ(a->GetLength(), 3u);
    EXPECT_EQ(Text(Ref<String>(static_cast<String*>(a->GetRef(2)))), "Auto");
    Ref<Object> values = call("GetValues", 1, typeArg);
    EXPECT_EQ(static_cast<Array*>(values.Get())->GetElementClass(), mode);
    EXPECT_EQ(static_cast<Array*>(values.Get())->Data<Mode>()[1], Mode::On);
    Ref<Object> two = Box<int32_t>(2), nine = Box<int32_t>(9);
    void* defined[] = {T(mode).Get(), two.Get()};
    EXPECT_TRUE(Unbox<bool>(call("IsDefined", 2, defined).Get()));
    defined[1] = nine.Get();
    EXPECT_FALSE(Unbox<bool>(call("IsDefined", 2, defined).Get()));
}

TEST_F(TypeObjectTest, ArraysCopySearchClearAndResizeWithBoundsChecks)
{
    const CorlibClasses& k = Corlib();
    Class* a = k.array;
    Ref<Exception> ex;
    auto call = [&](const char* name, int n, void** args) {
        Method* m = nullptr;
        for (Method* c : a->methods)
            if (std::string(c->name) == name && c->GetParamCount() == n)
                m = c;
        EXPECT_NE(m, nullptr) << name;
        return m->Invoke(nullptr, args, ex);
    };
    auto error = [&] { return ex ? std::string(ex->GetClass()->name) : std::string(); };
    Ref<Array> ints = Array::New(k.int32, 5);
    for (int i = 0; i < 5; ++i)
        ints->Data<int32_t>()[i] = i * 10;
    // Overlapping copy within one array.
    int32_t zero = 0, one = 1, three = 3;
    void* copyArgs[] = {ints.Get(), &zero, ints.Get(), &one, &three};
    call("Copy", 5, copyArgs);
    EXPECT_FALSE(ex);
    EXPECT_EQ(ints->Data<int32_t>()[1], 0);
    EXPECT_EQ(ints->Data<int32_t>()[3], 20);
    int32_t tooMany = 5;
    copyArgs[4] = &tooMany;
    call("Copy", 5, copyArgs);
    EXPECT_EQ(error(), "ArgumentException");

    // Boxing into object[], unboxing back, and a mismatch.
    Ref<Array> objects = Array::New(k.object, 5);
    int32_t five = 5;
    void* boxArgs[] = {ints.Get(), objects.Get(), &five};
    call("Copy", 3, boxArgs);
    EXPECT_FALSE(ex);
    EXPECT_EQ(Unbox<int32_t>(objects->GetRef(4)), 40);
    Ref<Object> twenty = Box<int32_t>(20);
    void* indexArgs[] = {objects.Get(), twenty.Get()};
    EXPECT_EQ(Unbox<int32_t>(call("IndexOf", 2, indexArgs).Get()), 3); // [0, 0, 10, 20, 40]
    Ref<Object> missing = Box<int64_t>(20);
    indexArgs[1] = missing.Get();
    EXPECT_EQ(Unbox<int32_t>(call("IndexOf", 2, indexArgs).Get()), -1);
    objects->SetRef(0, String::NewUTF8("text").Get());
    Ref<Array> longs = Array::New(k.int32, 5);
    void* badArgs[] = {objects.Get(), longs.Get(), &five};
    call("Copy", 3, badArgs);
    EXPECT_EQ(error(), "InvalidCastException");
    Ref<Array> doubles = Array::New(k.doubleType, 5);
    void* mismatch[] = {ints.Get(), doubles.Get(), &five};
    call("Copy", 3, mismatch);
    EXPECT_EQ(error(), "ArrayTypeMismatchException");

    // Clear releases references; out of range raises.
    int32_t two = 2;
    void* clearArgs[] = {objects.Get(), &one, &two};
    call("Clear", 3, clearArgs);
    EXPECT_EQ(objects->GetRef(1), nullptr);
    EXPECT_NE(objects->GetRef(3), nullptr);
    void* clearBad[] = {objects.Get(), &three, &three};
    call("Clear", 3, clearBad);
    EXPECT_EQ(error(), "IndexOutOfRangeException");

    // Resize through the caller's variable keeps the prefix.
    Object* variable = ints.Get();
    variable->AddRef();
    int32_t seven = 7;
    void* resizeArgs[] = {&variable, &seven};
    call("Resize", 2, resizeArgs);
    EXPECT_FALSE(ex);
    Ref<Array> resized = Ref<Array>::Adopt(static_cast<Array*>(variable));
    EXPECT_EQ(resized->GetLength(), 7u);
    EXPECT_EQ(resized->Data<int32_t>()[3], 20);
    EXPECT_EQ(resized->Data<int32_t>()[6], 0);
    int32_t negative = -1;
    resizeArgs[1] = &negative;
    variable = nullptr;
    Ref<Array> kept = resized;
    Object* v2 = resized.Get();
    v2->AddRef();
    void* resizeBad[] = {&v2, &negative};
    call("Resize", 2, resizeBad);
    EXPECT_EQ(error(), "ArgumentOutOfRangeException");
    Ref<Array>::Adopt(static_cast<Array*>(v2));

    // Element access through the instance members.
    int32_t nine = 9;
    void* getArgs[] = {&nine};
    Method* getValue = FindMethod(a, "GetValue", 1);
    getValue->Invoke(resized.Get(), getArgs, ex);
    EXPECT_EQ(error(), "IndexOutOfRangeException");
}
} // namespace typeobject_tests

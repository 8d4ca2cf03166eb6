// Reflection over the registry, Activator and Convert.ChangeType.
#include <gtest/gtest.h>
#include <string>
#include "engine/core/threads/Thread.h"
#include "platform/managed/Format.h"
#include "platform/managed/Reflection.h"
#include "tests/platform/managed/TextTestSupport.h"
#include "tests/platform/managed/ManagedTestClasses.h"

namespace reflection_tests
{
using namespace managed;
using managedtest::LabelAttribute;
using managedtest::Widget;

std::string Text(const Ref<String>& s)
{
    return s ? Utf8Of(ViewOf(s.Get())) : std::string("<null>");
}

Ref<Array> Objects(std::initializer_list<Ref<Object>> items)
{
    Ref<Array> a = Array::New(Corlib().object, items.size());
    int64_t i = 0;
    for (const Ref<Object>& o : items)
        a->SetRef(i++, o.Get());
    return a;
}

Ref<Array> Types(std::initializer_list<const Class*> classes)
{
    Ref<Array> a = Array::New(Corlib().type, classes.size());
    int64_t i = 0;
    for (const Class* c : classes)
        a->SetRef(i++, c->GetTypeObject());
    return a;
}

class ReflectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Thread::mainThreadId = Thread::GetCurrentThreadID();
        Initialize("TestDomain");
        Image* image = managedtest::TestImage();
        widget = TypeObject::Of(image->FindClass("Tests", "Widget"));
        fancy = TypeObject::Of(image->FindClass("Tests", "FancyWidget"));
    }
    Ref<TypeObject> widget;
    Ref<TypeObject> fancy;
};

TEST_F(ReflectionTest, FieldsByNameAndBindingFlagsReadAndWriteBoxedValues)
{
    const int32_t instancePublic = kBindingInstance | kBindingPublic;
    EXPECT_TRUE(TypeGetField(widget.Get(), texttest::Str("size").Get()));
    EXPECT_FALSE(TypeGetField(widget.Get(), texttest::Str("name").Get())); // private
    EXPECT_TRUE(TypeGetField(widget.Get(), texttest::Str("name").Get(), kBindingInstance | kBindingNonPublic));
    EXPECT_FALSE(TypeGetField(widget.Get(), texttest::Str("size").Get(), kBindingPublic)); // neither instance nor static
    EXPECT_FALSE(TypeGetField(widget.Get(), texttest::Str("SIZE").Get(), instancePublic));
    EXPECT_TRUE(TypeGetField(widget.Get(), texttest::Str("SIZE").Get(), instancePublic | kBindingIgnoreCase));
    EXPECT_TRUE(TypeGetField(widget.Get(), texttest::Str("Count").Get(), kBindingStatic | kBindingPublic));
    EXPECT_FALSE(TypeGetField(widget.Get(), texttest::Str("Count").Get(), instancePublic));
    // Inherited: public instance yes, private no, static only flattened, none when declared only.
    EXPECT_TRUE(TypeGetField(fancy.Get(), texttest::Str("size").Get(), instancePublic));
    EXPECT_FALSE(TypeGetField(fancy.Get(), texttest::Str("name").Get(), kBindingInstance | kBindingNonPublic));
    EXPECT_FALSE(TypeGetField(fancy.Get(), texttest::Str("size").Get(), instancePublic | kBindingDeclaredOnly));
    EXPECT_FALSE(TypeGetField(fancy.Get(), texttest::Str("Count").Get(), kBindingStatic | kBindingPublic));
    EXPECT_TRUE(TypeGetField(fancy.Get(), texttest::Str("Count").Get(), kBindingStatic | kBindingPublic | kBindingFlattenHierarchy));
    EXPECT_EQ(TypeGetFields(widget.Get())->GetLength(), 3u); // size, weight, Count
    EXPECT_EQ(texttest::RaisedBy([&] { TypeGetField(widget.Get(), nullptr); }), "System.ArgumentNullException");

    Ref<Widget> w = New<Widget>(texttest::Str("w"), 4);
    Ref<FieldInfo> size = TypeGetField(widget.Get(), texttest::Str("size").Get());
    EXPECT_EQ(Unbox<int32_t>(size->GetValue(w.Get()).Get()), 4);
    size->SetValue(w.Get(), Box<int16_t>(9).Get()); // widening
    EXPECT_EQ(w->size, 9);
    EXPECT_EQ(texttest::RaisedBy([&] { size->SetValue(w.Get(), Box<int64_t>(1).Get()); }), "System.ArgumentException");
    EXPECT_EQ(texttest::RaisedBy([&] { size->SetValue(w.Get(), texttest::Str("1").Get()); }), "System.ArgumentException");
    EXPECT_EQ(texttest::RaisedBy([&] { size->GetValue(nullptr); }), "System.Reflection.TargetException");
    EXPECT_EQ(texttest::RaisedBy([&] { size->GetValue(texttest::Str("not a widget").Get()); }), "System.ArgumentException");
    Ref<FieldInfo> name = TypeGetField(widget.Get(), texttest::Str("name").Get(), kBindingInstance | kBindingNonPublic);
    Ref<String> renamed = texttest::Str("renamed");
    name->SetValue(w.Get(), renamed.Get());
    EXPECT_EQ(w->name.Get(), renamed.Get());
    EXPECT_EQ(renamed->GetRefCount(), 2u);
    name->SetValue(w.Get(), nullptr);
    EXPECT_EQ(renamed->GetRefCount(), 1u);
    Ref<FieldInfo> count = TypeGetField(widget.Get(), texttest::Str("Count").Get());
    EXPECT_EQ(Unbox<int32_t>(count->GetValue(nullptr).Get()), 7);
    // Value-type fields count the header as in a box: one rule for objects and boxes.
    Class* vec = managedtest::TestImage()->FindClass("Tests", "Vec2");
    EXPECT_EQ(vec->GetFieldByName("y")->offset, 16 + 4);
    Ref<BoxedValue> boxed = Box(managedtest::Vec2{3, 4});
    Ref<FieldInfo> y = TypeGetField(TypeObject::Of(vec).Get(), texttest::Str("y").Get());
    EXPECT_EQ(Unbox<float>(y->GetValue(boxed.Get()).Get()), 4.0f);
    y->SetValue(boxed.Get(), Box(9.0f).Get());
    EXPECT_EQ(Unbox<managedtest::Vec2>(boxed.Get()).y, 9.0f);
    EXPECT_EQ(Unbox<managedtest::Vec2>(boxed.Get()).x, 3.0f);
    Ref<FieldInfo> maxValue = TypeGetField(TypeObject::Of(Corlib().int32).Get(), texttest::Str("MaxValue").Get());
    EXPECT_EQ(texttest::RaisedBy([&] { maxValue->SetValue(nullptr, Box<int32_t>(1).Get()); }), "System.FieldAccessException");
}

TEST_F(ReflectionTest, MethodsResolveByExactTypesAndInvokeThroughTheBinder)
{
    EXPECT_EQ(texttest::RaisedBy([&] { TypeGetMethod(widget.Get(), texttest::Str("Describe").Get()); }),
              "System.Reflection.AmbiguousMatchException");
    Ref<MethodInfo> none = TypeGetMethod(widget.Get(), texttest::Str("Describe").Get(), kBindingDefaultLookup, Types({}).Get());
    Ref<MethodInfo> withInt =
        TypeGetMethod(widget.Get(), texttest::Str("Describe").Get(), kBindingDefaultLookup, Types({Corlib().int32}).Get());
    ASSERT_TRUE(none && withInt);
    EXPECT_NE(none->GetMethod(), withInt->GetMethod());
    EXPECT_FALSE(TypeGetMethod(widget.Get(), texttest::Str("Describe").Get(), kBindingDefaultLookup, Types({Corlib().int64}).Get()));
    EXPECT_FALSE(TypeGetMethod(widget.Get(), texttest::Str("Secret").Get()));
    EXPECT_TRUE(TypeGetMethod(widget.Get(), texttest::Str("Secret").Get(), kBindingInstance | kBindingNonPublic));
    // An override hides its base method.
    Ref<MethodInfo> fancyDescribe =
        TypeGetMethod(fancy.Get(), texttest::Str("Describe").Get(), kBindingDefaultLookup, Types({}).Get());
    EXPECT_EQ(fancyDescribe->GetMethod()->owner, fancy->GetTypeClass());
    EXPECT_EQ(TypeGetMethods(widget.Get(), kBindingStatic | kBindingPublic)->GetLength(), 1u); // TryHalf

    Ref<Widget> w = New<Widget>(3);
    EXPECT_EQ(Unbox<int32_t>(withInt->Invoke(w.Get(), Objects({Box<int32_t>(5)}).Get()).Get()), 105);
    EXPECT_EQ(Unbox<int32_t>(withInt->Invoke(w.Get(), Objects({Box<uint8_t>(5)}).Get()).Get()), 105); // widening
    Ref<MethodInfo> scale = TypeGetMethod(widget.Get(), texttest::Str("Scale").Get());
    EXPECT_EQ(Unbox<double>(scale->Invoke(w.Get(), Objects({Box<float>(0.5f)}).Get()).Get()), 1.5);
    EXPECT_EQ(texttest::RaisedBy([&] { withInt->Invoke(w.Get(), Objects({Box<double>(5)}).Get()); }), "System.ArgumentException");
    EXPECT_EQ(texttest::RaisedBy([&] { withInt->Invoke(w.Get(), Objects({texttest::Str("5")}).Get()); }), "System.ArgumentException");
    EXPECT_EQ(texttest::RaisedBy([&] { withInt->Invoke(w.Get(), nullptr); }), "System.Reflection.TargetParameterCountException");
    EXPECT_EQ(texttest::RaisedBy([&] { withInt->Invoke(nullptr, Objects({Box<int32_t>(5)}).Get()); }),
              "System.Reflection.TargetException");
    EXPECT_EQ(texttest::RaisedBy([&] { withInt->Invoke(texttest::Str("x").Get(), Objects({Box<int32_t>(5)}).Get()); }),
              "System.Reflection.TargetException");
    // Virtual dispatch follows the object; the method's own exception comes wrapped.
    EXPECT_EQ(Unbox<int32_t>(none->Invoke(fancy->GetTypeClass()->CreateInstance().Get(), nullptr).Get()), 2);
    Ref<MethodInfo> fail = TypeGetMethod(widget.Get(), texttest::Str("Fail").Get());
    try
    {
        fail->Invoke(w.Get(), nullptr);
        ADD_FAILURE() << "no exception";
    }
    catch (ManagedExceptionThrow& t)
    {
        EXPECT_STREQ(t.exception->GetClass()->name, "TargetInvocationException");
        ASSERT_TRUE(t.exception->m_InnerException);
        EXPECT_EQ(Text(t.exception->m_InnerException->m_Message), "widget failed");
    }
    // By-reference parameters are written back into the argument array.
    Ref<MethodInfo> tryHalf = TypeGetMethod(widget.Get(), texttest::Str("TryHalf").Get());
    Ref<Array> args = Objects({Box<int32_t>(10), nullptr});
    EXPECT_TRUE(Unbox<bool>(tryHalf->Invoke(nullptr, args.Get()).Get()));
    EXPECT_EQ(Unbox<int32_t>(args->GetRef(1)), 5);
    Ref<Array> parameters = withInt->GetParameters();
    ASSERT_EQ(parameters->GetLength(), 1u);
    EXPECT_EQ(static_cast<ParameterInfo*>(parameters->GetRef(0))->get_ParameterType()->GetTypeClass(), Corlib().int32);
    EXPECT_EQ(withInt->get_ReturnType()->GetTypeClass(), Corlib().int32);
}

TEST_F(ReflectionTest, PropertiesAndIndexersComeFromTheirAccessors)
{
    Ref<Widget> w = New<Widget>(texttest::Str("n"), 2);
    Ref<PropertyInfo> size = TypeGetProperty(widget.Get(), texttest::Str("Size").Get());
    ASSERT_TRUE(size);
    EXPECT_TRUE(size->get_CanRead() && size->get_CanWrite());
    EXPECT_EQ(size->get_PropertyType()->GetTypeClass(), Corlib().int32);
    size->SetValue(w.Get(), Box<int32_t>(6).Get(), nullptr);
    EXPECT_EQ(Unbox<int32_t>(size->GetValue(w.Get(), nullptr).Get()), 6);
    Ref<PropertyInfo> name = TypeGetProperty(widget.Get(), texttest::Str("Name").Get());
    EXPECT_FALSE(name->get_CanWrite());
    EXPECT_EQ(texttest::RaisedBy([&] { name->SetValue(w.Get(), texttest::Str("x").Get(), nullptr); }), "System.ArgumentException");
    Ref<PropertyInfo> item = TypeGetProperty(widget.Get(), texttest::Str("Item").Get());
    ASSERT_TRUE(item);
    EXPECT_EQ(item->GetIndexParameters()->GetLength(), 1u);
    EXPECT_EQ(Unbox<int32_t>(item->GetValue(w.Get(), Objects({Box<int32_t>(3)}).Get()).Get()), 18);
    item->SetValue(w.Get(), Box<int32_t>(10).Get(), Objects({Box<int32_t>(4)}).Get());
    EXPECT_EQ(w->size, 6);
    EXPECT_EQ(texttest::RaisedBy([&] { item->GetValue(w.Get(), nullptr); }), "System.Reflection.TargetParameterCountException");
    EXPECT_TRUE(TypeGetProperty(fancy.Get(), texttest::Str("Size").Get())); // inherited
    EXPECT_EQ(TypeGetProperties(widget.Get())->GetLength(), 3u);
    EXPECT_FALSE(TypeGetProperty(widget.Get(), texttest::Str("Nothing").Get()));
}

TEST_F(ReflectionTest, AttributesAreInstancesWithTheirValuesOwnAndInherited)
{
    Class* label = LabelAttribute::StaticClass();
    Ref<Array> own = TypeGetCustomAttributes(fancy.Get(), TypeObject::Of(label).Get(), false);
    ASSERT_EQ(own->GetLength(), 1u);
    EXPECT_EQ(Text(static_cast<LabelAttribute*>(own->GetRef(0))->text), "fancy");
    Ref<Array> inherited = TypeGetCustomAttributes(fancy.Get(), TypeObject::Of(label).Get(), true);
    ASSERT_EQ(inherited->GetLength(), 2u);
    EXPECT_EQ(static_cast<LabelAttribute*>(inherited->GetRef(1))->order, 1);
    EXPECT_EQ(FindClassAttribute<LabelAttribute>(fancy->GetTypeClass())->order, 2);
    EXPECT_EQ(FindClassAttribute(fancy->GetTypeClass(), Corlib().serializableAttribute, false), nullptr);
    EXPECT_NE(FindClassAttribute(fancy->GetTypeClass(), Corlib().serializableAttribute, true), nullptr);
    // Registered by class only: an instance of that class, made once.
    Ref<Array> all = TypeGetCustomAttributes(widget.Get(), nullptr, false);
    ASSERT_EQ(all->GetLength(), 2u);
    EXPECT_EQ(all->GetRef(1)->GetClass(), Corlib().serializableAttribute);
    EXPECT_EQ(TypeGetCustomAttributes(widget.Get(), nullptr, false)->GetRef(1), all->GetRef(1));

    Ref<FieldInfo> size = TypeGetField(widget.Get(), texttest::Str("size").Get());
    EXPECT_TRUE(size->IsDefined(TypeObject::Of(label).Get(), false));
    EXPECT_EQ(static_cast<LabelAttribute*>(size->GetCustomAttributes(false)->GetRef(0))->order, 3);
    // A method's attributes reach its overrides with inherit.
    Ref<MethodInfo> fancyDescribe =
        TypeGetMethod(fancy.Get(), texttest::Str("Describe").Get(), kBindingDefaultLookup, Types({}).Get());
    EXPECT_EQ(fancyDescribe->GetCustomAttributes(false)->GetLength(), 0u);
    Ref<Array> viaBase = fancyDescribe->GetCustomAttributesOfType(TypeObject::Of(label).Get(), true);
    ASSERT_EQ(viaBase->GetLength(), 1u);
    EXPECT_EQ(Text(static_cast<LabelAttribute*>(viaBase->GetRef(0))->text), "describe");
    EXPECT_EQ(texttest::RaisedBy([&] { size->IsDefined(nullptr, false); }), "System.ArgumentNullException");
}

TEST_F(ReflectionTest, ActivatorAndConstructorsBindArgumentsOrRaiseMissingMethod)
{
    Ref<Object> made = ActivatorCreateInstance(widget.Get(), Objects({texttest::Str("made"), Box<int32_t>(8)}).Get());
    ASSERT_TRUE(made);
    EXPECT_EQ(static_cast<Widget*>(made.Get())->size, 8);
    EXPECT_EQ(Text(static_cast<Widget*>(made.Get())->name), "made");
    EXPECT_EQ(static_cast<Widget*>(ActivatorCreateInstance(widget.Get(), Objects({Box<int16_t>(3)}).Get()).Get())->size, 3);
    EXPECT_EQ(static_cast<Widget*>(ActivatorCreateInstance(widget.Get()).Get())->size, 0);
    // No registered constructors: the factory answers for none.
    EXPECT_EQ(ActivatorCreateInstance(fancy.Get())->GetClass(), fancy->GetTypeClass());
    EXPECT_EQ(Unbox<int32_t>(ActivatorCreateInstance(TypeObject::Of(Corlib().int32).Get()).Get()), 0);

    struct Bad
    {
        Ref<TypeObject> type;
        Ref<Array> args;
        const char* exception;
    };
    const Bad bad[] = {
        {widget, Objects({texttest::Str("x")}), "System.MissingMethodException"},
        {widget, Objects({Box<int32_t>(1), Box<int32_t>(2)}), "System.MissingMethodException"},
        {fancy, Objects({Box<int32_t>(1)}), "System.MissingMethodException"},
        {TypeObject::Of(Corlib().ilist), nullptr, "System.MissingMethodException"},
        {TypeObject::Of(Corlib().string), nullptr, "System.MissingMethodException"},
        {TypeObject::Of(Corlib().listDefinition), nullptr, "System.ArgumentException"},
        {nullptr, nullptr, "System.ArgumentNullException"},
    };
    for (const Bad& b : bad)
        EXPECT_EQ(texttest::RaisedBy([&] { ActivatorCreateInstance(b.type.Get(), b.args.Get()); }), b.exception);
    try
    {
        ActivatorCreateInstance(widget.Get(), Objects({texttest::Str("x")}).Get());
    }
    catch (ManagedExceptionThrow& t)
    {
        EXPECT_EQ(Text(t.exception->m_Message), "Constructor on type 'Tests.Widget' not found.");
    }

    // A ".ctor" that initialises a made object (the runtime's usual form).
    Class* counter = managedtest::TestImage()->FindClass("Tests", "Counter");
    Ref<Object> counted = ActivatorCreateInstance(TypeObject::Of(counter).Get(), Objects({Box<int32_t>(3)}).Get());
    ASSERT_TRUE(counted);
    EXPECT_EQ(static_cast<managedtest::Counter*>(counted.Get())->value, 30);
    EXPECT_EQ(texttest::RaisedBy([&] { ActivatorCreateInstance(TypeObject::Of(counter).Get()); }), "System.MissingMethodException");

    Ref<ConstructorInfo> ctor = TypeGetConstructor(widget.Get(), Types({Corlib().int32}).Get());
    ASSERT_TRUE(ctor);
    EXPECT_EQ(static_cast<Widget*>(ctor->Invoke(Objects({Box<int32_t>(4)}).Get()).Get())->size, 4);
    EXPECT_FALSE(TypeGetConstructor(widget.Get(), Types({Corlib().string}).Get()));
    EXPECT_EQ(TypeGetConstructors(widget.Get())->GetLength(), 3u);
    EXPECT_EQ(TypeGetConstructors(fancy.Get())->GetLength(), 1u); // the factory's
    EXPECT_TRUE(TypeGetConstructor(fancy.Get(), Types({}).Get()));
}

TEST_F(ReflectionTest, ChangeTypeConvertsOrRaisesTheCoreLibrarysExceptions)
{
    const CorlibClasses& k = Corlib();
    auto change = [](Ref<Object> v, Class* to) { return ChangeTypeToClass(v.Get(), to); };
    EXPECT_EQ(Unbox<int32_t>(change(texttest::Str(" 42 "), k.int32).Get()), 42);
    EXPECT_EQ(Unbox<double>(change(texttest::Str("1.5"), k.doubleType).Get()), 1.5);
    EXPECT_EQ(Unbox<bool>(change(texttest::Str("true"), k.boolean).Get()), true);
    EXPECT_EQ(Unbox<int32_t>(change(Box(2.5), k.int32).Get()), 2); // half to even
    EXPECT_EQ(Unbox<int32_t>(change(Box(3.5f), k.int32).Get()), 4);
    EXPECT_EQ(Unbox<int64_t>(change(Box<int32_t>(-3), k.int64).Get()), -3);
    EXPECT_EQ(Unbox<uint8_t>(change(Box(true), k.byte).Get()), 1);
    EXPECT_EQ(Unbox<bool>(change(Box(0.0), k.boolean).Get()), false);
    EXPECT_EQ(Unbox<float>(change(Box<int32_t>(7), k.single).Get()), 7.0f);
    EXPECT_EQ(Unbox<char16_t>(change(Box<int32_t>(65), k.charType).Get()), u'A');
    EXPECT_EQ(Unbox<uint64_t>(change(Box<uint64_t>(UINT64_MAX), k.uint64).Get()), UINT64_MAX);
    EXPECT_EQ(Text(Ref<String>(static_cast<String*>(change(Box<int32_t>(-5), k.string).Get()))), "-5");
    Ref<Object> same = texttest::Str("keep");
    EXPECT_EQ(change(same, k.object).Get(), same.Get());
    EXPECT_FALSE(change(nullptr, k.string));
    Ref<Object> w = New<Widget>();
    EXPECT_EQ(change(w, widget->GetTypeClass()).Get(), w.Get());

    struct Bad
    {
        Ref<Object> value;
        Class* to;
        const char* exception;
    };
    const Bad bad[] = {
        {texttest::Str("4x"), k.int32, "System.FormatException"},
        {texttest::Str(""), k.doubleType, "System.FormatException"},
        {texttest::Str("300"), k.byte, "System.OverflowException"},
        {Box<int32_t>(-1), k.uint32, "System.OverflowException"},
        {Box<uint64_t>(UINT64_MAX), k.int64, "System.OverflowException"},
        {Box(1e20), k.int64, "System.OverflowException"},
        {Box(std::nan("")), k.int32, "System.OverflowException"},
        {Box<int32_t>(70000), k.charType, "System.OverflowException"},
        {nullptr, k.int32, "System.InvalidCastException"},
        {Box(1.0), k.charType, "System.InvalidCastException"},
        {Box(char16_t(u'a')), k.boolean, "System.InvalidCastException"},
        {w, k.int32, "System.InvalidCastException"},
        {Box<int32_t>(1), widget->GetTypeClass(), "System.InvalidCastException"},
        {Box<int32_t>(1), nullptr, "System.ArgumentNullException"},
    };
    for (const Bad& b : bad)
        EXPECT_EQ(texttest::RaisedBy([&] { ChangeTypeToClass(b.value.Get(), b.to); }), b.exception)
            << (b.to != nullptr ? b.to->name : "null");

    // The registered members, as scripts reach them.
    Class* convert = GetCorlib()->FindClass("System", "Convert");
    ASSERT_NE(convert, nullptr);
    Ref<Object> text = texttest::Str("12");
    void* args[] = {text.Get(), TypeObject::Of(k.int16).Get()};
    Ref<Exception> ex;
    Ref<Object> r = FindMethod(convert, "ChangeType", 2)->Invoke(nullptr, args, ex);
    EXPECT_FALSE(ex);
    EXPECT_EQ(r->GetClass(), k.int16);
    // Type.GetMethod(name, flags) through the registry.
    Ref<String> methodName = texttest::Str("Secret");
    int32_t flags = kBindingInstance | kBindingNonPublic;
    void* lookupArgs[] = {methodName.Get(), &flags};
    Method* getMethod = nullptr;
    for (Method* m : k.type->methods)
        if (std::string(m->name) == "GetMethod" && m->GetParamCount() == 2 && m->parameters[1] == k.int32)
            getMethod = m;
    ASSERT_NE(getMethod, nullptr);
    r = getMethod->Invoke(widget.Get(), lookupArgs, ex);
    ASSERT_TRUE(r);
    EXPECT_EQ(Text(static_cast<MethodInfo*>(r.Get())->get_Name()), "Secret");
    void* activatorArgs[] = {widget.Get()};
    r = FindMethod(GetCorlib()->FindClass("System", "Activator"), "CreateInstance", 1)->Invoke(nullptr, activatorArgs, ex);
    EXPECT_EQ(r->GetClass(), widget->GetTypeClass());
}
} // namespace reflection_tests

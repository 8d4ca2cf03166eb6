#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>
#include "engine/object/Object.h"
#include "engine/scripting/ScriptingInvocation.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "platform/managed/List.h"
#include "tests/engine/scripting/ScriptingTestSupport.h"

using namespace scriptingtest;

namespace
{
class ScriptingRuntimeTest : public ::testing::Test
{
protected:
    void SetUp() override { EnsureStarted(); }
    void TearDown() override { ScriptingGarbageCollect(); }

    template <typename T>
    T* Produce()
    {
        return static_cast<T*>(Object::Produce(T::GetTypeStatic(), 0, kMemBaseObject, kCreateObjectDefault));
    }
};

std::string Text(ScriptingStringPtr s)
{
    core::string c = ScriptingStringToCoreString(s);
    return std::string(c.c_str(), c.size());
}
} // namespace

TEST_F(ScriptingRuntimeTest, AWrapperIsMadeOnceAndLeadsBackToItsNativeObject)
{
    TestCamera* camera = Produce<TestCamera>();
    ScriptingObjectPtr w = GetScriptingWrapperForObject(camera);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(ScriptingObjectGetClass(w), CameraClass());
    EXPECT_EQ(GetScriptingWrapperForObject(camera), w);
    EXPECT_EQ(ScriptingObjectGetCachedPtr(w), camera);
    EXPECT_EQ(static_cast<QuarnEngine::Object*>(static_cast<managed::Object*>(w))->m_CachedPtr, camera);
    EXPECT_EQ(ScriptingObjectGetInstanceID(w), camera->GetInstanceID());
    EXPECT_EQ(InstanceIDToScriptingObject(camera->GetInstanceID()), w);
    EXPECT_EQ(InstanceIDToScriptingObject(0), nullptr);
    EXPECT_EQ(ScriptingObjectGetInstanceID(nullptr), 0);
    EXPECT_EQ(GetScriptingWrapperForObject(nullptr), nullptr);
    EXPECT_EQ(camera->GetScriptingHandle().GetWeakness(), kGCHandleStrong);
    DeleteObject(camera);
}

TEST_F(ScriptingRuntimeTest, AnObjectWhoseScriptMakesItsInstanceGetsNoWrapperHere)
{
    TestScriptOwner* owner = Produce<TestScriptOwner>();
    int made = Camera::made;
    EXPECT_EQ(GetScriptingWrapperForObject(owner), nullptr);
    EXPECT_EQ(Camera::made, made);
    EXPECT_FALSE(owner->GetScriptingHandle().HasTarget());
    DeleteObject(owner);
}

TEST_F(ScriptingRuntimeTest, ADestroyedObjectLeavesAWrapperWhoseBindingsRaiseNullReference)
{
    TestCamera* camera = Produce<TestCamera>();
    camera->fieldOfView = 75;
    ScriptingObjectPtr w = GetScriptingWrapperForObject(camera);
    ScriptingMethodPtr get = GetScriptingMethodInClass(CameraClass(), "get_fieldOfView", 0);
    ASSERT_NE(get, nullptr);
    {
        ScriptingInvocation call(w, get);
        ScriptingExceptionPtr ex = nullptr;
        ScriptingObjectPtr r = call.Invoke(&ex, false);
        ASSERT_EQ(ex, nullptr);
        EXPECT_EQ(*static_cast<float*>(ScriptingObjectUnbox(r)), 75.0f);
    }
    DeleteObject(camera);
    EXPECT_EQ(ScriptingObjectGetCachedPtr(w), nullptr);
    EXPECT_EQ(ScriptingObjectGetInstanceID(w), 0);

    ScriptingInvocation call(w, get);
    call.logException = false;
    ScriptingExceptionPtr ex = nullptr;
    EXPECT_EQ(call.Invoke(&ex, false), nullptr);
    ASSERT_NE(ex, nullptr);
    EXPECT_STREQ(ScriptingClassGetName(ScriptingObjectGetClass(ex)), "NullReferenceException");
    EXPECT_EQ(Text(ex->m_Message.Get()), "");
}

TEST_F(ScriptingRuntimeTest, AWeakHandleWhoseWrapperDiedYieldsAFreshWrapper)
{
    TestCamera* camera = Produce<TestCamera>();
    {
        managed::LocalScope scope;
        ScriptingObjectPtr first = GetScriptingWrapperForObject(camera);
        camera->HoldWrapperWeakly(first);
        EXPECT_EQ(GetScriptingWrapperForObject(camera), first);
    }
    // Only the weak handle saw the wrapper: it is gone.
    EXPECT_TRUE(camera->GetScriptingHandle().HasTarget());
    EXPECT_EQ(ScriptingGCHandleGetTarget(camera->GetScriptingHandle()), nullptr);
    int made = Camera::made;
    ScriptingObjectPtr fresh = GetScriptingWrapperForObject(camera);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(Camera::made, made + 1);
    EXPECT_EQ(ScriptingObjectGetCachedPtr(fresh), camera);
    EXPECT_EQ(camera->GetScriptingHandle().GetWeakness(), kGCHandleStrong);
    EXPECT_EQ(GetScriptingWrapperForObject(camera), fresh);
    DeleteObject(camera);
}

TEST_F(ScriptingRuntimeTest, TwoThreadsWrappingOneObjectShareOneWrapper)
{
    for (int round = 0; round < 20; ++round)
    {
        TestCamera* camera = Produce<TestCamera>();
        std::atomic<int> ready{0};
        ScriptingObjectPtr seen[4] = {};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                ++ready;
                while (ready < 4)
                    std::this_thread::yield();
                managed::LocalScope scope;
                seen[t] = GetScriptingWrapperForObject(camera);
            });
        for (std::thread& t : threads)
            t.join();
        ScriptingObjectPtr bound = GetScriptingWrapperForObject(camera);
        for (ScriptingObjectPtr s : seen)
            EXPECT_EQ(s, bound);
        EXPECT_EQ(ScriptingObjectGetCachedPtr(bound), camera);
        DeleteObject(camera);
    }
}

TEST_F(ScriptingRuntimeTest, HandleWrappersBelongToTheHandlesOwner)
{
    struct Owner
    {
        ScriptingGCHandle handle;
        int other = 0;
    } owner;
    EXPECT_EQ(GetOrCreateHandleWrapper(nullptr, CameraClass()), nullptr);
    ScriptingObjectPtr w = GetOrCreateHandleWrapper(&owner.handle, CameraClass());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(ScriptingObjectGetCachedPtr(w), &owner);
    EXPECT_EQ(GetOrCreateHandleWrapper(&owner.handle, CameraClass()), w);
    // A weak handle whose target died is released and replaced.
    owner.handle.Acquire(ScriptingObjectNew(CameraClass()), kGCHandleWeak);
    ScriptingGarbageCollect();
    ScriptingObjectPtr again = GetOrCreateHandleWrapper(&owner.handle, CameraClass());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(owner.handle.GetWeakness(), kGCHandleStrong);
    owner.handle.Release();
}

TEST_F(ScriptingRuntimeTest, NestedClassPathsAndTheirMisses)
{
    ScriptingClassPtr inner = FindScriptingClass("QuarnEngine.dll", "Tests", "Base/Derived");
    ASSERT_NE(inner, nullptr);
    EXPECT_STREQ(ScriptingClassGetName(inner), "Derived");
    EXPECT_STREQ(ScriptingClassGetName(ScriptingClassGetDeclaringClass(inner)), "Base");
    std::string quiet = CaptureLogOf([] {
        EXPECT_EQ(FindScriptingClass("QuarnEngine.dll", "Tests", "Missing/Derived"), nullptr);
        EXPECT_EQ(FindScriptingClass("QuarnEngine.dll", "Tests", "Base/Missing"), nullptr);
        EXPECT_EQ(FindScriptingClass("QuarnEngine.dll", "Tests", "Base/Derived/Deeper"), nullptr);
    });
    EXPECT_EQ(quiet, "");
    std::string logged = CaptureLogOf(
        [] { EXPECT_EQ(GetScriptingClassByName("QuarnEngine", "Tests", "Base/Missing"), nullptr); });
    EXPECT_NE(logged.find("Unable to find type [QuarnEngine]Tests.Base/Missing"), std::string::npos) << logged;
    std::string method = CaptureLogOf(
        [] { EXPECT_EQ(GetScriptingMethodByName("QuarnEngine", "Tests", "Camera", "Nothing"), nullptr); });
    EXPECT_NE(method.find("Unable to find method Nothing in [QuarnEngine]Tests.Camera"), std::string::npos);
}

TEST_F(ScriptingRuntimeTest, AssemblyNamesMatchWithoutFoldersAndExtension)
{
    struct Case
    {
        const char* assembly;
        const char* nameSpace;
        const char* name;
        bool found;
    };
    const Case cases[] = {
        {"QuarnEngine", "Tests", "Camera", true},     {"QuarnEngine.dll", "Tests", "Camera", true},
        {"mscorlib", "System", "String", true},        {"mscorlib.dll", "System", "String", true},
        {"QuarnEngine", "System", "String", false},    {"Other", "Tests", "Camera", false},
        {"QuarnEngine", "tests", "camera", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindScriptingClassInAssemblies(c.assembly, c.nameSpace, c.name) != nullptr, c.found)
            << c.assembly << " " << c.name;
    EXPECT_EQ(FindScriptingClassInAssemblies("mscorlib", "System", "String"), managed::Corlib().string);
}

TEST_F(ScriptingRuntimeTest, MethodSearchFlags)
{
    ScriptingClassPtr base = FindScriptingClass("QuarnEngine", "Tests", "Base");
    ScriptingClassPtr derived = FindScriptingClass("QuarnEngine", "Tests", "Base/Derived");
    ScriptingMethodPtr baseFoo = FindScriptingMethodInHierarchy(base, "Foo", -1, 0);
    ScriptingMethodPtr derivedFoo = FindScriptingMethodInHierarchy(derived, "Foo", -1, 0);
    ASSERT_NE(baseFoo, nullptr);
    ASSERT_NE(derivedFoo, nullptr);
    EXPECT_EQ(ScriptingMethodGetClass(derivedFoo), derived);
    EXPECT_EQ(FindScriptingMethodInHierarchy(derived, "Foo", -1, kScriptingMethodNoArguments), baseFoo);
    EXPECT_EQ(FindScriptingMethodInHierarchy(derived, "Foo", 0, 0), baseFoo);
    EXPECT_EQ(FindScriptingMethodInHierarchy(derived, "Foo", -1,
                                             kScriptingMethodNoArguments | kScriptingMethodDontSearchBaseClasses),
              nullptr);
    // Bar: static in the base, an instance overload in the derived class.
    ScriptingMethodPtr staticBar = FindScriptingMethodInHierarchy(derived, "Bar", -1, kScriptingMethodStaticOnly);
    ASSERT_NE(staticBar, nullptr);
    EXPECT_FALSE(ScriptingMethodIsInstance(staticBar));
    EXPECT_EQ(ScriptingMethodGetClass(FindScriptingMethodInHierarchy(derived, "Bar", -1, kScriptingMethodInstanceOnly)),
              derived);
    EXPECT_EQ(FindScriptingMethodWalkingBases(derived, "Foo", -1, kScriptingMethodNoArguments), baseFoo);
    EXPECT_EQ(FindScriptingMethodUpTo(derived, base, "Foo", -1, kScriptingMethodNoArguments), nullptr);
    EXPECT_EQ(FindScriptingMethodByName("QuarnEngine", "Tests", "Base/Derived", "Foo"), derivedFoo);
    EXPECT_EQ(FindScriptingMethodByNameInAssemblies("QuarnEngine", "Tests", "Base/Derived", "Foo"), nullptr);
}

TEST_F(ScriptingRuntimeTest, StringConversionUsesTheStackUpTo499CodeUnits)
{
    struct Case
    {
        size_t length;
        uint64_t blocks;
    };
    for (Case c : {Case{0, 0}, Case{32, 0}, Case{499, 0}, Case{500, 1}, Case{2000, 1}})
    {
        std::string text(c.length, 'q');
        ScriptingStringPtr s = ScriptingStringNew(text.c_str());
        uint64_t before = GetScriptingStringTemporaryBlockCount();
        EXPECT_EQ(Text(s), text);
        EXPECT_EQ(GetScriptingStringTemporaryBlockCount() - before, c.blocks) << c.length;
    }
    EXPECT_EQ(Text(nullptr), "");
    EXPECT_EQ(Text(ScriptingStringNew("gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80")),
              "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80");
    EXPECT_EQ(Text(ScriptingStringNewLength("abcdef", 3)), "abc");
    const char16_t bad[] = {u'x', char16_t(0xDC00)};
    EXPECT_EQ(Text(managed::KeepLocal(managed::String::NewUTF16(bad, 2))), "");
    EXPECT_EQ(ScriptingStringNew(nullptr), nullptr);
}

TEST_F(ScriptingRuntimeTest, ArraysByAddressArithmetic)
{
    EXPECT_EQ(ScriptingArrayLength(nullptr), 0u);
    ScriptingArrayPtr ints = ScriptingArrayNew(managed::Corlib().int32, 4, 3);
    ASSERT_NE(ints, nullptr);
    EXPECT_EQ(ScriptingArrayLength(ints), 3u);
    *static_cast<int32_t*>(ScriptingArrayElementAddress(ints, 2, 4)) = 7;
    EXPECT_EQ(ints->Data<int32_t>()[2], 7);
    EXPECT_EQ(static_cast<char*>(ScriptingArrayElementAddress(ints, 0, 4)) - reinterpret_cast<char*>(ints), 32);

    ScriptingObjectPtr objects[2] = {ScriptingStringNew("a"), ScriptingStringNew("b")};
    ScriptingArrayPtr refs = ScriptingArrayFromObjects(objects, 2, managed::Corlib().string);
    EXPECT_EQ(ScriptingArrayGetRef(refs, 1), objects[1]);
    ScriptingArraySetRef(refs, 0, nullptr);
    EXPECT_EQ(ScriptingArrayGetRef(refs, 0), nullptr);
    ScriptingArrayPtr ptrs = ScriptingArrayNew(managed::Corlib().intPtr, 8, 2);
    ScriptingArraySetIntPtr(ptrs, 1, intptr_t(0x1234));
    EXPECT_EQ(*static_cast<intptr_t*>(ScriptingArrayElementAddress(ptrs, 1, 8)), intptr_t(0x1234));
}

TEST_F(ScriptingRuntimeTest, ClassTypeAndFieldQueries)
{
    using managed::List;
    ScriptingClassPtr list = List<int32_t>::StaticClass();
    EXPECT_TRUE(IsCorlibList(list));
    EXPECT_FALSE(IsCorlibDictionary(list));
    EXPECT_TRUE(IsCorlibDictionary(managed::Corlib().dictionaryDefinition));
    ASSERT_NE(GetCorlibListItemsField(list), nullptr);
    EXPECT_STREQ(ScriptingFieldGetName(GetCorlibListItemsField(list)), "_items");
    EXPECT_EQ(GetCorlibListItemsField(CameraClass()), nullptr);

    ScriptingClassPtr settings = FindScriptingClass("QuarnEngine", "Tests", "Settings");
    ScriptingFieldPtr mode = ScriptingClassGetFieldByName(settings, "mode");
    ASSERT_NE(mode, nullptr);
    EXPECT_TRUE(ScriptingClassIsEnum(ScriptingFieldGetType(mode)));
    core::string message = FormatUnsupportedEnumFieldMessage(mode);
    EXPECT_STREQ(message.c_str(), "Unsupported enum type 'System.Int64' used for field 'mode' in class 'Settings'");

    EXPECT_EQ(ScriptingTypeGetType(ScriptingClassGetType(CameraClass())), 18);
    EXPECT_EQ(ScriptingTypeGetType(managed::Corlib().int32), 8);
    ScriptingObjectPtr typeObject = ScriptingClassGetTypeObject(CameraClass());
    EXPECT_EQ(ScriptingTypeGetClass(typeObject), CameraClass());
    EXPECT_EQ(ScriptingClassGetTypeObject(nullptr), nullptr);
    EXPECT_EQ(ScriptingTypeGetClass(nullptr), nullptr);
    char* name = ScriptingTypeGetName(CameraClass());
    EXPECT_STREQ(name, "Tests.Camera");
    ScriptingFree(name);

    ScriptingClassPtr object = QuarnEngine::RegisterObjectClass();
    EXPECT_TRUE(ScriptingClassIsSubclassOf(CameraClass(), object));
    EXPECT_TRUE(ScriptingClassIsSubclassOf(CameraClass(), CameraClass()));
    EXPECT_TRUE(ScriptingClassHasParent(CameraClass(), object));
    EXPECT_EQ(ScriptingFieldGetOffset(ScriptingClassGetFieldByName(object, "m_CachedPtr")), 16);
    ScriptingClassPtr arrayClass = ScriptingClassGetArrayClass(CameraClass(), 1);
    EXPECT_EQ(ScriptingTypeGetClassOrElementClass(arrayClass), CameraClass());
    EXPECT_EQ(ScriptingClassElementSize(arrayClass), 8);
    EXPECT_EQ(ScriptingClassArrayElementSize(managed::Corlib().doubleType), 8);
    EXPECT_EQ(ScriptingClassArrayElementSize(CameraClass()), 8);
    EXPECT_STREQ(ScriptingClassGetAssemblyName(CameraClass()), "QuarnEngine.dll");
    EXPECT_EQ(ScriptingGetCorlib(), managed::GetCorlib());

    dynamic_array<ScriptingMethodPtr> methods;
    ScriptingClassGetMethods(CameraClass(), methods);
    ASSERT_EQ(methods.size(), 7u);
    EXPECT_STREQ(ScriptingMethodGetName(methods[0]), "get_fieldOfView");
    EXPECT_EQ(ScriptingMethodGetParamType(methods[2], 1), managed::Corlib().int32);
}

TEST_F(ScriptingRuntimeTest, ThreadsAttachOnceAndStayAttached)
{
    EXPECT_NE(ScriptingThreadCurrent(), nullptr);
    std::thread([] {
        EXPECT_EQ(ScriptingThreadCurrent(), nullptr);
        ScriptingThreadAttach(ScriptingDomainGet());
        ScriptingThreadPtr record = ScriptingThreadCurrent();
        EXPECT_NE(record, nullptr);
        ScriptingThreadDetach(record);
        EXPECT_EQ(ScriptingThreadCurrent(), record);
    }).join();
}

namespace
{
int gHits = 0;
void CountHits(ScriptingObjectPtr*, int count, void*)
{
    gHits += count;
}
} // namespace

TEST_F(ScriptingRuntimeTest, LivenessWalkThroughTheInterface)
{
    TestCamera* camera = Produce<TestCamera>();
    ScriptingObjectPtr w = GetScriptingWrapperForObject(camera);
    ScriptingObjectPtr array = ScriptingArrayFromObjects(&w, 1, CameraClass());
    gHits = 0;
    ScriptingLivenessStatePtr s = ScriptingLivenessBegin(CameraClass(), 10, &CountHits, nullptr);
    ScriptingLivenessFromRoot(array, s);
    ScriptingLivenessFromStatics(s);
    ScriptingLivenessEnd(s);
    EXPECT_EQ(gHits, 1);
    DeleteObject(camera);
}

TEST_F(ScriptingRuntimeTest, WrappersMadeWithConstructionRunTheDefaultConstructor)
{
    TestCamera* native = Produce<TestCamera>();
    ScriptingExceptionPtr ex = nullptr;
    ScriptingObjectPtr w = CreateScriptingWrapperAndConstruct(CameraClass(), native, &ex);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(ex, nullptr);
    EXPECT_TRUE(static_cast<Camera*>(static_cast<managed::Object*>(w))->constructed);
    EXPECT_EQ(GetScriptingWrapperForObject(native), w);
    // A second wrapper made for a bound object is left unbound; the bound one answers.
    EXPECT_EQ(CreateScriptingWrapper(CameraClass(), native), w);
    ScriptingObjectPtr plain = ScriptingObjectNew(CameraClass());
    EXPECT_FALSE(static_cast<Camera*>(static_cast<managed::Object*>(plain))->constructed);
    ScriptingObjectRunConstructor(plain);
    EXPECT_TRUE(static_cast<Camera*>(static_cast<managed::Object*>(plain))->constructed);
    EXPECT_EQ(ScriptingObjectNew(nullptr), nullptr);
    EXPECT_EQ(CreateScriptingWrapper(nullptr, native), nullptr);
    DeleteObject(native);
}

// The native pointer is read only from an object of the class asked for or one under it: the
// exact class, an ancestor two levels up, and refusals of null, strings, boxes and classes the
// object is not under.
TEST_F(ScriptingRuntimeTest, CachedPtrIsReadOnlyFromObjectsOfTheClassOrUnderIt)
{
    TestCamera* camera = Produce<TestCamera>();
    ScriptingObjectPtr wrapper = GetScriptingWrapperForObject(camera);
    ASSERT_NE(wrapper, nullptr);
    managed::Ref<managed::String> text = managed::String::NewUTF8("not an engine object", 20);
    managed::Ref<managed::BoxedValue> box = managed::Box(int64_t(0x1234));
    ASSERT_NE(CameraClass()->parent, nullptr);
    struct Row
    {
        const char* what;
        ScriptingObjectPtr object;
        ScriptingClassPtr klass; // null row: the one-argument form
        bool oneArgument;
        void* expected;
    };
    const Row rows[] = {
        {"wrapper, engine form", wrapper, nullptr, true, camera},
        {"wrapper, its own class", wrapper, CameraClass(), false, camera},
        {"wrapper, its parent", wrapper, CameraClass()->parent, false, camera},
        {"wrapper, QuarnEngine.Object", wrapper, QuarnEngine::Object::StaticClass(), false, camera},
        {"wrapper, a class it is not under", wrapper, text->GetClass(), false, nullptr},
        {"string, engine form", text.Get(), nullptr, true, nullptr},
        {"box, engine form", box.Get(), nullptr, true, nullptr},
        {"box, the camera's class", box.Get(), CameraClass(), false, nullptr},
        {"null object", nullptr, nullptr, true, nullptr},
        {"null class", wrapper, nullptr, false, nullptr},
    };
    // The engine form keeps its class answer in the object's header: a second pass reads through
    // that mark, and must answer as the first did (a refused object is never marked).
    for (int pass = 0; pass < 2; ++pass)
        for (const Row& row : rows)
        {
            void* got = row.oneArgument ? ScriptingObjectGetCachedPtr(row.object)
                                        : ScriptingObjectGetCachedPtr(row.object, row.klass);
            EXPECT_EQ(got, row.expected) << row.what << ", pass " << pass;
        }
    EXPECT_TRUE(static_cast<managed::Object*>(wrapper)->HasFlags(managed::Object::kFlagHostClassChecked));
    EXPECT_FALSE(text->HasFlags(managed::Object::kFlagHostClassChecked));
    EXPECT_FALSE(box->HasFlags(managed::Object::kFlagHostClassChecked));
    DeleteObject(camera);
}

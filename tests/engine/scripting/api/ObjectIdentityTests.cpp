#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "engine/object/Object.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "platform/managed/ClassBuilder.h"
#include "tests/engine/scripting/ScriptingTestSupport.h"
#include "tests/engine/scripting/api/ApiTestSupport.h"

using QuarnEngine::ObjectIdentity;

namespace objectidentitytests
{
int g_OffsetAsked = 0;
int32_t g_Offset = 0;
struct NativeCall
{
    std::string name;
    managed::Object* source;
    managed::Object* parent;
    bool flag;
    QuarnEngine::Vector3 position;
};
std::vector<NativeCall> g_Calls;
managed::Ref<QuarnEngine::Object> g_Clone;

int32_t OffsetOfInstanceID()
{
    ++g_OffsetAsked;
    return g_Offset;
}
managed::Object* CloneSingle(managed::Object* source)
{
    g_Calls.push_back({"CloneSingle", source, nullptr, false, {}});
    return g_Clone.Get();
}
managed::Object* CloneSingleWithParent(managed::Object* source, managed::Object* parent, bool stays)
{
    g_Calls.push_back({"CloneSingleWithParent", source, parent, stays, {}});
    return g_Clone.Get();
}
managed::Object* InstantiateSingle(managed::Object* source, const QuarnEngine::Vector3* p, const QuarnEngine::Quaternion*)
{
    g_Calls.push_back({"InstantiateSingle", source, nullptr, false, *p});
    return g_Clone.Get();
}
managed::Object* InstantiateSingleWithParent(managed::Object* source, managed::Object* parent,
                                             const QuarnEngine::Vector3* p, const QuarnEngine::Quaternion*)
{
    g_Calls.push_back({"InstantiateSingleWithParent", source, parent, false, *p});
    return g_Clone.Get();
}
managed::Array* FindObjectsOfType(managed::TypeObject* type)
{
    managed::Ref<managed::Array> a = managed::Array::New(type->GetTypeClass(), 2);
    return managed::KeepLocal(a);
}

// A managed class deriving from the engine's ScriptableObject (a test record of that name
// stands in while nothing else registered it).
class TestScriptable : public QuarnEngine::Object
{
    MANAGED_OBJECT(TestScriptable)
};

class ObjectIdentityTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        apitest::EnsureApiStarted();
        static bool registered = [] {
            managed::RegisterTypedInternalCall("QuarnEngine.Object::GetOffsetOfInstanceIDInCPlusPlusObject",
                                               &OffsetOfInstanceID);
            managed::RegisterTypedInternalCall("QuarnEngine.Object::Internal_CloneSingle", &CloneSingle);
            managed::RegisterTypedInternalCall("QuarnEngine.Object::Internal_CloneSingleWithParent",
                                               &CloneSingleWithParent);
            managed::RegisterTypedInternalCall("QuarnEngine.Object::INTERNAL_CALL_Internal_InstantiateSingle",
                                               &InstantiateSingle);
            managed::RegisterTypedInternalCall("QuarnEngine.Object::INTERNAL_CALL_Internal_InstantiateSingleWithParent",
                                               &InstantiateSingleWithParent);
            managed::RegisterTypedInternalCall("QuarnEngine.Object::FindObjectsOfType", &FindObjectsOfType);
            managed::Image* tests = managed::GetOrCreateImage("QuarnEngineApiTests.dll");
            managed::Class* scriptable = ObjectIdentity::ScriptableObjectClass();
            if (scriptable == nullptr)
            {
                scriptable = managed::CreateClass(tests, "QuarnEngine", "ScriptableObject");
                scriptable->parent = QuarnEngine::RegisterObjectClass();
                scriptable->instanceSize = int32_t(sizeof(QuarnEngine::Object));
            }
            managed::ClassBuilder<TestScriptable>(*tests, "ApiTests", "TestScriptable").Parent(scriptable);
            return true;
        }();
        (void)registered;
        g_Calls.clear();
        g_Clone = managed::New<QuarnEngine::Object>();
    }
    void TearDown() override
    {
        g_Clone = nullptr;
        ScriptingGarbageCollect();
    }

    // A live wrapper of a real native object of the object model.
    static QuarnEngine::Object* MakeLive(TestCamera** nativeOut)
    {
        TestCamera* camera = static_cast<TestCamera*>(
            ::Object::Produce(TestCamera::GetTypeStatic(), 0, kMemBaseObject, kCreateObjectDefault));
        *nativeOut = camera;
        return static_cast<QuarnEngine::Object*>(static_cast<managed::Object*>(GetScriptingWrapperForObject(camera)));
    }
};

// Where the native object model keeps the instance id: the one offset at which two live
// objects hold their own ids.
int32_t FindInstanceIdOffset(const ::Object* a, const ::Object* b)
{
    for (int32_t off = 0; off + 4 <= 64; off += 4)
    {
        int32_t ia, ib;
        std::memcpy(&ia, reinterpret_cast<const char*>(a) + off, 4);
        std::memcpy(&ib, reinterpret_cast<const char*>(b) + off, 4);
        if (ia == a->GetInstanceID() && ib == b->GetInstanceID())
            return off;
    }
    return -1;
}
} // namespace objectidentitytests

using objectidentitytests::ObjectIdentityTest;

TEST_F(ObjectIdentityTest, ADestroyedHandleEqualsNullButKeepsItsIdentity)
{
    TestCamera* native = nullptr;
    managed::Ref<QuarnEngine::Object> handle(MakeLive(&native));
    ASSERT_TRUE(handle);
    EXPECT_FALSE(ObjectIdentity::op_Equality(handle.Get(), nullptr));
    EXPECT_TRUE(ObjectIdentity::IsAlive(handle.Get()));
    EXPECT_FALSE(ObjectIdentity::Equals(handle.Get(), nullptr));
    int32_t hash = ObjectIdentity::GetHashCode(handle.Get());

    DeleteObject(native);
    EXPECT_EQ(ObjectIdentity::GetCachedPtr(handle.Get()), nullptr);
    EXPECT_TRUE(ObjectIdentity::op_Equality(handle.Get(), nullptr));
    EXPECT_TRUE(ObjectIdentity::op_Equality(nullptr, handle.Get()));
    EXPECT_FALSE(ObjectIdentity::NotEqual(handle.Get(), nullptr));
    EXPECT_FALSE(ObjectIdentity::IsAlive(handle.Get()));
    EXPECT_TRUE(ObjectIdentity::Equals(handle.Get(), nullptr));
    EXPECT_EQ(ObjectIdentity::GetInstanceID(handle.Get()), 0);
    EXPECT_EQ(ObjectIdentity::GetHashCode(handle.Get()), hash);
    EXPECT_TRUE(ObjectIdentity::op_Equality(handle.Get(), handle.Get()));
    managed::Ref<managed::String> text = managed::String::NewUTF8("x");
    EXPECT_FALSE(ObjectIdentity::Equals(handle.Get(), text.Get()));
    EXPECT_TRUE(ObjectIdentity::op_Equality(nullptr, nullptr));
}

TEST_F(ObjectIdentityTest, TwoDestroyedHandlesAreUnequalWhileEachEqualsNull)
{
    TestCamera *a = nullptr, *b = nullptr;
    managed::Ref<QuarnEngine::Object> ha(MakeLive(&a)), hb(MakeLive(&b));
    EXPECT_FALSE(ObjectIdentity::op_Equality(ha.Get(), hb.Get()));
    DeleteObject(a);
    DeleteObject(b);
    EXPECT_FALSE(ObjectIdentity::op_Equality(ha.Get(), hb.Get()));
    EXPECT_FALSE(ObjectIdentity::Equals(ha.Get(), hb.Get()));
    EXPECT_TRUE(ObjectIdentity::op_Equality(ha.Get(), nullptr));
    EXPECT_TRUE(ObjectIdentity::op_Equality(hb.Get(), nullptr));
}

TEST_F(ObjectIdentityTest, NullReferencesRaiseOnlyWhereTheyAreDereferenced)
{
    EXPECT_EQ(apitest::RaisedClass([] { (void)ObjectIdentity::IsNativeObjectAlive(nullptr); }),
              "NullReferenceException");
    EXPECT_EQ(apitest::RaisedClass([] { (void)ObjectIdentity::GetInstanceID(nullptr); }), "NullReferenceException");
    EXPECT_EQ(apitest::RaisedClass([] { (void)ObjectIdentity::CompareObjects(nullptr, nullptr); }), "");
}

TEST_F(ObjectIdentityTest, TheInstanceIdOffsetIsAskedOnceThenReadFromNativeMemory)
{
    TestCamera *a = nullptr, *b = nullptr;
    managed::Ref<QuarnEngine::Object> ha(MakeLive(&a)), hb(MakeLive(&b));
    objectidentitytests::g_Offset = objectidentitytests::FindInstanceIdOffset(a, b);
    ASSERT_GE(objectidentitytests::g_Offset, 0);
    ObjectIdentity::instanceIdOffset.store(-1);
    int asked = objectidentitytests::g_OffsetAsked;
    EXPECT_EQ(ObjectIdentity::GetInstanceID(ha.Get()), a->GetInstanceID());
    EXPECT_EQ(ObjectIdentity::GetInstanceID(hb.Get()), b->GetInstanceID());
    EXPECT_EQ(objectidentitytests::g_OffsetAsked, asked + 1);
    DeleteObject(a);
    DeleteObject(b);
}

TEST_F(ObjectIdentityTest, InstantiateChecksTheSourceInEveryOverload)
{
    TestCamera* parentNative = nullptr;
    managed::Ref<QuarnEngine::Object> parent(MakeLive(&parentNative));
    managed::Ref<QuarnEngine::Object> source = managed::New<QuarnEngine::Object>();
    QuarnEngine::Vector3 at(1, 2, 3);
    QuarnEngine::Quaternion rot(0, 0, 0, 1);
    using objectidentitytests::g_Calls;

    EXPECT_EQ(ObjectIdentity::Instantiate(source.Get()).Get(), objectidentitytests::g_Clone.Get());
    ObjectIdentity::Instantiate(source.Get(), parent.Get());
    ObjectIdentity::Instantiate(source.Get(), parent.Get(), true);
    ObjectIdentity::Instantiate(source.Get(), nullptr, true);
    ObjectIdentity::Instantiate(source.Get(), at, rot);
    ObjectIdentity::Instantiate(source.Get(), at, rot, parent.Get());
    ObjectIdentity::Instantiate(source.Get(), at, rot, nullptr);
    ASSERT_EQ(g_Calls.size(), 7u);
    EXPECT_EQ(g_Calls[0].name, "CloneSingle");
    EXPECT_EQ(g_Calls[1].name, "CloneSingleWithParent");
    EXPECT_FALSE(g_Calls[1].flag);
    EXPECT_EQ(g_Calls[2].parent, parent.Get());
    EXPECT_TRUE(g_Calls[2].flag);
    EXPECT_EQ(g_Calls[3].name, "CloneSingle");
    EXPECT_EQ(g_Calls[4].name, "InstantiateSingle");
    EXPECT_EQ(g_Calls[4].position.z, 3.0f);
    EXPECT_EQ(g_Calls[5].name, "InstantiateSingleWithParent");
    EXPECT_EQ(g_Calls[6].name, "InstantiateSingle");

    // A null source never reaches the native side, also with a null or dead parent.
    g_Calls.clear();
    DeleteObject(parentNative);
    std::string message;
    auto overloads = std::vector<std::function<void()>>{
        [&] { ObjectIdentity::Instantiate(nullptr); },
        [&] { ObjectIdentity::Instantiate(nullptr, parent.Get()); },
        [&] { ObjectIdentity::Instantiate(nullptr, nullptr, false); },
        [&] { ObjectIdentity::Instantiate(nullptr, at, rot); },
        [&] { ObjectIdentity::Instantiate(nullptr, at, rot, parent.Get()); },
        [&] { ObjectIdentity::Instantiate(nullptr, at, rot, nullptr); },
    };
    for (auto& call : overloads)
    {
        EXPECT_EQ(apitest::RaisedClass(call, &message), "ArgumentException");
        EXPECT_EQ(message, QuarnEngine::kInstantiateNullMessage);
    }
    EXPECT_TRUE(g_Calls.empty());
}

TEST_F(ObjectIdentityTest, AScriptableObjectIsRefusedOnlyByThePositionAndRotationOverload)
{
    managed::Ref<objectidentitytests::TestScriptable> asset = managed::New<objectidentitytests::TestScriptable>();
    TestCamera* parentNative = nullptr;
    managed::Ref<QuarnEngine::Object> parent(MakeLive(&parentNative));
    QuarnEngine::Vector3 at(0, 0, 0);
    QuarnEngine::Quaternion rot(0, 0, 0, 1);
    std::string message;
    EXPECT_EQ(apitest::RaisedClass([&] { ObjectIdentity::Instantiate(asset.Get(), at, rot); }, &message),
              "ArgumentException");
    EXPECT_EQ(message, QuarnEngine::kInstantiateScriptableObjectMessage);
    EXPECT_TRUE(objectidentitytests::g_Calls.empty());
    ObjectIdentity::Instantiate(asset.Get(), at, rot, parent.Get());
    DeleteObject(parentNative);
    ObjectIdentity::Instantiate(asset.Get(), at, rot, parent.Get());
    ASSERT_EQ(objectidentitytests::g_Calls.size(), 2u);
    EXPECT_EQ(objectidentitytests::g_Calls[0].name, "InstantiateSingleWithParent");
    EXPECT_EQ(objectidentitytests::g_Calls[1].name, "InstantiateSingle");
}

TEST_F(ObjectIdentityTest, FindByTypeAnswersAnArrayOfTheRequestedType)
{
    managed::Class* camera = scriptingtest::CameraClass();
    managed::Ref<managed::Array> found =
        ObjectIdentity::FindObjectsOfType(static_cast<managed::TypeObject*>(camera->GetTypeObject()));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->GetElementClass(), camera);
    EXPECT_EQ(found->GetLength(), 2u);
}

TEST_F(ObjectIdentityTest, TheMembersAreRegisteredOnTheObjectClass)
{
    managed::Class* c = QuarnEngine::RegisterObjectClass();
    managed::Method* eq = managed::FindMethod(c, "op_Equality", 2);
    ASSERT_NE(eq, nullptr);
    managed::Ref<QuarnEngine::Object> dead = managed::New<QuarnEngine::Object>();
    void* args[] = {dead.Get(), nullptr};
    managed::Ref<managed::Exception> ex;
    managed::Ref<managed::Object> r = eq->Invoke(nullptr, args, ex);
    ASSERT_FALSE(ex);
    EXPECT_TRUE(managed::Unbox<bool>(r.Get()));
    EXPECT_NE(managed::FindMethod(c, "GetInstanceID", 0), nullptr);
    EXPECT_NE(managed::FindMethod(c, "Instantiate", 4), nullptr);
    managed::Method* check = managed::FindMethod(c, "CheckNullArgument", 2);
    ASSERT_NE(check, nullptr);
    managed::Ref<managed::String> message = managed::String::NewUTF8("source is missing");
    void* checkArgs[] = {nullptr, message.Get()};
    check->Invoke(nullptr, checkArgs, ex);
    ASSERT_TRUE(ex);
    EXPECT_STREQ(ex->GetClass()->name, "ArgumentException");
    EXPECT_EQ(apitest::Utf8(ex->m_Message.Get()), "source is missing");
    // A destroyed handle passes: only the raw reference is tested.
    ex = nullptr;
    void* deadArgs[] = {dead.Get(), message.Get()};
    check->Invoke(nullptr, deadArgs, ex);
    EXPECT_FALSE(ex);
}

#include <gtest/gtest.h>

#include <limits>
#include <unordered_map>
#include "engine/core/utility/XXHash.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/behaviour/LazyScriptCache.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "platform/managed/Boxed.h"
#include "platform/managed/ClassBuilder.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"

namespace callstests
{
using behaviourtest::Calls;
using behaviourtest::Joined;

class CallsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        go = world.MakeGameObject("caller");
        b = world.AddScript(*go, behaviourtest::SteeredClass());
        go->Activate();
        world.Frame();
        Calls().clear();
        behaviourtest::Logged().clear();
    }
    ScriptingObjectPtr Call(const char* method, ScriptingObjectPtr argument)
    {
        ScriptingExceptionPtr e = nullptr;
        return b->InvokeWithArgument(b->FindMethod(method), 0, argument, &e);
    }
    behaviourtest::World world;
    GameObject* go = nullptr;
    ManagedBehaviour* b = nullptr;
};

TEST_F(CallsTest, ArgumentsAreConvertedBetweenNumberKinds)
{
    managed::Ref<managed::Object> i = managed::Box(int32_t(3));
    managed::Ref<managed::Object> f = managed::Box(2.75f);
    managed::Ref<managed::Object> d = managed::Box(-7.9);
    Call("TakeFloat", i.Get());
    Call("TakeDouble", f.Get());
    Call("TakeInt", d.Get());
    Call("TakeInt", f.Get());
    Call("TakeFloat", f.Get());
    EXPECT_EQ(Joined(), "TakeFloat:3.000000 TakeDouble:2.750000 TakeInt:-7 TakeInt:2 TakeFloat:2.750000");
}

TEST_F(CallsTest, IntConversionSaturatesAndNaNGivesZero)
{
    struct Case
    {
        double in;
        int32_t out;
    } cases[] = {{std::numeric_limits<double>::quiet_NaN(), 0},
                 {1e20, std::numeric_limits<int32_t>::max()},
                 {-1e20, std::numeric_limits<int32_t>::min()},
                 {std::numeric_limits<double>::infinity(), std::numeric_limits<int32_t>::max()},
                 {-2.9, -2}};
    for (const Case& c : cases)
        EXPECT_EQ(ConvertToIntSaturating(c.in), c.out) << c.in;
    managed::Ref<managed::Object> nan = managed::Box(std::numeric_limits<float>::quiet_NaN());
    Call("TakeInt", nan.Get());
    EXPECT_EQ(Joined(), "TakeInt:0");
}

TEST_F(CallsTest, UnmatchedArgumentGoesThroughTheReflectionHelper)
{
    // Int to long is none of the direct conversions: "InvokeMember" calls it by reflection,
    // which converts the boxed value.
    managed::Ref<managed::Object> i = managed::Box(int32_t(7));
    Call("TakeLong", i.Get());
    EXPECT_EQ(Joined(), "TakeLong:7");
    // A string for a float parameter: the helper raises, nothing is called.
    Calls().clear();
    managed::Ref<managed::String> text = managed::String::NewUTF8("1.5");
    ScriptingExceptionPtr e = nullptr;
    b->InvokeWithArgument(b->FindMethod("TakeFloat"), 0, text.Get(), &e);
    EXPECT_EQ(Joined(), "");
}

TEST_F(CallsTest, ParameterCountMismatchesAreReportedAndNothingIsCalled)
{
    Call("TakeFloat", nullptr);
    EXPECT_TRUE(behaviourtest::LogContains("Failed to call function TakeFloat of class Steered\nCalling function "
                                           "TakeFloat with no parameters but the function requires 1."));
    managed::Ref<managed::Object> i = managed::Box(int32_t(3));
    Call("TakeTwo", i.Get());
    EXPECT_TRUE(behaviourtest::LogContains("Failed to call function TakeTwo of class Steered\nCalling function "
                                           "TakeTwo with 1 parameter but the function requires 2."));
    EXPECT_EQ(Joined(), "");
    Call("Ping", i.Get());
    EXPECT_EQ(Joined(), "Ping");
}

TEST_F(CallsTest, EngineMessagesReachScriptsWithTheirData)
{
    MessageData data;
    data.type = &TypeStorage::Bool;
    data.boolValue = true;
    go->SendMessage(Messages::kOnApplicationPause, data);
    MessageData none;
    go->SendMessage(Messages::kOnTransformParentChanged, none);
    EXPECT_EQ(Joined(), "Pause:1 ParentChanged");
    // Messages without the only-to-enabled option reach disabled behaviours too.
    b->SetEnabled(false);
    Calls().clear();
    go->SendMessage(Messages::kOnTransformParentChanged, none);
    EXPECT_EQ(Joined(), "ParentChanged");
    MessageData dummy;
    EXPECT_TRUE(ManagedBehaviour::CanHandleMessage(b, Messages::kOnApplicationPause.messageID, dummy));
    EXPECT_FALSE(ManagedBehaviour::CanHandleMessage(b, Messages::kOnApplicationQuit.messageID, dummy));
}

TEST_F(CallsTest, ManagedObjectMessageDataOfTheWrongClassIsRefused)
{
    // A method taking float receives a managed object: the mismatch error, no call.
    MessageData data;
    data.type = &TypeStorage::ManagedObject;
    managed::Ref<managed::String> text = managed::String::NewUTF8("x");
    data.scriptingObject = text.Get();
    // Route it through the pause message's table entry (a bool parameter).
    ManagedBehaviour::HandleMessage(b, Messages::kOnApplicationPause.messageID, data);
    EXPECT_TRUE(behaviourtest::LogContains("OnApplicationPause couldn't be called because the expected parameter "
                                           "Boolean doesn't match String."));
    EXPECT_EQ(Joined(), "");
}

TEST_F(CallsTest, LazyCacheAnswersMissesAndKeepsCollidingNamesApart)
{
    // The cache is the process's: emptied first, the misses below are this run's own entries
    // (a second run would find them cached).
    ClearLazyScriptCache();
    CachedMethod ping = FindMethodCached(b->GetClass(), "Ping");
    ASSERT_NE(ping.method, nullptr);
    EXPECT_EQ(FindMethodCached(b->GetClass(), "Ping").method, ping.method);
    EXPECT_EQ(FindMethodCached(b->GetClass(), "NoSuchMethod").method, nullptr);
    // Two names with one hash: the second is a miss, not the first one's method.
    std::unordered_map<uint32_t, std::string> seen;
    std::string a, other;
    for (int i = 0; a.empty(); ++i)
    {
        std::string name = "m" + std::to_string(i);
        uint32_t h = ComputeXXHash32(name.data(), name.size(), kLazyScriptCacheSeed);
        auto [it, inserted] = seen.emplace(h, name);
        if (!inserted)
        {
            a = it->second;
            other = name;
        }
    }
    static std::string methodName;
    methodName = a;
    static managed::Class* collider = [] {
        managed::Class* k = managed::CreateClass(managed::GetOrCreateImage("QuarnEngine.dll"), "Tests", "Collider");
        k->parent = behaviourtest::SteeredClass();
        return k;
    }();
    ScriptingMethodPtr ping2 = FindScriptingMethodInHierarchy(collider, "Ping", 0, 0);
    ASSERT_NE(ping2, nullptr);
    EXPECT_EQ(FindMethodCached(collider, "Ping").method, ping2);
    EXPECT_EQ(ComputeXXHash32(a.data(), a.size(), kLazyScriptCacheSeed),
              ComputeXXHash32(other.data(), other.size(), kLazyScriptCacheSeed));
    // Both names miss on the class; each is its own entry.
    const size_t before = GetLazyScriptCacheEntryCount();
    EXPECT_EQ(FindMethodCached(collider, a.c_str()).method, nullptr);
    EXPECT_EQ(FindMethodCached(collider, other.c_str()).method, nullptr);
    EXPECT_EQ(GetLazyScriptCacheEntryCount(), before + 2);
    // Growth keeps the table at most half full.
    EXPECT_LE(GetLazyScriptCacheEntryCount() * 2, GetLazyScriptCacheBucketCount());
}

TEST_F(CallsTest, SupportedMessagesAndNames)
{
    EXPECT_EQ(b->GetScriptClassName(), "Steered");
    EXPECT_EQ(b->GetScriptFullClassName(), "Tests.Steered");
    EXPECT_STREQ(b->GetName(), "caller");
    ManagedBehaviour* loose = static_cast<ManagedBehaviour*>(
        Object::Produce(&TypeStorage::ManagedBehaviour, 0, kMemBaseObject, kCreateObjectDefault));
    loose->SetName("asset name");
    EXPECT_STREQ(loose->GetName(), "asset name");
    EXPECT_EQ(loose->GetSupportedMessages(), 0u);
    EXPECT_EQ(loose->GetScriptClassName(), "");
    DestroyObjectImmediate(loose);
}
} // namespace callstests

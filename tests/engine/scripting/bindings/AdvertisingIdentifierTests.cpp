#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "engine/core/log/Log.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/api/Application.h"
#include "platform/managed/Delegate.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/bindings/AdvertisingIdentifier.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/scripting/bindings/BindingsTestSupport.h"

namespace advertisingtests
{
std::vector<std::string>& Answers()
{
    static std::vector<std::string> answers;
    return answers;
}

// Stands in for the delegate a script passes: the queue calls its "Invoke".
class AdCallback : public managed::Object
{
    MANAGED_OBJECT(AdCallback)
public:
    std::string tag;
    bool throws = false;
    void Invoke(managed::String* identifier, bool tracking, managed::String* error)
    {
        Answers().push_back(tag + ":" + bindingstest::Utf8(identifier) + ":" + (tracking ? "1" : "0") + ":" +
                            bindingstest::Utf8(error));
        if (throws)
            RaiseArgumentException("callback failed");
    }
};

// Receives the log messages a script's log handler would.
class LogListener : public managed::Object
{
    MANAGED_OBJECT(LogListener)
public:
    static inline std::vector<std::string> heard;
    void OnLog(managed::String* condition, managed::String*, int32_t type)
    {
        heard.push_back(bindingstest::Utf8(condition) + "/" + std::to_string(type));
    }
};

void RegisterCallbackClass(managed::Image& image)
{
    managed::ClassBuilder<AdCallback>(image, "Tests", "AdCallback").Method("Invoke", &AdCallback::Invoke);
    managed::ClassBuilder<LogListener>(image, "Tests", "LogListener").Method("OnLog", &LogListener::OnLog);
}

struct Device
{
    static inline int fetches = 0;
    static inline std::string identifier;
    static void Fetch(core::string& id, bool& tracking)
    {
        ++fetches;
        id = identifier.c_str();
        tracking = !identifier.empty();
    }
    static void Fill(ApplicationInfo& info)
    {
        info.identifier = "com.example.game";
        info.version = "1.2.3";
        info.installMode = 2;
    }
};

struct Listener : AdvertisingIdentifierListener
{
    std::vector<std::string> heard;
    void OnAdvertisingIdentifier(const core::string& id, bool tracking, const core::string&) override
    {
        heard.push_back(std::string(id.c_str()) + (tracking ? ":1" : ":0"));
    }
};

class AdvertisingIdentifierTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bindingstest::EnsureBindings();
        static bool registered = [] {
            managed::AddAssemblyRegistration("BindingsTests.dll", &RegisterCallbackClass);
            managed::OpenAssembly("BindingsTests.dll");
            RegisterApplicationInfoBindings();
            return true;
        }();
        (void)registered;
        AdvertisingPlatformHooks hooks;
        hooks.fetchAdvertisingIdentifier = &Device::Fetch;
        hooks.fillApplicationInfo = &Device::Fill;
        SetAdvertisingPlatformHooks(hooks);
        Device::fetches = 0;
        Device::identifier = "AD-1";
        Answers().clear();
        behaviourtest::Logged().clear();
    }
    void TearDown() override
    {
        SetAdvertisingPlatformHooks(AdvertisingPlatformHooks());
        CleanupAdvertisingIdentifierQueueAndApplicationInfo();
    }
    managed::Ref<AdCallback> Callback(const char* tag, bool throws = false)
    {
        managed::Ref<AdCallback> c(managed::New<AdCallback>());
        c->tag = tag;
        c->throws = throws;
        return c;
    }
    behaviourtest::World world;
};

TEST_F(AdvertisingIdentifierTest, EachRequestFetchesAgainAndAnswersOnlyItsOwnCallbacks)
{
    static managed::InternalCall<bool (*)(managed::Object*)> request(
        "QuarnEngine.Application::RequestAdvertisingIdentifierAsync(QuarnEngine.Application/"
        "AdvertisingIdentifierCallback)");
    managed::Ref<AdCallback> a = Callback("a");
    managed::Ref<AdCallback> b = Callback("b");
    EXPECT_TRUE(request(a.Get()));
    Device::identifier = "AD-2";
    EXPECT_TRUE(request(b.Get()));
    EXPECT_EQ(Device::fetches, 2);
    ASSERT_EQ(Answers().size(), 2u);
    EXPECT_EQ(Answers()[0], "a:AD-1:1:");
    EXPECT_EQ(Answers()[1], "b:AD-2:1:");
}

TEST_F(AdvertisingIdentifierTest, ThrowingCallbackIsLoggedAndNoDeviceMeansEmpty)
{
    managed::Ref<AdCallback> bad = Callback("bad", true);
    Device::identifier = "";
    EXPECT_TRUE(GetAdvertisingIdentifierQueue().RequestAsync(bad.Get()));
    ASSERT_EQ(Answers().size(), 1u);
    EXPECT_EQ(Answers()[0], "bad::0:");
    EXPECT_TRUE(behaviourtest::LogContains("callback failed"));
    // Without platform hooks: empty identifier, tracking off.
    SetAdvertisingPlatformHooks(AdvertisingPlatformHooks());
    Listener listener;
    EXPECT_TRUE(GetAdvertisingIdentifierQueue().RequestNative(&listener));
    ASSERT_EQ(listener.heard.size(), 1u);
    EXPECT_EQ(listener.heard[0], ":0");
}

TEST_F(AdvertisingIdentifierTest, NativeListenersAreCalledOnceInOrder)
{
    Listener first, second;
    GetAdvertisingIdentifierQueue().RequestNative(&first);
    GetAdvertisingIdentifierQueue().RequestNative(&second);
    EXPECT_EQ(first.heard.size(), 1u);
    ASSERT_EQ(second.heard.size(), 1u);
    EXPECT_EQ(second.heard[0], "AD-1:1");
}

TEST_F(AdvertisingIdentifierTest, ApplicationRecordIsFilledOnceByThePlatform)
{
    static managed::InternalCall<managed::String* (*)()> version("QuarnEngine.Application::get_version()");
    static managed::InternalCall<managed::String* (*)()> identifier("QuarnEngine.Application::get_identifier()");
    static managed::InternalCall<managed::String* (*)()> installer("QuarnEngine.Application::get_installerName()");
    static managed::InternalCall<int32_t (*)()> installMode("QuarnEngine.Application::get_installMode()");
    EXPECT_EQ(bindingstest::Utf8(version()), "1.2.3");
    EXPECT_EQ(bindingstest::Utf8(identifier()), "com.example.game");
    EXPECT_EQ(bindingstest::Utf8(installer()), "");
    EXPECT_EQ(installMode(), 2);
}
// Lives here for the test assembly of script-side classes it shares with the queue's tests.
TEST_F(AdvertisingIdentifierTest, LogCallbackForwardsOncePerEntryUntilUndefined)
{
    static managed::InternalCall<void (*)(bool)> defineCallback(
        "QuarnEngine.Application::SetLogCallbackDefined(System.Boolean)");
    managed::Ref<LogListener> listener(managed::New<LogListener>());
    managed::Method* onLog = managed::FindMethod(LogListener::StaticClass(), "OnLog", 3);
    ASSERT_NE(onLog, nullptr);
    managed::Ref<managed::Delegate> handler =
        managed::Delegate::Create(managed::Ref<managed::Object>(listener.Get()), onLog, QuarnEngine::LogCallbackClass());
    LogListener::heard.clear();
    QuarnEngine::Application::AddMainThreadLogCallback(handler);
    defineCallback(true); // a second definition must not forward twice
    ErrorString("first");
    ASSERT_EQ(LogListener::heard.size(), 1u);
    EXPECT_EQ(LogListener::heard[0], "first/0");
    defineCallback(false);
    ErrorString("second");
    EXPECT_EQ(LogListener::heard.size(), 1u);
    QuarnEngine::Application::RemoveMainThreadLogCallback(handler);
}
} // namespace advertisingtests

// The crash report's texts: the unhandled script exception through its binding, the graphics
// device through callback array 16, and the build, cloud and device identifiers through
// array 28, with the absent connect settings and the hooks removed again at clean-up.
#include <gtest/gtest.h>
#include <atomic>
#include <latch>
#include <string>
#include <thread>

#include "Classes/CrashReportContext.h"
#include "Classes/DeviceInfo.h"
#include "Classes/EngineQueries.h"
#include "engine/core/log/CallbackArray.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/object/GameManager.h"
#include "engine/player/settings/BuildSettings.h"
#include "engine/scripting/bindings/CoreBindings.h"
#include "platform/pal/testing/FakeDeviceFacts.h"
#include "tests/Classes/PlatformScriptingTestSupport.h"

namespace crashreportcontexttests
{
class CrashReportContextTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        pal::SetDeviceFacts(&m_Facts);
        QuarnResetDeviceInfoForTests();
        ResetEngineQueriesForTests();
        ResetCrashReportContextForTests();
        GetCrashReportConnectHooks() = CrashReportConnectHooks();
        InitializeCrashReportContext(nullptr);
    }
    void TearDown() override
    {
        CleanupCrashReportContext(nullptr);
        GetCrashReportConnectHooks() = CrashReportConnectHooks();
        ResetCrashReportContextForTests();
        GetGraphicsCaps().ResetToDefaults();
        SetManagerPtr(kBuildSettingsSlot, nullptr);
        ResetEngineQueriesForTests();
        pal::SetDeviceFacts(nullptr);
        QuarnResetDeviceInfoForTests();
    }
    static void EngineHook(void* pointer) { EngineCallbacks::Get()[28].Invoke<void*>(pointer); }
    pal::FakeDeviceFacts m_Facts;
};

TEST_F(CrashReportContextTest, UnhandledExceptionTextsThroughTheBindingNullsAsEmptyTexts)
{
    platformscriptingtest::StartScripting();
    RegisterRuntimeBindings();
    ClearUnhandledManagedExceptionRecord();
    EXPECT_FALSE(CrashReportHasUnhandledException());
    typedef void (*Handler)(managed::String*, managed::String*, managed::String*);
    Handler handler = reinterpret_cast<Handler>(const_cast<void*>(managed::ResolveInternalCall(
        "QuarnEngine.UnhandledExceptionHandler::NativeUnhandledExceptionHandler", managed::InternalCallSignatureOf<Handler>())));
    managed::Ref<managed::String> message = managed::String::NewUTF8("it broke");
    managed::Ref<managed::String> empty = managed::String::NewUTF8("");
    handler(nullptr, message.Get(), empty.Get());
    EXPECT_TRUE(CrashReportHasUnhandledException());
    EXPECT_STREQ(CrashReportExceptionText(0), "");
    EXPECT_STREQ(CrashReportExceptionText(1), "it broke");
    EXPECT_STREQ(CrashReportExceptionText(2), "");
    EXPECT_STREQ(CrashReportExceptionText(3), "");
    ClearUnhandledManagedExceptionRecord();
}

TEST_F(CrashReportContextTest, GraphicsDeviceIsCopiedWhenTheCapabilitiesAreFinal)
{
    EXPECT_STREQ(CrashReportGraphicsDevice(), "");
    GetGraphicsCaps().rendererString = "llvmpipe (test)";
    EngineCallbacks::Get()[kGraphicsCapsReadyCallbacks].Invoke<>();
    EXPECT_STREQ(CrashReportGraphicsDevice(), "llvmpipe (test)");
    // A copy: later changes of the record do not reach the report until the next collection.
    GetGraphicsCaps().rendererString = "another";
    EXPECT_STREQ(CrashReportGraphicsDevice(), "llvmpipe (test)");
    // After clean-up the list no longer reaches the context.
    CleanupCrashReportContext(nullptr);
    EngineCallbacks::Get()[kGraphicsCapsReadyCallbacks].Invoke<>();
    EXPECT_STREQ(CrashReportGraphicsDevice(), "llvmpipe (test)");
}

// A report copying the texts on another thread while the hooks collect them again sees each
// text whole: the old one or the new one (the race shows under the thread sanitizer).
TEST_F(CrashReportContextTest, ACopyOnAnotherThreadSeesWholeTexts)
{
    const std::string first(200, 'a');
    const std::string second(300, 'b');
    std::latch start(2);
    std::atomic<bool> collecting{true};
    int torn = 0, copies = 0;
    std::thread report([&] {
        start.arrive_and_wait();
        do
        {
            const CrashReportContextCopy copy = CopyCrashReportContext();
            if (!copy.graphicsDevice.empty() && copy.graphicsDevice != first && copy.graphicsDevice != second)
                ++torn;
            ++copies;
        } while (collecting.load(std::memory_order_acquire));
    });
    start.arrive_and_wait();
    int marker = 0;
    for (int i = 0; i < 300; ++i)
    {
        GetGraphicsCaps().rendererString = (i % 2 == 0 ? first : second).c_str();
        EngineCallbacks::Get()[kGraphicsCapsReadyCallbacks].Invoke<>();
        EngineHook(&marker);
    }
    collecting.store(false, std::memory_order_release);
    report.join();
    EXPECT_EQ(torn, 0);
    EXPECT_GT(copies, 0);
    const CrashReportContextCopy last = CopyCrashReportContext();
    EXPECT_EQ(last.graphicsDevice, second);
    EXPECT_EQ(last.userData, &marker);
    EXPECT_EQ(last.deviceIdentifier, std::string(CrashReportDeviceIdentifier()));
}

TEST_F(CrashReportContextTest, EngineHookWithoutBuildOrConnectSettings)
{
    int marker = 0;
    EngineHook(&marker);
    EXPECT_STREQ(CrashReportBuildId(), "");
    EXPECT_STREQ(CrashReportCloudUserId(), "");
    EXPECT_EQ(CrashReportUserData(), &marker);
    EXPECT_EQ(std::string(CrashReportDeviceIdentifier()), std::string(GetDeviceUniqueIdentifier().c_str()));
    EXPECT_FALSE(std::string(CrashReportDeviceIdentifier()).empty());
}

TEST_F(CrashReportContextTest, EngineHookBuildIdAndConnectAnswers)
{
    BuildSettings* build = QUARN_NEW(BuildSettings, kMemBaseObject)(kMemBaseObject);
    build->buildGUID.data[0] = 0x12345678u;
    build->buildGUID.data[3] = 0xFu;
    SetManagerPtr(kBuildSettingsSlot, build);
    GetCrashReportConnectHooks().cloudUserId = [] { return "cloud-user-7"; };
    GetCrashReportConnectHooks().identifiersEnabled = [] { return false; };
    EngineHook(nullptr);
    EXPECT_STREQ(CrashReportBuildId(), "8765432100000000" "00000000f0000000");
    EXPECT_EQ(std::string(CrashReportBuildId()).size(), 32u);
    EXPECT_STREQ(CrashReportCloudUserId(), "cloud-user-7");
    EXPECT_STREQ(CrashReportDeviceIdentifier(), "unknown");
    EXPECT_EQ(CrashReportUserData(), nullptr);
    SetManagerPtr(kBuildSettingsSlot, nullptr);
    QUARN_DELETE(build, kMemBaseObject);
}
} // namespace crashreportcontexttests

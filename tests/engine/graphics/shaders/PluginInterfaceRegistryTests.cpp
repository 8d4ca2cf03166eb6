#include <gtest/gtest.h>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>
#include "engine/core/log/CallbackArray.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/testing/RecordingGfxDevice.h"
#include "engine/graphics/shaders/PluginExtensions.h"
#include "engine/graphics/shaders/PluginInterfaceRegistry.h"
#include "engine/graphics/shaders/ShaderKeywords.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"

// A native plug-in as it would be written against the engine's plug-in headers: plain
// functions, the published configuration interface, and state in globals. The engine sees
// it only through the function pointers it hands over.
namespace testplugin_detail
{
const uint64_t kMyInterfaceHigh = 0x1122334455667788ULL;
const uint64_t kMyInterfaceLow = 0x99AABBCCDDEEFF00ULL;

struct MyInterface
{
    int (*Answer)();
};
int MyAnswer()
{
    return 42;
}
MyInterface g_MyInterface = {&MyAnswer};

PluginInterfaceTable* g_Interfaces = nullptr;
QuarnGraphicsInterface* g_Graphics = nullptr;
std::vector<int32_t> g_DeviceEvents;
std::vector<int32_t> g_RenderersSeen;
int32_t g_FirstEventID = -1;
std::vector<std::pair<int32_t, void*>> g_RenderEvents;
int g_QueryCalls = 0;

void PluginDeviceEvent(int32_t eventType)
{
    g_DeviceEvents.push_back(eventType);
    g_RenderersSeen.push_back(g_Graphics->GetRenderer());
    if (eventType == 0)
        g_FirstEventID = g_Graphics->ReserveEventIDRange(4) - 4;
}

void PluginRenderingEvent(int32_t event, void* data)
{
    g_RenderEvents.push_back({event, data});
}

bool PluginRenderingQuery(int32_t query, int32_t)
{
    ++g_QueryCalls;
    return query == 16;
}

void PluginCompilerEvent(int32_t event, void* data)
{
    if (event != 0)
        return;
    IQuarnShaderCompilerExtPluginConfigure* configure = static_cast<IQuarnShaderCompilerExtPluginConfigure*>(data);
    configure->ReserveKeyword("TESTPLUGIN_KEYWORD");
    configure->ReserveKeyword("SPOT");
    configure->SetGPUProgramTypeMask(1u << 23);
    configure->SetShaderTypeMask(1u << 3);
}

void PluginLoad(PluginInterfaceTable* interfaces)
{
    g_Interfaces = interfaces;
    g_Graphics = static_cast<QuarnGraphicsInterface*>(
        interfaces->GetInterfaceSplit(0x7CBA0A9CA4DDB544ULL, 0x8C5AD4926EB17B11ULL));
    interfaces->RegisterInterfaceSplit(kMyInterfaceHigh, kMyInterfaceLow, &g_MyInterface);
    g_Graphics->RegisterDeviceEventCallback(&PluginDeviceEvent);
}

void PluginUnload()
{
    g_Graphics->UnregisterDeviceEventCallback(&PluginDeviceEvent);
    g_Graphics = nullptr;
}
} // namespace testplugin_detail

namespace pluginregistry_tests
{
std::vector<std::string> g_Order;
void CallbackA(int32_t event)
{
    g_Order.push_back("A" + std::to_string(event));
}
void CallbackB(int32_t event)
{
    g_Order.push_back("B" + std::to_string(event));
}
void CallbackC(int32_t event)
{
    g_Order.push_back("C" + std::to_string(event));
}

std::vector<std::string> g_ExtensionCalls;
bool g_QueryAnswer = false;
void ExtensionEventFirst(int32_t event, void* data)
{
    g_ExtensionCalls.push_back("first " + std::to_string(event) + (data != nullptr ? " data" : " null"));
}
void ExtensionEventSecond(int32_t event, void*)
{
    g_ExtensionCalls.push_back("second " + std::to_string(event));
}
bool ExtensionQuery(int32_t query, int32_t mode)
{
    g_ExtensionCalls.push_back("query " + std::to_string(query) + " mode " + std::to_string(mode));
    return g_QueryAnswer;
}
bool ExtensionQueryTrue(int32_t, int32_t)
{
    g_ExtensionCalls.push_back("true");
    return true;
}

// A fresh registry, empty extension lists, no device-event callbacks, fresh keywords.
class PluginRegistryTest : public graphics_tests::GfxTest
{
protected:
    void SetUp() override
    {
        graphics_tests::GfxTest::SetUp();
        Reset();
    }
    void TearDown() override
    {
        Reset();
        graphics_tests::GfxTest::TearDown();
    }
    static void Reset()
    {
        PluginInterfaceRegistry::Destroy();
        PluginInterfaceRegistry::Create();
        PluginExtensions::Clear();
        ShaderKeywords::Cleanup();
        ShaderKeywords::Initialize();
        CallbackArray& callbacks = GetGraphicsDeviceEventCallbacks();
        while (callbacks.GetCount() > 0)
            callbacks.UnregisterRaw(callbacks.GetEntry(0).function, callbacks.GetEntry(0).userData);
        g_Order.clear();
        g_ExtensionCalls.clear();
        g_QueryAnswer = false;
    }
    // A recording device as the global device.
    static RecordingGfxDevice* InstallRecordingDevice()
    {
        GfxPlatformFunctions platform;
        platform.getSelectedRenderingAPI = [] { return 3; };
        SetGfxPlatformFunctions(platform);
        RegisterGLESDeviceFactory([](int32_t renderer) -> GfxDevice*
                                  { return QUARN_NEW(RecordingGfxDevice, kMemGfxDevice)(renderer); });
        return static_cast<RecordingGfxDevice*>(InitializeGfxDevice(0));
    }
};

TEST_F(PluginRegistryTest, IdentifiersAreInsertedOnceAndFoundWholeOrSplit)
{
    PluginInterfaceTable* table = PluginInterfaceRegistry::GetPluginInterfaces();
    EXPECT_EQ(PluginInterfaceRegistry::GetInterfaceCount(), 1); // the graphics interface
    EXPECT_EQ(table->GetInterfaceSplit(kQuarnGraphicsInterfaceGUIDHigh, kQuarnGraphicsInterfaceGUIDLow),
              GetQuarnGraphicsInterface());

    int first = 0, second = 0, other = 0;
    table->RegisterInterface(PluginInterfaceGUID{5, 9}, &first);
    table->RegisterInterfaceSplit(5, 9, &second);
    table->RegisterInterface(PluginInterfaceGUID{5, 9}, nullptr);
    EXPECT_EQ(table->GetInterface(PluginInterfaceGUID{5, 9}), &first);
    EXPECT_EQ(table->GetInterfaceSplit(5, 9), &first);
    // The halves are compared as unsigned values, high first: neighbours stay apart.
    table->RegisterInterfaceSplit(0xFFFFFFFFFFFFFFFFULL, 0, &other);
    table->RegisterInterfaceSplit(9, 5, &second);
    EXPECT_EQ(table->GetInterfaceSplit(9, 5), &second);
    EXPECT_EQ(table->GetInterfaceSplit(0xFFFFFFFFFFFFFFFFULL, 0), &other);
    EXPECT_EQ(table->GetInterfaceSplit(0, 0xFFFFFFFFFFFFFFFFULL), nullptr);
    EXPECT_EQ(table->GetInterfaceSplit(5, 10), nullptr);
    EXPECT_EQ(PluginInterfaceRegistry::GetInterfaceCount(), 4);

    // Destroyed with the runtime: lookups answer null, registrations are dropped; a new
    // registry holds the graphics interface again.
    PluginInterfaceRegistry::Destroy();
    EXPECT_FALSE(PluginInterfaceRegistry::Exists());
    EXPECT_EQ(table->GetInterfaceSplit(5, 9), nullptr);
    table->RegisterInterfaceSplit(5, 9, &first);
    PluginInterfaceRegistry::Create();
    EXPECT_EQ(table->GetInterfaceSplit(5, 9), nullptr);
    EXPECT_EQ(table->GetInterfaceSplit(kQuarnGraphicsInterfaceGUIDHigh, kQuarnGraphicsInterfaceGUIDLow),
              GetQuarnGraphicsInterface());
}

TEST_F(PluginRegistryTest, DeviceEventCallbacksKeepTheirOrderAndTheArrayHasRoomFor65)
{
    QuarnGraphicsInterface* graphics = GetQuarnGraphicsInterface();
    graphics->RegisterDeviceEventCallback(nullptr);
    EXPECT_EQ(GetGraphicsDeviceEventCallbacks().GetCount(), 0u);
    graphics->RegisterDeviceEventCallback(&CallbackA);
    graphics->RegisterDeviceEventCallback(&CallbackB);
    graphics->RegisterDeviceEventCallback(&CallbackC);
    graphics->RegisterDeviceEventCallback(&CallbackB);
    graphics->UnregisterDeviceEventCallback(&CallbackB); // the first B only
    graphics->UnregisterDeviceEventCallback(nullptr);
    DispatchGraphicsDeviceEvent(kGfxRendererGLES3, 0);
    EXPECT_EQ(g_Order, (std::vector<std::string>{"A0", "C0", "B0"}));
    EXPECT_EQ(graphics->GetRenderer(), kGfxRendererGLES3);
    g_Order.clear();
    // Destruction reaches the callbacks and keeps the renderer type of the creation.
    DispatchGraphicsDeviceEvent(kGfxRendererMetal, 1);
    EXPECT_EQ(g_Order, (std::vector<std::string>{"A1", "C1", "B1"}));
    EXPECT_EQ(graphics->GetRenderer(), kGfxRendererGLES3);
    EXPECT_EQ(GetPluginRendererType(), kGfxRendererGLES3);

    graphics_tests::GfxLogCapture capture;
    while (GetGraphicsDeviceEventCallbacks().GetCount() < CallbackArray::kMaxCallback)
        graphics->RegisterDeviceEventCallback(&CallbackA);
    EXPECT_TRUE(graphics_tests::GfxLogCapture::Entries().empty());
    graphics->RegisterDeviceEventCallback(&CallbackC);
    ASSERT_EQ(graphics_tests::GfxLogCapture::Entries().size(), 1u);
    EXPECT_EQ(graphics_tests::GfxLogCapture::Entries()[0].message,
              "Callback registration failed. Increase kMaxCallback.");
    EXPECT_EQ(graphics_tests::GfxLogCapture::Entries()[0].mode, kLogModeError);
    EXPECT_EQ(GetGraphicsDeviceEventCallbacks().GetCount(), uint32_t(CallbackArray::kMaxCallback));
    g_Order.clear();
    DispatchGraphicsDeviceEvent(kGfxRendererGLES3, 1);
    EXPECT_EQ(std::count(g_Order.begin(), g_Order.end(), "C1"), 1); // the refused one is absent
}

TEST_F(PluginRegistryTest, EventIDRangesAreReservedAtomically)
{
    QuarnGraphicsInterface* graphics = GetQuarnGraphicsInterface();
    const int32_t a = graphics->ReserveEventIDRange(3);
    const int32_t b = graphics->ReserveEventIDRange(3);
    EXPECT_EQ(b - a, 3);
    EXPECT_EQ(graphics->ReserveEventIDRange(0), b);

    const int kThreads = 8;
    const int kEach = 2000;
    std::vector<std::vector<int32_t>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (int i = 0; i < kEach; ++i)
                    got[t].push_back(ReserveEventIDRange(2));
            });
    for (std::thread& thread : threads)
        thread.join();
    std::set<int32_t> distinct;
    for (const std::vector<int32_t>& values : got)
        distinct.insert(values.begin(), values.end());
    EXPECT_EQ(distinct.size(), size_t(kThreads * kEach));
    EXPECT_EQ(*distinct.begin(), b + 2);
    EXPECT_EQ(*distinct.rbegin(), b + 2 * kThreads * kEach);
    for (int32_t value : distinct)
        EXPECT_EQ((value - b) % 2, 0);
}

TEST_F(PluginRegistryTest, QueryModesOverTheRenderingExtensions)
{
    for (int32_t mode : {0, 1, 2, 3, -1})
        EXPECT_FALSE(PluginExtensions::Query(16, mode)) << mode;
    EXPECT_TRUE(g_ExtensionCalls.empty());

    PluginExtensions::AddRenderingExtension(nullptr, nullptr, &ExtensionQuery);
    EXPECT_TRUE(PluginExtensions::Query(4, 0));
    EXPECT_FALSE(PluginExtensions::Query(4, 1));
    EXPECT_FALSE(PluginExtensions::Query(4, 2));
    EXPECT_FALSE(PluginExtensions::Query(4, 3));
    EXPECT_EQ(g_ExtensionCalls, (std::vector<std::string>{"query 4 mode 0", "query 4 mode 1", "query 4 mode 2"}));

    // With one extension answering true: any -> true, none -> false, all -> asked, false.
    PluginExtensions::AddRenderingExtension(nullptr, nullptr, nullptr); // no query function
    PluginExtensions::AddRenderingExtension(nullptr, nullptr, &ExtensionQueryTrue);
    g_ExtensionCalls.clear();
    EXPECT_TRUE(PluginExtensions::Query(32, 1));
    EXPECT_FALSE(PluginExtensions::Query(32, 0));
    g_ExtensionCalls.clear();
    EXPECT_FALSE(PluginExtensions::Query(32, 2));
    EXPECT_EQ(g_ExtensionCalls, (std::vector<std::string>{"query 32 mode 2", "true"}));
}

TEST_F(PluginRegistryTest, EventsReachTheExtensionsDirectlyAndThroughTheDevice)
{
    int payload = 0;
    PluginExtensions::AddRenderingExtension(nullptr, &ExtensionEventFirst, nullptr);
    PluginExtensions::AddRenderingExtension(nullptr, nullptr, &ExtensionQuery);
    PluginExtensions::AddRenderingExtension(nullptr, &ExtensionEventSecond, nullptr);
    PluginExtensions::SendEvent(3, &payload);
    EXPECT_EQ(g_ExtensionCalls, (std::vector<std::string>{"first 3 data", "second 3"}));

    // No device: nothing is sent.
    g_ExtensionCalls.clear();
    PluginExtensions::SendEventOnRenderThread(&payload);
    EXPECT_TRUE(g_ExtensionCalls.empty());

    RecordingGfxDevice* device = InstallRecordingDevice();
    ASSERT_NE(device, nullptr);
    device->ClearCalls();
    PluginExtensions::SendEventOnRenderThread(&payload);
    EXPECT_EQ(device->CountCalls("CallPluginEventWithData"), 2);
    EXPECT_EQ(g_ExtensionCalls, (std::vector<std::string>{"first 0 data", "second 0"}));
    g_ExtensionCalls.clear();
    PluginExtensions::SendEventOnRenderThread(nullptr, 5);
    EXPECT_EQ(g_ExtensionCalls, (std::vector<std::string>{"first 5 null", "second 5"}));
}

TEST_F(PluginRegistryTest, ConfigurationReservesKeywordsAndTypeMasks)
{
    QuarnShaderCompilerExtPluginConfigure& configure = PluginExtensions::GetConfiguration();
    configure.ReserveKeyword("RESERVED_A");
    configure.ReserveKeyword("RESERVED_A");
    configure.ReserveKeyword(nullptr);
    EXPECT_EQ(configure.GetReservedKeywords().Count(), 1);
    const int reserved = ShaderKeywords::GetKeywordIndex("RESERVED_A");
    EXPECT_TRUE(configure.GetReservedKeywords().IsEnabled(reserved));

    ShaderKeywordSet uses, other;
    ShaderKeywordSet::FromString("SPOT RESERVED_A", uses);
    ShaderKeywordSet::FromString("SPOT POINT", other);
    EXPECT_TRUE(PluginExtensions::UsesReservedKeyword(uses));
    EXPECT_FALSE(PluginExtensions::UsesReservedKeyword(other));
    EXPECT_FALSE(PluginExtensions::UsesReservedKeyword(ShaderKeywordSet()));

    configure.SetGPUProgramTypeMask(0x1);
    configure.SetGPUProgramTypeMask(0x4);
    configure.SetShaderTypeMask(0x8);
    EXPECT_EQ(configure.GetGPUProgramTypeMask(), 0x5u);
    EXPECT_EQ(configure.GetShaderTypeMask(), 0x8u);
    // The configuration alone answers no type question: the entries' masks do.
    EXPECT_FALSE(PluginExtensions::HandlesGPUProgramType(0));
    EXPECT_FALSE(PluginExtensions::HandlesShaderType(3));
}

TEST_F(PluginRegistryTest, APlugInOfPlainFunctionsUsesTheGraphicsInterface)
{
    using namespace testplugin_detail;
    g_DeviceEvents.clear();
    g_RenderersSeen.clear();
    g_RenderEvents.clear();
    g_QueryCalls = 0;
    const int32_t before = ReserveEventIDRange(0);

    PluginLoad(PluginInterfaceRegistry::GetPluginInterfaces());
    ASSERT_NE(g_Graphics, nullptr);
    // Its own interface is there for the engine and for other plug-ins.
    MyInterface* mine = static_cast<MyInterface*>(
        PluginInterfaceRegistry::GetInterface(PluginInterfaceGUID{kMyInterfaceHigh, kMyInterfaceLow}));
    ASSERT_EQ(mine, &g_MyInterface);
    EXPECT_EQ(mine->Answer(), 42);

    // The back end reports the new device: the plug-in hears it with the renderer type and
    // reserves its event ids there.
    DispatchGraphicsDeviceEvent(kGfxRendererMetal, 0);
    EXPECT_EQ(g_DeviceEvents, (std::vector<int32_t>{0}));
    EXPECT_EQ(g_RenderersSeen, (std::vector<int32_t>{kGfxRendererMetal}));
    EXPECT_EQ(g_FirstEventID, before);
    EXPECT_EQ(ReserveEventIDRange(0), before + 4);

    // As a rendering extension it answers queries and receives events.
    PluginExtensions::AddRenderingExtension(&g_MyInterface, &PluginRenderingEvent, &PluginRenderingQuery);
    EXPECT_TRUE(PluginExtensions::Query(16, 1));
    EXPECT_FALSE(PluginExtensions::Query(4, 1));
    EXPECT_EQ(g_QueryCalls, 2);
    int record = 7;
    PluginExtensions::SendEvent(g_FirstEventID + 1, &record);
    ASSERT_EQ(g_RenderEvents.size(), 1u);
    EXPECT_EQ(g_RenderEvents[0].first, g_FirstEventID + 1);
    EXPECT_EQ(g_RenderEvents[0].second, &record);

    // As a shader-compiler extension it configures through the virtual table.
    PluginExtensions::AddShaderCompilerExtension(&g_MyInterface, &PluginCompilerEvent);
    ASSERT_EQ(PluginExtensions::GetShaderCompilerExtensionCount(), 1);
    EXPECT_EQ(PluginExtensions::GetShaderCompilerExtension(0)->gpuProgramTypeMask, 1u << 23);
    EXPECT_EQ(PluginExtensions::GetShaderCompilerExtension(0)->shaderTypeMask, 1u << 3);
    EXPECT_TRUE(PluginExtensions::HandlesGPUProgramType(23));
    EXPECT_TRUE(PluginExtensions::HandlesGPUProgramType(23 + 32)); // the type mod 32
    EXPECT_FALSE(PluginExtensions::HandlesGPUProgramType(3));
    EXPECT_TRUE(PluginExtensions::HandlesShaderType(3));
    EXPECT_FALSE(PluginExtensions::HandlesShaderType(23));
    ShaderKeywordSet keywords;
    ShaderKeywordSet::FromString("TESTPLUGIN_KEYWORD", keywords);
    EXPECT_TRUE(PluginExtensions::UsesReservedKeyword(keywords));
    EXPECT_EQ(PluginExtensions::GetConfiguration().GetReservedKeywords().Count(), 2);

    // A second extension adds its own masks; the first keeps its entry.
    PluginExtensions::AddShaderCompilerExtension(nullptr, nullptr);
    EXPECT_EQ(PluginExtensions::GetShaderCompilerExtension(1)->gpuProgramTypeMask, 0u);
    EXPECT_EQ(PluginExtensions::GetConfiguration().GetGPUProgramTypeMask(), 1u << 23);

    // Device destruction, then the plug-in unloads and hears nothing more.
    DispatchGraphicsDeviceEvent(kGfxRendererMetal, 1);
    PluginUnload();
    DispatchGraphicsDeviceEvent(kGfxRendererGLES2, 0);
    EXPECT_EQ(g_DeviceEvents, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(g_RenderersSeen, (std::vector<int32_t>{kGfxRendererMetal, kGfxRendererMetal}));
}
} // namespace pluginregistry_tests

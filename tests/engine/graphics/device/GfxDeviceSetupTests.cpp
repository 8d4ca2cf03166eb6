#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <thread>
#include <vector>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/CommandLine.h"
#include "engine/graphics/device/testing/RecordingGfxDevice.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/settings/PlayerSettings.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"

namespace gfxdevicesetup_tests
{
using graphics_tests::GfxLogCapture;
using graphics_tests::GfxTest;

// What the fakes saw during one InitializeGfxDevice.
struct Seen
{
    std::vector<std::string> events;
    std::vector<int32_t> factoryRenderers;
    std::vector<uint32_t> clientFlags;
    int32_t api = 0;
    int32_t processors = 4;
    int32_t osVersion = 0;
    bool clientHook = true;
};
Seen g_Seen;

GfxDevice* MakeRecorder(int32_t renderer)
{
    g_Seen.factoryRenderers.push_back(renderer);
    return QUARN_NEW(RecordingGfxDevice, kMemGfxDevice)(renderer);
}

GfxDevice* MakeClient(int32_t renderer, uint32_t flags)
{
    g_Seen.clientFlags.push_back(flags);
    return QUARN_NEW(RecordingGfxDevice, kMemGfxDevice)(renderer);
}

void BeforeCreation()
{
    g_Seen.events.push_back("before");
}

void CapsReady()
{
    g_Seen.events.push_back("caps");
}

class GfxDeviceSetup : public GfxTest
{
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        g_Seen = Seen();
        SetArgs({});
        GfxPlatformFunctions platform;
        platform.getSelectedRenderingAPI = [] { return g_Seen.api; };
        platform.getProcessorCount = [] { return g_Seen.processors; };
        platform.getOSVersion = [] { return g_Seen.osVersion; };
        platform.notifyGfxInited = [] { g_Seen.events.push_back("inited"); };
        SetGfxPlatformFunctions(platform);
        GfxModuleHooks hooks;
        hooks.createClientDevice = &MakeClient;
        hooks.createRenderBufferIdMap = [] { g_Seen.events.push_back("bufferIdMap"); };
        hooks.destroyRenderBufferIdMap = [] { g_Seen.events.push_back("~bufferIdMap"); };
        hooks.setActiveRenderTexture = [](void* rt, int mip, int face, int slice, uint32_t flags) {
            if (rt == nullptr && mip == 0 && face == -1 && slice == 0 && flags == 0)
                g_Seen.events.push_back("backbuffer");
        };
        SetGfxModuleHooks(hooks);
        RegisterGLESDeviceFactory(&MakeRecorder);
        RegisterMetalDeviceFactory(&MakeRecorder);
        EngineCallbacks::Get()[kBeforeGfxDeviceCreationCallbacks].Register(&BeforeCreation);
        EngineCallbacks::Get()[kGraphicsCapsReadyCallbacks].Register(&CapsReady);
        PlayerLoopCallbacks[kGraphicsDeviceUpdate] = nullptr;
    }
    void TearDown() override
    {
        EngineCallbacks::Get()[kBeforeGfxDeviceCreationCallbacks].Unregister(&BeforeCreation);
        EngineCallbacks::Get()[kGraphicsCapsReadyCallbacks].Unregister(&CapsReady);
        PlayerLoopCallbacks[kGraphicsDeviceUpdate] = nullptr;
        GfxTest::TearDown(); // also forgets the arguments, which die with the fixture
    }
    // The arguments must outlive their use: they are kept in the fixture.
    void SetArgs(std::vector<std::string> args)
    {
        m_Args = std::move(args);
        m_Args.insert(m_Args.begin(), "client");
        m_Argv.clear();
        for (const std::string& a : m_Args)
            m_Argv.push_back(a.c_str());
        SetupCommandLine(int(m_Argv.size()), m_Argv.data());
        ReadGfxThreadingOptions();
    }

    std::vector<std::string> m_Args;
    std::vector<const char*> m_Argv;
};

TEST_F(GfxDeviceSetup, ThreadingOptionsFirstFoundCounts)
{
    struct Case
    {
        std::vector<std::string> args;
        GfxThreadingMode mode;
    };
    const Case cases[] = {
        {{}, kGfxThreadingModeAutomatic},
        {{"-force-gfx-mt"}, kGfxThreadingModeMultiThreaded},
        {{"-force-gfx-st"}, kGfxThreadingModeSingleThreaded},
        {{"-FORCE-GFX-DIRECT"}, kGfxThreadingModeDirect},
        {{"-force-gfx-mt", "-force-gfx-st"}, kGfxThreadingModeSingleThreaded},
        {{"-force-gfx-mt", "-force-gfx-direct", "-force-gfx-st"}, kGfxThreadingModeDirect},
    };
    for (const Case& c : cases)
    {
        SetGfxThreadingMode(kGfxThreadingModeAutomatic);
        SetArgs(c.args);
        EXPECT_EQ(GetGfxThreadingMode(), c.mode) << (c.args.empty() ? "" : c.args[0]);
    }
    // Without an option the mode keeps its value.
    SetGfxThreadingMode(kGfxThreadingModeSingleThreaded);
    SetArgs({"-other"});
    EXPECT_EQ(GetGfxThreadingMode(), kGfxThreadingModeSingleThreaded);
}

TEST_F(GfxDeviceSetup, CreationFlagsForEachRendererAndThreadingOption)
{
    struct Case
    {
        int32_t renderer;
        GfxThreadingMode mode;
        int32_t processors;
        uint32_t flags;
    };
    const Case cases[] = {
        // OpenGL ES goes behind the recorder only when a threading mode asks for it; the
        // automatic choice keeps it direct (the threaded bit is still computed).
        {8, kGfxThreadingModeDirect, 4, 0x5},         {8, kGfxThreadingModeMultiThreaded, 4, 0x1},
        {8, kGfxThreadingModeSingleThreaded, 4, 0x0}, {8, kGfxThreadingModeAutomatic, 4, 0x5},
        {8, kGfxThreadingModeDirect, 1, 0x4},         {8, kGfxThreadingModeMultiThreaded, 1, 0x1},
        {8, kGfxThreadingModeSingleThreaded, 1, 0x0}, {8, kGfxThreadingModeAutomatic, 1, 0x4},
        {11, kGfxThreadingModeDirect, 4, 0x5},        {11, kGfxThreadingModeMultiThreaded, 4, 0x1},
        {11, kGfxThreadingModeSingleThreaded, 4, 0x0}, {11, kGfxThreadingModeAutomatic, 4, 0x5},
        {11, kGfxThreadingModeAutomatic, 1, 0x4},
        // Desktop OpenGL never runs behind it.
        {17, kGfxThreadingModeMultiThreaded, 4, 0x5}, {17, kGfxThreadingModeSingleThreaded, 1, 0x4},
        // Metal runs behind the recorder unless direct.
        {16, kGfxThreadingModeDirect, 4, 0x5},         {16, kGfxThreadingModeMultiThreaded, 4, 0x1},
        {16, kGfxThreadingModeSingleThreaded, 4, 0x0}, {16, kGfxThreadingModeAutomatic, 4, 0x1},
        {16, kGfxThreadingModeDirect, 1, 0x4},         {16, kGfxThreadingModeMultiThreaded, 1, 0x1},
        {16, kGfxThreadingModeSingleThreaded, 1, 0x0}, {16, kGfxThreadingModeAutomatic, 1, 0x0},
        {4, kGfxThreadingModeAutomatic, 1, 0x4},
    };
    for (const Case& c : cases)
    {
        SetGfxThreadingMode(c.mode);
        g_Seen.processors = c.processors;
        EXPECT_EQ(ComputeGfxDeviceCreationFlags(c.renderer, 0), c.flags)
            << "renderer " << c.renderer << " mode " << c.mode << " processors " << c.processors;
    }
    // A non-interactive run is never threaded automatically.
    SetArgs({"-batchmode"});
    g_Seen.processors = 8;
    EXPECT_EQ(ComputeGfxDeviceCreationFlags(16, 0), 0u);
    EXPECT_EQ(ComputeGfxDeviceCreationFlags(16, kGfxCreateSecondary), uint32_t(kGfxCreateSecondary));
    const int32_t apis[][2] = {{2, 8}, {3, 11}, {4, 16}, {0, 4}, {1, 4}, {5, 4}};
    for (const auto& a : apis)
        EXPECT_EQ(GfxRendererForPlatformAPI(a[0]), a[1]);
}

TEST_F(GfxDeviceSetup, OpenGLESDeviceIsDirectAndPublishedWithoutAThreadingOption)
{
    SetArgs({});
    g_Seen.api = 2;
    GfxDevice* device = InitializeGfxDevice(0);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(g_Seen.factoryRenderers, std::vector<int32_t>{8});
    EXPECT_TRUE(g_Seen.clientFlags.empty());
    EXPECT_EQ(GetGfxDevice(), device);
    EXPECT_EQ(GetRealGfxDevice(), device);
    EXPECT_TRUE(IsGfxDevice());
    EXPECT_NE(GetTextureIdMap(), nullptr);
    EXPECT_EQ(PlayerLoopCallbacks[kGraphicsDeviceUpdate], &GfxDeviceFrameHook);
    EXPECT_EQ(g_Seen.events, (std::vector<std::string>{"before", "caps", "bufferIdMap", "backbuffer", "inited"}));

    GetGraphicsCaps().rendererString = "Test Renderer";
    DestroyGfxDevice();
    EXPECT_FALSE(IsGfxDevice());
    EXPECT_EQ(GetTextureIdMap(), nullptr);
    EXPECT_TRUE(GetGraphicsCaps().rendererString.empty());
    DestroyGfxDevice(); // twice is harmless
    EXPECT_EQ(g_Seen.events.back(), "~bufferIdMap");
    EXPECT_EQ(std::count(g_Seen.events.begin(), g_Seen.events.end(), "~bufferIdMap"), 1);

    // The player settings ask the device layer whether a device exists; other hooks are kept.
    const PlayerSettingsHooks saved = GetPlayerSettingsHooks();
    PlayerSettingsHooks withCursor = saved;
    withCursor.setDefaultCursor = [](Object*, const Vector2f&) {};
    SetPlayerSettingsHooks(withCursor);
    InstallGfxPlayerSettingsHooks();
    ASSERT_NE(GetPlayerSettingsHooks().hasGraphicsDevice, nullptr);
    EXPECT_EQ(GetPlayerSettingsHooks().setDefaultCursor, withCursor.setDefaultCursor);
    EXPECT_FALSE(GetPlayerSettingsHooks().hasGraphicsDevice());
    ASSERT_NE(InitializeGfxDevice(0), nullptr);
    EXPECT_TRUE(GetPlayerSettingsHooks().hasGraphicsDevice());
    DestroyGfxDevice();
    SetPlayerSettingsHooks(saved);
}

TEST_F(GfxDeviceSetup, MetalRecorderFlagsUnderEachOption)
{
    struct Case
    {
        std::vector<std::string> args;
        int32_t processors;
        std::vector<uint32_t> clientFlags;
        std::vector<int32_t> factory;
    };
    const Case cases[] = {
        {{}, 4, {0x1}, {}},                    // threaded recorder
        {{}, 1, {0x0}, {}},                    // single processor: unthreaded recorder
        {{"-force-gfx-st"}, 4, {0x0}, {}},     // recorder without a worker thread
        {{"-force-gfx-mt"}, 1, {0x1}, {}},     // forced thread
        {{"-force-gfx-direct"}, 4, {}, {16}},  // Metal without a recorder
    };
    for (const Case& c : cases)
    {
        g_Seen = Seen();
        g_Seen.api = 4;
        g_Seen.processors = c.processors;
        SetGfxThreadingMode(kGfxThreadingModeAutomatic);
        SetArgs(c.args);
        GfxDevice* device = InitializeGfxDevice(0);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->GetRenderer(), kGfxRendererMetal);
        EXPECT_EQ(g_Seen.clientFlags, c.clientFlags) << (c.args.empty() ? "" : c.args[0]) << c.processors;
        EXPECT_EQ(g_Seen.factoryRenderers, c.factory);
        DestroyGfxDevice();
    }
}

TEST_F(GfxDeviceSetup, OpenGLESRecorderFlagsUnderEachOption)
{
    struct Case
    {
        std::vector<std::string> args;
        int32_t api;
        std::vector<uint32_t> clientFlags;
        std::vector<int32_t> factory;
    };
    const Case cases[] = {
        {{}, 2, {}, {8}},                      // automatic: direct
        {{"-force-gfx-mt"}, 2, {0x1}, {}},     // threaded recorder in front of GLES 2
        {{"-force-gfx-st"}, 3, {0x0}, {}},     // recorder without a worker thread, GLES 3
        {{"-force-gfx-direct"}, 3, {}, {11}},
    };
    for (const Case& c : cases)
    {
        g_Seen = Seen();
        g_Seen.api = c.api;
        SetGfxThreadingMode(kGfxThreadingModeAutomatic);
        SetArgs(c.args);
        GfxDevice* device = InitializeGfxDevice(0);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(g_Seen.clientFlags, c.clientFlags) << (c.args.empty() ? "" : c.args[0]);
        EXPECT_EQ(g_Seen.factoryRenderers, c.factory) << (c.args.empty() ? "" : c.args[0]);
        DestroyGfxDevice();
    }
}

TEST_F(GfxDeviceSetup, FailuresPublishNothing)
{
    // No recorder installed: a recorder request yields no device and state 0.
    SetGfxModuleHooks(GfxModuleHooks());
    SetGfxThreadingState(1);
    g_Seen.api = 4;
    EXPECT_EQ(InitializeGfxDevice(0), nullptr);
    EXPECT_EQ(GetGfxThreadingState(), 0);
    EXPECT_FALSE(IsGfxDevice());
    EXPECT_EQ(GetTextureIdMap(), nullptr);
    EXPECT_EQ(g_Seen.events, std::vector<std::string>{"before"});

    // No API: renderer 4 has no factory.
    g_Seen.events.clear();
    g_Seen.api = 0;
    EXPECT_EQ(InitializeGfxDevice(0), nullptr);
    EXPECT_TRUE(g_Seen.factoryRenderers.empty());
    EXPECT_EQ(PlayerLoopCallbacks[kGraphicsDeviceUpdate], nullptr);

    // Renderers outside the factory's range.
    const int32_t refused[] = {0, 4, 7, 9, 10, 12, 15, 18, 22};
    for (int32_t r : refused)
        EXPECT_EQ(CreateRealGfxDevice(r, 0), nullptr) << r;
    EXPECT_TRUE(g_Seen.factoryRenderers.empty());
}

TEST_F(GfxDeviceSetup, SecondaryDeviceOnlyFinishesTheCaps)
{
    g_Seen.api = 3;
    GfxDevice* device = InitializeGfxDevice(kGfxCreateSecondary);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(g_Seen.events, (std::vector<std::string>{"caps", "inited"}));
    EXPECT_FALSE(IsGfxDevice());
    EXPECT_EQ(GetTextureIdMap(), nullptr);
    QuarnDeleteObject(device, kMemGfxDevice);
}

TEST_F(GfxDeviceSetup, MetalRefusedOnTheTwoDesktopVersions)
{
    GfxLogCapture log;
    const char* kMessage = "Metal support disabled for macOS versions 10.12.2 and 10.12.3\n";
    g_Seen.osVersion = 101202;
    EXPECT_EQ(CreateRealGfxDevice(16, 0), nullptr);
    EXPECT_EQ(GfxLogCapture::Count(kMessage), 1);
    g_Seen.osVersion = 101203;
    SetArgs({"-batchmode"});
    EXPECT_EQ(CreateRealGfxDevice(16, 0), nullptr);
    EXPECT_EQ(GfxLogCapture::Count(kMessage), 1); // interactive runs only
    EXPECT_TRUE(g_Seen.factoryRenderers.empty());

    SetArgs({"-force-metal"});
    GfxDevice* forced = CreateRealGfxDevice(16, 0);
    ASSERT_NE(forced, nullptr);
    QuarnDeleteObject(forced, kMemGfxDevice);
    g_Seen.osVersion = 101300;
    SetArgs({});
    GfxDevice* other = CreateRealGfxDevice(16, 0);
    ASSERT_NE(other, nullptr);
    QuarnDeleteObject(other, kMemGfxDevice);
    EXPECT_EQ(g_Seen.factoryRenderers, (std::vector<int32_t>{16, 16}));
}

TEST_F(GfxDeviceSetup, GraphicsJobsOptionValues)
{
    struct Case
    {
        const char* value;
        bool enabled;
        int32_t mode;
    };
    const Case cases[] = {
        {"native", true, 0}, {"legacy", true, 1}, {"off", false, 5},      {"nativex", true, 5},
        {"legacy2", true, 5}, {"", true, 5},      {"OFF", true, 5},       {"of", true, 5},
    };
    for (const Case& c : cases)
    {
        bool enabled = !c.enabled;
        int32_t mode = 5;
        ApplyGfxJobsOptionValue(c.value, enabled, mode);
        EXPECT_EQ(enabled, c.enabled) << c.value;
        EXPECT_EQ(mode, c.mode) << c.value;
    }
}

TEST_F(GfxDeviceSetup, RealDeviceThreadOwnership)
{
    bool ownerElsewhere = false;
    std::thread([&ownerElsewhere] { ownerElsewhere = IsRealGfxDeviceThreadOwner(); }).join();
    EXPECT_TRUE(ownerElsewhere); // no real device: everyone owns it
    EXPECT_TRUE(IsRealGfxDeviceThreadOwner());

    GfxDevice* real = QUARN_NEW(RecordingGfxDevice, kMemGfxDevice)(16);
    bool ownerOnWorker = false;
    std::thread([real, &ownerOnWorker] {
        SetRealGfxDevice(real);
        ownerOnWorker = IsRealGfxDeviceThreadOwner();
    }).join();
    EXPECT_TRUE(ownerOnWorker);
    EXPECT_FALSE(IsRealGfxDeviceThreadOwner());
    EXPECT_EQ(GetRealGfxDevice(), real);
    EXPECT_EQ(GetGfxDevice(), nullptr);
    SetRealGfxDeviceThreadOwnership();
    EXPECT_TRUE(IsRealGfxDeviceThreadOwner());
    DestroyRealGfxDevice();
    EXPECT_EQ(GetRealGfxDevice(), nullptr);
    DestroyRealGfxDevice();
}

class UnmanagedFrameDevice : public RecordingGfxDevice
{
public:
    explicit UnmanagedFrameDevice(int32_t renderer) : RecordingGfxDevice(renderer) {}
    bool ManagesOwnFrameEnd() const override { return false; }
};

TEST_F(GfxDeviceSetup, FrameHookSyncsAndSignalsOnlyWhenTheDeviceAsks)
{
    GfxModuleHooks hooks = GetGfxModuleHooks();
    hooks.advanceDynamicVBOFrame = [] {
        static uint32_t frame = 40;
        return frame++;
    };
    SetGfxModuleHooks(hooks);
    g_Seen.api = 2;
    RegisterGLESDeviceFactory([](int32_t renderer) -> GfxDevice* {
        return QUARN_NEW(UnmanagedFrameDevice, kMemGfxDevice)(renderer);
    });
    RecordingGfxDevice* device = static_cast<RecordingGfxDevice*>(InitializeGfxDevice(0));
    ASSERT_NE(device, nullptr);
    device->ClearCalls();
    PlayerLoopCallbacks[kGraphicsDeviceUpdate]();
    PlayerLoopCallbacks[kGraphicsDeviceUpdate]();
    EXPECT_EQ(device->CountCalls("SyncGraphicsJobs"), 2);
    EXPECT_STREQ(device->LastCallOf("SignalDynamicVBOFrame").c_str(), "SignalDynamicVBOFrame(41)");
    DestroyGfxDevice();

    RegisterGLESDeviceFactory(&MakeRecorder);
    RecordingGfxDevice* managed = static_cast<RecordingGfxDevice*>(InitializeGfxDevice(0));
    ASSERT_NE(managed, nullptr);
    managed->ClearCalls();
    GfxDeviceFrameHook();
    EXPECT_EQ(managed->CountCalls("SyncGraphicsJobs"), 0);
    EXPECT_EQ(managed->CountCalls("SignalDynamicVBOFrame"), 0);
}
} // namespace gfxdevicesetup_tests

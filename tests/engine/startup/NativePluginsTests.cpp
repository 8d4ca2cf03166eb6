#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/testing/RecordingGfxDevice.h"
#include "engine/graphics/shaders/PluginInterfaceRegistry.h"
#include "engine/startup/NativePlugins.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"

namespace nativeplugins_tests
{
std::vector<std::string> g_Events;
void* g_SeenDevice = nullptr;

void EngineListener(int32_t eventType)
{
    g_Events.push_back("engine " + std::to_string(eventType));
}
void FirstDevicePlugin(void* device, int32_t renderer, int32_t eventType)
{
    g_SeenDevice = device;
    g_Events.push_back("first " + std::to_string(renderer) + " " + std::to_string(eventType));
    // A plug-in registering another while the list is walked: the walk reaches it.
    if (GetNativePluginCount() == 2)
    {
        NativePluginRecord late;
        late.deviceEvent = [](void*, int32_t, int32_t e) { g_Events.push_back("late " + std::to_string(e)); };
        AddNativePlugin(late);
    }
}
void RenderPlugin(int32_t id)
{
    g_Events.push_back("render " + std::to_string(id));
}
void* g_Definitions[2] = {&g_Events, &g_SeenDevice};
int32_t AudioPlugin(void*** out)
{
    *out = g_Definitions;
    return 2;
}

class NativePluginGlue : public graphics_tests::GfxTest
{
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        g_Events.clear();
        g_SeenDevice = nullptr;
        CreateNativePluginList();
        GetGraphicsDeviceEventCallbacks().Register(&EngineListener);
    }
    void TearDown() override
    {
        GetGraphicsDeviceEventCallbacks().Unregister(&EngineListener);
        DestroyNativePluginList();
        GfxTest::TearDown();
    }
};

TEST_F(NativePluginGlue, DeviceEventsReachEngineListenersThenPluginsAndKeepCreationRenderer)
{
    int device = 0;
    // Empty list: only the engine listeners hear the event.
    NotifyGraphicsDeviceEvent(&device, 11, 0);
    EXPECT_EQ(g_Events, (std::vector<std::string>{"engine 0"}));
    EXPECT_EQ(GetPluginRendererType(), 11);

    NativePluginRecord first;
    first.deviceEvent = &FirstDevicePlugin;
    NativePluginRecord renderOnly;
    renderOnly.renderEvent = &RenderPlugin;
    AddNativePlugin(first);
    AddNativePlugin(renderOnly);
    g_Events.clear();
    NotifyGraphicsDeviceEvent(&device, 16, 0);
    EXPECT_EQ(g_Events, (std::vector<std::string>{"engine 0", "first 16 0", "late 0"}));
    EXPECT_EQ(g_SeenDevice, &device);
    EXPECT_EQ(GetNativePluginCount(), 3);

    // Destruction tells everyone but leaves the renderer of the creation.
    g_Events.clear();
    NotifyGraphicsDeviceEvent(nullptr, 8, 1);
    EXPECT_EQ(g_Events, (std::vector<std::string>{"engine 1", "first 8 1", "late 1"}));
    EXPECT_EQ(GetPluginRendererType(), 16);
}

TEST_F(NativePluginGlue, RenderEventsReachOnlyThePluginsWithARenderFunctionThroughTheDevice)
{
    NativePluginRecord noRender;
    noRender.deviceEvent = &FirstDevicePlugin;
    NativePluginRecord render;
    render.renderEvent = &RenderPlugin;
    AddNativePlugin(noRender);
    AddNativePlugin(render);

    GfxPlatformFunctions platform;
    platform.getSelectedRenderingAPI = [] { return int32_t(2); };
    SetGfxPlatformFunctions(platform);
    RegisterGLESDeviceFactory([](int32_t renderer) -> GfxDevice*
                              { return QUARN_NEW(RecordingGfxDevice, kMemGfxDevice)(renderer); });
    InstallNativePluginHooks();
    RecordingGfxDevice* device = static_cast<RecordingGfxDevice*>(InitializeGfxDevice(0));
    ASSERT_NE(device, nullptr);
    g_Events.clear();

    // The installed hooks let the device's own all-plug-ins operation find the list.
    device->CallPluginRenderEventOnAll(9);
    EXPECT_EQ(g_Events, (std::vector<std::string>{"render 9"}));
}

TEST_F(NativePluginGlue, AudioEffectDefinitionsOnlyFromAnInRangeEntryWithTheFunction)
{
    void** out = reinterpret_cast<void**>(&g_SeenDevice);
    void** const before = out;
    for (int32_t index : {-1, 0, 1, 5})
    {
        EXPECT_EQ(GetNativePluginAudioEffectDefinitions(index, &out), 0) << index;
        EXPECT_EQ(out, before);
    }
    NativePluginRecord none;
    NativePluginRecord audio;
    audio.audioEffectDefinitions = &AudioPlugin;
    AddNativePlugin(none);
    AddNativePlugin(audio);
    EXPECT_EQ(GetNativePluginAudioEffectDefinitions(0, &out), 0);
    EXPECT_EQ(out, before);
    EXPECT_EQ(GetNativePluginAudioEffectDefinitions(1, &out), 2);
    EXPECT_EQ(out, g_Definitions);
    EXPECT_EQ(GetNativePluginAudioEffectDefinitions(2, &out), 0);
}

TEST_F(NativePluginGlue, InstalledHookCarriesBackEndEventsAndKeepsOtherHooks)
{
    GfxModuleHooks hooks;
    hooks.getVRDevice = []() -> void* { return nullptr; };
    SetGfxModuleHooks(hooks);
    InstallNativePluginHooks();
    EXPECT_NE(GetGfxModuleHooks().getVRDevice, nullptr);
    ASSERT_NE(GetGfxModuleHooks().notifyPluginsGfxDeviceEvent, nullptr);
    GetGfxModuleHooks().notifyPluginsGfxDeviceEvent(nullptr, 17, 0);
    EXPECT_EQ(g_Events, (std::vector<std::string>{"engine 0"}));
    EXPECT_EQ(GetPluginRendererType(), 17);

    // Without a list nothing is counted and adding is dropped.
    DestroyNativePluginList();
    AddNativePlugin(NativePluginRecord());
    EXPECT_EQ(GetNativePluginCount(), 0);
    CreateNativePluginList();
}
} // namespace nativeplugins_tests

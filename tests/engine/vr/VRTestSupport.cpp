#include "tests/engine/vr/VRTestSupport.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/object/ObjectModel.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/input/InputManager.h"
#include "engine/scripting/api/EventsApiRegistration.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"

namespace vrtest
{
namespace detail
{
FencedDevice* g_Next = nullptr;
GfxDevice* MakeGfx(int32_t)
{
    g_Next = QUARN_NEW(FencedDevice, kMemGfxDevice)();
    return g_Next;
}
int32_t SelectES3()
{
    return 3;
}
ScreenManager* MakeScreen()
{
    return QUARN_NEW(TestScreen, kMemDefault)();
}
} // namespace detail

bool DeviceHooksInstalled()
{
    return PlayerLoopCallbacks[kVRUpdate] != nullptr && PlayerLoopCallbacks[kVRFixedUpdate] != nullptr &&
           PlayerLoopCallbacks[kVRBeforeRender] != nullptr && PlayerLoopCallbacks[kVREndOfFrame] != nullptr &&
           PlayerLoopCallbacks[kVRPostPresentHook] != nullptr;
}

bool DeviceHooksEmpty()
{
    return PlayerLoopCallbacks[kVRUpdate] == nullptr && PlayerLoopCallbacks[kVRFixedUpdate] == nullptr &&
           PlayerLoopCallbacks[kVRBeforeRender] == nullptr && PlayerLoopCallbacks[kVREndOfFrame] == nullptr &&
           PlayerLoopCallbacks[kVRPostPresentHook] == nullptr;
}

void StartWorld()
{
    static bool started = [] {
        // The classes the VR layer makes, registered before the world numbers its classes.
        InitializeObjectModelRuntime();
        RegisterCameraClass();
        RegisterMeshClass();
        RegisterMeshRendererClasses();
        RegisterMaterialClass();
        RegisterShaderClasses();
        RegisterTextureClasses();
        InputManager::RegisterClassImplementation();
        behaviourtest::EnsureStarted();
        return true;
    }();
    (void)started;
}

void VRTest::SetUp()
{
    StartWorld();
    QuarnEngine::RegisterEventsApiClasses();
    scriptedvr::Reset();
    m_LogStart = behaviourtest::Logged().size();
    GfxPlatformFunctions functions;
    functions.getSelectedRenderingAPI = &detail::SelectES3;
    SetGfxPlatformFunctions(functions);
    SetGfxThreadingMode(kGfxThreadingModeDirect);
    RegisterGLESDeviceFactory(&detail::MakeGfx);
    InitializeGfxDevice(0);
    m_Gfx = detail::g_Next;
    ASSERT_NE(m_Gfx, nullptr);
    InstallVRGraphicsHooks();
    GetScreenManagerHooks().createPlatformScreenManager = &detail::MakeScreen;
    CreateScreenManager();
    screen = static_cast<TestScreen*>(GetScreenManagerPtr());
    SetIAudio(&audio);
}

void VRTest::TearDown()
{
    DestroyDevice();
    VRModule::Destroy();
    SetIAudio(nullptr);
    DestroyScreenManager();
    GetScreenManagerHooks().createPlatformScreenManager = nullptr;
    DestroyGfxDevice();
    ResetGfxDeviceGlobalsForTests();
    RegisterGLESDeviceFactory(nullptr);
    SetGfxPlatformFunctions(GfxPlatformFunctions());
    SetGfxModuleHooks(GfxModuleHooks());
    SetVRStereoHooks(VRStereoHooks());
}

VRDevice* VRTest::MakeDevice(const char* name)
{
    DestroyDevice();
    VRDeviceDefinitionList::Register(scriptedvr::MakeDefinition(name));
    device = QUARN_NEW(VRDevice, kMemVR)(VRDeviceDefinitionList::Find(name));
    SetIVRDevice(device);
    return device;
}

void VRTest::DestroyDevice()
{
    if (device == nullptr)
        return;
    device->Shutdown();
    SetIVRDevice(nullptr);
    QUARN_DELETE(device, kMemVR);
    device = nullptr;
}

std::vector<std::string> VRTest::GfxCalls(const char* prefix)
{
    std::vector<std::string> calls;
    for (size_t i = 0; i < m_Gfx->GetCallCount(); ++i)
    {
        std::string call = m_Gfx->GetCall(i).c_str();
        if (call.rfind(prefix, 0) == 0)
            calls.push_back(call);
    }
    return calls;
}

std::vector<std::string> VRTest::Messages()
{
    std::vector<std::string> messages;
    const std::vector<behaviourtest::LoggedEntry>& logged = behaviourtest::Logged();
    for (size_t i = m_LogStart; i < logged.size(); ++i)
        messages.push_back(logged[i].message);
    return messages;
}
} // namespace vrtest

#include "engine/vr/VRModule.h"
#include <cstring>
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/CommandLine.h"
#include "engine/files/scenes/LoadSceneOperation.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/GfxDeviceTypes.h"
#include "engine/player/ModuleCallbacks.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/input/InputManager.h"
#include "engine/player/services/PlayerServiceHooks.h"
#include "engine/player/settings/BuildSettings.h"
#include "engine/scripting/PluginInterfaces.h"
#include "engine/startup/FrameRendering.h"
#include "engine/startup/PlayerFirstScene.h"
#include "engine/vr/VRConnectHooks.h"
#include "engine/vr/VRDevice.h"
#include "engine/vr/VRStereoRendering.h"
#include "engine/vr/cardboard/CardboardDevice.h"

namespace vrmodule_detail
{
VRModule* g_Module = nullptr;
dynamic_array<VRDeviceDefinition*>* g_Definitions = nullptr;

// Engine event lists the module listens to.
const int kPlayerCleanupCallbacks = kWillQuitCallbacks;
const int kWillLoadFirstSceneCallbacks = 38;

core::string LoweredFixedName(const char* name)
{
    const size_t length = strnlen(name, 64);
    core::string lowered(name, length, kMemString);
    for (size_t i = 0; i < lowered.size(); ++i)
        if (lowered[i] >= 'A' && lowered[i] <= 'Z')
            lowered[i] = char(lowered[i] - 'A' + 'a');
    return lowered;
}

dynamic_array<VRDeviceDefinition*>& Definitions()
{
    // Process lifetime: devices keep pointers to the entries.
    if (g_Definitions == nullptr)
        g_Definitions = QUARN_NEW(dynamic_array<VRDeviceDefinition*>, kMemVR)(kMemVR);
    return *g_Definitions;
}

void RegisterDeviceThunk(const VRDeviceDefinition* definition)
{
    if (definition != nullptr)
        VRDeviceDefinitionList::RegisterIfEnabled(*definition);
}
void RefreshDeviceThunk()
{
    if (IVRDevice* device = GetIVRDevice())
        device->RequestEyeTextureRebuild();
}
VRDeviceRegistrationInterface g_RegistrationInterface = {&RegisterDeviceThunk, &RefreshDeviceThunk};

void DestroyDevice(VRDevice* device)
{
    SetIVRDevice(nullptr);
    QUARN_DELETE(device, kMemVR);
}

// ---- engine hooks ----
void OnGraphicsInitialized()
{
    if (g_Module != nullptr)
        g_Module->InitializeDevices();
}
void OnPlayerCleanup()
{
    if (IVRDevice* device = GetIVRDevice())
        device->Deactivate();
}
void OnWillLoadFirstScene()
{
    if (g_Module == nullptr)
        return;
    g_Module->EnsureDeviceEnabled();
    if (VRDevice* device = GetVRDevice())
        device->CreateVRWindow();
}
void OnAudioConfigurationChanged()
{
    if (VRDevice* device = GetVRDevice())
        device->ApplyAudioOutput();
}
void OnSceneAwoken(int32_t, AwakeFromLoadQueue&, int32_t mode)
{
    if (mode == kSceneLoadSingle)
        if (VRDevice* device = GetVRDevice())
            device->ResetTrackedNodes();
}
void FrameStepSlot()
{
    if (g_Module != nullptr)
        g_Module->FrameStep();
}

// ---- the player's VR hooks ----
bool RequestPause(int32_t state)
{
    IVRDevice* device = GetIVRDevice();
    return device == nullptr || device->MayChangePause(state);
}
void PauseChanged(bool paused)
{
    if (IVRDevice* device = GetIVRDevice())
        device->RecreateWindow(paused);
}
bool PresentFrame()
{
    IVRDevice* device = GetIVRDevice();
    return device != nullptr && device->PresentsFrame();
}
bool ShowStartupScreen()
{
    IVRDevice* device = GetIVRDevice();
    if (device == nullptr || !device->IsActive() || !device->HasSplashScreen())
        return false;
    device->CreateSplashScreen();
    return true;
}
} // namespace vrmodule_detail

bool IsNoneDeviceName(const char* name)
{
    return strnlen(name, 64) == 4 && std::strncmp(name, "None", 4) == 0;
}

void VRDeviceDefinitionList::Register(const VRDeviceDefinition& definition)
{
    dynamic_array<VRDeviceDefinition*>& list = vrmodule_detail::Definitions();
    const core::string name = vrmodule_detail::LoweredFixedName(definition.name);
    for (VRDeviceDefinition* entry : list)
        if (vrmodule_detail::LoweredFixedName(entry->name) == name)
        {
            std::memcpy(entry, &definition, sizeof(definition));
            return;
        }
    VRDeviceDefinition* copy = QUARN_NEW(VRDeviceDefinition, kMemVR)();
    std::memcpy(copy, &definition, sizeof(definition));
    list.push_back(copy);
}

bool VRDeviceDefinitionList::RegisterIfEnabled(const VRDeviceDefinition& definition)
{
    if (BuildSettings* build = GetBuildSettingsPtr())
    {
        const core::string name = vrmodule_detail::LoweredFixedName(definition.name);
        bool enabled = false;
        for (const core::string& entry : build->enabledVRDevices)
            enabled = enabled || vrmodule_detail::LoweredFixedName(entry.c_str()) == name;
        if (!enabled)
            return false;
    }
    Register(definition);
    return true;
}

const VRDeviceDefinition* VRDeviceDefinitionList::Find(const char* name)
{
    if (name == nullptr || vrmodule_detail::g_Definitions == nullptr)
        return nullptr;
    const core::string wanted = vrmodule_detail::LoweredFixedName(name);
    for (VRDeviceDefinition* entry : *vrmodule_detail::g_Definitions)
        if (vrmodule_detail::LoweredFixedName(entry->name) == wanted)
            return entry;
    return nullptr;
}

void VRDeviceDefinitionList::RegisterNoneDevice()
{
    VRDeviceDefinition none;
    std::memset(&none, 0, sizeof(none));
    std::memcpy(none.name, "None", 5);
    std::memcpy(none.displayName, "None", 5);
    Register(none);
}

int VRDeviceDefinitionList::GetCount()
{
    return vrmodule_detail::g_Definitions != nullptr ? int(vrmodule_detail::g_Definitions->size()) : 0;
}

void VRDeviceDefinitionList::InstallRegistrationInterface()
{
    GetPluginInterfaces()->RegisterInterfaceSplit(kVRDeviceRegistrationInterfaceGUIDHigh,
                                                  kVRDeviceRegistrationInterfaceGUIDLow,
                                                  &vrmodule_detail::g_RegistrationInterface);
}

VRDeviceRegistrationInterface& VRDeviceDefinitionList::GetRegistrationInterface()
{
    return vrmodule_detail::g_RegistrationInterface;
}

// ---- the module ---------------------------------------------------------------------------------

VRModule::VRModule() : m_RequestedNames(kMemVR), m_CurrentDeviceName("None", kMemVR) {}

VRModule::~VRModule()
{
    UnloadDevice();
}

VRModule* VRModule::Get()
{
    return vrmodule_detail::g_Module;
}

void VRModule::Create()
{
    if (vrmodule_detail::g_Module == nullptr)
        vrmodule_detail::g_Module = QUARN_NEW(VRModule, kMemVR)();
}

void VRModule::Destroy()
{
    QUARN_DELETE(vrmodule_detail::g_Module, kMemVR);
}

void VRModule::GetDeviceNamesToTry(dynamic_array<core::string>& out)
{
    out.clear_dealloc();
    if (BuildSettings* build = GetBuildSettingsPtr())
        for (const core::string& name : build->enabledVRDevices)
            out.push_back(name);
    if (out.empty())
    {
        out.push_back(core::string("None"));
        return;
    }
    const dynamic_array<core::string> values = GetValuesForCommandLineArgument("vrmode");
    if (values.empty() || values[0].empty())
        return;
    dynamic_array<core::string> front(kMemVR);
    const core::string& value = values[0];
    size_t start = 0;
    for (size_t i = 0; i <= value.size(); ++i)
        if (i == value.size() || value[i] == ',')
        {
            if (i > start)
                front.push_back(core::string(value.c_str() + start, i - start, kMemString));
            start = i + 1;
        }
    for (const core::string& name : out)
        front.push_back(name);
    out = front;
}

void VRModule::RequestDevices(const dynamic_array<core::string>& names, bool enableAfterLoad)
{
    VRModule* module = Get();
    if (module == nullptr)
        return;
    VRDevice* device = GetVRDevice();
    if (device != nullptr && device->GetInfo().cannotUnload != 0)
    {
        WarningStringMsg("VRDevice %s cannot be unloaded on this platform. Requested VRDevice %s will not be loaded.",
                         device->GetDeviceName(), names.empty() ? "" : names[0].c_str());
        return;
    }
    module->m_RequestedNames = names;
    module->m_LoadRequested = 1;
    module->m_EnableAfterLoad = enableAfterLoad ? 1 : 0;
}

void VRModule::RequestWindow()
{
    if (VRModule* module = Get())
        module->m_EnableAfterLoad = 1;
}

void VRModule::LoadDevices(const dynamic_array<core::string>& names, bool enable)
{
    UnloadDevice();
    for (const core::string& name : names)
    {
        const VRDeviceDefinition* definition = VRDeviceDefinitionList::Find(name.c_str());
        if (definition == nullptr)
            continue;
        if (IsNoneDeviceName(definition->name))
        {
            m_CurrentDeviceName = core::string(definition->name, strnlen(definition->name, 64), kMemVR);
            m_DeviceEnabled = 0;
            m_LoadRequested = 0;
            return;
        }
        VRDevice* device = QUARN_NEW(VRDevice, kMemVR)(definition);
        SetIVRDevice(device);
        if (enable)
        {
            const bool enabledFlag = m_LoadRequested == 0 || m_EnableAfterLoad != 0;
            if (!device->Initialize(enabledFlag))
            {
                device->Shutdown();
                vrmodule_detail::DestroyDevice(device);
                continue;
            }
        }
        AttachVRConnectCallbacks(*device);
        m_CurrentDeviceName = core::string(device->GetDeviceName(), kMemVR);
        m_DeviceEnabled = enable ? 1 : 0;
        m_LoadRequested = 0;
        auto remembered = m_Remembered.find(name);
        if (remembered != m_Remembered.end())
        {
            device->SetRenderScale(remembered->second.renderScale);
            device->SetRenderViewportScale(remembered->second.renderViewportScale);
        }
        if (enable)
            ConsolePrintf("[VRDevice] Successfully created device %s.\n", name.c_str());
        return;
    }
}

void VRModule::UnloadDevice()
{
    m_CurrentDeviceName = core::string("None", kMemVR);
    m_DeviceEnabled = 0;
    VRDevice* device = GetVRDevice();
    if (device == nullptr)
        return;
    m_Remembered[core::string(device->GetDeviceName(), kMemVR)] =
        RememberedSettings{device->GetRenderScale(), device->GetRenderViewportScale()};
    device->Shutdown();
    vrmodule_detail::DestroyDevice(device);
}

void VRModule::InitializeDevices()
{
    VRDeviceDefinitionList::RegisterNoneDevice();
    // The built-in device joins when the build enables it (the build settings are loaded now).
    RegisterCardboardDevice();
    dynamic_array<core::string> names(kMemVR);
    GetDeviceNamesToTry(names);
    LoadDevices(names, false);
}

void VRModule::EnsureDeviceEnabled()
{
    dynamic_array<core::string> names(kMemVR);
    GetDeviceNamesToTry(names);
    VRDevice* device = GetVRDevice();
    if (device != nullptr && !names.empty() &&
        vrmodule_detail::LoweredFixedName(device->GetDeviceName()) !=
            vrmodule_detail::LoweredFixedName(names[0].c_str()))
        UnloadDevice();
    if (m_DeviceEnabled != 0)
        return;
    device = GetVRDevice();
    if (device != nullptr)
    {
        m_DeviceEnabled = device->Initialize(m_LoadRequested == 0 || m_EnableAfterLoad != 0) ? 1 : 0;
        // Initialising made the node tracker that carries the controller notification.
        if (m_DeviceEnabled != 0)
            AttachVRConnectCallbacks(*device);
    }
    if (m_DeviceEnabled == 0)
        LoadDevices(names, true);
}

void VRModule::UpdateQuitAndPause()
{
    VRDevice* device = GetVRDevice();
    if (device == nullptr)
        return;
    if (device->QuitRequested())
    {
        if (InputManager* input = GetInputManagerPtr())
            input->RequestQuit();
    }
    else
        device->UpdateUserPresence();
}

void VRModule::FrameStep()
{
    UpdateQuitAndPause();
    if (VRDevice* device = GetVRDevice())
        device->UpdatePresence();
    GfxDevice* gfx = GetGfxDevice();
    if (m_LoadRequested != 0 && gfx != nullptr && gfx->GetRenderer() != kGfxRendererNone)
    {
        const dynamic_array<core::string> names = m_RequestedNames;
        LoadDevices(names, true);
        // A request is tried once: a list that names nothing loadable (or only "None") leaves VR
        // off, where trying again would make and fail the same devices at every frame.
        if (m_LoadRequested != 0)
        {
            core::string joined(kMemTempAlloc);
            for (const core::string& name : names)
                joined += (joined.empty() ? "" : ", ") + name;
            WarningStringMsg("None of the requested VR devices (%s) could be loaded. VR stays off.", joined.c_str());
        }
        m_LoadRequested = 0;
        if (GetVRDevice() == nullptr)
            m_EnableAfterLoad = 0;
    }
    if (m_EnableAfterLoad != 0)
        if (VRDevice* device = GetVRDevice())
        {
            device->CreateVRWindow();
            // Tried once the headset is there: a window that could not be set up stays stopped
            // (the presence checks load the device again when it comes back).
            if (device->IsActive() || device->IsPresent())
                m_EnableAfterLoad = 0;
        }
    if (VRDevice* device = GetVRDevice())
        device->UpdateSplashScreen();
}

// ---- registration -------------------------------------------------------------------------------

void VRModuleInitialize()
{
    namespace d = vrmodule_detail;
    VRModule::Create();
    VRDeviceDefinitionList::InstallRegistrationInterface();
    InstallDefaultVRIntegrationClass();
    InstallVRGraphicsHooks();
    InstallVRStereoRendering();
    InstallVRConnectHooks();
    EngineCallbacks& callbacks = EngineCallbacks::Get();
    callbacks[kInitializedEngineGraphicsCallbacks].Register(&d::OnGraphicsInitialized);
    callbacks[d::kPlayerCleanupCallbacks].Register(&d::OnPlayerCleanup);
    callbacks[d::kWillLoadFirstSceneCallbacks].Register(&d::OnWillLoadFirstScene);
    callbacks[kAudioConfigurationChangedCallbacks].Register(&d::OnAudioConfigurationChanged);
    GetSceneLoadEvents().sceneObjectsAwoken.Register(&d::OnSceneAwoken);
    PlayerLoopCallbacks[kVRBeginFrame] = &d::FrameStepSlot;
    PlayerServiceHooks& player = GetPlayerServiceHooks();
    player.vrRequestPause = &d::RequestPause;
    player.vrPauseChanged = &d::PauseChanged;
    FrameRenderingHooks frame = GetFrameRenderingHooks();
    frame.vrPresentFrame = &d::PresentFrame;
    SetFrameRenderingHooks(frame);
    SetVRStartupScreenHook(&d::ShowStartupScreen);
}

void VRModuleCleanup()
{
    namespace d = vrmodule_detail;
    VRModule::Destroy();
    RemoveVRConnectHooks();
    EngineCallbacks& callbacks = EngineCallbacks::Get();
    callbacks[kInitializedEngineGraphicsCallbacks].Unregister(&d::OnGraphicsInitialized);
    callbacks[d::kPlayerCleanupCallbacks].Unregister(&d::OnPlayerCleanup);
    callbacks[d::kWillLoadFirstSceneCallbacks].Unregister(&d::OnWillLoadFirstScene);
    callbacks[kAudioConfigurationChangedCallbacks].Unregister(&d::OnAudioConfigurationChanged);
    GetSceneLoadEvents().sceneObjectsAwoken.Unregister(&d::OnSceneAwoken);
    if (PlayerLoopCallbacks[kVRBeginFrame] == &d::FrameStepSlot)
        PlayerLoopCallbacks[kVRBeginFrame] = nullptr;
    PlayerServiceHooks& player = GetPlayerServiceHooks();
    player.vrRequestPause = nullptr;
    player.vrPauseChanged = nullptr;
    FrameRenderingHooks frame = GetFrameRenderingHooks();
    frame.vrPresentFrame = nullptr;
    SetFrameRenderingHooks(frame);
    SetVRStartupScreenHook(nullptr);
}

namespace vrmodule_detail
{
void ModuleLateStart() {}
} // namespace vrmodule_detail

void RegisterVRModule(ModuleCallbacks& callbacks)
{
    callbacks.initializeLate.Register(&vrmodule_detail::ModuleLateStart);
    callbacks.initialize.Register(&VRModuleInitialize);
    callbacks.cleanup.Register(&VRModuleCleanup);
}

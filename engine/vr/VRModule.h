#pragma once
// Which VR device exists: the registered back-end definitions, the choice by the build
// settings' list with the "-vrmode A,B" option in front, making, enabling, reloading and
// unloading the device through the engine's life, and the per-frame step (player-loop slot 4).
// Main thread only.
#include <map>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/vr/VRDeviceTypes.h"

struct ModuleCallbacks;

// The process-wide list of definitions back ends registered (copies; never freed while the
// process runs, so a device may keep a pointer). Names are compared after ASCII lowering and
// read to their fixed length.
class VRDeviceDefinitionList
{
public:
    // A definition with a name already listed replaces that entry's contents in place (devices
    // keep pointers to entries, so an entry is never removed).
    static void Register(const VRDeviceDefinition& definition);
    // Register, for a name the build settings' enabledVRDevices list holds (ASCII lower case on
    // both sides); other names are ignored. Without build settings nothing can be told yet
    // (native plug-ins may load first) and the definition is taken.
    static bool RegisterIfEnabled(const VRDeviceDefinition& definition);
    static const VRDeviceDefinition* Find(const char* name);
    // The built-in definition "None" (name and display name "None", nothing else).
    static void RegisterNoneDevice();
    static int GetCount();
    // Publishes VRDeviceRegistrationInterface in the native plug-in interface registry.
    static void InstallRegistrationInterface();
    static VRDeviceRegistrationInterface& GetRegistrationInterface();
};

// True for a definition name that stands for no device.
bool IsNoneDeviceName(const char* name);

class VRModule
{
public:
    struct RememberedSettings
    {
        float renderScale;
        float renderViewportScale;
    };

    VRModule();
    ~VRModule();

    // The single module (null before engine start-up and after clean-up).
    static VRModule* Get();
    static void Create();
    static void Destroy();

    static void GetDeviceNamesToTry(dynamic_array<core::string>& out);
    // Nothing without a module.
    static void RequestDevices(const dynamic_array<core::string>& names, bool enableAfterLoad);
    // The loaded device's window is tried again at the next frame step (nothing without a module).
    static void RequestWindow();

    void LoadDevices(const dynamic_array<core::string>& names, bool enable);
    void UnloadDevice();
    void InitializeDevices();
    void EnsureDeviceEnabled();
    void UpdateQuitAndPause();
    void FrameStep();

    const char* GetCurrentDeviceName() const { return m_CurrentDeviceName.c_str(); }
    bool IsDeviceEnabled() const { return m_DeviceEnabled != 0; }
    bool IsLoadRequested() const { return m_LoadRequested != 0; }
    bool GetEnableAfterLoad() const { return m_EnableAfterLoad != 0; }
    const std::map<core::string, RememberedSettings>& GetRememberedSettings() const { return m_Remembered; }

private:
    uint8_t m_LoadRequested = 0;
    uint8_t m_EnableAfterLoad = 0;
    dynamic_array<core::string> m_RequestedNames;
    core::string m_CurrentDeviceName;
    int32_t m_DeviceEnabled = 0;
    std::map<core::string, RememberedSettings> m_Remembered;
};

// The module's engine hooks (start-up, clean-up, graphics initialised, player clean-up, first
// scene, audio configuration, scene loaded, player-loop slot 4) and the player's VR hooks
// (pause requests, pause changes, present, start-up screen).
void RegisterVRModule(ModuleCallbacks& callbacks);
// What RegisterVRModule's initialise and clean-up entries run (tests call them directly).
void VRModuleInitialize();
void VRModuleCleanup();

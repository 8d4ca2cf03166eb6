#pragma once
// The VR tests' world: the object model and managed runtime (the behaviour tests' world), a
// recording graphics device as the engine's device (renderer GLES3) whose CPU fences are
// numbered, a screen manager, an audio module stand-in and the scripted back end registered.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "engine/graphics/device/testing/RecordingGfxDevice.h"
#include "engine/graphics/settings/ScreenManager.h"
#include "engine/object/ModuleInterfaces.h"
#include "engine/vr/VRDevice.h"
#include "engine/vr/VRModule.h"
#include "tests/engine/vr/ScriptedVRBackEnd.h"

namespace vrtest
{
class FencedDevice : public RecordingGfxDevice
{
public:
    FencedDevice() : RecordingGfxDevice(kGfxRendererGLES3) {}
    uint32_t InsertCPUFence() override
    {
        RecordingGfxDevice::InsertCPUFence();
        return ++fences;
    }
    bool IsValidState() override { return valid; }
    uint32_t fences = 0;
    bool valid = true;
};

class TestScreen : public ScreenManager
{
public:
    int32_t GetWidth() override { return 640; }
    int32_t GetHeight() override { return 360; }
};

class TestAudio : public IAudio
{
public:
    void SetPause(bool) override {}
    void SetPlayerPause(bool) override {}
    void FixedUpdate() override {}
    void Update() override {}
    uint64_t GetDSPClock() override { return 0; }
    int GetOutputSampleRate() override { return 48000; }
    int GetDSPBufferSize() override { return 1024; }
    void StopVideoTextures() override {}
    void UpdateVideoTextures() override {}
    void PauseVideoTextures() override {}
    void VideoTextureHookA() override {}
    void VideoTextureHookB() override {}
    AudioClip* CreateAudioClipFromStream(void*, const char*, bool, bool, int) override { return nullptr; }
    bool IsAudioTypeKnownForURL(const char*) override { return false; }
    FMOD::DSP* GetOrCreateCustomFilterDSP(AudioCustomFilter*) override { return nullptr; }
    AudioCustomFilter* CreateCustomFilter(ManagedBehaviour*) override { return nullptr; }
    void DestroyCustomFilter(AudioCustomFilter*) override {}
    FMOD::DSP* GetCustomFilterDSP(AudioCustomFilter*) override { return nullptr; }
    int SetDSPBypass(FMOD::DSP*, bool) override { return 0; }
    void ApplyAudioSettings(int) override {}
    bool SelectOutputDevice(const uint8_t* identifier) override
    {
        selected.push_back(identifier == nullptr ? std::string("default") : std::string(1, char(identifier[0])));
        return identifier == nullptr || identifier[0] != 'x';
    }
    void SetPreferredOutputDevice(const uint8_t* identifier) override
    {
        recording.push_back(identifier == nullptr ? std::string("none") : std::string(1, char(identifier[0])));
    }
    int GetNumOutputDrivers() override { return 2; }
    bool IsAudioDisabled() override { return disabled; }
    std::vector<std::string> selected;
    std::vector<std::string> recording;
    bool disabled = false;
};

void StartWorld();
// Starts the world once; each test gets a fresh device, screen, audio and back-end state.
class VRTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    // Registers the scripted definition (from the current state) and makes a device of it.
    VRDevice* MakeDevice(const char* name = "Scripted");
    void DestroyDevice();
    FencedDevice& Gfx() { return *m_Gfx; }
    // The recording device's calls since the last ClearCalls, as text.
    std::vector<std::string> GfxCalls(const char* prefix);
    // Messages logged since SetUp.
    std::vector<std::string> Messages();

    VRDevice* device = nullptr;
    TestScreen* screen = nullptr;
    TestAudio audio;
    FencedDevice* m_Gfx = nullptr;
    size_t m_LogStart = 0;
};

// Slot contents of the five device hooks (true when all five are filled).
bool DeviceHooksInstalled();
bool DeviceHooksEmpty();
} // namespace vrtest

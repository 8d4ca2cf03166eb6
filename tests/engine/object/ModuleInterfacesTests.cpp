#include <gtest/gtest.h>
#include "engine/object/ModuleInterfaces.h"

namespace
{
// The audio slot only stores the object: every operation answers a neutral value.
class FakeAudio : public IAudio
{
public:
    void SetPause(bool) override {}
    void SetPlayerPause(bool) override {}
    void FixedUpdate() override {}
    void Update() override {}
    uint64_t GetDSPClock() override { return 0; }
    int GetOutputSampleRate() override { return 0; }
    int GetDSPBufferSize() override { return 0; }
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
    bool SelectOutputDevice(const uint8_t*) override { return false; }
    void SetPreferredOutputDevice(const uint8_t*) override {}
    int GetNumOutputDrivers() override { return 0; }
    bool IsAudioDisabled() override { return true; }
};
class FakeTextRendering : public TextRendering::ITextRendering
{
};
} // namespace

TEST(ModuleInterfaces, SlotsAreNullUntilSetAndNullAgainAfterCleanup)
{
    EXPECT_EQ(GetIAudio(), nullptr);
    EXPECT_EQ(GetIVideo(), nullptr);
    EXPECT_EQ(GetIClothModule(), nullptr);
    EXPECT_EQ(GetITextRendering(), nullptr);

    FakeAudio audio;
    FakeTextRendering text;
    SetIAudio(&audio);
    SetITextRendering(&text);
    EXPECT_EQ(GetIAudio(), &audio);
    EXPECT_EQ(GetITextRendering(), &text);
    EXPECT_EQ(GetIVideo(), nullptr);

    SetIAudio(nullptr);
    SetITextRendering(nullptr);
    EXPECT_EQ(GetIAudio(), nullptr);
    EXPECT_EQ(GetITextRendering(), nullptr);
}

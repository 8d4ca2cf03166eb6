#include "tests/engine/audio/AudioTestSupport.h"

#include <cstring>
#include "engine/core/memory/MemoryMacros.h"

namespace audiotestsupport
{
std::vector<LoggedMessage>& LoggedMessages()
{
    static std::vector<LoggedMessage> messages;
    return messages;
}

bool WasLogged(const std::string& text)
{
    for (const LoggedMessage& m : LoggedMessages())
        if (m.text == text)
            return true;
    return false;
}

void AudioManagerFixture::Record(const LogEntry& entry, LogType, bool)
{
    LoggedMessages().push_back({entry.message.c_str(), entry.mode});
}

void AudioManagerFixture::Start(int drivers, FMOD_SPEAKERMODE driverSpeakerMode, bool postLoad)
{
    LoggedMessages().clear();
    EngineCallbacks::Get().logEntry().Register(&Record);
    FMOD::TestDriver list[2];
    for (int i = 0; i < 2; ++i)
    {
        std::memset(&list[i], 0, sizeof(list[i]));
        std::strcpy(list[i].name, i == 0 ? "Test Output A" : "Test Output B");
        list[i].guid.Data1 = 0x1000u + unsigned(i);
        list[i].guid.Data4[7] = uint8_t(i + 1);
        list[i].speakerMode = driverSpeakerMode;
    }
    FMOD::SetTestDrivers(list, drivers);
    FMOD::SetForcedOutputType(FMOD_OUTPUTTYPE_NOSOUND_NRT);
    manager = QUARN_NEW(AudioManager, kMemAudio)(kMemAudio);
    SetManagerPtr(kAudioManagerSlot, manager);
    if (postLoad)
        manager->PostLoad(0);
}

void AudioManagerFixture::Stop()
{
    if (manager != nullptr)
    {
        manager->CleanupBeforeDestroy();
        SetManagerPtr(kAudioManagerSlot, nullptr);
        QUARN_DELETE(manager, kMemAudio);
    }
    FMOD::ClearTestDrivers();
    FMOD::SetForcedOutputType(-1);
    EngineCallbacks::Get().logEntry().Unregister(&Record);
}

std::vector<float> AudioManagerFixture::Render(unsigned int frames)
{
    int channels = 2;
    manager->GetFMODSystem()->getSoftwareFormat(nullptr, nullptr, &channels, nullptr, nullptr, nullptr);
    std::vector<float> out(size_t(frames) * size_t(channels));
    manager->GetFMODSystem()->mixOutput(out.data(), frames);
    return out;
}
} // namespace audiotestsupport

#pragma once
// An audio manager in the manager table on the kit's non-real-time output with a test driver
// list, and a capture of logged messages.
#include <string>
#include <vector>
#include "engine/audio/AudioManager.h"
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/LogEntry.h"
#include "platform/audiokit/fmod.h"
#include "platform/audiokit/fmod_loopback.h"

namespace audiotestsupport
{
struct LoggedMessage
{
    std::string text;
    int32_t mode;
};
std::vector<LoggedMessage>& LoggedMessages();
bool WasLogged(const std::string& text);

class AudioManagerFixture
{
public:
    // Two test drivers (control-panel speaker mode `driverSpeakerMode`) unless `drivers` is 0.
    void Start(int drivers = 2, FMOD_SPEAKERMODE driverSpeakerMode = FMOD_SPEAKERMODE_STEREO, bool postLoad = true);
    void Stop();
    std::vector<float> Render(unsigned int frames);
    AudioManager* manager = nullptr;

private:
    static void Record(const LogEntry& entry, LogType, bool);
};
} // namespace audiotestsupport

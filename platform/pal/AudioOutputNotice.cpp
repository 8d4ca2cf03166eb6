#include "platform/pal/AudioOutputNotice.h"

#include <SDL.h>
#include <dlfcn.h>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/pal/PalLog.h"

namespace audiooutputnotice_detail
{
struct State
{
    std::mutex mutex;
    bool quietened = false;
    bool told = false;
    std::string firstError, lastError;
    std::string notice;
};
State& GetState()
{
    static State* state = new State();
    return *state;
}

// ALSA's error handler type (alsa/error.h), declared here: the library is reached by name only.
typedef void (*AlsaErrorHandler)(const char* file, int line, const char* function, int err, const char* fmt, ...);
typedef int (*AlsaSetErrorHandler)(AlsaErrorHandler handler);

void KeepFirstAlsaError(const char*, int, const char*, int, const char* fmt, ...)
{
    char text[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    State& s = GetState();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.firstError.empty())
        s.firstError = text;
    s.lastError = text;
}
// SDL's start and end of a subsystem are not safe from two threads at once: every hold goes
// through one lock.
std::mutex g_SDLAudioLock;
int g_SDLAudioHolds = 0;
} // namespace audiooutputnotice_detail

namespace pal
{
void QuietenAudioLibraryErrors()
{
    namespace d = audiooutputnotice_detail;
    d::State& s = d::GetState();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.quietened)
        return;
    s.quietened = true;
    // The same library SDL loads later (one copy a process); kept loaded so the handler stays.
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
    if (alsa == nullptr)
        return;
    if (auto set = reinterpret_cast<d::AlsaSetErrorHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
        set(&d::KeepFirstAlsaError);
}

void NoteAudioOutput(const char* who, bool deviceOpened)
{
    namespace d = audiooutputnotice_detail;
    d::State& s = d::GetState();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.told)
        return;
    s.told = true;
    const char* driver = SDL_GetCurrentAudioDriver();
    char text[512];
    if (deviceOpened)
        std::snprintf(text, sizeof text, "Audio: the %s plays through SDL's %s output", who,
                      driver != nullptr ? driver : "(unnamed)");
    else
        std::snprintf(text, sizeof text, "Audio: no sound card or device to open (%s%s%s): the %s plays into the null output, silent",
                      driver != nullptr ? "SDL's driver " : "no SDL audio driver", driver != nullptr ? driver : "",
                      s.firstError.empty() ? ""
                      : s.lastError == s.firstError ? (", ALSA: " + s.firstError).c_str()
                                                    : (", ALSA: " + s.firstError + " ... " + s.lastError).c_str(),
                      who);
    s.notice = text;
    Log(LogLevel::kInfo, "%s", text);
}

bool HoldSDLAudio()
{
    std::lock_guard<std::mutex> lock(audiooutputnotice_detail::g_SDLAudioLock);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return false;
    ++audiooutputnotice_detail::g_SDLAudioHolds;
    return true;
}

void LetGoSDLAudio()
{
    std::lock_guard<std::mutex> lock(audiooutputnotice_detail::g_SDLAudioLock);
    if (audiooutputnotice_detail::g_SDLAudioHolds == 0)
        return;
    --audiooutputnotice_detail::g_SDLAudioHolds;
    // The last hold ends SDL's audio driver, its hot-plug thread with it.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

int SDLAudioHolds()
{
    std::lock_guard<std::mutex> lock(audiooutputnotice_detail::g_SDLAudioLock);
    return audiooutputnotice_detail::g_SDLAudioHolds;
}

const char* AudioOutputNoticeText()
{
    return audiooutputnotice_detail::GetState().notice.c_str();
}

const char* FirstAudioLibraryError()
{
    return audiooutputnotice_detail::GetState().firstError.c_str();
}
} // namespace pal

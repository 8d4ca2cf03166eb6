// The system's output: SDL's playback devices as its drivers (or the tests' list), the SDL
// device, the null output paced by the monotonic clock, and the driver calls.
#include <SDL2/SDL.h>
#include <time.h>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>
#include "platform/audiokit/AudioKitInternal.h"
#include "platform/audiokit/fmod_loopback.h"
#include "platform/pal/AudioOutputNotice.h"

namespace FMOD
{
namespace kit
{
namespace
{
std::mutex s_DriversLock;
bool s_UseTestDrivers = false;
std::vector<TestDriver> s_TestDrivers;
FMOD_RESULT s_SetDriverFailure = FMOD_OK;
int s_RefusedRate = 0;
std::atomic<int> s_ForcedOutput{-1};
std::atomic<bool> s_DeviceListSignal{false};
// The systems' hold on SDL's audio (pal::HoldSDLAudio), for the driver list and the devices; let
// go once no system holds a device (opening or open).
bool s_SDLAudioReady = false;
int s_DevicesHeld = 0;
std::atomic<OutputDeviceCallObserver> s_DeviceCallObserver{nullptr};
std::atomic<OutputDeviceBlockObserver> s_DeviceBlockObserver{nullptr};

bool EnsureSDLAudio()
{
    if (!s_SDLAudioReady)
    {
        pal::QuietenAudioLibraryErrors();
        s_SDLAudioReady = pal::HoldSDLAudio();
    }
    return s_SDLAudioReady;
}


// A stable identifier from a device name (two FNV-1a runs with different offsets).
FMOD_GUID GuidFromName(const char* name)
{
    uint64_t a = 1469598103934665603ull, b = 7809847782465536322ull;
    for (const char* p = name; *p != '\0'; ++p)
    {
        a = (a ^ uint8_t(*p)) * 1099511628211ull;
        b = (b ^ uint8_t(*p)) * 1099511628211ull;
    }
    FMOD_GUID guid;
    std::memcpy(&guid, &a, 8);
    std::memcpy(reinterpret_cast<char*>(&guid) + 8, &b, 8);
    return guid;
}

void SDLOutputCallback(void* userdata, Uint8* stream, int len)
{
    SystemImpl* system = static_cast<SystemImpl*>(userdata);
    unsigned int frames = unsigned(len) / unsigned(sizeof(float) * system->outputChannels);
    std::lock_guard guard(system->lock);
    system->RenderFrames(reinterpret_cast<float*>(stream), frames);
    if (OutputDeviceBlockObserver observer = s_DeviceBlockObserver.load())
        observer(system, reinterpret_cast<const float*>(stream), frames, system->outputChannels);
    // SDL ends this thread when the device closes: nothing stays current on it.
    SystemImpl::ReleaseCurrent();
}
} // namespace

// With no device of any system left, the hold goes: SDL keeps no driver (nor ALSA's hot-plug
// thread) running for an output that plays into nothing. A later driver query takes it again.
void LetGoSDLAudioUnlessHeld()
{
    std::lock_guard<std::mutex> guard(s_DriversLock);
    if (s_SDLAudioReady && s_DevicesHeld == 0)
    {
        s_SDLAudioReady = false;
        pal::LetGoSDLAudio();
    }
}

void NoteDeviceCall(const SystemImpl* system, const char* call)
{
    if (OutputDeviceCallObserver observer = s_DeviceCallObserver.load())
        observer(call, system->lock.HoldsHere());
}

double MonotonicSeconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

int DriverCount()
{
    std::lock_guard<std::mutex> guard(s_DriversLock);
    if (s_UseTestDrivers)
        return int(s_TestDrivers.size());
    if (!EnsureSDLAudio())
        return 0;
    int count = SDL_GetNumAudioDevices(0);
    return count < 0 ? 0 : count;
}

bool DriverInfo(int index, char* name, int namelen, FMOD_GUID* guid, FMOD_SPEAKERMODE* mode)
{
    std::lock_guard<std::mutex> guard(s_DriversLock);
    const char* driverName = nullptr;
    FMOD_GUID id = {};
    FMOD_SPEAKERMODE speakers = FMOD_SPEAKERMODE_STEREO;
    if (s_UseTestDrivers)
    {
        if (index < 0 || index >= int(s_TestDrivers.size()))
            return false;
        driverName = s_TestDrivers[size_t(index)].name;
        id = s_TestDrivers[size_t(index)].guid;
        speakers = s_TestDrivers[size_t(index)].speakerMode;
    }
    else
    {
        if (!EnsureSDLAudio() || index < 0 || index >= SDL_GetNumAudioDevices(0))
            return false;
        driverName = SDL_GetAudioDeviceName(index, 0);
        if (driverName == nullptr)
            return false;
        id = GuidFromName(driverName);
    }
    if (name != nullptr && namelen > 0)
    {
        std::strncpy(name, driverName, size_t(namelen - 1));
        name[namelen - 1] = '\0';
    }
    if (guid != nullptr)
        *guid = id;
    if (mode != nullptr)
        *mode = speakers;
    return true;
}

FMOD_RESULT DriverSetFailure()
{
    std::lock_guard<std::mutex> guard(s_DriversLock);
    return s_SetDriverFailure;
}

int RefusedRate()
{
    std::lock_guard<std::mutex> guard(s_DriversLock);
    return s_RefusedRate;
}

int ForcedOutputType()
{
    return s_ForcedOutput.load();
}

bool TakeDeviceListSignal()
{
    return s_DeviceListSignal.exchange(false);
}

// A digest of SDL's playback device names (0 without SDL audio or with the test list).
uint64_t DeviceListStamp()
{
    std::lock_guard<std::mutex> guard(s_DriversLock);
    if (s_UseTestDrivers || !s_SDLAudioReady)
        return 0;
    uint64_t stamp = 1469598103934665603ull;
    int count = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < count; ++i)
        for (const char* p = SDL_GetAudioDeviceName(i, 0); p != nullptr && *p != '\0'; ++p)
            stamp = (stamp ^ uint8_t(*p)) * 1099511628211ull;
    return stamp ^ uint64_t(count);
}

FMOD_RESULT SystemImpl::StartOutput()
{
    if (!IsDeviceOutput(activeOutput))
    {
        // No device (no driver listed, or asked for none): the list's hold is not kept for it.
        LetGoSDLAudioUnlessHeld();
    }
    if (activeOutput == FMOD_OUTPUTTYPE_NOSOUND_NRT)
        return FMOD_OK;
    if (activeOutput != FMOD_OUTPUTTYPE_NOSOUND)
    {
        bool ready;
        {
            std::lock_guard<std::mutex> guard(s_DriversLock);
            ready = EnsureSDLAudio();
            // Counted before the open, so that another system's let-go does not end SDL's audio
            // under it.
            if (ready)
                ++s_DevicesHeld;
        }
        if (!ready)
        {
            pal::NoteAudioOutput("sound", false);
            return FMOD_ERR_OUTPUT_INIT;
        }
        char name[256] = {};
        bool named = DriverInfo(driver, name, sizeof(name), nullptr, nullptr);
        SDL_AudioSpec want = {};
        want.freq = sampleRate;
        want.format = AUDIO_F32SYS;
        want.channels = Uint8(outputChannels);
        want.samples = Uint16(std::min(dspBufferLength, 8192u));
        want.callback = SDLOutputCallback;
        want.userdata = this;
        SDL_AudioSpec have = {};
        // SDL opens the device paused: its callback does not run, and SDL takes no lock of the
        // device's that the callback runs under, until ResumeOutput.
        NoteDeviceCall(this, "open");
        sdlDevice = SDL_OpenAudioDevice(named && !s_UseTestDrivers ? name : nullptr, 0, &want, &have, 0);
        pal::NoteAudioOutput("sound", sdlDevice != 0);
        if (sdlDevice == 0)
        {
            // After the notice, which names SDL's driver.
            {
                std::lock_guard<std::mutex> guard(s_DriversLock);
                --s_DevicesHeld;
            }
            LetGoSDLAudioUnlessHeld();
            return FMOD_ERR_OUTPUT_INIT;
        }
        return FMOD_OK;
    }
    outputRunning.store(true);
    outputThread = std::thread([this]() {
        std::vector<float> block(size_t(dspBufferLength) * size_t(outputChannels));
        double period = double(dspBufferLength) / double(sampleRate);
        double deadline = MonotonicSeconds();
        while (outputRunning.load())
        {
            {
                std::lock_guard guard(lock);
                RenderFrames(block.data(), dspBufferLength);
            }
            deadline += period;
            double now = MonotonicSeconds();
            if (deadline < now - 0.5)
                deadline = now; // after a stall, do not race to catch up
            if (deadline > now)
            {
                timespec wait;
                double target = deadline;
                wait.tv_sec = time_t(target);
                wait.tv_nsec = long((target - double(wait.tv_sec)) * 1e9);
                clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wait, nullptr);
            }
        }
        ReleaseCurrent();
    });
    return FMOD_OK;
}

void SystemImpl::ResumeOutput()
{
    if (sdlDevice == 0)
        return;
    NoteDeviceCall(this, "unpause");
    SDL_PauseAudioDevice(sdlDevice, 0);
}

void SystemImpl::StopOutput()
{
    unsigned int device = 0;
    std::thread thread;
    {
        std::lock_guard guard(lock);
        device = std::exchange(sdlDevice, 0u);
        thread = std::move(outputThread);
    }
    // SDL's close waits for a callback under way, which waits for the lock.
    if (device != 0)
    {
        NoteDeviceCall(this, "close");
        SDL_CloseAudioDevice(device);
        // The hold stays for a switch's open that follows; System::close lets it go.
        std::lock_guard<std::mutex> guard(s_DriversLock);
        --s_DevicesHeld;
    }
    if (thread.joinable())
    {
        outputRunning.store(false);
        thread.join();
    }
}

bool SystemImpl::IsDeviceOutput(FMOD_OUTPUTTYPE output)
{
    return output != FMOD_OUTPUTTYPE_NOSOUND && output != FMOD_OUTPUTTYPE_NOSOUND_NRT;
}
} // namespace kit

using kit::SystemImpl;

void SetTestDrivers(const TestDriver* drivers, int count)
{
    std::lock_guard<std::mutex> guard(kit::s_DriversLock);
    kit::s_UseTestDrivers = true;
    kit::s_TestDrivers.assign(drivers, drivers + (count > 0 ? count : 0));
}

void SetTestDriverFailures(FMOD_RESULT failSetDriver, int refusedRate)
{
    std::lock_guard<std::mutex> guard(kit::s_DriversLock);
    kit::s_SetDriverFailure = failSetDriver;
    kit::s_RefusedRate = refusedRate;
}

void ClearTestDrivers()
{
    std::lock_guard<std::mutex> guard(kit::s_DriversLock);
    kit::s_UseTestDrivers = false;
    kit::s_TestDrivers.clear();
    kit::s_SetDriverFailure = FMOD_OK;
    kit::s_RefusedRate = 0;
}

void SetForcedOutputType(int outputType)
{
    kit::s_ForcedOutput.store(outputType);
}

void SetOutputDeviceCallObserver(OutputDeviceCallObserver observer)
{
    kit::s_DeviceCallObserver.store(observer);
}

void SetOutputDeviceBlockObserver(OutputDeviceBlockObserver observer)
{
    kit::s_DeviceBlockObserver.store(observer);
}

void SignalDeviceListChanged()
{
    kit::s_DeviceListSignal.store(true);
}

#define KIT_SYSTEM                                                                                                     \
    SystemImpl* self = static_cast<SystemImpl*>(this);                                                                 \
    kit::CallLock guard(self)

FMOD_RESULT System::setOutput(FMOD_OUTPUTTYPE output)
{
    KIT_SYSTEM;
    if (self->initialized)
        return FMOD_ERR_INITIALIZED;
    self->output = output;
    return FMOD_OK;
}

FMOD_RESULT System::getOutput(FMOD_OUTPUTTYPE* output)
{
    KIT_SYSTEM;
    if (output == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *output = self->initialized ? self->activeOutput : self->output;
    return FMOD_OK;
}

// The driver list is read without the system's lock (the drivers' own lock guards it): SDL reads
// its device list under a lock it holds while it stops a device that went away, whose own lock
// SDL holds around the callback, which takes the system's lock. Inside a call scope the scope's
// hold stays.
FMOD_RESULT System::getNumDrivers(int* numdrivers)
{
    SystemImpl* self = static_cast<SystemImpl*>(this);
    if (numdrivers == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    FMOD_OUTPUTTYPE output;
    {
        kit::CallLock guard(self);
        output = self->output;
    }
    if (output == FMOD_OUTPUTTYPE_NOSOUND || output == FMOD_OUTPUTTYPE_NOSOUND_NRT)
    {
        *numdrivers = 0;
        return FMOD_OK;
    }
    kit::NoteDeviceCall(self, "list");
    *numdrivers = kit::DriverCount();
    return FMOD_OK;
}

FMOD_RESULT System::getDriverInfo(int id, char* name, int namelen, FMOD_GUID* guid)
{
    SystemImpl* self = static_cast<SystemImpl*>(this);
    kit::NoteDeviceCall(self, "list");
    return kit::DriverInfo(id, name, namelen, guid, nullptr) ? FMOD_OK : FMOD_ERR_INVALID_PARAM;
}

FMOD_RESULT System::getDriverCaps(int id, FMOD_CAPS* caps, int* controlpaneloutputrate,
                                  FMOD_SPEAKERMODE* controlpanelspeakermode)
{
    SystemImpl* self = static_cast<SystemImpl*>(this);
    kit::NoteDeviceCall(self, "list");
    FMOD_SPEAKERMODE mode = FMOD_SPEAKERMODE_STEREO;
    int count = kit::DriverCount();
    if (count > 0 && !kit::DriverInfo(id, nullptr, 0, nullptr, &mode))
        return FMOD_ERR_INVALID_PARAM;
    if (caps != nullptr)
        *caps = 0;
    if (controlpaneloutputrate != nullptr)
        *controlpaneloutputrate = 48000;
    if (controlpanelspeakermode != nullptr)
        *controlpanelspeakermode = mode;
    return FMOD_OK;
}

FMOD_RESULT System::setDriver(int driverIndex)
{
    SystemImpl* self = static_cast<SystemImpl*>(this);
    // A switch is refused inside a call scope (below); outside one the output's lock comes first.
    std::unique_lock output(self->outputLock, std::defer_lock);
    if (self->lock.HoldsHere() == 0)
        output.lock();
    // The list before the lock (see getNumDrivers). Once the switch has closed the device,
    // StartOutput reads the driver's name and opens it under the lock: no callback of this
    // system runs then.
    kit::NoteDeviceCall(self, "list");
    const int count = kit::DriverCount();
    const FMOD_RESULT failure = kit::DriverSetFailure();
    std::unique_lock guard(self->lock);
    if (driverIndex < 0 || (count > 0 && driverIndex >= count) || (count == 0 && driverIndex != 0))
        return FMOD_ERR_INVALID_PARAM;
    // A device output left without its device (a switch whose open and way back both failed) is
    // started again by the next driver call, which reports when it cannot.
    const bool lost = self->initialized && SystemImpl::IsDeviceOutput(self->activeOutput) && self->sdlDevice == 0;
    // Switching stops the output, which waits for the device's thread: only this call's own hold
    // is let go meanwhile.
    if (self->initialized && (driverIndex != self->driver || lost) &&
        kit::ReportWaitUnderLock(self, 1, "System::setDriver switching the driver"))
        return FMOD_ERR_NOTREADY;
    if (failure != FMOD_OK)
        return failure;
    if (self->initialized && ((self->sdlDevice != 0 && driverIndex != self->driver) || lost))
    {
        // Switch the device in place; the mix itself goes on. The device's callback takes the
        // lock, so the device is closed and unpaused without it.
        int previous = self->driver;
        guard.unlock();
        self->StopOutput();
        guard.lock();
        self->driver = driverIndex;
        FMOD_RESULT result = FMOD_OK;
        if (self->StartOutput() != FMOD_OK)
        {
            self->driver = previous;
            self->StartOutput();
            result = FMOD_ERR_OUTPUT_INIT;
        }
        guard.unlock();
        self->ResumeOutput();
        return result;
    }
    self->driver = driverIndex;
    return FMOD_OK;
}

FMOD_RESULT System::getDriver(int* driverIndex)
{
    KIT_SYSTEM;
    if (driverIndex == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *driverIndex = self->driver;
    return FMOD_OK;
}

#undef KIT_SYSTEM
} // namespace FMOD

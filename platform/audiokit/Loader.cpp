// Non-blocking opens: createSound with FMOD_NONBLOCKING answers at once with a sound that reads
// LOADING, and one loader thread per system opens the queued sounds in turn (reading their files
// through the system's file callbacks and decoding them without holding the system lock), then
// fills each sound under the lock and marks it READY, or ERROR with the open's result.
#include <condition_variable>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>
#include "platform/audiokit/AudioKitInternal.h"

namespace FMOD
{
namespace kit
{
namespace loader_detail
{
struct LoadJob
{
    SoundImpl* sound = nullptr;
    FMOD_MODE mode = 0;
    // The name copied as text; kept as given when the sound's own file callbacks take it (it is
    // their handle then), or the data copied for a sound opened from memory.
    std::string name;
    const char* rawName = nullptr;
    std::vector<uint8_t> memory;
    bool hasInfo = false;
    FMOD_CREATESOUNDEXINFO info = {};
};
} // namespace loader_detail

struct SoundLoader
{
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable finished;
    std::deque<loader_detail::LoadJob*> queue;
    std::thread thread;
    bool stopping = false;
};

namespace loader_detail
{
void FinishOpen(SoundLoader* loader, SoundImpl* sound, FMOD_RESULT result)
{
    std::lock_guard<std::mutex> guard(loader->mutex);
    if (result != FMOD_OK)
    {
        sound->openResult = result;
        sound->openState.store(FMOD_OPENSTATE_ERROR);
    }
    loader->finished.notify_all();
}

void RunLoader(SystemImpl* system, SoundLoader* loader)
{
    for (;;)
    {
        LoadJob* job = nullptr;
        {
            std::unique_lock<std::mutex> guard(loader->mutex);
            loader->wake.wait(guard, [loader] { return loader->stopping || !loader->queue.empty(); });
            if (loader->stopping)
            {
                SystemImpl::ReleaseCurrent();
                return;
            }
            job = loader->queue.front();
            loader->queue.pop_front();
        }
        const char* name = job->rawName != nullptr     ? job->rawName
                         : !job->memory.empty()        ? reinterpret_cast<const char*>(job->memory.data())
                                                       : job->name.c_str();
        if ((job->mode & (FMOD_OPENMEMORY | FMOD_OPENMEMORY_POINT)) != 0 && job->memory.empty())
            name = nullptr;
        Sound* made = nullptr;
        const FMOD_RESULT result =
            CreateSoundImpl(system, name, job->mode, job->hasInfo ? &job->info : nullptr, &made, job->sound);
        FinishOpen(loader, job->sound, result);
        Delete(job);
    }
}
} // namespace loader_detail

FMOD_RESULT QueueSoundLoad(SystemImpl* system, const char* nameOrData, FMOD_MODE mode,
                           const FMOD_CREATESOUNDEXINFO* exinfo, Sound** out)
{
    *out = nullptr;
    const bool fromMemory = (mode & (FMOD_OPENMEMORY | FMOD_OPENMEMORY_POINT)) != 0;
    if ((mode & FMOD_OPENUSER) == 0 && nameOrData == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    if (fromMemory && exinfo == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    loader_detail::LoadJob* job = New<loader_detail::LoadJob>();
    SoundImpl* sound = New<SoundImpl>();
    if (job == nullptr || sound == nullptr)
    {
        Delete(job);
        Delete(sound);
        return FMOD_ERR_MEMORY;
    }
    job->sound = sound;
    job->mode = mode & ~FMOD_MODE(FMOD_NONBLOCKING);
    if (exinfo != nullptr)
    {
        job->hasInfo = true;
        std::memcpy(&job->info, exinfo, sizeof(job->info));
    }
    // The caller's name and data need not outlive the call: they are copied (data in memory up
    // to the given length), except a name that the sound's own file callbacks interpret.
    if (fromMemory)
    {
        if (exinfo->length > 0)
            job->memory.assign(reinterpret_cast<const uint8_t*>(nameOrData),
                               reinterpret_cast<const uint8_t*>(nameOrData) + exinfo->length);
    }
    else if (exinfo != nullptr && exinfo->useropen != nullptr)
        job->rawName = nameOrData;
    else if (nameOrData != nullptr)
        job->name = nameOrData;
    if (system->loader == nullptr)
    {
        system->loader = New<SoundLoader>();
        if (system->loader == nullptr)
        {
            Delete(job);
            Delete(sound);
            return FMOD_ERR_MEMORY;
        }
        system->loader->thread = std::thread(loader_detail::RunLoader, system, system->loader);
    }
    sound->system = system;
    sound->mode = mode;
    sound->userData = exinfo != nullptr ? exinfo->userdata : nullptr;
    sound->openState.store(FMOD_OPENSTATE_LOADING);
    system->sounds.push_back(sound);
    {
        std::lock_guard<std::mutex> guard(system->loader->mutex);
        system->loader->queue.push_back(job);
    }
    system->loader->wake.notify_one();
    *out = sound;
    return FMOD_OK;
}

bool WaitForOpen(SoundImpl* sound)
{
    if (sound->openState.load() != FMOD_OPENSTATE_LOADING)
        return true;
    SoundLoader* loader = nullptr;
    SystemImpl* system = nullptr;
    {
        std::lock_guard guard(sound->system->lock);
        system = sound->system;
        loader = system->loader;
    }
    if (loader == nullptr)
        return true;
    // A caller inside a call scope holds the lock the loader fills the sound under: the scope's
    // one hold is let go while waiting (the kit's own calls take none under a scope). A further
    // hold could not be let go: the wait would never end.
    const bool scoped = t_ScopedSystem == system;
    if (ReportWaitUnderLock(system, scoped ? 1 : 0, "Sound::release of a sound still opening"))
        return false;
    if (scoped)
        system->lock.unlock();
    {
        std::unique_lock<std::mutex> guard(loader->mutex);
        // A sound whose open has not started leaves the queue at once (failed) rather than the
        // caller waiting for every open queued ahead of it; only a running open is waited for.
        bool dropped = false;
        for (auto it = loader->queue.begin(); it != loader->queue.end(); ++it)
            if ((*it)->sound == sound)
            {
                loader_detail::LoadJob* job = *it;
                loader->queue.erase(it);
                sound->openResult = FMOD_ERR_NOTREADY;
                sound->openState.store(FMOD_OPENSTATE_ERROR);
                Delete(job);
                dropped = true;
                break;
            }
        if (!dropped)
            loader->finished.wait(guard, [sound] { return sound->openState.load() != FMOD_OPENSTATE_LOADING; });
    }
    if (scoped)
        system->lock.lock();
    return true;
}

void StopLoader(SystemImpl* system)
{
    SoundLoader* loader = system->loader;
    if (loader == nullptr)
        return;
    {
        std::lock_guard<std::mutex> guard(loader->mutex);
        loader->stopping = true;
    }
    loader->wake.notify_all();
    // The open under way finishes (it takes the system lock to fill its sound); the rest fail.
    if (loader->thread.joinable())
        loader->thread.join();
    {
        std::lock_guard<std::mutex> guard(loader->mutex);
        for (loader_detail::LoadJob* job : loader->queue)
        {
            job->sound->openResult = FMOD_ERR_UNINITIALIZED;
            job->sound->openState.store(FMOD_OPENSTATE_ERROR);
            Delete(job);
        }
        loader->queue.clear();
    }
    loader->finished.notify_all();
    system->loader = nullptr;
    Delete(loader);
}
} // namespace kit

FMOD_RESULT Sound::getOpenState(FMOD_OPENSTATE* openstate, unsigned int* percentbuffered, bool* starving,
                                bool* diskbusy)
{
    kit::SoundImpl* self = static_cast<kit::SoundImpl*>(this);
    const int state = self->openState.load();
    if (openstate != nullptr)
        *openstate = FMOD_OPENSTATE(state);
    if (percentbuffered != nullptr)
        *percentbuffered = state == FMOD_OPENSTATE_LOADING ? 0u : 100u;
    if (starving != nullptr)
        *starving = false;
    if (diskbusy != nullptr)
        *diskbusy = false;
    return FMOD_OK;
}
} // namespace FMOD

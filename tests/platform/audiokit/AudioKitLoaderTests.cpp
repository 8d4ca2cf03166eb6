// Non-blocking opens: the sound answers at once and opens on the kit's loader thread through the
// system's file callbacks.
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include "platform/audiokit/AudioKitInternal.h"
#include "platform/audiokit/fmod.h"
#include "platform/audiokit/fmod_loopback.h"
#include "tests/platform/audiokit/AudioKitTestSupport.h"

namespace audiokitloadertests
{
using namespace audiokittest;

// A file whose first read waits at a gate the test opens, and records the reading thread.
struct GatedFile
{
    std::vector<uint8_t> bytes;
    size_t position = 0;
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    std::atomic<bool> reading{false};
    std::thread::id reader;
};
GatedFile* s_Gated = nullptr;

FMOD_RESULT GatedOpen(const char* name, int, unsigned int* size, void** handle, void**)
{
    if (std::strcmp(name, "gated.wav") != 0)
        return FMOD_ERR_FILE_NOTFOUND;
    s_Gated->position = 0;
    *size = unsigned(s_Gated->bytes.size());
    *handle = s_Gated;
    return FMOD_OK;
}
FMOD_RESULT GatedClose(void*, void*)
{
    return FMOD_OK;
}
FMOD_RESULT GatedRead(void* handle, void* buffer, unsigned int size, unsigned int* read, void*)
{
    GatedFile* file = static_cast<GatedFile*>(handle);
    file->reader = std::this_thread::get_id();
    {
        std::unique_lock<std::mutex> guard(file->mutex);
        file->reading = true;
        file->changed.notify_all();
        file->changed.wait(guard, [file] { return file->open; });
    }
    const size_t take = std::min<size_t>(size, file->bytes.size() - file->position);
    std::memcpy(buffer, file->bytes.data() + file->position, take);
    file->position += take;
    *read = unsigned(take);
    return take < size ? FMOD_ERR_FILE_EOF : FMOD_OK;
}
FMOD_RESULT GatedSeek(void*, unsigned int, void*)
{
    return FMOD_OK;
}

FMOD_OPENSTATE OpenStateOf(FMOD::Sound* sound)
{
    FMOD_OPENSTATE state = FMOD_OPENSTATE_LOADING;
    EXPECT_EQ(sound->getOpenState(&state, nullptr, nullptr, nullptr), FMOD_OK);
    return state;
}

FMOD_OPENSTATE WaitWhileLoading(FMOD::Sound* sound)
{
    for (int i = 0; i < 5000 && OpenStateOf(sound) == FMOD_OPENSTATE_LOADING; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return OpenStateOf(sound);
}

class AudioKitLoader : public ::testing::Test
{
protected:
    void SetUp() override
    {
        system = CreateManualSystem();
        ASSERT_NE(system, nullptr);
        file.bytes = MakeWav(std::vector<float>(4800, 0.5f), 1, 48000, true);
        s_Gated = &file;
        system->setFileSystem(GatedOpen, GatedClose, GatedRead, GatedSeek, nullptr, nullptr, -1);
    }
    void TearDown() override
    {
        OpenGate();
        if (system != nullptr)
            system->release();
        s_Gated = nullptr;
    }
    void OpenGate()
    {
        std::lock_guard<std::mutex> guard(file.mutex);
        file.open = true;
        file.changed.notify_all();
    }
    FMOD::System* system = nullptr;
    GatedFile file;
};

TEST_F(AudioKitLoader, ASoundOpensOnTheLoaderThreadAndIsLoadingUntilThen)
{
    FMOD::Sound* sound = nullptr;
    ASSERT_EQ(system->createSound("gated.wav", FMOD_NONBLOCKING | FMOD_2D, nullptr, &sound), FMOD_OK);
    ASSERT_NE(sound, nullptr);
    // The loader waits inside the file read: the sound is still loading and cannot play.
    for (int i = 0; i < 5000 && !file.reading; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(file.reading);
    EXPECT_NE(file.reader, std::this_thread::get_id());
    unsigned int buffered = 7, length = 7;
    FMOD_OPENSTATE state = FMOD_OPENSTATE_READY;
    EXPECT_EQ(sound->getOpenState(&state, &buffered, nullptr, nullptr), FMOD_OK);
    EXPECT_EQ(state, FMOD_OPENSTATE_LOADING);
    EXPECT_EQ(buffered, 0u);
    sound->getLength(&length, FMOD_TIMEUNIT_PCM);
    EXPECT_EQ(length, 0u);
    FMOD::Channel* channel = nullptr;
    EXPECT_EQ(system->playSound(FMOD_CHANNEL_FREE, sound, false, &channel), FMOD_ERR_NOTREADY);

    OpenGate();
    EXPECT_EQ(WaitWhileLoading(sound), FMOD_OPENSTATE_READY);
    sound->getLength(&length, FMOD_TIMEUNIT_PCM);
    EXPECT_EQ(length, 4800u);
    ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, sound, false, &channel), FMOD_OK);
    std::vector<float> out = Render(system, 256);
    EXPECT_NEAR(out[200], 0.5f, 1e-3f);
    sound->release();
}

TEST_F(AudioKitLoader, FailedOpensReadErrorAndASoundReleasedWhileLoadingWaitsForIt)
{
    OpenGate();
    FMOD::Sound* missing = nullptr;
    ASSERT_EQ(system->createSound("missing.wav", FMOD_NONBLOCKING, nullptr, &missing), FMOD_OK);
    EXPECT_EQ(WaitWhileLoading(missing), FMOD_OPENSTATE_ERROR);
    FMOD::Channel* channel = nullptr;
    EXPECT_EQ(system->playSound(FMOD_CHANNEL_FREE, missing, false, &channel), FMOD_ERR_FILE_NOTFOUND);
    missing->release();

    // Released while its read is held: the release waits until the loader is done with it.
    {
        std::lock_guard<std::mutex> guard(file.mutex);
        file.open = false;
    }
    file.reading = false;
    FMOD::Sound* sound = nullptr;
    ASSERT_EQ(system->createSound("gated.wav", FMOD_NONBLOCKING, nullptr, &sound), FMOD_OK);
    for (int i = 0; i < 5000 && !file.reading; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::atomic<bool> gateOpened{false};
    std::thread opener([this, &gateOpened] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        gateOpened = true;
        OpenGate();
    });
    EXPECT_EQ(sound->release(), FMOD_OK);
    EXPECT_TRUE(gateOpened) << "released before the loader was done with the sound";
    opener.join();

    // Opens still queued when the system closes fail; the one under way finishes first.
    FMOD::Sound* queued = nullptr;
    ASSERT_EQ(system->createSound("gated.wav", FMOD_NONBLOCKING, nullptr, &queued), FMOD_OK);
    system->release();
    system = nullptr;
}

std::string g_LoaderScopeReport;
void NoteLoaderScopeReport(const char* call)
{
    g_LoaderScopeReport += call;
}

// The release path entered with the lock held more often than the scope's one hold (here a
// further hold of the lock, as an enclosing kit call takes): the release could not let the lock
// go for the loader, so it reports and is refused instead of waiting for ever; once the holds are
// given back the sound releases.
TEST_F(AudioKitLoader, ASoundReleasedWhileLoadingUnderAFurtherHoldReportsAndIsRefused)
{
    {
        std::lock_guard<std::mutex> guard(file.mutex);
        file.open = false;
    }
    file.reading = false;
    FMOD::Sound* sound = nullptr;
    ASSERT_EQ(system->createSound("gated.wav", FMOD_NONBLOCKING, nullptr, &sound), FMOD_OK);
    {
        std::unique_lock<std::mutex> guard(file.mutex);
        file.changed.wait(guard, [this] { return file.reading.load(); });
    }
    FMOD::SetCallScopeReport(&NoteLoaderScopeReport);
    g_LoaderScopeReport.clear();
    {
        FMOD::SystemCallScope scope(system);
        FMOD::kit::SystemLock& lock = static_cast<FMOD::kit::SystemImpl*>(system)->lock;
        lock.lock();
        EXPECT_EQ(lock.HoldsHere(), 2);
        OpenGate();
        EXPECT_EQ(sound->release(), FMOD_ERR_NOTREADY);
        lock.unlock();
    }
    FMOD::SetCallScopeReport(nullptr);
    EXPECT_EQ(g_LoaderScopeReport, "Sound::release of a sound still opening");
    EXPECT_EQ(WaitWhileLoading(sound), FMOD_OPENSTATE_READY);
    EXPECT_EQ(sound->release(), FMOD_OK);
}

// An engine-side operation holding the system's lock through a call scope releases a sound whose
// loader is about to fill it under that lock: the release lets the scope's hold go while it
// waits, so both finish, and the scope holds the lock again afterwards.
TEST_F(AudioKitLoader, ASoundReleasedWhileLoadingInsideACallScopeLetsTheLoaderFinish)
{
    {
        std::lock_guard<std::mutex> guard(file.mutex);
        file.open = false;
    }
    file.reading = false;
    FMOD::Sound* sound = nullptr;
    ASSERT_EQ(system->createSound("gated.wav", FMOD_NONBLOCKING, nullptr, &sound), FMOD_OK);
    // The loader is inside the read (the open is under way, not queued).
    {
        std::unique_lock<std::mutex> guard(file.mutex);
        file.changed.wait(guard, [this] { return file.reading.load(); });
    }
    FMOD::Sound* other = nullptr;
    {
        FMOD::SystemCallScope scope(system);
        // The gate opens while the scope holds the lock: the loader's fill must wait for it.
        OpenGate();
        EXPECT_EQ(sound->release(), FMOD_OK);
        std::vector<float> samples(480, 0.25f);
        other = SoundFromBytes(system, MakeWav(samples, 1, 48000, true), FMOD_2D);
        EXPECT_NE(other, nullptr);
    }
    FMOD::Channel* channel = nullptr;
    ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, other, false, &channel), FMOD_OK);
    EXPECT_NEAR(Render(system, 256)[200], 0.25f, 1e-3f);
    other->release();
}

// A sound still queued behind an open under way is released at once: its open never starts and
// the caller does not wait for the opens ahead of it.
TEST_F(AudioKitLoader, ASoundReleasedWhileQueuedIsDroppedWithoutWaiting)
{
    {
        std::lock_guard<std::mutex> guard(file.mutex);
        file.open = false;
    }
    file.reading = false;
    FMOD::Sound* first = nullptr;
    ASSERT_EQ(system->createSound("gated.wav", FMOD_NONBLOCKING, nullptr, &first), FMOD_OK);
    for (int i = 0; i < 5000 && !file.reading; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(file.reading);
    FMOD::Sound* queued = nullptr;
    ASSERT_EQ(system->createSound("gated.wav", FMOD_NONBLOCKING, nullptr, &queued), FMOD_OK);
    EXPECT_EQ(OpenStateOf(queued), FMOD_OPENSTATE_LOADING);
    EXPECT_EQ(queued->release(), FMOD_OK); // the gate is still closed: no wait for the first open
    OpenGate();
    EXPECT_EQ(WaitWhileLoading(first), FMOD_OPENSTATE_READY);
    first->release();
}
} // namespace audiokitloadertests

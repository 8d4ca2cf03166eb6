// Audio clip records come from scenes and bundles, and their resource ranges point into resource
// files beside them: a record is read into a real clip, its range opened in a resource file of
// the input's own bytes, and its samples read and written. Whatever the record says, an open
// succeeds only for a range inside the file, and sample access stays inside the sound.
//
// Input: byte 0 flags (bit 0: the record is byte-swapped; bit 1: play a block of the sound;
// bit 2: the resource bytes are a download feeding a realtime web stream instead, arriving in
// pieces of (flags >> 4) * 512 + 61 bytes; bit 3: its URL names an Ogg file, else a WAV;
// without bit 2, bit 4: the record's clip opens in the background, on the kit's loader thread),
// bytes 1..4 the record's length (little-endian), then the record, then the resource bytes.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioManager.h"
#include "engine/audio/SoundChannel.h"
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/threads/Thread.h"
#include "engine/files/FileSystem.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameManager.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "platform/audiokit/fmod_loopback.h"

namespace
{
bool QuietAudioClipFuzz(int, const char*, va_list)
{
    return false;
}

std::string& AudioClipFuzzResourcePath()
{
    // In the run's working folder: a run never leaves files outside its own folder.
    static std::string path =
        (std::filesystem::current_path() / ("fuzz_audio_clip_" + std::to_string(getpid()) + ".resource")).string();
    return path;
}

AudioManager* InitializeAudioClipFuzzOnce()
{
    static AudioManager* manager = nullptr;
    if (manager != nullptr)
        return manager;
    Thread::mainThreadId = Thread::GetCurrentThreadID();
    InitializeObjectModelRuntime();
    RegisterAudioClipClasses();
    RegisterAndNumberNativeClasses();
    InstallObjectModelTransfers();
    CreateFileSystem();
    SetConsoleHook(QuietAudioClipFuzz);
    FMOD::SetForcedOutputType(FMOD_OUTPUTTYPE_NOSOUND_NRT);
    manager = QUARN_NEW(AudioManager, kMemAudio)(kMemAudio);
    SetManagerPtr(kAudioManagerSlot, manager);
    manager->PostLoad(0);
    // The path is made before the exit handler is registered, so it outlives the handler.
    AudioClipFuzzResourcePath();
    std::atexit([] { std::remove(AudioClipFuzzResourcePath().c_str()); });
    return manager;
}

// A download that hands over its bytes a piece at a time; the stream must never read past
// what has arrived.
class FuzzAudioStreamSource : public AudioStreamSource
{
public:
    FuzzAudioStreamSource(const uint8_t* data, size_t size) : m_Data(data), m_Size(size) {}
    void Retain() override { ++m_References; }
    void Release() override { --m_References; }
    bool IsDone() const override { return m_Received == m_Size; }
    void Lock() override {}
    void Unlock() override {}
    uint32_t GetExpectedSize() const override { return uint32_t(m_Size); }
    const uint8_t* GetReceivedData() const override { return m_Data; }
    uint32_t GetReceivedSize() const override { return uint32_t(m_Received); }
    void Receive(size_t count) { m_Received = m_Size - m_Received < count ? m_Size : m_Received + count; }
    int m_References = 1;

private:
    const uint8_t* m_Data;
    size_t m_Size;
    size_t m_Received = 0;
};

void FuzzRealtimeWebStream(AudioManager* manager, uint8_t flags, const uint8_t* bytes, size_t size)
{
    // The arrived bytes live in a heap block of their own size, so a read past them is caught.
    std::vector<uint8_t> copy(bytes, bytes + size);
    FuzzAudioStreamSource source(copy.data(), size);
    AudioClip* clip = QUARN_NEW(AudioClip, kMemAudio)(kMemAudio);
    const char* url = (flags & 8) != 0 ? "http://fuzz/a.ogg" : "http://fuzz/a.wav";
    if (clip->InitStream(&source, url, true, false, 0))
    {
        const size_t piece = size_t(flags >> 4) * 512 + 61;
        // A weak handle: the channel is deleted by its end callback once the stream has ended.
        SoundChannel channel;
        float out[512 * 8];
        for (int round = 0; round < 64; ++round)
        {
            source.Receive(piece);
            if (channel.IsNull() && clip->IsReadyToPlay())
                if (SoundChannelInstance* instance = clip->CreateChannel(false))
                    channel = SoundChannel(instance);
            manager->GetFMODSystem()->mixOutput(out, 512);
            manager->GetFMODSystem()->update();
            if (source.IsDone() && round > 8)
                break;
        }
        if (channel.IsValid())
            channel->Stop();
    }
    clip->CleanupBeforeDestroy();
    QUARN_DELETE(clip, kMemAudio);
    // A stream still waiting holds the download through its open file until its sound goes.
    if (SoundManager* sounds = manager->GetSoundManager())
        sounds->FlushDisposedSounds();
    if (source.m_References != 1)
        std::abort();
}

template <class Reader>
bool ReadAudioClipRecord(AudioClip& clip, dynamic_array<uint8_t>& record, uint32_t options)
{
    MemoryCacheReader cache(record);
    Reader transfer(options);
    transfer.GetCachedReader().InitRead(cache, 0, record.size());
    clip.Transfer(transfer);
    return !transfer.GetCachedReader().IsOutOfBounds();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    AudioManager* manager = InitializeAudioClipFuzzOnce();
    if (size < 5)
        return 0;
    const uint8_t flags = data[0];
    const uint32_t recordLength = uint32_t(data[1]) | uint32_t(data[2]) << 8 | uint32_t(data[3]) << 16 |
                                  uint32_t(data[4]) << 24;
    if (recordLength > size - 5)
        return 0;
    if ((flags & 4) != 0)
    {
        FuzzRealtimeWebStream(manager, flags, data + 5 + recordLength, size - 5 - recordLength);
        return 0;
    }
    dynamic_array<uint8_t> record(kMemTempAlloc);
    record.assign(data + 5, data + 5 + recordLength);
    const uint8_t* resource = data + 5 + recordLength;
    const size_t resourceSize = size - 5 - recordLength;
    FILE* file = std::fopen(AudioClipFuzzResourcePath().c_str(), "wb");
    if (file == nullptr)
        return 0;
    if (resourceSize > 0)
        std::fwrite(resource, 1, resourceSize, file);
    std::fclose(file);

    AudioClip* clip = QUARN_NEW(AudioClip, kMemAudio)(kMemAudio);
    const bool read = (flags & 1) != 0
                          ? ReadAudioClipRecord<SwappedBinaryReadTransfer>(*clip, record, kSwapEndianess)
                          : ReadAudioClipRecord<BinaryReadTransfer>(*clip, record, 0);
    if (read)
    {
        // The record's range, never its path: the input does not choose files.
        clip->m_Resource.source = AudioClipFuzzResourcePath().c_str();
        clip->m_LoadInBackground = (flags & 0x10) != 0;
        clip->m_IsTrackerFormat = false;
        const uint64_t offset = clip->m_Resource.offset;
        const uint64_t length = clip->m_Resource.size;
        bool loaded = clip->LoadSound();
        // A background open finishes on the kit's loader thread; the sound manager's update
        // follows it.
        for (int i = 0; loaded && i < 200000; ++i)
        {
            const SoundHandle::LoadState state = clip->GetLoadState();
            if (state != SoundHandle::kLoadingBank && state != SoundHandle::kLoadingSubSound)
                break;
            std::this_thread::yield();
            if (SoundManager* sounds = manager->GetSoundManager())
                sounds->Update();
        }
        if (loaded && clip->GetLoadState() == SoundHandle::kLoaded)
        {
            if (offset > resourceSize || length > resourceSize - offset)
                std::abort();
            const uint32_t frames = clip->GetSound()->GetLengthPCM();
            const int channels = clip->GetSound()->GetNumChannels();
            if (channels < 1 || channels > 8)
                std::abort();
            float samples[64 * 8];
            const uint32_t at = frames > 0 ? uint32_t(offset) % frames : 0;
            if (clip->GetData(samples, 64, at))
                clip->SetData(samples, 64, at);
            if ((flags & 2) != 0)
            {
                if (SoundChannelInstance* channel = clip->CreateChannel(false))
                {
                    float out[256 * 8];
                    manager->GetFMODSystem()->mixOutput(out, 256);
                    channel->Stop();
                }
            }
        }
    }
    clip->CleanupBeforeDestroy();
    QUARN_DELETE(clip, kMemAudio);
    if (SoundManager* sounds = manager->GetSoundManager())
    {
        sounds->Update();
        sounds->FlushDisposedSounds();
    }
    return 0;
}

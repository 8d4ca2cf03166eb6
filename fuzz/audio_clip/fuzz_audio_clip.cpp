// Audio clip records come from scenes and bundles, and their resource ranges point into resource
// files beside them: a record is read into a real clip, its range opened in a resource file of
// the input's own bytes, and its samples read and written. Whatever the record says, an open
// succeeds only for a range inside the file, and sample access stays inside the sound.
//
// Input: byte 0 flags (bit 0: the record is byte-swapped; bit 1: play a block of the sound),
// bytes 1..4 the record's length (little-endian), then the record, then the resource bytes.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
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
    static std::string path = "/tmp/fuzz_audio_clip_" + std::to_string(getpid()) + ".resource";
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
    std::atexit([] { std::remove(AudioClipFuzzResourcePath().c_str()); });
    return manager;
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
        clip->m_LoadInBackground = false;
        clip->m_IsTrackerFormat = false;
        const uint64_t offset = clip->m_Resource.offset;
        const uint64_t length = clip->m_Resource.size;
        if (clip->LoadSound() && clip->GetLoadState() == SoundHandle::kLoaded)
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

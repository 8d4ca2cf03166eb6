// Input: one selector byte (bit 0: byte-swapped reader, bit 1: type-tree reader), then the stored
// mixer constant. A constant that validates is built into a runtime on a non-real-time kit
// system, updated through transitions and overrides, rendered and released; nothing may read
// outside the arrays the reader made.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include "engine/audio/mixer/AudioMixerConstantTransfer.h"
#include "engine/audio/mixer/AudioMixerRuntime.h"
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/log/Log.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/TypeTree.h"
#include "platform/audiokit/fmod.h"
#include "platform/audiokit/fmod_loopback.h"

namespace fuzzaudiomixer
{
bool Quiet(int, const char*, va_list)
{
    return false;
}

FMOD::System* KitSystem()
{
    static FMOD::System* system = [] {
        SetConsoleHook(&Quiet);
        FMOD::SetForcedOutputType(FMOD_OUTPUTTYPE_NOSOUND_NRT);
        FMOD::System* s = nullptr;
        FMOD::System_Create(&s);
        if (s != nullptr && s->init(32, 0, nullptr) != FMOD_OK)
            s = nullptr;
        return s;
    }();
    return system;
}

AudioMixerConstant* Read(dynamic_array<uint8_t>& bytes, AudioMixerAllocator& allocator, uint8_t selector)
{
    AudioMixerConstant* constant = nullptr;
    AudioMixerConstantField field{constant, allocator};
    MemoryCacheReader cacher(bytes);
    if (selector & 2)
    {
        TypeTree tree(kMemTempAlloc);
        {
            audiomixer::StreamConstant layout;
            TypeTreeBuildTransfer build(0, tree, &layout, int32_t(sizeof(layout)));
            build.Transfer(layout, "Base");
        }
        TypeTreeReadTransfer read;
        read.InitRead(tree.Root(), 0, bytes.size(), (selector & 1) ? kSwapEndianess : 0u);
        read.GetCachedReader().InitRead(cacher, 0, bytes.size());
        read.BeginTransfer("Base", "AudioMixerConstant", nullptr, 0);
        field.Transfer(read);
        read.EndTransfer();
        read.GetCachedReader().End();
    }
    else if (selector & 1)
    {
        SwappedBinaryReadTransfer read;
        read.GetCachedReader().InitRead(cacher, 0, bytes.size());
        field.Transfer(read);
        read.GetCachedReader().End();
    }
    else
    {
        BinaryReadTransfer read;
        read.GetCachedReader().InitRead(cacher, 0, bytes.size());
        field.Transfer(read);
        read.GetCachedReader().End();
    }
    return constant;
}

void Run(const AudioMixerConstant& c, AudioMixerAllocator& allocator, uint8_t selector)
{
    FMOD::System* system = KitSystem();
    if (system == nullptr)
        return;
    AudioMixerMemory* m = CreateAudioMixerMemory(c, system, allocator, int32_t(selector >> 2) - 1, (selector & 4) != 0);
    if (m == nullptr)
        return;
    for (uint32_t i = 0; i < c.exposedParameterCount; ++i)
        SetExposedOverride(*m, i, -6.0f);
    TransitionToSnapshot(*m, c.snapshotCount - 1, 0.25f);
    UpdateAudioMixer(c, *m, system, 0.1f, 1e-8f);
    int32_t indices[2] = {0, int32_t(c.snapshotCount - 1)};
    float weights[2] = {1.0f, 2.0f};
    TransitionToWeightedSnapshots(c, *m, indices, weights, 2, 0.0f);
    UpdateAudioMixer(c, *m, system, 0.1f, 1e-8f);
    for (uint32_t i = 0; i < c.exposedParameterCount; ++i)
        (void)GetExposedValue(c, *m, i);
    SetMixerSuspended(*m, false);
    ConnectMixerOutput(*m, nullptr);
    FMOD::ChannelGroup* master = nullptr;
    system->getMasterChannelGroup(&master);
    ConnectMixerOutput(*m, master);
    float out[256 * 8];
    system->mixOutput(out, 256);
    for (uint32_t g = 0; g < c.groupCount; ++g)
    {
        SetGroupMuted(c, *m, g, true);
        (void)GetGroupChannelGroupByGUID(c, *m, c.groupGUIDs[g]);
        (void)GetGroupName(c, g);
    }
    RefreshEffectBypass(c, *m);
    DestroyAudioMixerMemory(m, c, system, allocator);
}
} // namespace fuzzaudiomixer

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t selector = data[0];
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    bytes.assign(data + 1, data + size);
    AudioMixerAllocator allocator(kMemAudio);
    AudioMixerConstant* constant = fuzzaudiomixer::Read(bytes, allocator, selector);
    if (constant != nullptr)
    {
        for (uint32_t i = 0; i < constant->effectCount; ++i)
            (void)GetPluginEffectName(*constant, constant->effects[i].type);
        if (ValidateAudioMixerConstant(*constant, nullptr))
            fuzzaudiomixer::Run(*constant, allocator, selector);
        FreeAudioMixerConstant(constant, allocator);
    }
    return 0;
}

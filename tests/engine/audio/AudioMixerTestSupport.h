#pragma once
// The standard test mixer (Master with Music and SFX, a send on Music keying a duck on SFX,
// snapshots "Normal" and "Quiet", "MusicVolume" exposed) as a stored constant, and mixer, group
// and snapshot objects made from a constant.
#include <cstdint>
#include <vector>
#include "engine/audio/mixer/AudioMixer.h"
#include "engine/audio/mixer/AudioMixerConstantTransfer.h"

namespace audiomixertestsupport
{
// Slots of the standard mixer.
enum Slot
{
    kMasterVolume,
    kMasterPitch,
    kMusicVolume,
    kMusicPitch,
    kSfxVolume,
    kSfxPitch,
    kSendLevel,
    kDuckFirst, // seven duck parameters
    kSlotCount = kDuckFirst + 7
};

void AppendName(std::vector<char>& buffer, const char* name);
audiomixer::StreamConstant StandardStream();

struct BuiltMixer
{
    AudioMixer* mixer = nullptr;
    std::vector<AudioMixerGroup*> groups;
    std::vector<AudioMixerSnapshot*> snapshots;
};
// The objects of the stream's groups and snapshots (named from its buffers) and the mixer
// holding the constant, post-loaded as from disk; every instance id goes into `objects`.
BuiltMixer MakeMixer(const audiomixer::StreamConstant& stream, std::vector<int32_t>& objects,
                     const char* name = "Mixer", bool enableSuspend = false);
} // namespace audiomixertestsupport

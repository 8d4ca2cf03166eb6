#include "tests/engine/audio/AudioMixerTestSupport.h"

#include <cstring>
#include "engine/object/ClassTypes.h"

namespace audiomixertestsupport
{
using audiomixer::StreamConstant;

void AppendName(std::vector<char>& buffer, const char* name)
{
    buffer.insert(buffer.end(), name, name + std::strlen(name) + 1);
}

// Master with Music and SFX below it; a send on Music feeding a duck on SFX; snapshots
// "Normal" (everything at 0 dB) and "Quiet" (Music at -20 dB); "MusicVolume" exposed.
StreamConstant StandardStream()
{
    StreamConstant s;
    const char* names[] = {"Master", "Music", "SFX"};
    for (int i = 0; i < 3; ++i)
    {
        audiomixer::StreamGroup g;
        g.record.parentConstantIndex = i == 0 ? -1 : 0;
        g.record.volumeIndex = uint32_t(2 * i);
        g.record.pitchIndex = uint32_t(2 * i + 1);
        s.groups.push_back(g);
        s.groupGUIDs.push_back(GUID(0x100u + uint32_t(i), 1, 2, 3));
        AppendName(s.groupNameBuffer, names[i]);
    }
    audiomixer::StreamEffect send;
    send.type = audiomixer::kEffectSend;
    send.groupConstantIndex = 1;
    send.sendTargetEffectIndex = 1;
    send.wetMixLevelIndex = kSendLevel;
    audiomixer::StreamEffect duck;
    duck.type = audiomixer::kEffectDuckVolume;
    duck.groupConstantIndex = 2;
    for (uint32_t j = 0; j < 7; ++j)
        duck.parameterIndices.push_back(kDuckFirst + j);
    s.effects.push_back(send);
    s.effects.push_back(duck);
    s.effectGUIDs.push_back(GUID(0x200u, 0, 0, 0));
    s.effectGUIDs.push_back(GUID(0x201u, 0, 0, 0));
    s.numSideChainBuffers = 1;
    const char* snapshotNames[] = {"Normal", "Quiet"};
    for (int k = 0; k < 2; ++k)
    {
        audiomixer::StreamSnapshot snap;
        snap.nameHash = AudioMixerNameHash(snapshotNames[k]);
        const float duckDefaults[7] = {-10.0f, 2.0f, 0.1f, 0.3f, 0.0f, 10.0f, 1.0f};
        for (int i = 0; i < kSlotCount; ++i)
        {
            float v = 0.0f;
            if (i == kMasterPitch || i == kMusicPitch || i == kSfxPitch)
                v = 1.0f;
            else if (i >= kDuckFirst)
                v = duckDefaults[i - kDuckFirst];
            else if (i == kSendLevel)
                v = -80.0f; // no ducking unless a test asks for it
            if (k == 1 && i == kMusicVolume)
                v = -20.0f;
            snap.values.push_back(v);
        }
        s.snapshots.push_back(snap);
        s.snapshotGUIDs.push_back(GUID(0x300u + uint32_t(k), 0, 0, 0));
        AppendName(s.snapshotNameBuffer, snapshotNames[k]);
    }
    s.exposedParameterNames.push_back(AudioMixerNameHash("MusicVolume"));
    s.exposedParameterIndices.push_back(kMusicVolume);
    return s;
}

BuiltMixer MakeMixer(const audiomixer::StreamConstant& stream, std::vector<int32_t>& objects, const char* name,
                     bool enableSuspend)
{
    BuiltMixer b;
    b.mixer = static_cast<AudioMixer*>(Object::Produce(TypeOf<AudioMixer>(), 0, kMemAudio, 0));
    b.mixer->SetName(name);
    b.mixer->m_EnableSuspend = enableSuspend;
    objects.push_back(b.mixer->GetInstanceID());
    for (size_t i = 0; i < stream.groups.size(); ++i)
    {
        AudioMixerGroup* g = static_cast<AudioMixerGroup*>(Object::Produce(TypeOf<AudioMixerGroup>(), 0, kMemAudio, 0));
        g->SetName(GetNameBufferEntry(stream.groupNameBuffer.data(), uint32_t(stream.groupNameBuffer.size()),
                                      uint32_t(i)));
        g->m_AudioMixer = b.mixer;
        g->m_GroupID = stream.groupGUIDs[i];
        g->PostLoad(kDidLoadFromDisk);
        objects.push_back(g->GetInstanceID());
        b.groups.push_back(g);
        int32_t parent = stream.groups[i].record.parentConstantIndex;
        if (parent >= 0)
            b.groups[size_t(parent)]->m_Children.push_back(PPtr<AudioMixerGroup>(g));
    }
    for (size_t i = 0; i < stream.snapshots.size(); ++i)
    {
        AudioMixerSnapshot* s =
            static_cast<AudioMixerSnapshot*>(Object::Produce(TypeOf<AudioMixerSnapshot>(), 0, kMemAudio, 0));
        s->SetName(GetNameBufferEntry(stream.snapshotNameBuffer.data(), uint32_t(stream.snapshotNameBuffer.size()),
                                      uint32_t(i)));
        s->m_AudioMixer = b.mixer;
        s->PostLoad(kDidLoadFromDisk);
        objects.push_back(s->GetInstanceID());
        b.snapshots.push_back(s);
        b.mixer->m_Snapshots.push_back(PPtr<AudioMixerSnapshot>(s));
    }
    if (!b.groups.empty())
        b.mixer->m_MasterGroup = b.groups[0];
    b.mixer->CheckConsistency();
    AudioMixerConstant* constant = CreateAudioMixerConstant(b.mixer->GetAllocator());
    BuildAudioMixerConstant(*constant, stream, b.mixer->GetAllocator());
    b.mixer->AdoptConstant(constant);
    b.mixer->PostLoad(kDidLoadFromDisk);
    return b;
}
} // namespace audiomixertestsupport

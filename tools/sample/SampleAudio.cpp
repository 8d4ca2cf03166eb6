#include "tools/sample/SampleAudio.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>
#include <vorbis/vorbisenc.h>
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioFilters.h"
#include "engine/audio/AudioListener.h"
#include "engine/audio/AudioReverbZone.h"
#include "engine/audio/AudioManager.h"
#include "engine/audio/AudioSource.h"
#include "engine/audio/mixer/AudioMixer.h"
#include "engine/audio/mixer/AudioMixerConstantTransfer.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/transform/Transform.h"
#include "tools/content/SerializedFileWriter.h"
#include "game/GameNames.h"
#include "tools/sample/SampleCamera.h"
#include "tools/sample/SampleContent.h"

namespace samplecontent
{
void FillSampleAudioSettings(Object& object)
{
    if (object.GetTypeRecord() != AudioManager::GetTypeStatic())
        return;
    AudioManager& audio = static_cast<AudioManager&>(object);
    audio.Reset();
    audio.m_Volume = 1.0f;
    audio.m_DefaultSpeakerMode = 2;
    audio.m_SampleRate = 0;
    audio.m_DSPBufferSize = 0;
    audio.m_VirtualVoiceCount = 512;
    audio.m_RealVoiceCount = 32;
    audio.m_DisableAudio = false;
}

namespace sampleaudio_detail
{
void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

// Mono 16-bit PCM in a RIFF WAVE container.
std::vector<uint8_t> MakeWav(const std::vector<float>& samples, int rate)
{
    std::vector<uint8_t> out;
    const uint32_t bytes = uint32_t(samples.size() * 2);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    Put32(out, 36 + bytes);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(out, 16);
    Put16(out, 1);
    Put16(out, 1);
    Put32(out, uint32_t(rate));
    Put32(out, uint32_t(rate) * 2);
    Put16(out, 2);
    Put16(out, 16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    Put32(out, bytes);
    for (float s : samples)
        Put16(out, uint16_t(int16_t(std::lround(std::max(-1.0f, std::min(1.0f, s)) * 32767.0f))));
    return out;
}

// Mono Ogg Vorbis (the encoder's quality 0.5, serial 1): the same input gives the same bytes.
std::vector<uint8_t> MakeOgg(const std::vector<float>& samples, int rate)
{
    std::vector<uint8_t> out;
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, 1, rate, 0.5f) != 0)
    {
        vorbis_info_clear(&info);
        return out;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 1);
    ogg_packet header, headerComment, headerCode;
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    ogg_page page;
    auto append = [&](const ogg_page& p) {
        out.insert(out.end(), p.header, p.header + p.header_len);
        out.insert(out.end(), p.body, p.body + p.body_len);
    };
    while (ogg_stream_flush(&stream, &page) != 0)
        append(page);
    size_t done = 0;
    bool finished = false;
    while (!finished)
    {
        const size_t count = std::min<size_t>(1024, samples.size() - done);
        if (count == 0)
            vorbis_analysis_wrote(&dsp, 0);
        else
        {
            float** buffer = vorbis_analysis_buffer(&dsp, int(count));
            for (size_t f = 0; f < count; ++f)
                buffer[0][f] = samples[done + f];
            vorbis_analysis_wrote(&dsp, int(count));
            done += count;
        }
        while (vorbis_analysis_blockout(&dsp, &block) == 1)
        {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet))
            {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0)
                {
                    append(page);
                    finished = finished || ogg_page_eos(&page) != 0;
                }
            }
        }
        finished = finished || count == 0;
    }
    while (ogg_stream_flush(&stream, &page) != 0)
        append(page);
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

AudioClip* MakeClip(MadeObjects& level, long long localID, const char* name, int rate, int frames, uint64_t offset,
                    uint64_t size, int compression)
{
    AudioClip* clip = static_cast<AudioClip*>(level.Make(&TypeStorage::AudioClip, localID));
    if (clip == nullptr)
        return nullptr;
    clip->SetName(name);
    clip->m_LoadType = SampleClip::kDecompressOnLoad;
    clip->m_Channels = 1;
    clip->m_Frequency = rate;
    clip->m_BitsPerSample = 16;
    clip->m_Length = float(frames) / float(rate);
    clip->m_PreloadAudioData = true;
    clip->m_Legacy3D = true;
    clip->m_CompressionFormat = compression;
    clip->m_Resource.source = kSampleAudioResourceFile;
    clip->m_Resource.offset = offset;
    clip->m_Resource.size = size;
    return clip;
}

// A game object at `position` with a transform and an audio source of `clip`.
AudioSource* MakeSpeaker(MadeObjects& level, SerializedFileWriter& writer, const char* name, long long objectID,
                         long long transformID, long long sourceID, const Vector3f& position, AudioClip& clip,
                         bool playOnAwake, long long outputGroupID)
{
    GameObject* go = static_cast<GameObject*>(level.Make(&TypeStorage::GameObject, objectID));
    Transform* transform = static_cast<Transform*>(level.Make(&TypeStorage::Transform, transformID));
    AudioSource* source = static_cast<AudioSource*>(level.Make(&TypeStorage::AudioSource, sourceID));
    if (go == nullptr || transform == nullptr || source == nullptr)
        return nullptr;
    go->SetName(name);
    go->SetSelfActive(true);
    go->AddComponentInternal(transform);
    transform->SetLocalPosition(position);
    go->AddComponentInternal(source);
    source->m_AudioClip = PPtr<AudioClip>(&clip);
    source->m_PlayOnAwake = playOnAwake;
    source->m_Loop = playOnAwake;
    source->m_Volume = 0.5f;
    // Fully 3D, heard at full level up to 5 units away.
    Keyframe blend(0.0f, 1.0f);
    source->m_PanLevelCustomCurve.Assign(&blend, &blend + 1);
    source->m_MinDistance = 5.0f;
    source->m_MaxDistance = 100.0f;
    // Into a group of the sample mixer, written later in the same scene.
    source->m_OutputMixerGroup.instanceID =
        GetPersistentManager().GetInstanceIDFromPathAndLocalID(level.Stream().c_str(), outputGroupID);
    writer.AddObject(objectID, *go);
    writer.AddObject(transformID, *transform);
    writer.AddObject(sourceID, *source);
    return source;
}

// The speaker's tone dulls with distance (open at the speaker, 1 kHz at its maximum distance)
// and rings in a small room around it.
bool AddSpeakerEffects(MadeObjects& level, SerializedFileWriter& writer, GameObject& go)
{
    AudioLowPassFilter* lowPass =
        static_cast<AudioLowPassFilter*>(level.Make(&TypeStorage::AudioLowPassFilter, kSpeakerLowPassLocalID));
    AudioReverbZone* zone =
        static_cast<AudioReverbZone*>(level.Make(&TypeStorage::AudioReverbZone, kSpeakerReverbZoneLocalID));
    if (lowPass == nullptr || zone == nullptr)
        return false;
    Keyframe keys[2] = {Keyframe(0.0f, 1.0f), Keyframe(1.0f, (1000.0f - 10.0f) / 21990.0f)};
    lowPass->lowpassLevelCustomCurve.Assign(keys, keys + 2);
    lowPass->m_LowpassResonanceQ = 1.0f;
    go.AddComponentInternal(lowPass);
    // Preset 3, "room": the listener hears it within 12 units, fading out by 20.
    zone->m_MinDistance = 12.0f;
    zone->m_MaxDistance = 20.0f;
    zone->m_ReverbPreset = 3;
    zone->ApplyPresetToFields();
    go.AddComponentInternal(zone);
    writer.AddObject(kSpeakerLowPassLocalID, *lowPass);
    writer.AddObject(kSpeakerReverbZoneLocalID, *zone);
    return true;
}
} // namespace sampleaudio_detail

bool AddSampleAudio(MadeObjects& level, SerializedFileWriter& writer, const std::string& dataFolder)
{
    namespace d = sampleaudio_detail;
    // The tone: 440 whole periods in one second.
    std::vector<float> tone(static_cast<size_t>(kSampleToneRate));
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.4f * std::sin(2.0f * 3.14159265f * kSampleToneFrequency * float(i) / float(kSampleToneRate));
    // The chime: two decaying partials, half a second.
    const int chimeRate = 22050, chimeFrames = chimeRate / 2;
    std::vector<float> chime(static_cast<size_t>(chimeFrames));
    for (int i = 0; i < chimeFrames; ++i)
    {
        const float t = float(i) / float(chimeRate);
        chime[size_t(i)] = 0.5f * std::exp(-6.0f * t) *
                           (std::sin(2.0f * 3.14159265f * 880.0f * t) + 0.5f * std::sin(2.0f * 3.14159265f * 1320.0f * t));
    }
    const std::vector<uint8_t> wav = d::MakeWav(tone, kSampleToneRate);
    const std::vector<uint8_t> ogg = d::MakeOgg(chime, chimeRate);
    if (ogg.empty())
        return false;
    const std::string folder = dataFolder.empty() || dataFolder.back() == '/' ? dataFolder : dataFolder + "/";
    FILE* f = std::fopen((folder + kSampleAudioResourceFile).c_str(), "wb");
    bool ok = f != nullptr && std::fwrite(wav.data(), 1, wav.size(), f) == wav.size() &&
              std::fwrite(ogg.data(), 1, ogg.size(), f) == ogg.size();
    if (f != nullptr)
        ok = std::fclose(f) == 0 && ok;
    if (!ok)
        return false;

    // The listener on the main camera.
    const int32_t cameraID = GetPersistentManager().GetInstanceIDFromPathAndLocalID(level.Stream().c_str(),
                                                                                     kMainCameraObjectLocalID);
    GameObject* camera = static_cast<GameObject*>(FindObjectInInstanceIDMap(cameraID));
    AudioListener* listener =
        static_cast<AudioListener*>(level.Make(&TypeStorage::AudioListener, kMainCameraListenerLocalID));
    if (camera == nullptr || listener == nullptr)
        return false;
    camera->AddComponentInternal(listener);
    writer.AddObject(kMainCameraListenerLocalID, *listener);

    AudioClip* toneClip = d::MakeClip(level, kSampleToneClipLocalID, "SampleTone", kSampleToneRate, kSampleToneRate, 0,
                                      wav.size(), 0);
    AudioClip* chimeClip = d::MakeClip(level, kSampleChimeClipLocalID, "SampleChime", chimeRate, chimeFrames,
                                       wav.size(), ogg.size(), 1);
    if (toneClip == nullptr || chimeClip == nullptr)
        return false;
    // The chime streams: it decodes from the resource file as it plays.
    chimeClip->m_LoadType = SampleClip::kStreamFromDisk;
    writer.AddObject(kSampleToneClipLocalID, *toneClip);
    writer.AddObject(kSampleChimeClipLocalID, *chimeClip);

    // The tone to the right of the camera's view; the chime's holder in front of it.
    return d::MakeSpeaker(level, writer, gamenames::kSampleSpeakerObjectName, kSpeakerObjectLocalID,
                          kSpeakerTransformLocalID, kSpeakerSourceLocalID, Vector3f(4.0f, 1.0f, -7.0f), *toneClip,
                          true, kSampleMixerMusicLocalID) != nullptr &&
           d::MakeSpeaker(level, writer, gamenames::kSampleChimeObjectName, kChimeObjectLocalID,
                          kChimeTransformLocalID, kChimeSourceLocalID, Vector3f(0.0f, 1.0f, -7.0f), *chimeClip,
                          false, kSampleMixerSfxLocalID) != nullptr;
}

std::vector<uint8_t> EncodeSampleWav(const std::vector<float>& samples, int rate)
{
    return sampleaudio_detail::MakeWav(samples, rate);
}

bool AddSampleAudioEffects(MadeObjects& level, SerializedFileWriter& writer)
{
    const int32_t speakerID =
        GetPersistentManager().GetInstanceIDFromPathAndLocalID(level.Stream().c_str(), kSpeakerObjectLocalID);
    GameObject* speaker = static_cast<GameObject*>(FindObjectInInstanceIDMap(speakerID));
    return speaker != nullptr && sampleaudio_detail::AddSpeakerEffects(level, writer, *speaker);
}

namespace sampleaudio_detail
{
void AppendMixerName(std::vector<char>& buffer, const char* name)
{
    buffer.insert(buffer.end(), name, name + std::strlen(name) + 1);
}

// Slots: Master, Music and SFX volume (dB) and pitch, the send level (dB), the duck's seven.
enum MixerSlot
{
    kMixerMasterVolume,
    kMixerMasterPitch,
    kMixerMusicVolume,
    kMixerMusicPitch,
    kMixerSfxVolume,
    kMixerSfxPitch,
    kMixerSendLevel,
    kMixerDuckFirst,
    kMixerSlotCount = kMixerDuckFirst + 7
};

audiomixer::StreamConstant SampleMixerStream(const GUID* groupIDs)
{
    audiomixer::StreamConstant s;
    const char* names[] = {"Master", "Music", "SFX"};
    for (uint32_t i = 0; i < 3; ++i)
    {
        audiomixer::StreamGroup group;
        group.record.parentConstantIndex = i == 0 ? -1 : 0;
        group.record.volumeIndex = 2 * i;
        group.record.pitchIndex = 2 * i + 1;
        s.groups.push_back(group);
        s.groupGUIDs.push_back(groupIDs[i]);
        AppendMixerName(s.groupNameBuffer, names[i]);
    }
    audiomixer::StreamEffect send;
    send.type = audiomixer::kEffectSend;
    send.groupConstantIndex = 1;
    send.sendTargetEffectIndex = 1;
    send.wetMixLevelIndex = kMixerSendLevel;
    audiomixer::StreamEffect duck;
    duck.type = audiomixer::kEffectDuckVolume;
    duck.groupConstantIndex = 2;
    for (uint32_t j = 0; j < 7; ++j)
        duck.parameterIndices.push_back(kMixerDuckFirst + j);
    s.effects.push_back(send);
    s.effects.push_back(duck);
    s.effectGUIDs.push_back(GUID(0x5A3D0001u, 0x2E, 0x3, 0x1));
    s.effectGUIDs.push_back(GUID(0x5A3D0001u, 0x2E, 0x3, 0x2));
    s.numSideChainBuffers = 1;
    const char* snapshots[] = {"Normal", "Quiet"};
    // Threshold -25 dB, ratio 2, attack 0.05 s, release 0.4 s, no make-up, knee 6 dB, keyed
    // wholly by the side-chain.
    const float duck7[7] = {-25.0f, 2.0f, 0.05f, 0.4f, 0.0f, 6.0f, 1.0f};
    for (int k = 0; k < 2; ++k)
    {
        audiomixer::StreamSnapshot snapshot;
        snapshot.nameHash = AudioMixerNameHash(snapshots[k]);
        for (int i = 0; i < kMixerSlotCount; ++i)
        {
            float v = (i == kMixerMasterPitch || i == kMixerMusicPitch || i == kMixerSfxPitch) ? 1.0f : 0.0f;
            if (i >= kMixerDuckFirst)
                v = duck7[i - kMixerDuckFirst];
            if (k == 1 && i == kMixerMusicVolume)
                v = -12.0f;
            snapshot.values.push_back(v);
        }
        // Quiet eases Music down along a smooth step.
        if (k == 1)
        {
            snapshot.transitionTypes.push_back(1);
            snapshot.transitionIndices.push_back(kMixerMusicVolume);
        }
        s.snapshots.push_back(snapshot);
        s.snapshotGUIDs.push_back(GUID(0x5A3D0002u, 0x2E, 0x3, uint32_t(k + 1)));
        AppendMixerName(s.snapshotNameBuffer, snapshots[k]);
    }
    s.exposedParameterNames.push_back(AudioMixerNameHash("MusicVolume"));
    s.exposedParameterIndices.push_back(kMixerMusicVolume);
    return s;
}
} // namespace sampleaudio_detail

bool AddSampleAudioMixer(MadeObjects& level, SerializedFileWriter& writer)
{
    namespace d = sampleaudio_detail;
    AudioMixer* mixer = static_cast<AudioMixer*>(level.Make(&TypeStorage::AudioMixer, kSampleMixerLocalID));
    const long long groupIDs[3] = {kSampleMixerMasterLocalID, kSampleMixerMusicLocalID, kSampleMixerSfxLocalID};
    const char* groupNames[3] = {"Master", "Music", "SFX"};
    AudioMixerGroup* groups[3] = {};
    const GUID guids[3] = {GUID(0x5A3D0000u, 0x2E, 0x3, 1), GUID(0x5A3D0000u, 0x2E, 0x3, 2),
                           GUID(0x5A3D0000u, 0x2E, 0x3, 3)};
    for (int i = 0; i < 3; ++i)
        groups[i] = static_cast<AudioMixerGroup*>(level.Make(&TypeStorage::AudioMixerGroup, groupIDs[i]));
    AudioMixerSnapshot* normal =
        static_cast<AudioMixerSnapshot*>(level.Make(&TypeStorage::AudioMixerSnapshot, kSampleMixerNormalLocalID));
    AudioMixerSnapshot* quiet =
        static_cast<AudioMixerSnapshot*>(level.Make(&TypeStorage::AudioMixerSnapshot, kSampleMixerQuietLocalID));
    if (mixer == nullptr || groups[0] == nullptr || groups[1] == nullptr || groups[2] == nullptr || normal == nullptr ||
        quiet == nullptr)
        return false;
    mixer->SetName("SampleMixer");
    for (int i = 0; i < 3; ++i)
    {
        groups[i]->SetName(groupNames[i]);
        groups[i]->m_AudioMixer = mixer;
        groups[i]->m_GroupID = guids[i];
    }
    groups[0]->m_Children.push_back(PPtr<AudioMixerGroup>(groups[1]));
    groups[0]->m_Children.push_back(PPtr<AudioMixerGroup>(groups[2]));
    normal->SetName("Normal");
    quiet->SetName("Quiet");
    normal->m_AudioMixer = mixer;
    quiet->m_AudioMixer = mixer;
    normal->m_SnapshotID = GUID(0x5A3D0002u, 0x2E, 0x3, 1);
    quiet->m_SnapshotID = GUID(0x5A3D0002u, 0x2E, 0x3, 2);
    mixer->m_MasterGroup = groups[0];
    mixer->m_Snapshots.push_back(PPtr<AudioMixerSnapshot>(normal));
    mixer->m_Snapshots.push_back(PPtr<AudioMixerSnapshot>(quiet));
    mixer->m_StartSnapshot = normal;
    AudioMixerConstant* constant = CreateAudioMixerConstant(mixer->GetAllocator());
    if (constant == nullptr)
        return false;
    BuildAudioMixerConstant(*constant, d::SampleMixerStream(guids), mixer->GetAllocator());
    mixer->AdoptConstant(constant);
    if (mixer->GetConstant() == nullptr)
        return false;
    writer.AddObject(kSampleMixerLocalID, *mixer);
    for (int i = 0; i < 3; ++i)
        writer.AddObject(groupIDs[i], *groups[i]);
    writer.AddObject(kSampleMixerNormalLocalID, *normal);
    writer.AddObject(kSampleMixerQuietLocalID, *quiet);
    return true;
}
} // namespace samplecontent

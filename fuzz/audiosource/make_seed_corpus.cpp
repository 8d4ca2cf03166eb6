// Writes the seed corpus of the audio source fuzz target: a source and a listener in files of
// the current format (with type trees, either byte order, and without trees), a source with
// out-of-range values and damaged curves, and sources stored in the layouts of versions 1 and 2.
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioListener.h"
#include "engine/audio/AudioModule.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/serialize/AnimationCurveTransfer.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "tools/content/SerializedFileWriter.h"

namespace
{
bool WriteSeed(const std::string& path, SerializedFileWriter& writer)
{
    dynamic_array<uint8_t> bytes;
    if (!writer.Write(bytes))
        return false;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// A source stored with an older serialized version: the same class, fields of that layout.
class OldAudioSource : public AudioSource
{
public:
    explicit OldAudioSource(int version) : AudioSource(kMemAudio), m_Version(version) {}
    void Transfer(TypeTreeBuildTransfer& t) override { TransferOld(t); }
    void Transfer(BinaryWriteTransfer& t) override { TransferOld(t); }
    template <typename T>
    void TransferOld(T& transfer)
    {
        transfer.SetVersion(m_Version);
        if (m_Version == 1)
        {
            transfer.Transfer(m_AudioClip, "m_audioClip");
            transfer.Transfer(m_PlayOnAwake, "m_PlayOnAwake");
            transfer.Align();
            transfer.Transfer(m_Volume, "m_Volume");
            transfer.Transfer(m_Pitch, "m_Pitch");
            transfer.Transfer(m_MinVolume, "m_MinVolume");
            transfer.Transfer(m_MaxVolume, "m_MaxVolume");
            transfer.Transfer(m_RolloffFactor, "m_RolloffFactor");
            transfer.Transfer(m_Loop, "Loop");
            transfer.Align();
        }
        else
        {
            transfer.Transfer(m_MaxDistance, "MaxDistance");
            transfer.Transfer(m_RolloffCustomCurve, "rolloffCustomCurve");
            transfer.Transfer(m_PanLevelCustomCurve, "panLevelCustomCurve");
        }
    }
    int m_Version;
    float m_MinVolume = 0.1f, m_MaxVolume = 0.9f, m_RolloffFactor = 2.0f;
};
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    InitializeObjectModelRuntime();
    RegisterAudioComponentClasses();
    RegisterAndNumberNativeClasses();
    const std::string folder = argv[1];
    int written = 0;
    struct Layout
    {
        bool bigEndian, trees;
        const char* name;
    };
    for (const Layout& layout : {Layout{false, true, "source_listener_le_trees.assets"},
                                 Layout{true, true, "source_listener_be_trees.assets"},
                                 Layout{false, false, "source_listener_le_plain.assets"}})
    {
        AudioSource* source = static_cast<AudioSource*>(Object::Produce(TypeOf<AudioSource>(), 0, kMemAudio, 0));
        AudioListener* listener =
            static_cast<AudioListener*>(Object::Produce(TypeOf<AudioListener>(), 0, kMemAudio, 0));
        source->Reset();
        source->m_Loop = true;
        source->m_MaxDistance = 40.0f;
        source->m_RolloffMode = 2;
        SerializedFileWriter writer;
        writer.SetBigEndian(layout.bigEndian);
        writer.SetWriteTypeTrees(layout.trees);
        writer.AddObject(1, *source);
        writer.AddObject(2, *listener);
        written += WriteSeed(folder + "/" + layout.name, writer) ? 1 : 0;
        DeleteObject(source);
        DeleteObject(listener);
    }
    {
        // Out of range and damaged: NaN and unsorted keys, a huge pitch, min above max.
        AudioSource* source = static_cast<AudioSource*>(Object::Produce(TypeOf<AudioSource>(), 0, kMemAudio, 0));
        const float nan = std::numeric_limits<float>::quiet_NaN();
        source->m_Volume = 9.0f;
        source->m_Pitch = nan;
        source->m_Priority = -5;
        source->m_MinDistance = 30.0f;
        source->m_MaxDistance = 2.0f;
        source->m_RolloffCustomCurve.m_Curve.clear();
        source->m_RolloffCustomCurve.m_Curve.push_back(Keyframe(1.0f, 0.0f));
        source->m_RolloffCustomCurve.m_Curve.push_back(Keyframe(nan, 2.0f));
        source->m_RolloffCustomCurve.m_Curve.push_back(Keyframe(0.0f, 1.0f));
        source->m_ReverbZoneMixCustomCurve.m_Curve.clear();
        source->m_ReverbZoneMixCustomCurve.m_Curve.push_back(Keyframe(0.0f, 7.0f));
        SerializedFileWriter writer;
        writer.SetWriteTypeTrees(true);
        writer.AddObject(1, *source);
        written += WriteSeed(folder + "/source_out_of_range.assets", writer) ? 1 : 0;
        DeleteObject(source);
    }
    for (int version : {1, 2})
    {
        OldAudioSource* source = QUARN_NEW(OldAudioSource, kMemAudio)(version);
        Object::AllocateInstanceID(source);
        Keyframe key(25.0f, 0.5f);
        source->m_RolloffCustomCurve.Assign(&key, &key + 1);
        source->m_MaxDistance = 50.0f;
        SerializedFileWriter writer;
        writer.SetWriteTypeTrees(true);
        writer.AddObject(1, *source);
        written += WriteSeed(folder + "/source_version" + std::to_string(version) + ".assets", writer) ? 1 : 0;
        DeleteObject(source);
    }
    std::printf("%d seeds written\n", written);
    return written == 6 ? 0 : 1;
}

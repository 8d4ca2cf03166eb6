#include "tools/sample/SampleAudioItems.h"
#include <cmath>
#include <string>
#include <vector>
#include "engine/audio/AudioClip.h"
#include "engine/files/bundles/AssetBundle.h"
#include "engine/object/ClassTypes.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "framework/audio/AudioAssets.h"
#include "platform/managed/Object.h"
#include "platform/managed/Runtime.h"
#include "tools/content/SerializedFileWriter.h"
#include "game/GameNames.h"
#include "tools/sample/SampleAudio.h"
#include "tools/sample/SampleBundles.h"
#include "tools/sample/SampleContent.h"

namespace samplegame
{
namespace sampleaudioitems_detail
{
const int kBellRate = 22050;
// A bell: a decaying partial at `pitch` Hz with a fifth above it, `seconds` long.
std::vector<float> Bell(float pitch, float seconds)
{
    const int frames = int(float(kBellRate) * seconds);
    std::vector<float> out(size_t(frames > 0 ? frames : 0));
    for (size_t i = 0; i < out.size(); ++i)
    {
        const float t = float(i) / float(kBellRate);
        out[i] = 0.45f * std::exp(-4.0f * t) *
                 (std::sin(2.0f * 3.14159265f * pitch * t) + 0.4f * std::sin(2.0f * 3.14159265f * 1.5f * pitch * t));
    }
    return out;
}
struct BellTones
{
    std::vector<float> high, low;
    std::vector<uint8_t> highWav, lowWav;
    // Both encoded clips, high first: the bundle's resource node.
    std::string resource;
};
const BellTones& Tones()
{
    static const BellTones tones = [] {
        BellTones t;
        t.high = Bell(1046.5f, 0.8f);
        t.low = Bell(523.25f, 0.8f);
        t.highWav = samplecontent::EncodeSampleWav(t.high, kBellRate);
        t.lowWav = samplecontent::EncodeSampleWav(t.low, kBellRate);
        t.resource.assign(t.highWav.begin(), t.highWav.end());
        t.resource.append(t.lowWav.begin(), t.lowWav.end());
        return t;
    }();
    return tones;
}

AudioClip* MakeBellClip(samplecontent::MadeObjects& objects, long long local, const char* name,
                        const std::string& resource, size_t offset, size_t size, size_t frames)
{
    AudioClip* clip = static_cast<AudioClip*>(objects.Make(&TypeStorage::AudioClip, local));
    if (clip == nullptr)
        return nullptr;
    clip->SetName(name);
    clip->m_LoadType = SampleClip::kDecompressOnLoad;
    clip->m_Channels = 1;
    clip->m_Frequency = kBellRate;
    clip->m_BitsPerSample = 16;
    clip->m_Length = float(frames) / float(kBellRate);
    clip->m_PreloadAudioData = true;
    clip->m_Legacy3D = true;
    clip->m_CompressionFormat = 0;
    // Relative: beside the serialized file, in the same archive.
    clip->m_Resource.source = resource.c_str();
    clip->m_Resource.offset = offset;
    clip->m_Resource.size = size;
    return clip;
}

// Local identifiers inside the bundle's serialized file (ascending in writing order).
const long long kHighClipLocal = 2, kLowClipLocal = 3, kItemScriptLocal = 4, kItemLocal = 5, kAmbianceLocal = 6;

bool WriteBundle(const std::string& path, const samplecontent::BundlePlan& plan)
{
    using namespace samplecontent;
    VelmoraRuntime::RegisterAudioAssetClasses();
    ScriptingScope scripting(DefaultSampleSettings());
    const BellTones& tones = Tones();
    const std::string node = BundleNodeName(plan.name);
    MadeObjects objects("archive:/" + node + "/" + node);
    AssetBundle* bundle = MakeBundleObject(objects, plan.name);
    const std::string resource = node + ".sounddata";
    AudioClip* high = MakeBellClip(objects, kHighClipLocal, "SampleBellHigh", resource, 0, tones.highWav.size(),
                                   tones.high.size());
    AudioClip* low = MakeBellClip(objects, kLowClipLocal, "SampleBellLow", resource, tones.highWav.size(),
                                  tones.lowWav.size(), tones.low.size());
    ManagedScript* script = objects.MakeScript(kItemScriptLocal, VelmoraRuntime::AudioItemAsset::StaticClass());
    ManagedBehaviour* item = static_cast<ManagedBehaviour*>(objects.Make(&TypeStorage::ManagedBehaviour, kItemLocal));
    if (bundle == nullptr || high == nullptr || low == nullptr || script == nullptr || item == nullptr)
        return false;
    item->SetScript(script->GetInstanceID(), nullptr);
    if (!item->HasInstance())
        return false;
    item->SetName(gamenames::kAudioItemName);
    auto* asset = static_cast<VelmoraRuntime::AudioItemAsset*>(static_cast<managed::Object*>(item->GetInstance()));
    asset->pickMode = VelmoraRuntime::AudioPickMode::SequencePick;
    asset->volume = 0.8f;
    asset->spatialBlend = 0.0f;
    asset->maxCount = 2;
    asset->subItems = managed::Array::New(VelmoraRuntime::AudioSubItemData::StaticClass(), 2);
    AudioClip* clips[2] = {high, low};
    for (int i = 0; i < 2; ++i)
    {
        managed::Ref<VelmoraRuntime::AudioSubItemData> sub = managed::New<VelmoraRuntime::AudioSubItemData>();
        sub->audioClip = managed::Ref<QuarnEngine::Object>(
            static_cast<QuarnEngine::Object*>(static_cast<managed::Object*>(GetScriptingWrapperForObject(clips[i]))));
        sub->weight = 1.0f;
        sub->volume = 1.0f;
        sub->pitch = 1.0f;
        sub->fadeOut = 0.1f;
        asset->subItems->SetRef(i, sub.Get());
    }
    // The ambiance: the low bell looping quietly (sequence loop), for the ambiance component.
    ManagedBehaviour* ambiance = static_cast<ManagedBehaviour*>(objects.Make(&TypeStorage::ManagedBehaviour, kAmbianceLocal));
    if (ambiance == nullptr)
        return false;
    ambiance->SetScript(script->GetInstanceID(), nullptr);
    if (!ambiance->HasInstance())
        return false;
    ambiance->SetName(gamenames::kAmbianceItemName);
    auto* loop = static_cast<VelmoraRuntime::AudioItemAsset*>(static_cast<managed::Object*>(ambiance->GetInstance()));
    loop->pickMode = VelmoraRuntime::AudioPickMode::SequenceLoop;
    loop->volume = 0.3f;
    loop->spatialBlend = 0.0f;
    loop->maxCount = 1;
    loop->subItems = managed::Array::New(VelmoraRuntime::AudioSubItemData::StaticClass(), 1);
    {
        managed::Ref<VelmoraRuntime::AudioSubItemData> sub = managed::New<VelmoraRuntime::AudioSubItemData>();
        sub->audioClip = managed::Ref<QuarnEngine::Object>(
            static_cast<QuarnEngine::Object*>(static_cast<managed::Object*>(GetScriptingWrapperForObject(low))));
        sub->weight = 1.0f;
        sub->volume = 1.0f;
        sub->pitch = 1.0f;
        sub->fadeOut = 0.5f;
        loop->subItems->SetRef(0, sub.Get());
    }
    // The item last in its preload range: its clips and script are loaded when it is read.
    AddBundleContainerEntry(*bundle, gamenames::kAudioItemAssetPath,
                            {high->GetInstanceID(), low->GetInstanceID(), script->GetInstanceID(), item->GetInstanceID()});
    AddBundleContainerEntry(*bundle, gamenames::kAmbianceItemAssetPath,
                            {low->GetInstanceID(), script->GetInstanceID(), ambiance->GetInstanceID()});
    SerializedFileWriter writer;
    writer.SetStreamPathName(objects.Stream().c_str());
    writer.AddObject(1, *bundle);
    writer.AddObject(kHighClipLocal, *high);
    writer.AddObject(kLowClipLocal, *low);
    writer.AddObject(kItemScriptLocal, *script);
    writer.AddObject(kItemLocal, *item, writer.AddScriptType(0, kItemScriptLocal));
    writer.AddObject(kAmbianceLocal, *ambiance, writer.AddScriptType(0, kItemScriptLocal));
    return WriteBundleArchive(path, node, writer, tones.resource);
}
} // namespace sampleaudioitems_detail

void AddSampleAudioItemBundle()
{
    namespace d = sampleaudioitems_detail;
    samplecontent::BundlePlan plan;
    plan.name = gamenames::kAudioItemBundle;
    // The hash covers the item's path and the clips' data (the fields are this file's constants).
    plan.assets.push_back({gamenames::kAudioItemAssetPath, d::Tones().resource});
    plan.write = &d::WriteBundle;
    samplecontent::AddSampleContentBundle(plan);
}
} // namespace samplegame

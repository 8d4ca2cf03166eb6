#include "framework/audio/AudioAssets.h"

#include <string>
#include "engine/audio/bindings/AudioScriptingClasses.h"
#include "engine/object/Object.h"
#include "framework/assets/AssetID.h"
#include "framework/audio/AudioService.h"
#include "framework/pools/AssetCache.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Enumerator.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
namespace
{
// The engine object behind a wrapper, or none (null or destroyed): its instance id, 0 for none.
int32_t AudioAssetInstanceID(const QuarnEngine::Object* o)
{
    if (o == nullptr || o->m_CachedPtr == nullptr)
        return 0;
    return static_cast<::Object*>(o->m_CachedPtr)->GetInstanceID();
}

AudioSubItem AudioSubItemFrom(const AudioSubItemData* data)
{
    AudioSubItem sub;
    if (data == nullptr)
        return sub;
    sub.audioClip = AudioAssetInstanceID(data->audioClip.Get());
    sub.mixerGroup = AudioAssetInstanceID(data->mixerGroup.Get());
    sub.weight = data->weight;
    sub.volume = data->volume;
    sub.randomVolume = data->randomVolume;
    sub.pitch = data->pitch;
    sub.randomPitch = data->randomPitch;
    sub.delay = data->delay;
    sub.randomDelay = data->randomDelay;
    sub.startAt = data->startAt;
    sub.randomStartAt = data->randomStartAt;
    sub.fadeIn = data->fadeIn;
    sub.fadeOut = data->fadeOut;
    return sub;
}

// The load of one by-name play: a reference on the item while it is played, given back after.
managed::Enumerator AudioAssetLoad(AssetID id, AudioItemLoader::Done done)
{
    AssetCache* cache = AssetCache::Instance();
    managed::Ref<WaitForRequest> request = cache->Load(id, false);
    if (request->KeepWaiting())
        co_yield managed::Ref<managed::Object>(request.Get());
    if (!request->GetError().empty())
    {
        done(nullptr, request->GetError());
        co_return;
    }
    managed::Ref<QuarnEngine::Object> asset = request->GetResult();
    // Another asset type plays nothing (the service's refusal for a null item).
    done(AudioItemOf(asset.Get()), std::string());
    if (asset)
        cache->Release(asset.Get(), false);
}

void AudioAssetLoaderLoad(const std::string& bundle, const std::string& asset, AudioItemLoader::Done done)
{
    AssetID id(managed::String::NewUTF8(bundle.c_str(), bundle.size()).Get(),
               managed::String::NewUTF8(asset.c_str(), asset.size()).Get());
    managed::Enumerator routine = AudioAssetLoad(id, std::move(done));
    CacheSupport::GetCalls().run(routine.Get());
}
} // namespace

const std::shared_ptr<AudioGroup>& AudioGroupAsset::Runtime()
{
    if (!m_Group)
        m_Group = std::make_shared<AudioGroup>();
    m_Group->eliminationMode = eliminationMode;
    m_Group->interval = interval;
    m_Group->maxCount = maxCount;
    return m_Group;
}

void AudioItemAsset::OnEnable() { Runtime()->OnEnable(); }

AudioItem* AudioItemAsset::Runtime()
{
    if (!m_Item)
        m_Item = std::make_unique<AudioItem>();
    AudioItem& item = *m_Item;
    if (m_CachedPtr != nullptr)
        item.name = static_cast<::Object*>(m_CachedPtr)->GetName();
    item.pickMode = pickMode;
    // Elements are objects of the sub-item class; anything else in the slot reads as a new
    // sub-item (volume and pitch 1, no clip), which the playbacks treat as silent.
    item.subItems.clear();
    if (managed::Array* array = subItems.Get())
    {
        const bool references = !array->GetElementClass()->IsValueType();
        const uint64_t length = references ? array->GetLength() : 0;
        item.subItems.reserve(size_t(length));
        for (uint64_t i = 0; i < length; ++i)
        {
            managed::Object* element = array->GetRef(int64_t(i));
            const bool isSubItem = element != nullptr && element->GetClass() == AudioSubItemData::StaticClass();
            item.subItems.push_back(AudioSubItemFrom(isSubItem ? static_cast<AudioSubItemData*>(element) : nullptr));
        }
    }
    item.mixerGroup = AudioAssetInstanceID(mixerGroup.Get());
    item.volume = volume;
    item.delay = delay;
    item.spatialBlend = spatialBlend;
    item.interval = interval;
    item.maxCount = maxCount;
    AudioGroupAsset* groupAsset = group.Get();
    item.group = groupAsset != nullptr && groupAsset->m_CachedPtr != nullptr ? groupAsset->Runtime() : nullptr;
    return m_Item.get();
}

AudioItem* AudioItemOf(QuarnEngine::Object* asset)
{
    managed::Class* itemClass = RegisterAudioAssetClasses();
    if (asset == nullptr || asset->GetClass() == nullptr)
        return nullptr;
    if (asset->GetClass() != itemClass && !asset->GetClass()->IsSubclassOf(itemClass, false))
        return nullptr;
    return static_cast<AudioItemAsset*>(asset)->Runtime();
}

managed::Class* RegisterAudioAssetClasses()
{
    static managed::Class* klass = [] {
        using namespace managed;
        const CorlibClasses& c = Corlib();
        Image& engine = *GetOrCreateImage("QuarnEngine.dll");
        QuarnEngine::RegisterAudioScriptingClasses(engine);
        Class* scriptable = QuarnEngine::RegisterScriptableObjectClass();
        Class* clip = QuarnEngine::AudioClip::StaticClass();
        Class* mixerGroup = QuarnEngine::Audio::AudioMixerGroup::StaticClass();
        Image& image = *GetOrCreateImage("VelmoraRuntime.dll");

        Class* pickMode = ClassBuilder<AudioPickMode>(image, "VelmoraRuntime", "AudioPickMode")
                              .Literal("SequencePick", AudioPickMode::SequencePick)
                              .Literal("ShufflePick", AudioPickMode::ShufflePick)
                              .Literal("RandomPick", AudioPickMode::RandomPick)
                              .Literal("SequenceLoop", AudioPickMode::SequenceLoop)
                              .Literal("ShuffleLoop", AudioPickMode::ShuffleLoop)
                              .Get();
        Class* elimination = ClassBuilder<AudioEliminationMode>(image, "VelmoraRuntime", "AudioEliminationMode")
                                 .Literal("SkipCurrentAudio", AudioEliminationMode::SkipCurrentAudio)
                                 .Literal("StopByLeftTime", AudioEliminationMode::StopByLeftTime)
                                 .Get();
        typedef AudioSubItemData S;
        Class* sub = ClassBuilder<S>(image, "VelmoraRuntime", "AudioSubItem")
                         .Flags(kClassSerializable)
                         .Parent(c.object)
                         .Field("audioClip", &S::audioClip, clip, kFieldPublic)
                         .Field("mixerGroup", &S::mixerGroup, mixerGroup, kFieldPublic)
                         .Field("weight", &S::weight, c.single, kFieldPublic)
                         .Field("volume", &S::volume, c.single, kFieldPublic)
                         .Field("randomVolume", &S::randomVolume, c.single, kFieldPublic)
                         .Field("pitch", &S::pitch, c.single, kFieldPublic)
                         .Field("randomPitch", &S::randomPitch, c.single, kFieldPublic)
                         .Field("delay", &S::delay, c.single, kFieldPublic)
                         .Field("randomDelay", &S::randomDelay, c.single, kFieldPublic)
                         .Field("startAt", &S::startAt, c.single, kFieldPublic)
                         .Field("randomStartAt", &S::randomStartAt, c.single, kFieldPublic)
                         .Field("fadeIn", &S::fadeIn, c.single, kFieldPublic)
                         .Field("fadeOut", &S::fadeOut, c.single, kFieldPublic)
                         .Get();
        typedef AudioGroupAsset G;
        Class* group = ClassBuilder<G>(image, "VelmoraRuntime", "AudioGroup")
                           .Parent(scriptable)
                           .Field("eliminationMode", &G::eliminationMode, elimination, kFieldPublic)
                           .Field("interval", &G::interval, c.single, kFieldPublic)
                           .Field("maxCount", &G::maxCount, c.int32, kFieldPublic)
                           .Get();
        typedef AudioItemAsset I;
        return ClassBuilder<I>(image, "VelmoraRuntime", "AudioItem")
            .Parent(scriptable)
            .Field("pickMode", &I::pickMode, pickMode, kFieldPublic)
            .Field("subItems", &I::subItems, sub->GetArrayClass(1), kFieldPublic)
            .Field("mixerGroup", &I::mixerGroup, mixerGroup, kFieldPublic)
            .Field("volume", &I::volume, c.single, kFieldPublic)
            .Field("delay", &I::delay, c.single, kFieldPublic)
            .Field("spatialBlend", &I::spatialBlend, c.single, kFieldPublic)
            .Field("interval", &I::interval, c.single, kFieldPublic)
            .Field("maxCount", &I::maxCount, c.int32, kFieldPublic)
            .Field("group", &I::group, group, kFieldPublic)
            .Method("OnEnable", &I::OnEnable)
            .Get();
    }();
    return klass;
}

void InstallAudioAssetLoader()
{
    RegisterAudioAssetClasses();
    AudioItemLoader loader;
    loader.load = &AudioAssetLoaderLoad;
    SetAudioItemLoader(loader);
}
} // namespace VelmoraRuntime

// The asset form of audio items and groups: written into a serialized file with the content
// tools, read back by the engine's persistent manager (script objects with their managed
// fields), turned into the run-time item and played through AudioService on real sources,
// the mix rendered through the audio kit's loopback output; and the by-name plays through
// AssetCache.Load with the cache's asset-manager seam answered by the test.
#include <gtest/gtest.h>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioListener.h"
#include "engine/audio/AudioModule.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/math/AnimationCurve.h"
#include "engine/files/AsyncReadManager.h"
#include "engine/files/FileSystem.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/Transform.h"
#include "engine/scripting/api/Vector3.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "framework/assets/AssetRequests.h"
#include "framework/audio/AudioAssets.h"
#include "framework/audio/AudioScripting.h"
#include "framework/audio/AudioService.h"
#include "framework/logging/LogChannel.h"
#include "framework/logging/LogSink.h"
#include "framework/pools/AssetCache.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/audio/AudioTestSupport.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"
#include "tools/content/SerializedFileWriter.h"

namespace audioassettests
{
using namespace VelmoraRuntime;

float gClock = 1.0f;
float TestClock() { return gClock; }

// A mono PCM16 WAV of one constant level.
std::vector<uint8_t> LevelWav(int16_t level, int frames, int rate)
{
    std::vector<uint8_t> out;
    auto put = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    };
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    put(36 + uint32_t(frames) * 2, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(16, 4);
    put(1, 2);
    put(1, 2);
    put(uint32_t(rate), 4);
    put(uint32_t(rate) * 2, 4);
    put(2, 2);
    put(16, 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put(uint32_t(frames) * 2, 4);
    for (int i = 0; i < frames; ++i)
        put(uint16_t(level), 2);
    return out;
}

float LeftRMS(const std::vector<float>& stereo)
{
    double sum = 0.0;
    size_t n = 0;
    for (size_t i = 0; i < stereo.size(); i += 2, ++n)
        sum += double(stereo[i]) * double(stereo[i]);
    return n > 0 ? float(std::sqrt(sum / double(n))) : 0.0f;
}

// The cache's asset-manager seam: loads answer at once with the asset filed under the id text,
// or the error "missing <id>"; coroutines run to their end when started.
struct Seam
{
    std::map<std::string, managed::Ref<QuarnEngine::Object>> assets;
    std::vector<std::string> loads;
};
Seam& TheSeam()
{
    static Seam seam;
    return seam;
}
class AnsweredRequest : public LoadObjectRequest
{
public:
    managed::Ref<QuarnEngine::Object> asset;
    managed::Ref<QuarnEngine::Object> GetAsset() override { return asset; }
};
managed::Ref<LoadObjectRequest> SeamLoad(const AssetID& id, managed::TypeObject*, bool)
{
    const std::string text = CacheSupport::IdText(id);
    TheSeam().loads.push_back(text);
    auto it = TheSeam().assets.find(text);
    if (it == TheSeam().assets.end())
        return managed::New<LoadObjectRequest>("missing " + text);
    managed::Ref<AnsweredRequest> request = managed::New<AnsweredRequest>();
    request->asset = it->second;
    return managed::Ref<LoadObjectRequest>(request.Get());
}
managed::Ref<managed::Object> SeamRun(managed::IEnumerator* routine)
{
    managed::Ref<managed::IEnumerator> hold(routine);
    for (int i = 0; i < 16 && routine->MoveNext(); ++i)
    {
    }
    return managed::Ref<managed::Object>(routine);
}
bool SeamUnload(const std::string&) { return true; }
bool SeamLocal(const std::string&) { return true; }
const CacheSupport::Calls kSeam = {&SeamLoad, &SeamRun, &SeamUnload, &SeamLocal};

// Records the entries of the service's channel.
std::string Utf8(const managed::String* s) { return s != nullptr ? managed::Utf8Of(managed::ViewOf(s)) : std::string(); }
struct ChannelRecorder : LogListener
{
    std::vector<std::string> errors;
    void OnLog(LogItem item) override
    {
        if (Utf8(item.ChannelName.Get()) == AudioService::kLogChannel && item.Level == LogLevel::Error)
            errors.push_back(Utf8(item.Message.Get()));
    }
};

const char kAssetsFile[] = "audioitem.assets";
const char kClipsFile[] = "audioclips.assets";

class AudioAssetTest : public ::testing::Test, public audiotestsupport::AudioManagerFixture
{
protected:
    static void SetUpTestSuite()
    {
        static bool started = [] {
            CreateFileSystem();
            RegisterAudioClipClasses();
            RegisterAudioComponentClasses();
            behaviourtest::EnsureStarted();
            RegisterAudioAssetClasses();
            // The cache's release clock reads the scripts' real-time clock: the test's.
            managed::RegisterTypedInternalCall("QuarnEngine.Time::get_realtimeSinceStartup", &TestClock);
            // The framework's assembly is one of the player's script assemblies (its
            // serializable classes count only there), as in the shipped project settings.
            ::testing::internal::CaptureStdout();
            GetManagedRuntimeManager().GetAssemblyNamesForWrite().push_back(core::string("VelmoraRuntime.dll"));
            GetManagedRuntimeManager().PostLoad(0);
            BuildCoreScriptingClasses();
            RebuildScriptingClassCaches();
            fflush(stdout);
            ::testing::internal::GetCapturedStdout();
            return true;
        }();
        (void)started;
    }
    void SetUp() override
    {
        world = new behaviourtest::World();
        Start();
        char folder[] = "/tmp/audioassetsXXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        dir = folder;
        CreateAsyncReadManager();
        CreatePersistentManager();
        GetPersistentManager().AddSearchRoot(dir.c_str());
        calls = NativeAudioEngineCalls();
        calls.now = []() { return double(gClock); };
        SetAudioEngineCalls(&calls);
        GameObject* ears = MakeGO("Listener");
        AudioListener* listener =
            static_cast<AudioListener*>(Object::Produce(TypeOf<AudioListener>(), 0, kMemAudio, 0));
        ears->AddComponentInternal(listener);
        listener->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        listener->UpdateManagerState(true);
    }
    void TearDown() override
    {
        if (AudioServiceHost::HasInstance())
        {
            int32_t host = AudioServiceHost::Instance()->GameObject();
            AudioServiceHost::DestroyInstance();
            if (Object* o = FindObjectInInstanceIDMap(host))
                DestroyGameObjectHierarchyNative(static_cast<GameObject*>(o));
        }
        SetAudioEngineCalls(nullptr);
        SetAudioItemLoader(AudioItemLoader());
        CacheSupport::SetCalls(nullptr);
        AssetCache::Instance()->Clear();
        TheSeam() = Seam();
        for (auto it = ids.rbegin(); it != ids.rend(); ++it)
            if (Object* o = FindObjectInInstanceIDMap(*it))
            {
                if (o->IsDerivedFrom(TypeOf<GameObject>()))
                    DestroyGameObjectHierarchyNative(static_cast<GameObject*>(o));
                else
                    DestroyObjectImmediate(o);
            }
        ids.clear();
        Stop();
        CleanupPersistentManager();
        DestroyAsyncReadManager();
        delete world;
        remove((dir + "/clip.sounddata").c_str());
        remove((dir + "/" + kAssetsFile).c_str());
        rmdir(dir.c_str());
        ScriptingGarbageCollect();
    }

    GameObject* MakeGO(const char* name)
    {
        GameObject* go = static_cast<GameObject*>(Object::Produce(TypeOf<GameObject>(), 0, kMemBaseObject, 0));
        go->Reset();
        go->SetName(name);
        Transform* t = static_cast<Transform*>(Object::Produce(TypeOf<Transform>(), 0, kMemBaseObject, 0));
        go->AddComponentInternal(t);
        go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        go->Activate();
        ids.push_back(go->GetInstanceID());
        return go;
    }
    // A one-second clip of a constant level, resident under the clips file (as a bundle's
    // dependency would be) so the item's file refers to it.
    AudioClip* MakeClip()
    {
        const std::string path = dir + "/clip.sounddata";
        const int rate = manager->GetOutputSampleRate();
        std::vector<uint8_t> wav = LevelWav(16384, rate * 2, rate);
        FILE* file = fopen(path.c_str(), "wb");
        fwrite(wav.data(), 1, wav.size(), file);
        fclose(file);
        const int32_t id = GetPersistentManager().GetInstanceIDFromPathAndLocalID(kClipsFile, 1);
        AudioClip* clip = static_cast<AudioClip*>(Object::Produce(TypeOf<AudioClip>(), id, kMemAudio, 0));
        clip->m_Resource.source = path.c_str();
        clip->m_Resource.offset = 0;
        clip->m_Resource.size = wav.size();
        clip->m_Channels = 1;
        clip->m_Frequency = rate;
        clip->m_Length = 2.0f;
        clip->m_Legacy3D = true;
        clip->PostLoad(0);
        ids.push_back(clip->GetInstanceID());
        return clip;
    }
    // The level of the clip played straight through a 2D source at volume 1.
    float ReferenceLevel(AudioClip* clip)
    {
        GameObject* direct = MakeGO("Direct");
        AudioSource* source = static_cast<AudioSource*>(Object::Produce(TypeOf<AudioSource>(), 0, kMemAudio, 0));
        source->Reset();
        Keyframe flat(0.0f, 0.0f);
        source->m_PanLevelCustomCurve.Assign(&flat, &flat + 1);
        source->m_AudioClip = PPtr<AudioClip>(clip);
        source->m_PlayOnAwake = false;
        direct->AddComponentInternal(source);
        source->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        source->UpdateManagerState(true);
        source->Play();
        manager->Update();
        Render(512);
        float level = LeftRMS(Render(unsigned(manager->GetOutputSampleRate() / 10)));
        source->Stop(true);
        manager->Update();
        Render(1024);
        return level;
    }
    static AudioItemAsset* ItemOf(ManagedBehaviour* b)
    {
        return static_cast<AudioItemAsset*>(static_cast<managed::Object*>(b->GetInstance()));
    }
    static AudioGroupAsset* GroupOf(ManagedBehaviour* b)
    {
        return static_cast<AudioGroupAsset*>(static_cast<managed::Object*>(b->GetInstance()));
    }
    static int32_t GroupID() { return GetPersistentManager().GetInstanceIDFromPathAndLocalID(kAssetsFile, 2); }
    ManagedScript* MakeScript(int32_t id, managed::Class* klass)
    {
        ManagedScript* script = static_cast<ManagedScript*>(
            Object::Produce(&TypeStorage::ManagedScript, id, kMemBaseObject, kCreateObjectDefault));
        script->Reset();
        script->InitFromClass(klass);
        script->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        ids.push_back(id);
        return script;
    }
    // Writes the file: 1 the item "Chime" (two sub-items on `clip`, volume 0.5, a group), 2 the
    // group (mode "Stop By Left Time", maxCount 1), 3 and 4 their scripts; answers the item's id
    // once the written objects are gone, so the read comes from the file.
    int32_t WriteItemFile(AudioClip* clip)
    {
        PersistentManager& pm = GetPersistentManager();
        const int32_t itemID = pm.GetInstanceIDFromPathAndLocalID(kAssetsFile, 1);
        const int32_t groupID = pm.GetInstanceIDFromPathAndLocalID(kAssetsFile, 2);
        ManagedScript* itemScript = MakeScript(pm.GetInstanceIDFromPathAndLocalID(kAssetsFile, 3), AudioItemAsset::StaticClass());
        ManagedScript* groupScript =
            MakeScript(pm.GetInstanceIDFromPathAndLocalID(kAssetsFile, 4), AudioGroupAsset::StaticClass());
        ManagedBehaviour* group = static_cast<ManagedBehaviour*>(
            Object::Produce(&TypeStorage::ManagedBehaviour, groupID, kMemBaseObject, kCreateObjectDefault));
        group->SetScript(groupScript->GetInstanceID(), nullptr);
        ManagedBehaviour* item = static_cast<ManagedBehaviour*>(
            Object::Produce(&TypeStorage::ManagedBehaviour, itemID, kMemBaseObject, kCreateObjectDefault));
        item->SetScript(itemScript->GetInstanceID(), nullptr);
        if (!group->HasInstance() || !item->HasInstance())
            return 0;
        group->SetName("Chimes");
        GroupOf(group)->eliminationMode = AudioEliminationMode::StopByLeftTime;
        GroupOf(group)->interval = 0.25f;
        GroupOf(group)->maxCount = 1;
        item->SetName("Chime");
        AudioItemAsset* asset = ItemOf(item);
        asset->pickMode = AudioPickMode::SequencePick;
        asset->volume = 0.5f;
        asset->spatialBlend = 0.0f;
        asset->maxCount = 4;
        asset->group = managed::Ref<AudioGroupAsset>(GroupOf(group));
        asset->subItems = managed::Array::New(AudioSubItemData::StaticClass(), 2);
        managed::Object* clipWrapper = static_cast<managed::Object*>(GetScriptingWrapperForObject(clip));
        for (int i = 0; i < 2; ++i)
        {
            managed::Ref<AudioSubItemData> sub = managed::New<AudioSubItemData>();
            sub->audioClip = managed::Ref<QuarnEngine::Object>(static_cast<QuarnEngine::Object*>(clipWrapper));
            sub->volume = i == 0 ? 1.0f : 0.5f;
            sub->pitch = 1.0f;
            sub->fadeOut = 0.25f;
            sub->startAt = float(i) * 0.5f;
            asset->subItems->SetRef(i, sub.Get());
        }
        SerializedFileWriter writer;
        writer.SetStreamPathName(kAssetsFile);
        writer.AddObject(1, *item, writer.AddScriptType(0, 3));
        writer.AddObject(2, *group, writer.AddScriptType(0, 4));
        writer.AddObject(3, *itemScript);
        writer.AddObject(4, *groupScript);
        if (!writer.WriteToFile((dir + "/" + kAssetsFile).c_str()))
            return 0;
        DestroyObjectImmediate(item);
        DestroyObjectImmediate(group);
        return itemID;
    }
    // The group first, then the item referring to it: the order of a bundle's preload, which
    // has every object of the asset loaded when references are resolved.
    Object* ReadItemAndGroup(int32_t itemID)
    {
        if (GetPersistentManager().ReadObject(GroupID()) == nullptr)
            return nullptr;
        ids.push_back(GroupID());
        Object* item = GetPersistentManager().ReadObject(itemID);
        if (item != nullptr)
            ids.push_back(itemID);
        return item;
    }
    // One frame of the game: the host's update, then the audio manager's.
    void Tick(float seconds)
    {
        gClock += seconds;
        AudioServiceHost::Instance()->Update();
        manager->Update();
    }
    float Level(unsigned tenths = 1)
    {
        Render(512);
        return LeftRMS(Render(unsigned(manager->GetOutputSampleRate() / 10) * tenths));
    }

    behaviourtest::World* world = nullptr;
    std::string dir;
    std::vector<int32_t> ids;
    AudioEngineCalls calls{};
};

TEST_F(AudioAssetTest, AnItemReadBackFromItsFilePlaysThroughTheServiceAtItsVolume)
{
    AudioClip* clip = MakeClip();
    const float full = ReferenceLevel(clip);
    ASSERT_GT(full, 0.1f);
    const int32_t itemID = WriteItemFile(clip);
    ASSERT_NE(itemID, 0);

    Object* loaded = ReadItemAndGroup(itemID);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->GetType(), &TypeStorage::ManagedBehaviour);
    ManagedBehaviour* behaviour = static_cast<ManagedBehaviour*>(loaded);
    ASSERT_TRUE(behaviour->HasInstance());
    ASSERT_TRUE(behaviour->IsScriptableObjectType());
    AudioItemAsset* asset = ItemOf(behaviour);
    ASSERT_EQ(asset->GetClass(), AudioItemAsset::StaticClass());
    ASSERT_TRUE(asset->group);

    // The fields as read, and the run-time item made from them.
    AudioItem* item = AudioItemOf(asset);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->name, "Chime");
    EXPECT_EQ(item->pickMode, AudioPickMode::SequencePick);
    EXPECT_FLOAT_EQ(item->volume, 0.5f);
    EXPECT_EQ(item->maxCount, 4);
    ASSERT_EQ(item->subItems.size(), 2u);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(item->subItems[size_t(i)].audioClip, clip->GetInstanceID()) << i;
        EXPECT_EQ(item->subItems[size_t(i)].mixerGroup, 0) << i;
        EXPECT_FLOAT_EQ(item->subItems[size_t(i)].volume, i == 0 ? 1.0f : 0.5f) << i;
        EXPECT_FLOAT_EQ(item->subItems[size_t(i)].startAt, float(i) * 0.5f) << i;
        EXPECT_FLOAT_EQ(item->subItems[size_t(i)].fadeOut, 0.25f) << i;
    }
    ASSERT_TRUE(item->group);
    EXPECT_EQ(item->group->eliminationMode, AudioEliminationMode::StopByLeftTime);
    EXPECT_FLOAT_EQ(item->group->interval, 0.25f);
    EXPECT_EQ(item->group->maxCount, 1);
    // The same run-time item on every request: its counters are the asset's.
    EXPECT_EQ(AudioItemOf(asset), item);

    // First sub-item at item volume 0.5.
    AudioPlaybackPtr first = AudioService::Play(item);
    ASSERT_NE(first, NullAudioPlayback::Instance());
    Tick(0.0f);
    EXPECT_NEAR(Level() / full, 0.5f, 0.05f);
    EXPECT_EQ(item->Count(), 1);
    EXPECT_EQ(item->group->Count(), 1);

    // The group's limit (one at a time, "Stop By Left Time"): the second play stops the first
    // (its fade-out runs) and the second sub-item (volume 0.5 x item 0.5) sounds at once; the
    // stopped one counts until it is disposed.
    AudioPlaybackPtr second = AudioService::Play(item);
    ASSERT_NE(second, NullAudioPlayback::Instance());
    EXPECT_EQ(item->group->Count(), 2);
    Tick(0.3f); // the first's fade-out is over
    Tick(0.0f);
    EXPECT_FALSE(first->IsPlaying());
    EXPECT_TRUE(second->IsPlaying());
    EXPECT_EQ(item->group->Count(), 1);
    EXPECT_NEAR(Level() / full, 0.25f, 0.04f);

    // StopAll: silence after the fade-out; the counts come back when the playbacks go.
    AudioService::StopAll();
    Tick(0.3f);
    Tick(0.0f);
    EXPECT_LT(Level(), 1e-4f);
    EXPECT_TRUE(AudioServiceHost::Instance()->Live().empty());
    EXPECT_EQ(item->Count(), 0);
    EXPECT_EQ(item->group->Count(), 0);
}

TEST_F(AudioAssetTest, ByNamePlaysLoadThroughTheAssetCacheAndAFailedLoadLogsOneError)
{
    AudioClip* clip = MakeClip();
    const float full = ReferenceLevel(clip);
    const int32_t itemID = WriteItemFile(clip);
    ASSERT_NE(itemID, 0);
    Object* loaded = ReadItemAndGroup(itemID);
    ASSERT_NE(loaded, nullptr);
    AudioItemAsset* asset = ItemOf(static_cast<ManagedBehaviour*>(loaded));
    asset->group = nullptr; // the group's limit is the other test's
    asset->maxCount = 0;
    TheSeam().assets["sfx:Chime"] = managed::Ref<QuarnEngine::Object>(asset);
    // Another asset type (the group) plays nothing and logs nothing.
    TheSeam().assets["sfx:Other"] =
        managed::Ref<QuarnEngine::Object>(static_cast<QuarnEngine::Object*>(static_cast<managed::Object*>(
            static_cast<ManagedBehaviour*>(FindObjectInInstanceIDMap(GroupID()))->GetInstance())));
    CacheSupport::SetCalls(&kSeam);
    InstallAudioAssetLoader();
    managed::Ref<ChannelRecorder> recorder = managed::New<ChannelRecorder>();
    LogChannel::AddListener(recorder.Get());

    AudioService::PlayAt("sfx", "Chime", 0.0f, 0.0f, 0.0f);
    ASSERT_EQ(TheSeam().loads, std::vector<std::string>{"sfx:Chime"});
    ASSERT_EQ(AudioServiceHost::Instance()->Live().size(), 1u);
    Tick(0.0f);
    EXPECT_NEAR(Level() / full, 0.5f, 0.05f);
    // The play's reference was given back: the entry stays for its release delay, unheld.
    CacheEntry* entry = AssetCache::Instance()->FindEntry(asset);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->RefCount, 0);

    AudioService::Play("sfx", "Other");
    EXPECT_EQ(AudioServiceHost::Instance()->Live().size(), 1u);
    AudioService::Play("sfx", "Missing");
    EXPECT_EQ(AudioServiceHost::Instance()->Live().size(), 1u);
    LogChannel::RemoveListener(recorder.Get());
    ASSERT_EQ(recorder->errors.size(), 1u);
    EXPECT_NE(recorder->errors[0].find("sfx:Missing"), std::string::npos) << recorder->errors[0];
    EXPECT_NE(recorder->errors[0].find("missing sfx:Missing"), std::string::npos) << recorder->errors[0];
}
} // namespace audioassettests

namespace audioassettests
{
TEST_F(AudioAssetTest, TheScriptsPlayAttachedLoadsByNameAndFollowsTheTransform)
{
    AudioClip* clip = MakeClip();
    const int32_t itemID = WriteItemFile(clip);
    ASSERT_NE(itemID, 0);
    Object* loaded = ReadItemAndGroup(itemID);
    ASSERT_NE(loaded, nullptr);
    TheSeam().assets["sfx:Chime"] = managed::Ref<QuarnEngine::Object>(ItemOf(static_cast<ManagedBehaviour*>(loaded)));
    CacheSupport::SetCalls(&kSeam);
    InstallAudioAssetLoader();
    GameObject* target = MakeGO("Target");
    target->QueryTransform()->SetPosition(Vector3f(3.0f, 1.0f, -2.0f));
    auto* wrapper = static_cast<QuarnEngine::Transform*>(
        static_cast<managed::Object*>(GetScriptingWrapperForObject(target->QueryTransform())));
    ASSERT_NE(wrapper, nullptr);
    managed::Ref<managed::String> bundle = managed::String::NewUTF8("sfx");
    managed::Ref<managed::String> asset = managed::String::NewUTF8("Chime");

    AudioServiceScripts::PlayAttached(bundle.Get(), asset.Get(), wrapper);
    ASSERT_EQ(AudioServiceHost::Instance()->Live().size(), 1u);
    auto* playback = dynamic_cast<PooledAudioPlayback*>(AudioServiceHost::Instance()->Live()[0].get());
    ASSERT_NE(playback, nullptr);
    Tick(0.0f);
    GameObject* sourceObject = static_cast<AudioSource*>(FindObjectInInstanceIDMap(playback->Source()))->GetGameObjectPtr();
    Vector3f at = sourceObject->QueryTransform()->GetPosition();
    EXPECT_NEAR(at.x, 3.0f, 1e-5f);
    EXPECT_NEAR(at.y, 1.0f, 1e-5f);
    EXPECT_NEAR(at.z, -2.0f, 1e-5f);
    // The transform moves; the source follows in the next update.
    target->QueryTransform()->SetPosition(Vector3f(-1.0f, 0.0f, 0.0f));
    Tick(0.0f);
    EXPECT_NEAR(sourceObject->QueryTransform()->GetPosition().x, -1.0f, 1e-5f);
    // A null transform follows nothing and still plays.
    AudioServiceScripts::PlayAttached(bundle.Get(), asset.Get(), nullptr);
    EXPECT_EQ(AudioServiceHost::Instance()->Live().size(), 2u);
}
} // namespace audioassettests

namespace audioassettests
{
int g_NullItemAsserts = 0;

// The scripts' item forms: a loaded item played at once answers the handle of its playback (at
// the origin, at a position, following a transform); a null item, and an item whose engine object
// is gone (its bundle unloaded), answer a handle that is not playing, after the null item's
// assertion, and start nothing.
TEST_F(AudioAssetTest, TheScriptsItemFormsAnswerTheHandleOfTheirPlayback)
{
    AudioClip* clip = MakeClip();
    const int32_t itemID = WriteItemFile(clip);
    ASSERT_NE(itemID, 0);
    Object* loaded = ReadItemAndGroup(itemID);
    ASSERT_NE(loaded, nullptr);
    AudioItemAsset* asset = ItemOf(static_cast<ManagedBehaviour*>(loaded));
    calls.assertFailed = [](const char*) { ++g_NullItemAsserts; };
    SetAudioEngineCalls(&calls);
    g_NullItemAsserts = 0;
    GameObject* target = MakeGO("Target");
    target->QueryTransform()->SetPosition(Vector3f(3.0f, 1.0f, -2.0f));
    auto* wrapper = static_cast<QuarnEngine::Transform*>(
        static_cast<managed::Object*>(GetScriptingWrapperForObject(target->QueryTransform())));
    ASSERT_NE(wrapper, nullptr);

    struct Row
    {
        const char* what;
        std::function<managed::Ref<AudioHandleObject>()> play;
        Vector3f at;
    };
    const Row rows[] = {
        {"Play", [&] { return AudioServiceScripts::PlayItem(asset); }, Vector3f(0.0f, 0.0f, 0.0f)},
        {"PlayAt", [&] { return AudioServiceScripts::PlayItemAt(asset, QuarnEngine::Vector3(1.0f, 2.0f, 3.0f)); },
         Vector3f(1.0f, 2.0f, 3.0f)},
        {"PlayAttached", [&] { return AudioServiceScripts::PlayItemAttached(asset, wrapper); },
         Vector3f(3.0f, 1.0f, -2.0f)},
    };
    for (const Row& row : rows)
    {
        AudioServiceScripts::StopAll();
        Tick(0.3f);
        Tick(0.0f);
        gClock += 1.0f;
        managed::Ref<AudioHandleObject> handle = row.play();
        ASSERT_TRUE(handle) << row.what;
        EXPECT_EQ(handle->GetClass(), RegisterAudioHandleClass()) << row.what;
        EXPECT_TRUE(handle->IsPlaying()) << row.what;
        EXPECT_TRUE(AudioServiceScripts::IsPlaying(handle.Get())) << row.what;
        auto* playback = dynamic_cast<PooledAudioPlayback*>(handle->playback.get());
        ASSERT_NE(playback, nullptr) << row.what;
        Tick(0.0f);
        GameObject* sourceObject =
            static_cast<AudioSource*>(FindObjectInInstanceIDMap(playback->Source()))->GetGameObjectPtr();
        const Vector3f at = sourceObject->QueryTransform()->GetPosition();
        EXPECT_NEAR(at.x, row.at.x, 1e-5f) << row.what;
        EXPECT_NEAR(at.y, row.at.y, 1e-5f) << row.what;
        EXPECT_NEAR(at.z, row.at.z, 1e-5f) << row.what;
        AudioServiceScripts::Stop(handle.Get());
        Tick(0.3f);
        Tick(0.0f);
        EXPECT_FALSE(handle->IsPlaying()) << row.what;
    }
    EXPECT_EQ(g_NullItemAsserts, 0);

    const size_t live = AudioServiceHost::Instance()->Live().size();
    EXPECT_FALSE(AudioServiceScripts::PlayItem(nullptr)->IsPlaying());
    EXPECT_FALSE(AudioServiceScripts::PlayItemAt(nullptr, QuarnEngine::Vector3(1.0f, 2.0f, 3.0f))->IsPlaying());
    EXPECT_FALSE(AudioServiceScripts::PlayItemAttached(nullptr, nullptr)->IsPlaying());
    EXPECT_EQ(g_NullItemAsserts, 3);
    // The item's engine object destroyed: its managed side stays with the script.
    managed::Ref<AudioItemAsset> kept(asset);
    DestroyObjectImmediate(loaded);
    ASSERT_EQ(kept->m_CachedPtr, nullptr);
    EXPECT_FALSE(AudioServiceScripts::PlayItem(kept.Get())->IsPlaying());
    EXPECT_FALSE(AudioServiceScripts::PlayItemAttached(kept.Get(), wrapper)->IsPlaying());
    Tick(0.0f);
    EXPECT_LE(AudioServiceHost::Instance()->Live().size(), live);
}
} // namespace audioassettests

namespace audioassettests
{
// Bundle data the conversion must survive: no array, a null element, a group whose engine
// object is gone (a wrapper without its native side).
TEST_F(AudioAssetTest, MissingSubItemsNullElementsAndADestroyedGroupConvertSafely)
{
    managed::Ref<AudioItemAsset> asset = managed::New<AudioItemAsset>();
    AudioItem* item = AudioItemOf(asset.Get());
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->subItems.empty());
    EXPECT_EQ(AudioService::Play(item), NullAudioPlayback::Instance());

    asset->subItems = managed::Array::New(AudioSubItemData::StaticClass(), 2);
    managed::Ref<AudioSubItemData> sub = managed::New<AudioSubItemData>();
    sub->weight = 2.0f;
    asset->subItems->SetRef(1, sub.Get());
    asset->group = managed::New<AudioGroupAsset>();
    item = AudioItemOf(asset.Get());
    ASSERT_EQ(item->subItems.size(), 2u);
    EXPECT_EQ(item->subItems[0].audioClip, 0);
    EXPECT_FLOAT_EQ(item->subItems[0].volume, 1.0f);
    EXPECT_FLOAT_EQ(item->subItems[0].pitch, 1.0f);
    EXPECT_FLOAT_EQ(item->subItems[1].weight, 2.0f);
    EXPECT_FALSE(item->group);

    // Anything but an item answers no item.
    EXPECT_EQ(AudioItemOf(nullptr), nullptr);
    EXPECT_EQ(AudioItemOf(asset->group.Get()), nullptr);
}
} // namespace audioassettests

// Ambiance and area audio on the scene test world: the item comes from the asset cache (its
// loads answered by the test), plays once per enable through the play calls the test records,
// and its reference goes back once, when the sound ends or when the component is disabled; a
// failed load logs once. The area emitter sits at the nearest point of its colliders' bounds.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "engine/object/ClassTypes.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/ConditionalYield.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "framework/assets/AssetRequests.h"
#include "framework/audio/AudioAssets.h"
#include "framework/logging/LogChannel.h"
#include "framework/logging/LogItem.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "platform/managed/Format.h"
#include "framework/pools/AssetCache.h"
#include "framework/scene/AmbianceAudio.h"
#include "framework/scene/SceneCalls.h"
#include "framework/utility/EngineCalls.h"
#include "tests/framework/scene/world/SceneWorldSupport.h"

namespace ambianceaudio_tests
{
using namespace VelmoraRuntime;

class TestRequest : public LoadObjectRequest
{
public:
    bool done = false;
    managed::Ref<QuarnEngine::Object> asset;
    bool KeepWaiting() override { return !done; }
    managed::Ref<QuarnEngine::Object> GetAsset() override { return asset; }
};

struct TestPlayback : AudioPlayback
{
    bool playing = true;
    int stops = 0;
    bool IsPlaying() override { return playing; }
    AudioWaitPtr WaitFinish() override
    {
        auto w = std::make_shared<AudioWaitUntilDone>();
        w->finished = [this] { return !playing; };
        return w;
    }
    void Stop() override
    {
        ++stops;
        playing = false;
    }
    float LeftTime() override { return 0; }
    void SetPosition(float, float, float) override {}
    void SetTarget(int32_t) override {}
    void Play() override {}
    void Update() override {}
    void Dispose() override {}
    std::string ToString() const override { return "test"; }
};

struct State
{
    std::vector<managed::Ref<TestRequest>> requests;
    std::vector<std::shared_ptr<TestPlayback>> plays;
    std::vector<int32_t> attachedTo;
    managed::Object* host = nullptr;
};
State& S()
{
    static State* s = new State();
    return *s;
}

managed::Ref<LoadObjectRequest> Load(const AssetID&, managed::TypeObject*, bool)
{
    managed::Ref<TestRequest> r = managed::New<TestRequest>();
    S().requests.push_back(r);
    return managed::Ref<LoadObjectRequest>(r.Get());
}
// The cache's load routines, stepped on the host behaviour: a yielded request is polled once
// a frame (the test's requests are no yield instructions the engine knows).
managed::Enumerator Drive(managed::Ref<managed::IEnumerator> inner)
{
    while (inner->MoveNext())
    {
        managed::Ref<managed::Object> current = inner->get_Current();
        QuarnEngine::ConditionalYield* wait = dynamic_cast<QuarnEngine::ConditionalYield*>(current.Get());
        do
            co_yield nullptr;
        while (wait != nullptr && wait->KeepWaiting());
    }
}
managed::Ref<managed::Object> Run(managed::IEnumerator* routine)
{
    managed::Enumerator driver = Drive(managed::Ref<managed::IEnumerator>(routine));
    return EngineCalls::StartCoroutine(static_cast<QuarnEngine::Object*>(S().host), driver.Get());
}
bool Unload(const std::string&) { return true; }
bool Local(const std::string&) { return true; }
AudioPlaybackPtr Play(AudioItem*)
{
    S().plays.push_back(std::make_shared<TestPlayback>());
    return S().plays.back();
}
AudioPlaybackPtr PlayAttached(AudioItem* item, int32_t go)
{
    S().attachedTo.push_back(go);
    return Play(item);
}

std::string Text(const managed::String* s)
{
    return s != nullptr ? managed::Utf8Of(managed::ViewOf(s)) : std::string();
}

class Records : public LogListener
{
public:
    std::vector<std::string> errors;
    void OnLog(LogItem item) override
    {
        if (item.Level == LogLevel::Error)
            errors.push_back(Text(item.ChannelName.Get()) + "|" + Text(item.Message.Get()));
    }
};

class AmbianceAudioTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        S() = State();
        GameObject* hostObject = w.Make("host");
        S().host = w.Add<sceneworld::TestBox>(hostObject);
        static const CacheSupport::Calls calls{&ambianceaudio_tests::Load, &ambianceaudio_tests::Run, &ambianceaudio_tests::Unload, &ambianceaudio_tests::Local};
        CacheSupport::SetCalls(&calls);
        static const AmbiancePlayCalls play{&ambianceaudio_tests::Play, &ambianceaudio_tests::PlayAttached};
        SetAmbiancePlayCalls(&play);
        LogChannel::AddListener(records.Get());
        AssetCache::Instance()->Clear();
        item = MakeItem();
    }
    void TearDown() override
    {
        LogChannel::RemoveListener(records.Get());
        SetAmbiancePlayCalls(nullptr);
        CacheSupport::SetCalls(nullptr);
    }
    // A loaded audio item asset (a script object with its native object).
    QuarnEngine::Object* MakeItem()
    {
        ManagedBehaviour* native = static_cast<ManagedBehaviour*>(
            Object::Produce(&TypeStorage::ManagedBehaviour, 0, kMemBaseObject, kCreateObjectDefault));
        native->SetClass(RegisterAudioAssetClasses(), nullptr);
        return static_cast<QuarnEngine::Object*>(native->GetInstance());
    }
    template <typename T>
    T* Component(GameObject*& go, const char* asset, const Vector3f& at = Vector3f(0, 0, 0))
    {
        go = w.Make("sound", at);
        T* c = w.Add<T>(go, false);
        if (asset != nullptr)
            c->audioAsset = AssetID(managed::String::NewUTF8("sfx").Get(), managed::String::NewUTF8(asset).Get());
        static_cast<::Behaviour*>(ScriptingObjectGetCachedPtr(c))->SetEnabled(true);
        return c;
    }
    int RefCount(const char* asset)
    {
        CacheEntry* e = AssetCache::Instance()->FindEntry(
            AssetID(managed::String::NewUTF8("sfx").Get(), managed::String::NewUTF8(asset).Get()));
        return e != nullptr ? e->RefCount : -1;
    }
    void Answer(size_t i, QuarnEngine::Object* asset, const char* error = nullptr)
    {
        ASSERT_LT(i, S().requests.size());
        S().requests[i]->asset = asset;
        if (error != nullptr)
            S().requests[i]->Error = error;
        S().requests[i]->done = true;
    }
    sceneworld::SceneWorld w;
    managed::Ref<Records> records = managed::New<Records>();
    QuarnEngine::Object* item = nullptr;
};

TEST_F(AmbianceAudioTest, ALoopingAmbianceKeepsPlayingUntilDisabledThenGivesItsItemBackOnce)
{
    GameObject* go = nullptr;
    AmbianceAudio* a = Component<AmbianceAudio>(go, "Wind");
    ASSERT_EQ(S().requests.size(), 1u);
    w.Frames(2);
    EXPECT_TRUE(S().plays.empty());
    Answer(0, item);
    w.Frames(3);
    ASSERT_EQ(S().plays.size(), 1u);
    EXPECT_EQ(RefCount("Wind"), 1);
    EXPECT_TRUE(a->GetPlayback());
    w.Frames(5);
    EXPECT_EQ(S().plays.size(), 1u);
    // Disabling fades it out and gives the reference back; a second disable changes nothing.
    static_cast<::Behaviour*>(ScriptingObjectGetCachedPtr(a))->SetEnabled(false);
    EXPECT_EQ(S().plays[0]->stops, 1);
    EXPECT_EQ(RefCount("Wind"), 0);
    EXPECT_FALSE(a->IsStarted());
    go->Deactivate(kNormalDeactivate);
    EXPECT_EQ(RefCount("Wind"), 0);
    // Enabled again: loaded (from the cache) and played again.
    go->Activate();
    static_cast<::Behaviour*>(ScriptingObjectGetCachedPtr(a))->SetEnabled(true);
    w.Frames(3);
    EXPECT_EQ(S().plays.size(), 2u);
    EXPECT_EQ(RefCount("Wind"), 1);
}

TEST_F(AmbianceAudioTest, AFinishedSoundGivesItsItemBackOnceAndPlaysOncePerEnable)
{
    GameObject* go = nullptr;
    AmbianceAudio* a = Component<AmbianceAudio>(go, "Bell");
    Answer(0, item);
    w.Frames(2);
    ASSERT_EQ(S().plays.size(), 1u);
    S().plays[0]->playing = false;
    w.Frames(2);
    EXPECT_EQ(RefCount("Bell"), 0);
    EXPECT_FALSE(a->GetPlayback());
    EXPECT_TRUE(a->IsStarted());
    w.Frames(3);
    EXPECT_EQ(S().plays.size(), 1u);
    static_cast<::Behaviour*>(ScriptingObjectGetCachedPtr(a))->SetEnabled(false);
    EXPECT_EQ(RefCount("Bell"), 0);
    EXPECT_EQ(S().plays[0]->stops, 0);
}

TEST_F(AmbianceAudioTest, AFailedLoadLogsOnceAndAnEmptyIdLoadsNothing)
{
    GameObject* go = nullptr;
    AmbianceAudio* a = Component<AmbianceAudio>(go, "Missing");
    Answer(0, nullptr, "no such asset");
    w.Frames(4);
    EXPECT_TRUE(S().plays.empty());
    ASSERT_EQ(records->errors.size(), 1u);
    EXPECT_NE(records->errors[0].find("AmbianceAudio|"), std::string::npos);
    EXPECT_NE(records->errors[0].find("Missing"), std::string::npos);
    EXPECT_NE(records->errors[0].find("no such asset"), std::string::npos);
    EXPECT_TRUE(a->IsStarted());

    GameObject* other = nullptr;
    Component<AmbianceAudio>(other, nullptr);
    w.Frames(2);
    EXPECT_EQ(S().requests.size(), 1u);
    EXPECT_EQ(records->errors.size(), 1u);
}

// Disabled (or its object switched off) while the item still loads: the load's reference goes
// back with the stopped routine, the late item plays nothing, and the cache can give it back.
TEST_F(AmbianceAudioTest, DisabledWhileItsItemLoadsGivesTheLoadsReferenceBack)
{
    GameObject* go = nullptr;
    AmbianceAudio* a = Component<AmbianceAudio>(go, "Slow");
    w.Frames(2);
    EXPECT_EQ(RefCount("Slow"), 1);
    static_cast<::Behaviour*>(ScriptingObjectGetCachedPtr(a))->SetEnabled(false);
    EXPECT_EQ(RefCount("Slow"), 0);
    Answer(0, item);
    w.Frames(3);
    EXPECT_TRUE(S().plays.empty());
    EXPECT_EQ(RefCount("Slow"), 0);
    AssetCache::Instance()->ClearUnused();
    EXPECT_EQ(RefCount("Slow"), -1) << "the unused item left the cache";

    GameObject* area = nullptr;
    AreaAudio::SetReferenceClass(QuarnEngine::Camera::StaticClass());
    AreaAudio* b = Component<AreaAudio>(area, "SlowArea");
    w.Frames(1);
    EXPECT_EQ(RefCount("SlowArea"), 1);
    area->Deactivate(kNormalDeactivate);
    EXPECT_EQ(RefCount("SlowArea"), 0);
    (void)b;
    AreaAudio::SetReferenceClass(nullptr);
}

TEST_F(AmbianceAudioTest, TheAreaEmitterFollowsTheNearestBoxAndTheFirstWinsATie)
{
    AreaAudio::SetReferenceClass(QuarnEngine::Camera::StaticClass());
    AreaAudio::SetColliderClass(sceneworld::TestBox::StaticClass());
    GameObject* listener = w.Make("listener", Vector3f(0, 0, 0));
    w.AddCamera(listener, false);
    GameObject* area = w.Make("area", Vector3f(0, 0, 0));
    area->Deactivate(kNormalDeactivate);
    // Two boxes on the area object, both centred on it.
    sceneworld::TestBox* right = w.Add<sceneworld::TestBox>(area);
    sceneworld::TestBox* left = w.Add<sceneworld::TestBox>(area);
    AreaAudio* a = w.Add<AreaAudio>(area);
    a->audioAsset = AssetID(managed::String::NewUTF8("sfx").Get(), managed::String::NewUTF8("River").Get());
    area->Activate();
    Answer(0, item);
    w.Frames(2);
    ASSERT_EQ(S().attachedTo.size(), 1u);
    ASSERT_NE(a->GetEmitter(), nullptr);
    EXPECT_EQ(S().attachedTo[0], QuarnEngine::ObjectIdentity::GetInstanceID(SceneCalls::GameObjectOf(a->GetEmitter()).Get()));
    EXPECT_EQ(SceneCalls::Name(a->GetEmitter()), AreaAudio::kEmitterName);
    // Both boxes hold the listener: a tie, the first box's point (the listener itself) wins.
    auto emitterAt = [&] { return static_cast<::Transform*>(ScriptingObjectGetCachedPtr(a->GetEmitter()))->GetPosition(); };
    EXPECT_NEAR(emitterAt().x, 0.0f, 1e-5f);
    // The listener at x = 4: the wider box's face (x = 3) is nearer than the other's (x = 1),
    // until the other grows past it.
    listener->GetTransform().SetPosition(Vector3f(4, 0, 0));
    right->size = QuarnEngine::Vector3(2, 2, 2);
    left->size = QuarnEngine::Vector3(6, 2, 2);
    w.Frame();
    EXPECT_NEAR(emitterAt().x, 3.0f, 1e-5f);
    right->size = QuarnEngine::Vector3(8, 2, 2);
    w.Frame();
    EXPECT_NEAR(emitterAt().x, 4.0f, 1e-5f);
    AreaAudio::SetReferenceClass(nullptr);
    AreaAudio::SetColliderClass(nullptr);
}
} // namespace ambianceaudio_tests

// 64 live playbacks (the pair also at 16 and 256): AudioService.PlayAt of an item plus the
// host's per-frame update, then the stop and disposal, against the same AudioSource calls made
// directly on 64 kept sources; checked after timing that each service source plays the same
// clip at the same volume, pitch, blend, start point and place as its direct twin.
#include "bench/BenchPrograms.h"
#include "BenchPair.h"
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioManager.h"
#include "engine/audio/AudioModule.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/memory/MemoryManager.h"
#include "engine/core/threads/Thread.h"
#include "engine/files/FileSystem.h"
#include "engine/object/GameManager.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TransformTransfer.h"
#include "engine/object/transform/Transform.h"
#include "framework/audio/AudioService.h"
#include "platform/audiokit/fmod_loopback.h"

namespace
{
constexpr int kLive = 64;

struct BenchAudioWorld
{
    AudioManager* manager = nullptr;
    AudioClip* clip = nullptr;
    std::string path;

    BenchAudioWorld()
    {
        Thread::mainThreadId = Thread::GetCurrentThreadID();
        // The allocators as the client sets them up (temporary allocations on the main thread's
        // own allocator, not the fallback heap).
        GetMemoryManager().InitializeMainThread();
        CreateFileSystem();
        InitializeObjectModelRuntime();
        SetTransformClassImplementations();
        RegisterAudioClipClasses();
        RegisterAudioComponentClasses();
        RegisterAndNumberNativeClasses();
        GetTypeRegistry()->InitializeAllClasses();
        GetMessageHandler().ResolveCallbacks();
        RegisterBasicTypeConversions();
        InstallTransformTransfers();
        FMOD::SetForcedOutputType(FMOD_OUTPUTTYPE_NOSOUND_NRT);
        manager = QUARN_NEW(AudioManager, kMemAudio)(kMemAudio);
        SetManagerPtr(kAudioManagerSlot, manager);
        manager->PostLoad(0);
        clip = MakeClip();
    }

    AudioClip* MakeClip()
    {
        const int frames = 48000;
        std::vector<uint8_t> wav;
        auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) wav.push_back(uint8_t(v >> (8 * i))); };
        auto put16 = [&](uint16_t v) { wav.push_back(uint8_t(v)); wav.push_back(uint8_t(v >> 8)); };
        wav.insert(wav.end(), {'R', 'I', 'F', 'F'});
        put32(36 + frames * 2);
        wav.insert(wav.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
        put32(16);
        put16(1);
        put16(1);
        put32(48000);
        put32(96000);
        put16(2);
        put16(16);
        wav.insert(wav.end(), {'d', 'a', 't', 'a'});
        put32(frames * 2);
        for (int i = 0; i < frames; ++i)
            put16(8000);
        path = "/tmp/bench_fwaudio_" + std::to_string(getpid()) + ".sounddata";
        FILE* file = fopen(path.c_str(), "wb");
        fwrite(wav.data(), 1, wav.size(), file);
        fclose(file);
        AudioClip* c = static_cast<AudioClip*>(Object::Produce(TypeOf<AudioClip>(), 0, kMemAudio, 0));
        c->m_Resource.source = path.c_str();
        c->m_Resource.offset = 0;
        c->m_Resource.size = wav.size();
        c->m_Channels = 1;
        c->m_Frequency = 48000;
        c->m_Length = 1.0f;
        c->m_Legacy3D = true;
        c->PostLoad(0);
        return c;
    }
};

BenchAudioWorld& World()
{
    static BenchAudioWorld world;
    return world;
}

// What a playing source plays: its clip, routing, volume, pitch, loop, 2D/3D blend (the pan
// level curve's one key), start point and place.
struct Played
{
    const AudioClip* clip = nullptr;
    int32_t mixerGroup = 0;
    float volume = 0, pitch = 0, blend = 0, time = 0;
    bool loop = false, playing = false;
    Vector3f position;
    bool operator==(const Played& o) const
    {
        return clip == o.clip && mixerGroup == o.mixerGroup && volume == o.volume && pitch == o.pitch &&
               blend == o.blend && time == o.time && loop == o.loop && playing == o.playing &&
               position == o.position;
    }
};

Played PlayedOf(AudioSource* s)
{
    Played p;
    p.clip = s->GetAudioClip();
    p.mixerGroup = s->GetOutputMixerGroupID();
    p.volume = s->GetVolume();
    p.pitch = s->GetPitch();
    p.blend = s->m_PanLevelCustomCurve.GetKeyCount() == 1 ? s->m_PanLevelCustomCurve.GetKey(0).value : -1.0f;
    p.time = s->GetTime();
    p.loop = s->GetLoop();
    p.playing = s->IsPlaying();
    p.position = s->GetGameObject().QueryComponent<Transform>()->GetPosition();
    return p;
}

std::string Describe(const Played& p)
{
    char text[200];
    std::snprintf(text, sizeof(text),
                  "clip %p group %d volume %g pitch %g blend %g time %g loop %d playing %d at %g, %g, %g",
                  static_cast<const void*>(p.clip), p.mixerGroup, double(p.volume), double(p.pitch), double(p.blend),
                  double(p.time), int(p.loop), int(p.playing), double(p.position.x), double(p.position.y),
                  double(p.position.z));
    return text;
}

// The same per-play calls the service makes on a source, then the per-frame ones.
struct DirectSources
{
    BenchAudioWorld& world;
    std::vector<AudioSource*> sources;
    std::vector<Transform*> transforms;
    int live;
    explicit DirectSources(int count = kLive) : world(World()), live(count)
    {
        const VelmoraRuntime::AudioEngineCalls& calls = VelmoraRuntime::NativeAudioEngineCalls();
        for (int i = 0; i < live; ++i)
        {
            int32_t go = calls.createGameObject("Direct");
            int32_t id = calls.addAudioSource(go);
            sources.push_back(static_cast<AudioSource*>(FindObjectInInstanceIDMap(id)));
            transforms.push_back(static_cast<GameObject*>(FindObjectInInstanceIDMap(go))->QueryComponent<Transform>());
        }
    }
    ~DirectSources()
    {
        for (AudioSource* s : sources)
            DestroyGameObjectHierarchyNative(&s->GetGameObject());
    }
    DirectSources(const DirectSources&) = delete;
    DirectSources& operator=(const DirectSources&) = delete;
    // A frame's plays and checks, then the stops; what the sources play before they stop, when asked.
    void Run(std::vector<Played>* played = nullptr)
    {
        for (int i = 0; i < live; ++i)
        {
            AudioSource* s = sources[size_t(i)];
            transforms[size_t(i)]->SetPositionAndRotation(Vector3f(0, 0, 0), Quaternionf::identity());
            transforms[size_t(i)]->SetLocalScale(Vector3f(1, 1, 1));
            s->SetAudioClip(world.clip);
            s->SetOutputMixerGroupID(0);
            s->SetVolume(0.5f);
            s->SetPitch(1.0f);
            s->SetTime(0.0f);
            s->SetLoop(false);
            // The service plays items 2D (blend 0) where a new source is 3D: the same key here.
            Keyframe flat(0.0f, 0.0f);
            s->m_PanLevelCustomCurve.Assign(&flat, &flat + 1);
            transforms[size_t(i)]->SetPosition(Vector3f(float(i), 0, 0));
            float base = s->GetVolume();
            benchmark::DoNotOptimize(base);
            s->Play(0.0);
        }
        for (int i = 0; i < live; ++i)
            benchmark::DoNotOptimize(sources[size_t(i)]->IsPlaying());
        if (played != nullptr)
            for (AudioSource* s : sources)
                played->push_back(PlayedOf(s));
        for (int i = 0; i < live; ++i)
            sources[size_t(i)]->Stop(true);
    }
};

void BM_DirectSources(benchmark::State& state)
{
    DirectSources direct;
    for (auto _ : state)
        direct.Run();
}
BENCHMARK(BM_DirectSources)->Unit(benchmark::kMicrosecond);

VelmoraRuntime::AudioItem BenchItem()
{
    VelmoraRuntime::AudioItem item;
    item.name = "Bench";
    item.volume = 0.5f;
    VelmoraRuntime::AudioSubItem sub;
    sub.audioClip = World().clip->GetInstanceID();
    item.subItems.push_back(sub);
    return item;
}

// A frame's plays and update, then the stops; what the playbacks' sources play after the update,
// when asked.
void ServiceFrame(VelmoraRuntime::AudioItem& item, VelmoraRuntime::AudioServiceHost* host,
                  std::vector<Played>* played = nullptr, int live = kLive)
{
    std::vector<VelmoraRuntime::AudioPlaybackPtr> playbacks;
    for (int i = 0; i < live; ++i)
    {
        VelmoraRuntime::AudioPlaybackPtr playback = VelmoraRuntime::AudioService::PlayAt(&item, float(i), 0, 0);
        if (played != nullptr)
            playbacks.push_back(playback);
    }
    host->Update();
    for (const VelmoraRuntime::AudioPlaybackPtr& playback : playbacks)
    {
        auto* pooled = dynamic_cast<VelmoraRuntime::PooledAudioPlayback*>(playback.get());
        auto* source =
            pooled != nullptr ? dynamic_cast<AudioSource*>(FindObjectInInstanceIDMap(pooled->Source())) : nullptr;
        played->push_back(source != nullptr ? PlayedOf(source) : Played());
    }
    VelmoraRuntime::AudioService::StopAll();
    host->Update();
}

void BM_ServicePlayAt(benchmark::State& state)
{
    VelmoraRuntime::AudioItem item = BenchItem();
    VelmoraRuntime::AudioServiceHost* host = VelmoraRuntime::AudioServiceHost::Instance();
    for (auto _ : state)
        ServiceFrame(item, host);
    state.counters["pooled"] = double(host->Pool().IdleCount());
}
BENCHMARK(BM_ServicePlayAt)->Unit(benchmark::kMicrosecond);

// The service and the direct calls alternating in one run: "ratio" is the service's time over
// the direct calls'.
void BM_ServiceOverDirectSources(benchmark::State& state)
{
    VelmoraRuntime::AudioItem item = BenchItem();
    VelmoraRuntime::AudioServiceHost* host = VelmoraRuntime::AudioServiceHost::Instance();
    const int live = int(state.range(0));
    DirectSources direct(live);
    BenchPair(state, 1.5, [] {}, [&] { ServiceFrame(item, host, nullptr, live); }, [&direct] { direct.Run(); });
    BenchWorkSize(state, double(live));
    // Checked after timing: the service's sources play what the direct ones play, one by one.
    std::vector<Played> service, directly;
    ServiceFrame(item, host, &service, live);
    direct.Run(&directly);
    size_t same = 0;
    while (same < service.size() && same < directly.size() && service[same] == directly[same])
        ++same;
    if (same != service.size() || same != directly.size() || same != size_t(live))
        state.SkipWithError(("the service's sources play otherwise than the direct ones: source " +
                             std::to_string(same) +
                             (same < service.size() && same < directly.size()
                                  ? ": " + Describe(service[same]) + " against " + Describe(directly[same])
                                  : std::string(" of ") + std::to_string(service.size())))
                                .c_str());
}
BENCHMARK(BM_ServiceOverDirectSources)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond)->UseManualTime();

// The same service path with pooled sources kept active (deactivation on release switched
// off): how much of the difference the engine's activation round trip of pooled sources costs.
VelmoraRuntime::AudioEngineCalls gNoActivation;
void BM_ServicePlayAtNoActivation(benchmark::State& state)
{
    gNoActivation = VelmoraRuntime::NativeAudioEngineCalls();
    gNoActivation.setActive = [](int32_t gameObject, bool active) {
        if (active)
            VelmoraRuntime::NativeAudioEngineCalls().setActive(gameObject, true);
    };
    VelmoraRuntime::SetAudioEngineCalls(&gNoActivation);
    BM_ServicePlayAt(state);
    VelmoraRuntime::SetAudioEngineCalls(nullptr);
}
BENCHMARK(BM_ServicePlayAtNoActivation)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();

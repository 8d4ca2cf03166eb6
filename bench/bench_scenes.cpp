// A synchronous single-mode scene load of 10,000 game objects (also 2,500 and 40,000) (a Transform and one native
// component each) against reading the file and making the same objects directly, in the same
// run: one read of the file's bytes, then the same named game objects with their Transform and
// component made and woken in code. "ratio" is scene over that baseline; "ratio_vs_loader" is
// the figure against PersistentManager::LoadFileCompletely of the file and its awake pass, each
// the median of rounds with the sides alternating; the loaded objects' fields are compared with
// the directly made ones' first.
// Also reports the scene load's read, integration and awake (completion) times.
#include "bench/BenchPrograms.h"
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>
#include <string>
#include <unistd.h>
#include "BenchPair.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/memory/MemoryManager.h"
#include "engine/core/threads/Thread.h"
#include "engine/files/AsyncReadManager.h"
#include "engine/files/FileSystem.h"
#include "engine/files/loading/PreloadManager.h"
#include "engine/files/scenes/LoadSceneOperation.h"
#include "engine/files/scenes/PreloadData.h"
#include "engine/files/scenes/RuntimeSceneManager.h"
#include "engine/files/scenes/SceneCleanup.h"
#include "engine/object/AwakeFromLoadQueue.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/clone/GameObjectTransfer.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TransformTransfer.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/settings/BuildSettings.h"
#include "tools/content/SerializedFileWriter.h"

namespace benchscenes_detail
{
// The scenes in build order: level0 of 10,000 objects (the additive load's and the pair's first
// size), then a quarter and 4x of it for the pair's growth.
struct Level
{
    const char* file;
    const char* path;
    int objects;
};
const Level kLevels[] = {{"level0", "Assets/Bench.quarn", 10000},
                         {"level1", "Assets/Bench2500.quarn", 2500},
                         {"level2", "Assets/Bench40000.quarn", 40000}};
const int kLevelCount = 3;

typedef std::chrono::steady_clock Clock;
double Seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// A native component with no data of its own (the MeshFilter record).
class BenchComponent : public Component
{
public:
    explicit BenchComponent(MemLabelId label) : Component(label) {}
    const Type* GetTypeRecord() const override { return &TypeStorage::MeshFilter; }
    void Transfer(BinaryWriteTransfer& t) override { Component::Transfer(t); }
    void Transfer(BinaryReadTransfer& t) override { Component::Transfer(t); }
    void Transfer(PPtrRemapTransfer& t) override { Component::Transfer(t); }
};
Object* ProduceBenchComponent(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) BenchComponent(label);
}

bool Quiet(int, const char*, va_list)
{
    return false;
}

SceneLoadTimes gLastTimes;
void RecordTimes(const SceneLoadTimes& times, const char*)
{
    gLastTimes = times;
}

struct Fixture
{
    std::string dir;

    Fixture()
    {
        Thread::mainThreadId = Thread::GetCurrentThreadID();
        GetMemoryManager().InitializeMainThread();
        SetConsoleHook(Quiet);
        InitializeObjectModelRuntime();
        SetTransformClassImplementations();
        ClassImplementation component;
        component.factory = ProduceBenchComponent;
        component.size = int32_t(sizeof(BenchComponent));
        SetClassImplementation(TypeStorage::MeshFilter, component);
        BuildSettings::RegisterClassImplementation();
        RegisterPreloadDataClass();
        RegisterAndNumberNativeClasses();
        GetTypeRegistry()->InitializeAllClasses();
        ResolveManagerTypes();
        RegisterBasicTypeConversions();
        InstallObjectModelTransfers();
        InstallTransformTransfers();
        InstallGameObjectTransfers();
        CreateFileSystem();
        CreateAsyncReadManager();
        CreatePersistentManager();
        CreateRuntimeSceneManager();
        char pattern[] = "/tmp/quarn_bench_scenes_XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            abort();
        dir = pattern;
        PersistentManager& pm = GetPersistentManager();
        pm.AddSearchRoot(dir.c_str());
        BuildSettings* settings = static_cast<BuildSettings*>(Object::Produce(TypeOf<BuildSettings>(), 0, kMemBaseObject, 0));
        for (const Level& level : kLevels)
            settings->scenes.push_back(core::string(level.path));
        SetManagerPtr(kBuildSettingsSlot, settings);
        GetSceneLoadEvents().loadTimeListeners.Register(&RecordTimes);

        SetTransformSceneHooks(nullptr); // the written objects join no scene
        for (const Level& level : kLevels)
        {
            SerializedFileWriter writer;
            writer.SetStreamPathName(level.file);
            dynamic_array<GameObject*> roots;
            for (int i = 0; i < level.objects; ++i)
            {
                const int64_t local = int64_t(i) * 3 + 1;
                GameObject* go = static_cast<GameObject*>(Object::Produce(
                    TypeOf<GameObject>(), pm.GetInstanceIDFromPathAndLocalID(level.file, local), kMemBaseObject, 0));
                go->Reset();
                go->SetName(("object " + std::to_string(i)).c_str());
                go->SetSelfActive(true);
                Object* t = Object::Produce(
                    TypeOf<Transform>(), pm.GetInstanceIDFromPathAndLocalID(level.file, local + 1), kMemBaseObject, 0);
                go->AddComponentInternal(static_cast<Component*>(t));
                const int32_t componentID = pm.GetInstanceIDFromPathAndLocalID(level.file, local + 2);
                Object* c = Object::Produce(&TypeStorage::MeshFilter, componentID, kMemBaseObject, 0);
                go->AddComponentInternal(static_cast<Component*>(c));
                writer.AddObject(local, *go);
                writer.AddObject(local + 1, *t);
                writer.AddObject(local + 2, *c);
                roots.push_back(go);
            }
            if (!writer.WriteToFile((dir + "/" + level.file).c_str()))
                abort();
            for (GameObject* go : roots)
                DestroyObjectImmediate(go, true);
            pm.UnloadStream(level.file);
        }
        CreateRuntimeSceneManager();
        DestroyRuntimeSceneManager();
        CreateRuntimeSceneManager(); // installs the transform hooks again
    }
    ~Fixture()
    {
        for (const Level& level : kLevels)
            unlink((dir + "/" + level.file).c_str());
        rmdir(dir.c_str());
    }
};

Fixture& GetFixture()
{
    static Fixture fixture;
    return fixture;
}

double LoadCompletely(int index = 0)
{
    GetFixture();
    PersistentManager& pm = GetPersistentManager();
    const Clock::time_point start = Clock::now();
    pm.LoadFileCompletely(kLevels[index].file, nullptr, nullptr, -1, true);
    pm.IntegrateAllThreadedObjects();
    const double seconds = Seconds(start, Clock::now());
    pm.UnloadStream(kLevels[index].file);
    UnloadSceneGameObjects();
    return seconds;
}

struct DirectTimes
{
    double read = 0.0;
    double make = 0.0;
};

// What a made or loaded game object holds: its name, whether it is active, its components'
// types in order and its Transform's local position, rotation and scale.
struct ObjectFields
{
    std::string name;
    bool active = false;
    std::vector<const Type*> types;
    float local[10] = {};
    bool operator==(const ObjectFields& o) const
    {
        return name == o.name && active == o.active && types == o.types && std::equal(local, local + 10, o.local);
    }
    bool operator<(const ObjectFields& o) const { return name < o.name; }
};

ObjectFields FieldsOf(const GameObject& go)
{
    ObjectFields f;
    f.name = go.GetName();
    f.active = go.IsActive();
    for (int i = 0; i < go.GetComponentCount(); ++i)
    {
        const Component& c = go.GetComponentAtIndex(i);
        f.types.push_back(c.GetTypeRecord());
        if (const Transform* t = dynamic_cast<const Transform*>(&c))
        {
            const Vector3f p = t->GetLocalPosition(), s = t->GetLocalScale();
            const Quaternionf q = t->GetLocalRotation();
            const float values[10] = {p.x, p.y, p.z, q.x, q.y, q.z, q.w, s.x, s.y, s.z};
            std::copy(values, values + 10, f.local);
        }
    }
    return f;
}

// The baseline: what a loader written for this one level does at least, timed: the file's bytes
// read into memory (one read), and the same 10,000 game objects made directly in code, each
// named, with its Transform and component, and woken. Checked to read the whole file and to
// make every object awake, named and with both components; destroyed untimed afterwards, their
// fields kept in `fields` when given.
DirectTimes ReadAndMakeDirectly(int index = 0, std::vector<ObjectFields>* fields = nullptr)
{
    const Fixture& fixture = GetFixture();
    const std::string path = fixture.dir + "/" + kLevels[index].file;
    const int objects = kLevels[index].objects;
    DirectTimes times;
    Clock::time_point start = Clock::now();
    const int fd = open(path.c_str(), O_RDONLY);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0)
        abort();
    std::vector<char> bytes(size_t(info.st_size));
    size_t got = 0;
    while (got < bytes.size())
    {
        const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
        if (n <= 0)
            break;
        got += size_t(n);
    }
    close(fd);
    times.read = Seconds(start, Clock::now());
    if (got != bytes.size())
        abort();
    benchmark::DoNotOptimize(bytes.data());
    std::vector<GameObject*> made;
    made.reserve(objects);
    start = Clock::now();
    for (int i = 0; i < objects; ++i)
    {
        GameObject* go = static_cast<GameObject*>(Object::Produce(TypeOf<GameObject>(), 0, kMemBaseObject, 0));
        go->Reset();
        go->SetName(("object " + std::to_string(i)).c_str());
        go->SetSelfActive(true);
        Object* t = Object::Produce(TypeOf<Transform>(), 0, kMemBaseObject, 0);
        t->Reset();
        go->AddComponentInternal(static_cast<Component*>(t));
        Object* c = Object::Produce(&TypeStorage::MeshFilter, 0, kMemBaseObject, 0);
        c->Reset();
        go->AddComponentInternal(static_cast<Component*>(c));
        made.push_back(go);
    }
    for (GameObject* go : made)
    {
        go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        if (!go->IsActive())
            go->Activate();
    }
    times.make = Seconds(start, Clock::now());
    for (int i = 0; i < objects; ++i)
    {
        const GameObject& go = *made[size_t(i)];
        if (!go.IsActive() || go.GetComponentCount() != 2 || ("object " + std::to_string(i)) != go.GetName())
            abort();
        if (fields != nullptr)
            fields->push_back(FieldsOf(go));
    }
    for (GameObject* go : made)
        DestroyObjectImmediate(go, true);
    return times;
}

// The load, timed; the loaded roots' fields kept in `fields` when given, untimed.
double LoadScene(int mode = kSceneLoadSingle, int index = 0, std::vector<ObjectFields>* fields = nullptr)
{
    GetFixture();
    const Clock::time_point start = Clock::now();
    Scene* scene = GetRuntimeSceneManager().LoadSceneSync("", index, mode);
    const double seconds = Seconds(start, Clock::now());
    if (scene == nullptr || scene->GetRootCount() != size_t(kLevels[index].objects))
        abort();
    if (fields != nullptr)
        for (Transform* root : scene->GetRoots())
            if (root != nullptr)
                fields->push_back(FieldsOf(root->GetGameObject()));
    UnloadSceneGameObjects();
    return seconds;
}
} // namespace benchscenes_detail

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0.0 : (n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0);
}

// The scene load and the direct baseline alternating (the side that goes first swapped every
// round), each round's times kept: "ratio" is the median scene load over the median direct
// side; checked first that the loaded objects hold the same fields as the directly made ones.
void BM_SingleSceneLoad(benchmark::State& state)
{
    using namespace benchscenes_detail;
    int index = 0;
    while (index < kLevelCount && kLevels[index].objects != int(state.range(0)))
        ++index;
    if (index == kLevelCount)
    {
        state.SkipWithError("no level of that many objects");
        return;
    }
    const int objects = kLevels[index].objects;
    {
        std::vector<ObjectFields> loaded, made;
        LoadScene(kSceneLoadSingle, index, &loaded);
        ReadAndMakeDirectly(index, &made);
        std::sort(loaded.begin(), loaded.end());
        std::sort(made.begin(), made.end());
        size_t same = 0;
        while (same < loaded.size() && same < made.size() && loaded[same] == made[same])
            ++same;
        if (same != made.size() || same != loaded.size() || same != size_t(objects))
        {
            state.SkipWithError(("the loaded objects and the directly made ones differ: " + std::to_string(same) +
                                 " of " + std::to_string(loaded.size()) + " loaded, " + std::to_string(made.size()) +
                                 " made alike" + (same < loaded.size() ? ", first at " + loaded[same].name : ""))
                                    .c_str());
            return;
        }
    }
    std::vector<double> scenes, files, directs, reads, makes;
    double perform = 0.0, integrate = 0.0, complete = 0.0;
    bool sceneFirst = false;
    for (auto _ : state)
    {
        files.push_back(LoadCompletely(index));
        double scene = 0.0;
        if (sceneFirst)
            scene = LoadScene(kSceneLoadSingle, index);
        const DirectTimes direct = ReadAndMakeDirectly(index);
        if (!sceneFirst)
            scene = LoadScene(kSceneLoadSingle, index);
        sceneFirst = !sceneFirst;
        scenes.push_back(scene);
        directs.push_back(direct.read + direct.make);
        reads.push_back(direct.read);
        makes.push_back(direct.make);
        state.SetIterationTime(scene);
        perform += gLastTimes.performMs;
        integrate += gLastTimes.integrateMs;
        complete += gLastTimes.completeMs;
    }
    const double n = double(state.iterations());
    state.counters["scene_ms"] = Median(scenes) * 1000.0;
    state.counters["file_ms"] = Median(files) * 1000.0;
    state.counters["direct_ms"] = Median(directs) * 1000.0;
    state.counters["direct_read_ms"] = Median(reads) * 1000.0;
    state.counters["direct_make_ms"] = Median(makes) * 1000.0;
    BenchRatio(state, "ratio", Median(scenes) / Median(directs), 1.3);
    state.counters["ratio_vs_loader"] = Median(scenes) / Median(files);
    state.counters["read_ms"] = perform / n;
    state.counters["integrate_ms"] = integrate / n;
    state.counters["awake_ms"] = complete / n;
    BenchWorkSize(state, double(objects));
}
BENCHMARK(BM_SingleSceneLoad)
    ->Arg(10000)
    ->Arg(2500)
    ->Arg(40000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(7)
    ->UseManualTime();

// The same load in additive mode: no world destruction and no unused-asset collection behind it.
void BM_AdditiveSceneLoad(benchmark::State& state)
{
    using namespace benchscenes_detail;
    double sceneSeconds = 0.0;
    for (auto _ : state)
        sceneSeconds += LoadScene(kSceneLoadAdditive);
    state.counters["scene_ms"] = sceneSeconds / double(state.iterations()) * 1000.0;
    state.counters["read_ms"] = gLastTimes.performMs;
    state.counters["awake_ms"] = gLastTimes.completeMs;
}
BENCHMARK(BM_AdditiveSceneLoad)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();

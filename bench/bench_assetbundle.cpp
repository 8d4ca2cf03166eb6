// Loading every asset of a 10,000-object bundle file through AssetBundleLoadAssetOperation
// (empty name, integrated by the preload manager's main-thread step at priority 4) against
// PersistentManager::LoadFileCompletely of the same file in the same run. Reports the ratio and
// the largest overshoot of a main-thread step beyond its 50 ms budget.
#include "bench/BenchPrograms.h"
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/threads/Thread.h"
#include "engine/files/AsyncReadManager.h"
#include "engine/files/FileSystem.h"
#include "engine/files/bundles/AssetBundle.h"
#include "engine/files/bundles/AssetBundleLoadAssetOperation.h"
#include "engine/files/bundles/AssetBundleManager.h"
#include "engine/files/loading/PreloadManager.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/TextAsset.h"
#include "engine/scripting/api/ApiRegistration.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "engine/scripting/api/TextAsset.h"
#include "platform/managed/Runtime.h"
#include "tools/content/SerializedFileWriter.h"

namespace
{
const int kAssetCount = 9999; // and the AssetBundle object: 10,000 objects
const char* const kStream = "archive:/cab-bench/cab-bench";

typedef std::chrono::steady_clock Clock;
double Seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

struct Fixture
{
    std::string dir;
    std::string path;

    Fixture()
    {
        Thread::mainThreadId = Thread::GetCurrentThreadID();
        InitializeObjectModelRuntime();
        RegisterScriptingNativeClasses();
        RegisterAssetBundleClasses();
        RegisterAndNumberNativeClasses();
        RegisterBasicTypeConversions();
        InstallObjectModelTransfers();
        managed::Initialize("Quarn Domain");
        QuarnEngine::RegisterQuarnEngineApiClasses();
        ScriptingAddLoadedImage(&managed::OpenAssembly("QuarnEngine.dll")->image);
        SetScriptingClassForRuntimeType(TypeStorage::Object.GetRuntimeTypeIndex(), QuarnEngine::RegisterObjectClass());
        SetScriptingClassForRuntimeType(TypeStorage::TextAsset.GetRuntimeTypeIndex(),
                                        QuarnEngine::RegisterTextAssetClass());
        CreateFileSystem();
        CreateAsyncReadManager();
        CreatePersistentManager();
        CreateAssetBundleManager();
        char pattern[] = "/tmp/quarn_bench_bundle_XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            abort();
        dir = pattern;
        path = dir + "/cab-bench";
        PersistentManager& pm = GetPersistentManager();
        SerializedFileWriter writer;
        AssetBundle* bundle = QUARN_NEW(AssetBundle, kMemBaseObject)(kMemBaseObject);
        bundle->m_AssetBundleName.assign("bench", kMemString);
        dynamic_array<Object*> objects;
        objects.push_back(bundle);
        writer.AddObject(1, *bundle);
        for (int i = 0; i < kAssetCount; ++i)
        {
            TextAsset* text = QUARN_NEW(TextAsset, kMemBaseObject)(kMemBaseObject);
            text->SetName(("asset " + std::to_string(i)).c_str());
            text->SetScript(core::string(std::string(200 + i % 100, char('a' + i % 26)).c_str()));
            objects.push_back(text);
            const int32_t id = pm.GetInstanceIDFromPathAndLocalID(kStream, i + 2);
            AssetInfo info;
            info.preloadIndex = int32_t(bundle->m_PreloadTable.size());
            info.preloadSize = 1;
            info.asset.SetInstanceID(id);
            bundle->m_PreloadTable.push_back(PPtr<Object>(id));
            bundle->m_Container.insert(
                AssetBundle::AssetMap::value_type(core::string(("assets/text/" + std::to_string(i) + ".txt").c_str()),
                                                  info));
            writer.AddObject(i + 2, *text);
        }
        writer.SetStreamPathName(kStream);
        if (!writer.WriteToFile(path.c_str()))
            abort();
        for (Object* o : objects)
            QUARN_DELETE(o, kMemBaseObject);
        GetPreloadManager().SetPriority(4);
    }
    ~Fixture()
    {
        unlink(path.c_str());
        rmdir(dir.c_str());
    }
    void Open()
    {
        if (!GetPersistentManager().LoadStream(kStream, path.c_str()))
            abort();
    }
    // Everything loaded from the file goes, so the next round reads it again.
    void Close()
    {
        PersistentManager& pm = GetPersistentManager();
        dynamic_array<int32_t> ids;
        pm.GetLoadedInstanceIDsAtPath(kStream, ids);
        for (int32_t id : ids)
            DestroyObjectFromInstanceID(id);
        pm.UnloadStream(kStream);
        pm.ForgetStreamInstanceIDs(kStream);
    }
};

Fixture& GetFixture()
{
    static Fixture fixture;
    return fixture;
}

double LoadCompletely()
{
    Fixture& f = GetFixture();
    f.Open();
    dynamic_array<int32_t> ids;
    ids.resize_initialized(kAssetCount + 1, 0);
    const Clock::time_point start = Clock::now();
    GetPersistentManager().LoadFileCompletely(kStream, nullptr, ids.data(), -1, false);
    GetPersistentManager().IntegrateAllThreadedObjects();
    const double seconds = Seconds(start, Clock::now());
    f.Close();
    return seconds;
}

// Returns the seconds from creating the operation to its completion; `overshoot` gets the
// largest step duration beyond the 50 ms budget.
double LoadThroughOperation(double& overshoot, int& steps)
{
    Fixture& f = GetFixture();
    f.Open();
    PersistentManager& pm = GetPersistentManager();
    // The bundle object is one of the file's objects: its load counts, as it does in
    // LoadFileCompletely.
    const Clock::time_point start = Clock::now();
    AssetBundle* bundle = static_cast<AssetBundle*>(PPtrDereference(pm.GetInstanceIDFromPathAndLocalID(kStream, 1)));
    if (bundle == nullptr)
        abort();
    GetAssetBundleManager().RegisterBundle(*bundle);
    AssetBundleLoadAssetOperation* op =
        CreateAssetBundleLoadAssetOperation(bundle, "", QuarnEngine::RegisterObjectClass(), true);
    const int budget = PreloadManager::BudgetForPriority(GetPreloadManager().GetPriority());
    while (!op->IsDone())
    {
        const Clock::time_point stepStart = Clock::now();
        GetPreloadManager().RunMainThreadStep();
        const double stepMs = Seconds(stepStart, Clock::now()) * 1000.0;
        overshoot = std::max(overshoot, stepMs - budget);
        ++steps;
        if (!op->IsDone())
            Thread::Sleep(0.0001); // the rest of a frame
    }
    const double seconds = Seconds(start, Clock::now());
    if (op->GetCandidates().size() != size_t(kAssetCount))
        abort();
    op->Release();
    GetAssetBundleManager().UnregisterBundle(*bundle);
    f.Close();
    return seconds;
}

void BM_LoadAllAssetsThroughLoadAssetOperation(benchmark::State& state)
{
    double opSeconds = 0.0;
    double fileSeconds = 0.0;
    double fastestOp = 0.0;
    double fastestFile = 0.0;
    double overshoot = -1e9;
    int steps = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        const double file = LoadCompletely();
        fileSeconds += file;
        fastestFile = fastestFile == 0.0 ? file : std::min(fastestFile, file);
        state.ResumeTiming();
        const double op = LoadThroughOperation(overshoot, steps);
        opSeconds += op;
        fastestOp = fastestOp == 0.0 ? op : std::min(fastestOp, op);
    }
    state.counters["x_LoadFileCompletely"] = opSeconds / fileSeconds;
    state.counters["x_LoadFileCompletely_fastest"] = fastestOp / fastestFile;
    state.counters["max_step_overshoot_ms"] = overshoot;
    state.counters["steps"] = double(steps) / double(state.iterations());
}
BENCHMARK(BM_LoadAllAssetsThroughLoadAssetOperation)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_LoadFileCompletelyOfTheBundleFile(benchmark::State& state)
{
    for (auto _ : state)
    {
        const double s = LoadCompletely();
        state.SetIterationTime(s);
    }
}
BENCHMARK(BM_LoadFileCompletelyOfTheBundleFile)->Unit(benchmark::kMillisecond)->UseManualTime();
} // namespace

BENCHMARK_MAIN();

// The whole frame of the sample as the client runs it: the client program itself (its process
// entry compiled in under another name) on the built sample, headless on the OpenGL ES device,
// in front of which stands the threaded device client without a worker thread: it records each
// command into its stream and its worker replays the stream on the main thread whenever the
// client waits (a frame's begin, a reply, a fence), so a frame costs the engine's own work plus
// the device work it issues, nothing overlapped. After a warm-up (the start-up splash, the first
// scene), a fixed time step of 1/60 s and 300 frames, each ended by a fence so that it replays
// all it issued. Timed: the whole frame, the worker's replay of the frame's commands, and the
// engine's own time by phase (each player-loop slot and the culling hooks, exclusive of the
// slots nested in them and of the replay that ran inside them). Reported as Google Benchmark
// entries with manual time, one iteration per frame; the phase split are counters of the
// engine's own work (means per frame, so they add up). The figure of merit is the whole frame
// over its device replay (medians, and the ratio of the means). Each repetition asked for
// (--benchmark_repetitions) is a recording of its own, made by a separate process.
#include "bench/BenchPrograms.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>
#include <cerrno>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/graphics/camera/CameraRenderingServices.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/threaded/GfxDeviceClient.h"
#include "engine/graphics/device/threaded/GfxDeviceThreadingHooks.h"
#include "engine/graphics/device/threaded/GfxDeviceWorker.h"
#include "engine/graphics/shaders/ShaderPrograms.h"
#include "engine/graphics/textures/AsyncUploadManager.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/input/TimeManager.h"
#include "Classes/EngineEntryPoints.h"

#define main QuarnClientProgramMain
#include "Classes/main.cpp"
#undef main

namespace benchframe
{
const int kWarmupFrames = 200; // the splash (2.5 s at the display link's 30 frames a second) and the first scene
const int kMeasuredFrames = 300;
const int kFixedFrameRate = 60;

enum Phase
{
    kScripts,
    kAnimation,
    kPhysics,
    kCulling,
    kRendering,
    kUI,
    kAudio,
    kPresent,
    kOther,
    kPhaseCount
};
const char* const kPhaseNames[kPhaseCount] = {"scripts", "animation", "physics", "culling", "rendering",
                                              "UI",      "audio",     "present", "other"};

Phase PhaseOfSlot(int slot)
{
    switch (slot)
    {
    case kStepCoroutinesMode4: case kScriptFixedUpdate: case kStepCoroutinesFixed:
    case kExecuteSynchronizationContextTasks: case kScriptUpdate: case kStepCoroutinesAfterUpdate:
    case kScriptLateUpdate: case kBeforeRenderCallbacks: case kStepCoroutinesAfterLateUpdate:
    case kProcessSendMessageQueue: case kStepCoroutinesEndOfFrame: case kInvokeOnBeforeRender:
    case kExecuteBackgroundWorkerCallbacks:
        return kScripts;
    case kDirectorPrepareFrame: case kDirectorFixedPrepare: case kDirectorFixedUpdate:
    case kLegacyAnimationFixedUpdate: case kDirectorFixedPostUpdate: case kDirectorUpdate:
    case kDirectorPostUpdate: case kLegacyAnimationUpdate: case kDirectorAnimationUpdate:
    case kDirectorProcessCallbacks: case kDirectorLateUpdate: case kSkinnedMeshUpdate: case kDirectorRenderUpdate:
        return kAnimation;
    case kPhysicsPreUpdate: case kPhysicsFixedUpdate: case kPhysics2DFixedUpdate: case kPhysicsUpdate:
    case kPhysics2DUpdate: case kClothUpdate: case kClothPostUpdate:
        return kPhysics;
    case kUpdateRendererScene: case kUpdateRenderBuffersAndFonts: case kGraphicsDeviceUpdate:
    case kParticleSystemUpdate: case kLegacyParticleUpdate: case kParticleSystemEndUpdate:
    case kUpdateProceduralMaterials: case kUpdateTextureStreaming: case kUpdateCameraManager: case kGIUpdate:
    case kSortingGroupUpdate: case kRenderFrame: case kUpdateCamerasWithoutRendering: case kCaptureScreenshots:
    case kFinishRendererScene: case kUpdateShaderProperties: case kUpdateFontTextures: case kUpdateAsyncUpload:
    case kUpdateSpriteAtlases: case kWindUpdate: case kVideoUpdate: case kVideoLateUpdate:
        return kRendering;
    case kCanvasEarlyUpdate: case kGUIUpdate: case kDispatchMouseEvents: case kCanvasUpdate: case kCanvasWillRender:
    case kCanvasBeforeRender: case kGUIEndFrame: case kCanvasWillRenderCanvases: case kCanvasBatchUpdate:
    case kCanvasRenderOverlays1: case kCanvasRenderOverlays2:
        return kUI;
    case kAudioFixedUpdate: case kAudioUpdate: case kAudioLateUpdate:
        return kAudio;
    case kPresentBeforeFrame: case kEndFrameAndPresent: case kVRPostPresentHook: case kVRPostPresent:
        return kPresent;
    default:
        return kOther;
    }
}

using Clock = std::chrono::steady_clock;
inline int64_t Now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// The device's replay time so far (the worker without a thread replays on this thread at the
// client's waits); 0 without the threaded client.
GfxDeviceWorker* g_Worker = nullptr;
inline int64_t DeviceTime()
{
    return g_Worker != nullptr ? int64_t(g_Worker->GetPendingReplayNanoseconds()) : 0;
}

// Exclusive engine time: a timed scope inside another is taken out of the outer one's phase, and
// so is the device replay that ran inside it.
int64_t g_PhaseTime[kPhaseCount] = {};
int64_t g_ChildTime = 0; // engine time of the scopes inside the current one
bool g_Timing = false;
struct PhaseScope
{
    Phase phase;
    int64_t start;
    int64_t device;
    int64_t savedChild;
    explicit PhaseScope(Phase p)
        : phase(p), start(g_Timing ? Now() : 0), device(g_Timing ? DeviceTime() : 0), savedChild(g_ChildTime)
    {
        g_ChildTime = 0;
    }
    ~PhaseScope()
    {
        if (!g_Timing)
        {
            g_ChildTime = savedChild;
            return;
        }
        const int64_t engine = (Now() - start) - (DeviceTime() - device);
        g_PhaseTime[phase] += engine - g_ChildTime;
        g_ChildTime = savedChild + engine;
    }
};

// One trampoline per slot (the slots are plain function pointers).
PlayerLoopCallback g_Original[kPlayerLoopSlotCount] = {};
template <int N> void SlotTrampoline()
{
    PhaseScope scope(PhaseOfSlot(N));
    if (g_Original[N] != nullptr)
        g_Original[N]();
}
template <int... N> constexpr std::array<PlayerLoopCallback, sizeof...(N)> MakeTrampolines(std::integer_sequence<int, N...>)
{
    return {&SlotTrampoline<N>...};
}
const std::array<PlayerLoopCallback, kPlayerLoopSlotCount> kTrampolines =
    MakeTrampolines(std::make_integer_sequence<int, kPlayerLoopSlotCount>());

// Modules fill and clear their slots as they start and stop: wrapped anew before each frame.
void WrapSlots()
{
    for (int slot = 0; slot < kPlayerLoopSlotCount; ++slot)
    {
        PlayerLoopCallback current = PlayerLoopCallbacks.slots[slot];
        if (current == nullptr || current == kTrampolines[size_t(slot)])
            continue;
        g_Original[slot] = current;
        PlayerLoopCallbacks.slots[slot] = kTrampolines[size_t(slot)];
    }
}

// The culling hooks (called inside the render slot): their main-thread time is culling's.
CameraRenderingHooks g_Cull;
void TimedCullScene(CullingParameters& p, CullResults& r)
{
    PhaseScope scope(kCulling);
    g_Cull.cullScene(p, r);
}
void TimedCollectAndCullLights(CullingParameters& p, CullResults& r, size_t first)
{
    PhaseScope scope(kCulling);
    g_Cull.collectAndCullLights(p, r, first);
}
void TimedCullShadowCasters(Camera& c, CullResults& r, int32_t projection, float distance)
{
    PhaseScope scope(kCulling);
    g_Cull.cullShadowCasters(c, r, projection, distance);
}
void TimedPrepareLODData(Camera& c, CullResults& r)
{
    PhaseScope scope(kCulling);
    g_Cull.prepareLODData(c, r);
}
void WrapCullingHooks()
{
    CameraRenderingHooks& hooks = GetCameraRenderingHooks();
    if (hooks.cullScene != nullptr && hooks.cullScene != &TimedCullScene)
        g_Cull.cullScene = std::exchange(hooks.cullScene, &TimedCullScene);
    if (hooks.collectAndCullLights != nullptr && hooks.collectAndCullLights != &TimedCollectAndCullLights)
        g_Cull.collectAndCullLights = std::exchange(hooks.collectAndCullLights, &TimedCollectAndCullLights);
    if (hooks.cullShadowCasters != nullptr && hooks.cullShadowCasters != &TimedCullShadowCasters)
        g_Cull.cullShadowCasters = std::exchange(hooks.cullShadowCasters, &TimedCullShadowCasters);
    if (hooks.prepareLODData != nullptr && hooks.prepareLODData != &TimedPrepareLODData)
        g_Cull.prepareLODData = std::exchange(hooks.prepareLODData, &TimedPrepareLODData);
}

// The device: the real GLES device behind a threaded client without a worker thread.
GfxDeviceFactory g_GLESFactory = nullptr;
bool g_MakingReal = false;
GfxDevice* ClientInFrontOfGLES(int32_t renderer)
{
    if (g_MakingReal)
        return g_GLESFactory(renderer);
    g_MakingReal = true;
    GfxDevice* client = GfxDeviceClient::Create(renderer, kGfxCreateThreaded | kGfxCreateNoWorkerThread);
    g_MakingReal = false;
    return client;
}
// The shader module's sub-program accessors the client builds each pass's values with (the
// player does not install them: without them every pass would go out without its programs).
GpuProgram* SubProgramGpuProgram(ShaderSubProgram* sub)
{
    if (sub->GetGpuProgram() == nullptr)
        sub->CreateGpuProgram();
    return sub->GetGpuProgram();
}
const GpuProgramParameters* SubProgramParameters(ShaderSubProgram* sub)
{
    return sub->m_Parameters;
}

// The device's API goes into the report: figures of different APIs (the sample asks for ES 3
// and falls back to ES 2) are never set side by side.
std::string g_Api = "none";

const char* ApiName(int32_t renderer)
{
    switch (renderer)
    {
    case kGfxRendererGLES2: return "OpenGL ES 2";
    case kGfxRendererGLES3: return "OpenGL ES 3";
    case kGfxRendererMetal: return "Metal";
    case kGfxRendererGLCore: return "OpenGL core";
    default: return "none";
    }
}

GfxDevice* InitializeRecordingDevice()
{
    GfxDeviceThreadingHooks threading = GetGfxDeviceThreadingHooks();
    if (threading.getSubProgramGpuProgram == nullptr)
    {
        threading.getSubProgramGpuProgram = &SubProgramGpuProgram;
        threading.getSubProgramParameters = &SubProgramParameters;
        SetGfxDeviceThreadingHooks(threading);
    }
    g_GLESFactory = GetGLESDeviceFactory();
    if (g_GLESFactory != nullptr)
        RegisterGLESDeviceFactory(&ClientInFrontOfGLES);
    GfxDevice* device = InitializeGfxDevice(0);
    if (device != nullptr)
    {
        CreateAsyncUploadManager();
        g_Api = ApiName(device->GetRenderer());
    }
    return device;
}

void WaitForDevice(GfxDevice& device)
{
    device.WaitOnCPUFence(device.InsertCPUFence());
}

struct FrameRecord
{
    int64_t frame = 0;  // the whole frame: the loop and the device's replay of all it issued
    int64_t device = 0; // of which: the threaded device replaying the frame's commands
    int64_t phases[kPhaseCount] = {}; // the engine's own time by phase
};
std::vector<FrameRecord> g_Frames;
int g_FrameIndex = 0;
std::string g_Problem;

void MeasuredFrame(GfxDeviceClient& client)
{
    FrameRecord record;
    g_Worker = client.GetWorker();
    std::fill(std::begin(g_PhaseTime), std::end(g_PhaseTime), 0);
    g_ChildTime = 0;
    WrapSlots();
    WrapCullingHooks();
    g_Timing = true;
    const int64_t device = DeviceTime();
    const int64_t start = Now();
    PlayerLoop();
    // What the frame issued and the device has not replayed yet belongs to this frame.
    WaitForDevice(client);
    const int64_t end = Now();
    g_Timing = false;
    record.frame = end - start;
    record.device = DeviceTime() - device;
    std::copy(std::begin(g_PhaseTime), std::end(g_PhaseTime), record.phases);
    // The loop's own time outside every slot (the fixed-step query, the fence).
    int64_t slots = 0;
    for (int64_t t : g_PhaseTime)
        slots += t;
    record.phases[kOther] += (record.frame - record.device) - slots;
    g_Frames.push_back(record);
}

void BenchPlayerLoop()
{
    ++g_FrameIndex;
    GfxDeviceClient* client = dynamic_cast<GfxDeviceClient*>(GetGfxDevice());
    if (g_FrameIndex <= kWarmupFrames || int(g_Frames.size()) >= kMeasuredFrames || client == nullptr)
    {
        if (client == nullptr && g_Problem.empty())
            g_Problem = "the device is not the threaded client";
        PlayerLoop();
        return;
    }
    if (g_Frames.empty())
        GetTimeManager().SetCaptureFramerate(kFixedFrameRate);
    MeasuredFrame(*client);
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

// Each benchmark walks the measured frames, one iteration per frame, with its recorded time.
enum class Figure
{
    kFrame,
    kDevice,
    kEngine
};
int64_t FigureOf(const FrameRecord& f, Figure figure)
{
    switch (figure)
    {
    case Figure::kFrame: return f.frame;
    case Figure::kDevice: return f.device;
    case Figure::kEngine: return f.frame - f.device;
    }
    return 0;
}
// One recording: the frames one process measured (see main).
struct Recording
{
    int loopCalls = 0;
    std::vector<FrameRecord> frames;
    std::string problem;
    std::string api;
};
std::vector<Recording> g_Recordings;

// Repetition r of each benchmark reports recording r (each from a process of its own).
void Report(benchmark::State& state, Figure figure)
{
    static size_t s_Next[3] = {};
    const Recording& recording = g_Recordings[s_Next[int(figure)]++ % g_Recordings.size()];
    const std::vector<FrameRecord>& measured = recording.frames;
    if (measured.empty())
    {
        state.SkipWithError(recording.problem.empty() ? "no measured frame" : recording.problem.c_str());
        for (auto _ : state)
        {
        }
        return;
    }
    size_t at = 0;
    for (auto _ : state)
        state.SetIterationTime(double(FigureOf(measured[at++ % measured.size()], figure)) * 1e-9);
    state.SetLabel("device " + recording.api);
    std::vector<double> mine, frame, device;
    for (const FrameRecord& f : measured)
    {
        mine.push_back(double(FigureOf(f, figure)));
        frame.push_back(double(f.frame));
        device.push_back(double(f.device));
    }
    state.counters["frames"] = double(measured.size());
    state.counters["median_ms"] = Median(mine) * 1e-6;
    state.counters["frame_over_device"] = Median(frame) / Median(device);
    // A whole frame is to stay within 1.5x of its device work alone (scripts/bench-pairs reads it).
    state.counters["frame_over_device_target"] = 1.5;
    double frameSum = 0.0, deviceSum = 0.0;
    for (size_t i = 0; i < frame.size(); ++i)
    {
        frameSum += frame[i];
        deviceSum += device[i];
    }
    state.counters["mean_frame_over_device"] = deviceSum > 0.0 ? frameSum / deviceSum : 0.0;
    // The split as means per frame, so that the phases add up to the engine's own work.
    if (figure == Figure::kEngine)
        for (int p = 0; p < kPhaseCount; ++p)
        {
            double sum = 0.0;
            for (const FrameRecord& f : measured)
                sum += double(f.phases[p]);
            state.counters[std::string(kPhaseNames[p]) + "_ms"] = sum / double(measured.size()) * 1e-6;
        }
}

void BM_WholeFrame(benchmark::State& state) { Report(state, Figure::kFrame); }
void BM_DeviceReplay(benchmark::State& state) { Report(state, Figure::kDevice); }
void BM_EngineOwnWork(benchmark::State& state) { Report(state, Figure::kEngine); }
} // namespace benchframe

namespace benchframe
{
// The client runs once per process (its start-up and shut-down are the process's), so each
// recording is made by a child process of its own, one after another: the repetitions asked for
// are fresh recordings, and the aggregates over them (median, spread) are those of separate runs.
int RepetitionsAsked(int argc, char** argv)
{
    int repetitions = 1;
    if (const char* env = std::getenv("BENCHMARK_REPETITIONS"))
        repetitions = std::atoi(env);
    const std::string flag = "--benchmark_repetitions=";
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).compare(0, flag.size(), flag) == 0)
            repetitions = std::atoi(argv[i] + flag.size());
    return std::clamp(repetitions, 1, 1000);
}

bool WriteAll(int fd, const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0)
    {
        const ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

// In the child: the client on the sample, its frames measured, sent to the parent.
[[noreturn]] void RecordInChild(int fd)
{
    // The client's own lines (its life cycle, the engine's log) are not the benchmark's output:
    // standard output carries only what the benchmark library writes (JSON when asked for).
    std::fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    char home[] = "/tmp/bench_frame_XXXXXX";
    if (mkdtemp(home) == nullptr)
        std::_Exit(1);
    const std::string root = home;
    const std::string sample = QUARN_SAMPLE_FOLDER;
    const std::string documents = root + "/Documents", library = root + "/Library", caches = root + "/Caches";
    const std::string frames = std::to_string(kWarmupFrames + kMeasuredFrames + 10);
    const char* clientArgs[] = {"client",         "-bundle-path",  sample.c_str(),    "-documents-path",
                                documents.c_str(), "-library-path", library.c_str(),   "-caches-path",
                                caches.c_str(),    "-quit-after-frames", frames.c_str()};
    unsetenv("DISPLAY");
    EngineEntryHooks& hooks = GetEngineEntryHooks();
    hooks.initializeGfxDevice = &InitializeRecordingDevice;
    hooks.playerLoop = &BenchPlayerLoop;
    const int status = QuarnClientProgramMain(int(sizeof(clientArgs) / sizeof(clientArgs[0])), clientArgs);
    std::system(("rm -rf '" + root + "'").c_str());
    if (status != 0 && g_Problem.empty())
        g_Problem = "the client ended with status " + std::to_string(status);
    const int32_t header[4] = {int32_t(g_FrameIndex), int32_t(g_Frames.size()), int32_t(g_Problem.size()),
                               int32_t(g_Api.size())};
    const bool sent = WriteAll(fd, header, sizeof(header)) &&
                      WriteAll(fd, g_Frames.data(), g_Frames.size() * sizeof(FrameRecord)) &&
                      WriteAll(fd, g_Problem.data(), g_Problem.size()) && WriteAll(fd, g_Api.data(), g_Api.size());
    close(fd);
    // The client has cleaned the engine up already; the engine's static objects are not torn
    // down a second time.
    std::fflush(stdout);
    std::_Exit(sent ? 0 : 1);
}

Recording RecordInProcess()
{
    Recording recording;
    int fds[2];
    if (pipe(fds) != 0)
    {
        recording.problem = "no pipe to the recording process";
        return recording;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child == 0)
    {
        close(fds[0]);
        RecordInChild(fds[1]);
    }
    close(fds[1]);
    std::string bytes;
    if (child > 0)
    {
        char buffer[65536];
        for (;;)
        {
            const ssize_t n = read(fds[0], buffer, sizeof(buffer));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            bytes.append(buffer, size_t(n));
        }
    }
    close(fds[0]);
    if (child < 0)
    {
        recording.problem = "the recording process could not be started";
        return recording;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
    int32_t header[4] = {};
    if (bytes.size() >= sizeof(header))
        std::memcpy(header, bytes.data(), sizeof(header));
    const size_t frames = header[1] > 0 ? size_t(header[1]) : 0;
    const size_t problem = header[2] > 0 ? size_t(header[2]) : 0;
    const size_t api = header[3] > 0 ? size_t(header[3]) : 0;
    if (bytes.size() != sizeof(header) + frames * sizeof(FrameRecord) + problem + api ||
        !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    {
        recording.problem = WIFSIGNALED(status)
                                ? "the recording process ended on signal " + std::to_string(WTERMSIG(status))
                                : "the recording process ended without its frames";
        return recording;
    }
    recording.loopCalls = header[0];
    recording.frames.resize(frames);
    std::memcpy(static_cast<void*>(recording.frames.data()), bytes.data() + sizeof(header), frames * sizeof(FrameRecord));
    recording.problem.assign(bytes.data() + sizeof(header) + frames * sizeof(FrameRecord), problem);
    recording.api.assign(bytes.data() + sizeof(header) + frames * sizeof(FrameRecord) + problem, api);
    return recording;
}
} // namespace benchframe

QUARN_BENCH_MAIN(argc, argv)
{
    namespace b = benchframe;
    const int repetitions = b::RepetitionsAsked(argc, argv);
    benchmark::Initialize(&argc, argv);
    for (int r = 0; r < repetitions; ++r)
    {
        b::g_Recordings.push_back(b::RecordInProcess());
        const b::Recording& made = b::g_Recordings.back();
        std::fprintf(stderr, "bench_frame: recording %d of %d on %s: %d loop calls, %d frames measured%s%s\n", r + 1,
                     repetitions, made.api.c_str(), made.loopCalls, int(made.frames.size()),
                     made.problem.empty() ? "" : "; ", made.problem.c_str());
    }
    size_t measured = 0;
    for (const b::Recording& made : b::g_Recordings)
        measured = std::max(measured, made.frames.size());
    const int64_t iterations = std::max<int64_t>(1, int64_t(measured));
    benchmark::RegisterBenchmark("BM_WholeFrame", &b::BM_WholeFrame)->UseManualTime()->Iterations(iterations)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_DeviceReplay", &b::BM_DeviceReplay)->UseManualTime()->Iterations(iterations)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_EngineOwnWork", &b::BM_EngineOwnWork)->UseManualTime()->Iterations(iterations)->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

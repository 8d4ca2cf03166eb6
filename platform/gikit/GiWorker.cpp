#include <cmath>
#include <cstring>
#include <new>

#include "platform/gikit/GiSolver.h"

namespace Enlighten
{
struct SolverAccess
{
    struct PhaseState
    {
        MultithreadCpuWorker* worker;
        int phase;
        std::vector<CpuSystem*> systems;
        std::vector<BaseProbeSet*> probeSets;
        int32_t taskCount;
        std::vector<int32_t> cursor;
    };

    static float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
    static float Luminance(const float* c) { return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2]; }

    static float SpotCone(const Spotlight& s, const float* toLight)
    {
        float cosAngle = -Dot(toLight, s.m_Direction);
        float cosOuter = std::cos(s.m_OuterAngle * 0.5f);
        float cosInner = std::cos(s.m_InnerAngle * 0.5f);
        if (cosAngle <= cosOuter)
            return 0.0f;
        if (cosAngle >= cosInner || cosInner <= cosOuter)
            return 1.0f;
        float t = (cosAngle - cosOuter) / (cosInner - cosOuter);
        return t * t * (3.0f - 2.0f * t);
    }

    // Lambert irradiance of one light at a point.
    static void AddLight(const MultithreadCpuWorker::LightRecord& l, const SamplePoint& p, float* out)
    {
        const float* colour;
        float scale = 0.0f;
        if (l.type == kDirectionalLight)
        {
            colour = l.directional.m_Colour;
            scale = -Dot(p.normal, l.directional.m_Direction);
        }
        else
        {
            const float* lp = l.type == kPointLight ? l.point.m_Position : l.spot.m_Position;
            float range = l.type == kPointLight ? l.point.m_Range : l.spot.m_Range;
            const float* table = l.type == kPointLight ? l.point.m_FalloffTable : l.spot.m_FalloffTable;
            colour = l.type == kPointLight ? l.point.m_Colour : l.spot.m_Colour;
            float d[3] = {lp[0] - p.position[0], lp[1] - p.position[1], lp[2] - p.position[2]};
            float dist = std::sqrt(Dot(d, d));
            if (!(dist > 0.0f) || !(range > 0.0f) || dist >= range)
                return;
            float dir[3] = {d[0] / dist, d[1] / dist, d[2] / dist};
            scale = Dot(p.normal, dir) * EvaluateFalloff(table, dist / range);
            if (l.type == kSpotlight)
                scale *= SpotCone(l.spot, dir);
        }
        if (scale > 0.0f)
            for (int c = 0; c < 3; ++c)
                out[c] += colour[c] * scale;
    }

    static void InputLighting(MultithreadCpuWorker& worker, CpuSystem& s)
    {
        const SamplePoint* points = s.m_InputWorkspace->GetPoints();
        for (uint32_t p = 0; p < s.m_NumPoints; ++p)
        {
            float direct[3] = {0.0f, 0.0f, 0.0f};
            for (const auto& entry : worker.m_Lights)
                AddLight(entry.second, points[p], direct);
            for (int c = 0; c < 3; ++c)
                s.m_InputLighting[p * 4 + c] = s.m_Albedo[p * 4 + c] * direct[c] + s.m_Emission[p * 4 + c];
            s.m_InputLighting[p * 4 + 3] = 1.0f;
        }
    }

    static void SampleEnvironment(const MultithreadCpuWorker::Environment& env, const float* n, float* out)
    {
        float ax = std::fabs(n[0]), ay = std::fabs(n[1]), az = std::fabs(n[2]);
        int face;
        float sc, tc, ma;
        if (ax >= ay && ax >= az)
        {
            face = n[0] > 0 ? 0 : 1;
            sc = n[0] > 0 ? -n[2] : n[2];
            tc = -n[1];
            ma = ax;
        }
        else if (ay >= az)
        {
            face = n[1] > 0 ? 2 : 3;
            sc = n[0];
            tc = n[1] > 0 ? n[2] : -n[2];
            ma = ay;
        }
        else
        {
            face = n[2] > 0 ? 4 : 5;
            sc = n[2] > 0 ? n[0] : -n[0];
            tc = -n[1];
            ma = az;
        }
        int res = env.resolution;
        if (!(ma > 0.0f) || res <= 0)
        {
            out[0] = out[1] = out[2] = 0.0f;
            return;
        }
        auto texel = [res](float x) {
            int i = int((x + 1.0f) * 0.5f * float(res));
            return i < 0 ? 0 : (i >= res ? res - 1 : i);
        };
        size_t index = ((size_t(face) * res + texel(tc / ma)) * res + texel(sc / ma)) * 4;
        for (int c = 0; c < 3; ++c)
            out[c] = env.texels[index + c];
    }

    static void WriteOutputs(MultithreadCpuWorker& worker, CpuSystem& s)
    {
        SystemSolutionSpace* space = s.m_Space;
        const RadSystemCore* core = space->m_Core;
        const uint32_t* offsets = core->GetTexelOffsets();
        if (offsets == nullptr)
            return;
        const TexelWeight* weights = core->GetTexelWeights();
        uint32_t w = core->GetFields().outputWidth, h = core->GetFields().outputHeight;
        float scale = worker.m_Properties.m_IndirectOutputScale;
        for (int kind = 0; kind < 2; ++kind)
        {
            IGpuTexture* texture = space->m_Textures[kind];
            IGpuTextureUpdater* updater = texture != nullptr ? texture->GetUpdater() : nullptr;
            if (updater == nullptr)
                continue;
            updater->BeginWrite();
            uint8_t* base = static_cast<uint8_t*>(updater->GetTexelAddress(0));
            int32_t pitch = updater->GetRowPitch();
            for (uint32_t y = 0; base != nullptr && y < h; ++y)
            {
                uint32_t* row = reinterpret_cast<uint32_t*>(base + int64_t(y) * pitch);
                for (uint32_t x = 0; x < w; ++x)
                {
                    uint64_t t = uint64_t(y) * w + x;
                    float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
                    const std::vector<float>& src = kind == 0 ? s.m_Gather : s.m_Direction;
                    for (uint32_t e = offsets[t]; e < offsets[t + 1]; ++e)
                        for (int c = 0; c < 4; ++c)
                            sum[c] += weights[e].weight * src[weights[e].point * 4 + c];
                    if (kind == 0)
                    {
                        float rgb[3] = {sum[0] * scale, sum[1] * scale, sum[2] * scale};
                        row[x] = space->m_IrradianceFormatCode == kTextureFormatRGB9E5 ? EncodeRGB9E5(rgb) : EncodeRGBM(rgb);
                    }
                    else
                    {
                        // Dominant direction in rgb, its dominance (|sum| / sum of lengths) in alpha.
                        float len = std::sqrt(Dot(sum, sum));
                        uint32_t packed = 0;
                        for (int c = 0; c < 3; ++c)
                        {
                            float v = len > 0.0f ? sum[c] / len * 0.5f + 0.5f : 0.5f;
                            packed |= uint32_t(v * 255.0f + 0.5f) << (8 * c);
                        }
                        float dominance = sum[3] > 0.0f ? len / sum[3] : 0.0f;
                        dominance = dominance > 1.0f ? 1.0f : dominance;
                        row[x] = packed | (uint32_t(dominance * 255.0f + 0.5f) << 24);
                    }
                }
            }
            updater->EndWrite();
        }
    }

    static void Solve(MultithreadCpuWorker& worker, CpuSystem& s)
    {
        const SamplePoint* points = s.m_InputWorkspace->GetPoints();
        const RadSystemCore* core = s.m_Space->m_Core;
        const uint32_t* offsets = core->GetFormFactorOffsets();
        const FormFactor* factors = core->GetFormFactors();
        const float* prev = s.m_Bounce[s.m_Current].data();
        float* cur = s.m_Bounce[1 - s.m_Current].data();
        const float* sky = s.m_Visibility != nullptr ? s.m_Visibility->GetSkyVisibility() : nullptr;
        auto env = worker.m_Environments.find(s.m_EnvironmentGuid);
        float bounce = worker.m_Properties.m_BounceScale;
        for (uint32_t p = 0; p < s.m_NumPoints; ++p)
        {
            float gather[3] = {0.0f, 0.0f, 0.0f};
            float direction[3] = {0.0f, 0.0f, 0.0f};
            float total = 0.0f;
            for (uint32_t e = offsets[p]; e < offsets[p + 1]; ++e)
            {
                const float* b = prev + factors[e].source * 4;
                for (int c = 0; c < 3; ++c)
                    gather[c] += factors[e].factor * b[c];
                const float* q = points[factors[e].source].position;
                float d[3] = {q[0] - points[p].position[0], q[1] - points[p].position[1], q[2] - points[p].position[2]};
                float len = std::sqrt(Dot(d, d));
                float weight = factors[e].factor * Luminance(b);
                if (len > 0.0f && weight > 0.0f)
                {
                    for (int c = 0; c < 3; ++c)
                        direction[c] += weight * d[c] / len;
                    total += weight;
                }
            }
            if (sky != nullptr && env != worker.m_Environments.end())
            {
                float e[3];
                SampleEnvironment(env->second, points[p].normal, e);
                float weight = sky[p] * Luminance(e);
                for (int c = 0; c < 3; ++c)
                {
                    gather[c] += sky[p] * e[c];
                    if (weight > 0.0f)
                        direction[c] += weight * points[p].normal[c];
                }
                if (weight > 0.0f)
                    total += weight;
            }
            for (int c = 0; c < 3; ++c)
            {
                s.m_Gather[p * 4 + c] = gather[c];
                s.m_Direction[p * 4 + c] = direction[c];
                cur[p * 4 + c] = s.m_InputLighting[p * 4 + c] + s.m_Albedo[p * 4 + c] * bounce * gather[c];
            }
            s.m_Gather[p * 4 + 3] = 1.0f;
            s.m_Direction[p * 4 + 3] = total;
            cur[p * 4 + 3] = 1.0f;
        }
        WriteOutputs(worker, s);
        s.OnOutputWritten();
    }

    static void Interpolate(MultithreadCpuWorker& worker, BaseProbeSet& set)
    {
        const RadProbeSetCore* core = set.m_Core;
        uint32_t probes = core->GetFields().numProbes;
        auto it = worker.m_Systems.find(core->GetFields().systemGuid);
        const CpuSystem* system = it != worker.m_Systems.end() ? it->second : nullptr;
        const uint32_t* offsets = core->GetProbeOffsets();
        const ProbeWeight* weights = core->GetProbeWeights();
        // Summed apart and written under the manager's probe-output lock, so a reader that takes
        // the lock never sees a half-written set.
        std::vector<float> output(size_t(probes) * 27, 0.0f);
        for (uint32_t p = 0; p < probes; ++p)
        {
            float* sh = output.data() + uint64_t(p) * 27;
            if (system == nullptr)
                continue;
            const float* b = system->m_Bounce[1 - system->m_Current].data();
            for (uint32_t e = offsets[p]; e < offsets[p + 1]; ++e)
            {
                const ProbeWeight& pw = weights[e];
                if (pw.point >= system->m_NumPoints)
                    continue; // a probe set whose system changed under it
                float x = pw.direction[0], y = pw.direction[1], z = pw.direction[2];
                const float basis[9] = {0.282095f,           0.488603f * y,     0.488603f * z,
                                        0.488603f * x,       1.092548f * x * y, 1.092548f * y * z,
                                        0.315392f * (3.0f * z * z - 1.0f), 1.092548f * x * z,
                                        0.546274f * (x * x - y * y)};
                for (int c = 0; c < 3; ++c)
                    for (int k = 0; k < 9; ++k)
                        sh[c * 9 + k] += pw.weight * b[pw.point * 4 + c] * basis[k];
            }
        }
        if (set.m_Output == nullptr || output.empty())
            return;
        std::lock_guard<std::mutex> lock(worker.m_Manager.GetProbeOutputLock());
        std::memcpy(set.m_Output, output.data(), output.size() * sizeof(float));
    }
};

bool ExecuteTaskStep(void* workerState, int32_t taskIndex)
{
    SolverAccess::PhaseState& s = *static_cast<SolverAccess::PhaseState*>(workerState);
    int32_t count = int32_t(s.phase == 2 ? s.probeSets.size() : s.systems.size());
    int32_t k = s.cursor[taskIndex];
    if (k >= count)
        return false;
    if (s.phase == 0)
        SolverAccess::InputLighting(*s.worker, *s.systems[k]);
    else if (s.phase == 1)
        SolverAccess::Solve(*s.worker, *s.systems[k]);
    else
        SolverAccess::Interpolate(*s.worker, *s.probeSets[k]);
    s.cursor[taskIndex] = k + s.taskCount;
    return s.cursor[taskIndex] < count;
}

// ---- worker ----

namespace workerDetail
{
class QuitCommand : public Command
{
public:
    static constexpr bool kChangesSolverInput = false;
    explicit QuitCommand(bool* quit) : m_Quit(quit) {}
    void Execute(MultithreadCpuWorker&) override { *m_Quit = true; }
    bool* m_Quit;
};

class FlushCommand : public Command
{
public:
    static constexpr bool kChangesSolverInput = false;
    explicit FlushCommand(std::binary_semaphore* done) : m_Done(done) {}
    void Execute(MultithreadCpuWorker&) override { m_Done->release(); }
    std::binary_semaphore* m_Done;
};

class UpdateCommand : public Command
{
public:
    // The tick solves from the input; it changes none.
    static constexpr bool kChangesSolverInput = false;
    void Execute(MultithreadCpuWorker& worker) override { worker.RunUpdate(); }
};

class AddSystemCommand : public Command
{
public:
    explicit AddSystemCommand(CpuSystem* s) : m_System(s) {}
    void Execute(MultithreadCpuWorker& worker) override { worker.AddSystem(m_System); }
    CpuSystem* m_System;
};

class AddProbeSetCommand : public Command
{
public:
    explicit AddProbeSetCommand(BaseProbeSet* s) : m_ProbeSet(s) {}
    void Execute(MultithreadCpuWorker& worker) override { worker.AddProbeSet(m_ProbeSet); }
    BaseProbeSet* m_ProbeSet;
};

class GuidCommand : public Command
{
public:
    typedef void (MultithreadCpuWorker::*Operation)(const Geo::GeoGuid&);
    GuidCommand(Operation op, const Geo::GeoGuid& guid) : m_Operation(op), m_Guid(guid) {}
    void Execute(MultithreadCpuWorker& worker) override { (worker.*m_Operation)(m_Guid); }
    Operation m_Operation;
    Geo::GeoGuid m_Guid;
};

class EnvironmentCommand : public Command
{
public:
    EnvironmentCommand(const Geo::GeoGuid& guid, int32_t resolution, const float* texels)
        : m_Guid(guid), m_Resolution(resolution),
          m_Texels(texels, texels + (texels != nullptr ? size_t(6) * resolution * resolution * 4 : 0))
    {
    }
    void Execute(MultithreadCpuWorker& worker) override { worker.SetEnvironment(m_Guid, m_Resolution, m_Texels); }
    Geo::GeoGuid m_Guid;
    int32_t m_Resolution;
    std::vector<float> m_Texels;
};
} // namespace workerDetail

MultithreadCpuWorker::MultithreadCpuWorker(BaseUpdateManager& manager, IThreadGroup* group)
    : m_Manager(manager), m_Group(group != nullptr ? group : SingleThreadGroup::Create())
{
}

MultithreadCpuWorker::~MultithreadCpuWorker()
{
    StopThread();
    for (auto& s : m_Systems)
    {
        BaseUpdateManager* manager = &m_Manager;
        manager->ReleaseSystemSolutionSpace(s.second->m_Space);
        s.second->Release();
    }
    for (auto& p : m_ProbeSets)
        Geo::GeoDelete(p.second, "BaseProbeSet");
    if (m_Group != nullptr)
        m_Group->Release();
}

bool MultithreadCpuWorker::StartThread()
{
    if (m_Queueing.load())
        return true;
    m_Quit = false;
    m_Queueing.store(true, std::memory_order_release);
    try
    {
        m_Thread = std::thread([this] { ThreadMain(); });
    }
    catch (...)
    {
        m_Queueing.store(false, std::memory_order_release);
        m_Group->Start();
        return false;
    }
    return true;
}

void MultithreadCpuWorker::StopThread()
{
    if (!m_Queueing.load(std::memory_order_acquire))
        return;
    void* p = m_Stream.BeginWrite(sizeof(workerDetail::QuitCommand));
    new (p) workerDetail::QuitCommand(&m_Quit);
    m_Stream.EndWrite();
    SignalCommandEvent(1);
    m_Thread.join();
    m_Queueing.store(false, std::memory_order_release);
}

void MultithreadCpuWorker::SignalCommandEvent(int value)
{
    m_CommandEvent.release(value);
}

void MultithreadCpuWorker::ThreadMain()
{
    m_Group->Start();
    while (!m_Quit)
    {
        m_CommandEvent.acquire();
        while (!m_Quit)
        {
            Command* c = m_Stream.Peek();
            if (c == nullptr)
                break;
            c->Execute(*this);
            m_Stream.Consume(c);
        }
    }
    m_Group->Stop();
}

BaseSystem* MultithreadCpuWorker::FindSystem(const Geo::GeoGuid& guid)
{
    auto it = m_Systems.find(guid);
    return it == m_Systems.end() ? nullptr : it->second;
}

BaseProbeSet* MultithreadCpuWorker::FindProbeSet(const Geo::GeoGuid& guid)
{
    auto it = m_ProbeSets.find(guid);
    return it == m_ProbeSets.end() ? nullptr : it->second;
}

void MultithreadCpuWorker::AddSystem(CpuSystem* system)
{
    if (system == nullptr)
        return;
    auto it = m_Systems.find(system->GetGuid());
    if (it != m_Systems.end())
    {
        if (it->second == system)
            return;
        RemoveSystem(system->GetGuid());
    }
    m_Systems[system->GetGuid()] = system;
}

void MultithreadCpuWorker::RemoveSystem(const Geo::GeoGuid& guid)
{
    auto it = m_Systems.find(guid);
    if (it == m_Systems.end())
        return;
    CpuSystem* s = it->second;
    m_Systems.erase(it);
    m_Manager.ReleaseSystemSolutionSpace(s->m_Space);
    s->Release();
}

void MultithreadCpuWorker::AddProbeSet(BaseProbeSet* probeSet)
{
    if (probeSet == nullptr)
        return;
    RemoveProbeSet(probeSet->GetGuid());
    m_ProbeSets[probeSet->GetGuid()] = probeSet;
}

void MultithreadCpuWorker::RemoveProbeSet(const Geo::GeoGuid& guid)
{
    auto it = m_ProbeSets.find(guid);
    if (it == m_ProbeSets.end())
        return;
    Geo::GeoDelete(it->second, "BaseProbeSet");
    m_ProbeSets.erase(it);
}

void MultithreadCpuWorker::UpdateLight(const Geo::GeoGuid& guid, int32_t type, const void* record, int32_t, int32_t,
                                       uint8_t, uint8_t)
{
    LightRecord& l = m_Lights[guid];
    std::memset(&l, 0, sizeof(l));
    l.type = type;
    if (type == kDirectionalLight)
        std::memcpy(&l.directional, record, sizeof(DirectionalLight));
    else if (type == kPointLight)
        std::memcpy(&l.point, record, sizeof(PointLight));
    else
        std::memcpy(&l.spot, record, sizeof(Spotlight));
}

void MultithreadCpuWorker::RemoveLight(const Geo::GeoGuid& guid)
{
    m_Lights.erase(guid);
}

void MultithreadCpuWorker::SetEnvironment(const Geo::GeoGuid& guid, int32_t resolution, const std::vector<float>& texels)
{
    if (resolution <= 0 || texels.size() != size_t(6) * resolution * resolution * 4)
    {
        m_Environments.erase(guid);
        return;
    }
    m_Environments[guid] = Environment{resolution, texels};
}

void MultithreadCpuWorker::SetWorkerProperties(const WorkerProperties& properties)
{
    m_Properties = properties;
}

void MultithreadCpuWorker::SetUpdateRequest(const int32_t& count)
{
    for (auto& s : m_Systems)
        s.second->m_ForcedUpdates.store(count < 0 ? 1 : count, std::memory_order_release);
}

void MultithreadCpuWorker::CopyInputLightingBuffer(const CopyInputLightingBufferInfo& info)
{
    if (info.m_Output == nullptr)
        return;
    *info.m_Output = nullptr;
    auto it = m_Systems.find(info.m_SystemGuid);
    if (it == m_Systems.end() || it->second->m_NumPoints == 0)
        return;
    const std::vector<float>& src = it->second->m_InputLighting;
    void* buffer = Geo::AlignedMalloc(src.size() * sizeof(float), 16, "InputLightingBuffer");
    if (buffer != nullptr)
        std::memcpy(buffer, src.data(), src.size() * sizeof(float));
    *info.m_Output = buffer;
}

void MultithreadCpuWorker::RunUpdate()
{
    static const char* const kPhaseNames[3] = {"Enlighten Input Lighting", "Enlighten Solvers",
                                               "Enlighten Dynamic Object Interpolation"};
    SolverAccess::PhaseState state;
    state.worker = this;
    for (auto& s : m_Systems)
        state.systems.push_back(s.second);
    for (auto& p : m_ProbeSets)
        state.probeSets.push_back(p.second);
    int32_t n = m_Group->GetNumThreads();
    n = n < 1 ? 1 : n;
    state.taskCount = n;
    std::vector<TaskProcessor> tasks(static_cast<size_t>(n));
    for (int phase = 0; phase < 3; ++phase)
    {
        state.phase = phase;
        state.cursor.assign(size_t(n), 0);
        for (int32_t i = 0; i < n; ++i)
        {
            tasks[i] = TaskProcessor{&state, nullptr, i};
            state.cursor[i] = i;
        }
        m_Group->Execute(tasks.data(), kPhaseNames[phase]);
    }
    for (CpuSystem* s : state.systems)
    {
        s->m_Current = 1 - s->m_Current;
        s->m_UpdateCount.fetch_add(1, std::memory_order_acq_rel);
        int32_t forced = s->m_ForcedUpdates.load(std::memory_order_acquire);
        while (forced > 0 && !s->m_ForcedUpdates.compare_exchange_weak(forced, forced - 1))
        {
        }
    }
    for (BaseProbeSet* p : state.probeSets)
        p->m_OutputVersion.fetch_add(1, std::memory_order_acq_rel);
    m_Manager.UpdateFinished();
}

// ---- update managers ----

BaseUpdateManager::BaseUpdateManager(const UpdateManagerProperties& properties)
    : m_Properties(properties), m_Worker(*this, properties.m_ThreadGroup)
{
}

BaseUpdateManager::~BaseUpdateManager()
{
    m_Worker.StopThread();
}

void BaseUpdateManager::Release()
{
    Geo::GeoDelete(this, "UpdateManager");
}

void BaseUpdateManager::Update()
{
    if (!m_Worker.ShouldQueueCommands())
    {
        {
            std::lock_guard<std::mutex> lock(m_UpdateMutex);
            ++m_Outstanding;
        }
        m_Worker.RunUpdate();
        return;
    }
    {
        std::unique_lock<std::mutex> lock(m_UpdateMutex);
        m_UpdateDone.wait(lock, [this] { return m_Outstanding < 2; });
        ++m_Outstanding;
    }
    Enqueue<workerDetail::UpdateCommand>();
}

void BaseUpdateManager::UpdateFinished()
{
    std::lock_guard<std::mutex> lock(m_UpdateMutex);
    if (m_Outstanding > 0)
        --m_Outstanding;
    m_UpdateDone.notify_all();
}

bool BaseUpdateManager::IsBusy()
{
    std::lock_guard<std::mutex> lock(m_UpdateMutex);
    return m_Outstanding >= (m_Limit < 1 ? 1 : m_Limit);
}

void BaseUpdateManager::FlushCommands()
{
    if (!m_Worker.ShouldQueueCommands())
        return;
    std::binary_semaphore done{0};
    Enqueue<workerDetail::FlushCommand>(&done);
    done.acquire();
}

void BaseUpdateManager::Stop()
{
    m_Worker.StopThread();
}

SystemSolutionSpace* BaseUpdateManager::AllocateSystemSolutionSpace(const RadSystemCore* core, IGpuTexture* const textures[2],
                                                                     int32_t format)
{
    if (core == nullptr)
        return nullptr;
    int32_t code = format == kIrradianceOutputRGBM ? kTextureFormatRGBM : kTextureFormatRGB9E5;
    for (int kind = 0; kind < 2; ++kind)
    {
        IGpuTextureUpdater* updater = textures != nullptr && textures[kind] != nullptr ? textures[kind]->GetUpdater() : nullptr;
        if (updater != nullptr && !updater->IsFormatCompatible(kind == 0 ? code : kTextureFormatRGBM))
        {
            LogDispatcher::Dispatch(kLogError, "SetGpuTexture: incompatible texture format");
            return nullptr;
        }
    }
    SystemSolutionSpace* space = Geo::GeoNew<SystemSolutionSpace>("SystemSolutionSpace");
    if (space == nullptr)
        return nullptr;
    space->m_Core = core;
    space->m_Textures[0] = textures != nullptr ? textures[0] : nullptr;
    space->m_Textures[1] = textures != nullptr ? textures[1] : nullptr;
    space->m_IrradianceFormatCode = code;
    return space;
}

void BaseUpdateManager::ReleaseSystemSolutionSpace(SystemSolutionSpace* space)
{
    Geo::GeoDelete(space, "SystemSolutionSpace");
}

CpuSystem* BaseUpdateManager::CreateSystem()
{
    return Geo::GeoNew<CpuSystem>("CpuSystem", nullptr);
}

BaseSystem* BaseUpdateManager::AllocateSystem(SystemSolutionSpace* space, const InputWorkspace* workspace,
                                              const VisibilityData* visibility)
{
    if (space == nullptr || space->m_Core == nullptr || workspace == nullptr)
        return nullptr;
    uint32_t n = space->m_Core->GetFields().numPoints;
    if (workspace->GetNumPoints() != n || (visibility != nullptr && visibility->GetNumPoints() != n))
        return nullptr;
    CpuSystem* s = CreateSystem();
    if (s == nullptr)
        return nullptr;
    s->m_Guid = space->m_Core->GetFields().guid;
    s->m_InputWorkspace = workspace;
    s->m_Visibility = visibility;
    s->m_Space = space;
    s->m_NumPoints = n;
    for (std::vector<float>* v : {&s->m_Albedo, &s->m_Emission, &s->m_InputLighting, &s->m_Gather, &s->m_Direction,
                                  &s->m_Bounce[0], &s->m_Bounce[1]})
        v->assign(size_t(n) * 4, 0.0f);
    return s;
}

BaseProbeSet* BaseUpdateManager::AllocateProbeSet(const RadProbeSetCore* core, const void* positions, float* output,
                                                  uint32_t bytesPerProbe)
{
    if (core == nullptr || bytesPerProbe != 27 * sizeof(float) || (output == nullptr && core->GetFields().numProbes != 0))
        return nullptr;
    BaseProbeSet* p = Geo::GeoNew<BaseProbeSet>("BaseProbeSet");
    if (p == nullptr)
        return nullptr;
    p->m_Core = core;
    p->m_Positions = positions;
    p->m_Output = output;
    return p;
}

void BaseUpdateManager::EnqueueAddSystem(BaseSystem* system)
{
    Enqueue<workerDetail::AddSystemCommand>(static_cast<CpuSystem*>(system));
}

void BaseUpdateManager::EnqueueRemoveSystem(const Geo::GeoGuid& guid)
{
    Enqueue<workerDetail::GuidCommand>(&MultithreadCpuWorker::RemoveSystem, guid);
}

void BaseUpdateManager::EnqueueAddProbeSet(BaseProbeSet* probeSet)
{
    Enqueue<workerDetail::AddProbeSetCommand>(probeSet);
}

void BaseUpdateManager::EnqueueRemoveProbeSet(const Geo::GeoGuid& guid)
{
    Enqueue<workerDetail::GuidCommand>(&MultithreadCpuWorker::RemoveProbeSet, guid);
}

void BaseUpdateManager::EnqueueRemoveLight(const Geo::GeoGuid& guid)
{
    Enqueue<workerDetail::GuidCommand>(&MultithreadCpuWorker::RemoveLight, guid);
}

void BaseUpdateManager::EnqueueUpdateEnvironment(const Geo::GeoGuid& guid, int32_t resolution, const float* texels)
{
    Enqueue<workerDetail::EnvironmentCommand>(guid, resolution, texels);
}

void BaseUpdateManager::EnqueueSetWorkerProperties(const WorkerProperties& properties)
{
    m_Limit = properties.m_Limit;
    Enqueue<WorkerFunctionParameterCommand<WorkerProperties>>(&MultithreadCpuWorker::SetWorkerProperties, properties);
}

void BaseUpdateManager::EnqueueUpdateRequest(int32_t count)
{
    Enqueue<WorkerFunctionParameterCommand<int32_t>>(&MultithreadCpuWorker::SetUpdateRequest, count);
}

void BaseUpdateManager::RequestForcedUpdate(BaseSystem* system, int32_t count)
{
    if (system != nullptr)
        static_cast<CpuSystem*>(system)->m_ForcedUpdates.store(count, std::memory_order_release);
}

MultithreadCpuUpdateManager::MultithreadCpuUpdateManager(const UpdateManagerProperties& properties)
    : CpuUpdateManager(properties)
{
    GetWorker().StartThread();
}

MultithreadCpuUpdateManager* MultithreadCpuUpdateManager::Create(const UpdateManagerProperties& properties)
{
    return Geo::GeoNew<MultithreadCpuUpdateManager>("MultithreadCpuUpdateManager", properties);
}
} // namespace Enlighten

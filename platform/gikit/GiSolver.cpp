#include "platform/gikit/GiSolver.h"

#include <cmath>
#include <cstring>
#include <new>

namespace Enlighten
{
// ---- texel encodings ----

uint32_t EncodeRGB9E5(const float rgb[3])
{
    const float kMax = 65408.0f; // (2^9 - 1) / 2^9 x 2^16
    float c[3];
    for (int i = 0; i < 3; ++i)
    {
        float v = rgb[i];
        c[i] = v > 0.0f ? (v < kMax ? v : kMax) : 0.0f; // NaN and negatives become 0
    }
    float maxc = c[0] > c[1] ? (c[0] > c[2] ? c[0] : c[2]) : (c[1] > c[2] ? c[1] : c[2]);
    int exp = maxc <= 0.0f ? -16 : (int)std::floor(std::log2(maxc));
    int shared = exp < -16 ? 0 : exp + 16;
    double denom = std::ldexp(1.0, shared - 15 - 9);
    int maxm = (int)std::floor(maxc / denom + 0.5);
    if (maxm == 512)
    {
        denom *= 2.0;
        ++shared;
    }
    uint32_t m[3];
    for (int i = 0; i < 3; ++i)
    {
        int v = (int)std::floor(c[i] / denom + 0.5);
        m[i] = (uint32_t)(v > 511 ? 511 : v);
    }
    return m[0] | (m[1] << 9) | (m[2] << 18) | (uint32_t(shared) << 27);
}

void DecodeRGB9E5(uint32_t packed, float rgb[3])
{
    int shared = int(packed >> 27);
    float scale = std::ldexp(1.0f, shared - 15 - 9);
    rgb[0] = float(packed & 511u) * scale;
    rgb[1] = float((packed >> 9) & 511u) * scale;
    rgb[2] = float((packed >> 18) & 511u) * scale;
}

uint32_t EncodeRGBM(const float rgb[3])
{
    float c[3];
    for (int i = 0; i < 3; ++i)
        c[i] = rgb[i] > 0.0f ? rgb[i] / kRGBMRange : 0.0f;
    float maxc = std::fmax(std::fmax(c[0], c[1]), std::fmax(c[2], 1e-6f));
    maxc = maxc > 1.0f ? 1.0f : maxc;
    float m = std::ceil(maxc * 255.0f) / 255.0f;
    uint32_t out = uint32_t(m * 255.0f + 0.5f) << 24;
    for (int i = 0; i < 3; ++i)
    {
        float v = c[i] / m;
        v = v > 1.0f ? 1.0f : v;
        out |= uint32_t(v * 255.0f + 0.5f) << (8 * i);
    }
    return out;
}

void DecodeRGBM(uint32_t packed, float rgb[3])
{
    float m = float(packed >> 24) / 255.0f * kRGBMRange;
    for (int i = 0; i < 3; ++i)
        rgb[i] = float((packed >> (8 * i)) & 255u) / 255.0f * m;
}

const float kFalloffTableDistances[13] = {0.68138516f, 0.5345225f, 0.44320264f, 0.37796447f, 0.32732683f,
                                          0.2857143f,  0.25f,      0.2182179f,  0.18898223f, 0.1611646f,
                                          0.13363062f, 0.10482848f, 0.071428575f};

float EvaluateFalloff(const float* table, float d)
{
    if (!(d < 1.0f))
        return 0.0f;
    if (d < 0.0f)
        d = 0.0f;
    // Samples in ascending distance: (0, 1), entries 14 down to 2, then (1, 0).
    float prevD = 0.0f, prevV = 1.0f;
    for (int i = 14; i >= 2; --i)
    {
        float sd = kFalloffTableDistances[i - 2];
        float sv = table != nullptr ? table[i] : 1.0f / (1.0f + 25.0f * sd * sd);
        if (d <= sd)
            return prevV + (sv - prevV) * (d - prevD) / (sd - prevD);
        prevD = sd;
        prevV = sv;
    }
    return prevV * (1.0f - d) / (1.0f - prevD);
}

// ---- tasks and groups ----

bool ExecuteTaskStep(void* workerState, int32_t taskIndex);

void RunTaskProcessor(const TaskProcessor& task)
{
    for (;;)
    {
        bool more = ExecuteTaskStep(task.m_WorkerState, task.m_TaskIndex);
        if (!more)
            break;
        if (task.m_StopQuery != nullptr && task.m_StopQuery->ShouldStop())
            break;
    }
}

SingleThreadGroup* SingleThreadGroup::Create()
{
    return Geo::GeoNew<SingleThreadGroup>("SingleThreadGroup");
}

void SingleThreadGroup::Release()
{
    Geo::GeoDelete(this, "SingleThreadGroup");
}

// ---- materials ----

uint64_t CalcDynamicMaterialWorkspaceSize(const ClusterAlbedoWorkspaceMaterialData* material)
{
    if (material == nullptr)
        return 0;
    uint64_t n = material->GetFields().numPoints;
    return sizeof(DynamicMaterialWorkspace) + n * sizeof(PointMaterial) + n * 4;
}

DynamicMaterialWorkspace* InitialiseDynamicMaterialWorkspace(const ClusterAlbedoWorkspaceMaterialData* material, void* memory)
{
    if (material == nullptr || memory == nullptr)
        return nullptr;
    DynamicMaterialWorkspace* w = static_cast<DynamicMaterialWorkspace*>(memory);
    const auto& f = material->GetFields();
    w->numPoints = f.numPoints;
    w->albedoWidth = f.albedoWidth;
    w->albedoHeight = f.albedoHeight;
    w->reserved = 0;
    uint8_t* p = reinterpret_cast<uint8_t*>(w + 1);
    if (f.numPoints != 0)
    {
        std::memcpy(p, material->GetMaterials(), uint64_t(f.numPoints) * sizeof(PointMaterial));
        std::memcpy(p + uint64_t(f.numPoints) * sizeof(PointMaterial), material->GetPointTexels(), uint64_t(f.numPoints) * 4);
    }
    return w;
}

uint64_t CalcAlbedoBufferSize(const InputWorkspace* workspace)
{
    return workspace == nullptr ? 0 : sizeof(PointColourBuffer) + uint64_t(workspace->GetNumPoints()) * 16;
}

uint64_t CalcEmissiveBufferSize(const InputWorkspace* workspace)
{
    return CalcAlbedoBufferSize(workspace);
}

namespace solverDetail
{
PointColourBuffer* CreateColourBuffer(const InputWorkspace* workspace, void* memory)
{
    if (workspace == nullptr || memory == nullptr)
        return nullptr;
    PointColourBuffer* b = static_cast<PointColourBuffer*>(memory);
    std::memset(b, 0, CalcAlbedoBufferSize(workspace));
    b->numPoints = workspace->GetNumPoints();
    return b;
}

bool UpdateColours(const DynamicMaterialWorkspace* w, const uint8_t* texture, int32_t width, int32_t height,
                   PointColourBuffer* buffer, bool emission)
{
    uint64_t imageTexels = width > 0 && height > 0 ? uint64_t(width) * uint64_t(height) : 0;
    if (w == nullptr || buffer == nullptr || buffer->numPoints != w->numPoints)
        return false;
    const PointMaterial* materials = reinterpret_cast<const PointMaterial*>(w + 1);
    const uint32_t* texels = reinterpret_cast<const uint32_t*>(materials + w->numPoints);
    float* out = buffer->Colours();
    const float scale = emission ? 97.0f / 255.0f : 1.0f / 255.0f;
    for (uint32_t p = 0; p < w->numPoints; ++p)
    {
        const float* base = emission ? materials[p].emission : materials[p].albedo;
        for (int c = 0; c < 3; ++c)
        {
            float v = base[c];
            if (texture != nullptr && texels[p] < imageTexels)
                v = float(texture[uint64_t(texels[p]) * 4 + c]) * scale;
            out[p * 4 + c] = v;
        }
        out[p * 4 + 3] = 1.0f;
    }
    return true;
}
} // namespace solverDetail

AlbedoBuffer* CreateAlbedoBuffer(const InputWorkspace* workspace, void* memory)
{
    return solverDetail::CreateColourBuffer(workspace, memory);
}

EmissiveBuffer* CreateEmissiveBuffer(const InputWorkspace* workspace, void* memory)
{
    return solverDetail::CreateColourBuffer(workspace, memory);
}

bool GetAlbedoOutputSize(const RadSystemCore* core, int32_t& width, int32_t& height)
{
    if (core == nullptr)
        return false;
    width = int32_t(core->GetFields().outputWidth);
    height = int32_t(core->GetFields().outputHeight);
    return true;
}

bool UpdateAlbedoBuffer(const DynamicMaterialWorkspace* workspace, const uint8_t* albedoTexture, int32_t width, int32_t height,
                        AlbedoBuffer* buffer)
{
    return solverDetail::UpdateColours(workspace, albedoTexture, width, height, buffer, false);
}

bool UpdateEmissiveBuffer(const DynamicMaterialWorkspace* workspace, const uint8_t* emissiveTexture, int32_t width, int32_t height,
                          EmissiveBuffer* buffer)
{
    return solverDetail::UpdateColours(workspace, emissiveTexture, width, height, buffer, true);
}

int32_t GetNumberOfPointsInInputWorkspace(const InputWorkspace* workspace)
{
    return workspace == nullptr ? 0 : int32_t(workspace->GetNumPoints());
}

bool GetInputWorkspaceDebugPoint(const InputWorkspace* workspace, int32_t index, InputWorkspaceDebugPoint& out)
{
    if (workspace == nullptr || index < 0 || uint32_t(index) >= workspace->GetNumPoints())
        return false;
    const SamplePoint& p = workspace->GetPoints()[index];
    std::memcpy(out.position, p.position, sizeof(out.position));
    std::memcpy(out.normal, p.normal, sizeof(out.normal));
    return true;
}

bool GetInputWorkspaceLitDebugPoint(const InputWorkspace* workspace, const float* inputLighting, int32_t index,
                                    InputWorkspaceDebugPoint& point, float colour[3])
{
    if (inputLighting == nullptr || !GetInputWorkspaceDebugPoint(workspace, index, point))
        return false;
    std::memcpy(colour, inputLighting + size_t(index) * 4, 3 * sizeof(float));
    return true;
}

// ---- systems ----

CpuSystem::CpuSystem(void*) {}
CpuSystem::~CpuSystem() = default;

void CpuSystem::Release()
{
    this->~CpuSystem();
    Geo::AlignedFree(this, "CpuSystem");
}

void CpuSystem::SetAlbedoData(const SystemAlbedoData& data)
{
    // Copied on the worker, so later edits of the caller's buffers reach the solver only through
    // another command.
    if (data.m_AlbedoBuffer != nullptr && data.m_AlbedoBuffer->numPoints == m_NumPoints)
        m_Albedo.assign(data.m_AlbedoBuffer->Colours(), data.m_AlbedoBuffer->Colours() + m_NumPoints * 4);
    if (data.m_EmissiveBuffer != nullptr && data.m_EmissiveBuffer->numPoints == m_NumPoints)
        m_Emission.assign(data.m_EmissiveBuffer->Colours(), data.m_EmissiveBuffer->Colours() + m_NumPoints * 4);
}

void SetSystemAlbedoDataOperation(BaseSystem& system, const SystemAlbedoData& data)
{
    system.SetAlbedoData(data);
}

// ---- command stream ----

CommandStream::~CommandStream()
{
    while (Command* c = Peek())
        Consume(c);
    while (m_Head != nullptr)
    {
        Chunk* next = m_Head->next;
        Geo::AlignedFree(m_Head, "CommandStream");
        m_Head = next;
    }
}

void* CommandStream::BeginWrite(uint32_t size)
{
    m_Mutex.lock();
    uint32_t need = (size + 16 + 15) & ~15u; // a 16-byte size slot keeps commands aligned
    if (m_Tail == nullptr || m_Tail->capacity - m_Tail->committed < need)
    {
        uint32_t capacity = need > 65536 ? need : 65536;
        void* memory = Geo::AlignedMalloc(sizeof(Chunk) + capacity, 16, "CommandStream");
        if (memory == nullptr)
            throw std::bad_alloc();
        Chunk* c = new (memory) Chunk{nullptr, capacity, 0, 0, 0};
        if (m_Tail != nullptr)
            m_Tail->next = c;
        else
            m_Head = c;
        m_Tail = c;
    }
    uint8_t* entry = m_Tail->Data() + m_Tail->committed;
    std::memcpy(entry, &need, 4);
    m_Pending = need;
    return entry + 16;
}

void CommandStream::EndWrite()
{
    m_Tail->committed += m_Pending;
    m_Pending = 0;
    m_Mutex.unlock();
}

Command* CommandStream::Peek()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    while (m_Head != nullptr && m_Head->read == m_Head->committed && m_Head != m_Tail)
    {
        Chunk* next = m_Head->next;
        Geo::AlignedFree(m_Head, "CommandStream");
        m_Head = next;
    }
    if (m_Head == nullptr || m_Head->read == m_Head->committed)
        return nullptr;
    return reinterpret_cast<Command*>(m_Head->Data() + m_Head->read + 16);
}

void CommandStream::Consume(Command* command)
{
    command->~Command();
    std::lock_guard<std::mutex> lock(m_Mutex);
    uint32_t size;
    std::memcpy(&size, m_Head->Data() + m_Head->read, 4);
    m_Head->read += size;
    if (m_Head == m_Tail && m_Head->read == m_Head->committed)
        m_Head->read = m_Head->committed = 0;
}
} // namespace Enlighten

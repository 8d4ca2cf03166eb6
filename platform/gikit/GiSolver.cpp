#include "platform/gikit/GiSolver.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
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

namespace solverDetail
{
struct MaterialLookupEntry
{
    MaterialGuids guids;
    uint32_t index;
    uint32_t reserved[3];
};

uint8_t* WorkspaceBytes(const DynamicMaterialWorkspace* w)
{
    return reinterpret_cast<uint8_t*>(const_cast<DynamicMaterialWorkspace*>(w) + 1);
}
const PointMaterial* WorkspaceMaterials(const DynamicMaterialWorkspace* w)
{
    return reinterpret_cast<const PointMaterial*>(WorkspaceBytes(w));
}
const uint32_t* WorkspaceTexels(const DynamicMaterialWorkspace* w)
{
    return reinterpret_cast<const uint32_t*>(WorkspaceBytes(w) + uint64_t(w->numPoints) * sizeof(PointMaterial));
}
const uint32_t* WorkspaceMaterialIndices(const DynamicMaterialWorkspace* w)
{
    return WorkspaceTexels(w) + w->numPoints;
}
DynamicMaterialState* WorkspaceStates(const DynamicMaterialWorkspace* w)
{
    return reinterpret_cast<DynamicMaterialState*>(WorkspaceBytes(w) + uint64_t(w->numPoints) * (sizeof(PointMaterial) + 8));
}

bool Matches(const MaterialGuids& entry, const MaterialGuids& key)
{
    return entry.instance == key.instance && entry.system == key.system && (key.mesh == kAnyGuid || entry.mesh == key.mesh) &&
           (key.material == kAnyGuid || entry.material == key.material);
}

bool EntryBefore(const MaterialLookupEntry& a, const MaterialLookupEntry& b)
{
    if (a.guids.instance != b.guids.instance)
        return a.guids.instance < b.guids.instance;
    if (a.guids.system != b.guids.system)
        return a.guids.system < b.guids.system;
    if (a.guids.mesh != b.guids.mesh)
        return a.guids.mesh < b.guids.mesh;
    return a.guids.material < b.guids.material;
}

// Every material index matching the key goes to `visit`; the number of matches. The lookup is
// the material ids sorted by instance and system, so only the key's instance is walked.
template <typename Visit>
uint32_t ForEachMatch(const ClusterAlbedoWorkspaceMaterialData* material, const MaterialGuids& key, void* lookupWorkspace, Visit visit)
{
    const uint32_t m = material->GetNumMaterials();
    if (m == 0 || lookupWorkspace == nullptr)
        return 0;
    MaterialLookupEntry* entries = static_cast<MaterialLookupEntry*>(lookupWorkspace);
    const MaterialGuids* guids = material->GetMaterialGuids();
    for (uint32_t i = 0; i < m; ++i)
    {
        entries[i].guids = guids[i];
        entries[i].index = i;
    }
    std::sort(entries, entries + m, &EntryBefore);
    MaterialLookupEntry probe{};
    probe.guids.instance = key.instance;
    probe.guids.system = key.system;
    MaterialLookupEntry* it = std::lower_bound(entries, entries + m, probe, &EntryBefore);
    uint32_t matches = 0;
    for (; it != entries + m && it->guids.instance == key.instance && it->guids.system == key.system; ++it)
        if (Matches(it->guids, key))
        {
            visit(it->index);
            ++matches;
        }
    return matches;
}

bool BelongTogether(const DynamicMaterialWorkspace* w, const ClusterAlbedoWorkspaceMaterialData* material)
{
    return w != nullptr && material != nullptr && w->numPoints == material->GetFields().numPoints &&
           w->numMaterials == material->GetNumMaterials();
}
} // namespace solverDetail

uint64_t CalcDynamicMaterialWorkspaceSize(const ClusterAlbedoWorkspaceMaterialData* material)
{
    if (material == nullptr)
        return 0;
    uint64_t n = material->GetFields().numPoints;
    return sizeof(DynamicMaterialWorkspace) + n * (sizeof(PointMaterial) + 8) + uint64_t(material->GetNumMaterials()) * sizeof(DynamicMaterialState);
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
    w->numMaterials = material->GetNumMaterials();
    uint8_t* p = solverDetail::WorkspaceBytes(w);
    if (f.numPoints != 0)
    {
        std::memcpy(p, material->GetMaterials(), uint64_t(f.numPoints) * sizeof(PointMaterial));
        std::memcpy(p + uint64_t(f.numPoints) * sizeof(PointMaterial), material->GetPointTexels(), uint64_t(f.numPoints) * 4);
        uint8_t* indices = p + uint64_t(f.numPoints) * (sizeof(PointMaterial) + 4);
        if (const uint32_t* source = material->GetPointMaterialIndices())
            std::memcpy(indices, source, uint64_t(f.numPoints) * 4);
        else
            std::memset(indices, 0xFF, uint64_t(f.numPoints) * 4);
    }
    if (w->numMaterials != 0)
        std::memset(static_cast<void*>(solverDetail::WorkspaceStates(w)), 0, uint64_t(w->numMaterials) * sizeof(DynamicMaterialState));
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

// A point's texel is (t mod albedo width, t div albedo width) of the workspace's albedo layout.
bool UpdateColours(const DynamicMaterialWorkspace* w, const InputTextureDesc* texture, PointColourBuffer* buffer, bool emission,
                   float maxValue)
{
    if (w == nullptr || buffer == nullptr || buffer->numPoints != w->numPoints)
        return false;
    const bool useTexture = texture != nullptr && texture->data != nullptr && texture->width > 0 && texture->height > 0 &&
                            int64_t(texture->rowPitch) >= int64_t(texture->width) * 4 && w->albedoWidth != 0;
    const PointMaterial* materials = WorkspaceMaterials(w);
    const uint32_t* texels = WorkspaceTexels(w);
    const uint32_t* indices = WorkspaceMaterialIndices(w);
    const DynamicMaterialState* states = WorkspaceStates(w);
    float* out = buffer->Colours();
    const float scale = maxValue / 255.0f;
    for (uint32_t p = 0; p < w->numPoints; ++p)
    {
        if (emission && indices[p] < w->numMaterials && states[indices[p]].dynamic != 0)
        {
            for (int c = 0; c < 3; ++c)
                out[p * 4 + c] = states[indices[p]].colour[c];
            out[p * 4 + 3] = 1.0f;
            continue;
        }
        const float* base = emission ? materials[p].emission : materials[p].albedo;
        const uint8_t* texel = nullptr;
        if (useTexture && texels[p] != ClusterAlbedoWorkspaceMaterialData::kNoTexel)
        {
            const uint32_t x = texels[p] % w->albedoWidth, y = texels[p] / w->albedoWidth;
            if (x < uint32_t(texture->width) && y < uint32_t(texture->height))
                texel = texture->data + uint64_t(y) * uint32_t(texture->rowPitch) + uint64_t(x) * 4;
        }
        for (int c = 0; c < 3; ++c)
            out[p * 4 + c] = texel != nullptr ? float(texel[c]) * scale : base[c];
        out[p * 4 + 3] = 1.0f;
    }
    return true;
}

InputTextureDesc ImageDesc(const uint8_t* image, int32_t width, int32_t height)
{
    return InputTextureDesc{image, width, height, width > 0 && width <= INT32_MAX / 4 ? width * 4 : 0};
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

bool GetTextureSize(const RadSystemCore* core, int32_t kind, int32_t& width, int32_t& height)
{
    // The kit's albedo layout is its output layout.
    if (kind != kTextureSizeOutput && kind != kTextureSizeAlbedo)
        return false;
    return GetAlbedoOutputSize(core, width, height);
}

bool UpdateAlbedoBuffer(const DynamicMaterialWorkspace* workspace, const uint8_t* albedoTexture, int32_t width, int32_t height,
                        AlbedoBuffer* buffer)
{
    const InputTextureDesc desc = solverDetail::ImageDesc(albedoTexture, width, height);
    return solverDetail::UpdateColours(workspace, albedoTexture != nullptr ? &desc : nullptr, buffer, false, 1.0f);
}

bool UpdateEmissiveBuffer(const DynamicMaterialWorkspace* workspace, const uint8_t* emissiveTexture, int32_t width, int32_t height,
                          EmissiveBuffer* buffer)
{
    const InputTextureDesc desc = solverDetail::ImageDesc(emissiveTexture, width, height);
    return solverDetail::UpdateColours(workspace, emissiveTexture != nullptr ? &desc : nullptr, buffer, true, 97.0f);
}

uint64_t CalcMaterialGuidsLookupWorkspaceSize(const ClusterAlbedoWorkspaceMaterialData* material)
{
    if (material == nullptr)
        return 0;
    // Never 0, so an allocation for a system without materials still succeeds.
    return 16 + uint64_t(material->GetNumMaterials()) * sizeof(solverDetail::MaterialLookupEntry);
}

bool InitialiseMaterialEmissiveAsDynamic(DynamicMaterialWorkspace* workspace, const ClusterAlbedoWorkspaceMaterialData* material,
                                         const MaterialGuids& key, void* lookupWorkspace)
{
    if (!solverDetail::BelongTogether(workspace, material))
        return false;
    DynamicMaterialState* states = solverDetail::WorkspaceStates(workspace);
    return solverDetail::ForEachMatch(material, key, lookupWorkspace, [&](uint32_t index) {
               DynamicMaterialState& state = states[index];
               if (state.dynamic == 0)
               {
                   std::memset(state.colour, 0, sizeof(state.colour));
                   state.dynamic = 1;
               }
           }) != 0;
}

bool SetMaterialEmissiveColour(DynamicMaterialWorkspace* workspace, const ClusterAlbedoWorkspaceMaterialData* material,
                               const MaterialGuids& key, const float colour[4], void* lookupWorkspace)
{
    if (!solverDetail::BelongTogether(workspace, material) || colour == nullptr)
        return false;
    DynamicMaterialState* states = solverDetail::WorkspaceStates(workspace);
    bool allDynamic = true;
    const uint32_t matches = solverDetail::ForEachMatch(material, key, lookupWorkspace, [&](uint32_t index) {
        if (states[index].dynamic == 0)
            allDynamic = false;
        else
            std::memcpy(states[index].colour, colour, sizeof(states[index].colour));
    });
    return matches != 0 && allDynamic;
}

bool InitialiseAlbedoBufferFromTexture(const DynamicMaterialWorkspace* workspace, const ClusterAlbedoWorkspaceMaterialData* material,
                                       const InputTextureDesc* textures, int32_t count, AlbedoBuffer* buffer)
{
    if (!solverDetail::BelongTogether(workspace, material) || textures == nullptr || count < 1)
        return false;
    return solverDetail::UpdateColours(workspace, textures, buffer, false, 1.0f);
}

bool InitialiseEmissiveBufferFromTexture(const DynamicMaterialWorkspace* workspace, const ClusterAlbedoWorkspaceMaterialData* material,
                                         const InputTextureDesc* textures, int32_t count, EmissiveBuffer* buffer, float maxValue)
{
    if (!solverDetail::BelongTogether(workspace, material) || textures == nullptr || count < 1)
        return false;
    return solverDetail::UpdateColours(workspace, textures, buffer, true, maxValue);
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

#include "engine/lighting/Halo.h"

#include <cmath>
#include <cstring>
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/DeviceMatrixHelpers.h"
#include "engine/graphics/device/GeometryJobs.h"
#include "engine/graphics/effects/CameraOverlays.h"
#include "engine/graphics/effects/Flare.h"
#include "engine/lighting/RenderSettings.h"
#include "engine/graphics/mesh/DynamicVBO.h"
#include "engine/graphics/renderloops/ImageFilters.h"
#include "engine/graphics/settings/GraphicsSettings.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/lighting/LightingColor.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/lighting/Light.h"
#include "engine/lighting/LightingServices.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/transform/Transform.h"

namespace halo_detail
{
HaloManager* g_Manager = nullptr;
Material* g_HaloMaterial = nullptr;

void ForgetMaterial(void*)
{
    g_HaloMaterial = nullptr;
}
RegisterRuntimeInitializeAndCleanup g_ForgetHaloMaterial(nullptr, &ForgetMaterial);

// One geometry job: up to 64 halos and the camera values the fill reads.
struct HaloBlock
{
    HaloEntry entries[kHalosPerBlock];
    HaloCamera camera;
    int32_t count;
};
struct HaloJobData
{
    DynamicVBOGeometryJobData header;
    DynamicVBOGeometryJobEntry* entries;
    HaloBlock* blocks;
    int32_t count;
};

// The refreshed entries that the camera sees, copied into blocks (at most `capacity` blocks
// when a capacity is given, else they are counted).
int32_t SelectHalos(dynamic_array<HaloEntry>& entries, const HaloCamera& camera, HaloBlock* blocks, int32_t capacity)
{
    int32_t visible = 0;
    for (HaloEntry& e : entries)
    {
        if (e.transform != nullptr)
            e.worldPosition = e.transform->GetPosition();
        e.viewPosition = camera.worldToCamera.MultiplyPoint3(e.worldPosition);
        if (e.viewPosition.z > -e.size || (e.layerMask & camera.cullingMask) == 0)
            continue;
        if (blocks != nullptr)
        {
            const int32_t b = visible / kHalosPerBlock;
            if (b >= capacity)
                break;
            HaloBlock& block = blocks[b];
            if (visible % kHalosPerBlock == 0)
            {
                block.camera = camera;
                block.count = 0;
            }
            block.entries[block.count++] = e;
        }
        ++visible;
    }
    return visible;
}

void FillBlock(const HaloBlock& block, HaloVertex* out)
{
    for (int32_t i = 0; i < block.count; ++i)
        FillHaloVertices(block.entries[i], block.camera, out + size_t(i) * kHaloVerticesPerHalo);
}

void RunHaloJob(void* userData, uint32_t index)
{
    HaloJobData& data = *static_cast<HaloJobData*>(userData);
    const DynamicVBOGeometryJobEntry& entry = data.entries[index];
    if (entry.vertexDestination != nullptr)
        FillBlock(data.blocks[index], static_cast<HaloVertex*>(entry.vertexDestination));
}

void FreeHaloJob(void* userData)
{
    HaloJobData* data = static_cast<HaloJobData*>(userData);
    QUARN_FREE(kMemTempJobAlloc, data->entries);
    QUARN_FREE(kMemTempJobAlloc, data->blocks);
    QUARN_FREE(kMemTempJobAlloc, data);
}

// The lights' flare entries in the lighting services.
int32_t AddLightFlare()
{
    return GetFlareManager().AddFlare();
}
void UpdateLightFlare(int32_t index, int32_t flareInstanceID, Transform* transform, bool directional,
                      const ColorRGBAf& color, uint32_t layerBit, int32_t ignoreLayers, float brightness, float fadeSpeed)
{
    Object* o = flareInstanceID != 0 ? PPtrDereference(flareInstanceID) : nullptr;
    Flare* flare = o != nullptr && o->Is<Flare>() ? static_cast<Flare*>(o) : nullptr;
    GetFlareManager().UpdateFlare(index, flare, transform, directional, color, layerBit, uint32_t(ignoreLayers),
                                  brightness, fadeSpeed);
}
void RemoveLightFlare(int32_t index)
{
    GetFlareManager().DeleteFlare(index);
}
// The flares' fog: the render settings' density while fog is on.
float FlareFogDensity()
{
    const RenderSettings* settings = GetRenderSettings();
    return settings != nullptr && settings->GetUseFog() ? settings->GetFogDensity() : 0.0f;
}

// The camera's halo step: its matrices, position, culling mask and the colour space.
void RenderCameraHalos(Camera& camera, GlobalShaderState& context)
{
    if (g_Manager == nullptr)
        return;
    HaloCamera c;
    c.worldToCamera = camera.GetWorldToCameraMatrix();
    c.position = camera.GetPosition();
    c.cullingMask = camera.GetCullingMask();
    c.stereo = camera.GetStereoEnabled();
    c.linearColorSpace = LightingActiveColorSpace() == 1;
    g_Manager->RenderHalos(c, false, context);
}

Object* ProduceHalo(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) Halo(label);
}
Object* ProduceHaloLayer(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) HaloLayer(label);
}

uint8_t SrgbToLinearByte(uint8_t value)
{
    const float c = float(value) / 255.0f;
    float l;
    if (c <= 0.04045f)
        l = c / 12.92f;
    else if (c < 1.0f)
        l = std::pow((c + 0.055f) / 1.055f, 2.4f);
    else if (c == 1.0f)
        l = 1.0f;
    else
        l = std::pow(c, 2.2f);
    return uint8_t(std::lround(std::fmin(std::fmax(l, 0.0f), 1.0f) * 255.0f));
}

// The lights' halo entries in the lighting services: the light's colour, layer bit and size.
uint32_t AddLightHalo()
{
    return g_Manager != nullptr ? uint32_t(g_Manager->AddHalo()) : 0u;
}
void UpdateLightHalo(uint32_t handle, Transform* transform, ColorRGBA32 color, uint32_t layerBit, Light*, float size)
{
    if (g_Manager != nullptr)
        g_Manager->UpdateHalo(int32_t(handle), transform, halofields::PackBytes(color), layerBit, size);
}
void RemoveLightHalo(uint32_t handle)
{
    if (g_Manager != nullptr)
        g_Manager->DeleteHalo(int32_t(handle));
}
} // namespace halo_detail

HaloManager* GetHaloManager()
{
    return halo_detail::g_Manager;
}

void CreateHaloManager()
{
    if (halo_detail::g_Manager == nullptr)
        halo_detail::g_Manager = QUARN_NEW(HaloManager, kMemRenderer)();
}

void DestroyHaloManager()
{
    if (halo_detail::g_Manager != nullptr)
        QUARN_DELETE(halo_detail::g_Manager, kMemRenderer);
}

int32_t HaloManager::AddHalo()
{
    HaloEntry entry;
    entry.handle = m_Entries.empty() ? 1 : m_Entries.back().handle + 1;
    entry.color = halofields::PackBytes(ColorRGBA32(0, 0, 0, 255));
    m_Entries.push_back(entry);
    return entry.handle;
}

void HaloManager::UpdateHalo(int32_t handle, Transform* transform, uint32_t color, uint32_t layerMask, float size)
{
    for (HaloEntry& e : m_Entries)
        if (e.handle == handle)
        {
            e.transform = transform;
            e.color = color;
            e.layerMask = layerMask;
            e.size = size;
            return;
        }
}

void HaloManager::DeleteHalo(int32_t handle)
{
    for (size_t i = 0; i < m_Entries.size(); ++i)
        if (m_Entries[i].handle == handle)
        {
            m_Entries.erase(m_Entries.begin() + i);
            return;
        }
}

void FillHaloVertices(const HaloEntry& entry, const HaloCamera& camera, HaloVertex* out)
{
    const float s = entry.size;
    const float z = entry.viewPosition.z;
    ColorRGBA32 c = halofields::UnpackBytes(entry.color);
    if (z > -2.0f * s)
    {
        // Fades from full at twice its size to nothing at its size.
        const float t = -255.0f * z / s - 255.0f + 0.5f;
        const uint32_t n = uint32_t(std::floor(t) + 1.0f);
        c = ColorRGBA32(uint8_t((c.r * n) >> 8), uint8_t((c.g * n) >> 8), uint8_t((c.b * n) >> 8),
                        uint8_t((c.a * n) >> 8));
    }
    if (camera.linearColorSpace)
        c = ColorRGBA32(halo_detail::SrgbToLinearByte(c.r), halo_detail::SrgbToLinearByte(c.g),
                        halo_detail::SrgbToLinearByte(c.b), c.a);
    const uint32_t color = halofields::PackBytes(c);
    Vector3f centre, right, up;
    if (!camera.stereo)
    {
        const Vector3f& v = entry.viewPosition;
        centre = Vector3f(v.x, v.y, v.z);
        right = Vector3f(s, 0, 0);
        up = Vector3f(0, s, 0);
    }
    else
    {
        const Vector3f& p = entry.worldPosition;
        const Vector3f toCamera = camera.position - p;
        const float length = Magnitude(toCamera);
        const Vector3f f = length > 0.0f ? toCamera / length : Vector3f(0, 0, 1);
        Vector3f rt = Cross(Vector3f(0, 1, 0), f);
        if (SqrMagnitude(rt) < 1e-12f)
            rt = Cross(Vector3f(1, 0, 0), f);
        rt = Normalize(rt);
        const Vector3f u = Cross(f, rt);
        centre = p;
        right = rt * s;
        up = u * s;
    }
    const Vector3f ring[9] = {centre - right,      centre - right - up, centre - up,
                              centre + right - up, centre + right,      centre + right + up,
                              centre + up,         centre - right + up, centre - right};
    const float ringUV[9][2] = {{0, 0.5f}, {0, 0}, {0.5f, 0}, {1, 0}, {1, 0.5f}, {1, 1}, {0.5f, 1}, {0, 1}, {0, 0.5f}};
    const Vector3f moved = camera.stereo
                               ? centre - Normalize(camera.position - entry.worldPosition) * (0.333f * s)
                               : Vector3f(centre.x, centre.y, centre.z + 0.333f * s);
    const HaloVertex middle{moved, color, 0.5f, 0.5f};
    int k = 0;
    out[k++] = middle;
    for (int i = 0; i < 9; ++i)
    {
        out[k++] = middle;
        out[k++] = HaloVertex{ring[i], color, ringUV[i][0], ringUV[i][1]};
    }
    out[k++] = middle;
    out[k++] = middle;
}

int HaloManager::BuildHaloStrip(const HaloCamera& camera, dynamic_array<HaloVertex>& out)
{
    namespace d = halo_detail;
    out.clear();
    const int32_t visible = d::SelectHalos(m_Entries, camera, nullptr, 0);
    if (visible == 0)
        return 0;
    const int32_t blockCount = (visible + kHalosPerBlock - 1) / kHalosPerBlock;
    dynamic_array<d::HaloBlock> blocks(kMemTempAlloc);
    blocks.resize_uninitialized(size_t(blockCount));
    d::SelectHalos(m_Entries, camera, blocks.data(), blockCount);
    out.resize_uninitialized(size_t(visible) * kHaloVerticesPerHalo);
    for (int32_t b = 0; b < blockCount; ++b)
        d::FillBlock(blocks[size_t(b)], out.data() + size_t(b) * kHalosPerBlock * kHaloVerticesPerHalo);
    return visible;
}

int HaloManager::RenderHalos(const HaloCamera& camera, bool hasReplacementShader, GlobalShaderState& passContext)
{
    namespace d = halo_detail;
    GfxDevice* device = GetGfxDevice();
    if (m_Entries.empty() || hasReplacementShader || device == nullptr)
        return 0;
    if (GraphicsSettings* settings = GetGraphicsSettingsPtr())
        EnsureBuiltinShaderMaterial(settings->GetBuiltinShaderSettings(kBuiltinLightHalo).m_Shader, d::g_HaloMaterial, 1);
    if (d::g_HaloMaterial == nullptr)
        return 0;
    const int32_t visible = d::SelectHalos(m_Entries, camera, nullptr, 0);
    if (visible == 0)
        return 0;
    // One allocation per array: the job records and the blocks of up to 64 halos.
    const int32_t jobs = (visible + kHalosPerBlock - 1) / kHalosPerBlock;
    d::HaloJobData* data = static_cast<d::HaloJobData*>(QUARN_MALLOC(kMemTempJobAlloc, sizeof(d::HaloJobData)));
    data->entries = static_cast<DynamicVBOGeometryJobEntry*>(
        QUARN_MALLOC(kMemTempJobAlloc, sizeof(DynamicVBOGeometryJobEntry) * size_t(jobs)));
    data->blocks = static_cast<d::HaloBlock*>(QUARN_MALLOC(kMemTempJobAlloc, sizeof(d::HaloBlock) * size_t(jobs)));
    data->count = jobs;
    data->header.entries = data->entries;
    data->header.records = data->blocks;
    d::SelectHalos(m_Entries, camera, data->blocks, jobs);
    for (int32_t j = 0; j < jobs; ++j)
    {
        DynamicVBOGeometryJobEntry& entry = data->entries[j];
        std::memset(static_cast<void*>(&entry), 0, sizeof(entry));
        entry.vertexStride = sizeof(HaloVertex);
        entry.vertexCount = uint32_t(data->blocks[j].count) * kHaloVerticesPerHalo;
    }
    DynamicVBOChunkHandle chunk;
    InitDynamicVBOChunkHandle(chunk);
    device->ScheduleDynamicVBOGeometryJobs(&d::RunHaloJob, &d::FreeHaloJob, nullptr, data, int(jobs),
                                           kPrimitiveTriangleStrip, &chunk);
    DeviceMVPMatricesState saved(*device);
    Matrix4x4f identity;
    identity.SetIdentity();
    if (!camera.stereo)
        device->SetViewMatrix(identity);
    device->SetWorldMatrix(identity);
    const int32_t mask = d::g_HaloMaterial->SetPass(0, passContext);
    device->CompletePendingDynamicVBOGeometryJob();
    DynamicVBO* vbo = device->GetDynamicVBO();
    if (mask >= 0 && vbo != nullptr && chunk.id != kDynamicVBONoChunk)
    {
        const DynamicVBODrawRange whole{uint32_t(sizeof(HaloVertex)), 0, uint32_t(visible) * kHaloVerticesPerHalo, 0, 0};
        vbo->DrawChunk(chunk, uint32_t(mask), kOverlayVertexChannels, GetOverlayVertexDeclaration(*device), &whole, 1);
    }
    return jobs;
}

void ForgetHaloMaterial()
{
    halo_detail::ForgetMaterial(nullptr);
}

// ---- the component ----

Halo::Halo(MemLabelId label) : Behaviour(label) {}
Halo::~Halo() = default;

const Type* Halo::GetTypeRecord() const
{
    return &TypeStorage::Halo;
}
const Type* Halo::GetTypeStatic()
{
    return &TypeStorage::Halo;
}
const Type* HaloLayer::GetTypeRecord() const
{
    return &TypeStorage::HaloLayer;
}
const Type* HaloLayer::GetTypeStatic()
{
    return &TypeStorage::HaloLayer;
}

void Halo::Reset()
{
    Behaviour::Reset();
    m_Fields = HaloSerializedFields();
}

void Halo::WriteEntry()
{
    HaloManager* manager = GetHaloManager();
    if (manager == nullptr || m_Handle == 0 || GetGameObjectPtr() == nullptr)
        return;
    manager->UpdateHalo(m_Handle, GetGameObject().QueryTransform(), halofields::PackBytes(m_Fields.m_Color),
                        GetGameObject().GetLayerMask(), m_Fields.m_Size);
}

void Halo::AddToManager()
{
    HaloManager* manager = GetHaloManager();
    if (manager == nullptr)
        return;
    m_Handle = manager->AddHalo();
    WriteEntry();
}

void Halo::RemoveFromManager()
{
    if (HaloManager* manager = GetHaloManager())
        manager->DeleteHalo(m_Handle);
    m_Handle = 0;
}

void Halo::PostLoad(int mode)
{
    Behaviour::PostLoad(mode);
    if ((mode & 1) == 0)
        WriteEntry();
}

void Halo::SetColor(const ColorRGBA32& color)
{
    m_Fields.m_Color = color;
    WriteEntry();
}

void Halo::SetSize(float size)
{
    m_Fields.m_Size = size;
    WriteEntry();
}

template <class TransferFunction>
void Halo::TransferFields(TransferFunction& transfer)
{
    Behaviour::Transfer(transfer);
    m_Fields.Transfer(transfer);
}

void Halo::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void Halo::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void Halo::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void Halo::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void Halo::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void Halo::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

void RegisterHaloClasses()
{
    namespace d = halo_detail;
    ClassImplementation halo;
    halo.factory = d::ProduceHalo;
    halo.size = int32_t(sizeof(Halo));
    SetClassImplementation(TypeStorage::Halo, halo);
    ClassImplementation layer;
    layer.factory = d::ProduceHaloLayer;
    layer.size = int32_t(sizeof(HaloLayer));
    SetClassImplementation(TypeStorage::HaloLayer, layer);
    CreateHaloManager();
    CameraEffectHooks& effects = GetCameraEffectHooks();
    if (effects.renderHalos == nullptr)
        effects.renderHalos = d::RenderCameraHalos;
    if (effects.fogDensity == nullptr)
        effects.fogDensity = d::FlareFogDensity;
    // Lights reach the manager through the lighting services; entries a caller installed stay.
    LightingServices& s = GetLightingServices();
    if (s.addHalo == nullptr && s.updateHalo == nullptr && s.removeHalo == nullptr)
    {
        s.addHalo = d::AddLightHalo;
        s.updateHalo = d::UpdateLightHalo;
        s.removeHalo = d::RemoveLightHalo;
    }
    if (s.addFlare == nullptr && s.updateFlare == nullptr && s.removeFlare == nullptr)
    {
        s.addFlare = d::AddLightFlare;
        s.updateFlare = d::UpdateLightFlare;
        s.removeFlare = d::RemoveLightFlare;
    }
}

#include "engine/graphics/effects/Flare.h"

#include <cmath>
#include <cstring>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/device/GeometryJobs.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/effects/CameraOverlays.h"
#include "engine/graphics/effects/EffectReferenceField.h"
#include "engine/graphics/mesh/DynamicVBO.h"
#include "engine/graphics/renderloops/ImageFilters.h"
#include "engine/graphics/settings/GraphicsSettings.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/input/TimeManager.h"
#include "engine/player/jobs/JobQueue.h"
#include "engine/player/settings/PlayerSettings.h"

template <class TransferFunction>
void FlareElement::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_ImageIndex, "m_ImageIndex");
    transfer.Transfer(m_Position, "m_Position");
    transfer.Transfer(m_Size, "m_Size");
    transfer.Transfer(m_Color, "m_Color");
    transfer.Transfer(m_UseLightColor, "m_UseLightColor");
    transfer.Transfer(m_Rotate, "m_Rotate");
    transfer.Transfer(m_Zoom, "m_Zoom");
    transfer.Transfer(m_Fade, "m_Fade");
    transfer.Align();
}

namespace flare_detail
{
const int32_t kFlaresPerVisibilityJob = 10;
const float kDirectionalRayLength = 10000.0f;
FlareManager* g_Manager = nullptr;
Material* g_FlareMaterial = nullptr;

void ForgetMaterial(void*)
{
    g_FlareMaterial = nullptr;
}
RegisterRuntimeInitializeAndCleanup g_ForgetFlareMaterial(nullptr, &ForgetMaterial);

struct LayerBits
{
    uint32_t* bits;
    static const char* GetTypeString() { return "BitField"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(*bits, "m_Bits");
    }
};

// One visibility job: up to 10 entries of the camera's list.
struct VisibilityItem
{
    const FlareEntry* entry;
    float* value;
    Vector3f viewport;
};
struct VisibilityJobs
{
    VisibilityItem* items;
    int32_t count;
    float farClip;
    Vector3f cameraPosition;
    float dt;
};

void RunVisibilityJob(void* userData, uint32_t jobIndex)
{
    VisibilityJobs& jobs = *static_cast<VisibilityJobs*>(userData);
    const int32_t first = int32_t(jobIndex) * kFlaresPerVisibilityJob;
    const int32_t end = std::min(first + kFlaresPerVisibilityJob, jobs.count);
    const CameraEffectHooks& hooks = GetCameraEffectHooks();
    for (int32_t i = first; i < end; ++i)
    {
        VisibilityItem& item = jobs.items[i];
        const FlareEntry& e = *item.entry;
        const Vector3f& v = item.viewport;
        float target = (e.directional || v.z < jobs.farClip) && v.x > 0.0f && v.x < 1.0f && v.y > 0.0f && v.y < 1.0f
                           ? 1.0f
                           : 0.0f;
        if (target == 1.0f && hooks.raycastAny != nullptr)
        {
            Vector3f direction;
            float distance;
            if (e.directional)
            {
                direction = -e.position;
                distance = kDirectionalRayLength;
            }
            else
            {
                direction = e.position - jobs.cameraPosition;
                distance = Magnitude(direction);
            }
            const float length = Magnitude(direction);
            if (length > 0.0f)
            {
                direction = direction / length;
                if (hooks.raycastAny(jobs.cameraPosition, direction, distance, ~e.ignoreLayers))
                    target = 0.0f;
            }
        }
        float& value = *item.value;
        // The speed is a script's or stored value: a step that is no positive number (a negative
        // or NaN speed, an infinite one times a paused frame's zero) moves nothing, so the
        // visibility stays within 0 ... 1 and never turns NaN for good.
        float rate = e.fadeSpeed * jobs.dt;
        if (!(rate > 0.0f))
            rate = 0.0f;
        if (target > value)
            value = std::min(value + rate, 1.0f);
        else if (target < value)
            value = std::max(value - rate * 0.5f, 0.0f);
    }
}

// One flare's geometry job and the batch: records, their elements, the entries.
struct FlareGeometryBatch
{
    DynamicVBOGeometryJobData header;
    DynamicVBOGeometryJobEntry* entries;
    FlareDrawRecord* records;
    FlareElement* elements;
};

void RunFlareGeometryJob(void* userData, uint32_t index)
{
    FlareGeometryBatch& batch = *static_cast<FlareGeometryBatch*>(userData);
    const DynamicVBOGeometryJobEntry& entry = batch.entries[index];
    if (entry.vertexDestination != nullptr)
        FillFlareVertices(batch.records[index], static_cast<OverlayVertex*>(entry.vertexDestination));
}

void FreeFlareGeometryBatch(void* userData)
{
    FlareGeometryBatch* batch = static_cast<FlareGeometryBatch*>(userData);
    QUARN_FREE(kMemTempJobAlloc, batch->entries);
    QUARN_FREE(kMemTempJobAlloc, batch->records);
    QUARN_FREE(kMemTempJobAlloc, batch->elements);
    QUARN_FREE(kMemTempJobAlloc, batch);
}

uint8_t ToByte(float v)
{
    return uint8_t(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f));
}
float DecodeSRGB(float c)
{
    if (c <= 0.04045f)
        return c / 12.92f;
    if (c < 1.0f)
        return std::pow((c + 0.055f) / 1.055f, 2.4f);
    if (c == 1.0f)
        return 1.0f;
    return std::pow(c, 2.2f);
}

Object* ProduceFlare(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) Flare(label);
}
Object* ProduceLensFlare(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) LensFlare(label);
}
Object* ProduceFlareLayer(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) FlareLayer(label);
}
void RegisterAtStartUp(void*)
{
    RegisterFlareClasses();
}
RegisterRuntimeInitializeAndCleanup g_FlareRegistration(RegisterAtStartUp, nullptr);
} // namespace flare_detail

// ---- layouts and colours

void GetFlareImageRect(int32_t layout, uint32_t index, float hx, float hy, float out[4])
{
    float uMin, vMin, uMax, vMax;
    // Indices and layouts are stored data: the arithmetic is wide enough for any of them.
    const int64_t i = int64_t(index);
    if (layout == 0)
    {
        if (i == 0)
        {
            uMin = hx, vMin = hy, uMax = 1.0f - hx, vMax = 0.5f - hy;
        }
        else
        {
            const int64_t k = i - 1, column = k & 1, row = k >> 1;
            uMin = 0.5f * float(column) + hx;
            vMin = 0.25f * float(row) + 0.5f + hy;
            uMax = 0.5f * float(column + 1) - hx;
            vMax = 0.25f * float(row + 1) + 0.5f - hy;
        }
    }
    else if (layout == 1)
    {
        if (i == 0)
        {
            uMin = 0.0f, vMin = 0.0f, uMax = 1.0f - hx, vMax = 0.5f - hy;
        }
        else if (i == 1)
        {
            uMin = 0.0f, vMin = 0.5f, uMax = 0.5f - hx, vMax = 0.75f - hy;
        }
        else if (i == 2)
        {
            uMin = 0.0f, vMin = 0.75f, uMax = 0.5f - hx, vMax = 1.0f - hy;
        }
        else
        {
            const int64_t k = i - 3, column = k & 1, row = k >> 1;
            uMin = 0.25f * float(column) + 0.5f + hx;
            vMin = 0.125f * float(row) + 0.5f + hy;
            uMax = 0.25f * float(column + 1) + 0.5f - hx;
            vMax = 0.125f * float(row + 1) + 0.5f - hy;
        }
    }
    else
    {
        const int64_t n = std::max<int64_t>(int64_t(layout) - 1, 1);
        const int64_t column = i % n, row = i / n;
        uMin = float(column) / float(n) + hx;
        vMin = float(row) / float(n) + hy;
        uMax = float(column + 1) / float(n) - hx;
        vMax = float(row + 1) / float(n) - hy;
    }
    out[0] = uMin;
    out[1] = 1.0f - vMin;
    out[2] = uMax;
    out[3] = 1.0f - vMax;
}

float FlareBrightnessToGamma(float b)
{
    if (b <= 0.0f)
        return 0.0f;
    if (b <= 0.0031308f)
        return 12.92f * b;
    if (b < 1.0f)
        return 1.055f * std::pow(b, 1.0f / 2.4f) - 0.055f;
    if (b == 1.0f)
        return 1.0f;
    return std::pow(b, 1.0f / 2.2f);
}

void FillFlareVertices(const FlareDrawRecord& r, OverlayVertex* out)
{
    namespace d = flare_detail;
    Vector3f p;
    if (r.directional)
        p = r.worldToCamera.MultiplyVector3(r.position * -r.doubleNear);
    else
        p = r.worldToCamera.MultiplyPoint3(r.position);
    const float x = p.x, y = p.y, z = p.z;
    const float length = std::sqrt(x * x + y * y);
    const float dx = length > 0.00001f ? x / length : 1.0f, dy = length > 0.00001f ? y / length : 0.0f;
    float b = r.brightness;
    if (r.useFog)
        b *= std::exp(-(r.fogDensity * z) * (r.fogDensity * z));
    const float g = FlareBrightnessToGamma(b);
    for (int32_t k = 0; k < r.elementCount; ++k)
    {
        const FlareElement& e = r.elements[k];
        float rect[4];
        GetFlareImageRect(r.layout, e.m_ImageIndex, r.halfTexelX, r.halfTexelY, rect);
        const float uMin = rect[0], vMin = rect[1], uMax = rect[2], vMax = rect[3];
        const float s = e.m_Size * z * (e.m_Zoom ? b * 0.01f : 0.01f);
        const float a = e.m_Rotate ? 1.4f * s * dx : s;
        const float c = e.m_Rotate ? 1.4f * s * dy : s;
        ColorRGBAf colour = e.m_Color;
        if (e.m_UseLightColor)
        {
            colour = ColorRGBAf(colour.r * r.color.r, colour.g * r.color.g, colour.b * r.color.b, colour.a * r.color.a);
            if (e.m_Fade)
                colour = ColorRGBAf(colour.r * g, colour.g * g, colour.b * g, colour.a * g);
        }
        else
            colour = ColorRGBAf(colour.r * g, colour.g * g, colour.b * g, colour.a * g);
        uint8_t bytes[4] = {d::ToByte(colour.r), d::ToByte(colour.g), d::ToByte(colour.b), d::ToByte(colour.a)};
        if (r.linear)
            for (int ch = 0; ch < 3; ++ch)
                bytes[ch] = d::ToByte(d::DecodeSRGB(float(bytes[ch]) / 255.0f));
        uint32_t packed;
        std::memcpy(&packed, bytes, 4);
        const float cx = (1.0f - e.m_Position) * x, cy = (1.0f - e.m_Position) * y;
        OverlayVertex* v = out + 4 * k;
        v[0] = OverlayVertex{cx - a, cy - c, z, packed, uMax, vMin};
        v[1] = OverlayVertex{cx + c, cy - a, z, packed, uMin, vMin};
        v[2] = OverlayVertex{cx + a, cy + c, z, packed, uMin, vMax};
        v[3] = OverlayVertex{cx - c, cy + a, z, packed, uMax, vMax};
    }
}

// ---- the manager

FlareManager& GetFlareManager()
{
    // Made on first use and kept for the run.
    if (flare_detail::g_Manager == nullptr)
        flare_detail::g_Manager = QUARN_NEW(FlareManager, kMemRenderer)();
    return *flare_detail::g_Manager;
}

void ForgetFlareMaterial()
{
    flare_detail::ForgetMaterial(nullptr);
}

int32_t FlareManager::AddFlare()
{
    for (size_t i = 0; i < m_Entries.size(); ++i)
        if (!m_Entries[i].used)
        {
            m_Entries[i].used = true;
            for (auto& camera : m_Visibility)
                camera.second[i] = 0.0f;
            return int32_t(i);
        }
    FlareEntry entry;
    entry.color = ColorRGBAf(0, 0, 0, 0);
    entry.position = Vector3f(0, 0, 0);
    m_Entries.push_back(entry);
    for (auto& camera : m_Visibility)
        camera.second.push_back(0.0f);
    return int32_t(m_Entries.size() - 1);
}

void FlareManager::UpdateFlare(int32_t handle, Flare* flare, Transform* transform, bool directional,
                               const ColorRGBAf& color, uint32_t layerMask, uint32_t ignoreLayers, float brightness,
                               float fadeSpeed)
{
    if (handle < 0 || size_t(handle) >= m_Entries.size())
        return;
    FlareEntry& e = m_Entries[size_t(handle)];
    e.flareID = flare != nullptr ? flare->GetInstanceID() : 0;
    e.transform = transform;
    e.directional = directional;
    e.color = color;
    e.layerMask = layerMask;
    e.ignoreLayers = ignoreLayers;
    e.brightness = brightness;
    e.fadeSpeed = fadeSpeed;
    e.used = true;
}

void FlareManager::DeleteFlare(int32_t handle)
{
    if (handle >= 0 && size_t(handle) < m_Entries.size())
    {
        m_Entries[size_t(handle)].used = false;
        m_Entries[size_t(handle)].transform = nullptr;
    }
}

void FlareManager::AddCamera(Camera& camera)
{
    dynamic_array<float> values(kMemRenderer);
    values.resize_initialized(m_Entries.size(), 0.0f);
    m_Visibility[&camera] = values;
}

void FlareManager::RemoveCamera(Camera& camera)
{
    m_Visibility.erase(&camera);
}

const dynamic_array<float>* FlareManager::GetVisibility(Camera& camera) const
{
    auto it = m_Visibility.find(&camera);
    return it != m_Visibility.end() ? &it->second : nullptr;
}

void FlareManager::UpdateVisibility()
{
    namespace d = flare_detail;
    CameraManager* cameras = GetCameraManagerPtr();
    Camera* camera = cameras != nullptr ? cameras->GetCurrentCamera() : nullptr;
    if (camera == nullptr)
        return;
    auto it = m_Visibility.find(camera);
    if (it == m_Visibility.end())
        return;
    dynamic_array<float>& values = it->second;
    const Vector3f cameraPosition = camera->GetPosition();
    dynamic_array<d::VisibilityItem> items(kMemTempJobAlloc);
    for (size_t i = 0; i < m_Entries.size() && i < values.size(); ++i)
    {
        FlareEntry& e = m_Entries[i];
        if (!e.used)
            continue;
        if (e.transform != nullptr)
            e.position = e.directional ? e.transform->TransformDirection(Vector3f(0, 0, 1)) : e.transform->GetPosition();
        const Vector3f viewport =
            camera->WorldToViewportPoint(e.directional ? cameraPosition + e.position : e.position);
        items.push_back(d::VisibilityItem{&e, &values[i], viewport});
    }
    if (items.empty())
        return;
    float dt = 1.0f;
    if (m_DeltaOverride >= 0.0f)
        dt = m_DeltaOverride;
    else if (IsWorldPlayingThisFrame() && GetTimeManagerPtr() != nullptr)
        dt = GetTimeManager().GetDeltaTime();
    d::VisibilityJobs jobs{items.data(), int32_t(items.size()), camera->GetFar(), cameraPosition, dt};
    const uint32_t jobCount = uint32_t((items.size() + d::kFlaresPerVisibilityJob - 1) / d::kFlaresPerVisibilityJob);
    JobFence fence;
    ScheduleJobForEach(fence, &d::RunVisibilityJob, &jobs, jobCount, nullptr);
    SyncFence(fence);
}

int FlareManager::RenderFlares(const Matrix4x4f& worldToCamera)
{
    namespace d = flare_detail;
    GfxDevice* device = GetGfxDevice();
    CameraManager* cameras = GetCameraManagerPtr();
    Camera* camera = cameras != nullptr ? cameras->GetCurrentCamera() : nullptr;
    if (GraphicsSettings* settings = GetGraphicsSettingsPtr())
        EnsureBuiltinShaderMaterial(settings->GetBuiltinShaderSettings(kBuiltinLensFlare).m_Shader, d::g_FlareMaterial, 1);
    if (device == nullptr || camera == nullptr || d::g_FlareMaterial == nullptr || d::g_FlareMaterial->GetShader() == nullptr)
        return 0;
    Matrix4x4f cameraToWorld;
    InvertMatrix4x4Full(worldToCamera, cameraToWorld);
    const CameraEffectHooks& hooks = GetCameraEffectHooks();
    const float fogDensity = hooks.fogDensity != nullptr ? hooks.fogDensity() : 0.0f;
    UpdateVisibility();
    const dynamic_array<float>* values = GetVisibility(*camera);
    if (values == nullptr)
        return 0;

    // The selection, in entry order.
    struct Selected
    {
        const FlareEntry* entry;
        Flare* flare;
        Texture* texture;
        float visibility;
    };
    dynamic_array<Selected> selected(kMemTempAlloc);
    size_t elementTotal = 0;
    for (size_t i = 0; i < m_Entries.size() && i < values->size(); ++i)
    {
        const FlareEntry& e = m_Entries[i];
        if (!e.used || (*values)[i] <= 0.0f || e.flareID == 0)
            continue;
        Object* o = PPtrDereference(e.flareID);
        Flare* flare = o != nullptr && o->Is<Flare>() ? static_cast<Flare*>(o) : nullptr;
        Texture* texture = flare != nullptr ? flare->GetTexture() : nullptr;
        if (texture == nullptr)
            continue;
        selected.push_back(Selected{&e, flare, texture, (*values)[i]});
        elementTotal += flare->GetElements().size();
    }
    if (selected.empty())
        return 0;

    const size_t count = selected.size();
    d::FlareGeometryBatch* batch =
        static_cast<d::FlareGeometryBatch*>(QUARN_MALLOC(kMemTempJobAlloc, sizeof(d::FlareGeometryBatch)));
    batch->entries = static_cast<DynamicVBOGeometryJobEntry*>(
        QUARN_MALLOC(kMemTempJobAlloc, sizeof(DynamicVBOGeometryJobEntry) * count));
    batch->records = static_cast<FlareDrawRecord*>(QUARN_MALLOC(kMemTempJobAlloc, sizeof(FlareDrawRecord) * count));
    batch->elements = static_cast<FlareElement*>(
        QUARN_MALLOC(kMemTempJobAlloc, sizeof(FlareElement) * std::max<size_t>(elementTotal, 1)));
    batch->header.entries = batch->entries;
    batch->header.records = batch->records;
    const bool linear = GetActiveColorSpace() == 1;
    size_t elementAt = 0;
    // The batch belongs to the device once scheduled (freed when its jobs are done).
    dynamic_array<uint32_t> vertexCounts(kMemTempAlloc);
    for (size_t k = 0; k < count; ++k)
    {
        const Selected& s = selected[k];
        const dynamic_array<FlareElement>& elements = s.flare->GetElements();
        if (!elements.empty())
            std::memcpy(static_cast<void*>(batch->elements + elementAt), elements.data(),
                        sizeof(FlareElement) * elements.size());
        const Vector2f texel = s.texture->GetTexelSize();
        FlareDrawRecord& r = batch->records[k];
        r.worldToCamera = worldToCamera;
        r.cameraToWorld = cameraToWorld;
        r.brightness = s.entry->brightness * s.visibility;
        r.color = s.entry->color;
        r.layout = s.flare->GetTextureLayout();
        r.fogDensity = fogDensity;
        r.doubleNear = 2.0f * camera->GetNear();
        r.directional = s.entry->directional;
        r.useFog = s.flare->GetUseFog();
        r.position = s.entry->position;
        r.halfTexelX = 0.5f * std::fabs(texel.x);
        r.halfTexelY = 0.5f * std::fabs(texel.y);
        r.elementCount = int32_t(elements.size());
        r.stereo = camera->GetStereoEnabled();
        r.linear = linear;
        r.elements = batch->elements + elementAt;
        elementAt += elements.size();
        DynamicVBOGeometryJobEntry& entry = batch->entries[k];
        std::memset(static_cast<void*>(&entry), 0, sizeof(entry));
        entry.vertexStride = sizeof(OverlayVertex);
        entry.vertexCount = uint32_t(4 * elements.size());
        vertexCounts.push_back(entry.vertexCount);
    }
    DynamicVBOChunkHandle chunk;
    InitDynamicVBOChunkHandle(chunk);
    device->ScheduleDynamicVBOGeometryJobs(&d::RunFlareGeometryJob, &d::FreeFlareGeometryBatch, nullptr, batch,
                                           int(count), kPrimitiveQuads, &chunk);

    const Matrix4x4f savedView = device->GetViewMatrix(), savedWorld = device->GetWorldMatrix();
    Matrix4x4f identity;
    identity.SetIdentity();
    const bool stereo = camera->GetStereoEnabled();
    if (!stereo)
        device->SetViewMatrix(identity);
    device->SetWorldMatrix(identity);
    device->CompletePendingDynamicVBOGeometryJob();
    DynamicVBO* vbo = device->GetDynamicVBO();
    VertexDeclaration* declaration = GetOverlayVertexDeclaration(*device);
    static int32_t flareTextureName = -1;
    if (flareTextureName < 0)
        flareTextureName = FastPropertyName::FromName("_FlareTexture");
    int draws = 0;
    uint32_t channels = 0;
    uint32_t runStart = 0, reached = 0;
    Texture* current = nullptr;
    auto flush = [&]() {
        if (vbo == nullptr || chunk.id == kDynamicVBONoChunk || reached == runStart)
            return;
        const uint32_t vertices = reached - runStart;
        const DynamicVBODrawRange range{uint32_t(sizeof(OverlayVertex)), 0, vertices, (runStart / 4) * 12,
                                        (vertices / 4) * 6};
        vbo->DrawChunk(chunk, channels, kOverlayVertexChannels, declaration, &range, 1);
        ++draws;
    };
    for (size_t k = 0; k < count; ++k)
    {
        if (selected[k].texture != current)
        {
            flush();
            runStart = reached;
            current = selected[k].texture;
            GlobalShaderState* context = GlobalShaderState::Get();
            if (context != nullptr && context->m_Properties != nullptr)
                context->m_Properties->SetTextureFromTexture(TexturePropertyNameSet(flareTextureName), current);
            const int32_t mask = context != nullptr ? d::g_FlareMaterial->SetPass(0, *context) : -1;
            channels = mask < 0 ? 0u : uint32_t(mask);
        }
        reached += vertexCounts[k];
    }
    flush();
    if (!stereo)
        device->SetViewMatrix(savedView);
    device->SetWorldMatrix(savedWorld);
    return draws;
}

// ---- Flare

Flare::Flare(MemLabelId label) : NamedObject(label), m_Elements(label) {}
Flare::~Flare() = default;

const Type* Flare::GetTypeRecord() const
{
    return &TypeStorage::Flare;
}
const Type* Flare::GetTypeStatic()
{
    return &TypeStorage::Flare;
}

void Flare::Reset()
{
    NamedObject::Reset();
    m_FlareTexture = 0;
    m_TextureLayout = 0;
    m_Elements.clear();
    m_Elements.push_back(FlareElement());
    m_UseFog = true;
}

Texture* Flare::GetTexture() const
{
    Object* o = m_FlareTexture != 0 ? PPtrDereference(m_FlareTexture) : nullptr;
    return o != nullptr && o->IsDerivedFrom(TypeOf<Texture>()) ? static_cast<Texture*>(o) : nullptr;
}

void Flare::SetTexture(Texture* texture)
{
    m_FlareTexture = texture != nullptr ? texture->GetInstanceID() : 0;
}

template <class TransferFunction>
void Flare::TransferFields(TransferFunction& transfer)
{
    namespace d = flare_detail;
    NamedObject::Transfer(transfer);
    EffectReferenceField<kEffectTextureReference> texture{&m_FlareTexture};
    transfer.Transfer(texture, "m_FlareTexture");
    transfer.Transfer(m_TextureLayout, "m_TextureLayout");
    transfer.Transfer(m_Elements, "m_Elements");
    transfer.Align();
    transfer.Transfer(m_UseFog, "m_UseFog");
}

void Flare::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void Flare::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void Flare::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void Flare::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void Flare::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void Flare::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

// ---- LensFlare

LensFlare::LensFlare(MemLabelId label) : Behaviour(label) {}
LensFlare::~LensFlare() = default;

const Type* LensFlare::GetTypeRecord() const
{
    return &TypeStorage::LensFlare;
}
const Type* LensFlare::GetTypeStatic()
{
    return &TypeStorage::LensFlare;
}

void LensFlare::Reset()
{
    Behaviour::Reset();
    m_Flare = 0;
    m_Color = ColorRGBAf(1.0f, 1.0f, 1.0f, 0.0f);
    m_Brightness = 1.0f;
    m_FadeSpeed = 3.0f;
    m_IgnoreLayers = 6;
    m_Directional = false;
}

Flare* LensFlare::GetFlare() const
{
    Object* o = m_Flare != 0 ? PPtrDereference(m_Flare) : nullptr;
    return o != nullptr && o->Is<Flare>() ? static_cast<Flare*>(o) : nullptr;
}

void LensFlare::WriteEntry()
{
    GameObject* go = GetGameObjectPtr();
    if (m_Handle < 0 || go == nullptr)
        return;
    GetFlareManager().UpdateFlare(m_Handle, GetFlare(), go->QueryComponent<Transform>(), m_Directional, m_Color,
                                  1u << (go->GetLayer() & 31u), m_IgnoreLayers, m_Brightness, m_FadeSpeed);
}

void LensFlare::AddToManager()
{
    m_Handle = GetFlareManager().AddFlare();
    WriteEntry();
}

void LensFlare::RemoveFromManager()
{
    if (m_Handle >= 0)
        GetFlareManager().DeleteFlare(m_Handle);
    m_Handle = -1;
}

void LensFlare::PostLoad(int mode)
{
    Behaviour::PostLoad(mode);
    if ((mode & 1) == 0)
        WriteEntry();
}

void LensFlare::SetFlare(Flare* flare)
{
    m_Flare = flare != nullptr ? flare->GetInstanceID() : 0;
    WriteEntry();
}
void LensFlare::SetFlareInstanceID(int32_t instanceID)
{
    m_Flare = instanceID;
    WriteEntry();
}
void LensFlare::SetColor(const ColorRGBAf& color)
{
    m_Color = color;
    WriteEntry();
}
void LensFlare::SetBrightness(float brightness)
{
    m_Brightness = brightness;
    WriteEntry();
}
void LensFlare::SetFadeSpeed(float speed)
{
    m_FadeSpeed = speed;
    WriteEntry();
}
void LensFlare::SetIgnoreLayers(uint32_t layers)
{
    m_IgnoreLayers = layers;
    WriteEntry();
}
void LensFlare::SetDirectional(bool directional)
{
    m_Directional = directional;
    WriteEntry();
}

template <class TransferFunction>
void LensFlare::TransferFields(TransferFunction& transfer)
{
    namespace d = flare_detail;
    Behaviour::Transfer(transfer);
    EffectReferenceField<kEffectFlareReference> flare{&m_Flare};
    transfer.Transfer(flare, "m_Flare");
    transfer.Transfer(m_Color, "m_Color");
    transfer.Transfer(m_Brightness, "m_Brightness");
    transfer.Transfer(m_FadeSpeed, "m_FadeSpeed");
    d::LayerBits ignore{&m_IgnoreLayers};
    transfer.Transfer(ignore, "m_IgnoreLayers");
    transfer.Transfer(m_Directional, "m_Directional");
    transfer.Align();
}

void LensFlare::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void LensFlare::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void LensFlare::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void LensFlare::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void LensFlare::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void LensFlare::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

// ---- FlareLayer

const Type* FlareLayer::GetTypeRecord() const
{
    return &TypeStorage::FlareLayer;
}
const Type* FlareLayer::GetTypeStatic()
{
    return &TypeStorage::FlareLayer;
}

void FlareLayer::AddToManager()
{
    if (GameObject* go = GetGameObjectPtr())
        if (Camera* camera = go->QueryComponent<Camera>())
            GetFlareManager().AddCamera(*camera);
}

void FlareLayer::RemoveFromManager()
{
    if (GameObject* go = GetGameObjectPtr())
        if (Camera* camera = go->QueryComponent<Camera>())
            GetFlareManager().RemoveCamera(*camera);
}

void RegisterFlareClasses()
{
    namespace d = flare_detail;
    ClassImplementation flare;
    flare.factory = d::ProduceFlare;
    flare.size = int32_t(sizeof(Flare));
    SetClassImplementation(TypeStorage::Flare, flare);
    ClassImplementation lens;
    lens.factory = d::ProduceLensFlare;
    lens.size = int32_t(sizeof(LensFlare));
    SetClassImplementation(TypeStorage::LensFlare, lens);
    ClassImplementation layer;
    layer.factory = d::ProduceFlareLayer;
    layer.size = int32_t(sizeof(FlareLayer));
    SetClassImplementation(TypeStorage::FlareLayer, layer);
}

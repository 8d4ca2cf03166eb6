#include "engine/lighting/gi/GIMetaPass.h"

#include <cstdio>
#include <cstring>
#include <vector>
#include "engine/core/log/Log.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/graphics/device/BuiltinShaderParamNames.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/GfxDeviceStats.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/MeshRenderingData.h"
#include "engine/graphics/renderer/LightmapSettings.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/ScriptMapper.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/shaders/ShaderRuntime.h"
#include "engine/graphics/shaders/ShaderTags.h"
#include "engine/graphics/textures/Image.h"
#include "engine/graphics/textures/RenderBufferManager.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/lighting/LightingColor.h"
#include "engine/lighting/gi/EnlightenRuntimeManager.h"
#include "engine/lighting/gi/GIDataFiles.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/Object.h"

namespace gimetapass_detail
{
GIMetaPassHooks g_Hooks;
// Kept by instance id: the engine may destroy every object (shutdown, a full unload) before the
// module lets it go.
int32_t g_DefaultMaterial = 0;
bool g_DefaultLookedUp = false;

const char* NameOr(const Object* object)
{
    return object != nullptr && object->GetName() != nullptr && object->GetName()[0] != 0 ? object->GetName() : "N/A";
}

// "Standard"'s material, made once (null when no such shader loads).
Material* DefaultMaterial()
{
    if (!g_DefaultLookedUp)
    {
        g_DefaultLookedUp = true;
        ScriptMapper* mapper = GetScriptMapper();
        Shader* standard = mapper != nullptr ? mapper->FindShader("Standard") : nullptr;
        if (standard != nullptr)
        {
            Material* made = Material::CreateMaterial(standard, 61);
            g_DefaultMaterial = made != nullptr ? made->GetInstanceID() : 0;
        }
    }
    Object* material = g_DefaultMaterial != 0 ? FindObjectInInstanceIDMap(g_DefaultMaterial) : nullptr;
    return material != nullptr && material->IsDerivedFrom(&TypeStorage::Material) ? static_cast<Material*>(material)
                                                                                 : nullptr;
}

void WriteBuiltinVector(GfxDevice& device, const char* name, const float v[4])
{
    int index = -1;
    if (!FindBuiltinVector(name, &index) || index < 0)
        return;
    GfxDeviceState& state = device.GetStateForWrite();
    std::memcpy(state.builtinVectors[index], v, sizeof(float) * 4);
    state.builtinParamsDirty = true;
}

// One sub-mesh at the renderer's transform, the additional-streams mesh (the renderer's own
// real-time lightmap UVs, say) supplying the channels it holds.
void DrawSubMesh(GfxDevice& device, uint32_t channels, Mesh& mesh, Mesh* additional, int32_t subMesh,
                 const Matrix4x4f& matrix)
{
    const int count = mesh.GetSubMeshCount();
    if (subMesh < 0 || subMesh >= count)
        return;
    // An additional mesh not drawn yet has no device buffers: made from its data once.
    if (additional != nullptr && additional->GetMeshBuffers().streams[0].buffer == nullptr)
        additional->UpdateGpuBuffers();
    MeshDrawStreams streams;
    streams.Clear();
    if (!mesh.PrepareVertexStreams(streams, channels, additional) || streams.streamCount <= 0 ||
        streams.streams[0].buffer == nullptr)
        return;
    DrawBuffersRange range = mesh.GetSubMeshDrawRange(subMesh, MeshStripsConverted());
    if (range.vertexCount == 0)
        return;
    range.instanceCount = 1;
    const Matrix4x4f saved = device.GetWorldMatrix();
    device.SetWorldMatrixAndType(matrix, 1);
    device.DrawBuffers(streams.indexBuffer, streams.streams, streams.streamCount, &range, 1, streams.vertexDeclaration,
                       channels);
    device.SetWorldMatrix(saved);
}

struct DrawItem
{
    Material* material;
    int32_t subMesh;
};

// Applies the material's meta pass (or the default material's) and draws the sub-mesh.
void DrawWithMetaPass(GfxDevice& device, Material* material, int32_t subMesh, Mesh& mesh, Mesh* additional,
                      const Matrix4x4f& matrix, Object* owner, int32_t flags, int32_t kind)
{
    Material* use = material;
    int32_t pass = FindGIMetaPass(use);
    if (pass < 0)
    {
        use = DefaultMaterial();
        pass = FindGIMetaPass(use);
    }
    if (pass < 0)
    {
        ConsolePrintf(
            "GI: material '%s' does not have Meta pass, and could not find default material. Object '%s' will not be "
            "affecting GI.\n",
            NameOr(use != nullptr ? use : material), NameOr(owner));
        return;
    }
    if (kind == 1)
    {
        const uint32_t gi = use->GetLightmapFlags();
        const bool realtime = (flags & kGIMetaRealtimeEmissive) != 0 && (gi & 1) != 0 && (gi & 4) == 0;
        const bool baked = (flags & kGIMetaBakedEmissive) != 0 && (gi & 2) != 0 && (gi & 4) == 0;
        if (!realtime && !baked)
            return;
    }
    GlobalShaderState* globals = GlobalShaderState::Get();
    if (globals == nullptr)
        return;
    const int32_t channels = use->SetPassWithShader(pass, *globals, use->GetShader());
    if (channels == -1)
    {
        char message[512];
        std::snprintf(
            message, sizeof(message),
            "GI: Setting up material '%s' failed. Does your shader have compilation errors? Object '%s' will not be "
            "affecting GI.",
            NameOr(use), NameOr(owner));
        ErrorStringObject(message, owner != nullptr ? owner->GetInstanceID() : 0);
        return;
    }
    DrawSubMesh(device, uint32_t(channels), mesh, additional, subMesh, matrix);
}
} // namespace gimetapass_detail

void DrawGIMeshPart(uint32_t channels, Mesh& mesh, Mesh* additional, int32_t subMesh, const Matrix4x4f& matrix)
{
    if (GfxDevice* device = GetGfxDevice())
        gimetapass_detail::DrawSubMesh(*device, channels, mesh, additional, subMesh, matrix);
}

GIMetaPassHooks& GetGIMetaPassHooks()
{
    return gimetapass_detail::g_Hooks;
}

void ForgetGIMetaDefaultMaterial()
{
    namespace d = gimetapass_detail;
    if (Object* material = d::g_DefaultMaterial != 0 ? FindObjectInInstanceIDMap(d::g_DefaultMaterial) : nullptr)
        DeleteObject(material);
    d::g_DefaultMaterial = 0;
    d::g_DefaultLookedUp = false;
}

bool BuildGIMetaObjects(const EnlightenSceneMapping& mapping, const Hash128& input, dynamic_array<GIMetaObject>& out)
{
    out.clear();
    const EnlightenSystemInformation* system = mapping.FindSystem(input);
    if (system == nullptr)
    {
        for (const EnlightenSystemInformation& s : mapping.m_Systems)
            if (s.inputSystemHash == input)
                system = &s;
        if (system == nullptr)
            return false;
    }
    const uint64_t first = system->rendererIndex, count = system->rendererSize;
    if (first + count > mapping.m_Renderers.size())
        return false;
    const GIMetaPassHooks& hooks = gimetapass_detail::g_Hooks;
    for (uint64_t i = first; i < first + count; ++i)
    {
        const EnlightenRendererInformation& record = mapping.m_Renderers[size_t(i)];
        GIMetaObject o;
        o.instanceId = record.renderer;
        Object* object = FindObjectInInstanceIDMap(record.renderer);
        const BaseRenderer* renderer = object != nullptr && object->IsDerivedFrom(&TypeStorage::MeshRenderer)
                                           ? static_cast<const BaseRenderer*>(static_cast<MeshRenderer*>(object))
                                           : nullptr;
        Vector4f st = ComputeRendererDynamicLightmapST(renderer, record);
        o.terrainScale[0] = o.terrainScale[1] = 1.0f;
        o.terrainOffset[0] = o.terrainOffset[1] = 0.0f;
        // A chunked terrain draws only its chunk of this system, placed by the terrain's own
        // real-time lightmap scale-offset.
        Vector4f chunk;
        if (mapping.GetTerrainChunkScaleOffset(chunk, record.renderer, input))
        {
            o.terrainScale[0] = chunk.x;
            o.terrainScale[1] = chunk.y;
            o.terrainOffset[0] = chunk.z;
            o.terrainOffset[1] = chunk.w;
            Vector4f t(1.0f, 1.0f, 0.0f, 0.0f);
            if (hooks.terrainDynamicLightmapST != nullptr)
                hooks.terrainDynamicLightmapST(record.renderer, t);
            st = Vector4f(st.x * t.x, st.y * t.y, st.z + st.x * t.z, st.w + st.y * t.w);
        }
        o.lightmapST[0] = st.x;
        o.lightmapST[1] = st.y;
        o.lightmapST[2] = st.z;
        o.lightmapST[3] = st.w;
        out.push_back(o);
    }
    return true;
}

void SetGIMetaPassControls(int32_t flags, int32_t kind)
{
    ShaderPropertySheet* p = GlobalShaderState::GetProperties();
    if (p == nullptr)
        return;
    const bool vertex = (flags & kGIMetaVertexControl) != 0;
    p->SetVector(FastPropertyName::FromName("quarn_MetaVertexControl"),
                 Vector4f(vertex ? 1.0f : 0.0f, vertex ? 0.0f : 1.0f, 0, 0));
    const float x = ((flags & kGIMetaAlbedo) != 0 || kind == 0) ? 1.0f : 0.0f;
    const float y = (flags & (kGIMetaRealtimeEmissive | kGIMetaBakedEmissive)) != 0 ? 1.0f : 0.0f;
    p->SetVector(FastPropertyName::FromName("quarn_MetaFragmentControl"), Vector4f(x, y, 0, 0));
    const GISettings* gi = GetGISettings();
    const float boost = gi != nullptr && gi->m_AlbedoBoost != 0.0f ? gi->m_AlbedoBoost : 1.0f;
    p->SetFloat(FastPropertyName::FromName("quarn_OneOverOutputBoost"), 1.0f / boost);
    p->SetFloat(FastPropertyName::FromName("quarn_MaxOutputValue"), 0.97f);
    p->SetFloat(FastPropertyName::FromName("quarn_UseLinearSpace"), LightingActiveColorSpace() == 1 ? 1.0f : 0.0f);
}

void ResetGIMetaPassControls()
{
    ShaderPropertySheet* p = GlobalShaderState::GetProperties();
    if (p == nullptr)
        return;
    p->SetVector(FastPropertyName::FromName("quarn_MetaVertexControl"), Vector4f(0, 0, 0, 0));
    p->SetVector(FastPropertyName::FromName("quarn_MetaFragmentControl"), Vector4f(0, 0, 0, 0));
}

int32_t FindGIMetaPass(Material* material)
{
    Shader* shader = material != nullptr ? material->GetShader() : nullptr;
    ShaderKit::RuntimeShader* runtime = shader != nullptr ? shader->GetRuntimeShader() : nullptr;
    ShaderKit::SubShader* sub = runtime != nullptr ? runtime->GetActiveSubShader() : nullptr;
    if (sub == nullptr)
        return -1;
    for (int p = sub->GetPassCount() - 1; p >= 0; --p)
        if (sub->GetPass(p) != nullptr && sub->GetPass(p)->m_State.m_LightMode == kPassLightModeMeta)
            return p;
    return -1;
}

void DrawMetaPassObjects(int32_t flags, const dynamic_array<GIMetaObject>& objects, int32_t kind)
{
    namespace d = gimetapass_detail;
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    SetGIMetaPassControls(flags, kind);
    const GIMetaPassHooks& hooks = d::g_Hooks;
    for (const GIMetaObject& o : objects)
    {
        Object* object = FindObjectInInstanceIDMap(o.instanceId);
        if (object == nullptr)
            continue;
        dynamic_array<d::DrawItem> items(kMemTempAlloc);
        Mesh* mesh = nullptr;
        Mesh* additional = nullptr;
        Matrix4x4f matrix;
        matrix.SetIdentity();
        Material* terrainMaterial = nullptr;
        if (object->IsDerivedFrom(&TypeStorage::MeshRenderer))
        {
            MeshRenderer* renderer = static_cast<MeshRenderer*>(object);
            mesh = renderer->GetCachedMesh();
            additional = renderer->GetCachedAdditionalMesh();
            for (int i = 0; i < renderer->GetMaterialCount(); ++i)
            {
                Object* m = FindObjectInInstanceIDMap(renderer->GetMaterial(i));
                items.push_back(
                    {m != nullptr && m->IsDerivedFrom(&TypeStorage::Material) ? static_cast<Material*>(m) : nullptr,
                     i});
            }
            matrix = renderer->GetTransformInfo().worldMatrix;
        }
        else if (object->IsDerivedFrom(&TypeStorage::Terrain) && hooks.terrainGIDrawData != nullptr &&
                 hooks.terrainGIDrawData(o.instanceId, terrainMaterial, mesh) && terrainMaterial != nullptr)
        {
            if (hooks.setTerrainSplatScaleOffset != nullptr)
                hooks.setTerrainSplatScaleOffset(o.instanceId, *terrainMaterial, o.terrainScale, o.terrainOffset);
            items.push_back({terrainMaterial, 0});
        }
        else
            continue;
        if (mesh != nullptr && !items.empty())
        {
            d::WriteBuiltinVector(*device, "quarn_LightmapST", o.lightmapST);
            d::WriteBuiltinVector(*device, "quarn_DynamicLightmapST", o.lightmapST);
            for (const d::DrawItem& item : items)
                d::DrawWithMetaPass(*device, item.material, item.subMesh, *mesh, additional, matrix, object, flags,
                                    kind);
        }
        if (terrainMaterial != nullptr && hooks.setTerrainSplatScaleOffset != nullptr)
        {
            const float one[2] = {1.0f, 1.0f}, zero[2] = {0.0f, 0.0f};
            hooks.setTerrainSplatScaleOffset(o.instanceId, *terrainMaterial, one, zero);
        }
    }
    ResetGIMetaPassControls();
}

bool RenderMetaPass(int32_t kind, const dynamic_array<GIMetaObject>& objects, int32_t flags, int32_t width,
                    int32_t height, uint8_t* image, bool swizzle)
{
    GfxDevice* device = GetGfxDevice();
    RenderBufferManager* pool = GetRenderBufferManagerPtr();
    if (device == nullptr || pool == nullptr || image == nullptr || width <= 0 || height <= 0)
        return false;
    // sRGB target for albedo, linear for emission; no depth, no anti-aliasing.
    RenderTexture* target = pool->GetTempBuffer(width, height, 0, 0, 0, kind == 0 ? 2 : 1, 1, 0);
    if (target == nullptr)
        return false;
    if (!target->IsCreated() && !target->Create())
    {
        pool->ReleaseTempBuffer(target);
        return false;
    }
    const bool beganFrame = !device->GetState().insideFrame;
    if (beganFrame)
        device->BeginFrame();
    const bool savedSRGB = device->GetSRGBWrite();
    device->SetSRGBWrite(kind == 0);
    RenderTexture::SetActive(target);
    const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    device->Clear(7, clear, 1.0f, 0);

    const Matrix4x4f savedView = device->GetViewMatrix(), savedWorld = device->GetWorldMatrix(),
                     savedProjection = device->GetProjectionMatrix();
    Matrix4x4f ortho, identity;
    ortho.SetOrtho(0.0f, 1.0f, 0.0f, 1.0f, -1.0f, 1.0f);
    identity.SetIdentity();
    device->SetProjectionMatrix(ortho);
    device->SetViewMatrix(identity);
    device->SetWorldMatrix(identity);

    // Both faces of every surface: the lightmap layout may mirror a chart.
    DrawMetaPassObjects(flags, objects, kind);
    const bool backface = device->GetState().userBackfaceMode;
    device->SetUserBackfaceMode(!backface);
    DrawMetaPassObjects(flags, objects, kind);
    device->SetUserBackfaceMode(backface);

    ImageReference reference(width, height, width * 4, kTexFormatARGB32, image);
    const bool read = device->ReadbackImage(reference, 0, 0, width, height, 0, 0);
    device->SetSRGBWrite(savedSRGB);
    device->SetViewMatrix(savedView);
    device->SetWorldMatrix(savedWorld);
    device->SetProjectionMatrix(savedProjection);
    RenderTexture::SetActive(nullptr);
    pool->ReleaseTempBuffer(target);
    if (beganFrame)
        device->EndFrame();
    if (swizzle)
        for (size_t i = 0, n = size_t(width) * size_t(height); i < n; ++i)
        {
            uint8_t* t = image + i * 4;
            const uint8_t a = t[0];
            t[0] = t[1];
            t[1] = t[2];
            t[2] = t[3];
            t[3] = a;
        }
    return read;
}

namespace gimetapass_detail
{
bool RenderKind(int32_t kind, int32_t width, int32_t height, const dynamic_array<GIMetaObject>& objects,
                uint8_t* destination, const int32_t* chartGrid)
{
    std::vector<uint8_t> image(size_t(width) * size_t(height) * 4, 0);
    if (!RenderMetaPass(kind, objects, kind == 0 ? kGIMetaAlbedo : kGIMetaRealtimeEmissive, width, height, image.data(),
                        true))
        return false;
    return DilateAndDownsample(image.data(), width, height, 1, 1, destination, chartGrid);
}
} // namespace gimetapass_detail

bool RenderAlbedo(int32_t width, int32_t height, const dynamic_array<GIMetaObject>& objects, uint8_t* destination,
                  const int32_t* chartGrid)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr || device->GetRenderer() == 4)
    {
        ErrorString("Error: Global Illumination requires a graphics device to render albedo.");
        return false;
    }
    return gimetapass_detail::RenderKind(0, width, height, objects, destination, chartGrid);
}

bool RenderEmissive(int32_t width, int32_t height, const dynamic_array<GIMetaObject>& objects, uint8_t* destination,
                    const int32_t* chartGrid)
{
    return gimetapass_detail::RenderKind(1, width, height, objects, destination, chartGrid);
}

bool RenderSystemAlbedoAndEmissive(const Hash128& input, RadiosityData& r, bool renderEmissive)
{
    if ((r.albedoBuffer == nullptr || r.emissiveBuffer == nullptr || r.albedoTextureData == nullptr ||
         r.emissiveTextureData == nullptr || r.dynamicMaterialWorkspace == nullptr) &&
        !AllocateRadiosityBuffers(r))
        return false;
    if (r.materialData == nullptr)
        return false;
    int32_t w = 0, h = 0;
    if (!Enlighten::GetAlbedoOutputSize(r.radSystemCore, w, h) || w <= 0 || h <= 0 || w > 8192 || h > 8192)
        return false;
    LightmapSettings* settings = GetLightmapSettingsPtr();
    if (settings == nullptr)
        return false;
    dynamic_array<GIMetaObject> objects(kMemTempAlloc);
    if (!BuildGIMetaObjects(settings->GetEnlightenSceneMapping(), input, objects))
        return false;
    // A system none of whose listed renderers exists as a mesh renderer or terrain has nothing to
    // draw: it keeps the albedo and emission of its precomputed material data rather than going
    // black.
    bool drawable = false;
    for (const GIMetaObject& o : objects)
    {
        const Object* object = FindObjectInInstanceIDMap(o.instanceId);
        drawable = drawable || (object != nullptr && (object->IsDerivedFrom(&TypeStorage::MeshRenderer) ||
                                                      object->IsDerivedFrom(&TypeStorage::Terrain)));
    }
    if (!drawable)
    {
        r.albedoRendered = false;
        return true;
    }
    // The chart grid separates charts in the dilation only when it has the system's size.
    const int32_t* grid =
        r.texelGrid != nullptr && r.texelGrid->width == w && r.texelGrid->height == h ? r.texelGrid->values : nullptr;
    const size_t bytes = size_t(w) * size_t(h) * 4;
    std::vector<uint8_t> temporary(bytes, 0);
    if (!RenderAlbedo(2 * w, 2 * h, objects, temporary.data(), grid))
        return false;
    std::memcpy(r.albedoTextureData, temporary.data(), bytes);
    if (renderEmissive)
    {
        if (!RenderEmissive(2 * w, 2 * h, objects, temporary.data(), grid))
            return false;
        std::memcpy(r.emissiveTextureData, temporary.data(), bytes);
    }
    else
        std::memset(r.emissiveTextureData, 0, bytes);
    r.albedoRendered = true;
    return true;
}

namespace gimetapass_detail
{
bool RenderSystemHook(const Hash128& input, RadiosityData& data, bool emissive)
{
    return RenderSystemAlbedoAndEmissive(input, data, emissive);
}
} // namespace gimetapass_detail

void InstallGIMetaPass()
{
    GetGIAlbedoRenderHooks().renderSystemAlbedo = &gimetapass_detail::RenderSystemHook;
}

void RemoveGIMetaPass()
{
    GetGIAlbedoRenderHooks().renderSystemAlbedo = nullptr;
    ForgetGIMetaDefaultMaterial();
}

#include "engine/terrain/DetailRenderer.h"

#include <algorithm>
#include <cmath>
#include "engine/core/geometry/AABB.h"
#include "engine/core/geometry/Intersection.h"
#include "engine/core/geometry/Plane.h"
#include "engine/core/log/Log.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraMath.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/renderer/IntermediateRenderer.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/ScriptMapper.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/input/TimeManager.h"
#include "engine/player/settings/PlayerSettings.h"
#include "engine/terrain/TerrainData.h"
#include "engine/terrain/TerrainModule.h"

namespace detailrenderer_detail
{
const char* const kShaderNames[DetailRenderer::kRenderModeCount] = {
    "Hidden/TerrainEngine/Details/BillboardWavingDoublePass", "Hidden/TerrainEngine/Details/Vertexlit",
    "Hidden/TerrainEngine/Details/WavingDoublePass"};

Shader* FindDetailShader(const char* name)
{
    ScriptMapper* mapper = GetScriptMapper();
    return mapper != nullptr ? mapper->FindShader(name) : nullptr;
}

// Normalised, or zero when the length is at most 0.00001.
Vector3f SafeNormal(const Vector3f& v)
{
    const float length = Magnitude(v);
    return length > 0.00001f ? v / length : Vector3f();
}

void DeleteMesh(DetailRenderer::CachedPatch& patch)
{
    if (patch.mesh != nullptr)
        DeleteObject(patch.mesh);
    patch.mesh = nullptr;
}
} // namespace detailrenderer_detail

DetailRenderer::DetailRenderer(int32_t terrainDataID, const Vector3f& terrainPosition)
    : m_TerrainData(terrainDataID), m_TerrainSize(), m_TerrainPosition(terrainPosition)
{
    namespace d = detailrenderer_detail;
    bool fallback = false;
    for (int mode = 0; mode < kRenderModeCount; ++mode)
    {
        Shader* shader = d::FindDetailShader(d::kShaderNames[mode]);
        if (shader == nullptr)
        {
            shader = d::FindDetailShader("Diffuse");
            fallback = true;
        }
        m_Materials[mode] = Material::CreateMaterial(shader, 61);
        if (m_Materials[mode] != nullptr)
            m_Materials[mode]->SetFloat(terrainids::kDetailCutoff.index, 0.375f);
    }
    if (fallback)
        ErrorString(kTerrainShadersMissingMessage);
}

DetailRenderer::~DetailRenderer()
{
    ReleaseResources();
    ClearCaches();
}

TerrainData* DetailRenderer::ResolveData() const
{
    Object* o = m_TerrainData != 0 ? PPtrDereference(m_TerrainData) : nullptr;
    return o != nullptr && o->Is<TerrainData>() ? static_cast<TerrainData*>(o) : nullptr;
}

void DetailRenderer::SetLightmapIndices(uint16_t baked, uint16_t dynamic)
{
    m_LightmapIndices[0] = baked;
    m_LightmapIndices[1] = dynamic;
}

void DetailRenderer::SetLightmapScaleOffset(const Vector4f& st, int which)
{
    m_LightmapST[which == 0 ? 0 : 1] = st;
}

void DetailRenderer::ReleaseResources()
{
    for (Material*& material : m_Materials)
    {
        if (material != nullptr)
            DeleteObject(material);
        material = nullptr;
    }
    for (PatchCache& cache : m_Patches)
        for (auto& entry : cache)
        {
            detailrenderer_detail::DeleteMesh(entry.second);
            entry.second.built = false;
        }
}

void DetailRenderer::ClearCaches()
{
    for (PatchCache& cache : m_Patches)
    {
        for (auto& entry : cache)
            detailrenderer_detail::DeleteMesh(entry.second);
        cache.clear();
    }
}

void DetailRenderer::DropDirtyPatches()
{
    TerrainData* data = ResolveData();
    if (data == nullptr)
        return;
    const dynamic_array<DetailPatch>& patches = data->GetDetailDatabase().m_Patches;
    for (PatchCache& cache : m_Patches)
        for (auto it = cache.begin(); it != cache.end();)
        {
            if (size_t(it->first) < patches.size() && patches[size_t(it->first)].dirty)
            {
                detailrenderer_detail::DeleteMesh(it->second);
                it = cache.erase(it);
            }
            else
                ++it;
        }
}

DetailRenderer::CachedPatch& DetailRenderer::GetOrBuildPatch(int px, int pz, int renderMode, float density)
{
    TerrainData* data = ResolveData();
    const int32_t n = data != nullptr ? data->GetDetailDatabase().m_PatchCount : 0;
    CachedPatch& patch = m_Patches[renderMode][px + pz * n];
    if (!patch.built)
    {
        patch.mesh = data != nullptr
                         ? data->GetDetailDatabase().BuildPatchMesh(px, pz, m_TerrainSize, renderMode, density)
                         : nullptr;
        patch.empty = patch.mesh == nullptr;
        patch.px = px;
        patch.pz = pz;
        patch.built = true;
    }
    patch.lastUsed = m_FrameCounter;
    return patch;
}

void DetailRenderer::Render(Camera& camera, int32_t layer, uint32_t flags, float distance, float density)
{
    namespace d = detailrenderer_detail;
    density = std::clamp(density, 0.0f, 1.0f);
    TerrainData* data = ResolveData();
    if (data == nullptr)
        return;
    DetailDatabase& details = data->GetDetailDatabase();
    if (IsPlayMode())
        m_WaveTime += GetActiveDeltaTime() * details.m_WavingGrassStrength * 0.05f;
    ++m_FrameCounter;
    const Heightmap& h = data->GetHeightmap();
    m_TerrainSize = Vector3f(h.m_Scale.x * float(h.m_Width - 1), h.m_Scale.y, h.m_Scale.z * float(h.m_Height - 1));
    const int n = details.m_PatchCount;
    if (n == 0)
        return;
    if (details.IsDirty())
        details.RefreshPrototypes();
    for (Material* material : m_Materials)
        if (material != nullptr && material->HasProperty(terrainids::kDetailMainTex.index))
            material->SetTexture(terrainids::kDetailMainTex.index, details.GetAtlasTexture());

    const Vector3f c = camera.GetPosition() - m_TerrainPosition;
    const int cx = int(std::floor(float(n) * c.x / m_TerrainSize.x + 0.5f));
    const int cz = int(std::floor(float(n) * c.z / m_TerrainSize.z + 0.5f));
    const int rx = int(std::ceil(float(n) * distance / m_TerrainSize.x)) + 1;
    const int rz = int(std::ceil(float(n) * distance / m_TerrainSize.z)) + 1;
    const int minX = std::max(cx - rx, 0), maxX = std::min(cx + rx, n - 1);
    const int minZ = std::max(cz - rz, 0), maxZ = std::min(cz + rz, n - 1);
    Plane planes[kPlaneFrustumCount];
    ExtractProjectionPlanes(camera.GetWorldToClipMatrix(), planes);
    const float d2 = distance * distance;

    bool drawMode[kRenderModeCount] = {true, true, true};
    Shader* billboard = m_Materials[0] != nullptr ? m_Materials[0]->GetShader() : nullptr;
    drawMode[0] = billboard != nullptr && billboard->IsSupported();

    const bool nearOnly = (flags & 1u) != 0;
    const int fromX = nearOnly ? minX : 0, toX = nearOnly ? maxX : n - 1;
    const int fromZ = nearOnly ? minZ : 0, toZ = nearOnly ? maxZ : n - 1;
    for (int pz = fromZ; pz <= toZ; ++pz)
        for (int px = fromX; px <= toX; ++px)
        {
            const size_t index = size_t(px) + size_t(pz) * size_t(n);
            if (index >= details.m_Patches.size() || details.m_Patches[index].numberOfObjects.empty())
                continue;
            const bool near = px >= minX && px <= maxX && pz >= minZ && pz <= maxZ;
            for (int mode = 0; mode < kRenderModeCount; ++mode)
            {
                if (!drawMode[mode])
                    continue;
                CachedPatch& patch = GetOrBuildPatch(px, pz, mode, density);
                if (patch.empty || !near)
                {
                    patch.visible = false;
                    continue;
                }
                const AABB& local = patch.mesh->GetLocalAABB();
                const AABB world(local.center + m_TerrainPosition, local.extent);
                patch.visible = CalculateSqrDistancePointAABB(c, local) <= d2 && IntersectAABBPlanes(world, planes);
            }
        }

    // The shared properties: camera, distance, waving, and the camera's up and right taken
    // flat onto the view plane, so billboards face the camera without tilting.
    const Matrix4x4f& worldToCamera = camera.GetWorldToCameraMatrix();
    Vector3f up = worldToCamera.MultiplyVector3(Vector3f(0.0f, 1.0f, 0.0f));
    up.z = 0.0f;
    up = d::SafeNormal(camera.GetCameraToWorldMatrix().MultiplyVector3(up));
    const Vector3f forward = camera.GetGameObject().GetTransform().TransformDirection(Vector3f(0.0f, 0.0f, 1.0f));
    const Vector3f right = d::SafeNormal(Cross(-forward, up));
    // The tint is a gamma colour: linear in a linear project.
    ColorRGBAf tint = details.WavingGrassTint;
    if (GetActiveColorSpace() == 1)
        tint = ColorRGBAf(ShaderSheetGammaToLinear(tint.r), ShaderSheetGammaToLinear(tint.g),
                          ShaderSheetGammaToLinear(tint.b), tint.a);
    Matrix4x4f matrix;
    matrix.SetTranslate(m_TerrainPosition);
    ShaderPropertySheet properties(kMemTempAlloc);
    for (int mode = 0; mode < kRenderModeCount; ++mode)
    {
        if (!drawMode[mode] || m_Materials[mode] == nullptr)
            continue;
        properties.Clear(true);
        properties.SetFloat(terrainids::kDetailMaxDistanceSqr.index, d2);
        properties.SetVector(terrainids::kDetailCameraPosition.index, Vector4f(c.x, c.y, c.z, 1.0f / d2));
        properties.SetVector(terrainids::kDetailWaveAndDistance.index,
                             Vector4f(m_WaveTime, details.m_WavingGrassSpeed * 0.4f,
                                      mode == 1 ? 0.0f : details.m_WavingGrassAmount * 6.0f, d2));
        properties.SetVector(terrainids::kDetailWavingTint.index, Vector4f(tint.r, tint.g, tint.b, tint.a));
        properties.SetVector(terrainids::kDetailCameraUp.index, Vector4f(up.x, up.y, up.z, 0.0f));
        properties.SetVector(terrainids::kDetailCameraRight.index, Vector4f(right.x, right.y, right.z, 0.0f));
        for (auto& entry : m_Patches[mode])
        {
            CachedPatch& patch = entry.second;
            if (!patch.visible || patch.mesh == nullptr)
                continue;
            MeshIntermediateRenderer* renderer = CreateMeshIntermediateRenderer(
                matrix, patch.mesh, m_Materials[mode]->GetInstanceID(), layer, 0, true, 0, &camera);
            if (renderer == nullptr)
                continue;
            renderer->SetPropertyBlock(properties);
            renderer->SetLightmapIndex(m_LightmapIndices[0] == 0xFFFF ? -1 : int(m_LightmapIndices[0]), 0);
            renderer->SetLightmapIndex(m_LightmapIndices[1] == 0xFFFF ? -1 : int(m_LightmapIndices[1]), 1);
            renderer->SetLightmapScaleOffset(m_LightmapST[0], 0);
            renderer->SetLightmapScaleOffset(m_LightmapST[1], 1);
        }
    }

    if (nearOnly)
        for (PatchCache& cache : m_Patches)
            for (auto it = cache.begin(); it != cache.end();)
            {
                if (it->second.lastUsed < m_FrameCounter)
                {
                    d::DeleteMesh(it->second);
                    it = cache.erase(it);
                }
                else
                    ++it;
            }
}

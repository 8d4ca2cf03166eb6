#include "engine/graphics/textures/CustomRenderTextureUpdater.h"

#include <algorithm>
#include <cmath>
#include "engine/core/math/Vector2f.h"
#include "engine/core/math/Vector4f.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/renderloops/ImageFilters.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/ScriptMapper.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/textures/CustomRenderTexture.h"
#include "engine/graphics/textures/TextureCopy.h"
#include "engine/object/ClassTypes.h"
#include "engine/player/input/TimeManager.h"

namespace customrendertextureupdater_detail
{
CustomRenderTextureUpdater* g_Updater = nullptr;

bool Contains(const dynamic_array<CustomRenderTexture*>& list, const CustomRenderTexture* texture)
{
    return std::find(list.begin(), list.end(), texture) != list.end();
}

void Remove(dynamic_array<CustomRenderTexture*>& list, const CustomRenderTexture* texture)
{
    auto at = std::find(list.begin(), list.end(), texture);
    if (at != list.end())
        list.erase(at);
}

void AddOnce(dynamic_array<CustomRenderTexture*>& list, CustomRenderTexture* texture)
{
    if (!Contains(list, texture))
        list.push_back(texture);
}

// The depth a volume's slices are walked over: the stored depth comes from files, and no
// device makes a volume deeper than its largest texture size.
int32_t WalkedDepth(const CustomRenderTexture& t)
{
    const int32_t limit = GetGraphicsCaps().maxTextureSize > 0 ? GetGraphicsCaps().maxTextureSize : 2048;
    return std::clamp(t.GetVolumeDepth(), 0, limit);
}

int32_t SliceCountForInit(const CustomRenderTexture& t)
{
    if (t.GetDimension() == kTextureDimension2D)
        return 1;
    if (t.GetDimension() == kTextureDimensionCube)
        return 6;
    return WalkedDepth(t);
}

// Binds mip 0 of `target` at a slice: the cube face for a Cube, the depth slice for 3D.
void BindSlice(RenderTexture* target, int32_t dimension, int32_t slice)
{
    RenderTexture::SetActive(target, 0, dimension == kTextureDimensionCube ? slice : -1,
                             dimension == kTextureDimension3D ? slice : 0);
}

Vector4f Parameters(const CustomRenderTexture& t, int32_t slice)
{
    const float depth = float(std::max(t.GetVolumeDepth(), 1));
    return Vector4f(t.GetCurrentUpdateZoneSpace() == kCustomRenderTextureZonePixel ? 1.0f : 0.0f, float(slice) / depth,
                    t.GetDimension() == kTextureDimension3D ? 1.0f : 0.0f, 0.0f);
}

Vector4f Info(const CustomRenderTexture& t, int32_t slice)
{
    return Vector4f(float(t.GetWidth()), float(t.GetHeight()), float(t.GetVolumeDepth()), float(slice));
}

void Visit(CustomRenderTexture* t, const dynamic_array<CustomRenderTexture*>& list,
           dynamic_array<CustomRenderTexture*>& out, dynamic_array<CustomRenderTexture*>& visiting)
{
    if (Contains(out, t) || Contains(visiting, t))
        return; // placed already, or a cycle: the cycle keeps list order
    visiting.push_back(t);
    dynamic_array<int32_t> dependencies(kMemTempAlloc);
    t->CollectDependencies(dependencies);
    for (CustomRenderTexture* other : list)
        if (other != t && std::binary_search(dependencies.begin(), dependencies.end(), other->GetInstanceID()))
            Visit(other, list, out, visiting);
    visiting.pop_back();
    out.push_back(t);
}
} // namespace customrendertextureupdater_detail

CustomRenderTextureUpdater* GetCustomRenderTextureUpdaterPtr()
{
    return customrendertextureupdater_detail::g_Updater;
}

void CreateCustomRenderTextureUpdater()
{
    namespace d = customrendertextureupdater_detail;
    if (d::g_Updater == nullptr)
        d::g_Updater = QUARN_NEW(CustomRenderTextureUpdater, kMemRenderer)();
}

void DestroyCustomRenderTextureUpdater()
{
    namespace d = customrendertextureupdater_detail;
    if (d::g_Updater != nullptr)
        QUARN_DELETE(d::g_Updater, kMemRenderer);
    d::g_Updater = nullptr;
}

void UpdateCustomRenderTexturesFrameStep()
{
    CustomRenderTextureUpdater* updater = customrendertextureupdater_detail::g_Updater;
    if (updater != nullptr && GetGfxDevice() != nullptr)
        updater->Update(false);
}

CustomRenderTextureUpdater::CustomRenderTextureUpdater()
    : m_All(kMemRenderer), m_InitOnce(kMemRenderer), m_InitEveryFrame(kMemRenderer), m_UpdateEveryFrame(kMemRenderer),
      m_UpdateOnce(kMemRenderer), m_RefreshDependencies(kMemRenderer), m_LastUpdateOrder(kMemRenderer)
{
    FastPropertyName::Init(m_CentersID, "CustomRenderTextureCenters");
    FastPropertyName::Init(m_SizesAndRotationsID, "CustomRenderTextureSizesAndRotations");
    FastPropertyName::Init(m_PrimitiveIDsID, "CustomRenderTexturePrimitiveIDs");
    FastPropertyName::Init(m_ParametersID, "CustomRenderTextureParameters");
    FastPropertyName::Init(m_InfoID, "_CustomRenderTextureInfo");
    FastPropertyName::Init(m_SelfTexture2DID, "_SelfTexture2D");
    FastPropertyName::Init(m_SelfTexture3DID, "_SelfTexture3D");
    FastPropertyName::Init(m_SelfTextureCubeID, "_SelfTextureCube");
}

CustomRenderTextureUpdater::~CustomRenderTextureUpdater()
{
    if (Material* copy = CopyMaterial())
        DeleteObject(copy);
    m_CopyMaterialID = 0;
}

Material* CustomRenderTextureUpdater::CopyMaterial() const
{
    return PPtr<Material>(m_CopyMaterialID).Dereference();
}

bool CustomRenderTextureUpdater::IsRegistered(const CustomRenderTexture& texture) const
{
    return customrendertextureupdater_detail::Contains(m_All, &texture);
}

void CustomRenderTextureUpdater::GiveZoneArrays(CustomRenderTexture& texture)
{
    Material* material = texture.GetMaterial();
    if (material == nullptr)
        return;
    const Vector4f zeros[CustomRenderTexture::kMaxZonesPerBatch] = {};
    const float zeroFloats[CustomRenderTexture::kMaxZonesPerBatch] = {};
    material->SetVectorArray(m_CentersID, zeros, CustomRenderTexture::kMaxZonesPerBatch);
    material->SetVectorArray(m_SizesAndRotationsID, zeros, CustomRenderTexture::kMaxZonesPerBatch);
    material->SetFloatArray(m_PrimitiveIDsID, zeroFloats, CustomRenderTexture::kMaxZonesPerBatch);
}

void CustomRenderTextureUpdater::Register(CustomRenderTexture& texture)
{
    namespace d = customrendertextureupdater_detail;
    if (IsRegistered(texture))
        return;
    GiveZoneArrays(texture);
    Material* material = texture.GetMaterial();
    if (material != nullptr)
    {
        Shader* shader = material->GetShader();
        if (shader == nullptr || !shader->IsSupported())
        {
            material->BuildProperties();
            return;
        }
    }
    d::AddOnce(m_RefreshDependencies, &texture);
    m_All.push_back(&texture);
    Schedule(texture);
}

void CustomRenderTextureUpdater::Schedule(CustomRenderTexture& texture)
{
    namespace d = customrendertextureupdater_detail;
    d::Remove(m_InitOnce, &texture);
    d::Remove(m_InitEveryFrame, &texture);
    d::Remove(m_UpdateOnce, &texture);
    d::Remove(m_UpdateEveryFrame, &texture);
    if (texture.GetInitializationMode() == kCustomRenderTextureOnLoad)
        m_InitOnce.push_back(&texture);
    else if (texture.GetInitializationMode() == kCustomRenderTextureRealtime)
        m_InitEveryFrame.push_back(&texture);
    if (texture.GetUpdateMode() == kCustomRenderTextureOnLoad)
        m_UpdateOnce.push_back(&texture);
    else if (texture.GetUpdateMode() == kCustomRenderTextureRealtime)
    {
        m_UpdateEveryFrame.push_back(&texture);
        m_SortEveryFrame = true;
    }
}

void CustomRenderTextureUpdater::Unregister(CustomRenderTexture& texture)
{
    namespace d = customrendertextureupdater_detail;
    d::Remove(m_All, &texture);
    d::Remove(m_InitOnce, &texture);
    d::Remove(m_InitEveryFrame, &texture);
    d::Remove(m_UpdateEveryFrame, &texture);
    d::Remove(m_UpdateOnce, &texture);
    d::Remove(m_RefreshDependencies, &texture);
    texture.ClearDependencies();
    texture.ClearDependents();
}

void CustomRenderTextureUpdater::RequestInitialize(CustomRenderTexture& texture)
{
    if (texture.GetInitializationMode() == kCustomRenderTextureRealtime)
        return;
    customrendertextureupdater_detail::AddOnce(m_InitOnce, &texture);
}

void CustomRenderTextureUpdater::RequestUpdate(CustomRenderTexture& texture)
{
    if (texture.GetUpdateMode() == kCustomRenderTextureRealtime)
        return;
    customrendertextureupdater_detail::AddOnce(m_UpdateOnce, &texture);
}

void CustomRenderTextureUpdater::MakeResources()
{
    GfxDevice* device = GetGfxDevice();
    if (CopyMaterial() == nullptr)
    {
        ScriptMapper* mapper = GetScriptMapper();
        Shader* copy = mapper != nullptr ? mapper->FindShader("Hidden/BlitCopy") : nullptr;
        Material* made = copy != nullptr ? Material::CreateMaterial(copy, 61) : nullptr;
        m_CopyMaterialID = made != nullptr ? made->GetInstanceID() : 0;
    }
    if (m_DepthState == nullptr && device != nullptr)
    {
        // Depth never written and always passing.
        const GfxDepthState state = {0, 8};
        m_DepthState = device->CreateDepthState(state);
    }
    m_ResourcesMade = CopyMaterial() != nullptr && m_DepthState != nullptr;
}

void CustomRenderTextureUpdater::Restore()
{
    namespace d = customrendertextureupdater_detail;
    m_DepthState = nullptr;
    m_ResourcesMade = false;
    MakeResources();
    for (CustomRenderTexture* t : m_All)
    {
        GiveZoneArrays(*t);
        RequestInitialize(*t);
        if (t->GetUpdateMode() != kCustomRenderTextureRealtime)
            d::AddOnce(m_UpdateOnce, t);
    }
}

void CustomRenderTextureUpdater::SortByDependencies(dynamic_array<CustomRenderTexture*>& list)
{
    namespace d = customrendertextureupdater_detail;
    // Textures that read nothing first, in list order; each other texture after everything in
    // the list it reads. A comparison sort with the pairwise rule is not a strict ordering
    // (unrelated textures compare "before" both ways), which a sort may not be given.
    dynamic_array<CustomRenderTexture*> out(kMemTempAlloc);
    dynamic_array<CustomRenderTexture*> visiting(kMemTempAlloc);
    for (CustomRenderTexture* t : list)
        if (t->GetDependencies().empty())
            out.push_back(t);
    for (CustomRenderTexture* t : list)
        d::Visit(t, list, out, visiting);
    for (size_t i = 0; i < list.size(); ++i)
        list[i] = out[i];
}

void CustomRenderTextureUpdater::CollectUpdateSlices(CustomRenderTexture& texture, dynamic_array<int32_t>& out)
{
    out.clear();
    const int32_t dimension = texture.GetDimension();
    if (dimension == kTextureDimensionCube)
    {
        for (int32_t face = 0; face < 6; ++face)
            if ((texture.GetCubemapFaceMask() & (1u << face)) != 0)
                out.push_back(face);
        return;
    }
    if (dimension != kTextureDimension3D)
    {
        out.push_back(0);
        return;
    }
    const int32_t depth = customrendertextureupdater_detail::WalkedDepth(texture);
    if (depth <= 0)
        return;
    int32_t first = 0, end = depth;
    const dynamic_array<UpdateZoneInfo>& zones = texture.GetUpdateZones();
    if (!zones.empty())
    {
        const float scale = texture.GetCurrentUpdateZoneSpace() == kCustomRenderTextureZonePixel ? 1.0f : float(depth);
        bool any = false;
        for (const UpdateZoneInfo& z : zones)
        {
            const float low = z.updateZoneCenter.z - z.updateZoneSize.z * 0.5f;
            const float high = low + z.updateZoneSize.z;
            // Truncated toward zero, then kept inside the volume: a zone outside it must not
            // name a slice the target does not have.
            const double lowSlice = double(low * scale), highSlice = double(high * scale);
            if (std::isnan(lowSlice) || std::isnan(highSlice))
                continue; // a zone without a place covers no slice
            const int32_t a = int32_t(std::clamp(lowSlice, -1.0, double(depth) + 1.0));
            const int32_t b = int32_t(std::clamp(highSlice, -1.0, double(depth) + 1.0));
            first = any ? std::min(first, a) : a;
            end = any ? std::max(end, b) : b;
            any = true;
        }
        if (!any)
            first = end = 0;
        first = std::clamp(first, 0, depth);
        end = std::clamp(end, 0, depth);
    }
    for (int32_t i = first; i < end; ++i)
        out.push_back(i);
}

void CustomRenderTextureUpdater::Update(bool force)
{
    TimeManager* time = GetTimeManagerPtr();
    const int32_t frame = time != nullptr ? time->GetFrameCount() : 0;
    if (frame == m_LastFrame && !force)
        return;
    m_LastFrame = frame;
    m_LastUpdateOrder.clear();
    if (!m_ResourcesMade)
        MakeResources();
    for (CustomRenderTexture* t : m_RefreshDependencies)
        t->RefreshDependencies();
    m_RefreshDependencies.clear();
    const float delta = time != nullptr ? time->GetDeltaTime() : 0.0f;
    for (CustomRenderTexture* t : m_All)
    {
        t->SetTimeSinceUpdate(t->GetTimeSinceUpdate() + delta);
        if (!t->IsCreated())
            t->Create();
        t->RebuildZoneArrays();
        t->SyncSecondBuffer();
        if (t->MaterialsChanged())
        {
            t->RefreshDependencies();
            if (t->GetUpdateMode() != kCustomRenderTextureRealtime)
                customrendertextureupdater_detail::AddOnce(m_UpdateOnce, t);
        }
    }
    InitializeList(m_InitOnce);
    InitializeList(m_InitEveryFrame);
    SortByDependencies(m_UpdateOnce);
    UpdateList(m_UpdateOnce);
    if (m_SortEveryFrame)
        SortByDependencies(m_UpdateEveryFrame);
    UpdateList(m_UpdateEveryFrame);
    m_UpdateOnce.clear();
    m_InitOnce.clear();
    m_SortEveryFrame = false;
}

void CustomRenderTextureUpdater::InitializeList(dynamic_array<CustomRenderTexture*>& list)
{
    namespace d = customrendertextureupdater_detail;
    if (list.empty())
        return;
    RenderTexture* previous = RenderTexture::GetActive(0);
    for (CustomRenderTexture* t : list)
    {
        // A texture the device refused to create is not drawn into.
        if (!t->IsCreated())
            continue;
        m_LastUpdateOrder.push_back(t->GetInstanceID());
        const int32_t slices = d::SliceCountForInit(*t);
        RenderTexture* second = t->GetDoubleBuffered() ? t->GetSecondBuffer() : nullptr;
        for (int32_t i = 0; i < slices; ++i)
        {
            d::BindSlice(second != nullptr ? second : t, t->GetDimension(), i);
            InitializeSlice(*t, i);
            if (second != nullptr)
            {
                d::BindSlice(t, t->GetDimension(), i);
                InitializeSlice(*t, i);
            }
        }
    }
    RenderTexture::SetActive(previous, 0, -1, 0);
}

void CustomRenderTextureUpdater::InitializeSlice(CustomRenderTexture& t, int32_t slice)
{
    namespace d = customrendertextureupdater_detail;
    GlobalShaderState* state = GlobalShaderState::Get();
    Material* init = t.GetInitializationMaterial();
    if (t.GetInitializationSource() == kCustomRenderTextureInitMaterial && init != nullptr)
    {
        if (state == nullptr)
            return;
        init->SetColor(m_ParametersID, d::Parameters(t, slice));
        init->SetColor(m_InfoID, d::Info(t, slice));
        ImageFilters::Blit(*state, nullptr, nullptr, 0, *init, -1, 0, Vector2f(1.0f, 1.0f), Vector2f(0.0f, 0.0f));
        return;
    }
    Texture* initTexture = t.GetInitializationTexture();
    Material* copy = CopyMaterial();
    if (initTexture != nullptr && copy != nullptr && state != nullptr)
    {
        const ColorRGBAf& c = t.GetInitializationColor();
        copy->SetColor(FastPropertyName::FromName("_Color"), Vector4f(c.r, c.g, c.b, c.a));
        copy->SetTexture(FastPropertyName::FromName("_MainTex"), initTexture);
        ImageFilters::Blit(*state, nullptr, nullptr, 0, *copy, -1, 0, Vector2f(1.0f, 1.0f), Vector2f(0.0f, 0.0f));
        return;
    }
    if (GfxDevice* device = GetGfxDevice())
    {
        const ColorRGBAf& c = t.GetInitializationColor();
        const float color[4] = {c.r, c.g, c.b, c.a};
        device->Clear(1, color, 1.0f, 0);
    }
}

void CustomRenderTextureUpdater::UpdateList(dynamic_array<CustomRenderTexture*>& list)
{
    namespace d = customrendertextureupdater_detail;
    if (list.empty())
        return;
    RenderTexture* previous = RenderTexture::GetActive(0);
    dynamic_array<int32_t> slices(kMemTempAlloc);
    for (CustomRenderTexture* t : list)
    {
        if (!t->IsCreated())
            continue;
        if (t->GetUpdateMode() == kCustomRenderTextureRealtime && t->GetUpdatePeriod() > t->GetTimeSinceUpdate())
            continue;
        t->SetTimeSinceUpdate(0.0f);
        m_LastUpdateOrder.push_back(t->GetInstanceID());
        RenderTexture* second = t->GetDoubleBuffered() ? t->GetSecondBuffer() : nullptr;
        if (second != nullptr)
            CopyTexture(second, t);
        CollectUpdateSlices(*t, slices);
        for (int32_t slice : slices)
        {
            d::BindSlice(second != nullptr ? second : t, t->GetDimension(), slice);
            DrawUpdate(*t, slice);
        }
    }
    RenderTexture::SetActive(previous, 0, -1, 0);
}

void CustomRenderTextureUpdater::DrawUpdate(CustomRenderTexture& t, int32_t slice)
{
    namespace d = customrendertextureupdater_detail;
    Material* material = t.GetMaterial();
    GfxDevice* device = GetGfxDevice();
    GlobalShaderState* state = GlobalShaderState::Get();
    if (material == nullptr || device == nullptr || state == nullptr)
        return;
    device->SetViewport(RectInt{0, 0, t.GetWidth(), t.GetHeight()});
    material->SetColor(m_InfoID, d::Info(t, slice));
    material->SetColor(m_ParametersID, d::Parameters(t, slice));
    const bool doubled = t.GetDoubleBuffered();
    const int32_t dimension = t.GetDimension();
    material->SetTexture(m_SelfTexture2DID, doubled && dimension == kTextureDimension2D ? &t : nullptr);
    material->SetTexture(m_SelfTexture3DID, doubled && dimension == kTextureDimension3D ? &t : nullptr);
    material->SetTexture(m_SelfTextureCubeID, doubled && dimension == kTextureDimensionCube ? &t : nullptr);
    if (m_DepthState != nullptr)
        device->SetDepthState(m_DepthState);
    const dynamic_array<CustomRenderTextureBatch>& batches = t.GetUpdateBatches();
    const dynamic_array<Vector4f>& centers = t.GetZoneCenters();
    const dynamic_array<Vector4f>& sizes = t.GetZoneSizesAndRotations();
    const dynamic_array<float>& ids = t.GetZonePrimitiveIDs();
    size_t first = 0;
    for (size_t b = 0; b < batches.size(); ++b)
    {
        const CustomRenderTextureBatch& batch = batches[b];
        const size_t count = size_t(std::max(batch.zoneCount, 0));
        if (first + count > centers.size())
            break;
        if (b > 0 && batch.needsSwap && doubled && t.GetSecondBuffer() != nullptr)
            CopyTexture(t.GetSecondBuffer(), &t);
        const int32_t pass = batch.passIndex == -1 ? int32_t(t.GetShaderPass()) : batch.passIndex;
        material->SetVectorArray(m_CentersID, centers.data() + first, int(count));
        material->SetVectorArray(m_SizesAndRotationsID, sizes.data() + first, int(count));
        material->SetFloatArray(m_PrimitiveIDsID, ids.data() + first, int(count));
        if (pass >= 0 && pass < material->GetPassCount())
        {
            material->SetPass(pass, *state);
            device->DrawWithoutVertexBuffers(0, int(6 * count), 1);
        }
        first += count;
    }
}

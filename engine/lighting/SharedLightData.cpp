#include "engine/lighting/SharedLightData.h"
#include <algorithm>
#include <cmath>
#include "engine/core/log/Log.h"
#include "engine/core/math/ColorUtility.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/settings/GraphicsSettings.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/graphics/textures/TextureDecodeValues.h"
#include "engine/lighting/LightingColor.h"
#include "engine/lighting/LightingServices.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/transform/Transform.h"

namespace sharedlightdata_detail
{
const float kFalloffSampleDistances[13] = {0.68138516f, 0.5345225f, 0.44320264f, 0.37796447f, 0.32732683f,
                                           0.2857143f,  0.25f,      0.2182179f,  0.18898223f, 0.1611646f,
                                           0.13363062f, 0.10482848f, 0.071428575f};
const float kPi = 3.14159265358979323846f;

bool IsCubemap(const Object* object)
{
    return object != nullptr && object->GetTypeRecord() == &TypeStorage::Cubemap;
}

Texture* ResolveTexture(int32_t instanceID)
{
    return PPtr<Texture>(instanceID).Dereference();
}

float ClampFloat(float v, float lo, float hi)
{
    // NaN fails both comparisons and ends at the lower bound.
    if (!(v >= lo))
        return lo;
    return v > hi ? hi : v;
}

float AtLeast(float v, float lo)
{
    return v >= lo ? v : lo;
}
} // namespace sharedlightdata_detail

namespace SharedLightDataDetail
{
void QuarnInputLightFalloffTable::ReleasePayload()
{
    if (table != nullptr)
        QUARN_FREE(label, table);
    table = nullptr;
}

QuarnInputLightFalloffTable::~QuarnInputLightFalloffTable()
{
    ReleasePayload();
}

void QuarnInputLightFalloffTable::Release()
{
    // acq_rel: the last holder sees every other holder's use before it frees.
    if (refCount.fetch_sub(1, std::memory_order_acq_rel) - 1 < 1)
    {
        ReleasePayload();
    }
}

QuarnInputLightFalloffTable* CreateFalloffTable(MemLabelId label, float entry15)
{
    QuarnInputLightFalloffTable* holder = QUARN_NEW(QuarnInputLightFalloffTable, label)();
    holder->label = label;
    holder->table = static_cast<float*>(QUARN_MALLOC(label, sizeof(float) * 16));
    holder->table[0] = 0.0f;
    holder->table[1] = 0.0f;
    for (int i = 2; i <= 14; ++i)
    {
        const float x = sharedlightdata_detail::kFalloffSampleDistances[i - 2];
        holder->table[i] = LightAttenuation(x * x);
    }
    holder->table[15] = entry15;
    return holder;
}
} // namespace SharedLightDataDetail

float LightAttenuation(float d2)
{
    const float kFadeStart = 0.64000005f;
    if (!(d2 <= 1.0f))
        return 0.0f;
    const float a = 1.0f / (1.0f + 25.0f * d2);
    if (d2 < kFadeStart)
        return a;
    return a * (1.0f - (d2 - kFadeStart) / 0.35999995f);
}

// ---- render events ----

LightRenderEvents::LightRenderEvents(MemLabelId label)
    : m_Buffers{dynamic_array<void*>(label), dynamic_array<void*>(label), dynamic_array<void*>(label),
                dynamic_array<void*>(label), dynamic_array<void*>(label), dynamic_array<void*>(label)},
      m_Masks{dynamic_array<uint32_t>(label), dynamic_array<uint32_t>(label), dynamic_array<uint32_t>(label),
              dynamic_array<uint32_t>(label), dynamic_array<uint32_t>(label), dynamic_array<uint32_t>(label)}
{
}

LightRenderEvents::LightRenderEvents(MemLabelId label, const LightRenderEvents& source) : LightRenderEvents(label)
{
    const LightingServices& s = GetLightingServices();
    for (int e = 0; e < kLightEventCount; ++e)
    {
        for (size_t i = 0; i < source.m_Buffers[e].size(); ++i)
        {
            void* buffer = source.m_Buffers[e][i];
            if (s.retainCommandBuffer != nullptr)
                s.retainCommandBuffer(buffer);
            m_Buffers[e].push_back(buffer);
            m_Masks[e].push_back(source.m_Masks[e][i]);
        }
    }
}

LightRenderEvents::~LightRenderEvents()
{
    ClearAll();
}

void LightRenderEvents::Add(int event, void* buffer, uint32_t mask)
{
    if (event < 0 || event >= kLightEventCount || buffer == nullptr)
        return;
    const LightingServices& s = GetLightingServices();
    if (s.retainCommandBuffer != nullptr)
        s.retainCommandBuffer(buffer);
    m_Buffers[event].push_back(buffer);
    m_Masks[event].push_back(mask);
}

void LightRenderEvents::Remove(int event, void* buffer)
{
    if (event < 0 || event >= kLightEventCount)
        return;
    const LightingServices& s = GetLightingServices();
    dynamic_array<void*>& buffers = m_Buffers[event];
    dynamic_array<uint32_t>& masks = m_Masks[event];
    for (size_t i = 0; i < buffers.size();)
    {
        if (buffers[i] == buffer)
        {
            buffers.erase(buffers.begin() + i);
            masks.erase(masks.begin() + i);
            if (s.releaseCommandBuffer != nullptr)
                s.releaseCommandBuffer(buffer);
        }
        else
            ++i;
    }
}

void LightRenderEvents::Clear(int event)
{
    if (event < 0 || event >= kLightEventCount)
        return;
    const LightingServices& s = GetLightingServices();
    if (s.releaseCommandBuffer != nullptr)
        for (void* buffer : m_Buffers[event])
            s.releaseCommandBuffer(buffer);
    m_Buffers[event].clear();
    m_Masks[event].clear();
}

void LightRenderEvents::ClearAll()
{
    for (int e = 0; e < kLightEventCount; ++e)
        Clear(e);
}

int LightRenderEvents::GetTotalCount() const
{
    size_t n = 0;
    for (int e = 0; e < kLightEventCount; ++e)
        n += m_Buffers[e].size();
    return int(n);
}

// ---- the record ----

SharedLightData::SharedLightData(MemLabelId label) : memLabel(label), renderEvents(label)
{
    localToWorld.SetIdentity();
    worldToLocal.SetIdentity();
}

SharedLightData::SharedLightData(MemLabelId label, const SharedLightData& s)
    : memLabel(label), ownerInstanceID(s.ownerInstanceID), m_Color(s.m_Color), m_CullingMask(s.m_CullingMask),
      m_Type(s.m_Type), m_Intensity(s.m_Intensity), m_Range(s.m_Range), m_AreaSize(s.m_AreaSize),
      m_SpotAngle(s.m_SpotAngle), m_CookieSize(s.m_CookieSize), cotHalfSpotAngle(s.cotHalfSpotAngle),
      invCosHalfSpotAngle(s.invCosHalfSpotAngle), m_RenderMode(s.m_RenderMode), m_BakingOutput(s.m_BakingOutput),
      m_Lightmapping(s.m_Lightmapping), hasCookie(s.hasCookie), m_DrawHalo(s.m_DrawHalo), m_Cookie(s.m_Cookie),
      cookieInfo(s.cookieInfo), m_ColorTemperature(s.m_ColorTemperature),
      m_UseColorTemperature(s.m_UseColorTemperature), m_Shadows(s.m_Shadows), renderParams(s.renderParams),
      finalColor(s.finalColor), areaRange(s.areaRange), renderEvents(label, s.renderEvents),
      localToWorld(s.localToWorld), worldToLocal(s.worldToLocal), m_BounceIntensity(s.m_BounceIntensity),
      falloffTable(s.falloffTable)
{
    if (falloffTable != nullptr)
        falloffTable->AddRef();
}

SharedLightData::~SharedLightData()
{
    if (falloffTable != nullptr)
        falloffTable->Release();
    falloffTable = nullptr;
}

SharedLightData* SharedLightData::Create(MemLabelId label)
{
    return QUARN_NEW(SharedLightData, label)(label);
}

SharedLightData* SharedLightData::CreateCopy(const SharedLightData& source)
{
    return QUARN_NEW(SharedLightData, source.memLabel)(source.memLabel, source);
}

void SharedLightData::Release() const
{
    // acq_rel: the last holder sees every other holder's use before it deletes.
    if (refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        SharedLightData* self = const_cast<SharedLightData*>(this);
        const MemLabelId label = memLabel;
        QUARN_DELETE(self, label);
    }
}

void SharedLightData::ResetToDefaults()
{
    m_Type = kLightPoint;
    m_Color = ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
    m_Intensity = 1.0f;
    m_Range = 10.0f;
    m_SpotAngle = 30.0f;
    m_CookieSize = 10.0f;
    m_Shadows = ShadowSettings();
    m_DrawHalo = 0;
    m_RenderMode = 0;
    m_CullingMask = 0xFFFFFFFFu;
    m_Lightmapping = 4;
    m_AreaSize = Vector2f(1.0f, 1.0f);
    m_BounceIntensity = 1.0f;
    m_ColorTemperature = 6570.0f;
    m_UseColorTemperature = 0;
    cotHalfSpotAngle = 3.7320507f;
    invCosHalfSpotAngle = 1.0352762f;
    finalColor = ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
    areaRange = 7.0533681f;
    hasCookie = 0;
    cookieInfo.textureID = 0;
    RetakeFalloffTable();
}

void SharedLightData::Validate()
{
    namespace d = sharedlightdata_detail;
    // Types outside 0..3 are clamped (values from files are never used as indices).
    if (!(m_Type >= kLightSpot && m_Type <= kLightArea))
        m_Type = m_Type < kLightSpot ? kLightSpot : kLightArea;
    if (m_Cookie != 0)
    {
        Texture* cookie = d::ResolveTexture(m_Cookie);
        if (cookie != nullptr)
        {
            const bool cube = d::IsCubemap(cookie);
            if (m_Type == kLightPoint && !cube)
                SetCookie(nullptr);
            else if (m_Type != kLightPoint && cube)
                SetCookie(nullptr);
            else if (m_Type == kLightSpot && cookie->GetDataWidth() != cookie->GetDataHeight())
            {
                ErrorStringObject("Spotlight cookies must be square (width and height must be equal)", ownerInstanceID);
                SetCookie(nullptr);
            }
        }
    }
    if (m_Lightmapping != 1 && m_Lightmapping != 2 && m_Lightmapping != 4)
        m_Lightmapping = 4;
    if (m_Type == kLightArea)
        m_Lightmapping = 2;
    m_Range = d::AtLeast(m_Range, 0.0f);
    m_Intensity = d::AtLeast(m_Intensity, 0.0f);
    m_AreaSize.x = d::AtLeast(m_AreaSize.x, 0.0f);
    m_AreaSize.y = d::AtLeast(m_AreaSize.y, 0.0f);
    m_CookieSize = d::AtLeast(m_CookieSize, 0.0f);
    m_BounceIntensity = d::AtLeast(m_BounceIntensity, 0.0f);
    m_SpotAngle = d::ClampFloat(m_SpotAngle, 1.0f, 179.0f);
    m_Shadows.m_Strength = d::ClampFloat(m_Shadows.m_Strength, 0.0f, 1.0f);
    m_Shadows.m_Bias = d::ClampFloat(m_Shadows.m_Bias, 0.0f, 10.0f);
    m_Shadows.m_NormalBias = d::ClampFloat(m_Shadows.m_NormalBias, 0.0f, 3.0f);
    const float nearCap = std::min(m_Shadows.m_NearPlane, 10.0f);
    m_Shadows.m_NearPlane = std::max(std::min(0.01f * m_Range, 0.1f), nearCap == nearCap ? nearCap : 0.0f);
}

void SharedLightData::ComputeDerivedValues()
{
    // 1. Final colour.
    const GraphicsSettings* graphics = GetGraphicsSettingsPtr();
    const float intensity = m_Intensity;
    if (graphics != nullptr && graphics->GetLightsUseLinearIntensity())
    {
        ColorRGBAf filter(1.0f, 1.0f, 1.0f, 1.0f);
        if (m_UseColorTemperature)
            filter = KelvinToColor(m_ColorTemperature);
        finalColor = ColorRGBAf(filter.r * LightingGammaToLinear(m_Color.r) * intensity,
                                filter.g * LightingGammaToLinear(m_Color.g) * intensity,
                                filter.b * LightingGammaToLinear(m_Color.b) * intensity,
                                filter.a * m_Color.a * intensity);
    }
    else
    {
        finalColor = ColorRGBAf(LightingGammaToLinear(m_Color.r * intensity),
                                LightingGammaToLinear(m_Color.g * intensity),
                                LightingGammaToLinear(m_Color.b * intensity), m_Color.a * intensity);
    }

    // 2. Spot terms.
    const float h = m_SpotAngle * 0.5f / 360.0f * 2.0f * sharedlightdata_detail::kPi;
    cotHalfSpotAngle = std::cos(h) / std::sin(h);
    invCosHalfSpotAngle = 1.0f / std::cos(h);

    // 3. Render parameters.
    LightRenderParams& p = renderParams;
    p.color = LightingActiveColorSpace() == 0 ? LightingLinearToGammaRGB(finalColor) : finalColor;
    const Vector3f position = localToWorld.GetPosition();
    const Vector3f forward = localToWorld.GetAxisZ();
    switch (m_Type)
    {
    case kLightSpot:
        p.positionOrDirection = Vector4f(position.x, position.y, position.z, 1.0f);
        p.spotDirection = Vector4f(forward.x, forward.y, forward.z, 0.0f);
        p.range = m_Range;
        p.attenuation = 25.0f / (m_Range * m_Range);
        p.spotAngle = m_SpotAngle;
        break;
    case kLightDirectional:
        p.positionOrDirection = Vector4f(forward.x, forward.y, forward.z, 0.0f);
        p.spotDirection = Vector4f(1.0f, 0.0f, 0.0f, 0.0f);
        p.range = m_Range;
        p.attenuation = 0.0f;
        p.spotAngle = -1.0f;
        break;
    case kLightPoint:
        p.positionOrDirection = Vector4f(position.x, position.y, position.z, 1.0f);
        p.spotDirection = Vector4f(1.0f, 0.0f, 0.0f, 0.0f);
        p.range = m_Range;
        p.attenuation = 25.0f / (m_Range * m_Range);
        p.spotAngle = -1.0f;
        break;
    case kLightArea:
        break;
    default:
        ErrorStringObject("Unsupported light type", ownerInstanceID);
        p.range = m_Range;
        break;
    }
    p.type = m_Type;

    // 4. Area range. Below an intensity of 0.005 the square root would be of a negative number:
    // the range is 0 there (the light reaches nothing).
    const float reach = m_Intensity / 0.005f - 1.0f;
    areaRange = (reach > 0.0f ? std::sqrt(reach) : 0.0f) * 0.5f * std::max(m_AreaSize.x, m_AreaSize.y);
    if (m_Type == kLightArea)
        p.range = areaRange;
}

void SharedLightData::UpdateMatrices(const Transform& transform)
{
    Vector3f position;
    Quaternionf rotation;
    transform.GetPositionAndRotation(position, rotation);
    localToWorld.SetTR(position, rotation);
    worldToLocal.SetTRInverse(position, rotation);
}

void SharedLightData::SetCookie(Texture* texture)
{
    m_Cookie = texture != nullptr ? texture->GetInstanceID() : 0;
    UpdateCookieInfo();
}

void SharedLightData::UpdateCookieInfo()
{
    Texture* texture = sharedlightdata_detail::ResolveTexture(m_Cookie);
    if (texture == nullptr)
    {
        cookieInfo.textureID = 0;
        return;
    }
    cookieInfo.textureID = int32_t(texture->GetTextureID());
    cookieInfo.kindA = texture->GetDimension();
    cookieInfo.kindB = texture->GetShadowSamplingMode();
    cookieInfo.propertyA = texture->GetUsageMode();
    cookieInfo.propertyB = texture->GetStoredColorSpace();
    cookieInfo.width = texture->GetDeviceWidth();
    cookieInfo.height = texture->GetDeviceHeight();
    const int linear = LightingActiveColorSpace();
    cookieInfo.decodeValues =
        GetTextureDecodeValues(texture->GetUsageMode(), linear == 1 ? texture->GetStoredColorSpace() : 0);
}

void SharedLightData::RetakeFalloffTable()
{
    const LightingServices& s = GetLightingServices();
    if (s.getFalloffTable == nullptr)
        return;
    QuarnInputLightFalloffTable* table = s.getFalloffTable();
    if (table == nullptr)
        return;
    table->AddRef();
    if (falloffTable != nullptr)
        falloffTable->Release();
    falloffTable = table;
}

int32_t SharedLightData::GetBakeMask() const
{
    if (m_Type == kLightArea)
        return kLightBakedMask;
    return m_BakingOutput.lightmappingMask != 0 ? m_BakingOutput.lightmappingMask : int32_t(kLightRealtimeMask);
}

int32_t SharedLightData::GetBakingState() const
{
    if (m_Type == kLightArea)
        return 2;
    const int32_t mask = GetBakeMask();
    // Bit 0 is the real-time part, bit 1 the baked part, bit 2 the mixed one. A mask with the
    // real-time bit and a baked or mixed bit lights in real time over baked light: mixed.
    // Answering real-time there would drop it from every mixed-light path.
    if (mask & 1)
        return (mask & 6) != 0 ? 1 : 0;
    if ((mask & 2) == 0)
        return (mask >> 2) & 1;
    return 2;
}

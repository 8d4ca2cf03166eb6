#include "engine/lighting/Light.h"

#include <algorithm>
#include <cmath>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/lighting/LightAnimationBindings.h"
#include "engine/lighting/LightManager.h"
#include "engine/lighting/LightingColor.h"
#include "engine/lighting/LightingServices.h"
#include "engine/lighting/RenderSettings.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/TypeTreeReadTransfer.h"
#include "engine/object/transform/Transform.h"

namespace light_detail
{
Object* ProduceLight(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) Light(label);
}

float HaloStrength()
{
    RenderSettings* settings = GetRenderSettings();
    return settings != nullptr ? settings->GetHaloStrength() : 0.5f;
}
} // namespace light_detail

Light::Light(MemLabelId label) : Behaviour(label), m_LightData(SharedLightData::Create(label)) {}

Light::~Light()
{
    // A light deleted without its clean-up still gives its record back.
    if (m_LightData != nullptr)
        m_LightData->Release();
    m_LightData = nullptr;
}

const Type* Light::GetTypeRecord() const
{
    return &TypeStorage::Light;
}

const Type* Light::GetTypeStatic()
{
    return &TypeStorage::Light;
}

void Light::InitializeClass()
{
    if (!GetFieldRenames().Contains("Light", "m_BounceIntensity", "m_IndirectIntensity"))
        RegisterFieldRename("Light", "m_IndirectIntensity", "m_BounceIntensity");
    InitializeLightAnimationBindings();
}

void Light::CleanupClass()
{
    CleanupLightAnimationBindings();
}

void RegisterLightClass()
{
    ClassImplementation implementation;
    implementation.factory = light_detail::ProduceLight;
    implementation.size = int32_t(sizeof(Light));
    implementation.initializeClass = &Light::InitializeClass;
    implementation.cleanupClass = &Light::CleanupClass;
    SetClassImplementation(TypeStorage::Light, implementation);
}

void Light::CleanupBeforeDestroy()
{
    if (m_LightData != nullptr)
    {
        // A record a job still holds keeps its buffers until the job drops it; only the
        // light's own record is emptied here.
        if (m_LightData->GetRefCount() == 1)
            m_LightData->renderEvents.ClearAll();
        m_LightData->Release();
        m_LightData = nullptr;
    }
    Behaviour::CleanupBeforeDestroy();
}

void Light::MakeDataUnique()
{
    if (m_LightData->GetRefCount() == 1)
        return;
    SharedLightData* copy = QUARN_NEW(SharedLightData, GetMemoryLabel())(GetMemoryLabel(), *m_LightData);
    SharedLightData* old = m_LightData;
    m_LightData = copy;
    old->Release();
}

void Light::PostLoad(int mode)
{
    Behaviour::PostLoad(mode);
    MakeDataUnique();
    Data().ownerInstanceID = GetInstanceID();
    if ((mode & 1) == 0 && IsLiveForRegistration())
        Data().UpdateMatrices(GetGameObject().GetTransform());
    RefreshDerivedState();
    Data().UpdateCookieInfo();
}

void Light::CheckConsistency()
{
    Behaviour::CheckConsistency();
    MakeDataUnique();
    Data().Validate();
}

void Light::Reset()
{
    Behaviour::Reset();
    MakeDataUnique();
    Data().ResetToDefaults();
}

bool Light::IsLiveForRegistration() const
{
    const GameObject* go = GetGameObjectPtr();
    return go != nullptr && go->IsActive() && GetEnabled();
}

void Light::AddToManager()
{
    MakeDataUnique();
    if (GetGameObjectPtr() != nullptr && GetGameObject().QueryTransform() != nullptr)
        Data().UpdateMatrices(GetGameObject().GetTransform());
    if (LightManager* manager = GetLightManager())
        manager->Add(*this);
    SyncHaloRegistration();
    SyncFlareRegistration();
}

void Light::RemoveFromManager()
{
    if (LightManager* manager = GetLightManager())
        manager->Remove(*this);
    const LightingServices& s = GetLightingServices();
    if (m_HaloHandle != 0)
    {
        if (s.removeHalo != nullptr)
            s.removeHalo(m_HaloHandle);
        m_HaloHandle = 0;
    }
    if (m_FlareHandle != -1)
    {
        if (s.removeFlare != nullptr)
            s.removeFlare(m_FlareHandle);
        m_FlareHandle = -1;
    }
}

void Light::SyncMatricesFromTransform()
{
    MakeDataUnique();
    if (GetGameObjectPtr() != nullptr && GetGameObject().QueryTransform() != nullptr)
        Data().UpdateMatrices(GetGameObject().GetTransform());
    Data().ComputeDerivedValues();
}

void Light::RefreshDerivedState()
{
    MakeDataUnique();
    Data().hasCookie = GetCookie() != nullptr ? 1 : 0;
    Data().ComputeDerivedValues();
    SyncHaloRegistration();
    SyncFlareRegistration();
}

void Light::SyncHaloRegistration()
{
    const LightingServices& s = GetLightingServices();
    if (m_LightData->m_DrawHalo && IsLiveForRegistration())
    {
        const float strength = light_detail::HaloStrength();
        if (m_HaloHandle == 0)
        {
            m_HaloHandle = s.addHalo != nullptr ? s.addHalo() : 0;
            if (m_HaloHandle == 0)
                return;
        }
        ColorRGBAf c = m_LightData->renderParams.color;
        if (LightingActiveColorSpace() == 1)
            c = LightingLinearToGammaRGB(c);
        const float k = LightingLinearToGamma(strength);
        const ColorRGBA32 color(ColorRGBAf(k * c.r, k * c.g, k * c.b, k * c.a));
        float size = strength * m_LightData->m_Range;
        if (m_LightData->m_Type == kLightArea)
            size = strength * std::max(m_LightData->m_AreaSize.x, m_LightData->m_AreaSize.y);
        const uint32_t layerBit = 1u << (GetGameObject().GetLayer() % 32);
        if (s.updateHalo != nullptr)
            s.updateHalo(m_HaloHandle, GetGameObject().QueryTransform(), color, layerBit, this, size);
    }
    else if (m_HaloHandle != 0)
    {
        if (s.removeHalo != nullptr)
            s.removeHalo(m_HaloHandle);
        m_HaloHandle = 0;
    }
}

void Light::SyncFlareRegistration()
{
    const LightingServices& s = GetLightingServices();
    if (GetFlare() != nullptr && IsLiveForRegistration())
    {
        if (LightManager* manager = GetLightManager())
            manager->EnsureSynced(*this);
        if (m_FlareHandle == -1)
            m_FlareHandle = s.addFlare != nullptr ? s.addFlare() : -1;
        if (m_FlareHandle == -1)
            return;
        ColorRGBAf c = m_LightData->renderParams.color;
        if (LightingActiveColorSpace() == 1)
            c = LightingLinearToGammaRGB(c);
        RenderSettings* settings = GetRenderSettings();
        const float brightness = settings != nullptr ? settings->GetFlareStrength() : 1.0f;
        const float fadeSpeed = settings != nullptr ? settings->GetFlareFadeSpeed() : 3.0f;
        const uint32_t layerBit = 1u << (GetGameObject().GetLayer() % 32);
        if (s.updateFlare != nullptr)
            s.updateFlare(m_FlareHandle, m_Flare, GetGameObject().QueryTransform(),
                          m_LightData->m_Type == kLightDirectional, c, layerBit, 6, brightness, fadeSpeed);
    }
    else if (m_FlareHandle != -1)
    {
        if (s.removeFlare != nullptr)
            s.removeFlare(m_FlareHandle);
        m_FlareHandle = -1;
    }
}

// ---- settings ----

void Light::SetType(int32_t type)
{
    // As a loaded record's: a type outside the four is clamped, so no stored type is unknown.
    if (!(type >= kLightSpot && type <= kLightArea))
        type = type < kLightSpot ? kLightSpot : kLightArea;
    MakeDataUnique();
    Data().m_Type = type;
    if (type == kLightArea)
        Data().m_Lightmapping = 2;
    RefreshDerivedState();
}

void Light::SetColor(const ColorRGBAf& color)
{
    MakeDataUnique();
    Data().m_Color = color;
    RefreshDerivedState();
}

void Light::SetColorChannel(int channel, float value)
{
    if (channel < 0 || channel > 3)
        return;
    MakeDataUnique();
    Data().m_Color[channel] = value;
    RefreshDerivedState();
}

void Light::SetIntensity(float intensity)
{
    MakeDataUnique();
    Data().m_Intensity = intensity > 0.0f ? intensity : 0.0f;
    RefreshDerivedState();
}

float Light::GetRange() const
{
    return m_LightData->m_Type == kLightArea ? m_LightData->areaRange : m_LightData->m_Range;
}

void Light::SetRange(float range)
{
    MakeDataUnique();
    Data().m_Range = range > 0.0f ? range : 0.0f; // NaN stores 0
    RefreshDerivedState();
}

void Light::SetSpotAngle(float angle)
{
    MakeDataUnique();
    Data().m_SpotAngle = angle;
    Data().Validate();
    RefreshDerivedState();
}

void Light::SetCookieSize(float size)
{
    MakeDataUnique();
    Data().m_CookieSize = size;
    Data().Validate();
    RefreshDerivedState();
}

Texture* Light::GetCookie() const
{
    return PPtr<Texture>(m_LightData->m_Cookie).Dereference();
}

void Light::SetCookie(Texture* texture)
{
    if (texture == GetCookie())
        return;
    MakeDataUnique();
    Data().SetCookie(texture);
    Data().Validate();
    RefreshDerivedState();
}

Object* Light::GetFlare() const
{
    if (m_Flare == 0)
        return nullptr;
    Object* o = PPtr<Object>(m_Flare).Dereference();
    return o != nullptr && o->IsDerivedFrom(&TypeStorage::Flare) ? o : nullptr;
}

void Light::SetFlare(Object* flare)
{
    const int32_t id = flare != nullptr ? flare->GetInstanceID() : 0;
    if (id == m_Flare)
        return;
    m_Flare = id;
    if (IsLiveForRegistration())
        SyncFlareRegistration();
}

void Light::SetShadows(int32_t type)
{
    MakeDataUnique();
    Data().m_Shadows.m_Type = type;
}

void Light::SetDrawHalo(bool draw)
{
    MakeDataUnique();
    Data().m_DrawHalo = draw ? 1 : 0;
    SyncHaloRegistration();
}

void Light::SetAlreadyLightmapped(bool value)
{
    MakeDataUnique();
    Data().m_BakingOutput = LightBakingOutput();
    Data().m_BakingOutput.lightmappingMask = value ? int32_t(kLightBakedMask) : 0;
}

#define QUARN_LIGHT_STORE(NAME, TYPE, FIELD)                                                                           \
    void Light::NAME(TYPE value)                                                                                       \
    {                                                                                                                  \
        MakeDataUnique();                                                                                              \
        Data().FIELD = value;                                                                                          \
    }
QUARN_LIGHT_STORE(SetColorTemperature, float, m_ColorTemperature)
QUARN_LIGHT_STORE(SetBounceIntensity, float, m_BounceIntensity)
QUARN_LIGHT_STORE(SetShadowStrength, float, m_Shadows.m_Strength)
QUARN_LIGHT_STORE(SetShadowResolution, int32_t, m_Shadows.m_Resolution)
QUARN_LIGHT_STORE(SetShadowCustomResolution, int32_t, m_Shadows.m_CustomResolution)
QUARN_LIGHT_STORE(SetShadowBias, float, m_Shadows.m_Bias)
QUARN_LIGHT_STORE(SetShadowNormalBias, float, m_Shadows.m_NormalBias)
QUARN_LIGHT_STORE(SetShadowNearPlane, float, m_Shadows.m_NearPlane)
QUARN_LIGHT_STORE(SetCullingMask, uint32_t, m_CullingMask)
QUARN_LIGHT_STORE(SetRenderMode, int32_t, m_RenderMode)
QUARN_LIGHT_STORE(SetAreaSize, const Vector2f&, m_AreaSize)
#undef QUARN_LIGHT_STORE

void Light::SetUseColorTemperature(bool value)
{
    MakeDataUnique();
    Data().m_UseColorTemperature = value ? 1 : 0;
}

// ---- command buffers ----

void Light::AddCommandBuffer(int32_t event, void* buffer, uint32_t shadowPassMask)
{
    if (buffer == nullptr)
    {
        ErrorStringObject("null CommandBuffer passed to Light.AddCommandBuffer", GetInstanceID());
        return;
    }
    MakeDataUnique();
    Data().renderEvents.Add(event, buffer, shadowPassMask);
}

void Light::RemoveCommandBuffer(int32_t event, void* buffer)
{
    MakeDataUnique();
    Data().renderEvents.Remove(event, buffer);
}

void Light::RemoveCommandBuffers(int32_t event)
{
    MakeDataUnique();
    Data().renderEvents.Clear(event);
}

void Light::RemoveAllCommandBuffers()
{
    MakeDataUnique();
    Data().renderEvents.ClearAll();
}

const dynamic_array<void*>& Light::GetCommandBuffers(int32_t event) const
{
    static const dynamic_array<void*> empty(kMemRenderer);
    if (event < 0 || event >= kLightEventCount)
        return empty;
    return m_LightData->renderEvents.GetBuffers(event);
}

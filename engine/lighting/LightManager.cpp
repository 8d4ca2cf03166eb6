#include "engine/lighting/LightManager.h"

#include "engine/core/memory/MemoryMacros.h"
#include "engine/lighting/Light.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformChangeDispatch.h"

namespace lightmanager_detail
{
LightManager* g_LightManager = nullptr;
// Hide flags whose presence (all of them) keeps a light out of the main-light choice.
const uint32_t kMainLightSkipHideFlags = 0x3D;
} // namespace lightmanager_detail

LightManager* GetLightManager()
{
    return lightmanager_detail::g_LightManager;
}

void LightManager::Create()
{
    if (lightmanager_detail::g_LightManager != nullptr)
        return;
    LightManager* manager = QUARN_NEW(LightManager, kMemRenderer)();
    if (TransformChangeDispatch* dispatch = TransformChangeDispatch::Get())
    {
        manager->m_RegistrationTried = true;
        manager->m_SystemIndex = dispatch->RegisterSystem(7u);
    }
    lightmanager_detail::g_LightManager = manager;
}

void LightManager::Destroy()
{
    LightManager* manager = lightmanager_detail::g_LightManager;
    if (manager == nullptr)
        return;
    // Lights still listed are unlinked, so none keeps a link into a freed list.
    while (manager->m_Front != nullptr)
        manager->Remove(*manager->m_Front);
    lightmanager_detail::g_LightManager = nullptr;
    if (TransformChangeDispatch* dispatch = TransformChangeDispatch::Get())
        if (manager->m_SystemIndex >= 0)
            dispatch->UnregisterSystem(manager->m_SystemIndex);
    QUARN_DELETE(manager, kMemRenderer);
}

Light* LightManager::GetNext(const Light& light)
{
    return light.m_ListPrev;
}

void LightManager::SetInterest(Light& light, bool on)
{
    TransformChangeDispatch* dispatch = TransformChangeDispatch::Get();
    // A manager made before the dispatch existed registers its system on first use.
    if (dispatch != nullptr && m_SystemIndex < 0 && on && !m_RegistrationTried)
    {
        m_RegistrationTried = true;
        m_SystemIndex = dispatch->RegisterSystem(7u);
    }
    if (dispatch == nullptr || m_SystemIndex < 0 || light.GetGameObjectPtr() == nullptr)
        return;
    Transform* transform = light.GetGameObject().QueryTransform();
    if (transform == nullptr || transform->GetHierarchy() == nullptr)
        return;
    dispatch->SetSystemInterested(transform->GetHierarchy(), transform->GetTransformAccess().index, m_SystemIndex, on);
}

void LightManager::Add(Light& light)
{
    if (light.m_Listed)
        Remove(light);
    // Links: next points towards the back (older), prev towards the front (newer).
    light.m_ListNext = m_Front;
    light.m_ListPrev = nullptr;
    if (m_Front != nullptr)
        m_Front->m_ListPrev = &light;
    m_Front = &light;
    if (m_Back == nullptr)
        m_Back = &light;
    light.m_Listed = true;
    ++m_Count;
    SetInterest(light, true);
}

void LightManager::Remove(Light& light)
{
    if (light.m_Listed)
    {
        if (light.m_ListPrev != nullptr)
            light.m_ListPrev->m_ListNext = light.m_ListNext;
        else
            m_Front = light.m_ListNext;
        if (light.m_ListNext != nullptr)
            light.m_ListNext->m_ListPrev = light.m_ListPrev;
        else
            m_Back = light.m_ListPrev;
        light.m_ListNext = nullptr;
        light.m_ListPrev = nullptr;
        light.m_Listed = false;
        --m_Count;
    }
    SetInterest(light, false);
}

void LightManager::SyncChangedLights()
{
    TransformChangeDispatch* dispatch = TransformChangeDispatch::Get();
    if (dispatch == nullptr || m_SystemIndex < 0)
        return;
    dynamic_array<TransformAccess> changed(kMemTempAlloc);
    dispatch->GetChangedTransforms(m_SystemIndex, changed);
    for (const TransformAccess& access : changed)
    {
        Transform* transform = access.hierarchy->transforms[access.index];
        if (transform == nullptr || transform->GetGameObjectPtr() == nullptr)
            continue;
        Light* light = transform->GetGameObject().QueryComponent<Light>();
        if (light != nullptr)
            light->SyncMatricesFromTransform();
    }
}

void LightManager::EnsureSynced(Light& light)
{
    if (!light.m_Listed || m_SystemIndex < 0 || light.GetGameObjectPtr() == nullptr)
        return;
    Transform* transform = light.GetGameObject().QueryTransform();
    if (transform == nullptr || transform->GetHierarchy() == nullptr)
        return;
    const TransformAccess access = transform->GetTransformAccess();
    if ((access.hierarchy->systemChanged[access.index] & (1u << m_SystemIndex)) != 0)
        SyncChangedLights();
}

dynamic_array<Light*> LightManager::GetLights(int32_t type, int32_t layer) const
{
    dynamic_array<Light*> result(kMemRenderer);
    const uint32_t bit = 1u << (uint32_t(layer) % 32u);
    for (Light* light = m_Back; light != nullptr; light = light->m_ListPrev)
    {
        const SharedLightData& data = light->GetLightData();
        if (data.m_Type == type && (data.m_CullingMask & bit) != 0)
            result.push_back(light);
    }
    return result;
}

Light* LightManager::FindMainDirectionalLight(bool requireVisible) const
{
    namespace d = lightmanager_detail;
    Light* best = nullptr;
    float bestScore = -1.0f;
    for (Light* light = m_Back; light != nullptr; light = light->m_ListPrev)
    {
        const GameObject* go = light->GetGameObjectPtr();
        if (go != nullptr && (go->GetHideFlags() & d::kMainLightSkipHideFlags) == d::kMainLightSkipHideFlags)
            continue;
        const SharedLightData& data = light->GetLightData();
        if (data.m_Type != kLightDirectional)
            continue;
        if (requireVisible && !IsLightActiveForLayers(data, 0xFFFFFFFFu))
            continue;
        if (data.m_RenderMode == 2)
            continue;
        const float score = GetLightImportance(data);
        if (score > bestScore)
        {
            bestScore = score;
            best = light;
        }
    }
    return best;
}

bool IsLightActiveForLayers(const SharedLightData& light, uint32_t layerMask)
{
    if (light.GetBakingState() == 2 || (light.m_CullingMask & layerMask) == 0 || light.m_Intensity < 0.001f)
        return false;
    switch (light.m_Type)
    {
    case kLightPoint:
        return light.m_Range >= 1e-8f;
    case kLightSpot:
        return light.m_Range >= 0.001f && light.m_SpotAngle >= 0.001f;
    case kLightDirectional:
        return true;
    default:
        return false;
    }
}

float GetLightImportance(const SharedLightData& light)
{
    const ColorRGBAf& c = light.m_Color;
    float score = light.m_Intensity * (0.3f * c.r + 0.59f * c.g + 0.11f * c.b);
    if (light.m_Shadows.m_Type != 0)
        score *= 16.0f;
    return score;
}

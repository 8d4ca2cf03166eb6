#pragma once
// The light component (class 108): a spot, directional, point or area light source. The
// component holds identity and the references that never travel with render data; every
// setting lives in its counted, copy-on-write SharedLightData record, which render jobs may
// hold while the light is edited. Every setter makes the record unique first, then writes,
// then refreshes what depends on the change. While enabled and active the light sits in the
// global light list (LightManager). Main thread only.
#include <cstdint>
#include "engine/core/math/ColorRGBA.h"
#include "engine/lighting/SharedLightData.h"
#include "engine/object/Behaviour.h"

class Texture;
class LightManager;

class Light : public Behaviour
{
public:
    static const int32_t kSerializedVersion = 8;

    explicit Light(MemLabelId label);
    ~Light() override;

    void CleanupBeforeDestroy() override;
    void PostLoad(int mode) override;
    void CheckConsistency() override;
    void Reset() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    void AddToManager() override;
    void RemoveFromManager() override;

    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);

    // Class start-up: the "m_IndirectIntensity" rename and the animated properties; shutdown
    // frees the binding table.
    static void InitializeClass();
    static void CleanupClass();

    // ---- the record ----
    const SharedLightData& GetLightData() const { return *m_LightData; }
    // The record with one more reference for a job; the caller releases it.
    const SharedLightData* AcquireLightData() const
    {
        m_LightData->AddRef();
        return m_LightData;
    }
    // Copy on write: a record shared with anyone is copied before a change.
    void MakeDataUnique();
    // Make unique, has-cookie flag, derived values, halo and flare registration.
    void RefreshDerivedState();
    void SyncHaloRegistration();
    void SyncFlareRegistration();

    // ---- settings ----
    int32_t GetType() const { return m_LightData->m_Type; }
    void SetType(int32_t type);
    const ColorRGBAf& GetColor() const { return m_LightData->m_Color; }
    void SetColor(const ColorRGBAf& color);
    float GetIntensity() const { return m_LightData->m_Intensity; }
    void SetIntensity(float intensity);
    // Area lights answer their derived area range.
    float GetRange() const;
    void SetRange(float range);
    float GetSpotAngle() const { return m_LightData->m_SpotAngle; }
    void SetSpotAngle(float angle);
    float GetCookieSize() const { return m_LightData->m_CookieSize; }
    void SetCookieSize(float size);
    Texture* GetCookie() const;
    void SetCookie(Texture* texture);
    int32_t GetFlareInstanceID() const { return m_Flare; }
    Object* GetFlare() const;
    void SetFlare(Object* flare);
    int32_t GetShadows() const { return m_LightData->m_Shadows.m_Type; }
    void SetShadows(int32_t type);
    bool GetDrawHalo() const { return m_LightData->m_DrawHalo != 0; }
    void SetDrawHalo(bool draw);
    void SetAlreadyLightmapped(bool value);
    bool IsBaked() const { return m_LightData->IsBaked(); }
    bool GetAlreadyLightmapped() const { return IsBaked(); }
    float GetColorTemperature() const { return m_LightData->m_ColorTemperature; }
    void SetColorTemperature(float kelvin);
    bool GetUseColorTemperature() const { return m_LightData->m_UseColorTemperature != 0; }
    void SetUseColorTemperature(bool value);
    float GetBounceIntensity() const { return m_LightData->m_BounceIntensity; }
    void SetBounceIntensity(float value);
    float GetShadowStrength() const { return m_LightData->m_Shadows.m_Strength; }
    void SetShadowStrength(float value);
    int32_t GetShadowResolution() const { return m_LightData->m_Shadows.m_Resolution; }
    void SetShadowResolution(int32_t value);
    int32_t GetShadowCustomResolution() const { return m_LightData->m_Shadows.m_CustomResolution; }
    void SetShadowCustomResolution(int32_t value);
    float GetShadowBias() const { return m_LightData->m_Shadows.m_Bias; }
    void SetShadowBias(float value);
    float GetShadowNormalBias() const { return m_LightData->m_Shadows.m_NormalBias; }
    void SetShadowNormalBias(float value);
    float GetShadowNearPlane() const { return m_LightData->m_Shadows.m_NearPlane; }
    void SetShadowNearPlane(float value);
    uint32_t GetCullingMask() const { return m_LightData->m_CullingMask; }
    void SetCullingMask(uint32_t mask);
    int32_t GetRenderMode() const { return m_LightData->m_RenderMode; }
    void SetRenderMode(int32_t mode);
    int32_t GetLightmapping() const { return m_LightData->m_Lightmapping; }
    const Vector2f& GetAreaSize() const { return m_LightData->m_AreaSize; }
    void SetAreaSize(const Vector2f& size);
    // One colour channel (0..3) replaced; refresh (the animated "m_Color.r" .. "m_Color.a").
    void SetColorChannel(int channel, float value);

    // ---- command buffers ----
    void AddCommandBuffer(int32_t event, void* buffer, uint32_t shadowPassMask);
    void RemoveCommandBuffer(int32_t event, void* buffer);
    void RemoveCommandBuffers(int32_t event);
    void RemoveAllCommandBuffers();
    const dynamic_array<void*>& GetCommandBuffers(int32_t event) const;
    int GetCommandBufferCount() const { return m_LightData->renderEvents.GetTotalCount(); }

    // Halo and flare handles (0 and -1 when not registered).
    uint32_t GetHaloHandle() const { return m_HaloHandle; }
    int32_t GetFlareHandle() const { return m_FlareHandle; }

    // The light list's links (null while the light is not listed).
    Light* m_ListNext = nullptr;
    Light* m_ListPrev = nullptr;
    bool m_Listed = false;

    // The light list's lazy transform sync: make unique, matrices from the transform, derived values.
    void SyncMatricesFromTransform();

private:
    // Whether the light has a game object, the object is active, and the light is enabled and active.
    bool IsLiveForRegistration() const;
    SharedLightData& Data() { return *m_LightData; }

    SharedLightData* m_LightData;
    int32_t m_Flare = 0;
    uint32_t m_HaloHandle = 0;
    int32_t m_FlareHandle = -1;
};

// Gives Light its factory and class functions (before the classes are registered).
void RegisterLightClass();

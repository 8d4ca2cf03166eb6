#pragma once
// The render-side record of one light: its settings, the values derived from them for
// rendering, its matrices, its command buffers and its reference to the GI falloff table.
// The light owns one counted reference; culling, forward rendering, shadows and GI take their
// own for as long as a frame's work needs the record. A record is immutable while shared: a
// writer copies it first when its count is above 1 (Light::MakeDataUnique).
// Later lighting and mesh-drawing code extends this one record (defaults, validation, per-object
// values); there is never a second one.
#include <atomic>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/ColorRGBA.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Vector2f.h"
#include "engine/core/math/Vector4f.h"

class Transform;
class Texture;

enum LightType : int32_t
{
    kLightSpot = 0,
    kLightDirectional = 1,
    kLightPoint = 2,
    kLightArea = 3,
};

enum
{
    kLightEventCount = 6,
    kLightBakedMask = 0x20002,
    kLightRealtimeMask = 0x10001,
};

namespace SharedLightDataDetail
{
// The GI manager's falloff table: a counted holder of 16 floats. Below a count of 1 the
// payload is freed and the pointer cleared (the holder itself stays with the GI manager).
struct QuarnInputLightFalloffTable
{
    virtual void ReleasePayload();
    virtual ~QuarnInputLightFalloffTable();

    std::atomic<int32_t> refCount{1};
    float* table = nullptr;
    MemLabelId label = 0;

    void AddRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
    void Release();
};
// A holder with count 1 and the table of sampled attenuations: entries 0 and 1 are 0, 2 to 14
// the attenuation at the listed squared distances, 15 the kit's default (`entry15`).
QuarnInputLightFalloffTable* CreateFalloffTable(MemLabelId label, float entry15);
} // namespace SharedLightDataDetail

// The falloff the table samples, for a squared normalized distance.
float LightAttenuation(float normalizedDistanceSquared);

struct ShadowSettings
{
    int32_t m_Type = 0;
    int32_t m_Resolution = -1;
    int32_t m_CustomResolution = -1;
    float m_Strength = 1.0f;
    float m_Bias = 0.05f;
    float m_NormalBias = 0.4f;
    float m_NearPlane = 0.2f;
};

struct LightBakingOutput
{
    int32_t probeOcclusionLightIndex = -1;
    int32_t occlusionMaskChannel = -1;
    int32_t lightmappingMask = 0;
};

struct LightRenderParams
{
    Vector4f positionOrDirection{0.0f, 0.0f, 0.0f, 1.0f};
    Vector4f spotDirection{0.0f, 0.0f, 1.0f, 1.0f};
    ColorRGBAf color{0.0f, 0.0f, 0.0f, 1.0f};
    float range = 0.0f;
    float attenuation = 0.0f;
    float spotAngle = 0.0f;
    int32_t type = 1;
};

struct LightCookieInfo
{
    int32_t textureID = 0;
    int32_t kindA = 0;
    int32_t kindB = 0;
    int32_t propertyA = 0;
    int32_t propertyB = 0;
    int32_t width = 0;
    int32_t height = 0;
    Vector4f decodeValues{0.0f, 0.0f, 0.0f, 0.0f};
};

// Per light event, the counted command buffers and their shadow-pass masks.
class LightRenderEvents
{
public:
    explicit LightRenderEvents(MemLabelId label);
    LightRenderEvents(MemLabelId label, const LightRenderEvents& source);
    ~LightRenderEvents();
    LightRenderEvents(const LightRenderEvents&) = delete;
    LightRenderEvents& operator=(const LightRenderEvents&) = delete;

    void Add(int event, void* buffer, uint32_t mask);
    // Every occurrence of the buffer in the event, one reference dropped each.
    void Remove(int event, void* buffer);
    void Clear(int event);
    void ClearAll();
    const dynamic_array<void*>& GetBuffers(int event) const { return m_Buffers[event]; }
    const dynamic_array<uint32_t>& GetMasks(int event) const { return m_Masks[event]; }
    int GetTotalCount() const;

private:
    dynamic_array<void*> m_Buffers[kLightEventCount];
    dynamic_array<uint32_t> m_Masks[kLightEventCount];
};

struct SharedLightData
{
    typedef SharedLightDataDetail::QuarnInputLightFalloffTable QuarnInputLightFalloffTable;

    explicit SharedLightData(MemLabelId label);
    // A copy with count 1 and the source's label; buffers and the falloff table are referenced again.
    SharedLightData(MemLabelId label, const SharedLightData& source);
    ~SharedLightData();
    SharedLightData(const SharedLightData&) = delete;
    SharedLightData& operator=(const SharedLightData&) = delete;

    static SharedLightData* Create(MemLabelId label);
    static SharedLightData* CreateCopy(const SharedLightData& source);
    void AddRef() const { refCount.fetch_add(1, std::memory_order_relaxed); }
    // Destroys the record (with the label stored in it) when this was the last reference.
    void Release() const;
    int32_t GetRefCount() const { return refCount.load(std::memory_order_acquire); }

    // The reset values of the light's settings and the derived fields' starting values, then the
    // falloff table re-taken; cookie, baking output, matrices and command buffers are kept.
    void ResetToDefaults();
    // Clamps settings to their valid ranges and drops cookies of the wrong kind.
    void Validate();
    // Linear colour, spot terms, render parameters and area range.
    void ComputeDerivedValues();
    // Local-to-world from the transform's world position and rotation (scale ignored).
    void UpdateMatrices(const Transform& transform);
    void SetCookie(Texture* texture);
    void UpdateCookieInfo();
    // Takes the GI manager's falloff table again; nothing without a GI manager.
    void RetakeFalloffTable();

    int32_t GetBakeMask() const;
    // 0 real-time, 1 mixed, 2 baked.
    int32_t GetBakingState() const;
    bool IsBaked() const { return m_BakingOutput.lightmappingMask != 0; }

    MemLabelId memLabel;
    mutable std::atomic<int32_t> refCount{1};
    int32_t ownerInstanceID = 0;
    ColorRGBAf m_Color{1.0f, 1.0f, 1.0f, 1.0f};
    uint32_t m_CullingMask = 0xFFFFFFFFu;
    int32_t m_Type = kLightPoint;
    float m_Intensity = 1.0f;
    float m_Range = 10.0f;
    Vector2f m_AreaSize{1.0f, 1.0f};
    float m_SpotAngle = 30.0f;
    float m_CookieSize = 10.0f;
    float cotHalfSpotAngle = 3.7320507f;
    float invCosHalfSpotAngle = 1.0352762f;
    int32_t m_RenderMode = 0;
    LightBakingOutput m_BakingOutput;
    int32_t m_Lightmapping = 4;
    uint8_t hasCookie = 0;
    uint8_t m_DrawHalo = 0;
    int32_t m_Cookie = 0;
    LightCookieInfo cookieInfo;
    float m_ColorTemperature = 6570.0f;
    uint8_t m_UseColorTemperature = 0;
    ShadowSettings m_Shadows;
    LightRenderParams renderParams;
    ColorRGBAf finalColor{1.0f, 1.0f, 1.0f, 1.0f};
    float areaRange = 7.0533681f;
    LightRenderEvents renderEvents;
    Matrix4x4f localToWorld;
    Matrix4x4f worldToLocal;
    float m_BounceIntensity = 1.0f;
    QuarnInputLightFalloffTable* falloffTable = nullptr;
};

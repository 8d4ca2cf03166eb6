#pragma once
// The reflection probe component (class 215): captures the scene around a point into a cube
// texture that nearby renderers sample for reflections. A probe shows a baked texture, a user
// texture or one it renders at run time with the hidden capture camera; run-time refreshes are
// queued in the reflection probes manager (ReflectionProbes.h), which carries them out after
// the frame's cameras, at once or spread over frames face by face. Main thread.
#include <cstdint>
#include "engine/core/geometry/AABB.h"
#include "engine/core/math/ColorRGBA.h"
#include "engine/core/math/Vector3f.h"
#include "engine/core/math/Vector4f.h"
#include "engine/object/Behaviour.h"

class Camera;
class RenderTexture;
class Texture;
struct ReflectionProbeTexturePair;

// The stored fields, in stored order, with their reset values.
struct ReflectionProbeFields
{
    int32_t m_Type = 0;            // 0 cube, 1 flat (orthographic), others never rendered
    int32_t m_Mode = 0;            // 0 baked, 1 realtime, 2 custom texture
    int32_t m_RefreshMode = 0;     // 0 on awake, 1 every frame, 2 by script
    int32_t m_TimeSlicingMode = 0; // 0 all faces then two filter steps, 1 face by face, 2 everything at once
    int32_t m_Resolution = 128;
    int32_t m_UpdateFrequency = 0;
    Vector3f m_BoxSize = Vector3f(10.0f, 10.0f, 10.0f);
    Vector3f m_BoxOffset = Vector3f(0.0f, 0.0f, 0.0f);
    float m_NearClip = 0.3f;
    float m_FarClip = 1000.0f;
    float m_ShadowDistance = 100.0f;
    uint32_t m_ClearFlags = 1;
    ColorRGBAf m_BackGroundColor = ColorRGBAf(49.0f / 255.0f, 77.0f / 255.0f, 121.0f / 255.0f, 0.0f);
    uint32_t m_CullingMask = 0xFFFFFFFFu;
    float m_IntensityMultiplier = 1.0f;
    float m_BlendDistance = 1.0f;
    bool m_HDR = true;
    bool m_BoxProjection = false;
    bool m_RenderDynamicObjects = false;
    bool m_UseOcclusionCulling = true;
    int16_t m_Importance = 1;
    int32_t m_CustomBakedTexture = 0; // instance ids; Reset leaves them
    int32_t m_BakedTexture = 0;

    // The load-time limits: resolution at least 2, update frequency, shadow distance,
    // intensity, blend distance and importance at least 0, near above 0.01, far above near.
    void ApplyLimits();
};

class ReflectionProbe : public Behaviour
{
public:
    enum
    {
        kSerializedVersion = 2,
        kMinResolution = 16,
        kMaxResolution = 2048,
    };

    explicit ReflectionProbe(MemLabelId label);
    ~ReflectionProbe() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Reset() override;
    void CheckConsistency() override;
    void PostLoad(int mode) override;
    void AddToManager() override;
    void RemoveFromManager() override;
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);

    ReflectionProbeFields& GetFields() { return m_Fields; }
    const ReflectionProbeFields& GetFields() const { return m_Fields; }

    // The instance id of the texture rendering uses (0 when none); an unknown mode logs
    // "Unknown probe mode: %d" and answers 0.
    int32_t GetTexture() const;
    // GetTexture's decode values with the intensity multiplier folded in.
    Vector4f GetDecodeValues() const;
    // HDR requested and render textures of the device's HDR format supported.
    bool UseHDR() const;
    // Centre: world position + box offset (neither rotated nor scaled); half extents |size / 2|.
    AABB GetBounds() const;
    // Queues a refresh (see the manager); answers the request id (a frame count). A pending
    // refresh answers its own id unless forced.
    int32_t RenderProbe(int32_t timeSlicingMode, bool force);

    // Run-time state the manager keeps up to date.
    int32_t GetDataIndex() const { return m_DataIndex; }
    void SetDataIndex(int32_t index) { m_DataIndex = index; }
    bool IsRefreshPending() const { return m_RefreshPending; }
    void SetRefreshPending(bool pending) { m_RefreshPending = pending; }
    int32_t GetLastRequestID() const { return m_LastRequestID; }
    int32_t GetLastRefreshFrame() const { return m_LastRefreshFrame; }
    bool NeedsRefresh() const { return m_NeedsRefresh; }
    bool IsRealtimeTextureValid() const { return m_RealtimeTextureValid; }
    RenderTexture* GetRealtimeTexture() const { return m_RealtimeTexture; }
    ReflectionProbeTexturePair* GetTexturePair() const { return m_Pair; }
    void SetTexturePair(ReflectionProbeTexturePair* pair) { m_Pair = pair; }

    // Creates a render texture for captures of this probe (resolution clamped with its
    // warnings); null when the texture cannot be made.
    RenderTexture* CreateProbeRenderTexture(bool mipmapped) const;
    // Capturing the faces of the mask into the pair's first texture through the capture hooks.
    void CaptureFaces(uint32_t faceMask);
    // Filtering steps 1 and 2 (step 2 also finishes the refresh).
    void FilterStep(uint32_t faceMask, bool lastStep);
    // The refresh's end: copies the result into the probe's own texture, records the frame,
    // rewrites the render data and hands the pair back.
    void FinishRefresh();
    // Drops the probe's own texture and the pair reference.
    void ReleaseRealtimeTexture();

    // Setters scripts and tests use.
    void SetMode(int32_t mode) { m_Fields.m_Mode = mode; }
    void SetRefreshMode(int32_t mode) { m_Fields.m_RefreshMode = mode; }
    void SetTimeSlicingMode(int32_t mode) { m_Fields.m_TimeSlicingMode = mode; }

private:
    ReflectionProbeFields m_Fields;
    int32_t m_DataIndex = -1;
    bool m_RefreshPending = false;
    int32_t m_LastRequestID = 0;
    int32_t m_LastRefreshFrame = -9999;
    bool m_NeedsRefresh = true;
    RenderTexture* m_RealtimeTexture = nullptr;
    ReflectionProbeTexturePair* m_Pair = nullptr;
    bool m_RealtimeTextureValid = false;
    bool m_CapturedThisRefresh = false;
};

// The hidden capture camera ("Reflection Probes Camera"), made on first use.
Camera* GetReflectionProbesCamera();

void RegisterReflectionProbeClass();

#pragma once
// The light probe proxy volume component (class 259): lights renderers with a 3D grid of
// interpolated light probes instead of one probe per renderer. It defines a box (from the
// renderers below it, or set by hand), a grid resolution inside the box (at most 32 per axis)
// and where in each cell the sample sits; the proxy volume manager
// (LightProbeProxyVolumeManager.h) fills its coefficient texture and publishes its render data.
// Main thread.
#include <cstdint>
#include "engine/core/geometry/AABB.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Vector3f.h"
#include "engine/object/Behaviour.h"

class Texture3D;
struct LightProbeProxyVolumeRenderData;

class LightProbeProxyVolume : public Behaviour
{
public:
    enum
    {
        kMaxResolution = 32,
    };
    enum BoundingBoxMode
    {
        kBoxAutomaticLocal = 0,
        kBoxAutomaticWorld = 1,
        kBoxCustom = 2,
    };

    explicit LightProbeProxyVolume(MemLabelId label);
    ~LightProbeProxyVolume() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void CleanupBeforeDestroy() override;
    void CheckConsistency() override;
    void Reset() override;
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

    // Mode 2 with an unset size (+inf on all axes): the box of the renderers below, in local space.
    void InitCustomBoundingBox();
    void UpdateBoundingBox();
    void UpdateResolution();
    AABB GetGridBounds() const;
    bool GetVolumeToWorldMatrix(Matrix4x4f& out) const;
    Matrix4x4f GetWorldToVolumeMatrix() const;
    void FillRenderData(LightProbeProxyVolumeRenderData& out) const;
    // The world position of grid point (x, y, z).
    Vector3f GetProbePosition(uint32_t x, uint32_t y, uint32_t z) const;

    // Textures of the current resolution in both slots (made, or remade when the size changed).
    void EnsureTextures();
    // Flips to the other texture and fills it from the current light probes on job workers.
    void FillCoefficients();
    void UploadCoefficients();
    Texture3D* GetCurrentTexture() const;
    int32_t GetTextureID(int slot) const { return m_Textures[slot & 1]; }
    int32_t GetCurrentTextureSlot() const { return m_CurrentTexture; }

    // The renderers' box accumulations (empty sets fall back to unit boxes).
    MinMaxAABB CalculateLocalBoundsOfRenderers(const Matrix4x4f& worldToLocal) const;
    MinMaxAABB CalculateWorldBoundsOfRenderers() const;
    // The last probe-interpolation cell of the first proxy-volume renderer below, or -1.
    int32_t FindProbeHintInHierarchy() const;

    // Settings.
    int32_t GetBoundingBoxMode() const { return m_BoundingBoxMode; }
    void SetBoundingBoxMode(int32_t mode) { m_BoundingBoxMode = mode; }
    int32_t GetResolutionMode() const { return m_ResolutionMode; }
    void SetResolutionMode(int32_t mode) { m_ResolutionMode = mode; }
    int32_t GetRefreshMode() const { return m_RefreshMode; }
    void SetRefreshMode(int32_t mode) { m_RefreshMode = mode; }
    int32_t GetProbePositionMode() const { return m_ProbePositionMode; }
    void SetProbePositionMode(int32_t mode) { m_ProbePositionMode = mode; }
    void SetCustomResolution(uint32_t x, uint32_t y, uint32_t z);
    uint32_t GetCustomResolution(int axis) const { return axis == 0 ? m_ResolutionX : (axis == 1 ? m_ResolutionY : m_ResolutionZ); }
    float GetProbesPerUnit() const { return m_ResolutionProbesPerUnit; }
    void SetProbesPerUnit(float density) { m_ResolutionProbesPerUnit = density; }
    const Vector3f& GetBoundingBoxSize() const { return m_BoundingBoxSize; }
    void SetBoundingBoxSize(const Vector3f& size) { m_BoundingBoxSize = size; }
    const Vector3f& GetBoundingBoxOrigin() const { return m_BoundingBoxOrigin; }
    void SetBoundingBoxOrigin(const Vector3f& origin) { m_BoundingBoxOrigin = origin; }

    // Run-time state.
    const AABB& GetVolumeBox() const { return m_VolumeBox; }
    const AABB& GetWorldBounds() const { return m_WorldBounds; }
    uint32_t GetResolution(int axis) const { return m_Resolution[axis]; }
    int16_t GetManagerIndex() const { return m_ManagerIndex; }
    void SetManagerIndex(int16_t index) { m_ManagerIndex = index; }
    bool NeedsRefresh() const { return m_NeedsRefresh; }
    void SetNeedsRefresh(bool value) { m_NeedsRefresh = value; }

private:
    void DestroyTextures();

    // Serialized, in declaration order.
    int32_t m_BoundingBoxMode = 0;
    int32_t m_ResolutionMode = 0;
    int32_t m_RefreshMode = 0;
    uint32_t m_ResolutionX = 2, m_ResolutionY = 2, m_ResolutionZ = 2;
    float m_ResolutionProbesPerUnit = 0.25f;
    Vector3f m_BoundingBoxSize;
    Vector3f m_BoundingBoxOrigin = Vector3f(0.0f, 0.0f, 0.0f);
    int32_t m_ProbePositionMode = 0;

    // Run-time.
    AABB m_VolumeBox = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
    AABB m_WorldBounds = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
    uint32_t m_Resolution[3] = {1, 1, 1};
    int16_t m_ManagerIndex = -1;
    bool m_NeedsRefresh = true;
    int32_t m_Textures[2] = {0, 0};
    int32_t m_CurrentTexture = 0;
};

// The automatic axis count for a box size and density (before the limit of 32).
uint32_t ComputeAutomaticProbeCount(float size, float probesPerUnit);

void RegisterLightProbeProxyVolumeClass();

#pragma once
// CustomRenderTexture (class 86): a render texture whose contents a material makes on the GPU.
// It is initialised (from a colour, a texture or a material) and then updated by drawing the
// update material's pass over rectangular update zones, once, every frame at a period, or on
// request; an optional second buffer lets the material read the previous contents. The zones
// become per-draw arrays and batches of at most 16 that CustomRenderTextureUpdater draws.
// Main thread only.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/ColorRGBA.h"
#include "engine/core/math/Vector3f.h"
#include "engine/core/math/Vector4f.h"
#include "engine/graphics/textures/RenderTexture.h"

class Material;

struct UpdateZoneInfo
{
    Vector3f updateZoneCenter = Vector3f(0.5f, 0.5f, 0.5f);
    Vector3f updateZoneSize = Vector3f(1.0f, 1.0f, 1.0f);
    float rotation = 0.0f;
    int32_t passIndex = -1; // -1: the texture's m_ShaderPass
    bool needSwap = false;

    static const char* GetTypeString() { return "UpdateZoneInfo"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct CustomRenderTextureBatch
{
    int32_t passIndex;
    int32_t zoneCount;
    bool needsSwap;
};

enum CustomRenderTextureInitSource : int32_t
{
    kCustomRenderTextureInitTextureAndColor = 0,
    kCustomRenderTextureInitMaterial = 1,
};

// Initialisation and update modes.
enum CustomRenderTextureUpdateMode : int32_t
{
    kCustomRenderTextureOnLoad = 0,
    kCustomRenderTextureRealtime = 1,
    kCustomRenderTextureOnDemand = 2,
};

enum CustomRenderTextureZoneSpace : int32_t
{
    kCustomRenderTextureZoneNormalized = 0,
    kCustomRenderTextureZonePixel = 1,
};

class CustomRenderTexture : public RenderTexture
{
public:
    static const int32_t kMaxZonesPerBatch = 16;

    explicit CustomRenderTexture(MemLabelId label);
    ~CustomRenderTexture() override;

    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void CleanupBeforeDestroy() override;
    void PostLoad(int mode) override;
    void CheckConsistency() override;
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;

    void RebuildZoneArrays();
    void SyncSecondBuffer();
    bool MaterialsChanged() const;
    void RefreshDependencies();
    void ClearDependents();
    void ClearDependencies();
    // Every custom render texture reached through dependencies, each once, as instance ids.
    void CollectDependencies(dynamic_array<int32_t>& out) const;
    bool DependsOn(int32_t instanceID) const;

    // Settings.
    Material* GetMaterial() const;
    void SetMaterial(Material* material);
    Material* GetInitializationMaterial() const;
    void SetInitializationMaterial(Material* material);
    Texture* GetInitializationTexture() const;
    void SetInitializationTexture(Texture* texture);
    uint32_t GetShaderPass() const { return m_ShaderPass; }
    void SetShaderPass(uint32_t pass) { m_ShaderPass = pass; m_ZonesDirty = true; }
    int32_t GetInitializationSource() const { return m_InitSource; }
    void SetInitializationSource(int32_t source) { m_InitSource = source; }
    int32_t GetInitializationMode() const { return m_InitializationMode; }
    void SetInitializationMode(int32_t mode);
    int32_t GetUpdateMode() const { return m_UpdateMode; }
    void SetUpdateMode(int32_t mode);
    const ColorRGBAf& GetInitializationColor() const { return m_InitColor; }
    void SetInitializationColor(const ColorRGBAf& color) { m_InitColor = color; }
    float GetUpdatePeriod() const { return m_UpdatePeriod; }
    void SetUpdatePeriod(float period) { m_UpdatePeriod = period < 0.0f ? 0.0f : period; }
    float GetTimeSinceUpdate() const { return m_TimeSinceUpdate; }
    void SetTimeSinceUpdate(float t) { m_TimeSinceUpdate = t; }
    int32_t GetUpdateZoneSpace() const { return m_UpdateZoneSpace; }
    void SetUpdateZoneSpace(int32_t space) { m_UpdateZoneSpace = space; }
    int32_t GetCurrentUpdateZoneSpace() const { return m_CurrentUpdateZoneSpace; }
    uint32_t GetCubemapFaceMask() const { return m_CubemapFaceMask; }
    void SetCubemapFaceMask(uint32_t mask) { m_CubemapFaceMask = mask; }
    bool GetDoubleBuffered() const { return m_DoubleBuffered; }
    void SetDoubleBuffered(bool on) { m_DoubleBuffered = on; }
    bool GetWrapUpdateZones() const { return m_WrapUpdateZones; }
    void SetWrapUpdateZones(bool on) { m_WrapUpdateZones = on; m_ZonesDirty = true; }
    const dynamic_array<UpdateZoneInfo>& GetUpdateZones() const { return m_UpdateZones; }
    void SetUpdateZones(const UpdateZoneInfo* zones, int32_t count);
    // Growing the list adds default zones.
    void ResizeUpdateZones(int32_t count);
    void MarkZonesDirty() { m_ZonesDirty = true; }
    bool AreZonesDirty() const { return m_ZonesDirty; }

    // Built by RebuildZoneArrays.
    const dynamic_array<Vector4f>& GetZoneCenters() const { return m_ZoneCenters; }
    const dynamic_array<Vector4f>& GetZoneSizesAndRotations() const { return m_ZoneSizesAndRotations; }
    const dynamic_array<float>& GetZonePrimitiveIDs() const { return m_ZonePrimitiveIDs; }
    const dynamic_array<CustomRenderTextureBatch>& GetUpdateBatches() const { return m_Batches; }

    // Null when none, or when it was destroyed elsewhere (shutdown destroys every object).
    RenderTexture* GetSecondBuffer() const { return m_SecondBuffer.Dereference(); }
    const dynamic_array<int32_t>& GetDependencies() const { return m_Dependencies; }
    const dynamic_array<int32_t>& GetDependents() const { return m_Dependents; }
    int32_t GetStoredMaterialHash() const { return m_UpdateMaterialHash; }
    int32_t GetStoredInitMaterialHash() const { return m_InitMaterialHash; }

    static void RegisterClass();

private:
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);
    void ConvertZones(int32_t toSpace);
    void AddZone(const Vector3f& center, const Vector3f& size, float rotation, float primitiveID, int32_t pass,
                 bool needSwap);
    void AddWrappedCopies(const UpdateZoneInfo& zone, float primitiveID, int32_t pass);
    void AddDependency(CustomRenderTexture* texture);
    void AddMaterialDependencies(Material* material);

    PPtr<Material> m_Material;
    uint32_t m_ShaderPass = 0;
    int32_t m_UpdateMaterialHash = 0;
    int32_t m_InitSource = kCustomRenderTextureInitTextureAndColor;
    PPtr<Material> m_InitMaterial;
    int32_t m_InitMaterialHash = 0;
    int32_t m_InitializationMode = kCustomRenderTextureOnDemand;
    ColorRGBAf m_InitColor = ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
    PPtr<Texture> m_InitTexture;
    int32_t m_UpdateMode = kCustomRenderTextureOnLoad;
    float m_UpdatePeriod = 0.0f;
    float m_TimeSinceUpdate = 0.0f;
    int32_t m_UpdateZoneSpace = kCustomRenderTextureZoneNormalized;
    int32_t m_CurrentUpdateZoneSpace = kCustomRenderTextureZoneNormalized;
    dynamic_array<CustomRenderTextureBatch> m_Batches;
    dynamic_array<UpdateZoneInfo> m_UpdateZones;
    dynamic_array<Vector4f> m_ZoneCenters;
    dynamic_array<Vector4f> m_ZoneSizesAndRotations;
    dynamic_array<float> m_ZonePrimitiveIDs;
    bool m_ZonesDirty = true;
    uint32_t m_CubemapFaceMask = 0xFFFFFFFFu;
    bool m_DoubleBuffered = false;
    PPtr<RenderTexture> m_SecondBuffer;
    void DropSecondBuffer();
    bool m_WrapUpdateZones = false;
    // Sorted instance ids (ordered sets).
    dynamic_array<int32_t> m_Dependencies;
    dynamic_array<int32_t> m_Dependents;
};

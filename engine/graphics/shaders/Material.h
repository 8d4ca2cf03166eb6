#pragma once
// Material (class 21): a shader with the authored values of its properties, keywords, a
// render-queue override, override tags and disabled passes. What drawing needs lives in a
// reference-counted SharedMaterialData: renderers and the render thread hold counted
// references to a snapshot while the main thread edits the material, and every write first
// makes the material's data its own (copy on write).
//
// Drawing entry points: Material::SetPassWithShader (main thread, builds and hashes on
// demand) and SharedMaterialData::ApplyPass (render loop, on data taken with
// Material::AcquireSharedMaterialData; touches nothing of the material).
#include <atomic>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/core/math/Vector4f.h"
#include "engine/graphics/shaders/QuarnPropertySheet.h"
#include "engine/graphics/shaders/ShaderKeywordSet.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/shaders/ShaderTags.h"
#include "engine/object/NamedObject.h"

class Shader;
class Texture;
class Matrix4x4f;
struct GlobalShaderState;
struct GrabPassMap;
class ShaderSubProgram;
namespace ShaderKit
{
class Pass;
}

enum SharedMaterialFlags : uint8_t
{
    kSharedMaterialPropertiesValid = 1,
    kSharedMaterialInstancing = 2,
    kSharedMaterialHashesDirty = 4,
};

struct alignas(16) SharedMaterialData
{
    explicit SharedMaterialData(MemLabelId label);
    SharedMaterialData(MemLabelId label, const SharedMaterialData& other);
    virtual ~SharedMaterialData();
    SharedMaterialData(const SharedMaterialData&) = delete;
    SharedMaterialData& operator=(const SharedMaterialData&) = delete;

    void AddRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
    // The release that takes the count to 0 destroys the data.
    void Release();
    int32_t GetRefCount() const { return refCount.load(std::memory_order_acquire); }
    bool IsValid() const { return (flags & kSharedMaterialPropertiesValid) != 0; }

    // The render loop's pass application on an acquired snapshot: the data's keywords are
    // OR-ed into the state's for the call; `out` receives the chosen variants when given.
    // Returns the vertex channel mask of the pass (-1 when none).
    // A grab pass copies through `grabMap` (the render loop's prepared grabs) when given, else
    // at once.
    static int32_t ApplyPass(const SharedMaterialData& data, GlobalShaderState& state, Shader* shader,
                             ShaderKit::Pass& pass, int passIndex, ShaderSubProgram** out = nullptr,
                             GrabPassMap* grabMap = nullptr);

    MemLabelId label;
    std::atomic<int32_t> refCount;
    Shader* shader;
    ShaderPropertySheet properties;
    ShaderKeywordSet shaderKeywordSet;
    uint32_t shadowCasterHash;
    uint32_t stateHash;
    uint8_t flags;
    int32_t ownerMaterialID;
    dynamic_array<ShaderTagID> disabledShaderPasses;
    dynamic_array<std::pair<ShaderTagID, ShaderTagID>> stringTagMap; // sorted by key
};

class Material : public NamedObject
{
public:
    explicit Material(MemLabelId label);
    ~Material() override;

    void CleanupBeforeDestroy() override { ReleaseSharedData(); }
    void PostLoad(int mode) override;
    void Reset() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    int64_t GetRuntimeMemorySize() const override;
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;

    // --- shared data ---
    void ReleaseSharedData();
    void UnshareMaterialData();
    SharedMaterialData* AcquireSharedMaterialData();
    SharedMaterialData* TryAcquireSharedMaterialData();
    // The material's own data (no reference taken; null before first use).
    const SharedMaterialData* GetSharedMaterialData() const { return m_SharedMaterialData; }
    void BuildProperties();
    void UpdateHashes();
    void OnPropertyChanged(int32_t id);
    bool IsPropertiesValid() const;
    void ClearPropertySheet();

    // --- creation and copies ---
    static Material* CreateMaterial(Shader* shader, uint32_t hideFlags);
    static Material* CreateMaterialCopy(Material& source, uint32_t hideFlags);
    void CopySettingsFromOther(Material& source);
    void CopyPropertiesFromMaterial(Material& source);
    // The per-renderer copy behind a renderer's material accessor (flag bit 0: no edit-mode
    // message). A null material stands for the default material.
    static Material* GetInstantiatedMaterial(Material* material, const Object& renderer, uint32_t flags);

    // --- shader, queue, tags, passes ---
    void SetShader(Shader* shader);
    Shader* GetShader() const;
    int32_t GetShaderInstanceID() const { return m_Shader.GetInstanceID(); }
    // Stores the reference alone (content tools writing a material whose shader is not loaded).
    void SetShaderReference(int32_t instanceID) { m_Shader = PPtr<Shader>(instanceID); }
    void ResetDefaults();
    int32_t GetActualRenderQueue() const;
    int32_t GetCustomRenderQueue() const { return m_CustomRenderQueue; }
    void SetCustomRenderQueue(int32_t queue) { m_CustomRenderQueue = queue; }
    void SetOverrideTag(const core::string& tag, const core::string& value);
    core::string GetTag(const core::string& tag, bool currentSubShaderOnly, const core::string& defaultValue);
    ShaderTagID GetTagID(ShaderTagID tag, bool currentSubShaderOnly);
    void SetShaderPassEnabled(ShaderTagID passTag, bool enabled);
    bool GetShaderPassEnabled(ShaderTagID passTag) const;
    int GetPassCount() const;
    const char* GetPassName(int pass) const;
    int FindPass(const char* name) const;
    // Applies pass `pass` of subshader `subShader` of the material's shader (error shader when
    // none). Returns the vertex channel mask (-1: nothing applied).
    int32_t SetPass(int pass, GlobalShaderState& state, int subShader = -1);
    int32_t SetPassWithShader(int passIndex, GlobalShaderState& state, Shader* shader, int subShader = -1,
                              ShaderSubProgram** out = nullptr, GrabPassMap* grabMap = nullptr);

    // --- properties ---
    void SetFloat(int32_t id, float value);
    void SetColor(int32_t id, const Vector4f& value);
    void SetColorIndexed(int32_t id, int component, float value);
    void SetVectorUnsaved(int32_t id, const Vector4f& value);
    void SetMatrix(int32_t id, const Matrix4x4f& value);
    void SetFloatArray(int32_t id, const float* values, int count);
    void SetVectorArray(int32_t id, const Vector4f* values, int count);
    void SetMatrixArray(int32_t id, const Matrix4x4f* values, int count);
    void SetBuffer(int32_t id, int32_t handle);
    void SetTexture(int32_t id, Texture* texture);
    void SetTextureOffsetScale(int32_t id, const float scale[2], const float offset[2]);
    void SetTextureScaleOffsetComponent(int32_t id, int component, float value);
    float GetFloat(int32_t id);
    Vector4f GetColor(int32_t id);
    Matrix4x4f GetMatrix(int32_t id);
    bool HasProperty(int32_t id);
    Texture* GetTexture(int32_t id);
    Vector4f GetTextureScaleAndOffset(int32_t id);
    // The live sheet becomes the interpolation of start's floats and vectors towards end's
    // (t clamped to 0..1); the saved properties stay as they are.
    void LerpPropertiesFrom(Material& start, Material& end, float t);
    // The live property sheet, built first when not valid (null without a shader to build from).
    const ShaderPropertySheet* GetBuiltPropertySheet();

    // --- keywords ---
    void EnableKeyword(const core::string& name);
    void DisableKeyword(const core::string& name);
    bool IsKeywordEnabled(const core::string& name) const;
    void GetShaderKeywords(dynamic_array<core::string>& out) const;
    void SetShaderKeywords(const dynamic_array<core::string>& names);
    void SetKeywordSet(const ShaderKeywordSet& set);
    const ShaderKeywordSet& GetKeywordSet() const;
    const core::string& GetShaderKeywordsString() const { return m_ShaderKeywords; }

    // --- flags ---
    void SetEnableInstancingVariants(bool enable);
    bool GetEnableInstancingVariants() const { return m_EnableInstancingVariants; }
    void SetDoubleSidedGI(bool value) { m_DoubleSidedGI = value; }
    bool GetDoubleSidedGI() const { return m_DoubleSidedGI; }
    void SetLightmapFlags(uint32_t value) { m_LightmapFlags = value; }
    uint32_t GetLightmapFlags() const { return m_LightmapFlags; }

    uint32_t ComputeContentHash() const;
    // The ids of the objects the material keeps alive (its shader and textures).
    void MarkDependencies(dynamic_array<int32_t>& reachable) const;
    static void OnShaderDestroyed(Shader* shader);
    // Material class clean-up: the three cached materials are forgotten.
    static void CleanupClass();

    QuarnPropertySheet& GetSavedProperties() { return m_SavedProperties; }
    const QuarnPropertySheet& GetSavedProperties() const { return m_SavedProperties; }
    int32_t GetOwnerRendererID() const { return m_OwnerRendererID; }

protected:
    template <class TransferFunction>
    void TransferImpl(TransferFunction& transfer);
    void EnsureSharedData();
    void OnKeywordsChanged();
    Shader* ResolveShaderOrError() const;
    bool ShouldReportMissing() const;
    void PrepareForWrite();

    PPtr<Shader> m_Shader;
    int32_t m_CustomRenderQueue;
    int32_t m_OwnerRendererID;
    QuarnPropertySheet m_SavedProperties;
    core::string m_ShaderKeywords;
    bool m_EnableInstancingVariants;
    bool m_DoubleSidedGI;
    uint32_t m_LightmapFlags;
    SharedMaterialData* m_SharedMaterialData;
};

Material* GetDefaultMaterial();
// The procedural materials' own renderer copy: null for other materials (then the Material
// copy is made). Unset: every material gets the Material copy.
typedef Material* (*ProceduralMaterialInstantiateFunction)(Material& source);
void SetProceduralMaterialInstantiate(ProceduralMaterialInstantiateFunction function);
Material* GetStencilWriteMaterial();
Material* GetMissingMaterial();

// Sets the factory of Material, the shader-destroyed hook and the renderer's material hooks.
void RegisterMaterialClass();

#pragma once
// The run-time form of a shader: subshaders of reference-counted passes, the fallback's
// subshaders appended, unsupported passes and subshaders removed, light modes classified and
// the active subshader, per-render-path subshaders and queue chosen. Each pass's ShaderState
// holds its stage programs (ShaderPrograms.h) and its fixed-function state values, applied by
// Pass::ApplyPass with device state objects cached per state key.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <map>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/core/memory/STLAllocator.h"
#include "engine/core/threads/ReadWriteSpinLock.h"
#include "engine/graphics/device/GfxDeviceTypes.h"
#include "engine/graphics/shaders/ShaderKeywordSet.h"
#include "engine/graphics/shaders/ShaderTags.h"

class GfxDevice;
struct GrabPassMap;
class Shader;
class ShaderPropertySheet;
class ShaderSubProgram;
struct SerializedShaderState;

// What a pass application reads of its caller.
struct ShaderPassContext
{
    ShaderKeywordSet keywords;
    ShaderPropertySheet* properties = nullptr;
    bool applyStencilState = true;
    bool jobifiedRendering = false;
};

namespace ShaderKit
{
class Program;
typedef ::ShaderSubProgram SubProgram;

enum PassKind : int32_t
{
    kPassNormal = 0,
    kPassUse = 1,
    kPassGrab = 2,
};

enum
{
    kRenderPathCount = 6,
    kRenderPathNone = 6,
    kStageSlotCount = 6,
    kStateTargetCount = 8,
    kCountingLightModes = 0x14FE,
};

typedef std::map<ShaderTagID, ShaderTagID, std::less<ShaderTagID>,
                 stl_allocator<std::pair<const ShaderTagID, ShaderTagID>, kMemShader, 16>>
    TagMap;

struct FloatValue
{
    float val = 0.0f;
    int32_t name = -1;
};

struct BlendTargetValues
{
    FloatValue srcBlend, destBlend, srcBlendAlpha, destBlendAlpha, blendOp, blendOpAlpha, writeMask;
};

struct StencilOpValues
{
    FloatValue comp{8.0f, -1};
    FloatValue pass, fail, zFail;
};

struct DeviceStateSet
{
    int32_t key;
    DeviceBlendState* blend;
    DeviceDepthState* depth;
    DeviceRasterState* raster;
    DeviceStencilState* stencil;
};

// The last clean selection of a state: the requested keywords and the variant of each stage,
// so a pass applied again with the same keywords skips the programs' hashed, locked caches.
// Render jobs read and write it at once: a sequence number (odd while a writer fills it) lets a
// reader take a whole record or none; a writer that finds it busy leaves it.
class SelectionMemo
{
public:
    SelectionMemo();
    // On a miss `out` holds no answer (the caller selects into it).
    // Inline: every pass application asks it first.
    [[gnu::always_inline]] bool Find(const ShaderKeywordSet& keywords, SubProgram* out[kStageSlotCount]) const
    {
        // Every field is read with acquire (a plain load on x86): one that Store wrote after its
        // odd mark brings that mark along, so the last sequence read sees the change.
        const uint32_t before = m_Sequence.load(std::memory_order_acquire);
        if ((before & 1u) != 0 || !m_Valid.load(std::memory_order_acquire))
            return false;
        // One test for all words, and the stages copied without a loop: this runs on every pass.
        uint64_t differ = 0;
#pragma GCC unroll 4
        for (int i = 0; i < ShaderKeywordSet::kWordCount; ++i)
            differ |= m_Keywords[i].load(std::memory_order_acquire) ^ keywords.m_Bits[i];
        if (differ != 0)
            return false;
        // Straight into the caller's array (a miss leaves it for the caller to overwrite): a local
        // copy read back in wider moves stalls on store forwarding.
        static_assert(kStageSlotCount == 6, "the copy below names every stage");
        out[0] = m_Programs[0].load(std::memory_order_acquire);
        out[1] = m_Programs[1].load(std::memory_order_acquire);
        out[2] = m_Programs[2].load(std::memory_order_acquire);
        out[3] = m_Programs[3].load(std::memory_order_acquire);
        out[4] = m_Programs[4].load(std::memory_order_acquire);
        out[5] = m_Programs[5].load(std::memory_order_acquire);
        return m_Sequence.load(std::memory_order_relaxed) == before;
    }
    void Store(const ShaderKeywordSet& keywords, SubProgram* const programs[kStageSlotCount]);
    // Forgets the record (variants removed or stages changed).
    void Clear();

private:
    mutable std::atomic<uint32_t> m_Sequence;
    std::atomic<bool> m_Valid;
    std::atomic<uint64_t> m_Keywords[ShaderKeywordSet::kWordCount];
    std::atomic<SubProgram*> m_Programs[kStageSlotCount];
};

// The render path bit of a light mode (kRenderPathNone when it adds none).
int GetRenderPathOfLightMode(int lightMode);

class ShaderState
{
public:
    ShaderState();
    ~ShaderState();
    ShaderState(const ShaderState&) = delete;
    ShaderState& operator=(const ShaderState&) = delete;

    // Copies the fixed-function values (and the fixed-function program id) of a stored state.
    void FillFromSerialized(const SerializedShaderState& source);

    void SetProgram(int stage, Program* program);
    void RemoveExcludedVariants();
    // Picks the variant of every stage for the context's keywords; the error shader's
    // programs (and a repair of `owner`) when no workable combination is left.
    void SelectSubPrograms(Shader* owner, SubProgram* out[kStageSlotCount], const ShaderPassContext& context);

    bool IsBlendSupported() const;
    void CollectStateProperties(const ShaderPropertySheet* defaults, dynamic_array<int32_t>& shaderList);

    bool EnsureStateSet(int32_t stateKey, const ShaderPropertySheet* material, const ShaderPropertySheet* context);
    int32_t Apply(int32_t stateKey, const ShaderPropertySheet* material, const ShaderPassContext& context,
                  Shader* owner, SubProgram* out[kStageSlotCount]);
    // The same on a device the caller already looked up (null: selection only).
    int32_t ApplyOn(GfxDevice* device, int32_t stateKey, const ShaderPropertySheet* material,
                    const ShaderPassContext& context, Shader* owner, SubProgram* out[kStageSlotCount]);
    // The descriptions the values give with the two sheets (clamped), and the device objects.
    void BuildDescriptions(const ShaderPropertySheet* material, const ShaderPropertySheet* context,
                           GfxBlendState& blend, GfxDepthState& depth, GfxRasterState& raster,
                           GfxStencilState& stencil) const;
    DeviceStateSet BuildStateSet(int32_t key, const ShaderPropertySheet* material,
                                 const ShaderPropertySheet* context) const;

    // Appends each stage program's excluded sets to the state's (state write lock).
    void GatherProgramExclusions();
    bool HasExcludedSet(const ShaderKeywordSet& set) const;
    // Whether some stage program still holds a variant whose keyword set the state excluded.
    bool HasRemovableVariant() const;

    dynamic_array<DeviceStateSet> m_StateSets;
    FloatValue m_StencilRef;
    Program* m_Programs[kStageSlotCount];
    bool m_Unsupported;
    dynamic_array<int32_t> m_StatePropertyIds;
    bool m_ReadsUndeclaredProperties;
    BlendTargetValues m_Blend[kStateTargetCount];
    FloatValue m_AlphaToMask;
    bool m_SeparateBlend;
    FloatValue m_ZWrite, m_ZTest;
    FloatValue m_Cull, m_OffsetUnits, m_OffsetFactor;
    FloatValue m_StencilReadMask, m_StencilWriteMask;
    StencilOpValues m_Stencil[3]; // general, front, back
    int32_t m_LightMode;
    int32_t m_FixedFunctionProgramID;
    dynamic_array<ShaderKeywordSet> m_ExcludedSets;
    mutable ReadWriteSpinLock m_ExcludedLock;
    SelectionMemo m_Selection;

private:
    friend class Pass;
    // ApplyOn's body, inlined where it is defined (ApplyOn and Pass::ApplyPass, one source file).
    int32_t ApplyOnInline(GfxDevice* device, int32_t stateKey, const ShaderPropertySheet* material,
                          const ShaderPassContext& context, Shader* owner, SubProgram* out[kStageSlotCount]);
};

class Pass
{
public:
    Pass();
    ~Pass();
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

    void Retain() { ++m_RefCount; }
    // Destroys the pass when this was the last reference.
    void Release();

    void Classify();
    bool IsSupported(const char* shaderName) const;
    ShaderTagID GetTag(ShaderTagID name) const;

    // The vertex variant's channel mask, or -1 (grab passes, other kinds, no vertex variant).
    int32_t ApplyPass(int32_t stateKey, const ShaderPropertySheet* material, const ShaderPassContext& context,
                      Shader* owner, int passIndex, GrabPassMap* grabMap, SubProgram* out[kStageSlotCount]);

    ShaderState m_State;
    core::string m_Name;
    int32_t m_Kind;
    int32_t m_RefCount;
    uint32_t m_OptionFlags; // bit 0 soft vegetation, bit 1 only directional
    TagMap m_Tags;
    int32_t m_GrabName; // -1: "_GrabTexture"
    dynamic_array<int32_t> m_UsedPropertyIds;
    bool m_HasInstancingVariant;
};

class SubShader
{
public:
    SubShader();
    ~SubShader();
    SubShader(const SubShader&) = delete;
    SubShader& operator=(const SubShader&) = delete;

    static SubShader* CopyFrom(const SubShader& source);
    // Appends (retained) every pass named `name` to the target; answers how many.
    int CollectPassesByName(const char* name, SubShader& target) const;
    int FindShadowCasterPass() const;
    bool ValidatePasses(const char* shaderName);
    void Evaluate(const Shader* owner);
    // Appends a pass (the subshader takes over the caller's reference).
    void AddPass(Pass* pass);
    int GetPassCount() const { return m_PassCount; }
    Pass* GetPass(int index) const { return m_Passes[index]; }

    dynamic_array<Pass*> m_Passes;
    int32_t m_PassCount;
    TagMap m_Tags;
    int32_t m_LOD;
    int32_t m_RenderPathMask;
    bool m_HasForwardAdd;
    bool m_ForwardBaseOnlyDirectional;
    bool m_ForwardAddShadows;
    bool m_LitPath;
    bool m_CastsShadows;
    int32_t m_ShadowCasterPass;
    int32_t m_Queue;
};

// How a shader is found for a fallback, a dependency or a Use entry: the run-time shader of
// the named shader (null while it has none) and whether the name is known at all. Filled by
// the shader object's creation; tests fill it themselves. Null: nothing is found.
typedef bool (*FindShaderForLinkingFunc)(const char* name, void* loadedList, bool searchListOnly,
                                         class RuntimeShader** outRuntime);
void SetFindShaderForLinkingHook(FindShaderForLinkingFunc hook);

class RuntimeShader
{
public:
    explicit RuntimeShader(MemLabelId label = kMemShader);
    ~RuntimeShader();
    RuntimeShader(const RuntimeShader&) = delete;
    RuntimeShader& operator=(const RuntimeShader&) = delete;

    void ResolveFallback(const char* serializedName, void* loadedList, bool searchListOnly);
    void FinishSetup(const char* serializedName, void* loadedList, bool searchListOnly);
    void RemoveUnsupportedSubShaders();
    void DeleteRemovedSubShaders();
    void UpdateSelection(const Shader* owner);
    void SetMaximumLOD(const Shader* owner, int32_t lod);
    ShaderTagID GetTag(ShaderTagID name, bool activeOnly) const;
    const char* FindDependency(const char* name) const;
    int32_t GetSubShaderQueue(int index) const;
    ShaderPropertySheet* CreatePropertySheetCopy(MemLabelId label) const;
    void PrepareStateSets(int32_t stateKey, const ShaderPropertySheet* material, const ShaderPropertySheet* context);

    int GetSubShaderCount() const { return int(m_SubShaders.size()); }
    SubShader& GetSubShader(int index) const { return *m_SubShaders[index]; }
    SubShader* GetActiveSubShader() const
    {
        return m_ActiveSubShader >= 0 && m_ActiveSubShader < GetSubShaderCount() ? m_SubShaders[m_ActiveSubShader]
                                                                                  : nullptr;
    }
    // Takes over the sheet's reference.
    void SetDefaultProperties(ShaderPropertySheet* sheet);
    ShaderPropertySheet* GetDefaultProperties() const { return m_DefaultProperties; }

    dynamic_array<SubShader*> m_SubShaders;
    dynamic_array<SubShader*> m_RemovedSubShaders;
    int32_t m_RenderPathSubShader[kRenderPathCount];
    int32_t m_ActiveSubShader;
    int32_t m_Queue;
    int32_t m_MaximumLOD;
    bool m_IgnoreProjector;
    uint32_t m_DisableBatching;
    bool m_LitPath;
    dynamic_array<int32_t> m_StatePropertyIds;
    ShaderPropertySheet* m_DefaultProperties;
    core::string m_Name, m_CustomEditorName, m_FallbackName;
    dynamic_array<std::pair<core::string, core::string>> m_Dependencies;
    MemLabelId m_Label;
};
} // namespace ShaderKit

// The global maximum shader LOD (2147483647 until changed) and the global render pipeline name.
extern int32_t GlobalMaximumShaderLOD;
const core::string& GetGlobalRenderPipeline();
void SetGlobalRenderPipelineName(const char* name);

// "GEOMETRY+1" and the like; false (value untouched) for a text that names no queue.
bool ParseRenderQueue(const char* text, int32_t& value);

// Float to int for state values from materials and scripts: truncation toward zero, saturated
// to the int range, NaN gives 0. Inline: every pass application converts its stencil reference.
inline int32_t SaturateFloatToInt(float value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0f)
        return 2147483647;
    if (value <= -2147483648.0f)
        return -2147483647 - 1;
    return int32_t(value);
}

// The device passes are applied on: the main-thread device, else the real one (set alone by
// tests and tools).
GfxDevice* CurrentShaderDevice();

// The hash of the values of the given properties that fixed-function states read.
int32_t ComputeStateKey(const dynamic_array<int32_t>& ids, const ShaderPropertySheet* material,
                        const ShaderPropertySheet* context);

// The hash of a pass, a keyword set and the values its chosen variants read (materials keep
// it for their shadow-caster pass).
int32_t ComputePassParameterHash(ShaderKit::Pass& pass, const ShaderKeywordSet& keywords,
                                 const ShaderPropertySheet* material, const ShaderPassContext& context);

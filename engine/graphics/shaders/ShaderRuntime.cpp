#include "engine/graphics/shaders/ShaderRuntime.h"
#include "engine/graphics/shaders/PluginExtensions.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/shaders/SerializedShader.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderPrograms.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"

int32_t GlobalMaximumShaderLOD = 2147483647;

namespace
{
ShaderKit::FindShaderForLinkingFunc gFindShaderForLinking = nullptr;

core::string& GlobalRenderPipelineName()
{
    static core::string name(kMemShader);
    return name;
}

// Render path bit per light mode (kRenderPathNone: adds none).
const int kLightModeRenderPath[kPassLightModeCount] = {6, 0, 1, 1, 2, 2, 3, 3, 6, 6, 4, 6, 5, 6};

struct RenderQueueName
{
    const char* name;
    int32_t value;
};
const RenderQueueName kRenderQueueNames[] = {
    {"BACKGROUND", 1000}, {"GEOMETRY", 2000}, {"ALPHATEST", 2450}, {"TRANSPARENT", 3000}, {"OVERLAY", 4000},
};

bool UpperContains(ShaderTagID value, const char* needle)
{
    core::string text = GetShaderTagName(value);
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] >= 'a' && text[i] <= 'z')
            text[i] = char(text[i] - 'a' + 'A');
    return std::strstr(text.c_str(), needle) != nullptr;
}

ShaderTagID FindTag(const ShaderKit::TagMap& tags, ShaderTagID name)
{
    ShaderKit::TagMap::const_iterator it = tags.find(name);
    return it == tags.end() ? 0 : it->second;
}

void PrintUnsupported(const char* format, const char* a, const char* b)
{
    ConsolePrintf("WARNING: Shader ");
    ConsolePrintf(format, a, b);
}

void ParseQueueTag(const ShaderKit::TagMap& tags, const Shader* owner, int32_t& queue)
{
    const ShaderTagID value = FindTag(tags, kShaderTagQueue);
    if (value == 0)
        return;
    const core::string text = GetShaderTagName(value);
    if (!ParseRenderQueue(text.c_str(), queue))
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, owner != nullptr ? owner->GetInstanceID() : 0,
                            "Shader %s uses undefined Queue: '%s'", owner != nullptr ? owner->GetName() : "Unknown",
                            text.c_str());
}

ShaderKit::FloatValue FromSerialized(const SerializedShaderFloatValue& v)
{
    ShaderKit::FloatValue out;
    out.val = v.val;
    out.name = v.name;
    return out;
}
} // namespace

const core::string& GetGlobalRenderPipeline()
{
    return GlobalRenderPipelineName();
}

void SetGlobalRenderPipelineName(const char* name)
{
    GlobalRenderPipelineName() = name != nullptr ? name : "";
}

bool ParseRenderQueue(const char* text, int32_t& value)
{
    if (text == nullptr)
        return false;
    core::string upper(text);
    for (size_t i = 0; i < upper.size(); ++i)
        if (upper[i] >= 'a' && upper[i] <= 'z')
            upper[i] = char(upper[i] - 'a' + 'A');
    for (const RenderQueueName& q : kRenderQueueNames)
    {
        const size_t length = std::strlen(q.name);
        if (upper.size() < length || std::strncmp(upper.c_str(), q.name, length) != 0)
            continue;
        if (upper.size() == length)
        {
            value = q.value;
            return true;
        }
        const char* start = upper.c_str() + length;
        char* end = nullptr;
        errno = 0;
        const long long offset = std::strtoll(start, &end, 10);
        if (end == start)
            continue;
        // An offset that cannot be a queue fails as an undefined queue.
        if (errno == ERANGE || offset < -1000000 || offset > 1000000)
            return false;
        value = q.value + int32_t(offset);
        return true;
    }
    return false;
}

namespace ShaderKit
{
int GetRenderPathOfLightMode(int lightMode)
{
    return lightMode >= 0 && lightMode < kPassLightModeCount ? kLightModeRenderPath[lightMode] : kRenderPathNone;
}

void SetFindShaderForLinkingHook(FindShaderForLinkingFunc hook)
{
    gFindShaderForLinking = hook;
}

// --- ShaderState set-up -------------------------------------------------------------------------

SelectionMemo::SelectionMemo() : m_Sequence(0), m_Valid(false)
{
    for (std::atomic<uint64_t>& word : m_Keywords)
        word.store(0, std::memory_order_relaxed);
    for (std::atomic<SubProgram*>& program : m_Programs)
        program.store(nullptr, std::memory_order_relaxed);
}

void SelectionMemo::Store(const ShaderKeywordSet& keywords, SubProgram* const programs[kStageSlotCount])
{
    uint32_t sequence = m_Sequence.load(std::memory_order_relaxed);
    if ((sequence & 1u) != 0 ||
        !m_Sequence.compare_exchange_strong(sequence, sequence + 1, std::memory_order_acquire))
        return;
    // Release stores (plain stores on x86): a reader that takes any of them also sees the odd mark.
    for (int i = 0; i < ShaderKeywordSet::kWordCount; ++i)
        m_Keywords[i].store(keywords.m_Bits[i], std::memory_order_release);
    for (int i = 0; i < kStageSlotCount; ++i)
        m_Programs[i].store(programs[i], std::memory_order_release);
    m_Valid.store(true, std::memory_order_release);
    m_Sequence.store(sequence + 2, std::memory_order_release);
}

void SelectionMemo::Clear()
{
    // Waits out a writer: a cleared record must not be refilled with variants being removed.
    for (;;)
    {
        uint32_t sequence = m_Sequence.load(std::memory_order_relaxed);
        if ((sequence & 1u) == 0 &&
            m_Sequence.compare_exchange_weak(sequence, sequence + 1, std::memory_order_acquire))
        {
            m_Valid.store(false, std::memory_order_relaxed);
            m_Sequence.store(sequence + 2, std::memory_order_release);
            return;
        }
    }
}

ShaderState::ShaderState()
    : m_StateSets(kMemShader), m_Unsupported(false), m_StatePropertyIds(kMemShader),
      m_ReadsUndeclaredProperties(false), m_SeparateBlend(false), m_LightMode(0), m_FixedFunctionProgramID(-1),
      m_ExcludedSets(kMemShader)
{
    for (Program*& p : m_Programs)
        p = nullptr;
    m_StencilReadMask.val = 255.0f;
    m_StencilWriteMask.val = 255.0f;
}

ShaderState::~ShaderState()
{
    for (Program*& p : m_Programs)
        if (p != nullptr)
        {
            p->Release();
            p = nullptr;
        }
}

void ShaderState::FillFromSerialized(const SerializedShaderState& s)
{
    for (int i = 0; i < kStateTargetCount; ++i)
    {
        const SerializedShaderRTBlendState& b = s.rtBlend[i];
        BlendTargetValues& t = m_Blend[i];
        t.srcBlend = FromSerialized(b.srcBlend);
        t.destBlend = FromSerialized(b.destBlend);
        t.srcBlendAlpha = FromSerialized(b.srcBlendAlpha);
        t.destBlendAlpha = FromSerialized(b.destBlendAlpha);
        t.blendOp = FromSerialized(b.blendOp);
        t.blendOpAlpha = FromSerialized(b.blendOpAlpha);
        t.writeMask = FromSerialized(b.colMask);
    }
    m_SeparateBlend = s.rtSeparateBlend;
    m_AlphaToMask = FromSerialized(s.alphaToMask);
    m_ZWrite = FromSerialized(s.zWrite);
    m_ZTest = FromSerialized(s.zTest);
    m_Cull = FromSerialized(s.culling);
    m_OffsetUnits = FromSerialized(s.offsetUnits);
    m_OffsetFactor = FromSerialized(s.offsetFactor);
    m_StencilReadMask = FromSerialized(s.stencilReadMask);
    m_StencilWriteMask = FromSerialized(s.stencilWriteMask);
    m_StencilRef = FromSerialized(s.stencilRef);
    const SerializedStencilOp* ops[3] = {&s.stencilOp, &s.stencilOpFront, &s.stencilOpBack};
    for (int i = 0; i < 3; ++i)
    {
        m_Stencil[i].comp = FromSerialized(ops[i]->comp);
        m_Stencil[i].pass = FromSerialized(ops[i]->pass);
        m_Stencil[i].fail = FromSerialized(ops[i]->fail);
        m_Stencil[i].zFail = FromSerialized(ops[i]->zFail);
    }
    m_FixedFunctionProgramID = s.gpuProgramID;
}

void ShaderState::SetProgram(int stage, Program* program)
{
    if (program == nullptr || stage < 0 || stage >= kStageSlotCount)
        return;
    m_Selection.Clear();
    if (!program->HasSubPrograms())
    {
        m_Unsupported = true;
        return;
    }
    {
        ReadWriteSpinLock::AutoWriteLock lock(m_ExcludedLock);
        program->CopyExcludedTo(m_ExcludedSets);
    }
    if (m_Programs[stage] != nullptr)
        m_Programs[stage]->Release();
    program->Retain();
    m_Programs[stage] = program;
}

bool ShaderState::HasExcludedSet(const ShaderKeywordSet& set) const
{
    ReadWriteSpinLock::AutoReadLock lock(m_ExcludedLock);
    for (const ShaderKeywordSet& e : m_ExcludedSets)
        if (e == set)
            return true;
    return false;
}

bool ShaderState::HasRemovableVariant() const
{
    ReadWriteSpinLock::AutoReadLock lock(m_ExcludedLock);
    for (const Program* p : m_Programs)
    {
        if (p == nullptr)
            continue;
        for (const ShaderKeywordSet& set : p->m_KeywordSets)
            for (const ShaderKeywordSet& e : m_ExcludedSets)
                if (e == set)
                    return true;
    }
    return false;
}

void ShaderState::GatherProgramExclusions()
{
    ReadWriteSpinLock::AutoWriteLock lock(m_ExcludedLock);
    for (Program* p : m_Programs)
        if (p != nullptr)
        {
            dynamic_array<ShaderKeywordSet> sets(kMemTempAlloc);
            p->CopyExcludedTo(sets);
            for (const ShaderKeywordSet& s : sets)
            {
                bool present = false;
                for (const ShaderKeywordSet& e : m_ExcludedSets)
                    present = present || e == s;
                if (!present)
                    m_ExcludedSets.push_back(s);
            }
        }
}

void ShaderState::RemoveExcludedVariants()
{
    if (!HasRemovableVariant())
        return;
    dynamic_array<ShaderKeywordSet> excluded(kMemTempAlloc);
    {
        ReadWriteSpinLock::AutoReadLock lock(m_ExcludedLock);
        excluded = m_ExcludedSets;
    }
    m_Selection.Clear();
    for (Program* p : m_Programs)
        if (p != nullptr && !p->RemoveExcluded(excluded))
            m_Unsupported = true;
    // A selection finished during the removal may have remembered a removed variant.
    m_Selection.Clear();
}

void ShaderState::SelectSubPrograms(Shader* owner, SubProgram* out[kStageSlotCount], const ShaderPassContext& context)
{
    const ShaderKeywordSet requested = context.keywords;
    // Compiler extensions may answer differently for reserved keywords: no memo with them.
    const bool memo = !PluginExtensions::HasShaderCompilerExtensions();
    if (memo && m_Selection.Find(requested, out))
        return;
    ShaderKeywordSet matched;
    int retries = 0;
    bool removalSeen = false;
    bool giveUp = false;
    int repair = kShaderRepairReplace;
    bool errorFallback = false;

    for (;;)
    {
        for (int stage = 0; stage < kStageSlotCount; ++stage)
        {
            out[stage] = nullptr;
            if (m_Programs[stage] == nullptr)
                continue;
            int status = 0;
            out[stage] = m_Programs[stage]->FindSubProgram(requested, &matched, status);
            if (status == 2)
            {
                for (Program* p : m_Programs)
                    if (p != nullptr)
                    {
                        p->AddExcluded(requested);
                        p->AddExcluded(matched);
                    }
                for (int i = 0; i < kStageSlotCount; ++i)
                    out[i] = nullptr;
                ++retries;
                removalSeen = true;
                if (retries < 10)
                    stage = -1;
                else
                    giveUp = true;
            }
        }
        if (!removalSeen)
        {
            repair = kShaderRepairReplace;
            break;
        }
        GatherProgramExclusions();
        if (!HasRemovableVariant())
        {
            repair = kShaderRepairRecheck;
            break;
        }
        if (context.jobifiedRendering)
        {
            WarningString("ShaderProgram is unsupported, but because jobified rendering is enabled the ShaderProgram "
                          "can not be removed.");
            repair = kShaderRepairRecheck;
            break;
        }
        RemoveExcludedVariants();
        if (m_Unsupported)
            giveUp = true;
        if (retries >= 10)
        {
            repair = kShaderRepairRecheck;
            errorFallback = true;
            break;
        }
    }

    if (!errorFallback)
    {
        // Without any exclusion the unsupported flag is not consulted (the replace repair).
        if (removalSeen && (giveUp || m_Unsupported))
            errorFallback = true;
        else if (out[1] == nullptr && out[2] != nullptr && out[2]->GetGpuProgram() != nullptr &&
                 out[2]->m_GpuProgramType == 6)
            errorFallback = true;
    }
    if (!errorFallback)
    {
        // GLSL: the vertex slot's program is linked with the fragment variant's own stage.
        if (out[1] != nullptr && out[2] != nullptr)
            if (SubProgram* linked = out[1]->LinkedWithFragment(*out[2]))
                out[1] = linked;
        if (memo)
            m_Selection.Store(requested, out);
        return;
    }

    for (int i = 0; i < kStageSlotCount; ++i)
        out[i] = nullptr;
    const ShaderRuntimeServices& services = GetShaderRuntimeServices();
    RuntimeShader* errorShader = services.getErrorShader != nullptr ? services.getErrorShader() : nullptr;
    SubShader* sub = errorShader != nullptr ? errorShader->GetActiveSubShader() : nullptr;
    if (sub != nullptr && sub->GetPassCount() > 0)
    {
        Pass* pass = sub->GetPass(0);
        for (int i = 0; i < kStageSlotCount; ++i)
        {
            Program* p = pass->m_State.m_Programs[i];
            if (p == nullptr || p->GetVariantCount() == 0)
                continue;
            out[i] = p->GetVariant(0);
            out[i]->CreateGpuProgram();
        }
    }
    if (services.queueRepair != nullptr)
        services.queueRepair(owner, repair);
}

bool ShaderState::IsBlendSupported() const
{
    if (m_Unsupported)
        return false;
    if (m_StateSets.empty() || m_StateSets[0].blend == nullptr)
        return true;
    const GfxBlendState& blend = m_StateSets[0].blend->sourceState;
    const GraphicsCaps& caps = GetGraphicsCaps();
    const bool separate = (blend.flags & 1u) != 0;
    if (separate && !caps.hasIndependentBlend)
        return false;
    const int targets = separate ? 8 : 1;
    for (int i = 0; i < targets; ++i)
    {
        const int op = blend.renderTarget[i].blendOp;
        const int opA = blend.renderTarget[i].blendOpAlpha;
        if (((op >= 3 && op <= 4) || (opA >= 3 && opA <= 4)) && !caps.hasBlendMinMax)
            return false;
        if (op >= 5 && op <= 20 && !caps.hasBlendLogicOps)
            return false;
        if (op >= 21 && op <= 35 && (opA != op || !caps.hasBlendAdvanced))
            return false;
        if (opA >= 21 && opA <= 35 && opA != op)
            return false;
    }
    return true;
}

void ShaderState::CollectStateProperties(const ShaderPropertySheet* defaults, dynamic_array<int32_t>& shaderList)
{
    m_StatePropertyIds.clear();
    m_ReadsUndeclaredProperties = false;
    const FloatValue* values[128];
    int count = 0;
    const int targets = m_SeparateBlend ? kStateTargetCount : 1;
    for (int i = 0; i < targets; ++i)
    {
        const BlendTargetValues& t = m_Blend[i];
        values[count++] = &t.srcBlend;
        values[count++] = &t.destBlend;
        values[count++] = &t.srcBlendAlpha;
        values[count++] = &t.destBlendAlpha;
        values[count++] = &t.writeMask;
        values[count++] = &t.blendOp;
        values[count++] = &t.blendOpAlpha;
    }
    values[count++] = &m_AlphaToMask;
    values[count++] = &m_ZWrite;
    values[count++] = &m_ZTest;
    values[count++] = &m_Cull;
    values[count++] = &m_OffsetUnits;
    values[count++] = &m_OffsetFactor;
    values[count++] = &m_StencilReadMask;
    values[count++] = &m_StencilWriteMask;
    for (const StencilOpValues& s : m_Stencil)
    {
        values[count++] = &s.comp;
        values[count++] = &s.pass;
        values[count++] = &s.fail;
        values[count++] = &s.zFail;
    }
    for (int i = 0; i < count; ++i)
    {
        const int32_t id = values[i]->name;
        if (id == -1 || uint32_t(id) > 0x3FFFFFFFu)
            continue;
        bool present = false;
        for (int32_t e : m_StatePropertyIds)
            present = present || e == id;
        if (!present)
            m_StatePropertyIds.push_back(id);
        if (defaults == nullptr || defaults->FindFloat(id) < 0)
            m_ReadsUndeclaredProperties = true;
    }
    for (int32_t id : m_StatePropertyIds)
    {
        bool present = false;
        for (int32_t e : shaderList)
            present = present || e == id;
        if (!present)
            shaderList.push_back(id);
    }
}

// --- Pass -----------------------------------------------------------------------------------------

Pass::Pass()
    : m_Name(kMemString), m_Kind(kPassNormal), m_RefCount(1), m_OptionFlags(0), m_GrabName(-1),
      m_UsedPropertyIds(kMemShader), m_HasInstancingVariant(false)
{
}

Pass::~Pass() {}

void Pass::Release()
{
    if (m_RefCount-- == 1)
    {
        Pass* self = this;
        QUARN_DELETE(self, kMemShader);
    }
}

ShaderTagID Pass::GetTag(ShaderTagID name) const
{
    return FindTag(m_Tags, name);
}

void Pass::Classify()
{
    const ShaderTagID mode = FindTag(m_Tags, kShaderTagLightMode);
    int lightMode = 0;
    if (mode != 0)
    {
        lightMode = kPassLightModeNeverExecuted;
        for (int i = 0; i < kPassLightModeCount; ++i)
            if (gLightModeTagIDs[i] == mode)
            {
                lightMode = i;
                break;
            }
    }
    m_State.m_LightMode = lightMode;
    m_OptionFlags = 0;
    const ShaderTagID options = FindTag(m_Tags, kShaderTagRequireOptions);
    if (options != 0 && UpperContains(options, "SOFTVEGETATION"))
        m_OptionFlags |= 1u;
    const ShaderTagID flags = FindTag(m_Tags, kShaderTagPassFlags);
    if (flags != 0 && UpperContains(flags, "ONLYDIRECTIONAL"))
        m_OptionFlags |= 2u;
}

bool Pass::IsSupported(const char* shaderName) const
{
    if (m_Kind == kPassUse)
        return false;
    if (m_Kind == kPassGrab)
        return GetGraphicsCaps().npotRenderTextureSupport > 0;
    if (m_State.m_Programs[1] == nullptr)
    {
        PrintUnsupported("Unsupported: '%s' - Pass '%s' has no vertex shader\n", shaderName, m_Name.c_str());
        return false;
    }
    if (m_State.m_Programs[2] == nullptr)
    {
        PrintUnsupported("Unsupported: '%s' - Pass '%s' has no fragment shader\n", shaderName, m_Name.c_str());
        return false;
    }
    return m_State.IsBlendSupported();
}

// --- SubShader ------------------------------------------------------------------------------------

SubShader::SubShader()
    : m_Passes(kMemDynamicArray), m_PassCount(0), m_LOD(0), m_RenderPathMask(0), m_HasForwardAdd(false),
      m_ForwardBaseOnlyDirectional(false), m_ForwardAddShadows(false), m_LitPath(false), m_CastsShadows(true),
      m_ShadowCasterPass(-1), m_Queue(-1)
{
}

SubShader::~SubShader()
{
    for (Pass* p : m_Passes)
        p->Release();
}

void SubShader::AddPass(Pass* pass)
{
    m_Passes.push_back(pass);
    m_PassCount = int32_t(m_Passes.size());
}

SubShader* SubShader::CopyFrom(const SubShader& source)
{
    SubShader* copy = QUARN_NEW(SubShader, kMemShader)();
    copy->m_Passes = source.m_Passes;
    copy->m_PassCount = int32_t(copy->m_Passes.size());
    copy->m_Tags = source.m_Tags;
    copy->m_LOD = source.m_LOD;
    copy->m_CastsShadows = source.m_CastsShadows;
    copy->m_ShadowCasterPass = source.m_ShadowCasterPass;
    for (Pass* p : copy->m_Passes)
        p->Retain();
    return copy;
}

int SubShader::CollectPassesByName(const char* name, SubShader& target) const
{
    int appended = 0;
    for (Pass* p : m_Passes)
        if (name != nullptr && std::strcmp(p->m_Name.c_str(), name) == 0)
        {
            p->Retain();
            target.m_Passes.push_back(p);
            ++appended;
        }
    return appended;
}

int SubShader::FindShadowCasterPass() const
{
    for (int i = 0; i < m_PassCount; ++i)
        if (FindTag(m_Passes[i]->m_Tags, kShaderTagLightMode) == kShaderTagShadowCaster && kShaderTagShadowCaster != 0)
            return i;
    return -1;
}

bool SubShader::ValidatePasses(const char* shaderName)
{
    if (m_PassCount == 0)
    {
        PrintUnsupported("Unsupported: '%s' - All passes removed\n", shaderName, "");
        return false;
    }
    uint32_t removedModes = 0;
    uint32_t removedPaths = 0;
    bool removed = false;
    for (int i = 0; i < m_PassCount;)
    {
        Pass* pass = m_Passes[i];
        pass->Classify();
        if (pass->IsSupported(shaderName))
        {
            ++i;
            continue;
        }
        const ShaderTagID mode = pass->GetTag(kShaderTagLightMode);
        if (mode == 0 || mode == kShaderTagVertex || mode == kShaderTagVertexLM || mode == kShaderTagVertexLMRGBM)
            return false;
        const int lightMode = pass->m_State.m_LightMode;
        removedModes |= 1u << lightMode;
        if ((kCountingLightModes >> lightMode) & 1)
            removedPaths |= 1u << GetRenderPathOfLightMode(lightMode);
        pass->Release();
        m_Passes.erase(m_Passes.begin() + i);
        --m_PassCount;
        removed = true;
    }
    if (removed)
    {
        for (int i = 0; i < m_PassCount;)
        {
            Pass* pass = m_Passes[i];
            const int lightMode = pass->m_State.m_LightMode;
            if (((removedModes >> lightMode) & 1u) != 0 || ((removedPaths >> GetRenderPathOfLightMode(lightMode)) & 1u) != 0)
            {
                pass->Release();
                m_Passes.erase(m_Passes.begin() + i);
                --m_PassCount;
            }
            else
                ++i;
        }
        if (m_ShadowCasterPass >= 0)
            m_ShadowCasterPass = FindShadowCasterPass();
    }
    if (m_PassCount > 0)
        return true;
    PrintUnsupported("Unsupported: '%s' - All passes removed\n", shaderName, "");
    return false;
}

void SubShader::Evaluate(const Shader* owner)
{
    m_RenderPathMask = 0;
    m_ForwardAddShadows = false;
    m_LitPath = false;
    bool hasAlways = false;
    for (int i = 0; i < m_PassCount; ++i)
    {
        const Pass* pass = m_Passes[i];
        const int lightMode = pass->m_State.m_LightMode;
        if ((kCountingLightModes >> lightMode) & 1)
            m_RenderPathMask |= 1 << GetRenderPathOfLightMode(lightMode);
        m_LitPath = m_LitPath || (m_RenderPathMask & 0xD) != 0;
        if (lightMode == kPassLightModeAlways)
            hasAlways = true;
        else if (lightMode == kPassLightModeForwardBase && (pass->m_OptionFlags & 2u) != 0)
            m_ForwardBaseOnlyDirectional = true;
        else if (lightMode == kPassLightModeForwardAdd)
        {
            m_HasForwardAdd = true;
            bool shadows = pass->GetTag(kShaderTagShadowSupport) != 0;
            for (const Program* p : pass->m_State.m_Programs)
                shadows = shadows || (p != nullptr && p->HasShadowVariants());
            if (shadows)
                m_ForwardAddShadows = true;
        }
    }
    if (m_RenderPathMask == 0 && hasAlways)
        m_RenderPathMask = 5;
    m_ShadowCasterPass = FindShadowCasterPass();
    if (FindTag(m_Tags, kShaderTagForceNoShadowCasting) == kShaderTagTrue && kShaderTagTrue != 0)
        m_CastsShadows = false;
    m_Queue = -1;
    ParseQueueTag(m_Tags, owner, m_Queue);
}

// --- RuntimeShader ----------------------------------------------------------------------------------

RuntimeShader::RuntimeShader(MemLabelId label)
    : m_SubShaders(kMemShader), m_RemovedSubShaders(kMemShader), m_ActiveSubShader(0), m_Queue(2000),
      m_MaximumLOD(-1), m_IgnoreProjector(false), m_DisableBatching(0), m_LitPath(false),
      m_StatePropertyIds(kMemShader), m_DefaultProperties(nullptr), m_Name(kMemShader),
      m_CustomEditorName(kMemShader), m_FallbackName(kMemShader), m_Dependencies(kMemShader), m_Label(label)
{
    for (int32_t& i : m_RenderPathSubShader)
        i = -1;
}

RuntimeShader::~RuntimeShader()
{
    if (m_DefaultProperties != nullptr)
        m_DefaultProperties->Release();
    DeleteRemovedSubShaders();
    for (SubShader* s : m_SubShaders)
        QUARN_DELETE(s, kMemShader);
}

void RuntimeShader::SetDefaultProperties(ShaderPropertySheet* sheet)
{
    if (m_DefaultProperties != nullptr)
        m_DefaultProperties->Release();
    m_DefaultProperties = sheet;
}

void RuntimeShader::ResolveFallback(const char* serializedName, void* loadedList, bool searchListOnly)
{
    if (m_FallbackName.empty())
        return;
    RuntimeShader* fallback = nullptr;
    const bool found = gFindShaderForLinking != nullptr &&
                       gFindShaderForLinking(m_FallbackName.c_str(), loadedList, searchListOnly, &fallback);
    if (!found)
    {
        ConsolePrintf("Shader '%s': fallback shader '%s' not found\n", serializedName, m_FallbackName.c_str());
        return;
    }
    if (fallback == nullptr)
    {
        ConsolePrintf("Shader '%s': failed to set fallback shader '%s'\n", serializedName, m_FallbackName.c_str());
        return;
    }
    for (SubShader* s : fallback->m_SubShaders)
        m_SubShaders.push_back(SubShader::CopyFrom(*s));
}

void RuntimeShader::FinishSetup(const char* serializedName, void* loadedList, bool searchListOnly)
{
    for (const std::pair<core::string, core::string>& d : m_Dependencies)
    {
        RuntimeShader* runtime = nullptr;
        const bool found = gFindShaderForLinking != nullptr &&
                           gFindShaderForLinking(d.second.c_str(), loadedList, searchListOnly, &runtime);
        if (!found)
            ConsolePrintf("Shader '%s': dependency '%s' shader '%s' not found\n", serializedName, d.first.c_str(),
                          d.second.c_str());
    }
    DeleteRemovedSubShaders();
    for (SubShader* s : m_SubShaders)
        for (Pass* p : s->m_Passes)
            p->m_State.CollectStateProperties(m_DefaultProperties, m_StatePropertyIds);
}

void RuntimeShader::RemoveUnsupportedSubShaders()
{
    for (int i = int(m_SubShaders.size()) - 1; i >= 0; --i)
    {
        SubShader* s = m_SubShaders[i];
        if (!s->ValidatePasses(m_Name.c_str()))
        {
            m_RemovedSubShaders.push_back(s);
            m_SubShaders.erase(m_SubShaders.begin() + i);
        }
    }
}

void RuntimeShader::DeleteRemovedSubShaders()
{
    RemoveUnsupportedSubShaders();
    for (SubShader* s : m_RemovedSubShaders)
        QUARN_DELETE(s, kMemShader);
    m_RemovedSubShaders.clear();
}

void RuntimeShader::UpdateSelection(const Shader* owner)
{
    m_LitPath = false;
    for (SubShader* s : m_SubShaders)
    {
        s->Evaluate(owner);
        m_LitPath = m_LitPath || s->m_LitPath;
    }
    const int32_t limit = m_MaximumLOD == -1 ? GlobalMaximumShaderLOD : m_MaximumLOD;
    const core::string& pipeline = GetGlobalRenderPipeline();
    const int count = GetSubShaderCount();
    dynamic_array<bool> usable(size_t(count), false, kMemTempAlloc);
    for (int i = 0; i < count; ++i)
    {
        const SubShader& s = *m_SubShaders[i];
        bool ok = s.m_PassCount >= 1 && s.m_LOD <= limit;
        const ShaderTagID tag = FindTag(s.m_Tags, kShaderTagRenderPipeline);
        if (ok && tag != 0 && kShaderTagRenderPipeline != 0)
            ok = GetShaderTagName(tag) == pipeline;
        usable[i] = ok;
    }
    m_ActiveSubShader = -1;
    for (int j = 0; j < kRenderPathCount; ++j)
    {
        m_RenderPathSubShader[j] = -1;
        for (int i = 0; i < count; ++i)
        {
            if (!usable[i])
                continue;
            if (m_ActiveSubShader < 0)
                m_ActiveSubShader = i;
            if ((m_SubShaders[i]->m_RenderPathMask >> j) & 1)
            {
                m_RenderPathSubShader[j] = i;
                break;
            }
        }
    }
    for (int j = 2; j < kRenderPathCount; ++j)
    {
        if (m_RenderPathSubShader[j] < 0)
            continue;
        for (int i = 0; i < j; ++i)
            if (m_RenderPathSubShader[i] >= 0 && m_RenderPathSubShader[i] < m_RenderPathSubShader[j])
            {
                m_RenderPathSubShader[j] = -1;
                break;
            }
    }
    if (m_ActiveSubShader < 0)
        m_ActiveSubShader = 0;
    m_Queue = 2000;
    m_IgnoreProjector = false;
    m_DisableBatching = 0;
    if (count == 0)
        return;
    const SubShader& active = *m_SubShaders[m_ActiveSubShader];
    ParseQueueTag(active.m_Tags, owner, m_Queue);
    m_IgnoreProjector = kShaderTagTrue != 0 && FindTag(active.m_Tags, kShaderTagIgnoreProjector) == kShaderTagTrue;
    const ShaderTagID batching = FindTag(active.m_Tags, kShaderTagDisableBatching);
    if (batching != 0 && batching == kShaderTagTrue)
        m_DisableBatching = 1;
    else if (batching != 0 && batching == kShaderTagLodFading)
        m_DisableBatching = 2;
}

void RuntimeShader::SetMaximumLOD(const Shader* owner, int32_t lod)
{
    if (lod == m_MaximumLOD)
        return;
    m_MaximumLOD = lod;
    UpdateSelection(owner);
}

ShaderTagID RuntimeShader::GetTag(ShaderTagID name, bool activeOnly) const
{
    if (m_SubShaders.empty())
        return 0;
    if (activeOnly)
    {
        const SubShader* active = GetActiveSubShader();
        return active != nullptr ? FindTag(active->m_Tags, name) : 0;
    }
    for (const SubShader* s : m_SubShaders)
    {
        const ShaderTagID value = FindTag(s->m_Tags, name);
        if (value != 0)
            return value;
    }
    return 0;
}

const char* RuntimeShader::FindDependency(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    for (const std::pair<core::string, core::string>& d : m_Dependencies)
        if (d.first == name)
            return d.second.c_str();
    return nullptr;
}

int32_t RuntimeShader::GetSubShaderQueue(int index) const
{
    if (index < 0 || index >= GetSubShaderCount() || m_SubShaders[index]->m_Queue == -1)
        return m_Queue;
    return m_SubShaders[index]->m_Queue;
}

ShaderPropertySheet* RuntimeShader::CreatePropertySheetCopy(MemLabelId label) const
{
    if (m_DefaultProperties != nullptr)
        return QUARN_NEW(ShaderPropertySheet, label)(label, *m_DefaultProperties);
    return QUARN_NEW(ShaderPropertySheet, label)(label);
}

void RuntimeShader::PrepareStateSets(int32_t stateKey, const ShaderPropertySheet* material,
                                     const ShaderPropertySheet* context)
{
    for (SubShader* s : m_SubShaders)
        for (Pass* p : s->m_Passes)
            p->m_State.EnsureStateSet(stateKey, material, context);
}
} // namespace ShaderKit

// The run-time side of the shader asset: building its run-time shader, the shared error
// run-time shader, the error and clear shaders, lookups for fallbacks and use passes, the
// global LOD and render pipeline, the pending release and re-check lists and the global
// shader state.
#include <cstdio>
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/shaders/GraphicsHelper.h"
#include "engine/graphics/shaders/ScriptMapper.h"
#include "engine/graphics/shaders/SerializedShader.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderBuild.h"
#include "engine/graphics/shaders/ShaderPrograms.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/shaders/ShaderRuntime.h"
#include "engine/graphics/shaders/ShaderRuntimeGlobals.h"
#include "engine/object/ClassTypes.h"
#include "engine/player/settings/BuiltinResourceManager.h"

namespace shader_detail
{
Shader* g_ErrorShader = nullptr;
Shader* g_ClearShader = nullptr;
bool g_ErrorShaderOverridden = false;
ShaderKit::RuntimeShader* g_ErrorRuntimeShader = nullptr;
bool g_ShaderKitGlobalsReady = false;
ShaderDestroyedCallback g_ShaderDestroyed = nullptr;
GlobalShaderState* g_GlobalShaderState = nullptr;

dynamic_array<int32_t>& ReleaseList()
{
    return GetShaderDeferredList(kShaderDeferredListFirst);
}
dynamic_array<int32_t>& RecheckList()
{
    return GetShaderDeferredList(kShaderDeferredListSecond);
}

// The linking hook of the run-time shader: the list is the building shader's dependencies.
bool FindShaderForLinking(const char* name, void* loadedList, bool searchListOnly,
                          ShaderKit::RuntimeShader** outRuntime)
{
    *outRuntime = nullptr;
    if (loadedList == nullptr)
        return false;
    dynamic_array<PPtr<Shader>>& dependencies = *static_cast<dynamic_array<PPtr<Shader>>*>(loadedList);
    Shader* found = Shader::FindShaderForReference(name, dependencies, searchListOnly);
    if (found == nullptr)
        return false;
    // A shader that fell back to the error shader has nothing usable to lend.
    if (found->IsSupported())
        *outRuntime = found->GetRuntimeShader();
    return true;
}

ShaderKit::RuntimeShader* ErrorRuntimeForPrograms()
{
    if (g_ErrorRuntimeShader == nullptr)
        GetErrorShader();
    return g_ErrorRuntimeShader;
}

void QueueRepair(Shader* owner, int32_t kind)
{
    if (kind == kShaderRepairRecheck)
        Shader::QueueForRecheck(owner);
    else
        Shader::QueueForRelease(owner);
}

// Quad clears draw with the built-in clear shader's run-time form (none when missing or
// unusable: the clear draws nothing).
ShaderKit::RuntimeShader* ClearRuntimeForHelper()
{
    Shader* clear = GetClearShader();
    return clear != nullptr && clear->IsSupported() ? clear->GetRuntimeShader() : nullptr;
}

void EnsureShaderKitGlobals()
{
    if (g_ShaderKitGlobalsReady)
        return;
    g_ShaderKitGlobalsReady = true;
    GlobalMaximumShaderLOD = 2147483647;
    ShaderKit::SetFindShaderForLinkingHook(&FindShaderForLinking);
    ShaderRuntimeServices services;
    services.getErrorShader = &ErrorRuntimeForPrograms;
    services.queueRepair = &QueueRepair;
    SetShaderRuntimeServices(services);
    SetInternalClearShaderHook(&ClearRuntimeForHelper);
}

void ForgetDestroyedShader(Shader* shader)
{
    if (shader == g_ErrorShader)
    {
        g_ErrorShader = nullptr;
        g_ErrorShaderOverridden = false;
    }
    if (shader == g_ClearShader)
        g_ClearShader = nullptr;
}

Shader* ResolveShader(int32_t instanceID)
{
    return instanceID != 0 ? PPtr<Shader>(instanceID).Dereference() : nullptr;
}
} // namespace shader_detail

// --- error and clear shaders -----------------------------------------------------------------

Shader* GetLoadedErrorShader()
{
    return shader_detail::g_ErrorShader;
}

Shader* GetErrorShader()
{
    namespace d = shader_detail;
    if (d::g_ErrorShader != nullptr)
        return d::g_ErrorShader;
    Object* loaded = GetBuiltinResourceManager().GetResource(TypeOf<Shader>(), core::string("Internal-ErrorShader.shader"));
    if (loaded == nullptr)
        return nullptr;
    Shader* shader = static_cast<Shader*>(loaded);
    if (shader->NeedsBuild())
        shader->PostLoad(0);
    d::g_ErrorShader = shader;
    // The error shader's own run-time shader is the one every failed shader shares.
    if (d::g_ErrorRuntimeShader == nullptr && shader->GetRuntimeShader() != nullptr)
        d::g_ErrorRuntimeShader = shader->GetRuntimeShader();
    return shader;
}

Shader* GetClearShader()
{
    namespace d = shader_detail;
    if (d::g_ClearShader != nullptr)
        return d::g_ClearShader;
    Object* loaded = GetBuiltinResourceManager().GetResource(TypeOf<Shader>(), core::string("Internal-Clear.shader"));
    if (loaded == nullptr)
        return nullptr;
    d::g_ClearShader = static_cast<Shader*>(loaded);
    if (d::g_ClearShader->NeedsBuild())
        d::g_ClearShader->PostLoad(0);
    return d::g_ClearShader;
}

void SetErrorShaderForTesting(Shader* shader)
{
    namespace d = shader_detail;
    d::EnsureShaderKitGlobals();
    d::g_ErrorShader = shader;
    d::g_ErrorRuntimeShader = nullptr;
    if (shader == nullptr)
        return;
    if (shader->NeedsBuild())
        shader->Build();
    d::g_ErrorRuntimeShader = shader->GetRuntimeShader();
}

void SetClearShaderForTesting(Shader* shader)
{
    namespace d = shader_detail;
    d::EnsureShaderKitGlobals();
    d::g_ClearShader = shader;
    if (shader != nullptr && shader->NeedsBuild())
        shader->Build();
}

ShaderKit::RuntimeShader* Shader::GetErrorRuntimeShader()
{
    return shader_detail::g_ErrorRuntimeShader;
}

void Shader::ReleaseErrorShader()
{
    namespace d = shader_detail;
    ShaderKit::RuntimeShader* shared = d::g_ErrorRuntimeShader;
    d::g_ErrorRuntimeShader = nullptr;
    if (shared != nullptr)
    {
        // Every shader still pointing at it (the error shader and those that fell back to it)
        // goes back to the unbuilt state: none may destroy it again later.
        ObjectArray shaders(kMemTempAlloc);
        FindObjectsOfType(TypeOf<Shader>(), shaders, false);
        for (Object* o : shaders)
        {
            Shader* shader = static_cast<Shader*>(o);
            if (shader->m_RuntimeShader != shared)
                continue;
            shader->m_RuntimeShader = nullptr;
            shader->m_ShadowCasterPass = nullptr;
            shader->m_ShadowCasterPassIndex = 0;
            shader->m_NeedsBuild = true;
        }
        QUARN_DELETE(shared, kMemShader);
    }
    d::g_ErrorShader = nullptr;
    d::g_ClearShader = nullptr;
    d::g_ShaderKitGlobalsReady = false;
}

void SetShaderDestroyedCallback(ShaderDestroyedCallback callback)
{
    shader_detail::g_ShaderDestroyed = callback;
}

int GetShaderPlatformForRenderer(int renderer)
{
    return int(Shader::GetCompilerPlatform(renderer));
}

// --- build -----------------------------------------------------------------------------------

void Shader::DestroyRuntimeShader()
{
    if (m_RuntimeShader != nullptr && m_RuntimeShader != shader_detail::g_ErrorRuntimeShader)
        QUARN_DELETE(m_RuntimeShader, kMemShader);
    m_RuntimeShader = nullptr;
    m_ShadowCasterPass = nullptr;
    m_ShadowCasterPassIndex = 0;
}

void Shader::Build()
{
    namespace d = shader_detail;
    d::EnsureShaderKitGlobals();
    m_NeedsBuild = false;
    DestroyRuntimeShader();
    if (m_ParsedForm != nullptr && !m_ParsedForm->m_Name.empty())
        SetName(m_ParsedForm->m_Name.c_str());

    ShaderKit::RuntimeShader* runtime = nullptr;
    if (m_ParsedForm != nullptr)
    {
        // Guards fallback and use-pass cycles: a reference to this shader finds nothing now.
        m_Building = true;
        runtime = ShaderKit::CreateRuntimeShader(*m_ParsedForm, m_Dependencies, m_ShaderIsBaked, this);
        m_Building = false;
    }
    DiscardParsedForm();
    DiscardProgramData();
    m_ShadowCasterPass = nullptr;
    m_ShadowCasterPassIndex = 0;

    if (runtime != nullptr && runtime->GetSubShaderCount() == 0)
    {
        ConsolePrintf("ERROR: Shader ");
        ConsolePrintf("%s - Has No SubShaders - Setting to default shader.\n", GetName());
        // The name comes from the asset: the message is cut to its buffer, never overrun.
        char text[255];
        std::snprintf(text, sizeof(text), "No valid subshaders in '%s'.shader", GetScriptClassName());
        WriteLogEntry(text, 0, __FILE__, __LINE__, kLogModeError, GetInstanceID());
        QUARN_DELETE(runtime, kMemShader);
        runtime = nullptr;
    }
    else if (runtime == nullptr)
    {
        ConsolePrintf("WARNING: Shader ");
        ConsolePrintf("Unsupported: '%s' - Setting to default shader.\n", GetName());
    }
    m_RuntimeShader = runtime != nullptr ? runtime : d::g_ErrorRuntimeShader;
}

void Shader::PostLoad(int mode)
{
    NamedObject::PostLoad(mode);
    if (m_RuntimeShader != nullptr && !m_NeedsBuild)
        return;
    Build();
    UpdateShadowCasterPass();
}

void Shader::CleanupBeforeDestroy()
{
    DestroyRuntimeShader();
    DiscardParsedForm();
    if (shader_detail::g_ShaderDestroyed != nullptr)
        shader_detail::g_ShaderDestroyed(this);
    NamedObject::CleanupBeforeDestroy();
}

void Shader::ResetIfError()
{
    if (m_RuntimeShader == nullptr || m_RuntimeShader != shader_detail::g_ErrorRuntimeShader)
        return;
    m_RuntimeShader = nullptr;
    m_ShadowCasterPass = nullptr;
    m_ShadowCasterPassIndex = 0;
    m_NeedsBuild = true;
}

bool Shader::IsSupported() const
{
    return m_RuntimeShader != nullptr && m_RuntimeShader != shader_detail::g_ErrorRuntimeShader;
}

void Shader::UpdateShadowCasterPass()
{
    m_ShadowCasterPass = nullptr;
    m_ShadowCasterPassIndex = 0;
    if (m_RuntimeShader == nullptr)
        return;
    m_RuntimeShader->UpdateSelection(this);
    for (int s = 0; s < m_RuntimeShader->GetSubShaderCount(); ++s)
    {
        const ShaderKit::SubShader& sub = m_RuntimeShader->GetSubShader(s);
        for (int p = 0; p < sub.GetPassCount(); ++p)
            if (kShaderTagShadowCaster != 0 && sub.GetPass(p)->GetTag(kShaderTagLightMode) == kShaderTagShadowCaster)
            {
                m_ShadowCasterPass = sub.GetPass(p);
                m_ShadowCasterPassIndex = p;
                return;
            }
    }
}

// --- lookups ---------------------------------------------------------------------------------

Shader* Shader::FindShaderForReference(const char* name, dynamic_array<PPtr<Shader>>& dependencies, bool baked)
{
    if (name == nullptr)
        return nullptr;
    Shader* found = nullptr;
    if (baked)
    {
        const char* current = LookupLegacyShaderName(name);
        for (size_t i = 0; i < dependencies.size() && found == nullptr; ++i)
        {
            Shader* candidate = dependencies[i].Dereference();
            if (candidate == nullptr || candidate->m_Building)
                continue;
            if (candidate->m_NeedsBuild)
                candidate->PostLoad(0);
            const char* candidateName = candidate->GetName();
            if (std::strcmp(candidateName, name) == 0 || (current != nullptr && std::strcmp(candidateName, current) == 0))
                found = candidate;
        }
        return found;
    }
    ScriptMapper* mapper = GetScriptMapper();
    found = mapper != nullptr ? mapper->FindShader(name) : nullptr;
    if (found == nullptr || found->m_Building)
        return nullptr;
    if (found->m_NeedsBuild)
        found->PostLoad(0);
    const PPtr<Shader> reference(found);
    bool listed = false;
    for (const PPtr<Shader>& d : dependencies)
        listed = listed || d == reference;
    if (!listed)
        dependencies.push_back(reference);
    return found;
}

Shader* Shader::FindDependency(const char* name)
{
    if (m_RuntimeShader == nullptr)
        return nullptr;
    const char* target = m_RuntimeShader->FindDependency(name);
    return target != nullptr ? FindShaderForReference(target, m_Dependencies, m_ShaderIsBaked) : nullptr;
}

int Shader::FindSubShaderWithTag(int32_t tag, int32_t value) const
{
    if (m_RuntimeShader == nullptr)
        return -1;
    for (int i = 0; i < m_RuntimeShader->GetSubShaderCount(); ++i)
    {
        const ShaderKit::TagMap& tags = m_RuntimeShader->GetSubShader(i).m_Tags;
        ShaderKit::TagMap::const_iterator it = tags.find(tag);
        if (it != tags.end() && it->second == value)
            return i;
    }
    return -1;
}

void Shader::SetMaximumLOD(int32_t lod)
{
    if (m_RuntimeShader != nullptr)
        m_RuntimeShader->SetMaximumLOD(this, lod);
}

int32_t Shader::GetMaximumLOD() const
{
    return m_RuntimeShader != nullptr ? m_RuntimeShader->m_MaximumLOD : -1;
}

namespace shader_detail
{
// Every loaded shader chooses its active subshader again.
void ReselectAllShaders()
{
    ObjectArray shaders(kMemTempAlloc);
    FindObjectsOfType(TypeOf<Shader>(), shaders, false);
    for (Object* o : shaders)
    {
        Shader* shader = static_cast<Shader*>(o);
        if (shader->GetRuntimeShader() != nullptr)
            shader->GetRuntimeShader()->UpdateSelection(shader);
    }
}
} // namespace shader_detail

void Shader::SetGlobalMaximumLOD(int32_t lod)
{
    if (lod == GlobalMaximumShaderLOD)
        return;
    GlobalMaximumShaderLOD = lod;
    shader_detail::ReselectAllShaders();
}

int32_t Shader::GetGlobalMaximumLOD()
{
    return GlobalMaximumShaderLOD;
}

void Shader::SetGlobalRenderPipeline(const char* name)
{
    const char* value = name != nullptr ? name : "";
    if (::GetGlobalRenderPipeline() == value)
        return;
    SetGlobalRenderPipelineName(value);
    shader_detail::ReselectAllShaders();
}

const char* Shader::GetGlobalRenderPipeline()
{
    return ::GetGlobalRenderPipeline().c_str();
}

void Shader::QueueForRelease(Shader* shader)
{
    shader_detail::ReleaseList().push_back(shader != nullptr ? shader->GetInstanceID() : 0);
}

void Shader::QueueForRecheck(Shader* shader)
{
    shader_detail::RecheckList().push_back(shader != nullptr ? shader->GetInstanceID() : 0);
}

void Shader::ProcessPendingShaders()
{
    namespace d = shader_detail;
    dynamic_array<int32_t>& recheck = d::RecheckList();
    dynamic_array<int32_t>& release = d::ReleaseList();
    if (recheck.empty() && release.empty())
        return;
    // Copies: the work below may queue more.
    dynamic_array<int32_t> rechecking(kMemTempAlloc);
    rechecking.swap(recheck);
    for (int32_t id : rechecking)
    {
        Shader* shader = d::ResolveShader(id);
        if (shader == nullptr || !shader->IsSupported())
            continue;
        shader->m_RuntimeShader->RemoveUnsupportedSubShaders();
        if (shader->m_ShadowCasterPass != nullptr)
            shader->UpdateShadowCasterPass();
        if (shader->m_RuntimeShader->GetSubShaderCount() == 0)
            release.push_back(id);
    }
    dynamic_array<int32_t> releasing(kMemTempAlloc);
    releasing.swap(release);
    for (int32_t id : releasing)
    {
        Shader* shader = d::ResolveShader(id);
        if (shader == nullptr || !shader->IsSupported())
            continue;
        shader->DestroyRuntimeShader();
        shader->m_RuntimeShader = d::g_ErrorRuntimeShader;
    }
    if (d::g_ShaderDestroyed != nullptr)
        d::g_ShaderDestroyed(nullptr);
}

int Shader::GetActiveSubShader() const
{
    return m_RuntimeShader != nullptr ? m_RuntimeShader->m_ActiveSubShader : 0;
}

ShaderKit::Pass* Shader::GetShadowCasterPass(int subShader, int& passIndex) const
{
    passIndex = 0;
    if (m_RuntimeShader == nullptr || subShader < 0 || subShader >= m_RuntimeShader->GetSubShaderCount())
        return nullptr;
    const ShaderKit::SubShader& sub = m_RuntimeShader->GetSubShader(subShader);
    if (!sub.m_CastsShadows)
        return nullptr;
    if (sub.m_ShadowCasterPass >= 0 && sub.m_ShadowCasterPass < sub.GetPassCount())
    {
        passIndex = sub.m_ShadowCasterPass;
        return sub.GetPass(sub.m_ShadowCasterPass);
    }
    passIndex = m_ShadowCasterPass != nullptr ? m_ShadowCasterPassIndex : 0;
    return m_ShadowCasterPass;
}

ShaderPropertySheet* Shader::CreateDefaultPropertiesCopy(MemLabelId label) const
{
    if (m_RuntimeShader == nullptr)
        return QUARN_NEW(ShaderPropertySheet, label)(label);
    return m_RuntimeShader->CreatePropertySheetCopy(label);
}

// --- global shader state ---------------------------------------------------------------------

void GlobalShaderState::Create()
{
    if (shader_detail::g_GlobalShaderState != nullptr)
        return;
    GlobalShaderState* state = QUARN_NEW(GlobalShaderState, kMemShader)();
    state->m_Value = 0;
    state->m_Properties = QUARN_NEW(ShaderPropertySheet, kMemShader)(kMemShader);
    state->m_FlagA = 1;
    state->m_FlagB = 0;
    shader_detail::g_GlobalShaderState = state;
}

void GlobalShaderState::Destroy()
{
    GlobalShaderState* state = shader_detail::g_GlobalShaderState;
    shader_detail::g_GlobalShaderState = nullptr;
    if (state == nullptr)
        return;
    if (state->m_Properties != nullptr)
        state->m_Properties->Release();
    QUARN_DELETE(state, kMemShader);
}

GlobalShaderState* GlobalShaderState::Get()
{
    return shader_detail::g_GlobalShaderState;
}

ShaderPropertySheet* GlobalShaderState::GetProperties()
{
    GlobalShaderState* state = shader_detail::g_GlobalShaderState;
    return state != nullptr ? state->m_Properties : nullptr;
}

ShaderKeywordSet* GlobalShaderState::GetKeywords()
{
    GlobalShaderState* state = shader_detail::g_GlobalShaderState;
    return state != nullptr ? &state->m_Keywords : nullptr;
}

void GlobalShaderState::CopyFrom(const GlobalShaderState& other)
{
    if (&other == this)
        return;
    m_Value = other.m_Value;
    m_Keywords = other.m_Keywords;
    if (m_Properties != nullptr && other.m_Properties != nullptr)
        m_Properties->CopyFrom(*other.m_Properties);
    m_FlagA = other.m_FlagA;
    m_FlagB = other.m_FlagB;
}

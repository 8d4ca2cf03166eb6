#include "engine/graphics/shaders/ShaderBuild.h"

#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/GpuProgram.h"
#include "engine/graphics/device/GpuProgramParameters.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/shaders/SerializedShader.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderPrograms.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/shaders/ShaderRuntime.h"
#include "engine/graphics/shaders/SubProgramBlob.h"

namespace shaderbuild_detail
{
const uint32_t kNoBlob = 0xFFFFFFFFu;

int32_t CurrentRenderer()
{
    GfxDevice* device = GetRealGfxDevice();
    if (device == nullptr)
        device = GetGfxDevice();
    return device != nullptr ? device->GetRenderer() : int32_t(kGfxRendererNone);
}

// The name messages use: the shader's, its object name when that is empty, or a placeholder.
const char* MessageName(const Shader* shader)
{
    if (shader == nullptr)
        return "<unknown shader>";
    const char* name = shader->GetName();
    return name != nullptr ? name : "";
}

int32_t InstanceIDOf(const Shader* shader)
{
    return shader != nullptr ? shader->GetInstanceID() : 0;
}

ShaderTagID FindTagValue(const SerializedTagIDMap& tags, ShaderTagID name)
{
    SerializedTagIDMap::const_iterator it = tags.find(name);
    return it == tags.end() ? 0 : it->second;
}

struct SizedBufferName
{
    const char* name;
    int32_t size;
};
const SizedBufferName kBuiltinPerDrawBuffers[] = {
    {"QuarnStereoGlobals", 1088},
    {"QuarnStereoEyeIndex", 16},
    {"QuarnStereoEyeIndices", 32},
    {"QuarnDrawCallInfo", 16},
};

// Adds a parameter list outside or inside a constant buffer (index -1: the global list).
void AddValueParameters(GpuProgramParameters& params, const dynamic_array<VectorParameter>& vectors,
                        const dynamic_array<MatrixParameter>& matrices, int32_t constantBuffer)
{
    for (const VectorParameter& v : vectors)
        AddVectorParam(params, v.m_Name.c_str(), v.m_Index, v.m_ArraySize, v.m_Type, v.m_Dim, constantBuffer, nullptr);
    for (const MatrixParameter& m : matrices)
        AddMatrixParam(params, m.m_Name.c_str(), m.m_Index, m.m_ArraySize, m.m_Type, m.m_RowCount, 4, constantBuffer,
                       nullptr);
}

int32_t FindBindIndex(const dynamic_array<BufferBinding>& bindings, const core::string& name)
{
    for (const BufferBinding& b : bindings)
        if (b.m_Name == name)
            return b.m_Index;
    return -1;
}

// Parameter array sizes come from asset data: the device's value blobs are sized from them, so
// a size no property can have (properties hold at most 1023 elements) refuses the variant.
template <class Parameter>
bool ArraySizesFit(const dynamic_array<Parameter>& parameters)
{
    for (const Parameter& p : parameters)
        if (p.m_ArraySize < 0 || p.m_ArraySize > int32_t(kShaderPropMaxArraySize))
            return false;
    return true;
}

bool ParameterArraySizesFit(const SerializedSubProgram& parsed)
{
    if (!ArraySizesFit(parsed.m_VectorParams) || !ArraySizesFit(parsed.m_MatrixParams))
        return false;
    for (const ConstantBuffer& buffer : parsed.m_ConstantBuffers)
        if (!ArraySizesFit(buffer.m_VectorParams) || !ArraySizesFit(buffer.m_MatrixParams))
            return false;
    return true;
}

void DestroySubProgram(ShaderSubProgram* sub)
{
    QUARN_DELETE(sub, kMemShader);
}
} // namespace shaderbuild_detail

namespace ShaderKit
{
bool CheckGpuProgramType(int32_t type, Shader*)
{
    return !IsGpuProgramTypeSkippedOnRenderer(shaderbuild_detail::CurrentRenderer(), type);
}

bool IsValidChannelBinding(int32_t source, int32_t target, ShaderErrors* errors)
{
    const bool valid = (source == 0 && target == 0) || target == -1 || (target >= 12 && target <= 27) ||
                       (source == 1 && target == 2) || (source == 2 && target == 1) ||
                       (source >= 3 && source <= 7 && target >= 3 && target <= 11);
    if (!valid && errors != nullptr)
    {
        char text[96];
        std::snprintf(text, sizeof(text), "Invalid channel binding (%d to %d)", int(source), int(target));
        errors->AddError(text, 0, false);
    }
    return valid;
}

void AddChannelBinding(ParserBindChannels& bindings, int32_t source, int32_t target, bool validate,
                       ShaderErrors* errors)
{
    if (validate && !IsValidChannelBinding(source, target, errors))
        return;
    bindings.Bind(source, target);
}

int32_t GetConstantBufferUsage(const char* name, int32_t size, Shader* shader)
{
    namespace d = shaderbuild_detail;
    if (name == nullptr)
        return kConstantBufferOrdinary;
    if (std::strncmp(name, "QuarnInstancing", 15) == 0)
        return kConstantBufferInstancing;
    const int32_t renderer = d::CurrentRenderer();
    // The stereo and per-draw buffers are the device's own on the two renderers that fill them.
    if (renderer != 2 && renderer != 13)
        return kConstantBufferOrdinary;
    for (const d::SizedBufferName& b : d::kBuiltinPerDrawBuffers)
    {
        if (std::strcmp(name, b.name) != 0)
            continue;
        if (size == b.size)
            return kConstantBufferBuiltinPerDraw;
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeWarning, d::InstanceIDOf(shader),
                            "Expected size of %s constant buffer is %i, but found %i in shader '%s'. Stereo "
                            "rendering may not work.",
                            b.name, int(b.size), int(size), d::MessageName(shader));
        return kConstantBufferOrdinary;
    }
    return kConstantBufferOrdinary;
}

ShaderSubProgram* CreateSubProgram(const SerializedSubProgram& parsed, dynamic_array<PPtr<Shader>>& dependencies,
                                   Shader* shader)
{
    namespace d = shaderbuild_detail;
    const GraphicsCaps& caps = GetGraphicsCaps();
    const int32_t tier = parsed.m_ShaderHardwareTier;
    if (tier >= 0 && tier <= 2 && tier != caps.activeTier)
        return nullptr;

    if (parsed.m_BlobIndex != d::kNoBlob)
    {
        if (parsed.m_GpuProgramType != 0 && !CheckGpuProgramType(parsed.m_GpuProgramType, shader))
            return nullptr;
        const uint8_t* entry = nullptr;
        size_t size = 0;
        // The entry accessor refuses entries whose offset or length leave the data: they are
        // missing like an index past the table.
        if (shader != nullptr && shader->GetProgramDataEntry(parsed.m_BlobIndex, entry, size))
        {
            const int32_t blobType = GetSubProgramBlobType(entry, entry + size);
            if (blobType != 0 && !CheckGpuProgramType(blobType, shader))
                return nullptr;
            SerializedSubProgram* decoded = ParseSubProgramBlob(entry, entry + size);
            if (decoded != nullptr)
            {
                // The decoded record names no blob, so this does not come back here.
                decoded->m_BlobIndex = d::kNoBlob;
                decoded->m_ShaderHardwareTier = parsed.m_ShaderHardwareTier > 2 ? parsed.m_ShaderHardwareTier : 3;
                if (decoded->m_KeywordSet.IsEmpty())
                    decoded->m_KeywordSet = parsed.m_KeywordSet;
                ShaderSubProgram* result = CreateSubProgram(*decoded, dependencies, shader);
                QUARN_DELETE(decoded, kMemShader);
                return result;
            }
            WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeWarning, d::InstanceIDOf(shader),
                                "Failed to load GpuProgram from binary shader data in '%s'.", d::MessageName(shader));
        }
        else if (d::CurrentRenderer() != kGfxRendererNone)
            WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeWarning, d::InstanceIDOf(shader),
                                "Failed to find expected binary shader data in '%s'.", d::MessageName(shader));
    }

    if (!CheckGpuProgramType(parsed.m_GpuProgramType, shader))
        return nullptr;
    if (!d::ParameterArraySizesFit(parsed))
    {
        char text[512];
        std::snprintf(text, sizeof(text), "Shader '%s' has a program parameter with an invalid array size",
                      d::MessageName(shader));
        LogOnce(text, kLogModeWarning, d::InstanceIDOf(shader));
        return nullptr;
    }

    ShaderSubProgram* sub = QUARN_NEW(ShaderSubProgram, kMemShader)();
    sub->m_GpuProgramType = parsed.m_GpuProgramType;
    sub->m_KeywordSet = parsed.m_KeywordSet;
    if (!parsed.m_Code.empty())
        sub->m_Source.assign(reinterpret_cast<const char*>(parsed.m_Code.data()), parsed.m_Code.size());
    sub->m_ShaderName = d::MessageName(shader);
    sub->m_VertexChannelMask = parsed.m_Channels.m_SourceMap;

    // Texture coordinate targets 12-27 of the eight vertex channels.
    for (const ShaderBindChannel& binding : parsed.m_Channels.m_Channels)
    {
        const int32_t source = binding.source;
        const int32_t target = binding.target;
        if (source < 0 || source >= 8 || target < 12 || target > 27)
            continue;
        sub->m_ChannelBindings[source] = target - 12;
    }

    GpuProgramCreateOutput output;
    GpuProgramParameters* params = CreateGpuProgramParameters(output);
    d::AddValueParameters(*params, parsed.m_VectorParams, parsed.m_MatrixParams, -1);
    for (const ConstantBuffer& buffer : parsed.m_ConstantBuffers)
    {
        int32_t nameId = -1;
        FastPropertyName::Init(nameId, buffer.m_Name.c_str());
        const int32_t size = int32_t((uint32_t(buffer.m_Size < 0 ? 0 : buffer.m_Size) + 15u) & ~15u);
        ShaderConstantBufferInfo info;
        info.nameId = nameId;
        info.size = size;
        info.bindIndex = d::FindBindIndex(parsed.m_ConstantBufferBindings, buffer.m_Name);
        info.usage = GetConstantBufferUsage(buffer.m_Name.c_str(), buffer.m_Size, shader);
        sub->m_ConstantBufferInfo.push_back(info);
        // The device keeps one buffer per name and size; it is made ready here, not at the
        // first draw.
        if (GfxDevice* device = GetGfxDevice())
            device->UpdateConstantBuffer(nameId, size_t(size), nullptr);
        const int32_t index = AddConstantBuffer(*params, buffer.m_Name.c_str(), size, 0, nullptr);
        d::AddValueParameters(*params, buffer.m_VectorParams, buffer.m_MatrixParams, index);
    }

    const size_t textureCount = parsed.m_TextureParams.size();
    if (size_t(caps.maxTexUnits < 0 ? 0 : caps.maxTexUnits) < textureCount)
    {
        char text[512];
        std::snprintf(text, sizeof(text),
                      "Shader '%s' uses %d texture parameters, more than the %d supported by the current graphics "
                      "device.",
                      d::MessageName(shader), int(textureCount), int(caps.maxTexUnits));
        LogOnce(text, kLogModeWarning, d::InstanceIDOf(shader));
        DestroyGpuProgramParameters(params);
        d::DestroySubProgram(sub);
        return nullptr;
    }
    for (const TextureParameter& t : parsed.m_TextureParams)
        AddTextureParam(*params, t.m_Name.c_str(), t.m_Index, t.m_SamplerIndex, nullptr, t.m_Dim);

    const size_t randomWriteCount = parsed.m_UAVParams.size();
    if (randomWriteCount > size_t(caps.maxRandomWrite < 0 ? 0 : caps.maxRandomWrite))
    {
        char text[512];
        std::snprintf(text, sizeof(text),
                      "Shader '%s' uses %d random write textures, more than the %d supported by the current graphics "
                      "device.",
                      d::MessageName(shader), int(randomWriteCount), int(caps.maxRandomWrite));
        LogOnce(text, kLogModeWarning, d::InstanceIDOf(shader));
        DestroyGpuProgramParameters(params);
        d::DestroySubProgram(sub);
        return nullptr;
    }
    for (const UAVParameter& u : parsed.m_UAVParams)
        AddBufferParam(*params, u.m_Name.c_str(), u.m_Index, u.m_OriginalIndex, 0, nullptr);
    for (const SamplerParameter& s : parsed.m_Samplers)
        sub->m_SamplerSlots.push_back(uint64_t(s.sampler) << 32 | uint32_t(s.bindPoint));
    for (const BufferBinding& b : parsed.m_BufferParams)
        AddBufferParam(*params, b.m_Name.c_str(), b.m_Index, -1, 0, nullptr);
    FinishParams(*params);
    sub->m_Parameters = params;
    return sub;
}

Program* CreateProgram(const SerializedProgram& parsed, int stage, dynamic_array<PPtr<Shader>>& dependencies,
                       Shader* shader, dynamic_array<int32_t>* usedProperties)
{
    Program* program = QUARN_NEW(Program, kMemShader)(kMemShader, int(parsed.m_SubPrograms.size()), stage);
    for (const SerializedSubProgram& sub : parsed.m_SubPrograms)
    {
        ShaderSubProgram* created = CreateSubProgram(sub, dependencies, shader);
        if (created == nullptr)
            continue;
        created->m_TargetList = usedProperties;
        // The default variant is made ready while the shader loads; adding it then drops it
        // when the device cannot run it.
        if (program->GetVariantCount() == 0)
            created->CreateGpuProgram();
        program->AddSubProgram(created);
    }
    return program;
}

void ConvertPassState(const SerializedPass& parsed, ShaderState& state)
{
    namespace d = shaderbuild_detail;
    state.FillFromSerialized(parsed.m_State);
    if (!parsed.m_State.rtSeparateBlend)
        for (int i = 1; i < kStateTargetCount; ++i)
            state.m_Blend[i] = state.m_Blend[0];
    // A shadow caster's default depth offset of one and one is the caster's own bias.
    const bool unitOffsets = state.m_OffsetFactor.name == -1 && state.m_OffsetFactor.val == 1.0f &&
                             state.m_OffsetUnits.name == -1 && state.m_OffsetUnits.val == 1.0f;
    if (unitOffsets && kShaderTagShadowCaster != 0 &&
        d::FindTagValue(parsed.m_Tags.tags, kShaderTagLightMode) == kShaderTagShadowCaster)
    {
        state.m_OffsetFactor.val = 0.0f;
        state.m_OffsetUnits.val = 0.0f;
    }
    GlobalShaderState* global = GlobalShaderState::Get();
    if (CurrentShaderDevice() != nullptr)
        state.EnsureStateSet(0, nullptr, global != nullptr ? global->m_Properties : nullptr);
}

Pass* CreateGrabPass(const SerializedPass& parsed)
{
    Pass* pass = QUARN_NEW(Pass, kMemShader)();
    pass->m_Kind = kPassGrab;
    pass->m_Name = parsed.m_Name.c_str();
    for (const SerializedTagIDMap::value_type& tag : parsed.m_Tags.tags)
        pass->m_Tags[tag.first] = tag.second;
    if (!parsed.m_TextureName.empty())
    {
        int32_t id = -1;
        FastPropertyName::Init(id, parsed.m_TextureName.c_str());
        pass->m_GrabName = id;
    }
    return pass;
}

Pass* CreateNormalPass(const SerializedPass& parsed, dynamic_array<PPtr<Shader>>& dependencies, Shader* shader)
{
    namespace d = shaderbuild_detail;
    static const ShaderTagID deferred = GetShaderTagID(core::string("DEFERRED"));
    const ShaderTagID lightMode = d::FindTagValue(parsed.m_Tags.tags, kShaderTagLightMode);
    if (!GetGraphicsCaps().hasDeferredRenderLoop && lightMode != 0 && lightMode == deferred)
        return nullptr;

    Pass* pass = QUARN_NEW(Pass, kMemShader)();
    pass->m_Kind = kPassNormal;
    for (const SerializedTagIDMap::value_type& tag : parsed.m_Tags.tags)
        pass->m_Tags[tag.first] = tag.second;
    ConvertPassState(parsed, pass->m_State);
    if (parsed.m_State.lighting && lightMode == 0)
        pass->m_Tags[kShaderTagLightMode] = kShaderTagVertex;
    pass->m_Name = parsed.m_Name.c_str();
    pass->m_HasInstancingVariant = parsed.m_HasInstancingVariant;

    for (int slot = 0; slot < kSerializedProgramSlotCount && slot < kStageSlotCount; ++slot)
    {
        if (!parsed.IsSlotUsed(slot))
            continue;
        Program* program = CreateProgram(parsed.m_Programs[slot], slot, dependencies, shader, &pass->m_UsedPropertyIds);
        pass->m_State.SetProgram(slot, program);
        program->Release();
    }
    pass->Classify();
    return pass;
}

SubShader* CreateSubShader(const SerializedSubShader& parsed, dynamic_array<PPtr<Shader>>& dependencies,
                           bool shaderIsBaked, Shader* shader)
{
    SubShader* sub = QUARN_NEW(SubShader, kMemShader)();
    for (const SerializedPass& pass : parsed.m_Passes)
    {
        if (pass.m_Type == kPassGrab)
        {
            sub->AddPass(CreateGrabPass(pass));
            continue;
        }
        if (pass.m_Type != kPassUse)
        {
            if (Pass* created = CreateNormalPass(pass, dependencies, shader))
                sub->AddPass(created);
            continue;
        }
        // "Shader/PASSNAME": the passes of that name of the named shader.
        const core::string& target = pass.m_UseName;
        const size_t slash = target.rfind('/');
        int added = 0;
        if (slash != core::string::npos && slash != 0)
        {
            const core::string shaderName(target.c_str(), size_t(slash), kMemTempAlloc);
            const core::string passName(target.c_str() + slash + 1);
            Shader* found = Shader::FindShaderForReference(shaderName.c_str(), dependencies, shaderIsBaked);
            RuntimeShader* runtime = found != nullptr && found->IsSupported() ? found->GetRuntimeShader() : nullptr;
            if (runtime != nullptr)
                for (int i = 0; i < runtime->GetSubShaderCount() && added == 0; ++i)
                    added = runtime->GetSubShader(i).CollectPassesByName(passName.c_str(), *sub);
            sub->m_PassCount = int32_t(sub->m_Passes.size());
        }
        if (added == 0)
        {
            QUARN_DELETE(sub, kMemShader);
            return nullptr;
        }
    }
    for (const SerializedTagIDMap::value_type& tag : parsed.m_Tags.tags)
        sub->m_Tags[tag.first] = tag.second;
    sub->m_LOD = parsed.m_LOD;
    return sub;
}

RuntimeShader* CreateRuntimeShader(const SerializedShader& parsed, dynamic_array<PPtr<Shader>>& dependencies,
                                   bool shaderIsBaked, Shader* shader)
{
    namespace d = shaderbuild_detail;
    if (!shaderIsBaked)
        dependencies.clear();
    RuntimeShader* runtime = QUARN_NEW(RuntimeShader, kMemShader)(kMemShader);
    const char* ownName = shader != nullptr ? shader->GetName() : parsed.m_Name.c_str();
    if (!parsed.m_FallbackName.empty() && parsed.m_FallbackName != ownName)
        runtime->m_FallbackName = parsed.m_FallbackName.c_str();
    runtime->m_Name = parsed.m_Name.c_str();
    runtime->m_CustomEditorName = parsed.m_CustomEditorName.c_str();
    for (const SerializedShaderDependency& dep : parsed.m_Dependencies)
        runtime->m_Dependencies.push_back(std::make_pair(core::string(dep.from.c_str(), kMemShader),
                                                         core::string(dep.to.c_str(), kMemShader)));

    ShaderPropertySheet* defaults = QUARN_NEW(ShaderPropertySheet, kMemShader)(kMemShader);
    for (const SerializedProperty& prop : parsed.m_PropInfo.m_Props)
    {
        int32_t id = -1;
        FastPropertyName::Init(id, prop.m_Name.c_str());
        const bool gamma = (prop.m_Flags & 0x20u) != 0;
        switch (prop.m_Type)
        {
        case 0:
            defaults->SetVector(id, prop.m_DefValue, kShaderPropFlagGamma);
            break;
        case 1:
            defaults->SetVector(id, prop.m_DefValue, gamma ? uint32_t(kShaderPropFlagGamma) : 0u);
            break;
        case 2:
        case 3:
            defaults->SetFloat(id, prop.m_DefValue[0], gamma ? uint32_t(kShaderPropFlagGamma) : 0u);
            break;
        case 4:
        {
            if (defaults->FindTexture(id) >= 0)
                break;
            TexturePropertyDeclaration declaration;
            declaration.nameId = id;
            declaration.declaredDimension = prop.m_DefTexture.m_TexDim;
            defaults->AddTextureProperty(TexturePropertyNameSet(id), &declaration);
            break;
        }
        default:
            break;
        }
    }
    runtime->SetDefaultProperties(defaults);

    for (const SerializedSubShader& parsedSub : parsed.m_SubShaders)
        if (SubShader* sub = CreateSubShader(parsedSub, dependencies, shaderIsBaked, shader))
            runtime->m_SubShaders.push_back(sub);

    const char* messageName = parsed.m_Name.c_str();
    runtime->ResolveFallback(messageName, &dependencies, shaderIsBaked);
    runtime->FinishSetup(messageName, &dependencies, shaderIsBaked);
    runtime->UpdateSelection(shader);

    if (runtime->GetSubShaderCount() == 0)
    {
        if (!parsed.m_DisableNoSubshadersMessage)
        {
            ConsolePrintf("ERROR: Shader ");
            ConsolePrintf("Shader is not supported on this GPU (none of subshaders/fallbacks are suitable)");
        }
        QUARN_DELETE(runtime, kMemShader);
        return nullptr;
    }
    (void)d::kNoBlob;
    return runtime;
}
} // namespace ShaderKit

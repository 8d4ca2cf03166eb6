#include "engine/graphics/shaders/ShaderRuntimeGlobals.h"

#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/graphics/device/threaded/GfxDeviceThreadingHooks.h"
#include "engine/graphics/shaders/CGProgram.h"
#include "engine/graphics/shaders/GrabPass.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/bindings/ShaderBindings.h"
#include "engine/graphics/shaders/ScriptMapper.h"
#include "engine/graphics/shaders/ShaderPrograms.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderKeywords.h"
#include "engine/graphics/shaders/ShaderRuntime.h"
#include "engine/graphics/shaders/ShaderTags.h"
#include "engine/graphics/shaders/ShaderVariantCollection.h"
#include "engine/object/ClassTypes.h"

// Resolved in this order at static set-up: names met before the registry starts are queued
// and resolved when it starts, into these globals.
FastPropertyName kStereoGlobalsName("QuarnStereoGlobals");
FastPropertyName kStereoGlobalsLeftRightName("QuarnStereoGlobals_LeftRight");
FastPropertyName kStereoEyeIndexName("QuarnStereoEyeIndex");
FastPropertyName kEyeIndexLeftName("QuarnEyeIndex_Left");
FastPropertyName kEyeIndexRightName("QuarnEyeIndex_Right");
FastPropertyName kStereoEyeIndicesName("QuarnStereoEyeIndices");
FastPropertyName kStereoEyeIndicesLeftRightName("QuarnStereoEyeIndices_LeftRight");
FastPropertyName kDrawCallInfoName("QuarnDrawCallInfo");

namespace shaderruntimeglobals_detail
{
dynamic_array<int32_t> g_DeferredLists[kShaderDeferredListCount] = {dynamic_array<int32_t>(kMemShader),
                                                                    dynamic_array<int32_t>(kMemShader)};

void CleanupDeferredLists(void*)
{
    for (dynamic_array<int32_t>& list : g_DeferredLists)
        list.clear_dealloc();
}
RegisterRuntimeInitializeAndCleanup g_DeferredListsRegistration(nullptr, &CleanupDeferredLists, 0);

Object* ProduceShader(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) Shader(label);
}
Object* ProduceScriptMapper(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) ScriptMapper(label);
}
Object* ProduceCGProgram(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) CGProgram(label);
}

void RegisterClassesAtStartUp(void*)
{
    RegisterShaderClasses();
}
RegisterRuntimeInitializeAndCleanup g_ShaderClassesRegistration(&RegisterClassesAtStartUp, nullptr, 0);

// The threaded device client builds each pass's values from a sub program's GPU program and
// parameter record; without these every pass it records would go out without its programs.
GpuProgram* SubProgramGpuProgramForClient(ShaderSubProgram* sub)
{
    if (sub->GetGpuProgram() == nullptr)
        sub->CreateGpuProgram();
    return sub->GetGpuProgram();
}
const GpuProgramParameters* SubProgramParametersForClient(ShaderSubProgram* sub)
{
    return sub->m_Parameters;
}

void InstallSubProgramAccessors()
{
    GfxDeviceThreadingHooks hooks = GetGfxDeviceThreadingHooks();
    if (hooks.getSubProgramGpuProgram != nullptr)
        return; // a test's or a tool's own accessors stay
    hooks.getSubProgramGpuProgram = &SubProgramGpuProgramForClient;
    hooks.getSubProgramParameters = &SubProgramParametersForClient;
    SetGfxDeviceThreadingHooks(hooks);
}

void StartShaderModule(void*)
{
    InitializeShaderModule();
    InstallSubProgramAccessors();
}
void StopShaderModule(void*)
{
    CleanupShaderModule();
}
RegisterRuntimeInitializeAndCleanup g_ShaderModuleRegistration(&StartShaderModule, &StopShaderModule,
                                                               kShaderModuleRuntimeOrder);
} // namespace shaderruntimeglobals_detail

dynamic_array<int32_t>& GetShaderDeferredList(ShaderDeferredList which)
{
    return shaderruntimeglobals_detail::g_DeferredLists[which == kShaderDeferredListSecond ? 1 : 0];
}

void RegisterShaderClasses()
{
    using namespace shaderruntimeglobals_detail;
    ClassImplementation shader;
    shader.factory = ProduceShader;
    shader.size = int32_t(sizeof(Shader));
    SetClassImplementation(TypeStorage::Shader, shader);
    ClassImplementation mapper;
    mapper.factory = ProduceScriptMapper;
    mapper.size = int32_t(sizeof(ScriptMapper));
    SetClassImplementation(TypeStorage::ScriptMapper, mapper);
    ClassImplementation program;
    program.factory = ProduceCGProgram;
    program.size = int32_t(sizeof(CGProgram));
    SetClassImplementation(TypeStorage::CGProgram, program);
    RegisterMaterialClass();
    RegisterShaderVariantCollectionClass();
    RegisterShaderScriptingCalls();
}

void InitializeShaderModule()
{
    ShaderKeywords::Initialize();
    if (GetShaderTagCount() == 0)
        InitShaderTags();
    GrabPass::ForgetTextures();
    SetGlobalRenderPipelineName("");
}

void CleanupShaderModule()
{
    GrabPass::ForgetTextures();
    CleanupShaderTags();
    ShaderKeywords::Cleanup();
    SetGlobalRenderPipelineName("");
}

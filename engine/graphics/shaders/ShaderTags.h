#pragma once
// Shader tags: tag names and values (short texts such as "LightMode" / "ForwardBase") interned
// into small integer ids, compared without regard to the case of ASCII letters. Shaders,
// subshaders, passes and materials keep tags as id pairs; the ids of the texts the engine
// tests for are kept in the globals below. Any thread may register or look up.
#include <cstdint>
#include "engine/core/containers/String.h"

typedef int32_t ShaderTagID;

// The light mode of a pass, the index of gLightModeTagIDs.
enum PassLightMode : int32_t
{
    kPassLightModeAlways = 0,
    kPassLightModeVertex,
    kPassLightModeVertexLM,
    kPassLightModeVertexLMRGBM,
    kPassLightModeForwardBase,
    kPassLightModeForwardAdd,
    kPassLightModePrepassBase,
    kPassLightModePrepassFinal,
    kPassLightModeShadowCaster,
    kPassLightModeShadowCollector,
    kPassLightModeDeferred,
    kPassLightModeMeta,
    kPassLightModeMotionVectors,
    kPassLightModeNeverExecuted,
    kPassLightModeCount
};

// Ids of the built-in texts: 0 until InitShaderTags runs.
extern ShaderTagID kShaderTagLightMode;
extern ShaderTagID kShaderTagShadowCaster;
extern ShaderTagID kShaderTagShadowCollector;
extern ShaderTagID kShaderTagVertex;
extern ShaderTagID kShaderTagVertexLM;
extern ShaderTagID kShaderTagVertexLMRGBM;
extern ShaderTagID kShaderTagTrue;
extern ShaderTagID kShaderTagQueue;
extern ShaderTagID kShaderTagRequireOptions;
extern ShaderTagID kShaderTagForceNoShadowCasting;
extern ShaderTagID kShaderTagIgnoreProjector;
extern ShaderTagID kShaderTagShadowSupport;
extern ShaderTagID kShaderTagPassFlags;
extern ShaderTagID kShaderTagRenderType;
extern ShaderTagID kShaderTagDisableBatching;
extern ShaderTagID kShaderTagLodFading;
extern ShaderTagID kShaderTagRenderPipeline;
// The tag id of each light-mode text, by PassLightMode.
extern ShaderTagID gLightModeTagIDs[kPassLightModeCount];

// Creates the registry and registers the built-in texts (shader module start-up).
void InitShaderTags();
// Frees every text copy and the registry (shader module shutdown).
void CleanupShaderTags();
// The id of the text, registering it when new. The empty text is 0. While no registry exists
// every text answers 0.
ShaderTagID GetShaderTagID(const core::string& text);
// The text first registered for the id; "" for 0, "<unknown tag>" for an id never handed out.
core::string GetShaderTagName(ShaderTagID tagID);
// The number of registered texts ("<invalid>" included); 0 while no registry exists.
int GetShaderTagCount();

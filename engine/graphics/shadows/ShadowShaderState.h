#pragma once
// What receivers of a shadowed light read: the six shadow keywords of a pass context, the
// cascade constants of a directional light, the collection of a cascaded shadow map into a
// screen-sized texture (screen-space shadows) with the graphics settings' screen-space shadow
// shader, and the shadow capability queries of the camera and the scripting API. Main thread.
#include <cstdint>
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Vector4f.h"

class Camera;
class Material;
class RenderTexture;
struct GlobalShaderState;
struct SharedLightData;

// Indices of the shadow keywords (SHADOWS_DEPTH .. SHADOWS_SINGLE_CASCADE), in order.
enum ShadowKeyword : int32_t
{
    kShadowKeywordDepth = 0,
    kShadowKeywordScreen,
    kShadowKeywordCube,
    kShadowKeywordSoft,
    kShadowKeywordSplitSpheres,
    kShadowKeywordSingleCascade,
    kShadowKeywordCount
};
// The keyword set index of a shadow keyword.
int GetShadowKeywordIndex(ShadowKeyword keyword);

void SetShadowKeywords(GlobalShaderState& passContext, int32_t lightType, int32_t shadowKind, int32_t shadowProjection,
                       bool screenSpace, bool softAllowed);
void ClearShadowKeywords(GlobalShaderState& passContext);
// Matrix 0 is the caller's; sets matrices 1 to 3, the split planes, spheres, radii and scales,
// and SHADOWS_SINGLE_CASCADE for fewer than two cascades.
void SetCascadeShadowConstants(const Matrix4x4f worldToShadow[4], int32_t cascadeCount, const float splits[5],
                               const Vector4f spheres[4], GlobalShaderState& passContext);
// (1, s1, s2, s3): the first matrix's x-axis scale over each cascade's.
Vector4f ComputeCascadeScales(const Matrix4x4f worldToShadow[4]);

// The screen-space shadow pass for a filter choice: `findPass` answers the pass index whose
// "ShadowmapFilter" tag has the value (or -1). A missing pass (-1) or pass 0 gives 0.
int32_t ChooseScreenSpaceShadowPass(bool soft, bool inverseProjection, int32_t (*findPass)(const char* value, void* user),
                                    void* user);
// Whether the camera's projection needs the inverse projection in the pixel shader.
bool NeedsInverseProjection(bool orthographic, const Matrix4x4f& projection);

RenderTexture* CollectScreenSpaceShadows(Camera& camera, const SharedLightData& light, RenderTexture* shadowMap,
                                         int32_t shadowKind, int32_t shadowProjection, GlobalShaderState& passContext,
                                         uint32_t renderTargetFlags);
// The process-wide screen-space shadow material is dropped (runtime shutdown).
void ReleaseScreenSpaceShadowMaterial();

bool SupportsShadows();
bool ShadowsEnabled(bool requireDistance);
bool SoftShadowsAllowed(bool hasShadows, bool hasSoftShadows, int32_t qualityShadows, float shadowDistance);
// The scripting property's answer: the build's shadows and the device's support.
bool SystemInfoSupportsShadows();

#pragma once
// The built-in full-screen shaders of the blits, written into Data/sampleshaders.assets next to
// the others and listed in the script mapper: "Hidden/BlitCopy" (the main texture copied),
// "Hidden/BlitCopyDepth" (a depth texture's value copied into every channel),
// "Hidden/VR/BlitCopyFromTexArray" (the layer "_ArraySlice" of a 2D texture array; GLSL ES 1.00
// has no arrays and reads a plain texture), "Hidden/VR/Internal-VRDistortion" (the VR mirror's
// lens-distortion pass: "_MainTex" at the grid's texture coordinates) and the sample's "Sample/Invert Colors" (one minus the main
// texture's colour, alpha kept). One pass each over a quad of position and first texture
// coordinates: no depth test or writes, no culling; the coordinates go through "_MainTex_ST".
// "Hidden/Internal-DeferredShading" (the graphics settings' deferred shader) has two passes: the
// light pass (one light read against the depth and G-buffer, blended by "_SrcBlend" /
// "_DstBlend") and the final pass (the lighting buffer "_LightBuffer" onto the camera's target).
// "Hidden/Internal-MotionVectors" (the graphics settings' motion-vector shader) has three: the
// object pass (tagged "MotionVectors": current against previous clip position from "_PreviousM",
// "_PreviousVP" and "_NonJitteredVP") and two camera passes (the depth's world position
// reprojected with "_PreviousVP"); motion is written in 0..1 screen units.
// "Hidden/Internal-DepthNormalsTexture" (the graphics settings' depth-normals shader, a
// replacement shader with a "RenderType" "Opaque" sub-shader) writes the view-space normal packed
// into 0..1 and the linear depth over the far distance.
// "Hidden/Internal-StencilWrite" (the deferred lights' volume marking) draws positions only with
// colour writes off. "Hidden/Internal-CombineDepthNormals" packs the deferred paths' depth and
// world normals ("_CameraDepthTexture", "_CameraNormalsTexture") as the depth-normals shader does;
// pixels without a surface keep the clear value.
// The deferred light pass reads the screen position from its clip position, so it draws both the
// screen quads and the light volume meshes.
// "Hidden/Internal-PrePassLighting" (the graphics settings' legacy deferred shader) is the legacy
// loop's light pass: one light read against the depth and the "Deferred NormalsSpec" normals,
// without albedo; pass 0 multiplies exp2(-light) into the low-range light buffer, pass 1 adds the
// light for HDR cameras.
// "Hidden/Internal-DeferredReflections" (the graphics settings' deferred reflections shader):
// pass 0 reflects the view ray off the G-buffer normal into the first probe cubemap
// ("quarn_SpecCube0") times the G-buffer specular colour; pass 1 adds "_CameraReflectionsTexture"
// into the low-range lighting buffer as exp2(-reflection).
// The game's post effect reads five of them, all over "_MainTex": "Sample/Post Down Sample"
// (a 2 x 2 box through the bilinear tap at the half-size target's texel centres),
// "Sample/Post Bright Pass" (what lies above "_BloomThreshold", per channel), "Sample/Post Blur"
// (five taps along "_Offsets".xy), "Sample/Post Combine" (the bloom "_BloomTex" times
// "_BloomIntensity" screened under "POST_BLOOM_SCREEN" or added under "POST_BLOOM_ADD", the
// channels through rows 0 to 2 of the 256 x 4 "_CurveTex" under "POST_COLOR_CURVES", the grey
// mixed by "_Saturation" under "POST_SATURATION", the corners darkened by "_VignetteIntensity"
// under "POST_VIGNETTE"; one variant per keyword combination) and "Sample/Post Wave" (the
// coordinates bent by a sine of "_WaveStrength".xy, then five taps along "_Offsets".xy).
// "Sample/Vertical Fog" is the world objects' shader with the game's height fog: "_MainTex" times
// "_Color" on the object's own surface (depth tested and written, both sides drawn); under the
// global keyword "VERTICAL_FOG_ON" it mixes in "_VerticalFogColor" by a weight that grows with the
// fog density ("_VerticalFogParams".x) and the distance to the camera, and with the depth of the
// surface between the start height (.y) and the end height (.z) of the fog; "Sample/Gradient Sky"
// is the sky the game's gradient skybox installs ("_SkyGradientTex" by the view direction's height,
// on the sky sphere without depth writes) (SampleWorldShaders.h).
#include <cstdint>
#include <string>
#include <vector>
#include "tools/sample/SampleShaders.h"

struct SerializedShader;

namespace samplecontent
{
const long long kSampleBlitCopyLocalID = 1270;
const long long kSampleBlitCopyDepthLocalID = 1271;
const long long kSampleBlitCopyFromArrayLocalID = 1272;
const long long kSampleInvertColorsLocalID = 1273;
const long long kSampleDeferredShadingLocalID = 1274;
const long long kSampleMotionVectorsLocalID = 1275;
const long long kSampleDepthNormalsLocalID = 1276;
const long long kSampleStencilWriteLocalID = 1277;
const long long kSampleCombineDepthNormalsLocalID = 1278;
const long long kSamplePrePassLightingLocalID = 1279;
const long long kSampleDeferredReflectionsLocalID = 1280;
const long long kSamplePostDownSampleLocalID = 1281;
const long long kSamplePostBrightPassLocalID = 1282;
const long long kSamplePostBlurLocalID = 1283;
const long long kSamplePostCombineLocalID = 1284;
const long long kSamplePostWaveLocalID = 1285;
const long long kSampleVerticalFogLocalID = 1286;
const long long kSampleGradientSkyLocalID = 1287;
const long long kSampleVRDistortionLocalID = 1288;

const std::vector<SampleShader>& SampleBlitShaders();
bool IsSampleBlitShader(long long localID);
// The GLSL text for a compiler platform (5, 9 or 15); empty for others.
// `shadowed`: the deferred light pass's variant of the "SHADOWS_DEPTH" keyword (the light's
// shadow map over the lit surfaces).
std::string SampleBlitShaderSource(long long localID, uint32_t compilerPlatform, int pass = 0, bool shadowed = false);
// A post-effect shader's text with these keywords on (the combine pass's variants).
std::string SamplePostEffectShaderSource(long long localID, uint32_t compilerPlatform,
                                         const std::vector<std::string>& keywords);
// The program data (entry table and the two stages' entries) for a platform.
std::vector<uint8_t> MakeSampleBlitProgramData(long long localID, uint32_t compilerPlatform);
// Properties, the pass state and the per-platform sub-programs.
void FillSampleBlitShaderForm(SerializedShader& form, long long localID, const char* name);
} // namespace samplecontent

#include "tools/sample/SampleShaders.h"
#include "framework/render/EffectMaterialCache.h"
#include "tools/sample/SampleUIShaders.h"
#include "tools/sample/SampleProgramData.h"
#include "tools/sample/SampleStandardMeta.h"
#include "engine/graphics/shaders/ShaderTags.h"

#include <algorithm>
#include <cstring>
#include "engine/core/utility/Compression.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/SerializedShader.h"
#include "engine/graphics/shaders/SerializedShaderTransfer.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderVariantCollection.h"
#include "engine/graphics/shaders/SubProgramBlob.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/PersistentManager.h"
#include "tools/content/SerializedFileWriter.h"
#include "tools/sample/SampleGUIClipShaders.h"
#include "tools/sample/SampleBlitShaders.h"
#include "tools/sample/SampleFonts.h"
#include "tools/sample/SampleUIShaders.h"

namespace samplecontent
{
const char kSampleShadersFile[] = "sampleshaders.assets";
const char kSampleBuiltinResourcesFile[] = "quarn default resources";
const char kSampleMaterialsFile[] = "samplematerials.assets";
const float kSampleMaterialColor[4] = {0.2f, 0.6f, 0.4f, 1.0f};
const char kSampleScreenSpaceShadowsName[] = "Hidden/Internal-ScreenSpaceShadows";

namespace sampleshaders_detail
{
const long long kUnlitTexture = kSampleUnlitTextureLocalID;
const long long kVertexColor = 2;
const long long kStandard = 3;
const long long kProjectorMultiply = 4;
const long long kParticle = kSampleParticleShaderLocalID;
// The Standard shader's shadow-caster pass programs (not a shader of their own).
const long long kStandardShadowCaster = 1003;
const uint32_t kPlatforms[] = {5, 9, 15};

enum
{
    kChannelVertex = 0,
    kChannelNormal = 1,
    kChannelColor = 2,
    kChannelTexCoord0 = 3,
    kNoChannel = -1,
};

// The vertex input a shader reads besides the position.
int32_t SecondChannel(long long shader)
{
    if (shader == kUnlitTexture || shader == kSampleScreenSpaceShadowsLocalID)
        return kChannelTexCoord0;
    if (shader == kStandard)
        return kChannelNormal;
    if (shader == kSampleErrorShaderLocalID || shader == kProjectorMultiply || shader == kStandardShadowCaster)
        return kNoChannel;
    return kChannelColor; // vertex colour, the clear shader and the text shader
}

// The lit shader's fragment values: the material colour, then the main light's direction and
// colour and the ambient light's linear terms, which the forward base pass sets per object.
const char* const kStandardFragmentVectors[] = {"_Color",     "_WorldSpaceLightPos0", "_LightColor0", "quarn_SHAr",
                                                "quarn_SHAg", "quarn_SHAb",           "_ScreenParams", "_SpecColor"};

// Program entries of a shader: its vertex and fragment stages, and the lit shader's additive
// pass (one per additional light) with both stages of its own: a program is made of its vertex
// entry's text, so passes never share a vertex entry.
enum
{
    kStageVertex = 0,
    kStageFragment = 1,
    kStageAddFragment = 2,
    kStageAddVertex = 3,
    // The lit shader's shadow-caster pass.
    kStageCasterVertex = 4,
    kStageCasterFragment = 5,
    // The lit shader's deferred pass: its surface into the G-buffer.
    kStageDeferredVertex = 6,
    kStageDeferredFragment = 7,
    // The additive pass's SHADOWS_DEPTH variant: a spot light's shadow map on top.
    kStageAddShadowFragment = 8,
    kStageAddShadowVertex = 9,
    // The base pass's SHADOWS_SCREEN variant: the main light's collected screen-space mask.
    kStageScreenShadowVertex = 10,
    kStageScreenShadowFragment = 11,
    // The lit shader's legacy deferred passes: normals first, then the surface lit by the light
    // buffer.
    kStagePrePassBaseVertex = 12,
    kStagePrePassBaseFragment = 13,
    kStagePrePassFinalVertex = 14,
    kStagePrePassFinalFragment = 15,
    // The base pass's HIT_FLASH_ON variants (alone and with SHADOWS_SCREEN): the lit colour
    // drawn towards white by the "_HitFlash" amount.
    kStageFlashVertex = 16,
    kStageFlashFragment = 17,
    kStageScreenShadowFlashVertex = 18,
    kStageScreenShadowFlashFragment = 19,
    // The GI meta pass (albedo and emission in lightmap space).
    kStageMetaVertex = 20,
    kStageMetaFragment = 21,
    // The additive pass's SHADOWS_CUBE variant: a point light's distance cube map on top.
    kStageAddCubeVertex = 22,
    kStageAddCubeFragment = 23,
    // The caster pass's SHADOWS_CUBE variant: the distance to the point light, over its range,
    // into the cube map's faces.
    kStageCubeCasterVertex = 24,
    kStageCubeCasterFragment = 25,
};

bool IsCubeStage(int stage)
{
    return stage >= kStageAddCubeVertex && stage <= kStageCubeCasterFragment;
}

// The point-light variants' fragment values (the additive one; the caster reads the last only).
const char* const kCubeFragmentVectors[] = {"_Color", "_WorldSpaceLightPos0", "_LightColor0", "_LightPositionRange"};

// The game's hit-flash variant keyword (its renderer flag bit 2) and amount.
const char kHitFlashKeyword[] = "HIT_FLASH_ON";
const char kHitFlashProperty[] = "_HitFlash";

bool IsFlashStage(int stage)
{
    return stage >= kStageFlashVertex && stage <= kStageScreenShadowFlashFragment;
}

bool IsScreenShadowStage(int stage)
{
    return stage == kStageScreenShadowVertex || stage == kStageScreenShadowFragment ||
           stage == kStageScreenShadowFlashVertex || stage == kStageScreenShadowFlashFragment;
}

// The fragment stages that read a map: the base pass's (the main light's shadow map or its
// screen-space mask), the additive shadow variant's and the pre-pass final stage's light buffer.
bool ReadsShadowMap(int stage)
{
    return stage == kStageFragment || stage == kStageAddShadowFragment || stage == kStageScreenShadowFragment ||
           stage == kStagePrePassFinalFragment || stage == kStageFlashFragment ||
           stage == kStageScreenShadowFlashFragment;
}

bool IsVertexStage(int stage)
{
    return stage == kStageVertex || stage == kStageAddVertex || stage == kStageCasterVertex ||
           stage == kStageAddCubeVertex || stage == kStageCubeCasterVertex ||
           stage == kStageDeferredVertex || stage == kStageAddShadowVertex || stage == kStageScreenShadowVertex ||
           stage == kStagePrePassBaseVertex || stage == kStagePrePassFinalVertex || stage == kStageFlashVertex ||
           stage == kStageScreenShadowFlashVertex;
}

// The additive stage reads the material colour and the light only: no ambient light.
uint32_t StandardFragmentVectorCount(int stage)
{
    if (stage == kStageAddFragment || stage == kStageAddShadowFragment)
        return 3u;
    // The screen-space variant and the pre-pass final stage also read the screen size; the
    // deferred pass the specular colour (black unless the material sets it).
    if (stage == kStageDeferredFragment)
        return 8u;
    return stage == kStageScreenShadowFragment || stage == kStageScreenShadowFlashFragment ||
                   stage == kStagePrePassFinalFragment
               ? 7u
               : 6u;
}

// The vertex stage's third matrix: the projector's, or the light's for the lit shader.
const char* ThirdMatrix(long long shader)
{
    return shader == kProjectorMultiply ? "quarn_Projector" : shader == kStandard ? "quarn_WorldToLight" : nullptr;
}

std::string StandardAddSource(uint32_t platform);

// The text shader reads the glyph's texture coordinates as well.
int32_t ThirdChannel(long long shader)
{
    // The screen-space shadow shader's view rays come as the second texture coordinates.
    if (shader == kSampleScreenSpaceShadowsLocalID)
        return 4;
    // Particles read their texture coordinates too.
    return shader == kSampleTextShaderLocalID || shader == kParticle ? int32_t(kChannelTexCoord0) : int32_t(kNoChannel);
}

// The screen-space shadow collector's fragment values.
const char* const kScreenSpaceShadowVectors[] = {"_ZBufferParams", "_LightShadowData"};
const char* const kScreenSpaceShadowMatrices[] = {"quarn_CameraToWorld", "quarn_WorldToShadow0"};


// The world and view-projection matrices of the device's built-ins, as the GLSL cross
// compiler names them, applied to the position.
const char kTransform[] =
    "    highp vec4 world = hlslcc_mtx4x4quarn_ObjectToWorld[0] * in_POSITION0.xxxx + "
    "hlslcc_mtx4x4quarn_ObjectToWorld[1] * in_POSITION0.yyyy + hlslcc_mtx4x4quarn_ObjectToWorld[2] * "
    "in_POSITION0.zzzz + hlslcc_mtx4x4quarn_ObjectToWorld[3];\n"
    "    gl_Position = hlslcc_mtx4x4quarn_MatrixVP[0] * world.xxxx + hlslcc_mtx4x4quarn_MatrixVP[1] * world.yyyy + "
    "hlslcc_mtx4x4quarn_MatrixVP[2] * world.zzzz + hlslcc_mtx4x4quarn_MatrixVP[3] * world.wwww;\n";

std::string VersionLine(uint32_t platform)
{
    return platform == 5 ? "#version 100\n" : platform == 9 ? "#version 300 es\n" : "#version 310 es\n";
}

// The projector's pass: the object-space position through the projector matrix the projector
// node sets per receiver gives the texture coordinates; the fragment is the projected texel.
std::string ProjectorMultiplySource(uint32_t platform)
{
    const bool es2 = platform == 5;
    const std::string vout = es2 ? "varying" : "out";
    const std::string fin = es2 ? "varying" : "in";
    std::string s = "#ifdef VERTEX\n" + VersionLine(platform);
    s += "uniform highp vec4 hlslcc_mtx4x4quarn_ObjectToWorld[4];\n";
    s += "uniform highp vec4 hlslcc_mtx4x4quarn_MatrixVP[4];\n";
    s += "uniform highp vec4 hlslcc_mtx4x4quarn_Projector[4];\n";
    s += (es2 ? "attribute" : "in") + std::string(" highp vec4 in_POSITION0;\n");
    s += vout + " highp vec4 vs_TEXCOORD0;\n";
    s += "void main()\n{\n";
    s += kTransform;
    s += "    vs_TEXCOORD0 = hlslcc_mtx4x4quarn_Projector[0] * in_POSITION0.xxxx + hlslcc_mtx4x4quarn_Projector[1] * "
         "in_POSITION0.yyyy + hlslcc_mtx4x4quarn_Projector[2] * in_POSITION0.zzzz + hlslcc_mtx4x4quarn_Projector[3];\n";
    s += "}\n#endif\n";
    s += "#ifdef FRAGMENT\n" + VersionLine(platform);
    s += "precision mediump float;\n";
    s += "uniform mediump sampler2D _ShadowTex;\n";
    s += fin + " highp vec4 vs_TEXCOORD0;\n";
    if (!es2)
        s += "layout(location = 0) out mediump vec4 SV_Target0;\n";
    s += "void main()\n{\n";
    s += std::string("    ") + (es2 ? "gl_FragColor" : "SV_Target0") + " = " + (es2 ? "texture2D" : "texture") +
         "(_ShadowTex, vs_TEXCOORD0.xy / vs_TEXCOORD0.w);\n";
    s += "}\n#endif\n";
    return s;
}

// The lit shader: one vertex stage for both passes (normal, world position and the position in
// the light's space), the base fragment (main light and ambient light) and the additive
// fragment (one more light with its distance falloff).
std::string StandardSource(uint32_t platform, bool additive, bool spotShadow = false, bool screenShadow = false,
                           bool flash = false, bool pointShadow = false)
{
    const bool es2 = platform == 5;
    const std::string in = es2 ? "attribute" : "in";
    const std::string vout = es2 ? "varying" : "out";
    const std::string fin = es2 ? "varying" : "in";
    std::string s = "#ifdef VERTEX\n" + VersionLine(platform);
    s += "uniform highp vec4 hlslcc_mtx4x4quarn_ObjectToWorld[4];\n";
    s += "uniform highp vec4 hlslcc_mtx4x4quarn_MatrixVP[4];\n";
    s += "uniform highp vec4 hlslcc_mtx4x4quarn_WorldToLight[4];\n";
    s += "uniform highp vec4 hlslcc_mtx4x4quarn_WorldToShadow0[4];\n";
    s += in + " highp vec4 in_POSITION0;\n" + in + " mediump vec3 in_NORMAL0;\n";
    s += vout + " mediump vec3 vs_NORMAL0;\n" + vout + " highp vec3 vs_TEXCOORD1;\n" + vout +
         " highp vec3 vs_TEXCOORD2;\n" + vout + " highp vec4 vs_SHADOW0;\n";
    s += "void main()\n{\n";
    s += kTransform;
    // Object-space normals turned by the object's rotation (no scale in the sample).
    s += "    vs_NORMAL0 = mat3(hlslcc_mtx4x4quarn_ObjectToWorld[0].xyz, hlslcc_mtx4x4quarn_ObjectToWorld[1].xyz, "
         "hlslcc_mtx4x4quarn_ObjectToWorld[2].xyz) * in_NORMAL0;\n";
    s += "    vs_TEXCOORD1 = world.xyz;\n";
    s += "    vs_TEXCOORD2 = (hlslcc_mtx4x4quarn_WorldToLight[0] * world.xxxx + hlslcc_mtx4x4quarn_WorldToLight[1] * "
         "world.yyyy + hlslcc_mtx4x4quarn_WorldToLight[2] * world.zzzz + hlslcc_mtx4x4quarn_WorldToLight[3] * "
         "world.wwww).xyz;\n";
    // The position in the main light's shadow map.
    s += "    vs_SHADOW0 = hlslcc_mtx4x4quarn_WorldToShadow0[0] * world.xxxx + hlslcc_mtx4x4quarn_WorldToShadow0[1] * "
         "world.yyyy + hlslcc_mtx4x4quarn_WorldToShadow0[2] * world.zzzz + hlslcc_mtx4x4quarn_WorldToShadow0[3] * "
         "world.wwww;\n";
    s += "}\n#endif\n";
    s += "#ifdef FRAGMENT\n" + VersionLine(platform);
    s += "precision mediump float;\n";
    s += "uniform mediump vec4 _Color;\nuniform highp vec4 _WorldSpaceLightPos0;\nuniform mediump vec4 _LightColor0;\n";
    if (!additive)
        s += "uniform mediump vec4 quarn_SHAr;\nuniform mediump vec4 quarn_SHAg;\nuniform mediump vec4 quarn_SHAb;\n"
             "uniform highp sampler2D _ShadowMapTexture;\n" + fin + " highp vec4 vs_SHADOW0;\n";
    if (screenShadow)
        s += "uniform highp vec4 _ScreenParams;\n";
    if (flash)
        s += "uniform mediump float _HitFlash;\n";
    s += fin + " mediump vec3 vs_NORMAL0;\n";
    if (additive)
        s += fin + " highp vec3 vs_TEXCOORD1;\n" + fin + " highp vec3 vs_TEXCOORD2;\n";
    if (spotShadow)
        s += "uniform highp sampler2D _ShadowMapTexture;\n" + fin + " highp vec4 vs_SHADOW0;\n";
    if (pointShadow)
        s += "uniform highp vec4 _LightPositionRange;\nuniform highp samplerCube _ShadowMapTexture;\n";
    if (!es2)
        s += "layout(location = 0) out mediump vec4 SV_Target0;\n";
    const std::string target = es2 ? "gl_FragColor" : "SV_Target0";
    s += "void main()\n{\n";
    // A mesh without normals gives zero: then only the ambient light's constant term.
    s += "    mediump vec3 n = vs_NORMAL0 * inversesqrt(max(dot(vs_NORMAL0, vs_NORMAL0), 0.0001));\n";
    if (!additive)
    {
        // The main light's diffuse term plus the ambient light's linear terms.
        s += "    mediump float lambert = max(dot(n, _WorldSpaceLightPos0.xyz), 0.0);\n";
        if (screenShadow)
            // The collected mask at the fragment's screen position: 1 lit, 0 in shadow.
            s += "    lambert *= " + std::string(es2 ? "texture2D" : "texture") +
                 "(_ShadowMapTexture, gl_FragCoord.xy / _ScreenParams.xy).r;\n";
        else
            // The main light's shadow: the depth the shadow map keeps at the fragment's
            // shadow coordinates; outside the map (or without one) the fragment is lit.
            s += "    highp vec3 s = vs_SHADOW0.xyz / vs_SHADOW0.w;\n"
                 "    if (s.x > 0.0 && s.x < 1.0 && s.y > 0.0 && s.y < 1.0 && s.z > 0.0 && s.z < 1.0 &&\n"
                 "        s.z - 0.005 > " + std::string(es2 ? "texture2D" : "texture") + "(_ShadowMapTexture, s.xy).r)\n"
                 "        lambert = 0.0;\n";
        s += ""
             "    mediump vec4 n1 = vec4(n, 1.0);\n"
             "    mediump vec3 ambient = max(vec3(dot(quarn_SHAr, n1), dot(quarn_SHAg, n1), dot(quarn_SHAb, n1)), "
             "vec3(0.0));\n"
             "    " + target + " = vec4(_Color.rgb * (_LightColor0.rgb * lambert + ambient), _Color.a);\n";
        // The hit flash draws the lit colour towards white by its amount.
        if (flash)
            s += "    " + target + ".rgb = mix(" + target + ".rgb, vec3(1.0), clamp(_HitFlash, 0.0, 1.0));\n";
    }
    else
    {
        // A local light (w = 1) lies at the given position and fades out over its range (the
        // light-space distance reaches 1 at the range); a directional one (w = 0) only has a
        // direction.
        s += "    highp vec3 toLight = _WorldSpaceLightPos0.xyz - vs_TEXCOORD1 * _WorldSpaceLightPos0.w;\n"
             "    mediump vec3 l = normalize(toLight);\n"
             "    mediump float lambert = max(dot(n, l), 0.0);\n"
             "    highp float d2 = dot(vs_TEXCOORD2, vs_TEXCOORD2);\n"
             "    mediump float falloff = clamp(1.0 - d2, 0.0, 1.0) / (1.0 + 25.0 * d2);\n"
             "    mediump float atten = _WorldSpaceLightPos0.w > 0.5 ? falloff : 1.0;\n";
        // The spot light's own shadow map (its world-to-shadow matrix in the vertex stage's
        // shadow coordinates): nothing of the light where a caster is nearer to it.
        if (spotShadow)
            s += "    highp vec3 s = vs_SHADOW0.xyz / vs_SHADOW0.w;\n"
                 "    if (vs_SHADOW0.w > 0.0 && s.x > 0.0 && s.x < 1.0 && s.y > 0.0 && s.y < 1.0 && s.z < 1.0 &&\n"
                 "        s.z - 0.002 > " + std::string(es2 ? "texture2D" : "texture") + "(_ShadowMapTexture, s.xy).r)\n"
                 "        atten = 0.0;\n";
        // The point light's cube map keeps, along each direction from the light, the nearest
        // caster's distance over the range: nothing of the light where a caster is nearer.
        if (pointShadow)
            s += "    highp vec3 fromLight = vs_TEXCOORD1 - _LightPositionRange.xyz;\n"
                 "    highp float reach = length(fromLight) * _LightPositionRange.w;\n"
                 "    if (reach - 0.02 > " + std::string(es2 ? "textureCube" : "texture") +
                 "(_ShadowMapTexture, fromLight).r)\n"
                 "        atten = 0.0;\n";
        s += ""
             "    " + target + " = vec4(_Color.rgb * _LightColor0.rgb * (lambert * atten), 0.0);\n";
    }
    s += "}\n#endif\n";
    return s;
}

std::string StandardAddSource(uint32_t platform)
{
    return StandardSource(platform, true);
}

std::string StandardAddShadowSource(uint32_t platform)
{
    return StandardSource(platform, true, true);
}

std::string StandardAddCubeSource(uint32_t platform)
{
    return StandardSource(platform, true, false, false, false, true);
}

std::string StandardScreenShadowSource(uint32_t platform)
{
    return StandardSource(platform, false, false, true);
}

std::string StandardFlashSource(uint32_t platform, bool screenShadow)
{
    return StandardSource(platform, false, false, screenShadow, true);
}

// The lit shader's deferred pass: the base pass's vertex stage; the fragment writes the albedo
// (target 0), the material's "_SpecColor" as specular (1, black by default), the normal packed
// into 0..1 (2) and the ambient light on the
// albedo into the lighting buffer in its low-range form exp2(-light) (3).
std::string StandardDeferredSource(uint32_t platform)
{
    const std::string base = StandardSource(platform, false);
    std::string s = base.substr(0, base.find("#ifdef FRAGMENT"));
    const bool es2 = platform == 5;
    s += "#ifdef FRAGMENT\n" + VersionLine(platform);
    s += "precision mediump float;\n";
    s += "uniform mediump vec4 _Color;\nuniform highp vec4 _WorldSpaceLightPos0;\nuniform mediump vec4 _LightColor0;\n"
         "uniform mediump vec4 quarn_SHAr;\nuniform mediump vec4 quarn_SHAg;\nuniform mediump vec4 quarn_SHAb;\n"
         "uniform highp vec4 _ScreenParams;\nuniform mediump vec4 _SpecColor;\n";
    s += std::string(es2 ? "varying" : "in") + " mediump vec3 vs_NORMAL0;\n";
    if (!es2)
        for (int i = 0; i < 4; ++i)
            s += "layout(location = " + std::to_string(i) + ") out mediump vec4 SV_Target" + std::to_string(i) + ";\n";
    s += "void main()\n{\n";
    s += "    mediump vec3 n = vs_NORMAL0 * inversesqrt(max(dot(vs_NORMAL0, vs_NORMAL0), 0.0001));\n"
         "    mediump vec4 n1 = vec4(n, 1.0);\n"
         "    mediump vec3 ambient = max(vec3(dot(quarn_SHAr, n1), dot(quarn_SHAg, n1), dot(quarn_SHAb, n1)), "
         "vec3(0.0));\n";
    if (es2)
        s += "    gl_FragColor = vec4(_Color.rgb, 1.0);\n";
    else
        s += "    SV_Target0 = vec4(_Color.rgb, 1.0);\n    SV_Target1 = vec4(_SpecColor.rgb, 0.0);\n"
             "    SV_Target2 = vec4(n * 0.5 + 0.5, 1.0);\n    SV_Target3 = vec4(exp2(-(_Color.rgb * ambient)), 1.0);\n";
    s += "}\n#endif\n";
    return s;
}

// The lit shader's legacy deferred passes, on the base pass's vertex stage. The base pass writes
// the world normal packed into 0..1 (no specular power); the final pass reads the light buffer
// at the fragment's screen position (light in its low-range form exp2(-light)) and adds the
// ambient light on the material colour.
std::string StandardPrePassSource(uint32_t platform, bool final)
{
    const std::string base = StandardSource(platform, false);
    std::string s = base.substr(0, base.find("#ifdef FRAGMENT"));
    const bool es2 = platform == 5;
    const std::string target = es2 ? "gl_FragColor" : "SV_Target0";
    s += "#ifdef FRAGMENT\n" + VersionLine(platform);
    s += "precision mediump float;\n";
    s += "uniform mediump vec4 _Color;\nuniform highp vec4 _WorldSpaceLightPos0;\nuniform mediump vec4 _LightColor0;\n"
         "uniform mediump vec4 quarn_SHAr;\nuniform mediump vec4 quarn_SHAg;\nuniform mediump vec4 quarn_SHAb;\n";
    if (final)
        s += "uniform highp vec4 _ScreenParams;\nuniform mediump sampler2D _LightBuffer;\n";
    s += std::string(es2 ? "varying" : "in") + " mediump vec3 vs_NORMAL0;\n";
    if (!es2)
        s += "layout(location = 0) out mediump vec4 SV_Target0;\n";
    s += "void main()\n{\n";
    s += "    mediump vec3 n = vs_NORMAL0 * inversesqrt(max(dot(vs_NORMAL0, vs_NORMAL0), 0.0001));\n";
    if (!final)
        s += "    " + target + " = vec4(n * 0.5 + 0.5, 0.0);\n";
    else
        s += "    mediump vec4 n1 = vec4(n, 1.0);\n"
             "    mediump vec3 ambient = max(vec3(dot(quarn_SHAr, n1), dot(quarn_SHAg, n1), dot(quarn_SHAb, n1)), "
             "vec3(0.0));\n"
             "    mediump vec3 encoded = " + std::string(es2 ? "texture2D" : "texture") +
             "(_LightBuffer, gl_FragCoord.xy / _ScreenParams.xy).rgb;\n"
             "    mediump vec3 light = -log2(max(encoded, vec3(0.0001)));\n"
             "    " + target + " = vec4(_Color.rgb * (light + ambient), _Color.a);\n";
    s += "}\n#endif\n";
    return s;
}

// The shadow-caster pass: the position only; depth is all the shadow map keeps.
std::string ShadowCasterSource(uint32_t platform)
{
    const bool es2 = platform == 5;
    std::string s = "#ifdef VERTEX\n" + VersionLine(platform);
    s += "uniform highp vec4 hlslcc_mtx4x4quarn_ObjectToWorld[4];\n";
    s += "uniform highp vec4 hlslcc_mtx4x4quarn_MatrixVP[4];\n";
    s += (es2 ? "attribute" : "in") + std::string(" highp vec4 in_POSITION0;\n");
    s += "void main()\n{\n";
    s += kTransform;
    s += "}\n#endif\n";
    s += "#ifdef FRAGMENT\n" + VersionLine(platform);
    s += "precision mediump float;\n";
    if (!es2)
        s += "layout(location = 0) out mediump vec4 SV_Target0;\n";
    s += "void main()\n{\n";
    // Alpha 0: the pass's blending keeps the bound colour as it is.
    s += std::string("    ") + (es2 ? "gl_FragColor" : "SV_Target0") + " = vec4(0.0);\n";
    s += "}\n#endif\n";
    return s;
}

// The caster pass's point-light variant: the fragment's distance to the light over its range in
// the colour channels, alpha 1 (a float map keeps it whole, an 8-bit one to 1/255 of the range;
// the receiver reads the first channel). The faces start cleared to 1: nothing nearer.
std::string CubeShadowCasterSource(uint32_t platform)
{
    const bool es2 = platform == 5;
    std::string s = "#ifdef VERTEX\n" + VersionLine(platform);
    s += "uniform highp vec4 hlslcc_mtx4x4quarn_ObjectToWorld[4];\n";
    s += "uniform highp vec4 hlslcc_mtx4x4quarn_MatrixVP[4];\n";
    s += (es2 ? "attribute" : "in") + std::string(" highp vec4 in_POSITION0;\n");
    s += (es2 ? "varying" : "out") + std::string(" highp vec3 vs_TEXCOORD1;\n");
    s += "void main()\n{\n";
    s += kTransform;
    s += "    vs_TEXCOORD1 = world.xyz;\n";
    s += "}\n#endif\n";
    s += "#ifdef FRAGMENT\n" + VersionLine(platform);
    s += "precision highp float;\n";
    s += "uniform highp vec4 _LightPositionRange;\n";
    s += (es2 ? "varying" : "in") + std::string(" highp vec3 vs_TEXCOORD1;\n");
    if (!es2)
        s += "layout(location = 0) out highp vec4 SV_Target0;\n";
    s += "void main()\n{\n";
    s += "    highp float reach = length(vs_TEXCOORD1 - _LightPositionRange.xyz) * _LightPositionRange.w;\n";
    s += std::string("    ") + (es2 ? "gl_FragColor" : "SV_Target0") + " = vec4(vec3(reach), 1.0);\n";
    s += "}\n#endif\n";
    return s;
}

// The screen-space shadow collector: the quad's view ray scaled by the camera's linear depth
// gives the view-space point, the camera-to-world matrix its world position, the main light's
// world-to-shadow matrix its place in the shadow map; the mask is 1 where lit.
std::string ScreenSpaceShadowsSource(uint32_t platform)
{
    const bool es2 = platform == 5;
    const std::string in = es2 ? "attribute" : "in";
    const std::string vout = es2 ? "varying" : "out";
    const std::string fin = es2 ? "varying" : "in";
    const std::string tex = es2 ? "texture2D" : "texture";
    std::string s = "#ifdef VERTEX\n" + VersionLine(platform);
    s += "uniform highp vec4 hlslcc_mtx4x4quarn_ObjectToWorld[4];\n";
    s += "uniform highp vec4 hlslcc_mtx4x4quarn_MatrixVP[4];\n";
    s += in + " highp vec4 in_POSITION0;\n" + in + " highp vec2 in_TEXCOORD0;\n" + in + " highp vec3 in_TEXCOORD1;\n";
    s += vout + " highp vec2 vs_TEXCOORD0;\n" + vout + " highp vec3 vs_TEXCOORD1;\n";
    s += "void main()\n{\n";
    s += kTransform;
    s += "    vs_TEXCOORD0 = in_TEXCOORD0;\n    vs_TEXCOORD1 = in_TEXCOORD1;\n";
    s += "}\n#endif\n";
    s += "#ifdef FRAGMENT\n" + VersionLine(platform);
    s += "precision highp float;\n";
    s += "uniform highp vec4 _ZBufferParams;\nuniform highp vec4 _LightShadowData;\n";
    s += "uniform highp vec4 hlslcc_mtx4x4quarn_CameraToWorld[4];\n";
    s += "uniform highp vec4 hlslcc_mtx4x4quarn_WorldToShadow0[4];\n";
    s += "uniform highp sampler2D _CameraDepthTexture;\nuniform highp sampler2D _ShadowMapTexture;\n";
    s += fin + " highp vec2 vs_TEXCOORD0;\n" + fin + " highp vec3 vs_TEXCOORD1;\n";
    if (!es2)
        s += "layout(location = 0) out mediump vec4 SV_Target0;\n";
    s += "void main()\n{\n";
    s += "    highp float depth = " + tex + "(_CameraDepthTexture, vs_TEXCOORD0).r;\n";
    s += "    highp float linear01 = 1.0 / (_ZBufferParams.x * depth + _ZBufferParams.y);\n";
    s += "    highp vec3 view = vs_TEXCOORD1 * linear01;\n";
    // The rays point along +z (the view with its z axis turned), the space the camera-to-world
    // matrix takes.
    s += "    highp vec4 world = hlslcc_mtx4x4quarn_CameraToWorld[0] * view.x + hlslcc_mtx4x4quarn_CameraToWorld[1] * "
         "view.y + hlslcc_mtx4x4quarn_CameraToWorld[2] * view.z + hlslcc_mtx4x4quarn_CameraToWorld[3];\n";
    s += "    highp vec4 shadow = hlslcc_mtx4x4quarn_WorldToShadow0[0] * world.x + hlslcc_mtx4x4quarn_WorldToShadow0[1] * "
         "world.y + hlslcc_mtx4x4quarn_WorldToShadow0[2] * world.z + hlslcc_mtx4x4quarn_WorldToShadow0[3] * world.w;\n";
    s += "    highp vec3 c = shadow.xyz / shadow.w;\n";
    s += "    mediump float lit = c.z - 0.005 > " + tex + "(_ShadowMapTexture, c.xy).r ? _LightShadowData.x : 1.0;\n";
    s += std::string("    ") + (es2 ? "gl_FragColor" : "SV_Target0") + " = vec4(lit);\n";
    s += "}\n#endif\n";
    return s;
}

// Little-endian program entries (the writer the sample's shader files share).
typedef samplecontent::SampleEntryWriter EntryWriter;

// One stage's entry: the combined text, the vertex inputs of the shader and the parameters
// that stage uses.
std::vector<uint8_t> MakeEntry(long long shader, uint32_t platform, int stage)
{
    const bool vertexStage = IsVertexStage(stage);
    EntryWriter e;
    e.U32(kSubProgramBlobMagic);
    e.U32(uint32_t(SampleShaderProgramType(platform)));
    for (int i = 0; i < 4; ++i)
        e.U32(0);
    if (stage == kStageAddShadowFragment || stage == kStageAddShadowVertex)
    {
        e.U32(1);
        e.Str("SHADOWS_DEPTH");
    }
    else if (IsCubeStage(stage))
    {
        e.U32(1);
        e.Str("SHADOWS_CUBE");
    }
    else if (IsFlashStage(stage))
    {
        const bool screen = IsScreenShadowStage(stage);
        e.U32(screen ? 2 : 1);
        if (screen)
            e.Str("SHADOWS_SCREEN");
        e.Str(kHitFlashKeyword);
    }
    else if (stage == kStageScreenShadowFragment || stage == kStageScreenShadowVertex)
    {
        e.U32(1);
        e.Str("SHADOWS_SCREEN");
    }
    else
        e.U32(0); // no keywords
    e.Str(stage == kStageCubeCasterVertex || stage == kStageCubeCasterFragment ? CubeShadowCasterSource(platform)
          : stage == kStageAddCubeVertex || stage == kStageAddCubeFragment ? StandardAddCubeSource(platform)
          : IsFlashStage(stage) ? StandardFlashSource(platform, IsScreenShadowStage(stage))
          : stage == kStageScreenShadowFragment || stage == kStageScreenShadowVertex ? StandardScreenShadowSource(platform)
          : stage == kStageAddShadowFragment || stage == kStageAddShadowVertex ? StandardAddShadowSource(platform)
          : stage >= kStagePrePassBaseVertex ? StandardPrePassSource(platform, stage >= kStagePrePassFinalVertex)
          : stage >= kStageDeferredVertex ? StandardDeferredSource(platform)
          : stage >= kStageCasterVertex ? ShadowCasterSource(platform)
          : stage >= kStageAddFragment ? StandardAddSource(platform)
                                       : SampleShaderSource(shader, platform));
    const int32_t second = SecondChannel(shader);
    // A third input of its own (the screen-space shadow shader's view rays).
    const int32_t thirdInput = ThirdChannel(shader) != second ? ThirdChannel(shader) : int32_t(kNoChannel);
    if (vertexStage)
    {
        e.U32((1u << kChannelVertex) | (second >= 0 ? 1u << second : 0u) | (thirdInput >= 0 ? 1u << thirdInput : 0u));
        e.U32(1 + (second >= 0 ? 1 : 0) + (thirdInput >= 0 ? 1 : 0));
        e.U32(kChannelVertex);
        e.U32(kChannelVertex);
        if (second >= 0)
        {
            e.U32(uint32_t(second));
            e.U32(uint32_t(second));
        }
        if (thirdInput >= 0)
        {
            e.U32(uint32_t(thirdInput));
            e.U32(uint32_t(thirdInput));
        }
        e.U32(1);
        e.Str("$Globals");
        const char* third = ThirdMatrix(shader);
        // The lit shader also reads the main light's world-to-shadow matrix.
        const bool shadow = shader == kStandard;
        e.U32(third != nullptr ? (shadow ? 256 : 192) : 128);
        e.U32(third != nullptr ? (shadow ? 4 : 3) : 2);
        e.Param("quarn_ObjectToWorld", 4, 4, true, 0);
        e.Param("quarn_MatrixVP", 4, 4, true, 64);
        if (third != nullptr)
            e.Param(third, 4, 4, true, 128);
        if (shadow)
            e.Param("quarn_WorldToShadow0", 4, 4, true, 192);
        e.U32(0);
    }
    else
    {
        e.U32(0);
        e.U32(0);
        if (stage == kStageAddCubeFragment || stage == kStageCubeCasterFragment)
        {
            // The additive variant reads all four vectors and the cube map, the caster the light's
            // position and range only.
            const bool add = stage == kStageAddCubeFragment;
            e.U32(1);
            e.Str("$Globals");
            e.U32(add ? 64 : 16);
            e.U32(add ? 4 : 1);
            if (add)
                for (uint32_t i = 0; i < 4; ++i)
                    e.Param(kCubeFragmentVectors[i], 0, 4, false, 16 * i);
            else
                e.Param(kCubeFragmentVectors[3], 0, 4, false, 0);
            if (add)
            {
                e.U32(1);
                e.Str("_ShadowMapTexture");
                e.U32(0);
                e.U32(0);
                e.U32(0xFFFFFF00u | 4u); // a cube map
            }
            else
                e.U32(0);
        }
        else if (shader == kStandard)
        {
            const uint32_t count = StandardFragmentVectorCount(stage);
            const bool flash = IsFlashStage(stage);
            e.U32(1);
            e.Str("$Globals");
            e.U32(16 * count + (flash ? 4 : 0));
            e.U32(count + (flash ? 1 : 0));
            for (uint32_t i = 0; i < count; ++i)
                e.Param(kStandardFragmentVectors[i], 0, 4, false, 16 * i);
            if (flash)
                e.Param(kHitFlashProperty, 0, 1, false, 16 * count);
            // The base pass reads the main light's shadow map, the additive shadow variant its
            // light's.
            if (ReadsShadowMap(stage))
            {
                e.U32(1);
                e.Str(stage == kStagePrePassFinalFragment ? "_LightBuffer" : "_ShadowMapTexture");
                e.U32(0);
                e.U32(0);
                e.U32(0xFFFFFF00u | 2u);
            }
            else
                e.U32(0);
        }
        else if (shader == kSampleScreenSpaceShadowsLocalID)
        {
            e.U32(1);
            e.Str("$Globals");
            e.U32(16 * 2 + 64 * 2);
            e.U32(4);
            e.Param(kScreenSpaceShadowVectors[0], 0, 4, false, 0);
            e.Param(kScreenSpaceShadowVectors[1], 0, 4, false, 16);
            e.Param(kScreenSpaceShadowMatrices[0], 4, 4, true, 32);
            e.Param(kScreenSpaceShadowMatrices[1], 4, 4, true, 96);
            e.U32(2);
            for (const char* name : {"_CameraDepthTexture", "_ShadowMapTexture"})
            {
                e.Str(name);
                e.U32(0);
                e.U32(0);
                e.U32(0xFFFFFF00u | 2u);
            }
        }
        else if (shader == kUnlitTexture)
        {
            e.U32(1);
            e.Str("$Globals");
            e.U32(16);
            e.U32(1);
            e.Param("_Color", 0, 4, false, 0);
            e.U32(1);
            e.Str("_MainTex");
            e.U32(0);
            e.U32(0);
            e.U32(0xFFFFFF00u | 2u); // no sampler of its own, 2D
        }
        else if (shader == kProjectorMultiply)
        {
            e.U32(0);
            e.U32(1);
            e.Str("_ShadowTex");
            e.U32(0);
            e.U32(0);
            e.U32(0xFFFFFF00u | 2u);
        }
        else if (shader == kSampleTextShaderLocalID || shader == kParticle)
        {
            e.U32(0);
            e.U32(1);
            e.Str("_MainTex");
            e.U32(0);
            e.U32(0);
            e.U32(0xFFFFFF00u | 2u);
        }
        else
        {
            e.U32(0);
            e.U32(0);
        }
    }
    return e.Bytes();
}

// The entry table, then the entries.
std::vector<uint8_t> MakeProgramData(long long shader, uint32_t platform)
{
    std::vector<std::vector<uint8_t>> entries = {MakeEntry(shader, platform, kStageVertex),
                                                 MakeEntry(shader, platform, kStageFragment)};
    if (shader == kStandard)
    {
        entries.push_back(MakeEntry(shader, platform, kStageAddFragment));
        entries.push_back(MakeEntry(shader, platform, kStageAddVertex));
        entries.push_back(MakeEntry(kStandardShadowCaster, platform, kStageCasterVertex));
        entries.push_back(MakeEntry(kStandardShadowCaster, platform, kStageCasterFragment));
        entries.push_back(MakeEntry(shader, platform, kStageDeferredVertex));
        entries.push_back(MakeEntry(shader, platform, kStageDeferredFragment));
        entries.push_back(MakeEntry(shader, platform, kStageAddShadowFragment));
        entries.push_back(MakeEntry(shader, platform, kStageAddShadowVertex));
        entries.push_back(MakeEntry(shader, platform, kStageScreenShadowVertex));
        entries.push_back(MakeEntry(shader, platform, kStageScreenShadowFragment));
        for (int stage = kStagePrePassBaseVertex; stage <= kStageScreenShadowFlashFragment; ++stage)
            entries.push_back(MakeEntry(shader, platform, stage));
        entries.push_back(MakeSampleStandardMetaEntry(platform, true));
        entries.push_back(MakeSampleStandardMetaEntry(platform, false));
        entries.push_back(MakeEntry(shader, platform, kStageAddCubeVertex));
        entries.push_back(MakeEntry(shader, platform, kStageAddCubeFragment));
        entries.push_back(MakeEntry(kStandardShadowCaster, platform, kStageCubeCasterVertex));
        entries.push_back(MakeEntry(kStandardShadowCaster, platform, kStageCubeCasterFragment));
    }
    std::vector<uint8_t> data(4 + 8 * entries.size(), 0);
    auto put = [&data](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            data[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    put(0, uint32_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i)
    {
        put(4 + 8 * i, uint32_t(data.size()));
        put(8 + 8 * i, uint32_t(entries[i].size()));
        data.insert(data.end(), entries[i].begin(), entries[i].end());
    }
    return data;
}

SerializedSubProgram MakeSubProgram(long long shader, uint32_t platform, int stage)
{
    const bool vertexStage = IsVertexStage(stage);
    SerializedSubProgram sub;
    sub.m_BlobIndex = uint32_t(stage);
    sub.m_GpuProgramType = SampleShaderProgramType(platform);
    if (vertexStage)
    {
        const int32_t second = SecondChannel(shader);
        sub.m_Channels.Bind(kChannelVertex, kChannelVertex);
        if (second >= 0)
            sub.m_Channels.Bind(second, second);
        if (ThirdChannel(shader) >= 0)
            sub.m_Channels.Bind(ThirdChannel(shader), ThirdChannel(shader));
        const char* const matrices[4] = {"quarn_ObjectToWorld", "quarn_MatrixVP", ThirdMatrix(shader),
                                         "quarn_WorldToShadow0"};
        const int count = matrices[2] == nullptr ? 2 : (shader == kStandard ? 4 : 3);
        for (int i = 0; i < count; ++i)
        {
            MatrixParameter m;
            m.m_Name = matrices[i];
            m.m_Index = 64 * i;
            m.m_ArraySize = 1;
            m.m_RowCount = 4;
            sub.m_MatrixParams.push_back(m);
        }
    }
    else if (stage == kStageAddCubeFragment || stage == kStageCubeCasterFragment)
    {
        const bool add = stage == kStageAddCubeFragment;
        for (uint32_t i = add ? 0 : 3; i < 4; ++i)
        {
            VectorParameter vector;
            vector.m_Name = kCubeFragmentVectors[i];
            vector.m_Index = add ? int32_t(16 * i) : 0;
            vector.m_ArraySize = 1;
            vector.m_Dim = 4;
            sub.m_VectorParams.push_back(vector);
        }
        if (add)
        {
            TextureParameter cube;
            cube.m_Name = "_ShadowMapTexture";
            cube.m_SamplerIndex = -1;
            cube.m_Dim = 4;
            sub.m_TextureParams.push_back(cube);
        }
    }
    else if (shader == kStandard)
    {
        for (uint32_t i = 0; i < StandardFragmentVectorCount(stage); ++i)
        {
            VectorParameter vector;
            vector.m_Name = kStandardFragmentVectors[i];
            vector.m_Index = int32_t(16 * i);
            vector.m_ArraySize = 1;
            vector.m_Dim = 4;
            sub.m_VectorParams.push_back(vector);
        }
        if (IsFlashStage(stage))
        {
            VectorParameter amount;
            amount.m_Name = kHitFlashProperty;
            amount.m_Index = int32_t(16 * StandardFragmentVectorCount(stage));
            amount.m_ArraySize = 1;
            amount.m_Dim = 1;
            sub.m_VectorParams.push_back(amount);
        }
        if (ReadsShadowMap(stage))
        {
            TextureParameter shadowMap;
            shadowMap.m_Name = stage == kStagePrePassFinalFragment ? "_LightBuffer" : "_ShadowMapTexture";
            shadowMap.m_SamplerIndex = -1;
            shadowMap.m_Dim = 2;
            sub.m_TextureParams.push_back(shadowMap);
        }
    }
    else if (shader == kSampleScreenSpaceShadowsLocalID)
    {
        int32_t at = 0;
        for (const char* name : kScreenSpaceShadowVectors)
        {
            VectorParameter vector;
            vector.m_Name = name;
            vector.m_Index = at;
            vector.m_ArraySize = 1;
            vector.m_Dim = 4;
            sub.m_VectorParams.push_back(vector);
            at += 16;
        }
        for (const char* name : kScreenSpaceShadowMatrices)
        {
            MatrixParameter m;
            m.m_Name = name;
            m.m_Index = at;
            m.m_ArraySize = 1;
            m.m_RowCount = 4;
            sub.m_MatrixParams.push_back(m);
            at += 64;
        }
        for (const char* name : {"_CameraDepthTexture", "_ShadowMapTexture"})
        {
            TextureParameter texture;
            texture.m_Name = name;
            texture.m_SamplerIndex = -1;
            texture.m_Dim = 2;
            sub.m_TextureParams.push_back(texture);
        }
    }
    else if (shader == kUnlitTexture)
    {
        VectorParameter color;
        color.m_Name = "_Color";
        color.m_ArraySize = 1;
        color.m_Dim = 4;
        sub.m_VectorParams.push_back(color);
        TextureParameter texture;
        texture.m_Name = "_MainTex";
        texture.m_SamplerIndex = -1;
        texture.m_Dim = 2;
        sub.m_TextureParams.push_back(texture);
    }
    else if (shader == kProjectorMultiply)
    {
        TextureParameter texture;
        texture.m_Name = "_ShadowTex";
        texture.m_SamplerIndex = -1;
        texture.m_Dim = 2;
        sub.m_TextureParams.push_back(texture);
    }
    else if (shader == kSampleTextShaderLocalID || shader == kParticle)
    {
        TextureParameter texture;
        texture.m_Name = "_MainTex";
        texture.m_SamplerIndex = -1;
        texture.m_Dim = 2;
        sub.m_TextureParams.push_back(texture);
    }
    return sub;
}

// The internal clear shader's eight passes, one per combination of clear flags (bit 0 colour,
// bit 1 depth, bit 2 stencil): each draws its quad's vertex colour wherever the quad lies,
// writing only what its flags name.
void AddClearPasses(SerializedSubShader& sub, const SerializedPass& programs)
{
    for (int flags = 0; flags < 8; ++flags)
    {
        SerializedPass pass = programs;
        pass.m_State.zTest.val = 8.0f; // always
        pass.m_State.zWrite.val = (flags & 2) != 0 ? 1.0f : 0.0f;
        pass.m_State.culling.val = 0.0f;
        pass.m_State.rtBlend[0].colMask.val = (flags & 1) != 0 ? 15.0f : 0.0f;
        if ((flags & 4) != 0)
        {
            pass.m_State.stencilOp.comp.val = 8.0f;   // always
            pass.m_State.stencilOp.pass.val = 2.0f;   // replace
            pass.m_State.stencilOp.fail.val = 2.0f;
            pass.m_State.stencilOp.zFail.val = 2.0f;
            pass.m_State.stencilReadMask.val = 255.0f;
            pass.m_State.stencilWriteMask.val = 255.0f;
        }
        sub.m_Passes.push_back(pass);
    }
}

void FillForm(SerializedShader& form, long long shader, const char* name)
{
    form.m_Name = name;
    if (shader == kUnlitTexture || shader == kSampleTextShaderLocalID || shader == kParticle)
    {
        SerializedProperty texture;
        texture.m_Name = "_MainTex";
        texture.m_Description = "Texture";
        texture.m_Type = 4;
        texture.m_DefTexture.m_DefaultName = "white";
        texture.m_DefTexture.m_TexDim = 2;
        form.m_PropInfo.m_Props.push_back(texture);
    }
    if (shader == kUnlitTexture)
    {
        SerializedProperty color;
        color.m_Name = "_Color";
        color.m_Description = "Color";
        color.m_Type = 0;
        for (float& v : color.m_DefValue)
            v = 1.0f;
        form.m_PropInfo.m_Props.push_back(color);
    }
    else if (shader == kStandard)
    {
        SerializedProperty color;
        color.m_Name = "_Color";
        color.m_Description = "Color";
        color.m_Type = 0;
        for (float& v : color.m_DefValue)
            v = 1.0f;
        form.m_PropInfo.m_Props.push_back(color);
        // The hit flash's amount (0: none), driven through a renderer's property block.
        SerializedProperty flash;
        flash.m_Name = kHitFlashProperty;
        flash.m_Description = "Hit flash";
        flash.m_Type = 2;
        form.m_PropInfo.m_Props.push_back(flash);
        // The emission the GI meta pass draws (black: none).
        SerializedProperty emission;
        emission.m_Name = "_EmissionColor";
        emission.m_Description = "Emission";
        emission.m_Type = 0;
        form.m_PropInfo.m_Props.push_back(emission);
    }
    else if (shader == kProjectorMultiply)
    {
        SerializedProperty texture;
        texture.m_Name = "_ShadowTex";
        texture.m_Description = "Projected texture";
        texture.m_Type = 4;
        texture.m_DefTexture.m_DefaultName = "white";
        texture.m_DefTexture.m_TexDim = 2;
        form.m_PropInfo.m_Props.push_back(texture);
    }
    SerializedPass pass;
    pass.m_ProgramMask = (1u << 1) | (1u << 2);
    pass.m_State.zTest.val = 4.0f; // less or equal
    pass.m_State.zWrite.val = 1.0f;
    pass.m_State.culling.val = 2.0f; // back faces
    if (shader == kProjectorMultiply)
    {
        // Drawn again over its receiver: multiplies what is there, writes no depth, pulled
        // towards the viewer so the equal depth passes.
        pass.m_State.zWrite.val = 0.0f;
        pass.m_State.rtBlend[0].srcBlend.val = 2.0f; // destination colour
        pass.m_State.rtBlend[0].destBlend.val = 0.0f; // zero
        pass.m_State.offsetFactor.val = -1.0f;
        pass.m_State.offsetUnits.val = -1.0f;
    }
    else if (shader == kSampleTextShaderLocalID)
    {
        // Glyphs blend over what is behind them, seen from both sides, without depth writes.
        pass.m_State.rtBlend[0].srcBlend.val = 5.0f;  // source alpha
        pass.m_State.rtBlend[0].destBlend.val = 10.0f; // one minus source alpha
        pass.m_State.zWrite.val = 0.0f;
        pass.m_State.culling.val = 0.0f;
    }
    else if (shader == kParticle)
    {
        // Particles add their light over what is behind them, from both sides, writing no depth.
        pass.m_State.rtBlend[0].srcBlend.val = 1.0f;  // one
        pass.m_State.rtBlend[0].destBlend.val = 1.0f; // one
        pass.m_State.zWrite.val = 0.0f;
        pass.m_State.culling.val = 0.0f;
    }
    for (uint32_t platform : kPlatforms)
    {
        pass.m_Programs[1].m_SubPrograms.push_back(MakeSubProgram(shader, platform, kStageVertex));
        pass.m_Programs[2].m_SubPrograms.push_back(MakeSubProgram(shader, platform, kStageFragment));
    }
    if (shader == kStandard)
        for (uint32_t platform : kPlatforms)
        {
            pass.m_Programs[1].m_SubPrograms.push_back(MakeSubProgram(shader, platform, kStageScreenShadowVertex));
            pass.m_Programs[2].m_SubPrograms.push_back(MakeSubProgram(shader, platform, kStageScreenShadowFragment));
            pass.m_Programs[1].m_SubPrograms.push_back(MakeSubProgram(shader, platform, kStageFlashVertex));
            pass.m_Programs[2].m_SubPrograms.push_back(MakeSubProgram(shader, platform, kStageFlashFragment));
            pass.m_Programs[1].m_SubPrograms.push_back(MakeSubProgram(shader, platform, kStageScreenShadowFlashVertex));
            pass.m_Programs[2].m_SubPrograms.push_back(
                MakeSubProgram(shader, platform, kStageScreenShadowFlashFragment));
        }
    if (shader == kStandard)
    {
        pass.m_Name = "FORWARD";
        pass.m_Tags.tags[GetShaderTagID(core::string("LightMode"))] = GetShaderTagID(core::string("ForwardBase"));
    }
    SerializedSubShader sub;
    sub.m_LOD = shader == kStandard ? 200 : 100;
    sub.m_Tags.tags[GetShaderTagID(core::string("RenderType"))] = GetShaderTagID(core::string("Opaque"));
    if (shader == kSampleClearShaderLocalID)
        AddClearPasses(sub, pass);
    else if (shader == kSampleScreenSpaceShadowsLocalID)
    {
        // One program, three filter choices: pass 0 (hard, no tag), the inverse-projection hard
        // pass and the soft pass; no depth test, no culling.
        pass.m_State.zTest.val = 8.0f;
        pass.m_State.zWrite.val = 0.0f;
        pass.m_State.culling.val = 0.0f;
        sub.m_Passes.push_back(pass);
        const ShaderTagID filter = GetShaderTagID(core::string("ShadowmapFilter"));
        for (const char* value : {"HardShadow_FORCE_INV_PROJECTION_IN_PS", "PCF_SOFT"})
        {
            SerializedPass tagged = pass;
            tagged.m_Tags.tags[filter] = GetShaderTagID(core::string(value));
            sub.m_Passes.push_back(tagged);
        }
    }
    else
        sub.m_Passes.push_back(pass);
    if (shader == kStandard)
    {
        // One more pass per additional pixel light, added onto the base pass's colour.
        SerializedPass add = pass;
        add.m_Name = "FORWARD_DELTA";
        add.m_Tags.tags[GetShaderTagID(core::string("LightMode"))] = GetShaderTagID(core::string("ForwardAdd"));
        add.m_State.rtBlend[0].srcBlend.val = 1.0f;  // one
        add.m_State.rtBlend[0].destBlend.val = 1.0f; // one
        add.m_State.zWrite.val = 0.0f;
        add.m_Programs[1].m_SubPrograms.clear();
        add.m_Programs[2].m_SubPrograms.clear();
        for (uint32_t platform : kPlatforms)
        {
            add.m_Programs[1].m_SubPrograms.push_back(MakeSubProgram(shader, platform, kStageAddVertex));
            add.m_Programs[2].m_SubPrograms.push_back(MakeSubProgram(shader, platform, kStageAddFragment));
            add.m_Programs[1].m_SubPrograms.push_back(MakeSubProgram(shader, platform, kStageAddShadowVertex));
            add.m_Programs[2].m_SubPrograms.push_back(MakeSubProgram(shader, platform, kStageAddShadowFragment));
            add.m_Programs[1].m_SubPrograms.push_back(MakeSubProgram(shader, platform, kStageAddCubeVertex));
            add.m_Programs[2].m_SubPrograms.push_back(MakeSubProgram(shader, platform, kStageAddCubeFragment));
        }
        sub.m_Passes.push_back(add);
        // The shadow caster: depth only, from the last two entries.
        SerializedPass caster;
        caster.m_Name = "SHADOWCASTER";
        caster.m_ProgramMask = (1u << 1) | (1u << 2);
        caster.m_State.zTest.val = 4.0f;
        caster.m_State.zWrite.val = 1.0f;
        caster.m_State.culling.val = 2.0f;
        // Colour goes through by the fragment's alpha: the point-light variant writes its distance
        // with alpha 1 into the cube map's colour, the others write alpha 0 and leave whatever
        // colour target is bound as it was (their maps keep depth only).
        caster.m_State.rtBlend[0].colMask.val = 15.0f;
        caster.m_State.rtBlend[0].srcBlend.val = 5.0f;       // source alpha
        caster.m_State.rtBlend[0].destBlend.val = 10.0f;     // one minus source alpha
        caster.m_State.rtBlend[0].srcBlendAlpha.val = 0.0f;  // zero
        caster.m_State.rtBlend[0].destBlendAlpha.val = 1.0f; // one
        caster.m_Tags.tags[GetShaderTagID(core::string("LightMode"))] = GetShaderTagID(core::string("ShadowCaster"));
        for (uint32_t platform : kPlatforms)
        {
            caster.m_Programs[1].m_SubPrograms.push_back(MakeSubProgram(kStandardShadowCaster, platform, kStageCasterVertex));
            caster.m_Programs[2].m_SubPrograms.push_back(
                MakeSubProgram(kStandardShadowCaster, platform, kStageCasterFragment));
            caster.m_Programs[1].m_SubPrograms.push_back(
                MakeSubProgram(kStandardShadowCaster, platform, kStageCubeCasterVertex));
            caster.m_Programs[2].m_SubPrograms.push_back(
                MakeSubProgram(kStandardShadowCaster, platform, kStageCubeCasterFragment));
        }
        sub.m_Passes.push_back(caster);
        // The deferred pass: the surface into the G-buffer's four targets.
        SerializedPass deferred = pass;
        deferred.m_Name = "DEFERRED";
        deferred.m_Tags.tags[GetShaderTagID(core::string("LightMode"))] = GetShaderTagID(core::string("Deferred"));
        deferred.m_Programs[1].m_SubPrograms.clear();
        deferred.m_Programs[2].m_SubPrograms.clear();
        for (uint32_t platform : kPlatforms)
        {
            deferred.m_Programs[1].m_SubPrograms.push_back(MakeSubProgram(shader, platform, kStageDeferredVertex));
            deferred.m_Programs[2].m_SubPrograms.push_back(MakeSubProgram(shader, platform, kStageDeferredFragment));
        }
        sub.m_Passes.push_back(deferred);
        // The legacy deferred passes: normals into "Deferred NormalsSpec", then the final
        // surface over the normals pass's depth.
        for (int final = 0; final < 2; ++final)
        {
            SerializedPass prepass = pass;
            prepass.m_Name = final != 0 ? "PREPASS_FINAL" : "PREPASS";
            prepass.m_Tags.tags[GetShaderTagID(core::string("LightMode"))] =
                GetShaderTagID(core::string(final != 0 ? "PrepassFinal" : "PrepassBase"));
            prepass.m_Programs[1].m_SubPrograms.clear();
            prepass.m_Programs[2].m_SubPrograms.clear();
            const int vertex = final != 0 ? kStagePrePassFinalVertex : kStagePrePassBaseVertex;
            for (uint32_t platform : kPlatforms)
            {
                prepass.m_Programs[1].m_SubPrograms.push_back(MakeSubProgram(shader, platform, vertex));
                prepass.m_Programs[2].m_SubPrograms.push_back(MakeSubProgram(shader, platform, vertex + 1));
            }
            if (final != 0)
                prepass.m_State.zTest.val = 4.0f; // less-or-equal over the normals pass's depth
            sub.m_Passes.push_back(prepass);
        }
        // Last: the GI meta pass.
        sub.m_Passes.push_back(MakeSampleStandardMetaPass(kStageMetaVertex, kPlatforms, sizeof(kPlatforms) / sizeof(kPlatforms[0])));
    }
    form.m_SubShaders.push_back(sub);
}

// A shader that also writes its per-platform program data: the engine's writer stores none.
class SampleShaderAsset : public Shader
{
public:
    explicit SampleShaderAsset(MemLabelId label)
        : Shader(label), m_Platforms(kMemTempAlloc), m_Offsets(kMemTempAlloc), m_CompressedLengths(kMemTempAlloc),
          m_DecompressedLengths(kMemTempAlloc), m_Blob(kMemTempAlloc)
    {
    }
    using Shader::Transfer;
    void Transfer(BinaryWriteTransfer& transfer) override
    {
        NamedObject::Transfer(transfer);
        transfer.Transfer(*m_ParsedForm, "m_ParsedForm");
        transfer.Transfer(m_Platforms, "platforms");
        transfer.Align();
        transfer.Transfer(m_Offsets, "offsets");
        transfer.Align();
        transfer.Transfer(m_CompressedLengths, "compressedLengths");
        transfer.Align();
        transfer.Transfer(m_DecompressedLengths, "decompressedLengths");
        transfer.Align();
        transfer.Transfer(m_Blob, "compressedBlob");
        transfer.Align();
        transfer.Transfer(m_Dependencies, "m_Dependencies");
        transfer.Align();
        bool baked = true;
        transfer.Transfer(baked, "m_ShaderIsBaked");
        transfer.Align();
    }
    bool AddPlatform(uint32_t platform, const std::vector<uint8_t>& data)
    {
        ICompressor* compressor = CreateCompressor(kCompressionLZ4, kMemTempAlloc);
        if (compressor == nullptr)
            return false;
        std::vector<uint8_t> block(compressor->GetMaxCompressedSize(data.size()));
        size_t size = block.size();
        const bool ok = compressor->Compress(data.data(), data.size(), block.data(), &size);
        DestroyCompressor(compressor, kMemTempAlloc);
        if (!ok)
            return false;
        m_Platforms.push_back(platform);
        m_Offsets.push_back(uint32_t(m_Blob.size()));
        m_CompressedLengths.push_back(uint32_t(size));
        m_DecompressedLengths.push_back(uint32_t(data.size()));
        m_Blob.insert(m_Blob.end(), block.data(), block.data() + size);
        return true;
    }

private:
    dynamic_array<uint32_t> m_Platforms, m_Offsets, m_CompressedLengths, m_DecompressedLengths;
    dynamic_array<uint8_t> m_Blob;
};

std::string Join(const std::string& folder, const char* name)
{
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}
} // namespace sampleshaders_detail

const std::vector<SampleShader>& SampleShaders()
{
    static const std::vector<SampleShader> shaders = {{"Sample/Unlit Texture", sampleshaders_detail::kUnlitTexture},
                                                      {"Sample/Vertex Color", sampleshaders_detail::kVertexColor},
                                                      {"Standard", sampleshaders_detail::kStandard},
                                                      {"Sample/Projector Multiply", sampleshaders_detail::kProjectorMultiply},
                                                      {"Sample/Particle Additive", sampleshaders_detail::kParticle}};
    return shaders;
}

const std::vector<SampleShader>& SampleBuiltinShaders()
{
    // The GUI's clipped shaders follow in their local-identifier order.
    static const std::vector<SampleShader> shaders = [] {
        std::vector<SampleShader> list = {{"Hidden/InternalErrorShader", kSampleErrorShaderLocalID},
                                          {"Hidden/Internal-Clear", kSampleClearShaderLocalID},
                                          {"Text/Glyphs", kSampleTextShaderLocalID},
                                          {kSampleScreenSpaceShadowsName, kSampleScreenSpaceShadowsLocalID}};
        for (const SampleShader& s : SampleGUIClipShaders())
            list.push_back(s);
        return list;
    }();
    return shaders;
}

int32_t SampleShaderProgramType(uint32_t compilerPlatform)
{
    return compilerPlatform == 5 ? 5 : compilerPlatform == 9 ? 4 : compilerPlatform == 15 ? 3 : 0;
}

std::string SampleShaderSource(long long localID, uint32_t platform)
{
    namespace d = sampleshaders_detail;
    if (SampleShaderProgramType(platform) == 0)
        return std::string();
    const bool es2 = platform == 5;
    if (localID == d::kProjectorMultiply)
        return d::ProjectorMultiplySource(platform);
    if (localID == d::kStandard)
        return d::StandardSource(platform, false);
    if (localID == d::kStandardShadowCaster)
        return d::ShadowCasterSource(platform);
    if (localID == kSampleScreenSpaceShadowsLocalID)
        return d::ScreenSpaceShadowsSource(platform);
    const bool textured = localID == d::kUnlitTexture;
    const bool error = localID == kSampleErrorShaderLocalID;
    const bool text = localID == kSampleTextShaderLocalID || localID == d::kParticle;
    const bool particle = localID == d::kParticle;
    const std::string in = es2 ? "attribute" : "in";
    const std::string vout = es2 ? "varying" : "out";
    const std::string fin = es2 ? "varying" : "in";
    const std::string second = textured ? "highp vec2 vs_TEXCOORD0" : "mediump vec4 vs_COLOR0";
    std::string s = "#ifdef VERTEX\n" + d::VersionLine(platform);
    s += "uniform highp vec4 hlslcc_mtx4x4quarn_ObjectToWorld[4];\n";
    s += "uniform highp vec4 hlslcc_mtx4x4quarn_MatrixVP[4];\n";
    s += in + " highp vec4 in_POSITION0;\n";
    if (!error)
    {
        s += textured ? in + " highp vec2 in_TEXCOORD0;\n" : in + " mediump vec4 in_COLOR0;\n";
        s += vout + " " + second + ";\n";
        if (text)
            s += in + " highp vec2 in_TEXCOORD0;\n" + vout + " highp vec2 vs_TEXCOORD0;\n";
    }
    s += "void main()\n{\n";
    s += d::kTransform;
    if (!error)
        s += textured ? "    vs_TEXCOORD0 = in_TEXCOORD0;\n" : "    vs_COLOR0 = in_COLOR0;\n";
    if (text)
        s += "    vs_TEXCOORD0 = in_TEXCOORD0;\n";
    s += "}\n#endif\n";
    s += "#ifdef FRAGMENT\n" + d::VersionLine(platform);
    s += "precision mediump float;\n";
    if (textured)
        s += "uniform mediump vec4 _Color;\nuniform mediump sampler2D _MainTex;\n";
    if (text)
        s += "uniform mediump sampler2D _MainTex;\n" + fin + " highp vec2 vs_TEXCOORD0;\n";
    if (!error)
        s += fin + " " + second + ";\n";
    if (!es2)
        s += "layout(location = 0) out mediump vec4 SV_Target0;\n";
    const std::string target = es2 ? "gl_FragColor" : "SV_Target0";
    s += "void main()\n{\n";
    if (textured)
        s += "    " + target + " = " + (es2 ? "texture2D" : "texture") + "(_MainTex, vs_TEXCOORD0) * _Color;\n";
    else if (error)
        s += "    " + target + " = vec4(1.0, 0.0, 1.0, 1.0);\n";
    else if (particle)
        s += "    " + target + " = " + (es2 ? "texture2D" : "texture") + "(_MainTex, vs_TEXCOORD0) * vs_COLOR0;\n";
    else if (text)
        s += "    " + target + " = vec4(vs_COLOR0.rgb, vs_COLOR0.a * " + (es2 ? "texture2D" : "texture") +
             "(_MainTex, vs_TEXCOORD0).a);\n";
    else
        s += "    " + target + " = vs_COLOR0;\n";
    s += "}\n#endif\n";
    return s;
}

namespace sampleshaders_detail
{
// Writes the shaders of the list into one file (no references between them).
bool WriteShaderFile(const std::string& path, const std::vector<SampleShader>& list, const char* streamPath = nullptr,
                     bool (*addObjects)(const char*, std::vector<std::pair<long long, Object*>>&) = nullptr,
                     SampleShaderFormFiller fillForm = nullptr, SampleProgramDataMaker makeProgramData = nullptr)
{
    // Tags are interned while the forms are made and written.
    const bool ownTags = GetShaderTagCount() == 0;
    if (ownTags)
        InitShaderTags();
    SerializedFileWriter writer;
    std::vector<SampleShaderAsset*> assets;
    bool ok = true;
    for (const SampleShader& shader : list)
    {
        SampleShaderAsset* asset = QUARN_NEW(SampleShaderAsset, kMemTempAlloc)(kMemTempAlloc);
        assets.push_back(asset);
        asset->SetName(shader.name);
        if (fillForm != nullptr)
            fillForm(*asset->GetParsedForm(), shader.localID, shader.name);
        else if (IsSampleUIShader(shader.localID))
            FillSampleUIShaderForm(*asset->GetParsedForm(), shader.localID, shader.name);
        else if (IsSampleBlitShader(shader.localID))
            FillSampleBlitShaderForm(*asset->GetParsedForm(), shader.localID, shader.name);
        else if (IsSampleGUIClipShader(shader.localID))
            FillSampleGUIClipShaderForm(*asset->GetParsedForm(), shader.localID, shader.name);
        else
            FillForm(*asset->GetParsedForm(), shader.localID, shader.name);
        // A baked shader finds its dependencies among its listed shaders: those of this file.
        for (const SerializedShaderDependency& dependency : asset->GetParsedForm()->m_Dependencies)
            for (const SampleShader& other : list)
                if (streamPath != nullptr && dependency.to == other.name)
                    asset->GetDependencies().push_back(
                        PPtr<Shader>(GetPersistentManager().GetInstanceIDFromPathAndLocalID(streamPath, other.localID)));
        for (uint32_t platform : kPlatforms)
            ok = asset->AddPlatform(platform, makeProgramData != nullptr ? makeProgramData(shader.localID, platform)
                                              : IsSampleUIShader(shader.localID)
                                                  ? MakeSampleUIProgramData(shader.localID, platform)
                                              : IsSampleBlitShader(shader.localID)
                                                  ? MakeSampleBlitProgramData(shader.localID, platform)
                                              : IsSampleGUIClipShader(shader.localID)
                                                  ? MakeSampleGUIClipProgramData(shader.localID, platform)
                                                  : MakeProgramData(shader.localID, platform)) &&
                 ok;
    }
    // Objects of the same file that refer to each other by this stream's name; the file holds
    // every object in ascending local identifier order.
    std::vector<std::pair<long long, Object*>> others;
    if (addObjects != nullptr)
    {
        writer.SetStreamPathName(streamPath);
        ok = addObjects(streamPath, others) && ok;
    }
    std::vector<std::pair<long long, Object*>> ordered = others;
    for (size_t i = 0; i < list.size(); ++i)
        ordered.emplace_back(list[i].localID, assets[i]);
    std::sort(ordered.begin(), ordered.end(),
              [](const std::pair<long long, Object*>& a, const std::pair<long long, Object*>& b) { return a.first < b.first; });
    for (const auto& entry : ordered)
        writer.AddObject(entry.first, *entry.second);
    ok = ok && writer.WriteToFile(path.c_str());
    for (SampleShaderAsset* asset : assets)
        QUARN_DELETE(asset, kMemTempAlloc);
    // Game objects (prefabs) take their components with them; everything else goes on its own.
    std::vector<int32_t> otherIDs;
    for (const auto& other : others)
        otherIDs.push_back(other.second->GetInstanceID());
    for (int32_t id : otherIDs)
        if (Object* o = FindObjectInInstanceIDMap(id))
            if (o->IsDerivedFrom(&TypeStorage::GameObject))
                DestroyObjectImmediate(o, true);
    for (int32_t id : otherIDs)
        if (Object* o = FindObjectInInstanceIDMap(id))
            DeleteObject(o);
    if (addObjects != nullptr)
        GetPersistentManager().UnloadStream(streamPath);
    if (ownTags)
        CleanupShaderTags();
    return ok;
}
} // namespace sampleshaders_detail

bool WriteSampleShaders(const std::string& dataFolder)
{
    namespace d = sampleshaders_detail;
    // The UI shaders' pass state names properties: the name table must exist while they are
    // made and written.
    const bool ownNames = !FastPropertyName::IsInitialized();
    if (ownNames)
        FastPropertyName::StaticInitialize();
    std::vector<SampleShader> list = SampleShaders();
    list.insert(list.end(), SampleUIShaders().begin(), SampleUIShaders().end());
    list.insert(list.end(), SampleBlitShaders().begin(), SampleBlitShaders().end());
    const bool ok = d::WriteShaderFile(d::Join(dataFolder, kSampleShadersFile), list);
    if (ownNames)
        FastPropertyName::StaticCleanup();
    return ok;
}

bool WriteSampleShaderFile(const std::string& path, const char* streamPath, const std::vector<SampleShader>& list,
                           SampleShaderFormFiller fillForm, SampleProgramDataMaker makeProgramData,
                           bool (*addObjects)(const char*, std::vector<std::pair<long long, Object*>>&))
{
    return sampleshaders_detail::WriteShaderFile(path, list, streamPath, addObjects, fillForm, makeProgramData);
}

namespace sampleshaders_detail
{
bool (*g_BuiltinResourceExtras)(const char*, std::vector<std::pair<long long, Object*>>&) = nullptr;

bool AddBuiltinResourceObjects(const char* streamPath, std::vector<std::pair<long long, Object*>>& owned)
{
    const bool font = AddSampleBuiltinFont(streamPath, owned);
    return (g_BuiltinResourceExtras == nullptr || g_BuiltinResourceExtras(streamPath, owned)) && font;
}
} // namespace sampleshaders_detail

void SetSampleBuiltinResourceExtras(bool (*addObjects)(const char*, std::vector<std::pair<long long, Object*>>&))
{
    sampleshaders_detail::g_BuiltinResourceExtras = addObjects;
}

bool WriteSampleBuiltinResources(const std::string& dataFolder)
{
    namespace d = sampleshaders_detail;
    return d::WriteShaderFile(d::Join(dataFolder, kSampleBuiltinResourcesFile), SampleBuiltinShaders(),
                              kSampleBuiltinResourcesStream, &d::AddBuiltinResourceObjects);
}

bool WriteSampleMaterials(const std::string& dataFolder)
{
    namespace d = sampleshaders_detail;
    if (!FastPropertyName::IsInitialized())
        return false;
    PersistentManager& pm = GetPersistentManager();
    const int32_t shaderID = pm.GetInstanceIDFromPathAndLocalID(kSampleShadersFile, d::kStandard);
    const int32_t materialID = pm.GetInstanceIDFromPathAndLocalID(kSampleMaterialsFile, kSampleStandardMaterialLocalID);
    Object* produced = Object::Produce(&TypeStorage::Material, materialID, kMemBaseObject, kCreateObjectDefault);
    if (produced == nullptr)
        return false;
    Material* material = static_cast<Material*>(produced);
    material->SetName("Sample Standard");
    material->GetSavedProperties().InsertColor(FastPropertyName::FromName("_Color"),
                                               Vector4f(kSampleMaterialColor[0], kSampleMaterialColor[1],
                                                        kSampleMaterialColor[2], kSampleMaterialColor[3]));
    // The shader lives in the shaders file: the reference becomes an external of this one.
    material->SetShaderReference(shaderID);
    const int32_t collectionID =
        pm.GetInstanceIDFromPathAndLocalID(kSampleMaterialsFile, kSampleWarmupCollectionLocalID);
    Object* producedCollection =
        Object::Produce(&TypeStorage::ShaderVariantCollection, collectionID, kMemBaseObject, kCreateObjectDefault);
    if (producedCollection == nullptr)
    {
        DeleteObject(material);
        return false;
    }
    ShaderVariantCollection* collection = static_cast<ShaderVariantCollection*>(producedCollection);
    collection->SetName("Sample Warm-up");
    // Each shader's base pass: the lit shader's is its forward base pass (pass type 4), the
    // others' passes have no light mode (type 0).
    for (const SampleShader& shader : SampleShaders())
        collection->AddVariantForShaderID(pm.GetInstanceIDFromPathAndLocalID(kSampleShadersFile, shader.localID),
                                          shader.localID == d::kStandard ? 4 : 0, ShaderKeywordSet());
    // The framework's effect material for a half fade: the effect shader with the partial fade
    // keyword and its property, as the effect material cache makes it for a fade of 128.
    const int32_t effectID = pm.GetInstanceIDFromPathAndLocalID(kSampleMaterialsFile, kSampleEffectMaterialLocalID);
    Material* effect =
        static_cast<Material*>(Object::Produce(&TypeStorage::Material, effectID, kMemBaseObject, kCreateObjectDefault));
    if (effect == nullptr)
    {
        DeleteObject(collection);
        DeleteObject(material);
        return false;
    }
    effect->SetName(kSampleEffectMaterialName);
    effect->SetShaderReference(pm.GetInstanceIDFromPathAndLocalID(kSampleShadersFile, kSampleUIEffectLocalID));
    effect->GetSavedProperties().InsertFloat(FastPropertyName::FromName(VelmoraRuntime::EffectShaderNames::kFadeProperty),
                                             1.0f - 128.0f / 255.0f);
    effect->EnableKeyword(core::string(VelmoraRuntime::EffectShaderNames::kFadePartialKeyword));
    SerializedFileWriter writer;
    writer.SetStreamPathName(kSampleMaterialsFile);
    writer.AddObject(kSampleStandardMaterialLocalID, *material);
    writer.AddObject(kSampleWarmupCollectionLocalID, *collection);
    writer.AddObject(kSampleEffectMaterialLocalID, *effect);
    const bool ok = writer.WriteToFile(d::Join(dataFolder, kSampleMaterialsFile).c_str());
    DeleteObject(effect);
    DeleteObject(collection);
    DeleteObject(material);
    pm.UnloadStream(kSampleMaterialsFile);
    return ok;
}
} // namespace samplecontent

// The "Standard" shader's GI meta pass (declared in SampleStandardMeta.h).
namespace samplecontent
{
namespace samplemeta_detail
{
// Vertex inputs: the position and the second UV set (the real-time lightmap's).
const int32_t kMetaChannels[2] = {0, 4};
const char* const kMetaFragmentVectors[3] = {"_Color", "_EmissionColor", "quarn_MetaFragmentControl"};

std::string MetaVersionLine(uint32_t platform)
{
    return platform == 5 ? "#version 100\n" : platform == 9 ? "#version 300 es\n" : "#version 310 es\n";
}
} // namespace samplemeta_detail

std::string SampleStandardMetaSource(uint32_t platform)
{
    namespace d = samplemeta_detail;
    const bool es2 = platform == 5;
    const std::string in = es2 ? "attribute" : "in";
    std::string s = "#ifdef VERTEX\n" + d::MetaVersionLine(platform);
    s += "uniform highp vec4 hlslcc_mtx4x4quarn_MatrixVP[4];\nuniform highp vec4 quarn_DynamicLightmapST;\n";
    s += in + " highp vec4 in_POSITION0;\n" + in + " highp vec2 in_TEXCOORD1;\n";
    s += "void main()\n{\n"
         "    highp vec2 p = in_TEXCOORD1 * quarn_DynamicLightmapST.xy + quarn_DynamicLightmapST.zw;\n"
         "    gl_Position = hlslcc_mtx4x4quarn_MatrixVP[0] * p.x + hlslcc_mtx4x4quarn_MatrixVP[1] * p.y + "
         "hlslcc_mtx4x4quarn_MatrixVP[3];\n"
         "}\n#endif\n";
    s += "#ifdef FRAGMENT\n" + d::MetaVersionLine(platform);
    s += "precision mediump float;\n";
    s += "uniform mediump vec4 _Color;\nuniform mediump vec4 _EmissionColor;\n"
         "uniform mediump vec4 quarn_MetaFragmentControl;\n";
    if (!es2)
        s += "layout(location = 0) out mediump vec4 SV_Target0;\n";
    const std::string target = es2 ? "gl_FragColor" : "SV_Target0";
    // Albedo is a reflectance (0..1); emission is drawn as the material gives it. Alpha 1 marks
    // the texels a surface covers, which the dilation after the read-back relies on.
    s += "void main()\n{\n"
         "    mediump vec4 c = vec4(0.0);\n"
         "    if (quarn_MetaFragmentControl.x > 0.5)\n"
         "        c = vec4(clamp(_Color.rgb, 0.0, 1.0), 1.0);\n"
         "    else if (quarn_MetaFragmentControl.y > 0.5)\n"
         "        c = vec4(max(_EmissionColor.rgb, vec3(0.0)), 1.0);\n"
         "    " + target + " = c;\n"
         "}\n#endif\n";
    return s;
}

std::vector<uint8_t> MakeSampleStandardMetaEntry(uint32_t platform, bool vertex)
{
    namespace d = samplemeta_detail;
    SampleEntryWriter e;
    e.U32(kSubProgramBlobMagic);
    e.U32(uint32_t(SampleShaderProgramType(platform)));
    for (int i = 0; i < 4; ++i)
        e.U32(0);
    e.U32(0); // no keywords
    e.Str(SampleStandardMetaSource(platform));
    if (vertex)
    {
        e.U32((1u << d::kMetaChannels[0]) | (1u << d::kMetaChannels[1]));
        e.U32(2);
        for (int32_t c : d::kMetaChannels)
        {
            e.U32(uint32_t(c));
            e.U32(uint32_t(c));
        }
        e.U32(1);
        e.Str("$Globals");
        e.U32(80);
        e.U32(2);
        e.Param("quarn_MatrixVP", 4, 4, true, 0);
        e.Param("quarn_DynamicLightmapST", 0, 4, false, 64);
        e.U32(0);
    }
    else
    {
        e.U32(0);
        e.U32(0);
        e.U32(1);
        e.Str("$Globals");
        e.U32(48);
        e.U32(3);
        for (uint32_t i = 0; i < 3; ++i)
            e.Param(d::kMetaFragmentVectors[i], 0, 4, false, 16 * i);
        e.U32(0);
    }
    return e.Bytes();
}

SerializedPass MakeSampleStandardMetaPass(uint32_t vertexEntry, const uint32_t* platforms, size_t platformCount)
{
    namespace d = samplemeta_detail;
    SerializedPass pass;
    pass.m_Name = "META";
    pass.m_ProgramMask = (1u << 1) | (1u << 2);
    // Lightmap space has no depth order; the GI render draws the other faces with the culling
    // turned around.
    pass.m_State.zTest.val = 8.0f; // always
    pass.m_State.zWrite.val = 0.0f;
    pass.m_State.culling.val = 2.0f;
    pass.m_Tags.tags[GetShaderTagID(core::string("LightMode"))] = GetShaderTagID(core::string("Meta"));
    for (size_t p = 0; p < platformCount; ++p)
        for (int stage = 1; stage <= 2; ++stage)
        {
            SerializedSubProgram sub;
            sub.m_BlobIndex = vertexEntry + uint32_t(stage - 1);
            sub.m_GpuProgramType = SampleShaderProgramType(platforms[p]);
            if (stage == 1)
            {
                for (int32_t c : d::kMetaChannels)
                    sub.m_Channels.Bind(c, c);
                MatrixParameter m;
                m.m_Name = "quarn_MatrixVP";
                m.m_Index = 0;
                m.m_ArraySize = 1;
                m.m_RowCount = 4;
                sub.m_MatrixParams.push_back(m);
                VectorParameter st;
                st.m_Name = "quarn_DynamicLightmapST";
                st.m_Index = 64;
                st.m_ArraySize = 1;
                st.m_Dim = 4;
                sub.m_VectorParams.push_back(st);
            }
            else
                for (int32_t i = 0; i < 3; ++i)
                {
                    VectorParameter v;
                    v.m_Name = d::kMetaFragmentVectors[i];
                    v.m_Index = 16 * i;
                    v.m_ArraySize = 1;
                    v.m_Dim = 4;
                    sub.m_VectorParams.push_back(v);
                }
            pass.m_Programs[stage].m_SubPrograms.push_back(sub);
        }
    return pass;
}
} // namespace samplecontent

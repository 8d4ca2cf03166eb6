#include "tools/sample/SampleBlitShaders.h"
#include "game/GameNames.h"
#include "tools/sample/SampleWorldShaders.h"
#include "tools/sample/SampleProgramData.h"

#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/SerializedShader.h"
#include "engine/graphics/shaders/ShaderTags.h"
#include "engine/graphics/shaders/SubProgramBlob.h"

namespace samplecontent
{
namespace sampleblitshaders_detail
{
const uint32_t kBlitPlatforms[] = {5, 9, 15};
const int32_t kVertexChannel = 0;
const int32_t kTexCoord0Channel = 3;

typedef samplecontent::SampleEntryWriter BlitEntryWriter;

int32_t ProgramType(uint32_t platform)
{
    return platform == 5 ? 5 : platform == 9 ? 4 : platform == 15 ? 3 : 0;
}

int PassCount(long long shader)
{
    return shader == kSampleDeferredShadingLocalID || shader == kSamplePrePassLightingLocalID ||
                   shader == kSampleDeferredReflectionsLocalID
               ? 2
           : shader == kSampleMotionVectorsLocalID                                             ? 3
                                                                                                : 1;
}

// The motion-vector shader's object pass reads positions only and the three motion matrices.
bool IsObjectMotionPass(long long shader, int pass)
{
    return shader == kSampleMotionVectorsLocalID && pass == 0;
}
// Passes drawing meshes or immediate quads by their positions alone: the screen position comes
// from the clip position.
bool IsPositionOnlyPass(long long shader, int pass)
{
    return IsObjectMotionPass(shader, pass) || shader == kSampleGradientSkyLocalID || (shader == kSampleDeferredShadingLocalID && pass == 0) ||
           shader == kSampleStencilWriteLocalID || shader == kSamplePrePassLightingLocalID ||
           shader == kSampleDeferredReflectionsLocalID;
}
// The depth-normals replacement shader draws the objects' own meshes with their normals.
bool IsObjectNormalsPass(long long shader, int)
{
    return shader == kSampleDepthNormalsLocalID;
}
const int32_t kNormalChannel = 1;
std::vector<const char*> VertexMatrices(long long shader, int pass)
{
    if (IsObjectMotionPass(shader, pass))
        return {"quarn_ObjectToWorld", "quarn_MatrixVP", "_PreviousM", "_PreviousVP", "_NonJitteredVP"};
    if (IsObjectNormalsPass(shader, pass))
        return {"quarn_ObjectToWorld", "quarn_MatrixVP", "quarn_WorldToCamera"};
    return {"quarn_ObjectToWorld", "quarn_MatrixVP"};
}

// What a pass's fragment stage reads: vectors, then matrices (one value block), then textures.
struct FragmentInterface
{
    std::vector<const char*> vectors;
    std::vector<const char*> matrices;
    std::vector<const char*> textures;
    // Single floats, after the matrices.
    std::vector<const char*> scalars;
    uint32_t textureDimension = 2;
    // Per texture when set (else every texture has the dimension above).
    std::vector<uint32_t> textureDimensions;
    uint32_t Dimension(size_t t) const { return t < textureDimensions.size() ? textureDimensions[t] : textureDimension; }
};

bool IsPostEffectShader(long long shader)
{
    return shader >= kSamplePostDownSampleLocalID && shader <= kSamplePostWaveLocalID;
}

// Keyword variants past a pass's base one (variant 0, no keywords): the deferred light pass's
// shadowed variant, and every combination of the combine pass's keywords (a blend mode or none,
// times the three effects).
const char* const kCombineEffectKeywords[3] = {"POST_COLOR_CURVES", "POST_SATURATION", "POST_VIGNETTE"};
int VariantCount(long long shader, int pass)
{
    if ((shader == kSampleDeferredShadingLocalID && pass == 0) || shader == kSampleVerticalFogLocalID)
        return 2;
    return shader == kSamplePostCombineLocalID ? 3 * 8 : 1;
}
std::vector<std::string> VariantKeywords(long long shader, int, int variant)
{
    std::vector<std::string> keywords;
    if (variant == 0)
        return keywords;
    if (shader == kSampleDeferredShadingLocalID)
        keywords.push_back("SHADOWS_DEPTH");
    if (shader == kSampleVerticalFogLocalID)
        keywords.push_back(gamenames::kVerticalFogKeyword);
    if (shader == kSamplePostCombineLocalID)
    {
        const int blend = variant % 3;
        if (blend == 1)
            keywords.push_back("POST_BLOOM_SCREEN");
        else if (blend == 2)
            keywords.push_back("POST_BLOOM_ADD");
        for (int k = 0; k < 3; ++k)
            if ((variant / 3) >> k & 1)
                keywords.push_back(kCombineEffectKeywords[k]);
    }
    return keywords;
}
bool HasKeyword(const std::vector<std::string>& keywords, const char* name)
{
    for (const std::string& k : keywords)
        if (k == name)
            return true;
    return false;
}
// Base variants first (two entries per pass), then the further variants pass by pass.
uint32_t BlobIndex(long long shader, int pass, bool vertexStage, int variant)
{
    uint32_t slot = uint32_t(pass);
    if (variant != 0)
    {
        slot = uint32_t(PassCount(shader));
        for (int p = 0; p < pass; ++p)
            slot += uint32_t(VariantCount(shader, p) - 1);
        slot += uint32_t(variant - 1);
    }
    return 2 * slot + (vertexStage ? 0u : 1u);
}

FragmentInterface Interface(long long shader, uint32_t platform, int pass, int variant = 0)
{
    FragmentInterface f;
    const bool shadowed = variant != 0;
    if (IsPostEffectShader(shader))
    {
        f.vectors = {"_MainTex_ST"};
        f.textures = {"_MainTex"};
        if (shader == kSamplePostBrightPassLocalID)
            f.vectors.push_back("_BloomThreshold");
        if (shader == kSamplePostBlurLocalID || shader == kSamplePostWaveLocalID)
            f.vectors.push_back("_Offsets");
        if (shader == kSamplePostWaveLocalID)
            f.vectors.push_back("_WaveStrength");
        if (shader == kSamplePostCombineLocalID)
        {
            const std::vector<std::string> k = VariantKeywords(shader, pass, variant);
            if (HasKeyword(k, "POST_BLOOM_SCREEN") || HasKeyword(k, "POST_BLOOM_ADD"))
            {
                f.scalars.push_back("_BloomIntensity");
                f.textures.push_back("_BloomTex");
            }
            if (HasKeyword(k, "POST_COLOR_CURVES"))
                f.textures.push_back("_CurveTex");
            if (HasKeyword(k, "POST_SATURATION"))
                f.scalars.push_back("_Saturation");
            if (HasKeyword(k, "POST_VIGNETTE"))
                f.scalars.push_back("_VignetteIntensity");
        }
        return f;
    }
    if (shader == kSampleGradientSkyLocalID)
    {
        f.textures = {kSampleSkyGradientName};
        return f;
    }
    if (shader == kSampleVerticalFogLocalID)
    {
        f.vectors = {"_MainTex_ST", kSampleFogSurfaceColorName, "_WorldSpaceCameraPos"};
        if (variant != 0)
        {
            f.vectors.push_back(gamenames::kVerticalFogColorName);
            f.vectors.push_back(gamenames::kVerticalFogParamsName);
        }
        f.textures = {"_MainTex"};
        return f;
    }
    if (shader == kSampleDeferredShadingLocalID)
    {
        if (pass == 0)
        {
            f.vectors = {"_LightPos", "_LightDir", "_LightColor"};
            f.matrices = {"quarn_CameraInvProjection", "quarn_CameraToWorld"};
            f.textures = {"_CameraDepthTexture", "_CameraGBufferTexture0", "_CameraGBufferTexture2"};
            if (shadowed)
            {
                f.vectors.push_back("_LightShadowData");
                f.matrices.push_back("quarn_WorldToShadow0");
                f.textures.push_back("_ShadowMapTexture");
            }
        }
        else
            f.textures = {"_CameraDepthTexture", "_LightBuffer"};
        return f;
    }
    if (shader == kSampleDepthNormalsLocalID)
    {
        f.vectors = {"_ProjectionParams"};
        return f;
    }
    if (shader == kSampleStencilWriteLocalID)
        return f;
    if (shader == kSampleDeferredReflectionsLocalID)
    {
        if (pass == 0)
        {
            f.vectors = {"quarn_SpecCube0_HDR"};
            f.matrices = {"quarn_CameraInvProjection", "quarn_CameraToWorld"};
            f.textures = {"_CameraDepthTexture", "_CameraGBufferTexture1", "_CameraGBufferTexture2", "quarn_SpecCube0"};
            f.textureDimensions = {2, 2, 2, 4};
        }
        else
            f.textures = {"_CameraReflectionsTexture"};
        return f;
    }
    if (shader == kSamplePrePassLightingLocalID)
    {
        f.vectors = {"_LightPos", "_LightDir", "_LightColor"};
        f.matrices = {"quarn_CameraInvProjection", "quarn_CameraToWorld"};
        f.textures = {"_CameraDepthTexture", "_CameraNormalsTexture"};
        return f;
    }
    if (shader == kSampleCombineDepthNormalsLocalID)
    {
        f.vectors = {"_ProjectionParams"};
        f.matrices = {"quarn_WorldToCamera"};
        f.textures = {"_CameraDepthTexture", "_CameraNormalsTexture"};
        return f;
    }
    if (shader == kSampleMotionVectorsLocalID)
    {
        if (pass != 0)
        {
            f.matrices = {"quarn_CameraInvProjection", "quarn_CameraToWorld", "_PreviousVP"};
            f.textures = {"_CameraDepthTexture"};
        }
        return f;
    }
    f.vectors = {"_MainTex_ST"};
    f.textures = {"_MainTex"};
    // The array copy reads a 2D texture array on GLSL ES 3, the slice "_ArraySlice" names.
    f.textureDimension = shader == kSampleBlitCopyFromArrayLocalID && platform != 5 ? 5u : 2u;
    if (shader == kSampleBlitCopyFromArrayLocalID && platform != 5)
        f.scalars.push_back("_ArraySlice");
    return f;
}

std::string PostEffectSource(long long shader, uint32_t platform, const std::vector<std::string>& keywords);

std::vector<uint8_t> MakeEntry(long long shader, uint32_t platform, int pass, bool vertexStage, int variant = 0)
{
    const std::vector<std::string> keywords = VariantKeywords(shader, pass, variant);
    BlitEntryWriter e;
    e.U32(kSubProgramBlobMagic);
    e.U32(uint32_t(ProgramType(platform)));
    for (int i = 0; i < 4; ++i)
        e.U32(0);
    e.U32(uint32_t(keywords.size()));
    for (const std::string& k : keywords)
        e.Str(k);
    e.Str(IsPostEffectShader(shader)                ? PostEffectSource(shader, platform, keywords)
          : shader == kSampleVerticalFogLocalID ? SampleVerticalFogSource(platform, variant != 0)
          : shader == kSampleGradientSkyLocalID ? SampleGradientSkySource(platform)
                                                : SampleBlitShaderSource(shader, platform, pass, variant != 0));
    if (vertexStage)
    {
        const bool positionOnly = IsPositionOnlyPass(shader, pass);
        const int32_t second = IsObjectNormalsPass(shader, pass) ? kNormalChannel : kTexCoord0Channel;
        e.U32(positionOnly ? (1u << kVertexChannel) : (1u << kVertexChannel) | (1u << second));
        e.U32(positionOnly ? 1 : 2);
        for (int32_t c : {kVertexChannel, second})
        {
            if (positionOnly && c != kVertexChannel)
                continue;
            e.U32(uint32_t(c));
            e.U32(uint32_t(c));
        }
        const std::vector<const char*> matrices = VertexMatrices(shader, pass);
        e.U32(1);
        e.Str("$Globals");
        e.U32(uint32_t(64 * matrices.size()));
        e.U32(uint32_t(matrices.size()));
        for (size_t m = 0; m < matrices.size(); ++m)
            e.Param(matrices[m], 4, 4, true, uint32_t(64 * m));
        e.U32(0);
        return e.Bytes();
    }
    const FragmentInterface f = Interface(shader, platform, pass, variant);
    e.U32(0);
    e.U32(0);
    const uint32_t count = uint32_t(f.vectors.size() + f.matrices.size() + f.scalars.size());
    if (count == 0)
        e.U32(0);
    else
    {
        e.U32(1);
        e.Str("$Globals");
        e.U32(uint32_t(16 * f.vectors.size() + 64 * f.matrices.size() + 4 * f.scalars.size()));
        e.U32(count);
        uint32_t at = 0;
        for (const char* v : f.vectors)
        {
            e.Param(v, 0, 4, false, at);
            at += 16;
        }
        for (const char* m : f.matrices)
        {
            e.Param(m, 4, 4, true, at);
            at += 64;
        }
        for (const char* v : f.scalars)
        {
            e.Param(v, 0, 1, false, at);
            at += 4;
        }
    }
    e.U32(uint32_t(f.textures.size()));
    for (size_t t = 0; t < f.textures.size(); ++t)
    {
        e.Str(f.textures[t]);
        e.U32(0);
        e.U32(uint32_t(t));
        e.U32(0xFFFFFF00u | f.Dimension(t)); // no sampler of its own
    }
    return e.Bytes();
}

SerializedSubProgram MakeSubProgram(long long shader, uint32_t platform, int pass, bool vertexStage, int variant = 0)
{
    SerializedSubProgram sub;
    sub.m_BlobIndex = BlobIndex(shader, pass, vertexStage, variant);
    sub.m_GpuProgramType = ProgramType(platform);
    if (vertexStage)
    {
        const int32_t second = IsObjectNormalsPass(shader, pass) ? kNormalChannel : kTexCoord0Channel;
        for (int32_t c : {kVertexChannel, second})
            if (!IsPositionOnlyPass(shader, pass) || c == kVertexChannel)
                sub.m_Channels.Bind(c, c);
        const std::vector<const char*> matrices = VertexMatrices(shader, pass);
        for (size_t i = 0; i < matrices.size(); ++i)
        {
            MatrixParameter m;
            m.m_Name = matrices[i];
            m.m_Index = int32_t(64 * i);
            m.m_ArraySize = 1;
            m.m_RowCount = 4;
            sub.m_MatrixParams.push_back(m);
        }
        return sub;
    }
    const FragmentInterface f = Interface(shader, platform, pass, variant);
    int32_t at = 0;
    for (const char* v : f.vectors)
    {
        VectorParameter p;
        p.m_Name = v;
        p.m_Index = at;
        p.m_ArraySize = 1;
        p.m_Dim = 4;
        sub.m_VectorParams.push_back(p);
        at += 16;
    }
    for (const char* m : f.matrices)
    {
        MatrixParameter p;
        p.m_Name = m;
        p.m_Index = at;
        p.m_ArraySize = 1;
        p.m_RowCount = 4;
        sub.m_MatrixParams.push_back(p);
        at += 64;
    }
    for (const char* v : f.scalars)
    {
        VectorParameter p;
        p.m_Name = v;
        p.m_Index = at;
        p.m_ArraySize = 1;
        p.m_Dim = 1;
        sub.m_VectorParams.push_back(p);
        at += 4;
    }
    for (size_t t = 0; t < f.textures.size(); ++t)
    {
        TextureParameter p;
        p.m_Name = f.textures[t];
        p.m_Index = int32_t(t);
        p.m_SamplerIndex = -1;
        p.m_Dim = int8_t(f.Dimension(t));
        sub.m_TextureParams.push_back(p);
    }
    return sub;
}

SerializedShaderFloatValue Named(float value, const char* property)
{
    SerializedShaderFloatValue v(value);
    v.name = FastPropertyName::FromName(property);
    return v;
}

SerializedProperty Scalar(const char* name, float value)
{
    SerializedProperty p;
    p.m_Name = name;
    p.m_Description = name;
    p.m_Type = 2;
    p.m_DefValue[0] = value;
    return p;
}

// The deferred light pass: the surface at the fragment (depth and G-buffer at the quad's
// coordinates) lit by one light; written as exp2(-light) so the lighting buffer's blend
// (destination colour x source) accumulates light in its low-range form. Pixels without a
// deferred surface (depth 1) are left alone.
std::string DeferredLightFragment(bool es2, bool legacy = false, bool hdr = false, bool shadowed = false)
{
    const std::string tex = es2 ? "texture2D" : "texture";
    std::string s = "uniform highp vec4 _LightPos;\nuniform highp vec4 _LightDir;\nuniform mediump vec4 _LightColor;\n"
                    "uniform highp vec4 hlslcc_mtx4x4quarn_CameraInvProjection[4];\n"
                    "uniform highp vec4 hlslcc_mtx4x4quarn_CameraToWorld[4];\n"
                    "uniform highp sampler2D _CameraDepthTexture;\n";
    if (shadowed)
        s += "uniform highp vec4 _LightShadowData;\nuniform highp vec4 hlslcc_mtx4x4quarn_WorldToShadow0[4];\n"
             "uniform highp sampler2D _ShadowMapTexture;\n";
    s += legacy ? "uniform mediump sampler2D _CameraNormalsTexture;\n"
                : "uniform mediump sampler2D _CameraGBufferTexture0;\nuniform mediump sampler2D _CameraGBufferTexture2;\n";
    s += std::string(es2 ? "varying" : "in") + " highp vec4 vs_SCREEN;\n";
    if (!es2)
        s += "layout(location = 0) out mediump vec4 SV_Target0;\n";
    s += "void main()\n{\n";
    s += "    highp vec2 vs_TEXCOORD0 = vs_SCREEN.xy / vs_SCREEN.w * 0.5 + 0.5;\n";
    s += "    highp float depth = " + tex + "(_CameraDepthTexture, vs_TEXCOORD0).r;\n";
    s += "    if (depth >= 1.0)\n        discard;\n";
    s += "    highp vec4 ndc = vec4(vs_TEXCOORD0 * 2.0 - 1.0, depth * 2.0 - 1.0, 1.0);\n"
         "    highp vec4 view = hlslcc_mtx4x4quarn_CameraInvProjection[0] * ndc.x + "
         "hlslcc_mtx4x4quarn_CameraInvProjection[1] * ndc.y + hlslcc_mtx4x4quarn_CameraInvProjection[2] * ndc.z + "
         "hlslcc_mtx4x4quarn_CameraInvProjection[3];\n"
         "    view.xyz /= view.w;\n"
         // The camera-to-world matrix looks along +z.
         "    highp vec3 world = (hlslcc_mtx4x4quarn_CameraToWorld[0] * view.x + hlslcc_mtx4x4quarn_CameraToWorld[1] * "
         "view.y - hlslcc_mtx4x4quarn_CameraToWorld[2] * view.z + hlslcc_mtx4x4quarn_CameraToWorld[3]).xyz;\n";
    // The legacy light buffer holds light alone: the final pass multiplies the albedo in.
    if (legacy)
        s += "    mediump vec3 albedo = vec3(1.0);\n"
             "    mediump vec3 n = normalize(" + tex + "(_CameraNormalsTexture, vs_TEXCOORD0).xyz * 2.0 - 1.0);\n";
    else
        s += "    mediump vec3 albedo = " + tex + "(_CameraGBufferTexture0, vs_TEXCOORD0).rgb;\n"
             "    mediump vec3 n = normalize(" + tex + "(_CameraGBufferTexture2, vs_TEXCOORD0).xyz * 2.0 - 1.0);\n";
    // A local light (w of the position = 1 / range^2 > 0) fades out over its range as the forward
    // additive pass does; a directional light (w = 0) shines along its direction.
    s += "    highp vec3 toLight = _LightPos.xyz - world;\n"
         "    highp float d2 = dot(toLight, toLight) * _LightPos.w;\n"
         "    mediump vec3 l = _LightPos.w > 0.0 ? normalize(toLight) : -_LightDir.xyz;\n"
         "    mediump float falloff = clamp(1.0 - d2, 0.0, 1.0) / (1.0 + 25.0 * d2);\n"
         "    mediump float atten = _LightPos.w > 0.0 ? falloff : 1.0;\n";
    // Shadowed: the surface's place in the light's map (the forward passes' depth comparison);
    // a shadowed surface keeps 1 - the shadow strength of the light.
    if (shadowed)
        s += "    highp vec4 sc = hlslcc_mtx4x4quarn_WorldToShadow0[0] * world.x + hlslcc_mtx4x4quarn_WorldToShadow0[1] * "
             "world.y + hlslcc_mtx4x4quarn_WorldToShadow0[2] * world.z + hlslcc_mtx4x4quarn_WorldToShadow0[3];\n"
             "    sc.xyz /= sc.w;\n"
             "    if (sc.x > 0.0 && sc.x < 1.0 && sc.y > 0.0 && sc.y < 1.0 && sc.z > 0.0 && sc.z < 1.0 &&\n"
             "        sc.z - 0.005 > " + tex + "(_ShadowMapTexture, sc.xy).r)\n"
             "        atten *= _LightShadowData.x;\n";
    s += "    mediump vec3 light = albedo * _LightColor.rgb * max(dot(n, l), 0.0) * atten;\n";
    s += std::string("    ") + (es2 ? "gl_FragColor" : "SV_Target0") +
         (hdr ? " = vec4(light, 1.0);\n" : " = vec4(exp2(-light), 1.0);\n");
    s += "}\n";
    return s;
}

// Depth and world normals of the deferred surfaces packed as the depth-normals shader packs
// them: the view-space normal into 0..1 (rgb), the linear depth over the far distance (a).
std::string CombineDepthNormalsFragment(bool es2)
{
    const std::string tex = es2 ? "texture2D" : "texture";
    std::string s = "uniform highp vec4 _ProjectionParams;\nuniform highp vec4 hlslcc_mtx4x4quarn_WorldToCamera[4];\n"
                    "uniform highp sampler2D _CameraDepthTexture;\nuniform mediump sampler2D _CameraNormalsTexture;\n";
    s += std::string(es2 ? "varying" : "in") + " highp vec2 vs_TEXCOORD0;\n";
    if (!es2)
        s += "layout(location = 0) out mediump vec4 SV_Target0;\n";
    s += "void main()\n{\n";
    s += "    highp float depth = " + tex + "(_CameraDepthTexture, vs_TEXCOORD0).r;\n";
    s += "    if (depth >= 1.0)\n        discard;\n";
    s += "    highp float n = _ProjectionParams.y;\n    highp float f = _ProjectionParams.z;\n"
         "    highp float eye = 2.0 * n * f / (f + n - (depth * 2.0 - 1.0) * (f - n));\n"
         "    mediump vec3 world = normalize(" + tex + "(_CameraNormalsTexture, vs_TEXCOORD0).xyz * 2.0 - 1.0);\n"
         "    mediump vec3 view = normalize(mat3(hlslcc_mtx4x4quarn_WorldToCamera[0].xyz, "
         "hlslcc_mtx4x4quarn_WorldToCamera[1].xyz, hlslcc_mtx4x4quarn_WorldToCamera[2].xyz) * world);\n";
    s += std::string("    ") + (es2 ? "gl_FragColor" : "SV_Target0") +
         " = vec4(view * 0.5 + 0.5, clamp(eye * _ProjectionParams.w, 0.0, 1.0));\n}\n";
    return s;
}

// The volume marking writes stencil only.
std::string StencilWriteFragment(bool es2)
{
    std::string s;
    if (!es2)
        s += "layout(location = 0) out mediump vec4 SV_Target0;\n";
    s += std::string("void main()\n{\n    ") + (es2 ? "gl_FragColor" : "SV_Target0") + " = vec4(0.0);\n}\n";
    return s;
}

// The reflections: the view ray off the surface into the first probe's cubemap, times the
// surface's specular colour; the compose pass turns them into the lighting buffer's low-range
// form.
std::string DeferredReflectionsFragment(bool es2, int pass)
{
    const std::string tex = es2 ? "texture2D" : "texture";
    const std::string target = es2 ? "gl_FragColor" : "SV_Target0";
    std::string s;
    if (pass == 1)
    {
        s = "uniform mediump sampler2D _CameraReflectionsTexture;\n" + std::string(es2 ? "varying" : "in") +
            " highp vec4 vs_SCREEN;\n";
        if (!es2)
            s += "layout(location = 0) out mediump vec4 SV_Target0;\n";
        s += "void main()\n{\n    highp vec2 uv = vs_SCREEN.xy / vs_SCREEN.w * 0.5 + 0.5;\n";
        s += "    " + target + " = vec4(exp2(-" + tex + "(_CameraReflectionsTexture, uv).rgb), 1.0);\n}\n";
        return s;
    }
    s = "uniform highp vec4 quarn_SpecCube0_HDR;\n"
        "uniform highp vec4 hlslcc_mtx4x4quarn_CameraInvProjection[4];\n"
        "uniform highp vec4 hlslcc_mtx4x4quarn_CameraToWorld[4];\n"
        "uniform highp sampler2D _CameraDepthTexture;\nuniform mediump sampler2D _CameraGBufferTexture1;\n"
        "uniform mediump sampler2D _CameraGBufferTexture2;\nuniform mediump samplerCube quarn_SpecCube0;\n";
    s += std::string(es2 ? "varying" : "in") + " highp vec4 vs_SCREEN;\n";
    if (!es2)
        s += "layout(location = 0) out mediump vec4 SV_Target0;\n";
    s += "void main()\n{\n    highp vec2 uv = vs_SCREEN.xy / vs_SCREEN.w * 0.5 + 0.5;\n";
    s += "    highp float depth = " + tex + "(_CameraDepthTexture, uv).r;\n";
    s += "    highp vec4 ndc = vec4(uv * 2.0 - 1.0, depth * 2.0 - 1.0, 1.0);\n"
         "    highp vec4 view = hlslcc_mtx4x4quarn_CameraInvProjection[0] * ndc.x + "
         "hlslcc_mtx4x4quarn_CameraInvProjection[1] * ndc.y + hlslcc_mtx4x4quarn_CameraInvProjection[2] * ndc.z + "
         "hlslcc_mtx4x4quarn_CameraInvProjection[3];\n"
         "    view.xyz /= view.w;\n"
         "    highp vec3 world = (hlslcc_mtx4x4quarn_CameraToWorld[0] * view.x + hlslcc_mtx4x4quarn_CameraToWorld[1] * "
         "view.y - hlslcc_mtx4x4quarn_CameraToWorld[2] * view.z + hlslcc_mtx4x4quarn_CameraToWorld[3]).xyz;\n"
         "    mediump vec3 n = normalize(" + tex + "(_CameraGBufferTexture2, uv).xyz * 2.0 - 1.0);\n"
         "    mediump vec3 spec = " + tex + "(_CameraGBufferTexture1, uv).rgb;\n"
         "    highp vec3 ray = normalize(world - hlslcc_mtx4x4quarn_CameraToWorld[3].xyz);\n"
         "    mediump vec3 c = " + std::string(es2 ? "textureCube" : "texture") + "(quarn_SpecCube0, reflect(ray, n)).rgb;\n";
    s += "    " + target + " = vec4(c * quarn_SpecCube0_HDR.x * spec, 1.0);\n}\n";
    return s;
}

// The final pass: the lighting buffer's low-range form back to light, on deferred pixels only.
std::string DeferredFinalFragment(bool es2)
{
    const std::string tex = es2 ? "texture2D" : "texture";
    std::string s = "uniform highp sampler2D _CameraDepthTexture;\nuniform mediump sampler2D _LightBuffer;\n";
    s += std::string(es2 ? "varying" : "in") + " highp vec2 vs_TEXCOORD0;\n";
    if (!es2)
        s += "layout(location = 0) out mediump vec4 SV_Target0;\n";
    s += "void main()\n{\n";
    s += "    if (" + tex + "(_CameraDepthTexture, vs_TEXCOORD0).r >= 1.0)\n        discard;\n";
    s += "    mediump vec3 c = " + tex + "(_LightBuffer, vs_TEXCOORD0).rgb;\n";
    s += std::string("    ") + (es2 ? "gl_FragColor" : "SV_Target0") + " = vec4(-log2(max(c, vec3(0.0001))), 1.0);\n";
    s += "}\n";
    return s;
}
// Motion: the object pass's current and previous clip positions give the screen motion in 0..1
// units; the camera pass reprojects the depth's world position with the previous matrix.
std::string ObjectMotionSource(const std::string& version, bool es2)
{
    const std::string vout = es2 ? "varying" : "out";
    const std::string fin = es2 ? "varying" : "in";
    auto mul = [](const char* m, const char* v) {
        return std::string("(hlslcc_mtx4x4") + m + "[0] * " + v + ".x + hlslcc_mtx4x4" + m + "[1] * " + v +
               ".y + hlslcc_mtx4x4" + m + "[2] * " + v + ".z + hlslcc_mtx4x4" + m + "[3] * " + v + ".w)";
    };
    std::string s = "#ifdef VERTEX\n" + version;
    for (const char* m : {"quarn_ObjectToWorld", "quarn_MatrixVP", "_PreviousM", "_PreviousVP", "_NonJitteredVP"})
        s += std::string("uniform highp vec4 hlslcc_mtx4x4") + m + "[4];\n";
    s += std::string(es2 ? "attribute" : "in") + " highp vec4 in_POSITION0;\n";
    s += vout + " highp vec4 vs_CURRENT;\n" + vout + " highp vec4 vs_PREVIOUS;\n";
    s += "void main()\n{\n    highp vec4 p = vec4(in_POSITION0.xyz, 1.0);\n";
    s += "    highp vec4 world = " + mul("quarn_ObjectToWorld", "p") + ";\n";
    s += "    highp vec4 previous = " + mul("_PreviousM", "p") + ";\n";
    s += "    gl_Position = " + mul("quarn_MatrixVP", "world") + ";\n";
    s += "    vs_CURRENT = " + mul("_NonJitteredVP", "world") + ";\n";
    s += "    vs_PREVIOUS = " + mul("_PreviousVP", "previous") + ";\n";
    s += "}\n#endif\n#ifdef FRAGMENT\n" + version + "precision highp float;\n";
    s += fin + " highp vec4 vs_CURRENT;\n" + fin + " highp vec4 vs_PREVIOUS;\n";
    if (!es2)
        s += "layout(location = 0) out highp vec4 SV_Target0;\n";
    s += "void main()\n{\n    highp vec2 motion = (vs_CURRENT.xy / vs_CURRENT.w - vs_PREVIOUS.xy / vs_PREVIOUS.w) * 0.5;\n";
    s += std::string("    ") + (es2 ? "gl_FragColor" : "SV_Target0") + " = vec4(motion, 0.0, 1.0);\n}\n#endif\n";
    return s;
}

// Depth and normals of the objects: the view-space normal packed into 0..1 (rgb) and the linear
// depth over the far distance (a).
std::string DepthNormalsSource(const std::string& version, bool es2)
{
    const std::string vout = es2 ? "varying" : "out";
    const std::string fin = es2 ? "varying" : "in";
    std::string s = "#ifdef VERTEX\n" + version;
    for (const char* m : {"quarn_ObjectToWorld", "quarn_MatrixVP", "quarn_WorldToCamera"})
        s += std::string("uniform highp vec4 hlslcc_mtx4x4") + m + "[4];\n";
    s += std::string(es2 ? "attribute" : "in") + " highp vec4 in_POSITION0;\n";
    s += std::string(es2 ? "attribute" : "in") + " mediump vec3 in_NORMAL0;\n";
    s += vout + " mediump vec3 vs_NORMAL0;\n" + vout + " highp float vs_DEPTH;\n";
    s += "void main()\n{\n"
         "    highp vec4 world = hlslcc_mtx4x4quarn_ObjectToWorld[0] * in_POSITION0.x + "
         "hlslcc_mtx4x4quarn_ObjectToWorld[1] * in_POSITION0.y + hlslcc_mtx4x4quarn_ObjectToWorld[2] * in_POSITION0.z + "
         "hlslcc_mtx4x4quarn_ObjectToWorld[3];\n"
         "    gl_Position = hlslcc_mtx4x4quarn_MatrixVP[0] * world.x + hlslcc_mtx4x4quarn_MatrixVP[1] * world.y + "
         "hlslcc_mtx4x4quarn_MatrixVP[2] * world.z + hlslcc_mtx4x4quarn_MatrixVP[3] * world.w;\n"
         "    mediump vec3 n = mat3(hlslcc_mtx4x4quarn_ObjectToWorld[0].xyz, hlslcc_mtx4x4quarn_ObjectToWorld[1].xyz, "
         "hlslcc_mtx4x4quarn_ObjectToWorld[2].xyz) * in_NORMAL0;\n"
         "    vs_NORMAL0 = mat3(hlslcc_mtx4x4quarn_WorldToCamera[0].xyz, hlslcc_mtx4x4quarn_WorldToCamera[1].xyz, "
         "hlslcc_mtx4x4quarn_WorldToCamera[2].xyz) * n;\n"
         "    vs_DEPTH = (hlslcc_mtx4x4quarn_WorldToCamera[0] * world.x + hlslcc_mtx4x4quarn_WorldToCamera[1] * world.y + "
         "hlslcc_mtx4x4quarn_WorldToCamera[2] * world.z + hlslcc_mtx4x4quarn_WorldToCamera[3]).z;\n"
         "}\n#endif\n#ifdef FRAGMENT\n" + version + "precision highp float;\nuniform highp vec4 _ProjectionParams;\n";
    s += fin + " mediump vec3 vs_NORMAL0;\n" + fin + " highp float vs_DEPTH;\n";
    if (!es2)
        s += "layout(location = 0) out mediump vec4 SV_Target0;\n";
    s += "void main()\n{\n    mediump vec3 n = normalize(vs_NORMAL0);\n";
    s += std::string("    ") + (es2 ? "gl_FragColor" : "SV_Target0") +
         " = vec4(n * 0.5 + 0.5, clamp(vs_DEPTH * _ProjectionParams.w, 0.0, 1.0));\n}\n#endif\n";
    return s;
}

std::string CameraMotionFragment(bool es2)
{
    const std::string tex = es2 ? "texture2D" : "texture";
    std::string s = "uniform highp vec4 hlslcc_mtx4x4quarn_CameraInvProjection[4];\n"
                    "uniform highp vec4 hlslcc_mtx4x4quarn_CameraToWorld[4];\n"
                    "uniform highp vec4 hlslcc_mtx4x4_PreviousVP[4];\n"
                    "uniform highp sampler2D _CameraDepthTexture;\n";
    s += std::string(es2 ? "varying" : "in") + " highp vec2 vs_TEXCOORD0;\n";
    if (!es2)
        s += "layout(location = 0) out highp vec4 SV_Target0;\n";
    s += "void main()\n{\n";
    s += "    highp float depth = " + tex + "(_CameraDepthTexture, vs_TEXCOORD0).r;\n";
    s += "    highp vec4 ndc = vec4(vs_TEXCOORD0 * 2.0 - 1.0, depth * 2.0 - 1.0, 1.0);\n"
         "    highp vec4 view = hlslcc_mtx4x4quarn_CameraInvProjection[0] * ndc.x + "
         "hlslcc_mtx4x4quarn_CameraInvProjection[1] * ndc.y + hlslcc_mtx4x4quarn_CameraInvProjection[2] * ndc.z + "
         "hlslcc_mtx4x4quarn_CameraInvProjection[3];\n"
         "    view.xyz /= view.w;\n"
         "    highp vec4 world = hlslcc_mtx4x4quarn_CameraToWorld[0] * view.x + hlslcc_mtx4x4quarn_CameraToWorld[1] * "
         "view.y - hlslcc_mtx4x4quarn_CameraToWorld[2] * view.z + hlslcc_mtx4x4quarn_CameraToWorld[3];\n"
         "    highp vec4 previous = hlslcc_mtx4x4_PreviousVP[0] * world.x + hlslcc_mtx4x4_PreviousVP[1] * world.y + "
         "hlslcc_mtx4x4_PreviousVP[2] * world.z + hlslcc_mtx4x4_PreviousVP[3];\n"
         "    highp vec2 motion = vs_TEXCOORD0 - (previous.xy / previous.w * 0.5 + 0.5);\n";
    s += std::string("    ") + (es2 ? "gl_FragColor" : "SV_Target0") + " = vec4(motion, 0.0, 1.0);\n}\n";
    return s;
}

// The post passes' text: the copy's vertex stage, then a fragment stage per shader whose keyword
// blocks are switched by defines ahead of it.
std::string PostEffectSource(long long shader, uint32_t platform, const std::vector<std::string>& keywords)
{
    if (ProgramType(platform) == 0)
        return std::string();
    const bool es2 = platform == 5;
    const std::string version = es2 ? "#version 100\n" : platform == 9 ? "#version 300 es\n" : "#version 310 es\n";
    const std::string tex = es2 ? "texture2D" : "texture";
    const std::string target = es2 ? "gl_FragColor" : "SV_Target0";
    const std::string copy = SampleBlitShaderSource(kSampleBlitCopyLocalID, platform);
    std::string s = copy.substr(0, copy.find("#ifdef FRAGMENT"));
    s += "#ifdef FRAGMENT\n" + version + "precision highp float;\n";
    for (const std::string& k : keywords)
        s += "#define " + k + " 1\n";
    s += "uniform highp sampler2D _MainTex;\nuniform highp vec4 _MainTex_ST;\n";
    s += std::string(es2 ? "varying" : "in") + " highp vec2 vs_TEXCOORD0;\n";
    if (!es2)
        s += "layout(location = 0) out mediump vec4 SV_Target0;\n";
    // Five taps along the offsets, weighted 1 4 6 4 1.
    const std::string taps = "    mediump vec4 c = " + tex + "(_MainTex, uv) * 0.375;\n"
                             "    c += (" + tex + "(_MainTex, uv + _Offsets.xy) + " + tex +
                             "(_MainTex, uv - _Offsets.xy)) * 0.25;\n"
                             "    c += (" + tex + "(_MainTex, uv + 2.0 * _Offsets.xy) + " + tex +
                             "(_MainTex, uv - 2.0 * _Offsets.xy)) * 0.0625;\n";
    std::string body;
    if (shader == kSamplePostBrightPassLocalID)
    {
        s += "uniform highp vec4 _BloomThreshold;\n";
        body = "    mediump vec4 c = max(" + tex + "(_MainTex, uv) - _BloomThreshold, vec4(0.0));\n";
    }
    else if (shader == kSamplePostBlurLocalID)
    {
        s += "uniform highp vec4 _Offsets;\n";
        body = taps;
    }
    else if (shader == kSamplePostWaveLocalID)
    {
        s += "uniform highp vec4 _Offsets;\nuniform highp vec4 _WaveStrength;\n";
        body = "    uv += vec2(sin(uv.y * 31.4159), cos(uv.x * 31.4159)) * _WaveStrength.xy;\n" + taps;
    }
    else if (shader == kSamplePostCombineLocalID)
    {
        s += "#if defined(POST_BLOOM_SCREEN) || defined(POST_BLOOM_ADD)\n"
             "uniform highp sampler2D _BloomTex;\nuniform mediump float _BloomIntensity;\n#endif\n"
             "#ifdef POST_COLOR_CURVES\nuniform highp sampler2D _CurveTex;\n#endif\n"
             "#ifdef POST_SATURATION\nuniform mediump float _Saturation;\n#endif\n"
             "#ifdef POST_VIGNETTE\nuniform mediump float _VignetteIntensity;\n#endif\n";
        body = "    mediump vec4 c = " + tex + "(_MainTex, uv);\n"
               "#if defined(POST_BLOOM_SCREEN) || defined(POST_BLOOM_ADD)\n"
               "    mediump vec3 bloom = " + tex + "(_BloomTex, vs_TEXCOORD0).rgb * _BloomIntensity;\n"
               "#endif\n"
               "#ifdef POST_BLOOM_SCREEN\n"
               "    c.rgb = 1.0 - (1.0 - c.rgb) * (1.0 - clamp(bloom, 0.0, 1.0));\n"
               "#endif\n"
               "#ifdef POST_BLOOM_ADD\n"
               "    c.rgb += bloom;\n"
               "#endif\n"
               // Column i of the lookup holds the curve at i / 256; rows 0, 1 and 2 are red,
               // green and blue.
               "#ifdef POST_COLOR_CURVES\n"
               "    mediump vec3 at = clamp(c.rgb, 0.0, 1.0) * (255.0 / 256.0) + 0.5 / 256.0;\n"
               "    c.r = " + tex + "(_CurveTex, vec2(at.r, 0.125)).r;\n"
               "    c.g = " + tex + "(_CurveTex, vec2(at.g, 0.375)).r;\n"
               "    c.b = " + tex + "(_CurveTex, vec2(at.b, 0.625)).r;\n"
               "#endif\n"
               "#ifdef POST_SATURATION\n"
               "    mediump float grey = dot(c.rgb, vec3(0.2126, 0.7152, 0.0722));\n"
               "    c.rgb = mix(vec3(grey), c.rgb, _Saturation);\n"
               "#endif\n"
               // Squared distance from the centre: 0.5 in a corner.
               "#ifdef POST_VIGNETTE\n"
               "    mediump vec2 d = vs_TEXCOORD0 - 0.5;\n"
               "    c.rgb *= clamp(1.0 - dot(d, d) * 2.0 * _VignetteIntensity, 0.0, 1.0);\n"
               "#endif\n";
    }
    else
        body = "    mediump vec4 c = " + tex + "(_MainTex, uv);\n";
    s += "void main()\n{\n    highp vec2 uv = vs_TEXCOORD0 * _MainTex_ST.xy + _MainTex_ST.zw;\n" + body;
    s += "    " + target + " = c;\n}\n#endif\n";
    return s;
}
} // namespace sampleblitshaders_detail

const std::vector<SampleShader>& SampleBlitShaders()
{
    static const std::vector<SampleShader> shaders = {{"Hidden/BlitCopy", kSampleBlitCopyLocalID},
                                                      {"Hidden/BlitCopyDepth", kSampleBlitCopyDepthLocalID},
                                                      {"Hidden/VR/BlitCopyFromTexArray", kSampleBlitCopyFromArrayLocalID},
                                                      {"Sample/Invert Colors", kSampleInvertColorsLocalID},
                                                      {"Hidden/Internal-DeferredShading", kSampleDeferredShadingLocalID},
                                                      {"Hidden/Internal-MotionVectors", kSampleMotionVectorsLocalID},
                                                      {"Hidden/Internal-DepthNormalsTexture", kSampleDepthNormalsLocalID},
                                                      {"Hidden/Internal-StencilWrite", kSampleStencilWriteLocalID},
                                                      {"Hidden/Internal-CombineDepthNormals", kSampleCombineDepthNormalsLocalID},
                                                      {"Hidden/Internal-PrePassLighting", kSamplePrePassLightingLocalID},
                                                      {"Hidden/Internal-DeferredReflections", kSampleDeferredReflectionsLocalID},
                                                      {"Sample/Post Down Sample", kSamplePostDownSampleLocalID},
                                                      {"Sample/Post Bright Pass", kSamplePostBrightPassLocalID},
                                                      {"Sample/Post Blur", kSamplePostBlurLocalID},
                                                      {"Sample/Post Combine", kSamplePostCombineLocalID},
                                                      {"Sample/Post Wave", kSamplePostWaveLocalID},
                                                      {"Sample/Vertical Fog", kSampleVerticalFogLocalID},
                                                      {"Sample/Gradient Sky", kSampleGradientSkyLocalID},
                                                      {"Hidden/VR/Internal-VRDistortion", kSampleVRDistortionLocalID}};
    return shaders;
}

bool IsSampleBlitShader(long long localID)
{
    return localID >= kSampleBlitCopyLocalID && localID <= kSampleVRDistortionLocalID;
}

std::string SampleBlitShaderSource(long long localID, uint32_t platform, int pass, bool shadowed)
{
    namespace d = sampleblitshaders_detail;
    if (d::ProgramType(platform) == 0 || !IsSampleBlitShader(localID))
        return std::string();
    if (d::IsPostEffectShader(localID))
        return d::PostEffectSource(localID, platform, {});
    if (localID == kSampleVerticalFogLocalID)
        return SampleVerticalFogSource(platform, false);
    if (localID == kSampleGradientSkyLocalID)
        return SampleGradientSkySource(platform);
    const bool es2 = platform == 5;
    const std::string version = es2 ? "#version 100\n" : platform == 9 ? "#version 300 es\n" : "#version 310 es\n";
    const std::string in = es2 ? "attribute" : "in";
    const std::string vout = es2 ? "varying" : "out";
    const std::string fin = es2 ? "varying" : "in";
    const std::string target = es2 ? "gl_FragColor" : "SV_Target0";
    if (d::IsObjectMotionPass(localID, pass))
        return d::ObjectMotionSource(version, es2);
    if (d::IsObjectNormalsPass(localID, pass))
        return d::DepthNormalsSource(version, es2);
    std::string s = "#ifdef VERTEX\n" + version;
    s += "uniform highp vec4 hlslcc_mtx4x4quarn_ObjectToWorld[4];\n";
    s += "uniform highp vec4 hlslcc_mtx4x4quarn_MatrixVP[4];\n";
    const bool positionOnly = d::IsPositionOnlyPass(localID, pass);
    s += in + " highp vec4 in_POSITION0;\n";
    if (positionOnly)
        s += vout + " highp vec4 vs_SCREEN;\n";
    else
        s += in + " highp vec2 in_TEXCOORD0;\n" + vout + " highp vec2 vs_TEXCOORD0;\n";
    s += "void main()\n{\n";
    s += "    highp vec4 world = hlslcc_mtx4x4quarn_ObjectToWorld[0] * in_POSITION0.xxxx + "
         "hlslcc_mtx4x4quarn_ObjectToWorld[1] * in_POSITION0.yyyy + hlslcc_mtx4x4quarn_ObjectToWorld[2] * "
         "in_POSITION0.zzzz + hlslcc_mtx4x4quarn_ObjectToWorld[3];\n"
         "    gl_Position = hlslcc_mtx4x4quarn_MatrixVP[0] * world.xxxx + hlslcc_mtx4x4quarn_MatrixVP[1] * world.yyyy + "
         "hlslcc_mtx4x4quarn_MatrixVP[2] * world.zzzz + hlslcc_mtx4x4quarn_MatrixVP[3] * world.wwww;\n";
    s += positionOnly ? "    vs_SCREEN = gl_Position;\n" : "    vs_TEXCOORD0 = in_TEXCOORD0;\n";
    s += "}\n#endif\n";
    s += "#ifdef FRAGMENT\n" + version + "precision highp float;\n";
    if (localID == kSampleDeferredReflectionsLocalID)
    {
        s += d::DeferredReflectionsFragment(es2, pass) + "#endif\n";
        return s;
    }
    if (localID == kSamplePrePassLightingLocalID)
    {
        s += d::DeferredLightFragment(es2, true, pass == 1) + "#endif\n";
        return s;
    }
    if (localID == kSampleDeferredShadingLocalID)
    {
        s += pass == 0 ? d::DeferredLightFragment(es2, false, false, shadowed) : d::DeferredFinalFragment(es2);
        s += "#endif\n";
        return s;
    }
    if (localID == kSampleMotionVectorsLocalID)
    {
        s += d::CameraMotionFragment(es2) + "#endif\n";
        return s;
    }
    if (localID == kSampleStencilWriteLocalID || localID == kSampleCombineDepthNormalsLocalID)
    {
        s += (localID == kSampleStencilWriteLocalID ? d::StencilWriteFragment(es2) : d::CombineDepthNormalsFragment(es2)) +
             "#endif\n";
        return s;
    }
    const bool array = localID == kSampleBlitCopyFromArrayLocalID && !es2;
    if (array)
        s += "precision highp sampler2DArray;\nuniform highp sampler2DArray _MainTex;\nuniform highp float _ArraySlice;\n";
    else
        s += "uniform highp sampler2D _MainTex;\n";
    s += "uniform highp vec4 _MainTex_ST;\n";
    s += fin + " highp vec2 vs_TEXCOORD0;\n";
    if (!es2)
        s += "layout(location = 0) out mediump vec4 SV_Target0;\n";
    s += "void main()\n{\n";
    s += "    highp vec2 uv = vs_TEXCOORD0 * _MainTex_ST.xy + _MainTex_ST.zw;\n";
    const std::string sample = array ? "texture(_MainTex, vec3(uv, _ArraySlice))" : (es2 ? "texture2D" : "texture") +
                                                                               std::string("(_MainTex, uv)");
    if (localID == kSampleBlitCopyDepthLocalID)
        s += "    " + target + " = vec4(" + sample + ".r);\n";
    else if (localID == kSampleInvertColorsLocalID)
        s += "    mediump vec4 c = " + sample + ";\n    " + target + " = vec4(1.0 - c.rgb, c.a);\n";
    else
        s += "    " + target + " = " + sample + ";\n";
    s += "}\n#endif\n";
    return s;
}

std::vector<uint8_t> MakeSampleBlitProgramData(long long shader, uint32_t platform)
{
    namespace d = sampleblitshaders_detail;
    std::vector<std::vector<uint8_t>> entries;
    for (int pass = 0; pass < d::PassCount(shader); ++pass)
    {
        entries.push_back(d::MakeEntry(shader, platform, pass, true));
        entries.push_back(d::MakeEntry(shader, platform, pass, false));
    }
    for (int pass = 0; pass < d::PassCount(shader); ++pass)
        for (int variant = 1; variant < d::VariantCount(shader, pass); ++variant)
        {
            entries.push_back(d::MakeEntry(shader, platform, pass, true, variant));
            entries.push_back(d::MakeEntry(shader, platform, pass, false, variant));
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

std::string SamplePostEffectShaderSource(long long localID, uint32_t platform, const std::vector<std::string>& keywords)
{
    if (!sampleblitshaders_detail::IsPostEffectShader(localID))
        return std::string();
    return sampleblitshaders_detail::PostEffectSource(localID, platform, keywords);
}

void FillSampleBlitShaderForm(SerializedShader& form, long long shader, const char* name)
{
    namespace d = sampleblitshaders_detail;
    form.m_Name = name;
    if (shader == kSampleDeferredShadingLocalID)
    {
        // The light pass blends by the material's "_SrcBlend" / "_DstBlend" (the loop sets them).
        form.m_PropInfo.m_Props.push_back(d::Scalar("_SrcBlend", 1.0f));
        form.m_PropInfo.m_Props.push_back(d::Scalar("_DstBlend", 1.0f));
    }
    else if (shader == kSampleDeferredReflectionsLocalID)
    {
        form.m_PropInfo.m_Props.push_back(d::Scalar("_SrcBlend", 1.0f));
        form.m_PropInfo.m_Props.push_back(d::Scalar("_DstBlend", 0.0f));
    }
    else if (shader == kSampleGradientSkyLocalID)
    {
        SerializedProperty gradient;
        gradient.m_Name = kSampleSkyGradientName;
        gradient.m_Description = kSampleSkyGradientName;
        gradient.m_Type = 4;
        gradient.m_DefTexture.m_DefaultName = "white";
        gradient.m_DefTexture.m_TexDim = 2;
        form.m_PropInfo.m_Props.push_back(gradient);
    }
    else if (shader != kSampleStencilWriteLocalID && shader != kSampleCombineDepthNormalsLocalID &&
             shader != kSamplePrePassLightingLocalID)
    {
        SerializedProperty mainTex;
        mainTex.m_Name = "_MainTex";
        mainTex.m_Description = "_MainTex";
        mainTex.m_Type = 4;
        mainTex.m_DefTexture.m_DefaultName = "white";
        mainTex.m_DefTexture.m_TexDim = int32_t(shader == kSampleBlitCopyFromArrayLocalID ? 5 : 2);
        form.m_PropInfo.m_Props.push_back(mainTex);
        if (shader == kSampleBlitCopyFromArrayLocalID)
            form.m_PropInfo.m_Props.push_back(d::Scalar("_ArraySlice", 0.0f));
        if (shader == kSampleVerticalFogLocalID)
        {
            SerializedProperty color;
            color.m_Name = kSampleFogSurfaceColorName;
            color.m_Description = "Color";
            color.m_Type = 0;
            for (float& v : color.m_DefValue)
                v = 1.0f;
            form.m_PropInfo.m_Props.push_back(color);
        }
        if (shader == kSamplePostCombineLocalID)
            for (const char* extra : {"_BloomTex", "_CurveTex"})
            {
                SerializedProperty p = mainTex;
                p.m_Name = extra;
                p.m_Description = extra;
                p.m_DefTexture.m_DefaultName = "black";
                form.m_PropInfo.m_Props.push_back(p);
            }
    }
    SerializedSubShader sub;
    sub.m_LOD = 100;
    sub.m_Tags.tags[GetShaderTagID(core::string("RenderType"))] = GetShaderTagID(core::string("Opaque"));
    for (int p = 0; p < d::PassCount(shader); ++p)
    {
        SerializedPass pass;
        pass.m_ProgramMask = (1u << 1) | (1u << 2);
        pass.m_State.zTest.val = 8.0f; // always
        pass.m_State.zWrite.val = 0.0f;
        pass.m_State.culling.val = 0.0f;
        if (shader == kSampleDeferredShadingLocalID && p == 0)
        {
            pass.m_State.rtBlend[0].srcBlend = d::Named(1.0f, "_SrcBlend");
            pass.m_State.rtBlend[0].destBlend = d::Named(1.0f, "_DstBlend");
        }
        if (shader == kSampleDeferredReflectionsLocalID)
        {
            // Blended by the loop's "_SrcBlend" / "_DstBlend"; the probe volumes are drawn over the
            // surfaces they hold (the loop overrides the states for quads).
            pass.m_State.rtBlend[0].srcBlend = d::Named(1.0f, "_SrcBlend");
            pass.m_State.rtBlend[0].destBlend = d::Named(p == 0 ? 0.0f : 1.0f, "_DstBlend");
            pass.m_State.zTest.val = 4.0f;
            pass.m_State.culling.val = p == 0 ? 2.0f : 0.0f;
        }
        if (shader == kSamplePrePassLightingLocalID)
        {
            // Pass 0 multiplies into the low-range buffer, pass 1 adds into the HDR one.
            pass.m_State.rtBlend[0].srcBlend.val = p == 0 ? 2.0f : 1.0f;
            pass.m_State.rtBlend[0].destBlend.val = p == 0 ? 0.0f : 1.0f;
        }
        if (shader == kSampleStencilWriteLocalID)
        {
            // Marking only: no colour, depth tested by the loop's own states.
            pass.m_State.rtBlend[0].colMask.val = 0.0f;
            pass.m_State.zTest.val = 4.0f;
        }
        if (shader == kSampleGradientSkyLocalID)
        {
            // Behind everything: where the depth is still the cleared far value; nothing written.
            pass.m_State.zTest.val = 4.0f;
            pass.m_State.zWrite.val = 0.0f;
        }
        if (shader == kSampleVerticalFogLocalID)
        {
            // A world surface: depth tested and written; both sides drawn (the level's flat
            // billboards and cards are seen from either side).
            pass.m_State.zTest.val = 4.0f;
            pass.m_State.zWrite.val = 1.0f;
        }
        if (d::IsObjectNormalsPass(shader, p))
        {
            pass.m_State.zTest.val = 4.0f;
            pass.m_State.zWrite.val = 1.0f;
            pass.m_State.culling.val = 2.0f;
        }
        if (d::IsObjectMotionPass(shader, p))
        {
            // Drawn over the camera pass where the object is: the depth the objects left.
            pass.m_State.zTest.val = 4.0f;
            pass.m_State.culling.val = 2.0f;
            pass.m_Tags.tags[GetShaderTagID(core::string("LightMode"))] = GetShaderTagID(core::string("MotionVectors"));
        }
        for (uint32_t platform : d::kBlitPlatforms)
        {
            pass.m_Programs[1].m_SubPrograms.push_back(d::MakeSubProgram(shader, platform, p, true));
            pass.m_Programs[2].m_SubPrograms.push_back(d::MakeSubProgram(shader, platform, p, false));
            for (int variant = 1; variant < d::VariantCount(shader, p); ++variant)
            {
                pass.m_Programs[1].m_SubPrograms.push_back(d::MakeSubProgram(shader, platform, p, true, variant));
                pass.m_Programs[2].m_SubPrograms.push_back(d::MakeSubProgram(shader, platform, p, false, variant));
            }
        }
        sub.m_Passes.push_back(pass);
    }
    form.m_SubShaders.push_back(sub);
}
} // namespace samplecontent

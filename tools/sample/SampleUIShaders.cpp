#include "tools/sample/SampleUIShaders.h"

#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/SerializedShader.h"
#include "engine/graphics/shaders/ShaderTags.h"
#include "engine/ui/masking/UIStencilProperties.h"
#include "engine/graphics/shaders/SubProgramBlob.h"
#include "tools/sample/SampleProgramData.h"

namespace samplecontent
{
namespace sampleuishaders_detail
{
const uint32_t kUIPlatforms[] = {5, 9, 15};

typedef samplecontent::SampleEntryWriter UIEntryWriter;

// Fragment-stage vectors: offsets in the stage's value block.
struct FragmentValue
{
    const char* name;
    uint32_t dim;
    uint32_t offset;
};
const FragmentValue kFragmentValues[] = {
    {"_Color", 4, 0}, {"_TextureSampleAdd", 4, 16}, {"_ClipRect", 4, 32}, {"_UseClipRect", 1, 48}};
// The effect shader's further values, after the common ones.
const FragmentValue kEffectFragmentValues[] = {
    {"_BlurAmount", 1, 64},     {"_OverlayMode", 1, 68},     {"_OverlayStrength", 1, 72}, {"_GreyAmount", 1, 76},
    {"_HighlightColor", 4, 80}, {"_ShadowColor", 4, 96},     {"_BevelOffset", 4, 112},    {"_HighlightMode", 1, 128},
    {"_ShadowMode", 1, 132},    {"_MainTex_TexelSize", 4, 144}};
const uint32_t kFragmentBlockSize = 64;
const uint32_t kEffectFragmentBlockSize = 160;

const int32_t kVertexChannel = 0;
const int32_t kColorChannel = 2;
const int32_t kTexCoord0Channel = 3;
const int32_t kTexCoord1Channel = 4;
const int32_t kTangentChannel = 7;

bool IsEffect(long long shader)
{
    return shader == kSampleUIEffectLocalID;
}

std::vector<int32_t> VertexChannels(long long shader)
{
    if (IsEffect(shader))
        return {kVertexChannel, kColorChannel, kTexCoord0Channel, kTexCoord1Channel, kTangentChannel};
    return {kVertexChannel, kColorChannel, kTexCoord0Channel};
}

std::vector<FragmentValue> FragmentValues(long long shader)
{
    std::vector<FragmentValue> values(std::begin(kFragmentValues), std::end(kFragmentValues));
    if (IsEffect(shader))
        values.insert(values.end(), std::begin(kEffectFragmentValues), std::end(kEffectFragmentValues));
    // The sprite mask's alpha threshold, in the common block after "_UseClipRect".
    if (shader == kSampleSpriteMaskShaderLocalID)
        values.push_back({"_Cutoff", 1, 52});
    return values;
}

std::vector<const char*> FragmentTextures(long long shader)
{
    if (IsEffect(shader))
        return {"_MainTex", "_OverlayTex"};
    if (shader == kSampleUIDefaultETC1LocalID)
        return {"_MainTex", "_AlphaTex"};
    return {"_MainTex"};
}

int32_t ProgramType(uint32_t platform)
{
    return platform == 5 ? 5 : platform == 9 ? 4 : platform == 15 ? 3 : 0;
}

std::vector<uint8_t> MakeEntry(long long shader, uint32_t platform, bool vertexStage)
{
    UIEntryWriter e;
    e.U32(kSubProgramBlobMagic);
    e.U32(uint32_t(ProgramType(platform)));
    for (int i = 0; i < 4; ++i)
        e.U32(0);
    e.U32(0); // no keywords
    e.Str(SampleUIShaderSource(shader, platform));
    if (vertexStage)
    {
        e.SimpleVertexStage(VertexChannels(shader));
        return e.Bytes();
    }
    e.U32(0);
    e.U32(0);
    e.U32(1);
    e.Str("$Globals");
    const std::vector<FragmentValue> values = FragmentValues(shader);
    e.U32(IsEffect(shader) ? kEffectFragmentBlockSize : kFragmentBlockSize);
    e.U32(uint32_t(values.size()));
    for (const FragmentValue& v : values)
        e.Param(v.name, 0, v.dim, false, v.offset);
    const std::vector<const char*> textures = FragmentTextures(shader);
    e.U32(uint32_t(textures.size()));
    for (size_t i = 0; i < textures.size(); ++i)
        e.Texture(textures[i], uint32_t(i));
    return e.Bytes();
}

SerializedSubProgram MakeSubProgram(long long shader, uint32_t platform, bool vertexStage)
{
    SerializedSubProgram sub;
    sub.m_BlobIndex = vertexStage ? 0 : 1;
    sub.m_GpuProgramType = ProgramType(platform);
    if (vertexStage)
    {
        for (int32_t c : VertexChannels(shader))
            sub.m_Channels.Bind(c, c);
        const char* const matrices[2] = {"quarn_ObjectToWorld", "quarn_MatrixVP"};
        for (int i = 0; i < 2; ++i)
        {
            MatrixParameter m;
            m.m_Name = matrices[i];
            m.m_Index = 64 * i;
            m.m_ArraySize = 1;
            m.m_RowCount = 4;
            sub.m_MatrixParams.push_back(m);
        }
        return sub;
    }
    for (const FragmentValue& v : FragmentValues(shader))
    {
        VectorParameter p;
        p.m_Name = v.name;
        p.m_Index = int32_t(v.offset);
        p.m_ArraySize = 1;
        p.m_Dim = int8_t(v.dim);
        sub.m_VectorParams.push_back(p);
    }
    const std::vector<const char*> textures = FragmentTextures(shader);
    for (int i = 0; i < int(textures.size()); ++i)
    {
        TextureParameter t;
        t.m_Name = textures[i];
        t.m_Index = i;
        t.m_SamplerIndex = -1;
        t.m_Dim = 2;
        sub.m_TextureParams.push_back(t);
    }
    return sub;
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

SerializedProperty TextureProperty(const char* name)
{
    SerializedProperty p;
    p.m_Name = name;
    p.m_Description = name;
    p.m_Type = 4;
    p.m_DefTexture.m_DefaultName = "white";
    p.m_DefTexture.m_TexDim = 2;
    return p;
}

SerializedShaderFloatValue Named(float value, const char* property)
{
    SerializedShaderFloatValue v(value);
    v.name = FastPropertyName::FromName(property);
    return v;
}
} // namespace sampleuishaders_detail

const std::vector<SampleShader>& SampleUIShaders()
{
    static const std::vector<SampleShader> shaders = {{"UI/Default", kSampleUIDefaultLocalID},
                                                      {"UI/DefaultETC1", kSampleUIDefaultETC1LocalID},
                                                      {"Velmora/UI/Effect", kSampleUIEffectLocalID},
                                                      {"Sprites/Mask", kSampleSpriteMaskShaderLocalID}};
    return shaders;
}

bool IsSampleUIShader(long long localID)
{
    return localID == kSampleUIDefaultLocalID || localID == kSampleUIDefaultETC1LocalID ||
           localID == kSampleUIEffectLocalID || localID == kSampleSpriteMaskShaderLocalID;
}

std::string SampleUIShaderSource(long long localID, uint32_t platform)
{
    namespace d = sampleuishaders_detail;
    if (d::ProgramType(platform) == 0 || !IsSampleUIShader(localID))
        return std::string();
    const bool es2 = platform == 5;
    const bool etc1 = localID == kSampleUIDefaultETC1LocalID;
    const bool effect = d::IsEffect(localID);
    const std::string version = es2 ? "#version 100\n" : platform == 9 ? "#version 300 es\n" : "#version 310 es\n";
    const std::string in = es2 ? "attribute" : "in";
    const std::string vout = es2 ? "varying" : "out";
    const std::string fin = es2 ? "varying" : "in";
    const std::string tex = es2 ? "texture2D" : "texture";
    const std::string target = es2 ? "gl_FragColor" : "SV_Target0";
    std::string s = "#ifdef VERTEX\n" + version;
    s += "uniform highp vec4 hlslcc_mtx4x4quarn_ObjectToWorld[4];\n";
    s += "uniform highp vec4 hlslcc_mtx4x4quarn_MatrixVP[4];\n";
    s += in + " highp vec4 in_POSITION0;\n" + in + " mediump vec4 in_COLOR0;\n" + in + " highp vec2 in_TEXCOORD0;\n";
    s += vout + " mediump vec4 vs_COLOR0;\n" + vout + " highp vec2 vs_TEXCOORD0;\n" + vout + " highp vec2 vs_TEXCOORD1;\n";
    if (effect)
        s += in + " highp vec2 in_TEXCOORD1;\n" + in + " highp vec4 in_TANGENT0;\n" + vout + " highp vec2 vs_TEXCOORD2;\n" +
             vout + " highp vec4 vs_TANGENT0;\n";
    s += "void main()\n{\n";
    s += "    highp vec4 world = hlslcc_mtx4x4quarn_ObjectToWorld[0] * in_POSITION0.xxxx + "
         "hlslcc_mtx4x4quarn_ObjectToWorld[1] * in_POSITION0.yyyy + hlslcc_mtx4x4quarn_ObjectToWorld[2] * "
         "in_POSITION0.zzzz + hlslcc_mtx4x4quarn_ObjectToWorld[3];\n"
         "    gl_Position = hlslcc_mtx4x4quarn_MatrixVP[0] * world.xxxx + hlslcc_mtx4x4quarn_MatrixVP[1] * world.yyyy + "
         "hlslcc_mtx4x4quarn_MatrixVP[2] * world.zzzz + hlslcc_mtx4x4quarn_MatrixVP[3] * world.wwww;\n";
    s += "    vs_COLOR0 = in_COLOR0;\n    vs_TEXCOORD0 = in_TEXCOORD0;\n";
    // The canvas-space position: clip rects are given in the canvas's space.
    s += "    vs_TEXCOORD1 = in_POSITION0.xy;\n";
    if (effect)
        s += "    vs_TEXCOORD2 = in_TEXCOORD1;\n    vs_TANGENT0 = in_TANGENT0;\n";
    s += "}\n#endif\n";
    s += "#ifdef FRAGMENT\n" + version + "precision mediump float;\n";
    s += "uniform mediump vec4 _Color;\nuniform mediump vec4 _TextureSampleAdd;\nuniform highp vec4 _ClipRect;\n"
         "uniform mediump float _UseClipRect;\nuniform mediump sampler2D _MainTex;\n";
    const bool mask = localID == kSampleSpriteMaskShaderLocalID;
    if (mask)
        s += "uniform mediump float _Cutoff;\n";
    if (etc1)
        s += "uniform mediump sampler2D _AlphaTex;\n";
    if (effect)
        s += "uniform highp float _BlurAmount;\nuniform mediump float _OverlayMode;\nuniform mediump float _OverlayStrength;\n"
             "uniform mediump float _GreyAmount;\nuniform mediump vec4 _HighlightColor;\nuniform mediump vec4 _ShadowColor;\n"
             "uniform highp vec4 _BevelOffset;\nuniform mediump float _HighlightMode;\nuniform mediump float _ShadowMode;\n"
             "uniform highp vec4 _MainTex_TexelSize;\nuniform mediump sampler2D _OverlayTex;\n" +
             fin + " highp vec2 vs_TEXCOORD2;\n" + fin + " highp vec4 vs_TANGENT0;\n";
    s += fin + " mediump vec4 vs_COLOR0;\n" + fin + " highp vec2 vs_TEXCOORD0;\n" + fin + " highp vec2 vs_TEXCOORD1;\n";
    if (!es2)
        s += "layout(location = 0) out mediump vec4 SV_Target0;\n";
    s += "void main()\n{\n";
    s += "    mediump vec4 c = (" + tex + "(_MainTex, vs_TEXCOORD0) + _TextureSampleAdd) * vs_COLOR0 * _Color;\n";
    if (etc1)
        s += "    c.a = (" + tex + "(_AlphaTex, vs_TEXCOORD0).r + _TextureSampleAdd.a) * vs_COLOR0.a * _Color.a;\n";
    if (effect)
    {
        // Blur: a 3 x 3 box whose reach is the amount in texture space.
        s += "    if (_BlurAmount > 0.0)\n    {\n        mediump vec4 sum = vec4(0.0);\n"
             "        for (int i = -1; i <= 1; ++i)\n            for (int j = -1; j <= 1; ++j)\n"
             "                sum += " + tex + "(_MainTex, vs_TEXCOORD0 + vec2(float(i), float(j)) * _BlurAmount * 0.1);\n"
             "        c = (sum / 9.0 + _TextureSampleAdd) * vs_COLOR0 * _Color;\n    }\n";
        // Inner bevel: the alpha toward the top-left and bottom-right along the glyph's
        // texture directions lights and shades the inner edge.
        s += "    if (_BevelOffset.x != 0.0 || _BevelOffset.y != 0.0)\n    {\n"
             "        highp vec2 d = vs_TANGENT0.xy * _BevelOffset.x + vs_TANGENT0.zw * _BevelOffset.y;\n"
             "        mediump float lit = clamp(c.a - " + tex + "(_MainTex, vs_TEXCOORD0 - d).a, 0.0, 1.0);\n"
             "        mediump float shade = clamp(c.a - " + tex + "(_MainTex, vs_TEXCOORD0 + d).a, 0.0, 1.0);\n"
             "        mediump vec3 h = _HighlightMode > 0.5 ? c.rgb + _HighlightColor.rgb : _HighlightColor.rgb;\n"
             "        mediump vec3 sh = _ShadowMode > 0.5 ? c.rgb * _ShadowColor.rgb : _ShadowColor.rgb;\n"
             "        c.rgb = mix(c.rgb, h, lit * _HighlightColor.a);\n"
             "        c.rgb = mix(c.rgb, sh, shade * _ShadowColor.a);\n    }\n";
        // Overlay: mode 0 multiplies, 1 adds, 2 replaces the colour; weighted by the strength.
        s += "    mediump vec4 o = " + tex + "(_OverlayTex, vs_TEXCOORD2);\n"
             "    mediump vec3 over = _OverlayMode > 1.5 ? o.rgb : (_OverlayMode > 0.5 ? c.rgb + o.rgb : c.rgb * o.rgb);\n"
             "    c.rgb = mix(c.rgb, over, _OverlayStrength * o.a);\n";
        // Grey: the amount of the own colour kept beside its luminance.
        s += "    mediump float l = dot(c.rgb, vec3(0.299, 0.587, 0.114));\n"
             "    c.rgb = mix(vec3(l), c.rgb, _GreyAmount);\n";
    }
    s += "    if (_UseClipRect > 0.5)\n    {\n"
         "        highp vec2 inside = step(_ClipRect.xy, vs_TEXCOORD1) * step(vs_TEXCOORD1, _ClipRect.zw);\n"
         "        c.a *= inside.x * inside.y;\n    }\n";
    if (mask)
        s += "    if (c.a < _Cutoff)\n        discard;\n";
    s += "    " + target + " = c;\n";
    s += "}\n#endif\n";
    return s;
}

std::vector<uint8_t> MakeSampleUIProgramData(long long shader, uint32_t platform)
{
    namespace d = sampleuishaders_detail;
    const std::vector<uint8_t> entries[2] = {d::MakeEntry(shader, platform, true), d::MakeEntry(shader, platform, false)};
    std::vector<uint8_t> data(4 + 8 * 2, 0);
    auto put = [&data](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            data[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    put(0, 2);
    for (size_t i = 0; i < 2; ++i)
    {
        put(4 + 8 * i, uint32_t(data.size()));
        put(8 + 8 * i, uint32_t(entries[i].size()));
        data.insert(data.end(), entries[i].begin(), entries[i].end());
    }
    return data;
}

void FillSampleUIShaderForm(SerializedShader& form, long long shader, const char* name)
{
    namespace d = sampleuishaders_detail;
    // The stencil properties the UI's mask materials set.
    namespace sp = UICore::StencilProperties;
    form.m_Name = name;
    form.m_PropInfo.m_Props.push_back(d::TextureProperty("_MainTex"));
    SerializedProperty color;
    color.m_Name = "_Color";
    color.m_Description = "Tint";
    color.m_Type = 0;
    for (float& v : color.m_DefValue)
        v = 1.0f;
    form.m_PropInfo.m_Props.push_back(color);
    form.m_PropInfo.m_Props.push_back(d::Scalar(sp::kStencilComp, 8.0f));
    form.m_PropInfo.m_Props.push_back(d::Scalar(sp::kStencilRef, 0.0f));
    form.m_PropInfo.m_Props.push_back(d::Scalar(sp::kStencilOp, 0.0f));
    form.m_PropInfo.m_Props.push_back(d::Scalar(sp::kStencilWriteMask, 255.0f));
    form.m_PropInfo.m_Props.push_back(d::Scalar(sp::kStencilReadMask, 255.0f));
    const bool mask = shader == kSampleSpriteMaskShaderLocalID;
    form.m_PropInfo.m_Props.push_back(d::Scalar(sp::kColorMask, mask ? 0.0f : 15.0f));
    if (mask)
        form.m_PropInfo.m_Props.push_back(d::Scalar("_Cutoff", 0.2f));
    form.m_PropInfo.m_Props.push_back(d::Scalar("_UseClipRect", 0.0f));
    if (shader == kSampleUIDefaultETC1LocalID)
        form.m_PropInfo.m_Props.push_back(d::TextureProperty("_AlphaTex"));
    if (d::IsEffect(shader))
    {
        // Every effect is off at its defaults: no blur, no overlay strength, no bevel offset,
        // all of the own colour.
        form.m_PropInfo.m_Props.push_back(d::TextureProperty("_OverlayTex"));
        form.m_PropInfo.m_Props.push_back(d::Scalar("_BlurAmount", 0.0f));
        form.m_PropInfo.m_Props.push_back(d::Scalar("_OverlayMode", 0.0f));
        form.m_PropInfo.m_Props.push_back(d::Scalar("_OverlayStrength", 0.0f));
        form.m_PropInfo.m_Props.push_back(d::Scalar("_GreyAmount", 1.0f));
        form.m_PropInfo.m_Props.push_back(d::Scalar("_HighlightMode", 0.0f));
        form.m_PropInfo.m_Props.push_back(d::Scalar("_ShadowMode", 0.0f));
        for (const char* name : {"_HighlightColor", "_ShadowColor", "_BevelOffset"})
        {
            SerializedProperty v;
            v.m_Name = name;
            v.m_Description = name;
            v.m_Type = name[1] == 'B' ? 1 : 0;
            form.m_PropInfo.m_Props.push_back(v);
        }
    }

    SerializedPass pass;
    pass.m_ProgramMask = (1u << 1) | (1u << 2);
    pass.m_State.zTest = d::Named(4.0f, "quarn_GUIZTestMode");
    pass.m_State.zWrite.val = 0.0f;
    pass.m_State.culling.val = 0.0f;
    pass.m_State.rtBlend[0].srcBlend.val = 5.0f;   // source alpha
    pass.m_State.rtBlend[0].destBlend.val = 10.0f; // one minus source alpha
    pass.m_State.rtBlend[0].srcBlendAlpha.val = 1.0f;
    pass.m_State.rtBlend[0].destBlendAlpha.val = 10.0f;
    pass.m_State.rtBlend[0].colMask = d::Named(mask ? 0.0f : 15.0f, sp::kColorMask);
    pass.m_State.stencilRef = d::Named(0.0f, sp::kStencilRef);
    pass.m_State.stencilReadMask = d::Named(255.0f, sp::kStencilReadMask);
    pass.m_State.stencilWriteMask = d::Named(255.0f, sp::kStencilWriteMask);
    pass.m_State.stencilOp.comp = d::Named(8.0f, sp::kStencilComp);
    pass.m_State.stencilOp.pass = d::Named(0.0f, sp::kStencilOp);
    for (uint32_t platform : d::kUIPlatforms)
    {
        pass.m_Programs[1].m_SubPrograms.push_back(d::MakeSubProgram(shader, platform, true));
        pass.m_Programs[2].m_SubPrograms.push_back(d::MakeSubProgram(shader, platform, false));
    }
    SerializedSubShader sub;
    sub.m_LOD = 100;
    sub.m_Tags.tags[GetShaderTagID(core::string("Queue"))] = GetShaderTagID(core::string("Transparent"));
    sub.m_Tags.tags[GetShaderTagID(core::string("RenderType"))] = GetShaderTagID(core::string("Transparent"));
    sub.m_Tags.tags[GetShaderTagID(core::string("IgnoreProjector"))] = GetShaderTagID(core::string("True"));
    sub.m_Passes.push_back(pass);
    form.m_SubShaders.push_back(sub);
}
} // namespace samplecontent

#include "tools/sample/SampleGUIClipShaders.h"

#include "engine/graphics/shaders/SerializedShader.h"
#include "engine/graphics/shaders/SubProgramBlob.h"
#include "tools/sample/SampleProgramData.h"

namespace samplecontent
{
namespace sampleguiclipshaders_detail
{
const uint32_t kPlatforms[] = {5, 9, 15};

int32_t ProgramType(uint32_t platform)
{
    return platform == 5 ? 5 : platform == 9 ? 4 : platform == 15 ? 3 : 0;
}

const char* const kMatrices[4] = {"quarn_ObjectToWorld", "quarn_MatrixVP", "quarn_MatrixV", "quarn_GUIClipTextureMatrix"};

std::string Source(long long shader, uint32_t platform)
{
    const bool es2 = platform == 5;
    const std::string version = es2 ? "#version 100\n" : platform == 9 ? "#version 300 es\n" : "#version 310 es\n";
    const std::string in = es2 ? "attribute" : "in", vout = es2 ? "varying" : "out", fin = es2 ? "varying" : "in";
    const std::string tex = es2 ? "texture2D" : "texture", target = es2 ? "gl_FragColor" : "SV_Target0";
    std::string s = "#ifdef VERTEX\n" + version;
    for (const char* m : kMatrices)
        s += std::string("uniform highp vec4 hlslcc_mtx4x4") + m + "[4];\n";
    s += in + " highp vec4 in_POSITION0;\n" + in + " mediump vec4 in_COLOR0;\n" + in + " highp vec2 in_TEXCOORD0;\n";
    s += vout + " mediump vec4 vs_COLOR0;\n" + vout + " highp vec2 vs_TEXCOORD0;\n" + vout + " highp vec2 vs_TEXCOORD1;\n";
    s += "highp vec4 Mul(highp vec4 m[4], highp vec4 p) { return m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3] * p.w; }\n"
         "void main()\n{\n"
         "    highp vec4 world = Mul(hlslcc_mtx4x4quarn_ObjectToWorld, vec4(in_POSITION0.xyz, 1.0));\n"
         "    gl_Position = Mul(hlslcc_mtx4x4quarn_MatrixVP, world);\n"
         "    highp vec4 eye = Mul(hlslcc_mtx4x4quarn_MatrixV, world);\n"
         "    vs_TEXCOORD1 = Mul(hlslcc_mtx4x4quarn_GUIClipTextureMatrix, eye).xy;\n"
         "    vs_TEXCOORD0 = in_TEXCOORD0;\n    vs_COLOR0 = in_COLOR0;\n}\n#endif\n";
    s += "#ifdef FRAGMENT\n" + version + "precision highp float;\n";
    if (shader == kSampleGUIClipTextLocalID)
        s += "uniform highp vec4 _Color;\n";
    s += "uniform highp sampler2D _MainTex;\nuniform highp sampler2D _GUIClipTexture;\n";
    s += fin + " mediump vec4 vs_COLOR0;\n" + fin + " highp vec2 vs_TEXCOORD0;\n" + fin + " highp vec2 vs_TEXCOORD1;\n";
    if (!es2)
        s += "layout(location = 0) out mediump vec4 SV_Target0;\n";
    s += "void main()\n{\n    mediump float clip = " + tex + "(_GUIClipTexture, vs_TEXCOORD1).a;\n";
    if (shader == kSampleGUIClipTextLocalID)
        s += "    mediump vec4 c = vs_COLOR0 * _Color;\n    c.a *= " + tex + "(_MainTex, vs_TEXCOORD0).a;\n";
    else
        s += "    mediump vec4 c = " + tex + "(_MainTex, vs_TEXCOORD0) * vs_COLOR0;\n";
    s += "    c.a *= clip;\n    " + target + " = c;\n}\n#endif\n";
    return s;
}

std::vector<uint8_t> Entry(long long shader, uint32_t platform, bool vertexStage)
{
    samplecontent::SampleEntryWriter e;
    e.U32(kSubProgramBlobMagic);
    e.U32(uint32_t(ProgramType(platform)));
    for (int i = 0; i < 4; ++i)
        e.U32(0);
    e.U32(0); // no keywords
    e.Str(Source(shader, platform));
    if (vertexStage)
    {
        const int32_t channels[3] = {0, 2, 3};
        e.U32((1u << 0) | (1u << 2) | (1u << 3));
        e.U32(3);
        for (int32_t c : channels)
        {
            e.U32(uint32_t(c));
            e.U32(uint32_t(c));
        }
        e.U32(1);
        e.Str("$Globals");
        e.U32(256);
        e.U32(4);
        for (int i = 0; i < 4; ++i)
            e.Param(kMatrices[i], 4, 4, true, uint32_t(64 * i));
        e.U32(0);
        return e.Bytes();
    }
    e.U32(0);
    e.U32(0);
    if (shader == kSampleGUIClipTextLocalID)
    {
        e.U32(1);
        e.Str("$Globals");
        e.U32(16);
        e.U32(1);
        e.Param("_Color", 0, 4, false, 0);
    }
    else
        e.U32(0);
    e.U32(2);
    e.Texture("_MainTex", 0);
    e.Texture("_GUIClipTexture", 1);
    return e.Bytes();
}

std::vector<uint8_t> ProgramData(long long shader, uint32_t platform)
{
    if (ProgramType(platform) == 0 || shader < kSampleGUIClipLocalID || shader > kSampleGUIBlitLocalID)
        return std::vector<uint8_t>();
    return PackSampleProgramEntries({Entry(shader, platform, true), Entry(shader, platform, false)});
}

SerializedSubProgram SubProgram(long long shader, uint32_t platform, bool vertexStage)
{
    SerializedSubProgram sub;
    sub.m_BlobIndex = vertexStage ? 0 : 1;
    sub.m_GpuProgramType = ProgramType(platform);
    if (vertexStage)
    {
        for (int32_t c : {0, 2, 3})
            sub.m_Channels.Bind(c, c);
        for (int i = 0; i < 4; ++i)
        {
            MatrixParameter m;
            m.m_Name = kMatrices[i];
            m.m_Index = 64 * i;
            m.m_ArraySize = 1;
            m.m_RowCount = 4;
            sub.m_MatrixParams.push_back(m);
        }
        return sub;
    }
    if (shader == kSampleGUIClipTextLocalID)
    {
        VectorParameter p;
        p.m_Name = "_Color";
        p.m_Index = 0;
        p.m_ArraySize = 1;
        p.m_Dim = 4;
        sub.m_VectorParams.push_back(p);
    }
    const char* const textures[2] = {"_MainTex", "_GUIClipTexture"};
    for (int t = 0; t < 2; ++t)
    {
        TextureParameter p;
        p.m_Name = textures[t];
        p.m_Index = t;
        p.m_SamplerIndex = -1;
        p.m_Dim = 2;
        sub.m_TextureParams.push_back(p);
    }
    return sub;
}

void FillForm(SerializedShader& form, long long shader, const char* name)
{
    form.m_Name = name;
    SerializedProperty mainTex;
    mainTex.m_Name = "_MainTex";
    mainTex.m_Description = "_MainTex";
    mainTex.m_Type = 4;
    mainTex.m_DefTexture.m_DefaultName = "white";
    mainTex.m_DefTexture.m_TexDim = 2;
    form.m_PropInfo.m_Props.push_back(mainTex);
    SerializedPass pass;
    pass.m_ProgramMask = (1u << 1) | (1u << 2);
    pass.m_State.zTest.val = 8.0f;
    pass.m_State.zWrite.val = 0.0f;
    pass.m_State.culling.val = 0.0f;
    pass.m_State.rtBlend[0].srcBlend.val = 5.0f;
    pass.m_State.rtBlend[0].destBlend.val = 10.0f;
    for (uint32_t platform : kPlatforms)
    {
        pass.m_Programs[1].m_SubPrograms.push_back(SubProgram(shader, platform, true));
        pass.m_Programs[2].m_SubPrograms.push_back(SubProgram(shader, platform, false));
    }
    SerializedSubShader sub;
    sub.m_LOD = 100;
    sub.m_Passes.push_back(pass);
    form.m_SubShaders.push_back(sub);
}
} // namespace sampleguiclipshaders_detail

const std::vector<SampleShader>& SampleGUIClipShaders()
{
    static const std::vector<SampleShader> shaders = {{"Hidden/Internal-GUITextureClip", kSampleGUIClipLocalID},
                                                      {"Hidden/Internal-GUITextureClipText", kSampleGUIClipTextLocalID},
                                                      {"Hidden/Internal-GUITextureBlit", kSampleGUIBlitLocalID}};
    return shaders;
}

bool IsSampleGUIClipShader(long long localID)
{
    return localID >= kSampleGUIClipLocalID && localID <= kSampleGUIBlitLocalID;
}

void FillSampleGUIClipShaderForm(SerializedShader& form, long long localID, const char* name)
{
    sampleguiclipshaders_detail::FillForm(form, localID, name);
}

std::vector<uint8_t> MakeSampleGUIClipProgramData(long long localID, uint32_t compilerPlatform)
{
    return sampleguiclipshaders_detail::ProgramData(localID, compilerPlatform);
}

bool WriteSampleGUIClipShaders(const std::string& folder)
{
    return WriteSampleShaderFile(folder + "/" + kSampleGUIClipShadersFile, kSampleGUIClipShadersFile,
                                 SampleGUIClipShaders(), &sampleguiclipshaders_detail::FillForm,
                                 &sampleguiclipshaders_detail::ProgramData, nullptr);
}
} // namespace samplecontent

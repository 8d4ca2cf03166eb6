#include "tools/sample/SampleGIDebugShaders.h"

#include "engine/core/log/Log.h"
#include "engine/graphics/shaders/SerializedShader.h"
#include "engine/graphics/shaders/SubProgramBlob.h"
#include "tools/sample/SampleProgramData.h"

namespace samplegidebugshaders_detail
{
namespace sc = samplecontent;
const uint32_t kPlatforms[] = {5, 9, 15};

struct Layout
{
    std::vector<int32_t> channels;
    std::vector<const char*> vertexVectors;   // after the two matrices
    std::vector<const char*> fragmentVectors; // 4 components each
    std::vector<const char*> textures;
};

Layout LayoutOf(long long shader)
{
    if (shader == sc::kSampleGIDebugTextureUVLocalID)
        return {{0, 3, 4}, {"_StaticUV1"}, {"_Decode_HDR"}, {"_MainTex"}};
    if (shader == sc::kSampleGIDebugUVPositionsLocalID)
        return {{0, 4}, {"quarn_LightmapST", "quarn_DynamicLightmapST", "_StaticUV1"}, {"_Color"}, {}};
    return {{0}, {}, {"_Color"}, {}};
}

std::string Source(long long shader, uint32_t platform)
{
    const bool es2 = platform == 5;
    const std::string version = es2 ? "#version 100\n" : platform == 9 ? "#version 300 es\n" : "#version 310 es\n";
    const std::string in = es2 ? "attribute" : "in", vout = es2 ? "varying" : "out", fin = es2 ? "varying" : "in";
    const std::string target = es2 ? "gl_FragColor" : "SV_Target0", tex = es2 ? "texture2D" : "texture";
    const bool textured = shader == sc::kSampleGIDebugTextureUVLocalID;
    const bool layout = shader == sc::kSampleGIDebugUVPositionsLocalID;
    std::string s = "#ifdef VERTEX\n" + version;
    s += "uniform highp vec4 hlslcc_mtx4x4quarn_ObjectToWorld[4];\nuniform highp vec4 hlslcc_mtx4x4quarn_MatrixVP[4];\n";
    s += in + " highp vec4 in_POSITION0;\n";
    if (textured)
        s += in + " highp vec2 in_TEXCOORD0;\n" + in + " highp vec2 in_TEXCOORD1;\nuniform highp float _StaticUV1;\n" +
             vout + " highp vec2 vs_TEXCOORD0;\n";
    if (layout)
        s += in + " highp vec2 in_TEXCOORD1;\nuniform highp vec4 quarn_LightmapST;\n"
                  "uniform highp vec4 quarn_DynamicLightmapST;\nuniform highp float _StaticUV1;\n";
    s += "void main()\n{\n";
    if (layout)
        s += "    highp vec4 st = _StaticUV1 > 0.5 ? quarn_LightmapST : quarn_DynamicLightmapST;\n"
             "    highp vec4 p = vec4(in_TEXCOORD1 * st.xy + st.zw, 0.0, 1.0);\n";
    else
        s += "    highp vec4 p = in_POSITION0;\n";
    s += "    highp vec4 w = hlslcc_mtx4x4quarn_ObjectToWorld[0] * p.x + hlslcc_mtx4x4quarn_ObjectToWorld[1] * p.y + "
         "hlslcc_mtx4x4quarn_ObjectToWorld[2] * p.z + hlslcc_mtx4x4quarn_ObjectToWorld[3] * p.w;\n"
         "    gl_Position = hlslcc_mtx4x4quarn_MatrixVP[0] * w.x + hlslcc_mtx4x4quarn_MatrixVP[1] * w.y + "
         "hlslcc_mtx4x4quarn_MatrixVP[2] * w.z + hlslcc_mtx4x4quarn_MatrixVP[3] * w.w;\n";
    if (textured)
        s += "    vs_TEXCOORD0 = _StaticUV1 > 0.5 ? in_TEXCOORD1 : in_TEXCOORD0;\n";
    s += "}\n#endif\n#ifdef FRAGMENT\n" + version + "precision mediump float;\n";
    if (!es2)
        s += "layout(location = 0) out mediump vec4 SV_Target0;\n";
    if (textured)
    {
        s += "uniform mediump sampler2D _MainTex;\nuniform highp vec4 _Decode_HDR;\n" + fin + " highp vec2 vs_TEXCOORD0;\n";
        s += "void main()\n{\n    mediump vec4 c = " + tex + "(_MainTex, vs_TEXCOORD0);\n"
             "    mediump vec3 rgb = _Decode_HDR.x > 0.0 ? c.rgb * (_Decode_HDR.x * pow(c.a, _Decode_HDR.y)) : c.rgb;\n"
             "    " + target + " = vec4(rgb, 1.0);\n}\n#endif\n";
    }
    else
        s += "uniform mediump vec4 _Color;\nvoid main()\n{\n    " + target + " = _Color;\n}\n#endif\n";
    return s;
}

int32_t ProgramType(uint32_t platform)
{
    return sc::SampleShaderProgramType(platform);
}

std::vector<uint8_t> Entry(long long shader, uint32_t platform, bool vertexStage)
{
    const Layout l = LayoutOf(shader);
    sc::SampleEntryWriter e;
    e.U32(kSubProgramBlobMagic);
    e.U32(uint32_t(ProgramType(platform)));
    for (int i = 0; i < 4; ++i)
        e.U32(0);
    e.U32(0);
    e.Str(Source(shader, platform));
    if (vertexStage)
    {
        uint32_t mask = 0;
        for (int32_t c : l.channels)
            mask |= 1u << c;
        e.U32(mask);
        e.U32(uint32_t(l.channels.size()));
        for (int32_t c : l.channels)
        {
            e.U32(uint32_t(c));
            e.U32(uint32_t(c));
        }
        e.U32(1);
        e.Str("$Globals");
        e.U32(uint32_t(128 + 16 * l.vertexVectors.size()));
        e.U32(uint32_t(2 + l.vertexVectors.size()));
        e.Param("quarn_ObjectToWorld", 4, 4, true, 0);
        e.Param("quarn_MatrixVP", 4, 4, true, 64);
        for (size_t i = 0; i < l.vertexVectors.size(); ++i)
        {
            const bool scalar = std::string(l.vertexVectors[i]) == "_StaticUV1";
            e.Param(l.vertexVectors[i], 0, scalar ? 1 : 4, false, uint32_t(128 + 16 * i));
        }
        e.U32(0);
        return e.Bytes();
    }
    e.U32(0);
    e.U32(0);
    e.U32(1);
    e.Str("$Globals");
    e.U32(uint32_t(16 * l.fragmentVectors.size()));
    e.U32(uint32_t(l.fragmentVectors.size()));
    for (size_t i = 0; i < l.fragmentVectors.size(); ++i)
        e.Param(l.fragmentVectors[i], 0, 4, false, uint32_t(16 * i));
    e.U32(uint32_t(l.textures.size()));
    for (size_t t = 0; t < l.textures.size(); ++t)
        e.Texture(l.textures[t], uint32_t(t));
    return e.Bytes();
}

std::vector<uint8_t> ProgramData(long long shader, uint32_t platform)
{
    if (ProgramType(platform) == 0)
        return std::vector<uint8_t>();
    return sc::PackSampleProgramEntries({Entry(shader, platform, true), Entry(shader, platform, false)});
}

SerializedSubProgram SubProgram(long long shader, uint32_t platform, bool vertexStage)
{
    const Layout l = LayoutOf(shader);
    SerializedSubProgram sub;
    sub.m_BlobIndex = vertexStage ? 0u : 1u;
    sub.m_GpuProgramType = ProgramType(platform);
    if (vertexStage)
    {
        for (int32_t c : l.channels)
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
        for (size_t i = 0; i < l.vertexVectors.size(); ++i)
        {
            VectorParameter v;
            v.m_Name = l.vertexVectors[i];
            v.m_Index = int32_t(128 + 16 * i);
            v.m_ArraySize = 1;
            v.m_Dim = std::string(l.vertexVectors[i]) == "_StaticUV1" ? 1 : 4;
            sub.m_VectorParams.push_back(v);
        }
        return sub;
    }
    for (size_t i = 0; i < l.fragmentVectors.size(); ++i)
    {
        VectorParameter v;
        v.m_Name = l.fragmentVectors[i];
        v.m_Index = int32_t(16 * i);
        v.m_ArraySize = 1;
        v.m_Dim = 4;
        sub.m_VectorParams.push_back(v);
    }
    for (size_t t = 0; t < l.textures.size(); ++t)
    {
        TextureParameter p;
        p.m_Name = l.textures[t];
        p.m_Index = int32_t(t);
        p.m_SamplerIndex = -1;
        p.m_Dim = 2;
        sub.m_TextureParams.push_back(p);
    }
    return sub;
}

void FillForm(SerializedShader& form, long long shader, const char* name)
{
    form.m_Name = name;
    if (shader == sc::kSampleGIDebugTextureUVLocalID)
    {
        SerializedProperty texture;
        texture.m_Name = "_MainTex";
        texture.m_Description = "_MainTex";
        texture.m_Type = 4;
        texture.m_DefTexture.m_DefaultName = "white";
        texture.m_DefTexture.m_TexDim = 2;
        form.m_PropInfo.m_Props.push_back(texture);
    }
    else
    {
        SerializedProperty color;
        color.m_Name = "_Color";
        color.m_Description = "Color";
        color.m_Type = 0;
        for (float& v : color.m_DefValue)
            v = 1.0f;
        form.m_PropInfo.m_Props.push_back(color);
    }
    SerializedSubShader sub;
    sub.m_LOD = 100;
    SerializedPass pass;
    pass.m_ProgramMask = (1u << 1) | (1u << 2);
    pass.m_State.zTest.val = 8.0f;
    pass.m_State.zWrite.val = 0.0f;
    pass.m_State.culling.val = 0.0f;
    for (uint32_t platform : kPlatforms)
    {
        pass.m_Programs[1].m_SubPrograms.push_back(SubProgram(shader, platform, true));
        pass.m_Programs[2].m_SubPrograms.push_back(SubProgram(shader, platform, false));
    }
    sub.m_Passes.push_back(pass);
    form.m_SubShaders.push_back(sub);
}

std::string Join(const std::string& folder, const char* name)
{
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}
} // namespace samplegidebugshaders_detail

namespace samplecontent
{
const std::vector<SampleShader>& SampleGIDebugShaders()
{
    static const std::vector<SampleShader> shaders = {{"Unlit/Color", kSampleUnlitColorLocalID},
                                                      {"Hidden/GIDebug/TextureUV", kSampleGIDebugTextureUVLocalID},
                                                      {"Hidden/GIDebug/UV1sAsPositions", kSampleGIDebugUVPositionsLocalID}};
    return shaders;
}

std::string SampleGIDebugSource(long long localID, uint32_t compilerPlatform)
{
    namespace d = samplegidebugshaders_detail;
    return d::ProgramType(compilerPlatform) == 0 ? std::string() : d::Source(localID, compilerPlatform);
}

bool WriteSampleGIDebugShaders(const std::string& dataFolder)
{
    namespace d = samplegidebugshaders_detail;
    const bool ok = WriteSampleShaderFile(d::Join(dataFolder, kSampleGIDebugFile), kSampleGIDebugFile,
                                          SampleGIDebugShaders(), &d::FillForm, &d::ProgramData, nullptr);
    if (!ok)
        WriteLogEntry("The sample's GI debug shaders cannot be written", 0, __FILE__, __LINE__, kLogModeError, 0);
    return ok;
}
} // namespace samplecontent

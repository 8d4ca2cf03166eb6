#include "tools/sample/SampleBlitShaders.h"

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

class BlitEntryWriter
{
public:
    void U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            m_Bytes.push_back(uint8_t(v >> (8 * i)));
    }
    void Str(const std::string& s)
    {
        U32(uint32_t(s.size()));
        m_Bytes.insert(m_Bytes.end(), s.begin(), s.end());
        while (m_Bytes.size() % 4 != 0)
            m_Bytes.push_back(0);
    }
    void Param(const char* name, uint32_t rows, uint32_t dim, bool matrix, uint32_t index)
    {
        Str(name);
        U32(0);
        U32(rows);
        U32(dim);
        U32(matrix ? 1 : 0);
        U32(1);
        U32(index);
    }
    const std::vector<uint8_t>& Bytes() const { return m_Bytes; }

private:
    std::vector<uint8_t> m_Bytes;
};

int32_t ProgramType(uint32_t platform)
{
    return platform == 5 ? 5 : platform == 9 ? 4 : platform == 15 ? 3 : 0;
}

// The texture dimension the fragment stage samples: 5 for the array copy on GLSL ES 3.
uint32_t TextureDimension(long long shader, uint32_t platform)
{
    return shader == kSampleBlitCopyFromArrayLocalID && platform != 5 ? 5u : 2u;
}

std::vector<uint8_t> MakeEntry(long long shader, uint32_t platform, bool vertexStage)
{
    BlitEntryWriter e;
    e.U32(kSubProgramBlobMagic);
    e.U32(uint32_t(ProgramType(platform)));
    for (int i = 0; i < 4; ++i)
        e.U32(0);
    e.U32(0); // no keywords
    e.Str(SampleBlitShaderSource(shader, platform));
    if (vertexStage)
    {
        e.U32((1u << kVertexChannel) | (1u << kTexCoord0Channel));
        e.U32(2);
        for (int32_t c : {kVertexChannel, kTexCoord0Channel})
        {
            e.U32(uint32_t(c));
            e.U32(uint32_t(c));
        }
        e.U32(1);
        e.Str("$Globals");
        e.U32(128);
        e.U32(2);
        e.Param("quarn_ObjectToWorld", 4, 4, true, 0);
        e.Param("quarn_MatrixVP", 4, 4, true, 64);
        e.U32(0);
        return e.Bytes();
    }
    e.U32(0);
    e.U32(0);
    e.U32(1);
    e.Str("$Globals");
    e.U32(16);
    e.U32(1);
    e.Param("_MainTex_ST", 0, 4, false, 0);
    e.U32(1);
    e.Str("_MainTex");
    e.U32(0);
    e.U32(0);
    e.U32(0xFFFFFF00u | TextureDimension(shader, platform)); // no sampler of its own
    return e.Bytes();
}

SerializedSubProgram MakeSubProgram(long long shader, uint32_t platform, bool vertexStage)
{
    SerializedSubProgram sub;
    sub.m_BlobIndex = vertexStage ? 0 : 1;
    sub.m_GpuProgramType = ProgramType(platform);
    if (vertexStage)
    {
        for (int32_t c : {kVertexChannel, kTexCoord0Channel})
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
    VectorParameter st;
    st.m_Name = "_MainTex_ST";
    st.m_Index = 0;
    st.m_ArraySize = 1;
    st.m_Dim = 4;
    sub.m_VectorParams.push_back(st);
    TextureParameter t;
    t.m_Name = "_MainTex";
    t.m_Index = 0;
    t.m_SamplerIndex = -1;
    t.m_Dim = int8_t(TextureDimension(shader, platform));
    sub.m_TextureParams.push_back(t);
    return sub;
}
} // namespace sampleblitshaders_detail

const std::vector<SampleShader>& SampleBlitShaders()
{
    static const std::vector<SampleShader> shaders = {{"Hidden/BlitCopy", kSampleBlitCopyLocalID},
                                                      {"Hidden/BlitCopyDepth", kSampleBlitCopyDepthLocalID},
                                                      {"Hidden/VR/BlitCopyFromTexArray", kSampleBlitCopyFromArrayLocalID},
                                                      {"Sample/Invert Colors", kSampleInvertColorsLocalID}};
    return shaders;
}

bool IsSampleBlitShader(long long localID)
{
    return localID >= kSampleBlitCopyLocalID && localID <= kSampleInvertColorsLocalID;
}

std::string SampleBlitShaderSource(long long localID, uint32_t platform)
{
    namespace d = sampleblitshaders_detail;
    if (d::ProgramType(platform) == 0 || !IsSampleBlitShader(localID))
        return std::string();
    const bool es2 = platform == 5;
    const std::string version = es2 ? "#version 100\n" : platform == 9 ? "#version 300 es\n" : "#version 310 es\n";
    const std::string in = es2 ? "attribute" : "in";
    const std::string vout = es2 ? "varying" : "out";
    const std::string fin = es2 ? "varying" : "in";
    const std::string target = es2 ? "gl_FragColor" : "SV_Target0";
    std::string s = "#ifdef VERTEX\n" + version;
    s += "uniform highp vec4 hlslcc_mtx4x4quarn_ObjectToWorld[4];\n";
    s += "uniform highp vec4 hlslcc_mtx4x4quarn_MatrixVP[4];\n";
    s += in + " highp vec4 in_POSITION0;\n" + in + " highp vec2 in_TEXCOORD0;\n";
    s += vout + " highp vec2 vs_TEXCOORD0;\n";
    s += "void main()\n{\n";
    s += "    highp vec4 world = hlslcc_mtx4x4quarn_ObjectToWorld[0] * in_POSITION0.xxxx + "
         "hlslcc_mtx4x4quarn_ObjectToWorld[1] * in_POSITION0.yyyy + hlslcc_mtx4x4quarn_ObjectToWorld[2] * "
         "in_POSITION0.zzzz + hlslcc_mtx4x4quarn_ObjectToWorld[3];\n"
         "    gl_Position = hlslcc_mtx4x4quarn_MatrixVP[0] * world.xxxx + hlslcc_mtx4x4quarn_MatrixVP[1] * world.yyyy + "
         "hlslcc_mtx4x4quarn_MatrixVP[2] * world.zzzz + hlslcc_mtx4x4quarn_MatrixVP[3] * world.wwww;\n";
    s += "    vs_TEXCOORD0 = in_TEXCOORD0;\n";
    s += "}\n#endif\n";
    s += "#ifdef FRAGMENT\n" + version + "precision highp float;\n";
    const bool array = localID == kSampleBlitCopyFromArrayLocalID && !es2;
    if (array)
        s += "precision highp sampler2DArray;\nuniform highp sampler2DArray _MainTex;\n";
    else
        s += "uniform highp sampler2D _MainTex;\n";
    s += "uniform highp vec4 _MainTex_ST;\n";
    s += fin + " highp vec2 vs_TEXCOORD0;\n";
    if (!es2)
        s += "layout(location = 0) out mediump vec4 SV_Target0;\n";
    s += "void main()\n{\n";
    s += "    highp vec2 uv = vs_TEXCOORD0 * _MainTex_ST.xy + _MainTex_ST.zw;\n";
    const std::string sample = array ? "texture(_MainTex, vec3(uv, 0.0))" : (es2 ? "texture2D" : "texture") +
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

void FillSampleBlitShaderForm(SerializedShader& form, long long shader, const char* name)
{
    namespace d = sampleblitshaders_detail;
    form.m_Name = name;
    SerializedProperty mainTex;
    mainTex.m_Name = "_MainTex";
    mainTex.m_Description = "_MainTex";
    mainTex.m_Type = 4;
    mainTex.m_DefTexture.m_DefaultName = "white";
    mainTex.m_DefTexture.m_TexDim = int32_t(shader == kSampleBlitCopyFromArrayLocalID ? 5 : 2);
    form.m_PropInfo.m_Props.push_back(mainTex);

    SerializedPass pass;
    pass.m_ProgramMask = (1u << 1) | (1u << 2);
    pass.m_State.zTest.val = 8.0f; // always
    pass.m_State.zWrite.val = 0.0f;
    pass.m_State.culling.val = 0.0f;
    for (uint32_t platform : d::kBlitPlatforms)
    {
        pass.m_Programs[1].m_SubPrograms.push_back(d::MakeSubProgram(shader, platform, true));
        pass.m_Programs[2].m_SubPrograms.push_back(d::MakeSubProgram(shader, platform, false));
    }
    SerializedSubShader sub;
    sub.m_LOD = 100;
    sub.m_Tags.tags[GetShaderTagID(core::string("RenderType"))] = GetShaderTagID(core::string("Opaque"));
    sub.m_Passes.push_back(pass);
    form.m_SubShaders.push_back(sub);
}
} // namespace samplecontent

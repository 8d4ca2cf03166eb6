#include "tools/sample/SampleVideoShaders.h"

#include "engine/core/log/Log.h"
#include "engine/graphics/shaders/SerializedShader.h"
#include "engine/graphics/shaders/SubProgramBlob.h"
#include "tools/sample/SampleProgramData.h"

namespace samplevideoshaders_detail
{
const int kPassCount = 8;
const char* const kPassNames[kPassCount] = {"YCbCr_TO_RGB1",
                                            "YCbCrA_TO_RGBAFull",
                                            "YCbCrA_TO_RGBA",
                                            "Flip_RGBA_To_RGBA",
                                            "Flip_RGBASplit_To_RGBA",
                                            "Flip_SemiPlanarYCbCr_To_RGB1",
                                            "Flip_SemiPlanarYCbCrA_To_RGBA",
                                            "Composite_RGBA_TO_RGBA"};
const uint32_t kPlatforms[] = {5, 9, 15};

int32_t ProgramType(uint32_t platform)
{
    return platform == 5 ? 5 : platform == 9 ? 4 : platform == 15 ? 3 : 0;
}

// The textures a pass reads, in unit order.
std::vector<const char*> Textures(int pass)
{
    if (pass <= 2)
        return {"_MainTex", "_SecondTex", "_ThirdTex"};
    if (pass == 5 || pass == 6)
        return {"_MainTex", "_SecondTex"};
    return {"_MainTex"};
}
// The vectors of the fragment stage's "$Globals": the alpha scale, and both texel sizes for the
// three-plane and the semi-planar passes (their chroma position is scaled by the planes' sizes:
// an odd size's chroma is not half the luma).
std::vector<const char*> Vectors(int pass)
{
    if (pass <= 2 || pass == 5 || pass == 6)
        return {"_AlphaParam", "_MainTex_TexelSize", "_SecondTex_TexelSize"};
    return {"_AlphaParam"};
}

std::string Source(int pass, uint32_t platform)
{
    const bool es2 = platform == 5;
    const std::string version = es2 ? "#version 100\n" : platform == 9 ? "#version 300 es\n" : "#version 310 es\n";
    const std::string in = es2 ? "attribute" : "in", vout = es2 ? "varying" : "out", fin = es2 ? "varying" : "in";
    const std::string tex = es2 ? "texture2D" : "texture", target = es2 ? "gl_FragColor" : "SV_Target0";
    std::string s = "#ifdef VERTEX\n" + version;
    s += "uniform highp vec4 hlslcc_mtx4x4quarn_ObjectToWorld[4];\nuniform highp vec4 hlslcc_mtx4x4quarn_MatrixVP[4];\n";
    s += in + " highp vec4 in_POSITION0;\n" + in + " highp vec2 in_TEXCOORD0;\n" + vout + " highp vec2 vs_TEXCOORD0;\n";
    s += "void main()\n{\n"
         "    highp vec4 world = hlslcc_mtx4x4quarn_ObjectToWorld[0] * in_POSITION0.x + hlslcc_mtx4x4quarn_ObjectToWorld[1] * "
         "in_POSITION0.y + hlslcc_mtx4x4quarn_ObjectToWorld[2] * in_POSITION0.z + hlslcc_mtx4x4quarn_ObjectToWorld[3];\n"
         "    gl_Position = hlslcc_mtx4x4quarn_MatrixVP[0] * world.x + hlslcc_mtx4x4quarn_MatrixVP[1] * world.y + "
         "hlslcc_mtx4x4quarn_MatrixVP[2] * world.z + hlslcc_mtx4x4quarn_MatrixVP[3] * world.w;\n"
         "    vs_TEXCOORD0 = in_TEXCOORD0;\n}\n#endif\n";
    s += "#ifdef FRAGMENT\n" + version + "precision highp float;\n";
    s += "uniform highp float _AlphaParam;\n";
    if (pass <= 2 || pass == 5 || pass == 6)
        s += "uniform highp vec4 _MainTex_TexelSize;\nuniform highp vec4 _SecondTex_TexelSize;\n";
    for (const char* t : Textures(pass))
        s += std::string("uniform highp sampler2D ") + t + ";\n";
    s += fin + " highp vec2 vs_TEXCOORD0;\n";
    if (!es2)
        s += "layout(location = 0) out mediump vec4 SV_Target0;\n";
    // Limited-range BT.601 in the CPU converter's integer steps (1/64), on 0..255 values.
    s += "highp vec3 YUVToRGB(highp float y, highp float u, highp float v)\n{\n"
         "    highp vec3 c = vec3(74.0 * y + 102.0 * v - 14240.0, 74.0 * y - 25.0 * u - 52.0 * v + 8672.0, "
         "74.0 * y + 127.0 * u - 17440.0) / 64.0;\n"
         "    return clamp(floor(c), 0.0, 255.0) / 255.0;\n}\n";
    s += "void main()\n{\n    highp vec2 uv = vs_TEXCOORD0;\n";
    const std::string lum = "255.0 * " + tex + "(_MainTex, ";
    switch (pass)
    {
    case 0:
        // Picture pixel (x, y) takes chroma (x / 2, y / 2) whatever the chroma's rounded size: the
        // planes hold their rows bottom-up, so the rows are matched from the picture's top.
        s += "    highp vec2 s = 0.5 * _MainTex_TexelSize.zw * _SecondTex_TexelSize.xy;\n"
             "    highp vec2 k = vec2(uv.x * s.x, 1.0 - (1.0 - uv.y) * s.y);\n"
             "    highp float y = " + lum + "uv).a;\n    highp float u = 255.0 * " + tex + "(_SecondTex, k).a;\n"
             "    highp float v = 255.0 * " + tex + "(_ThirdTex, k).a;\n"
             "    " + target + " = vec4(YUVToRGB(y, u, v), _AlphaParam);\n";
        break;
    case 1:
    case 2:
        s += "    highp vec2 c = vec2(uv.x * 0.5, uv.y);\n    highp vec2 a = vec2(0.5 + uv.x * 0.5, uv.y);\n"
             "    highp vec2 s = 0.5 * _MainTex_TexelSize.zw * _SecondTex_TexelSize.xy;\n"
             "    highp vec2 k = vec2(c.x * s.x, 1.0 - (1.0 - c.y) * s.y);\n"
             "    highp float y = " + lum + "c).a;\n    highp float u = 255.0 * " + tex + "(_SecondTex, k).a;\n"
             "    highp float v = 255.0 * " + tex + "(_ThirdTex, k).a;\n"
             "    highp float alpha = " + tex + "(_MainTex, a).a;\n";
        if (pass == 2)
            s += "    alpha = clamp((alpha * 255.0 - 16.0) / 219.0, 0.0, 1.0);\n";
        s += "    " + target + " = vec4(YUVToRGB(y, u, v), alpha * _AlphaParam);\n";
        break;
    case 3:
        s += "    highp vec4 c = " + tex + "(_MainTex, vec2(uv.x, 1.0 - uv.y));\n    " + target +
             " = vec4(c.rgb, c.a * _AlphaParam);\n";
        break;
    case 4:
        s += "    highp vec4 c = " + tex + "(_MainTex, vec2(uv.x * 0.5, 1.0 - uv.y));\n"
             "    highp float a = " + tex + "(_MainTex, vec2(0.5 + uv.x * 0.5, 1.0 - uv.y)).r;\n    " + target +
             " = vec4(c.rgb, a * _AlphaParam);\n";
        break;
    case 5:
    case 6:
    {
        // Interleaved chroma: U at the even texel, V at the odd one of pair x / 2 of chroma row
        // y / 2, as the three-plane passes take theirs whatever the chroma's rounded size. These
        // planes hold their rows top-down (the pass flips), so rows are matched from texture row 0.
        const bool alpha = pass == 6;
        s += std::string("    highp vec2 f = vec2(") + (alpha ? "uv.x * 0.5" : "uv.x") + ", 1.0 - uv.y);\n";
        s += "    highp float w = _SecondTex_TexelSize.z;\n"
             "    highp float pair = floor(f.x * _MainTex_TexelSize.z * 0.5) * 2.0;\n"
             "    highp float row = f.y * 0.5 * _MainTex_TexelSize.w * _SecondTex_TexelSize.y;\n"
             "    highp float y = " + lum + "f).a;\n"
             "    highp float u = 255.0 * " + tex + "(_SecondTex, vec2((pair + 0.5) / w, row)).a;\n"
             "    highp float v = 255.0 * " + tex + "(_SecondTex, vec2((pair + 1.5) / w, row)).a;\n";
        if (alpha)
            s += "    highp float a = " + tex + "(_MainTex, vec2(0.5 + uv.x * 0.5, 1.0 - uv.y)).a;\n";
        else
            s += "    highp float a = 1.0;\n";
        s += "    " + target + " = vec4(YUVToRGB(y, u, v), a * _AlphaParam);\n";
        break;
    }
    default:
        s += "    highp vec4 c = " + tex + "(_MainTex, uv);\n    " + target + " = vec4(c.rgb, c.a * _AlphaParam);\n";
        break;
    }
    s += "}\n#endif\n";
    return s;
}

std::vector<uint8_t> Entry(int pass, uint32_t platform, bool vertexStage)
{
    samplecontent::SampleEntryWriter e;
    e.U32(kSubProgramBlobMagic);
    e.U32(uint32_t(ProgramType(platform)));
    for (int i = 0; i < 4; ++i)
        e.U32(0);
    e.U32(0);
    e.Str(Source(pass, platform));
    if (vertexStage)
    {
        e.SimpleVertexStage({0, 3});
        return e.Bytes();
    }
    e.U32(0);
    e.U32(0);
    const std::vector<const char*> vectors = Vectors(pass);
    e.U32(1);
    e.Str("$Globals");
    e.U32(uint32_t(16 * vectors.size()));
    e.U32(uint32_t(vectors.size()));
    for (size_t i = 0; i < vectors.size(); ++i)
        e.Param(vectors[i], 0, i == 0 ? 1 : 4, false, uint32_t(16 * i));
    const std::vector<const char*> textures = Textures(pass);
    e.U32(uint32_t(textures.size()));
    for (size_t t = 0; t < textures.size(); ++t)
        e.Texture(textures[t], uint32_t(t));
    return e.Bytes();
}

std::vector<uint8_t> ProgramData(long long shader, uint32_t platform)
{
    if (ProgramType(platform) == 0 || shader != samplecontent::kSampleVideoDecodeShaderLocalID)
        return std::vector<uint8_t>();
    std::vector<std::vector<uint8_t>> entries;
    for (int pass = 0; pass < kPassCount; ++pass)
    {
        entries.push_back(Entry(pass, platform, true));
        entries.push_back(Entry(pass, platform, false));
    }
    return samplecontent::PackSampleProgramEntries(entries);
}

SerializedSubProgram SubProgram(int pass, uint32_t platform, bool vertexStage)
{
    SerializedSubProgram sub;
    sub.m_BlobIndex = uint32_t(2 * pass + (vertexStage ? 0 : 1));
    sub.m_GpuProgramType = ProgramType(platform);
    if (vertexStage)
    {
        sub.m_Channels.Bind(0, 0);
        sub.m_Channels.Bind(3, 3);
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
    const std::vector<const char*> vectors = Vectors(pass);
    for (size_t i = 0; i < vectors.size(); ++i)
    {
        VectorParameter p;
        p.m_Name = vectors[i];
        p.m_Index = int32_t(16 * i);
        p.m_ArraySize = 1;
        p.m_Dim = i == 0 ? 1 : 4;
        sub.m_VectorParams.push_back(p);
    }
    const std::vector<const char*> textures = Textures(pass);
    for (size_t t = 0; t < textures.size(); ++t)
    {
        TextureParameter p;
        p.m_Name = textures[t];
        p.m_Index = int32_t(t);
        p.m_SamplerIndex = -1;
        p.m_Dim = 2;
        sub.m_TextureParams.push_back(p);
    }
    return sub;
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

void FillForm(SerializedShader& form, long long, const char* name)
{
    form.m_Name = name;
    for (const char* t : {"_MainTex", "_SecondTex", "_ThirdTex"})
        form.m_PropInfo.m_Props.push_back(TextureProperty(t));
    SerializedProperty alpha;
    alpha.m_Name = "_AlphaParam";
    alpha.m_Description = "_AlphaParam";
    alpha.m_Type = 2;
    alpha.m_DefValue[0] = 1.0f;
    form.m_PropInfo.m_Props.push_back(alpha);
    SerializedSubShader sub;
    sub.m_LOD = 100;
    for (int p = 0; p < kPassCount; ++p)
    {
        SerializedPass pass;
        pass.m_Name = kPassNames[p];
        pass.m_State.m_Name = kPassNames[p];
        pass.m_ProgramMask = (1u << 1) | (1u << 2);
        pass.m_State.zTest.val = 8.0f;
        pass.m_State.zWrite.val = 0.0f;
        pass.m_State.culling.val = 0.0f;
        if (p == kPassCount - 1)
        {
            // The composite blends over what the camera drew.
            pass.m_State.rtBlend[0].srcBlend.val = 5.0f;
            pass.m_State.rtBlend[0].destBlend.val = 10.0f;
        }
        for (uint32_t platform : kPlatforms)
        {
            pass.m_Programs[1].m_SubPrograms.push_back(SubProgram(p, platform, true));
            pass.m_Programs[2].m_SubPrograms.push_back(SubProgram(p, platform, false));
        }
        sub.m_Passes.push_back(pass);
    }
    form.m_SubShaders.push_back(sub);
}

std::string Join(const std::string& folder, const char* name)
{
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}
} // namespace samplevideoshaders_detail

namespace samplecontent
{
const std::vector<SampleShader>& SampleVideoShaders()
{
    static const std::vector<SampleShader> shaders = {{"Hidden/VideoDecode", kSampleVideoDecodeShaderLocalID}};
    return shaders;
}

std::string SampleVideoDecodeSource(int pass, uint32_t compilerPlatform)
{
    namespace d = samplevideoshaders_detail;
    if (d::ProgramType(compilerPlatform) == 0 || pass < 0 || pass >= d::kPassCount)
        return std::string();
    return d::Source(pass, compilerPlatform);
}

bool WriteSampleVideoShaders(const std::string& dataFolder)
{
    namespace d = samplevideoshaders_detail;
    const bool ok = WriteSampleShaderFile(d::Join(dataFolder, kSampleVideoFile), kSampleVideoFile, SampleVideoShaders(),
                                          &d::FillForm, &d::ProgramData, nullptr);
    if (!ok)
        WriteLogEntry("The sample's video decode shader cannot be written", 0, __FILE__, __LINE__, kLogModeError, 0);
    return ok;
}
} // namespace samplecontent

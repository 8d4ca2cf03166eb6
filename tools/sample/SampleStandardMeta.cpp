#include "tools/sample/SampleStandardMeta.h"

#include "engine/graphics/shaders/SerializedShader.h"
#include "engine/graphics/shaders/ShaderTags.h"
#include "engine/graphics/shaders/SubProgramBlob.h"
#include "tools/sample/SampleProgramData.h"
#include "tools/sample/SampleShaders.h"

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

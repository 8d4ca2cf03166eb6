#include "tools/sample/SampleGIShowcase.h"

#include "engine/core/log/Log.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/core/math/Vector3f.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/renderer/LightmapSettings.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/SerializedShader.h"
#include "engine/graphics/shaders/ShaderTags.h"
#include "engine/graphics/shaders/SubProgramBlob.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/transform/Transform.h"
#include "tools/sample/SampleDisplayCube.h"
#include "tools/sample/SampleGI.h"
#include "tools/sample/SampleProgramData.h"
#include "tools/sample/SampleStandardMeta.h"

namespace samplegishowcase_detail
{
namespace sc = samplecontent;
const uint32_t kPlatforms[] = {5, 9, 15};

std::string Join(const std::string& folder, const char* name)
{
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::vector<uint8_t> Entry(uint32_t platform, bool vertexStage)
{
    sc::SampleEntryWriter e;
    e.U32(kSubProgramBlobMagic);
    e.U32(uint32_t(sc::SampleShaderProgramType(platform)));
    for (int i = 0; i < 4; ++i)
        e.U32(0);
    e.U32(0);
    e.Str(sc::SampleGILitSource(platform));
    if (vertexStage)
    {
        e.U32((1u << 0) | (1u << 4));
        e.U32(2);
        for (uint32_t c : {0u, 4u})
        {
            e.U32(c);
            e.U32(c);
        }
        e.U32(1);
        e.Str("$Globals");
        e.U32(144);
        e.U32(3);
        e.Param("quarn_ObjectToWorld", 4, 4, true, 0);
        e.Param("quarn_MatrixVP", 4, 4, true, 64);
        e.Param("quarn_DynamicLightmapST", 0, 4, false, 128);
        e.U32(0);
        return e.Bytes();
    }
    e.U32(0);
    e.U32(0);
    e.U32(1);
    e.Str("$Globals");
    e.U32(32);
    e.U32(2);
    e.Param("_Color", 0, 4, false, 0);
    e.Param("quarn_DynamicLightmap_HDR", 0, 4, false, 16);
    e.U32(1);
    e.Texture("quarn_DynamicLightmap", 0);
    return e.Bytes();
}

std::vector<uint8_t> ProgramData(long long, uint32_t platform)
{
    if (sc::SampleShaderProgramType(platform) == 0)
        return std::vector<uint8_t>();
    // The lit pass, then the GI meta pass.
    return sc::PackSampleProgramEntries({Entry(platform, true), Entry(platform, false),
                                         sc::MakeSampleStandardMetaEntry(platform, true),
                                         sc::MakeSampleStandardMetaEntry(platform, false)});
}

SerializedSubProgram SubProgram(uint32_t platform, bool vertexStage)
{
    SerializedSubProgram sub;
    sub.m_BlobIndex = vertexStage ? 0u : 1u;
    sub.m_GpuProgramType = sc::SampleShaderProgramType(platform);
    if (vertexStage)
    {
        sub.m_Channels.Bind(0, 0);
        sub.m_Channels.Bind(4, 4);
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
        VectorParameter st;
        st.m_Name = "quarn_DynamicLightmapST";
        st.m_Index = 128;
        st.m_ArraySize = 1;
        st.m_Dim = 4;
        sub.m_VectorParams.push_back(st);
        return sub;
    }
    VectorParameter color;
    color.m_Name = "_Color";
    color.m_ArraySize = 1;
    color.m_Dim = 4;
    sub.m_VectorParams.push_back(color);
    VectorParameter decode = color;
    decode.m_Name = "quarn_DynamicLightmap_HDR";
    decode.m_Index = 16;
    sub.m_VectorParams.push_back(decode);
    TextureParameter lightmap;
    lightmap.m_Name = "quarn_DynamicLightmap";
    lightmap.m_SamplerIndex = -1;
    lightmap.m_Dim = 2;
    sub.m_TextureParams.push_back(lightmap);
    return sub;
}

void FillForm(SerializedShader& form, long long, const char* name)
{
    form.m_Name = name;
    SerializedProperty color;
    color.m_Name = "_Color";
    color.m_Description = "Color";
    color.m_Type = 0;
    for (float& v : color.m_DefValue)
        v = 1.0f;
    form.m_PropInfo.m_Props.push_back(color);
    SerializedProperty emission;
    emission.m_Name = "_EmissionColor";
    emission.m_Description = "Emission";
    emission.m_Type = 0;
    form.m_PropInfo.m_Props.push_back(emission);
    SerializedSubShader sub;
    sub.m_LOD = 100;
    sub.m_Tags.tags[GetShaderTagID(core::string("RenderType"))] = GetShaderTagID(core::string("Opaque"));
    SerializedPass pass;
    pass.m_Name = "FORWARD";
    pass.m_ProgramMask = (1u << 1) | (1u << 2);
    pass.m_State.zTest.val = 4.0f;
    pass.m_State.zWrite.val = 1.0f;
    pass.m_State.culling.val = 0.0f; // the quads are seen from either side
    pass.m_Tags.tags[GetShaderTagID(core::string("LightMode"))] = GetShaderTagID(core::string("ForwardBase"));
    for (uint32_t platform : kPlatforms)
    {
        pass.m_Programs[1].m_SubPrograms.push_back(SubProgram(platform, true));
        pass.m_Programs[2].m_SubPrograms.push_back(SubProgram(platform, false));
    }
    sub.m_Passes.push_back(pass);
    sub.m_Passes.push_back(sc::MakeSampleStandardMetaPass(2, kPlatforms, sizeof(kPlatforms) / sizeof(kPlatforms[0])));
    form.m_SubShaders.push_back(sub);
}

bool AddObjects(const char* streamPath, std::vector<std::pair<long long, Object*>>& owned)
{
    PersistentManager& pm = GetPersistentManager();
    const int32_t shaderID = pm.GetInstanceIDFromPathAndLocalID(streamPath, sc::kSampleGILitShaderLocalID);
    Mesh* mesh = static_cast<Mesh*>(Object::Produce(&TypeStorage::Mesh,
                                                    pm.GetInstanceIDFromPathAndLocalID(streamPath, sc::kSampleGIQuadMeshLocalID),
                                                    kMemBaseObject, kCreateObjectDefault));
    if (mesh == nullptr)
        return false;
    owned.emplace_back(sc::kSampleGIQuadMeshLocalID, mesh);
    mesh->SetName("GI Quad");
    // A unit quad in the x/y plane; both UV sets run over it (the second is its real-time
    // lightmap layout inside its block of the system).
    const Vector3f v[4] = {Vector3f(-0.5f, -0.5f, 0), Vector3f(0.5f, -0.5f, 0), Vector3f(0.5f, 0.5f, 0),
                           Vector3f(-0.5f, 0.5f, 0)};
    const Vector3f n[4] = {Vector3f(0, 0, -1), Vector3f(0, 0, -1), Vector3f(0, 0, -1), Vector3f(0, 0, -1)};
    const float uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    mesh->SetVertices(v, 4);
    mesh->SetNormals(n, 4);
    mesh->SetUVs(0, uv, 2, 4);
    mesh->SetUVs(1, uv, 2, 4);
    const int32_t tris[6] = {0, 2, 1, 0, 3, 2};
    mesh->SetIndicesFrom32(tris, 6, 0, kMeshTopologyTriangles, true);
    mesh->RecalculateBounds();
    const struct
    {
        long long id;
        const char* name;
        const float* colour;
    } materials[2] = {{sc::kSampleGIRedMaterialLocalID, "GI Red Floor", sc::kSampleGIRed},
                      {sc::kSampleGIWhiteMaterialLocalID, "GI White Panel", sc::kSampleGIWhite}};
    for (const auto& m : materials)
    {
        Material* material = static_cast<Material*>(Object::Produce(
            &TypeStorage::Material, pm.GetInstanceIDFromPathAndLocalID(streamPath, m.id), kMemBaseObject,
            kCreateObjectDefault));
        if (material == nullptr)
            return false;
        owned.emplace_back(m.id, material);
        material->Reset();
        material->SetName(m.name);
        material->SetShaderReference(shaderID);
        material->GetSavedProperties().InsertColor(FastPropertyName::FromName("_Color"),
                                                   Vector4f(m.colour[0], m.colour[1], m.colour[2], m.colour[3]));
    }
    return true;
}
} // namespace samplegishowcase_detail

namespace samplecontent
{
const std::vector<SampleShader>& SampleGIShowcaseShaders()
{
    static const std::vector<SampleShader> shaders = {{"Sample/GI Lit", kSampleGILitShaderLocalID}};
    return shaders;
}

std::string SampleGILitSource(uint32_t platform)
{
    if (SampleShaderProgramType(platform) == 0)
        return std::string();
    const bool es2 = platform == 5;
    const std::string version = es2 ? "#version 100\n" : platform == 9 ? "#version 300 es\n" : "#version 310 es\n";
    const std::string in = es2 ? "attribute" : "in", vout = es2 ? "varying" : "out", fin = es2 ? "varying" : "in";
    std::string s = "#ifdef VERTEX\n" + version;
    s += "uniform highp vec4 hlslcc_mtx4x4quarn_ObjectToWorld[4];\nuniform highp vec4 hlslcc_mtx4x4quarn_MatrixVP[4];\n"
         "uniform highp vec4 quarn_DynamicLightmapST;\n";
    s += in + " highp vec4 in_POSITION0;\n" + in + " highp vec2 in_TEXCOORD1;\n" + vout + " highp vec2 vs_TEXCOORD1;\n";
    s += "void main()\n{\n"
         "    highp vec4 w = hlslcc_mtx4x4quarn_ObjectToWorld[0] * in_POSITION0.x + hlslcc_mtx4x4quarn_ObjectToWorld[1] * "
         "in_POSITION0.y + hlslcc_mtx4x4quarn_ObjectToWorld[2] * in_POSITION0.z + hlslcc_mtx4x4quarn_ObjectToWorld[3];\n"
         "    gl_Position = hlslcc_mtx4x4quarn_MatrixVP[0] * w.x + hlslcc_mtx4x4quarn_MatrixVP[1] * w.y + "
         "hlslcc_mtx4x4quarn_MatrixVP[2] * w.z + hlslcc_mtx4x4quarn_MatrixVP[3] * w.w;\n"
         "    vs_TEXCOORD1 = in_TEXCOORD1 * quarn_DynamicLightmapST.xy + quarn_DynamicLightmapST.zw;\n"
         "}\n#endif\n";
    s += "#ifdef FRAGMENT\n" + version + "precision mediump float;\n";
    s += "uniform mediump vec4 _Color;\nuniform mediump vec4 quarn_DynamicLightmap_HDR;\n"
         "uniform highp sampler2D quarn_DynamicLightmap;\n" + fin + " highp vec2 vs_TEXCOORD1;\n";
    if (!es2)
        s += "layout(location = 0) out mediump vec4 SV_Target0;\n";
    // A little flat light so the unlit side shows, plus the solved indirect and direct light. The
    // real-time lightmap is RGB9e5 where the device has it (read as it is: x of the decode 0 or
    // less) and RGBM otherwise (its colour times x * alpha^y), as the GI debug view decodes it.
    s += std::string("void main()\n{\n    mediump vec4 t = ") + (es2 ? "texture2D" : "texture") +
         "(quarn_DynamicLightmap, vs_TEXCOORD1);\n"
         "    mediump vec3 gi = quarn_DynamicLightmap_HDR.x > 0.0 ? t.rgb * (quarn_DynamicLightmap_HDR.x * "
         "pow(t.a, quarn_DynamicLightmap_HDR.y)) : t.rgb;\n"
         "    " + (es2 ? "gl_FragColor" : "SV_Target0") + " = vec4(_Color.rgb * (0.15 + 0.5 * gi), 1.0);\n}\n#endif\n";
    return s;
}

bool WriteSampleGIShowcaseAssets(const std::string& dataFolder)
{
    namespace d = samplegishowcase_detail;
    if (!FastPropertyName::IsInitialized())
        return false;
    const bool ok = WriteSampleShaderFile(d::Join(dataFolder, kSampleGIShowcaseFile), kSampleGIShowcaseFile,
                                          SampleGIShowcaseShaders(), &d::FillForm, &d::ProgramData, &d::AddObjects);
    if (!ok)
        WriteLogEntry("The sample's GI showcase assets cannot be written", 0, __FILE__, __LINE__, kLogModeError, 0);
    return ok;
}

bool AddSampleGIShowcase(MadeObjects& level, SerializedFileWriter& writer, int32_t lightmapSettingsID)
{
    Object* found = FindObjectInInstanceIDMap(lightmapSettingsID);
    if (found == nullptr || !found->IsDerivedFrom(&TypeStorage::LightmapSettings))
        return false;
    EnlightenSceneMapping& mapping = static_cast<LightmapSettings*>(found)->GetEnlightenSceneMapping();
    if (mapping.m_Systems.empty())
        return false;
    // The floor is the system's lower quad (x 0..3 of its 8 x 4 output), the panel the one facing
    // it (x 4..7); the system's block is the lower half of the 8 x 8 atlas.
    const struct
    {
        long long first;
        const char* name;
        long long material;
        Vector3f position;
        Quaternionf rotation;
        Vector3f scale;
        float offset;
    } parts[2] = {
        {kSampleGIFloorLocalID, kSampleGIFloorName, kSampleGIRedMaterialLocalID, Vector3f(0.0f, -0.3f, -6.0f),
         Quaternionf(0.7071068f, 0.0f, 0.0f, 0.7071068f), Vector3f(3.2f, 2.4f, 1.0f), 0.0f},
        {kSampleGIPanelLocalID, kSampleGIPanelName, kSampleGIWhiteMaterialLocalID, Vector3f(0.0f, 0.9f, -4.8f),
         Quaternionf(0.0f, 0.0f, 0.0f, 1.0f), Vector3f(3.2f, 2.4f, 1.0f), 0.5f},
    };
    EnlightenSystemInformation& system = mapping.m_Systems[0];
    system.rendererIndex = uint32_t(mapping.m_Renderers.size());
    system.rendererSize = 2;
    for (const auto& p : parts)
    {
        const MeshObject made = AddMeshObject(level, writer, p.first, p.name, kSampleGIShowcaseFile,
                                              kSampleGIQuadMeshLocalID, kSampleGIShowcaseFile, p.material);
        if (made.renderer == nullptr)
            return false;
        made.transform->SetLocalPosition(p.position);
        made.transform->SetLocalRotation(p.rotation);
        made.transform->SetLocalScale(p.scale);
        made.transform->GetGameObject().SetLayerInternal(kSampleGILayer);
        made.renderer->SetShadowCastingBits(0);
        made.renderer->SetReceiveShadows(false);
        made.renderer->SetLightmapIndex(0, 1);
        made.renderer->SetLightmapScaleOffset(Vector4f(0.5f, 0.5f, p.offset, 0.0f), 1);
        EnlightenRendererInformation record;
        record.renderer = made.renderer->GetInstanceID();
        record.dynamicLightmapSTInSystem = Vector4f(0.5f, 1.0f, p.offset, 0.0f);
        record.systemId = 0;
        // The GI data's material ids of the renderer's quad (its animated emission finds them).
        record.instanceHash = p.first == kSampleGIFloorLocalID ? SampleGIFloorInstanceHash() : SampleGICeilingInstanceHash();
        mapping.m_Renderers.push_back(record);
    }
    mapping.RebuildRendererMap();
    return true;
}
} // namespace samplecontent

#include "tools/sample/SampleBillboard.h"

#include <cstdint>
#include <utility>
#include <vector>
#include "engine/core/log/Log.h"
#include "engine/graphics/billboards/BillboardAsset.h"
#include "engine/graphics/billboards/BillboardRenderer.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/SerializedShader.h"
#include "engine/graphics/shaders/SubProgramBlob.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/transform/Transform.h"
#include "tools/content/SerializedFileWriter.h"
#include "tools/sample/SampleContent.h"
#include "tools/sample/SampleProgramData.h"
#include "tools/sample/SampleShaders.h"

namespace samplecontent
{
namespace samplebillboard_detail
{
const uint32_t kBillboardPlatforms[] = {5, 9, 15};
// The geometry writer's channels: position, the asset vertex, the billboard vector.
const int32_t kBillboardChannels[3] = {0, 3, 4};
// The vertex stage's values: offsets in its value block.
const struct
{
    const char* name;
    uint32_t offset;
} kBillboardVertexVectors[2] = {{"quarn_BillboardTangent", 64}, {"quarn_BillboardSize", 80}};


int32_t BillboardProgramType(uint32_t platform)
{
    return platform == 5 ? 5 : platform == 9 ? 4 : platform == 15 ? 3 : 0;
}

std::string BillboardShaderSource(uint32_t platform)
{
    const bool es2 = platform == 5;
    const std::string version = es2 ? "#version 100\n" : platform == 9 ? "#version 300 es\n" : "#version 310 es\n";
    const std::string in = es2 ? "attribute" : "in";
    const std::string target = es2 ? "gl_FragColor" : "SV_Target0";
    std::string s = "#ifdef VERTEX\n" + version;
    s += "uniform highp vec4 hlslcc_mtx4x4quarn_MatrixVP[4];\n"
         "uniform highp vec4 quarn_BillboardTangent;\n"
         "uniform highp vec4 quarn_BillboardSize;\n";
    s += in + " highp vec4 in_POSITION0;\n" + in + " highp vec2 in_TEXCOORD0;\n" + in + " highp vec4 in_TEXCOORD1;\n";
    s += "void main()\n{\n";
    // The cut-out's x spans the width centred on the position, its y the height above the
    // bottom; both scaled by the billboard vector's world scales.
    s += "    highp float across = (in_TEXCOORD0.x - 0.5) * quarn_BillboardSize.x * in_TEXCOORD1.x;\n"
         "    highp float up = (in_TEXCOORD0.y * quarn_BillboardSize.y + quarn_BillboardSize.z) * in_TEXCOORD1.y;\n"
         "    highp vec3 world = in_POSITION0.xyz + quarn_BillboardTangent.xyz * across + vec3(0.0, up, 0.0);\n"
         "    gl_Position = hlslcc_mtx4x4quarn_MatrixVP[0] * world.xxxx + hlslcc_mtx4x4quarn_MatrixVP[1] * world.yyyy + "
         "hlslcc_mtx4x4quarn_MatrixVP[2] * world.zzzz + hlslcc_mtx4x4quarn_MatrixVP[3];\n";
    s += "}\n#endif\n";
    s += "#ifdef FRAGMENT\n" + version + "precision mediump float;\nuniform mediump vec4 _Color;\n";
    if (!es2)
        s += "layout(location = 0) out mediump vec4 SV_Target0;\n";
    s += "void main()\n{\n    " + target + " = _Color;\n}\n#endif\n";
    return s;
}

std::vector<uint8_t> MakeBillboardEntry(uint32_t platform, bool vertexStage)
{
    SampleEntryWriter e;
    e.U32(kSubProgramBlobMagic);
    e.U32(uint32_t(BillboardProgramType(platform)));
    for (int i = 0; i < 4; ++i)
        e.U32(0);
    e.U32(0); // no keywords
    e.Str(BillboardShaderSource(platform));
    if (vertexStage)
    {
        uint32_t mask = 0;
        for (int32_t c : kBillboardChannels)
            mask |= 1u << c;
        e.U32(mask);
        e.U32(3);
        for (int32_t c : kBillboardChannels)
        {
            e.U32(uint32_t(c));
            e.U32(uint32_t(c));
        }
        e.U32(1);
        e.Str("$Globals");
        e.U32(96);
        e.U32(3);
        e.Param("quarn_MatrixVP", 4, 4, true, 0);
        for (const auto& v : kBillboardVertexVectors)
            e.Param(v.name, 0, 4, false, v.offset);
        e.U32(0);
        return e.Bytes();
    }
    e.U32(0);
    e.U32(0);
    e.U32(1);
    e.Str("$Globals");
    e.U32(16);
    e.U32(1);
    e.Param("_Color", 0, 4, false, 0);
    e.U32(0);
    return e.Bytes();
}

std::vector<uint8_t> MakeBillboardProgramData(long long, uint32_t platform)
{
    if (BillboardProgramType(platform) == 0)
        return std::vector<uint8_t>();
    const std::vector<uint8_t> entries[2] = {MakeBillboardEntry(platform, true), MakeBillboardEntry(platform, false)};
    return PackSampleProgramEntries({entries[0], entries[1]});
}

SerializedSubProgram MakeBillboardSubProgram(uint32_t platform, bool vertexStage)
{
    SerializedSubProgram sub;
    sub.m_BlobIndex = vertexStage ? 0 : 1;
    sub.m_GpuProgramType = BillboardProgramType(platform);
    VectorParameter p;
    p.m_ArraySize = 1;
    p.m_Dim = 4;
    if (vertexStage)
    {
        for (int32_t c : kBillboardChannels)
            sub.m_Channels.Bind(c, c);
        MatrixParameter m;
        m.m_Name = "quarn_MatrixVP";
        m.m_Index = 0;
        m.m_ArraySize = 1;
        m.m_RowCount = 4;
        sub.m_MatrixParams.push_back(m);
        for (const auto& v : kBillboardVertexVectors)
        {
            p.m_Name = v.name;
            p.m_Index = int32_t(v.offset);
            sub.m_VectorParams.push_back(p);
        }
        return sub;
    }
    p.m_Name = "_Color";
    p.m_Index = 0;
    sub.m_VectorParams.push_back(p);
    return sub;
}

void FillBillboardShaderForm(SerializedShader& form, long long, const char* name)
{
    form.m_Name = name;
    SerializedProperty color;
    color.m_Name = "_Color";
    color.m_Description = "Color";
    color.m_Type = 0;
    for (float& v : color.m_DefValue)
        v = 1.0f;
    form.m_PropInfo.m_Props.push_back(color);
    SerializedPass pass;
    pass.m_ProgramMask = (1u << 1) | (1u << 2);
    // The shader turns the cut-out towards the camera: its winding depends on the tangent's side.
    pass.m_State.culling.val = 0.0f;
    for (uint32_t platform : kBillboardPlatforms)
    {
        pass.m_Programs[1].m_SubPrograms.push_back(MakeBillboardSubProgram(platform, true));
        pass.m_Programs[2].m_SubPrograms.push_back(MakeBillboardSubProgram(platform, false));
    }
    SerializedSubShader sub;
    sub.m_LOD = 100;
    sub.m_Passes.push_back(pass);
    form.m_SubShaders.push_back(sub);
}

// The material and the billboard asset beside the shader.
bool AddBillboardObjects(const char* streamPath, std::vector<std::pair<long long, Object*>>& owned)
{
    PersistentManager& pm = GetPersistentManager();
    const int32_t shaderID = pm.GetInstanceIDFromPathAndLocalID(streamPath, kSampleBillboardShaderLocalID);
    const int32_t materialID = pm.GetInstanceIDFromPathAndLocalID(streamPath, kSampleBillboardMaterialLocalID);
    const int32_t assetID = pm.GetInstanceIDFromPathAndLocalID(streamPath, kSampleBillboardAssetLocalID);
    auto* material = static_cast<Material*>(
        Object::Produce(&TypeStorage::Material, materialID, kMemBaseObject, kCreateObjectDefault));
    auto* asset = static_cast<BillboardAsset*>(
        Object::Produce(&TypeStorage::BillboardAsset, assetID, kMemBaseObject, kCreateObjectDefault));
    if (material != nullptr)
        owned.emplace_back(kSampleBillboardMaterialLocalID, material);
    if (asset != nullptr)
        owned.emplace_back(kSampleBillboardAssetLocalID, asset);
    if (material == nullptr || asset == nullptr)
        return false;
    material->Reset();
    material->SetName("Sample Billboard");
    material->SetShaderReference(shaderID);
    material->GetSavedProperties().InsertColor(FastPropertyName::FromName("_Color"),
                                               Vector4f(kSampleBillboardColor[0], kSampleBillboardColor[1],
                                                        kSampleBillboardColor[2], kSampleBillboardColor[3]));
    asset->Reset();
    asset->SetName("SampleBillboard");
    asset->SetMaterialID(materialID);
    BillboardData& data = asset->GetWritableData();
    data.width = kSampleBillboardSide;
    data.height = kSampleBillboardSide;
    data.bottom = -0.5f * kSampleBillboardSide;
    data.imageTexCoords.clear();
    data.imageTexCoords.push_back(Vector4f(0, 0, 1, 1));
    data.vertices.clear();
    for (const Vector2f& v : {Vector2f(0, 0), Vector2f(1, 0), Vector2f(1, 1), Vector2f(0, 1)})
        data.vertices.push_back(v);
    data.indices.clear();
    for (uint16_t i : {0, 1, 2, 0, 2, 3})
        data.indices.push_back(i);
    return true;
}

std::string JoinBillboardPath(const std::string& folder, const char* name)
{
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}
} // namespace samplebillboard_detail

bool WriteSampleBillboardAssets(const std::string& dataFolder)
{
    namespace d = samplebillboard_detail;
    if (!FastPropertyName::IsInitialized())
        return false;
    static const std::vector<SampleShader> shaders = {{"Sample/Billboard", kSampleBillboardShaderLocalID}};
    const bool ok = WriteSampleShaderFile(d::JoinBillboardPath(dataFolder, kSampleBillboardFile), kSampleBillboardFile,
                                          shaders, &d::FillBillboardShaderForm, &d::MakeBillboardProgramData,
                                          &d::AddBillboardObjects);
    if (!ok)
        WriteLogEntry("The sample billboard's shader, material and asset cannot be written", 0, __FILE__, __LINE__,
                      kLogModeError, 0);
    return ok;
}

bool AddSampleBillboard(MadeObjects& level, SerializedFileWriter& writer)
{
    auto* renderer = static_cast<BillboardRenderer*>(level.Make(&TypeStorage::BillboardRenderer, kBillboardRendererLocalID));
    if (renderer == nullptr)
        return true;
    auto* go = static_cast<GameObject*>(level.Make(&TypeStorage::GameObject, kBillboardObjectLocalID));
    auto* transform = static_cast<Transform*>(level.Make(&TypeStorage::Transform, kBillboardTransformLocalID));
    if (go == nullptr || transform == nullptr)
        return false;
    go->SetName(kBillboardObjectName);
    go->SetSelfActive(true);
    go->AddComponentInternal(transform);
    transform->SetLocalPosition(Vector3f(kSampleBillboardCentre[0], kSampleBillboardCentre[1], kSampleBillboardCentre[2]));
    go->AddComponentInternal(renderer);
    renderer->SetBillboard(GetPersistentManager().GetInstanceIDFromPathAndLocalID(kSampleBillboardFile,
                                                                                  kSampleBillboardAssetLocalID));
    writer.AddObject(kBillboardObjectLocalID, *go);
    writer.AddObject(kBillboardTransformLocalID, *transform);
    writer.AddObject(kBillboardRendererLocalID, *renderer);
    return true;
}
} // namespace samplecontent

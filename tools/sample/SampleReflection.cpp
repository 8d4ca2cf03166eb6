#include "tools/sample/SampleReflection.h"
#include "tools/sample/SampleTerrain.h"

#include <cstdint>
#include <utility>
#include <vector>
#include "engine/core/log/Log.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/SerializedShader.h"
#include "engine/graphics/shaders/SubProgramBlob.h"
#include "engine/lighting/LightProbeProxyVolume.h"
#include "engine/lighting/ReflectionProbe.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/transform/Transform.h"
#include "tools/content/SerializedFileWriter.h"
#include "tools/sample/SampleContent.h"
#include "tools/sample/SampleProgramData.h"
#include "tools/sample/SampleDisplayCube.h"
#include "tools/sample/SampleShaders.h"

namespace samplecontent
{
namespace samplereflection_detail
{
const uint32_t kReflectionPlatforms[] = {5, 9, 15};
// Mesh channels the three shaders read: position and normal.
const int32_t kReflectionChannels[2] = {0, 1};

struct NamedOffset
{
    const char* name;
    uint32_t offset;
    bool matrix;
};
// The fragment stage's values per shader, offsets in its value block.
const NamedOffset kReflectiveFragment[] = {{"_Color", 0, false}, {"_WorldSpaceCameraPos", 16, false}};
const NamedOffset kFlatFragment[] = {{"_Color", 0, false}};
const NamedOffset kVolumeFragment[] = {{"_Color", 0, false},
                                       {"quarn_SHAr", 16, false},
                                       {"quarn_SHAg", 32, false},
                                       {"quarn_SHAb", 48, false},
                                       {"quarn_ProbeVolumeMin", 64, false},
                                       {"quarn_ProbeVolumeSizeInv", 80, false},
                                       {"quarn_ProbeVolumeParams", 96, false},
                                       {"quarn_ProbeVolumeWorldToObject", 112, true}};

int32_t ReflectionProgramType(uint32_t platform)
{
    return platform == 5 ? 5 : platform == 9 ? 4 : platform == 15 ? 3 : 0;
}

void FragmentValues(long long shader, const NamedOffset*& values, size_t& count)
{
    if (shader == kSampleReflectiveShaderLocalID)
    {
        values = kReflectiveFragment;
        count = sizeof(kReflectiveFragment) / sizeof(kReflectiveFragment[0]);
    }
    else if (shader == kSampleProbeVolumeShaderLocalID)
    {
        values = kVolumeFragment;
        count = sizeof(kVolumeFragment) / sizeof(kVolumeFragment[0]);
    }
    else
    {
        values = kFlatFragment;
        count = 1;
    }
}

// The texture the fragment stage samples, with its dimension (0: none).
const char* FragmentTexture(long long shader, uint32_t platform, uint32_t& dimension)
{
    dimension = 0;
    if (shader == kSampleReflectiveShaderLocalID)
    {
        dimension = 4; // cube
        return "quarn_SpecCube0";
    }
    if (shader == kSampleProbeVolumeShaderLocalID && platform != 5)
    {
        dimension = 3;
        return "quarn_ProbeVolumeSH";
    }
    return nullptr;
}

std::string ReflectionShaderSource(long long shader, uint32_t platform)
{
    const bool es2 = platform == 5;
    const std::string version = es2 ? "#version 100\n" : platform == 9 ? "#version 300 es\n" : "#version 310 es\n";
    const std::string in = es2 ? "attribute" : "in";
    const std::string vout = es2 ? "varying" : "out";
    const std::string fin = es2 ? "varying" : "in";
    const std::string target = es2 ? "gl_FragColor" : "SV_Target0";
    std::string s = "#ifdef VERTEX\n" + version;
    s += "uniform highp vec4 hlslcc_mtx4x4quarn_ObjectToWorld[4];\nuniform highp vec4 hlslcc_mtx4x4quarn_MatrixVP[4];\n";
    s += in + " highp vec4 in_POSITION0;\n" + in + " highp vec3 in_NORMAL0;\n";
    s += vout + " highp vec3 vs_WORLD;\n" + vout + " highp vec3 vs_NORMAL0;\n";
    s += "void main()\n{\n"
         "    highp vec4 world = hlslcc_mtx4x4quarn_ObjectToWorld[0] * in_POSITION0.xxxx + "
         "hlslcc_mtx4x4quarn_ObjectToWorld[1] * in_POSITION0.yyyy + hlslcc_mtx4x4quarn_ObjectToWorld[2] * "
         "in_POSITION0.zzzz + hlslcc_mtx4x4quarn_ObjectToWorld[3];\n"
         "    vs_WORLD = world.xyz;\n"
         "    vs_NORMAL0 = mat3(hlslcc_mtx4x4quarn_ObjectToWorld[0].xyz, hlslcc_mtx4x4quarn_ObjectToWorld[1].xyz, "
         "hlslcc_mtx4x4quarn_ObjectToWorld[2].xyz) * in_NORMAL0;\n"
         "    gl_Position = hlslcc_mtx4x4quarn_MatrixVP[0] * world.xxxx + hlslcc_mtx4x4quarn_MatrixVP[1] * world.yyyy + "
         "hlslcc_mtx4x4quarn_MatrixVP[2] * world.zzzz + hlslcc_mtx4x4quarn_MatrixVP[3];\n"
         "}\n#endif\n";
    s += "#ifdef FRAGMENT\n" + version + "precision highp float;\nuniform mediump vec4 _Color;\n";
    if (!es2)
        s += "layout(location = 0) out mediump vec4 SV_Target0;\n";
    s += fin + " highp vec3 vs_WORLD;\n" + fin + " highp vec3 vs_NORMAL0;\n";
    if (shader == kSampleReflectiveShaderLocalID)
    {
        // The view ray mirrored about the normal picks the probe's texel.
        s += "uniform highp vec4 _WorldSpaceCameraPos;\nuniform lowp samplerCube quarn_SpecCube0;\n";
        s += "void main()\n{\n"
             "    highp vec3 r = reflect(normalize(vs_WORLD - _WorldSpaceCameraPos.xyz), normalize(vs_NORMAL0));\n"
             "    " + target + " = " + (es2 ? "textureCube" : "texture") + "(quarn_SpecCube0, r) * _Color;\n}\n";
    }
    else if (shader == kSampleProbeVolumeShaderLocalID)
    {
        s += "uniform mediump vec4 quarn_SHAr;\nuniform mediump vec4 quarn_SHAg;\nuniform mediump vec4 quarn_SHAb;\n"
             "uniform highp vec4 quarn_ProbeVolumeMin;\nuniform highp vec4 quarn_ProbeVolumeSizeInv;\n"
             "uniform highp vec4 quarn_ProbeVolumeParams;\n"
             "uniform highp vec4 hlslcc_mtx4x4quarn_ProbeVolumeWorldToObject[4];\n";
        if (!es2)
            s += "uniform highp sampler3D quarn_ProbeVolumeSH;\n";
        s += "void main()\n{\n    highp vec4 n1 = vec4(normalize(vs_NORMAL0), 1.0);\n"
             "    highp vec4 shr = quarn_SHAr;\n    highp vec4 shg = quarn_SHAg;\n    highp vec4 shb = quarn_SHAb;\n";
        if (!es2)
            // The volume's grid: four blocks side by side along x (red, green, blue, occlusion),
            // each sampled inside its own half-texel border.
            s += "    if (quarn_ProbeVolumeParams.x > 0.5)\n    {\n"
                 "        highp vec3 p = vs_WORLD;\n"
                 "        if (quarn_ProbeVolumeParams.y > 0.5)\n"
                 "            p = (hlslcc_mtx4x4quarn_ProbeVolumeWorldToObject[0] * p.xxxx + "
                 "hlslcc_mtx4x4quarn_ProbeVolumeWorldToObject[1] * p.yyyy + "
                 "hlslcc_mtx4x4quarn_ProbeVolumeWorldToObject[2] * p.zzzz + "
                 "hlslcc_mtx4x4quarn_ProbeVolumeWorldToObject[3]).xyz;\n"
                 "        highp vec3 t = clamp((p - quarn_ProbeVolumeMin.xyz) * quarn_ProbeVolumeSizeInv.xyz, 0.0, 1.0);\n"
                 "        highp float half_texel = 0.5 * quarn_ProbeVolumeParams.z;\n"
                 "        highp float u = clamp(t.x * 0.25, half_texel, 0.25 - half_texel);\n"
                 "        shr = texture(quarn_ProbeVolumeSH, vec3(u, t.y, t.z));\n"
                 "        shg = texture(quarn_ProbeVolumeSH, vec3(u + 0.25, t.y, t.z));\n"
                 "        shb = texture(quarn_ProbeVolumeSH, vec3(u + 0.5, t.y, t.z));\n    }\n";
        s += "    mediump vec3 light = max(vec3(dot(shr, n1), dot(shg, n1), dot(shb, n1)), vec3(0.0));\n"
             "    " + target + " = vec4(_Color.rgb * light, _Color.a);\n}\n";
    }
    else
        s += "void main()\n{\n    " + target + " = _Color;\n}\n";
    s += "#endif\n";
    return s;
}

std::vector<uint8_t> MakeReflectionEntry(long long shader, uint32_t platform, bool vertexStage)
{
    SampleEntryWriter e;
    e.U32(kSubProgramBlobMagic);
    e.U32(uint32_t(ReflectionProgramType(platform)));
    for (int i = 0; i < 4; ++i)
        e.U32(0);
    e.U32(0); // no keywords
    e.Str(ReflectionShaderSource(shader, platform));
    if (vertexStage)
    {
        e.SimpleVertexStage(std::vector<int32_t>(std::begin(kReflectionChannels), std::end(kReflectionChannels)));
        return e.Bytes();
    }
    e.U32(0);
    e.U32(0);
    const NamedOffset* values = nullptr;
    size_t count = 0;
    FragmentValues(shader, values, count);
    if (platform == 5 && shader == kSampleProbeVolumeShaderLocalID)
        count = 4; // the first GLES level reads no volume
    e.U32(1);
    e.Str("$Globals");
    e.U32(values[count - 1].offset + (values[count - 1].matrix ? 64 : 16));
    e.U32(uint32_t(count));
    for (size_t i = 0; i < count; ++i)
        e.Param(values[i].name, values[i].matrix ? 4 : 0, 4, values[i].matrix, values[i].offset);
    uint32_t dimension = 0;
    const char* texture = FragmentTexture(shader, platform, dimension);
    if (texture != nullptr)
    {
        e.U32(1);
        e.Str(texture);
        e.U32(0);
        e.U32(0);
        e.U32(0xFFFFFF00u | dimension);
    }
    else
        e.U32(0);
    return e.Bytes();
}

std::vector<uint8_t> MakeReflectionProgramData(long long shader, uint32_t platform)
{
    if (ReflectionProgramType(platform) == 0)
        return std::vector<uint8_t>();
    const std::vector<uint8_t> entries[2] = {MakeReflectionEntry(shader, platform, true),
                                             MakeReflectionEntry(shader, platform, false)};
    return PackSampleProgramEntries({entries[0], entries[1]});
}

void AddMatrixParameter(SerializedSubProgram& sub, const char* name, int32_t offset)
{
    MatrixParameter m;
    m.m_Name = name;
    m.m_Index = offset;
    m.m_ArraySize = 1;
    m.m_RowCount = 4;
    sub.m_MatrixParams.push_back(m);
}

SerializedSubProgram MakeReflectionSubProgram(long long shader, uint32_t platform, bool vertexStage)
{
    SerializedSubProgram sub;
    sub.m_BlobIndex = vertexStage ? 0 : 1;
    sub.m_GpuProgramType = ReflectionProgramType(platform);
    if (vertexStage)
    {
        for (int32_t c : kReflectionChannels)
            sub.m_Channels.Bind(c, c);
        AddMatrixParameter(sub, "quarn_ObjectToWorld", 0);
        AddMatrixParameter(sub, "quarn_MatrixVP", 64);
        return sub;
    }
    const NamedOffset* values = nullptr;
    size_t count = 0;
    FragmentValues(shader, values, count);
    if (platform == 5 && shader == kSampleProbeVolumeShaderLocalID)
        count = 4;
    for (size_t i = 0; i < count; ++i)
    {
        if (values[i].matrix)
        {
            AddMatrixParameter(sub, values[i].name, int32_t(values[i].offset));
            continue;
        }
        VectorParameter p;
        p.m_Name = values[i].name;
        p.m_Index = int32_t(values[i].offset);
        p.m_ArraySize = 1;
        p.m_Dim = 4;
        sub.m_VectorParams.push_back(p);
    }
    uint32_t dimension = 0;
    if (const char* name = FragmentTexture(shader, platform, dimension))
    {
        TextureParameter texture;
        texture.m_Name = name;
        texture.m_SamplerIndex = -1;
        texture.m_Dim = int8_t(dimension);
        sub.m_TextureParams.push_back(texture);
    }
    return sub;
}

void FillReflectionShaderForm(SerializedShader& form, long long shader, const char* name)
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
    pass.m_State.zTest.val = 4.0f; // less or equal
    pass.m_State.zWrite.val = 1.0f;
    pass.m_State.culling.val = 2.0f; // back faces
    for (uint32_t platform : kReflectionPlatforms)
    {
        pass.m_Programs[1].m_SubPrograms.push_back(MakeReflectionSubProgram(shader, platform, true));
        pass.m_Programs[2].m_SubPrograms.push_back(MakeReflectionSubProgram(shader, platform, false));
    }
    SerializedSubShader sub;
    sub.m_LOD = 100;
    sub.m_Passes.push_back(pass);
    form.m_SubShaders.push_back(sub);
}

bool AddReflectionMaterials(const char* streamPath, std::vector<std::pair<long long, Object*>>& owned)
{
    PersistentManager& pm = GetPersistentManager();
    const struct
    {
        long long localID;
        long long shader;
        const char* name;
        const float* color;
    } materials[] = {
        {kSampleReflectiveMaterialLocalID, kSampleReflectiveShaderLocalID, "Sample Mirror", nullptr},
        {kSampleRedWallMaterialLocalID, kSampleFlatColorShaderLocalID, "Sample Red Wall", kRedWallColor},
        {kSampleBlueWallMaterialLocalID, kSampleFlatColorShaderLocalID, "Sample Blue Wall", kBlueWallColor},
        {kSampleVolumeCubeMaterialLocalID, kSampleProbeVolumeShaderLocalID, "Sample Volume Cube", kVolumeCubeColor},
    };
    for (const auto& m : materials)
    {
        auto* material = static_cast<Material*>(Object::Produce(
            &TypeStorage::Material, pm.GetInstanceIDFromPathAndLocalID(streamPath, m.localID), kMemBaseObject,
            kCreateObjectDefault));
        if (material == nullptr)
            return false;
        owned.emplace_back(m.localID, material);
        material->Reset();
        material->SetName(m.name);
        material->SetShaderReference(pm.GetInstanceIDFromPathAndLocalID(streamPath, m.shader));
        const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        const float* c = m.color != nullptr ? m.color : white;
        material->GetSavedProperties().InsertColor(FastPropertyName::FromName("_Color"),
                                                   Vector4f(c[0], c[1], c[2], c[3]));
    }
    return true;
}

std::string JoinReflectionPath(const std::string& folder, const char* name)
{
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

GameObject* MakeReflectionObject(MadeObjects& level, long long goID, long long transformID, const char* name,
                                 const Vector3f& position, Transform*& transform)
{
    auto* go = static_cast<GameObject*>(level.Make(&TypeStorage::GameObject, goID));
    transform = static_cast<Transform*>(level.Make(&TypeStorage::Transform, transformID));
    if (go == nullptr || transform == nullptr)
        return nullptr;
    go->SetName(name);
    go->SetSelfActive(true);
    go->AddComponentInternal(transform);
    transform->SetLocalPosition(position);
    return go;
}
} // namespace samplereflection_detail

bool WriteSampleReflectionAssets(const std::string& dataFolder)
{
    namespace d = samplereflection_detail;
    if (!FastPropertyName::IsInitialized())
        return false;
    static const std::vector<SampleShader> shaders = {{"Sample/Reflective", kSampleReflectiveShaderLocalID},
                                                      {"Sample/Flat Color", kSampleFlatColorShaderLocalID},
                                                      {"Sample/Probe Volume", kSampleProbeVolumeShaderLocalID}};
    const bool ok = WriteSampleShaderFile(d::JoinReflectionPath(dataFolder, kSampleReflectionFile),
                                          kSampleReflectionFile, shaders, &d::FillReflectionShaderForm,
                                          &d::MakeReflectionProgramData, &d::AddReflectionMaterials);
    if (!ok)
        WriteLogEntry("The sample's reflection shaders and materials cannot be written", 0, __FILE__, __LINE__,
                      kLogModeError, 0);
    return ok;
}

bool AddSampleReflections(MadeObjects& level, SerializedFileWriter& writer)
{
    namespace d = samplereflection_detail;
    auto* probe = static_cast<ReflectionProbe*>(level.Make(&TypeStorage::ReflectionProbe, kReflectionProbeLocalID));
    if (probe == nullptr)
        return true;
    const Vector3f centre(kShinySphereCentre[0], kShinySphereCentre[1], kShinySphereCentre[2]);
    const MeshObject sphere = AddMeshObject(level, writer, kShinySphereFirstLocalID, kShinySphereObjectName,
                                            kSampleMeshesFile, kSampleSphereMeshLocalID, kSampleReflectionFile,
                                            kSampleReflectiveMaterialLocalID);
    const MeshObject red = AddMeshObject(level, writer, kRedWallFirstLocalID, kRedWallObjectName, kSampleMeshesFile,
                                         kSampleCubeMeshLocalID, kSampleReflectionFile, kSampleRedWallMaterialLocalID);
    const MeshObject blue = AddMeshObject(level, writer, kBlueWallFirstLocalID, kBlueWallObjectName, kSampleMeshesFile,
                                          kSampleCubeMeshLocalID, kSampleReflectionFile, kSampleBlueWallMaterialLocalID);
    if (sphere.renderer == nullptr || red.renderer == nullptr || blue.renderer == nullptr)
        return false;
    sphere.transform->SetLocalPosition(centre);
    sphere.transform->SetLocalScale(Vector3f(kShinySphereScale, kShinySphereScale, kShinySphereScale));
    sphere.renderer->SetLightProbeUsage(0);
    sphere.renderer->SetReflectionProbeUsage(1); // the blended probes (the only one here)
    for (const MeshObject* wall : {&red, &blue})
    {
        const float side = wall == &red ? 1.0f : -1.0f;
        wall->transform->SetLocalPosition(centre + Vector3f(side * kWallDistance, 0.0f, 0.0f));
        wall->transform->SetLocalScale(Vector3f(0.1f, 0.8f, 1.2f));
        wall->renderer->SetLightProbeUsage(0);
        wall->renderer->SetReflectionProbeUsage(0);
    }

    Transform* probeTransform = nullptr;
    GameObject* probeObject = d::MakeReflectionObject(level, kReflectionProbeObjectLocalID,
                                                      kReflectionProbeTransformLocalID, kReflectionProbeObjectName,
                                                      centre, probeTransform);
    if (probeObject == nullptr)
        return false;
    probeObject->AddComponentInternal(probe);
    ReflectionProbeFields& f = probe->GetFields();
    f.m_Type = 0;
    f.m_Mode = 1;          // realtime
    f.m_RefreshMode = 1;   // every frame
    f.m_TimeSlicingMode = 1; // one face per frame, then the two filter steps
    f.m_Resolution = kSampleReflectionProbeResolution;
    f.m_HDR = false;
    f.m_BoxSize = Vector3f(2.0f * kWallDistance, 2.0f, 2.0f);
    f.m_NearClip = 0.05f;
    f.m_FarClip = 50.0f;
    f.m_CullingMask = ~(1u << kSampleTerrainLayer); // the terrain below is its own screen's alone
    writer.AddObject(kReflectionProbeObjectLocalID, *probeObject);
    writer.AddObject(kReflectionProbeTransformLocalID, *probeTransform);
    writer.AddObject(kReflectionProbeLocalID, *probe);

    // The proxy volume's object holds the cubes; its box follows their renderers.
    auto* volume = static_cast<LightProbeProxyVolume*>(
        level.Make(&TypeStorage::LightProbeProxyVolume, kVolumeCubesVolumeLocalID));
    Transform* groupTransform = nullptr;
    GameObject* group = d::MakeReflectionObject(level, kVolumeCubesObjectLocalID, kVolumeCubesTransformLocalID,
                                                kVolumeCubesObjectName,
                                                Vector3f(kVolumeCubesCentre[0], kVolumeCubesCentre[1], kVolumeCubesCentre[2]),
                                                groupTransform);
    if (volume == nullptr || group == nullptr)
        return false;
    group->AddComponentInternal(volume);
    volume->SetBoundingBoxMode(0); // automatic, in the volume's own space
    volume->SetResolutionMode(1);  // custom
    volume->SetCustomResolution(4, 2, 2);
    writer.AddObject(kVolumeCubesObjectLocalID, *group);
    writer.AddObject(kVolumeCubesTransformLocalID, *groupTransform);
    writer.AddObject(kVolumeCubesVolumeLocalID, *volume);
    for (int i = 0; i < 4; ++i)
    {
        char name[32];
        snprintf(name, sizeof(name), "Volume Cube %d", i);
        const MeshObject cube = AddMeshObject(level, writer, kVolumeCubeFirstLocalID + 4 * i, name, kSampleMeshesFile,
                                              kSampleCubeMeshLocalID, kSampleReflectionFile,
                                              kSampleVolumeCubeMaterialLocalID, groupTransform);
        if (cube.renderer == nullptr)
            return false;
        // A row along x through the probes' tetrahedron, alternately raised.
        cube.transform->SetLocalPosition(Vector3f(-0.9f + 0.6f * float(i), i % 2 == 0 ? 0.0f : 0.4f, 0.0f));
        cube.transform->SetLocalScale(Vector3f(kVolumeCubeSide, kVolumeCubeSide, kVolumeCubeSide));
        cube.renderer->SetLightProbeUsage(2); // the proxy volume
        cube.renderer->SetLightProbeVolumeOverride(group->GetInstanceID());
        cube.renderer->SetReflectionProbeUsage(0);
    }
    return true;
}
} // namespace samplecontent

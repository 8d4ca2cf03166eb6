#include "tools/sample/SampleWind.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>
#include "engine/core/log/Log.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/graphics/mesh/Mesh.h"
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
#include "engine/terrain/Tree.h"
#include "engine/terrain/wind/SpeedTreeWindAsset.h"
#include "engine/terrain/wind/WindZone.h"
#include "tools/content/SerializedFileWriter.h"
#include "tools/sample/SampleContent.h"
#include "tools/sample/SampleDisplayCube.h"
#include "tools/sample/SampleProgramData.h"
#include "tools/sample/SampleShaders.h"

namespace samplecontent
{
namespace samplewind_detail
{
const uint32_t kWindPlatforms[] = {5, 9, 15};
// The vertex stage's wind values after its two matrices.
const struct
{
    const char* name;
    uint32_t offset;
} kWindVertexVectors[2] = {{"_ST_WindVector", 128}, {"_ST_WindGlobal", 144}};

int32_t WindProgramType(uint32_t platform)
{
    return platform == 5 ? 5 : platform == 9 ? 4 : platform == 15 ? 3 : 0;
}

std::string WindShaderSource(uint32_t platform)
{
    const bool es2 = platform == 5;
    const std::string version = es2 ? "#version 100\n" : platform == 9 ? "#version 300 es\n" : "#version 310 es\n";
    const std::string in = es2 ? "attribute" : "in";
    const std::string target = es2 ? "gl_FragColor" : "SV_Target0";
    std::string s = "#ifdef VERTEX\n" + version;
    const std::string vout = es2 ? "varying" : "out", fin = es2 ? "varying" : "in";
    s += "uniform highp vec4 hlslcc_mtx4x4quarn_ObjectToWorld[4];\n"
         "uniform highp vec4 hlslcc_mtx4x4quarn_MatrixVP[4];\n"
         "uniform highp vec4 _ST_WindVector;\n"
         "uniform highp vec4 _ST_WindGlobal;\n";
    s += in + " highp vec4 in_POSITION0;\n" + in + " highp vec3 in_NORMAL0;\n" + in + " mediump vec4 in_COLOR0;\n";
    s += vout + " mediump vec4 vs_COLOR0;\n" + vout + " mediump float vs_LIGHT;\n";
    s += "void main()\n{\n";
    // The mesh's base (y = -0.5) stays; the top moves most. Leaves (colour alpha under 1)
    // flutter on top of the bend, each cluster in its own phase.
    s += "    highp vec4 world = hlslcc_mtx4x4quarn_ObjectToWorld[0] * in_POSITION0.x + "
         "hlslcc_mtx4x4quarn_ObjectToWorld[1] * in_POSITION0.y + hlslcc_mtx4x4quarn_ObjectToWorld[2] * in_POSITION0.z + "
         "hlslcc_mtx4x4quarn_ObjectToWorld[3];\n"
         "    highp float height = max(in_POSITION0.y + 0.5, 0.0);\n"
         "    highp float sway = _ST_WindVector.w * (0.8 + 0.2 * sin(_ST_WindGlobal.x)) * height * height * 0.6;\n"
         "    highp float leaf = 1.0 - in_COLOR0.a;\n"
         "    highp float flutter = _ST_WindVector.w * leaf * 0.12 * sin(_ST_WindGlobal.x * 3.0 + world.x * 9.0 + world.y * 7.0 + world.z * 5.0);\n"
         "    world.xyz += _ST_WindVector.xyz * (sway + flutter) + vec3(0.0, 0.5 * flutter, 0.0);\n"
         "    highp vec3 n = normalize(hlslcc_mtx4x4quarn_ObjectToWorld[0].xyz * in_NORMAL0.x + "
         "hlslcc_mtx4x4quarn_ObjectToWorld[1].xyz * in_NORMAL0.y + hlslcc_mtx4x4quarn_ObjectToWorld[2].xyz * in_NORMAL0.z);\n"
         "    vs_LIGHT = 0.55 + 0.45 * max(dot(n, normalize(vec3(0.4, 0.8, -0.45))), 0.0);\n"
         "    vs_COLOR0 = in_COLOR0;\n"
         "    gl_Position = hlslcc_mtx4x4quarn_MatrixVP[0] * world.xxxx + hlslcc_mtx4x4quarn_MatrixVP[1] * world.yyyy + "
         "hlslcc_mtx4x4quarn_MatrixVP[2] * world.zzzz + hlslcc_mtx4x4quarn_MatrixVP[3];\n";
    s += "}\n#endif\n";
    s += "#ifdef FRAGMENT\n" + version + "precision mediump float;\nuniform mediump vec4 _Color;\n";
    s += fin + " mediump vec4 vs_COLOR0;\n" + fin + " mediump float vs_LIGHT;\n";
    if (!es2)
        s += "layout(location = 0) out mediump vec4 SV_Target0;\n";
    s += "void main()\n{\n    " + target + " = vec4(vs_COLOR0.rgb * _Color.rgb * vs_LIGHT, 1.0);\n}\n#endif\n";
    return s;
}

std::vector<uint8_t> MakeWindEntry(uint32_t platform, bool vertexStage)
{
    SampleEntryWriter e;
    e.U32(kSubProgramBlobMagic);
    e.U32(uint32_t(WindProgramType(platform)));
    for (int i = 0; i < 4; ++i)
        e.U32(0);
    e.U32(0); // no keywords
    e.Str(WindShaderSource(platform));
    if (vertexStage)
    {
        // Position, normal and colour.
        e.U32((1u << 0) | (1u << 1) | (1u << 2));
        e.U32(3);
        for (uint32_t channel = 0; channel < 3; ++channel)
        {
            e.U32(channel);
            e.U32(channel);
        }
        e.U32(1);
        e.Str("$Globals");
        e.U32(160);
        e.U32(4);
        e.Param("quarn_ObjectToWorld", 4, 4, true, 0);
        e.Param("quarn_MatrixVP", 4, 4, true, 64);
        for (const auto& v : kWindVertexVectors)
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

std::vector<uint8_t> MakeWindProgramData(long long, uint32_t platform)
{
    if (WindProgramType(platform) == 0)
        return std::vector<uint8_t>();
    return PackSampleProgramEntries({MakeWindEntry(platform, true), MakeWindEntry(platform, false)});
}

SerializedSubProgram MakeWindSubProgram(uint32_t platform, bool vertexStage)
{
    SerializedSubProgram sub;
    sub.m_BlobIndex = vertexStage ? 0 : 1;
    sub.m_GpuProgramType = WindProgramType(platform);
    VectorParameter p;
    p.m_ArraySize = 1;
    p.m_Dim = 4;
    if (vertexStage)
    {
        for (int32_t channel = 0; channel < 3; ++channel)
            sub.m_Channels.Bind(channel, channel);
        MatrixParameter m;
        m.m_ArraySize = 1;
        m.m_RowCount = 4;
        m.m_Name = "quarn_ObjectToWorld";
        m.m_Index = 0;
        sub.m_MatrixParams.push_back(m);
        m.m_Name = "quarn_MatrixVP";
        m.m_Index = 64;
        sub.m_MatrixParams.push_back(m);
        for (const auto& v : kWindVertexVectors)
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

void FillWindShaderForm(SerializedShader& form, long long, const char* name)
{
    form.m_Name = name;
    SerializedProperty color;
    color.m_Name = "_Color";
    color.m_Description = "Color";
    color.m_Type = 0;
    for (float& v : color.m_DefValue)
        v = 1.0f;
    form.m_PropInfo.m_Props.push_back(color);
    SerializedProperty quality;
    quality.m_Name = "_WindQuality";
    quality.m_Description = "Wind Quality";
    quality.m_Type = 2;
    quality.m_DefValue[0] = 1.0f;
    form.m_PropInfo.m_Props.push_back(quality);
    SerializedPass pass;
    pass.m_ProgramMask = (1u << 1) | (1u << 2);
    pass.m_State.zTest.val = 4.0f; // less or equal
    pass.m_State.zWrite.val = 1.0f;
    pass.m_State.culling.val = 0.0f; // the swayed sides may turn either way
    for (uint32_t platform : kWindPlatforms)
    {
        pass.m_Programs[1].m_SubPrograms.push_back(MakeWindSubProgram(platform, true));
        pass.m_Programs[2].m_SubPrograms.push_back(MakeWindSubProgram(platform, false));
    }
    SerializedSubShader sub;
    sub.m_LOD = 100;
    sub.m_Tags.tags[GetShaderTagID(core::string("RenderType"))] = GetShaderTagID(core::string("Opaque"));
    sub.m_Passes.push_back(pass);
    form.m_SubShaders.push_back(sub);
}

// The Wind screen's tree, one unit high from its base at y = -0.5 (where the shader's bend
// starts): a tapering trunk, five branches out of its upper half, a crown of leaf clusters at
// their ends and over the top, and small leaves round each cluster. Bark and the mound are
// opaque in the colours' alpha (they only bend); leaves carry 128 (they flutter too).
struct WindTreeMeshBuilder
{
    std::vector<Vector3f> positions, normals;
    std::vector<ColorRGBA32> colors;
    std::vector<int32_t> triangles;

    void Vertex(const Vector3f& p, const Vector3f& n, ColorRGBA32 c)
    {
        positions.push_back(p);
        normals.push_back(n);
        colors.push_back(c);
    }

    // A tapering limb from `from` (radius r0) to `to` (radius r1), eight sides.
    void AddLimb(const Vector3f& from, const Vector3f& to, float r0, float r1, ColorRGBA32 colour)
    {
        const Vector3f axis = Normalize(to - from);
        const Vector3f helper = std::fabs(axis.y) < 0.9f ? Vector3f(0.0f, 1.0f, 0.0f) : Vector3f(1.0f, 0.0f, 0.0f);
        const Vector3f u = Normalize(Cross(axis, helper)), v = Cross(axis, u);
        const int32_t base = int32_t(positions.size());
        const int sides = 8;
        for (int i = 0; i <= sides; ++i)
        {
            const float a = 6.2831853f * float(i) / float(sides);
            const Vector3f out = u * std::cos(a) + v * std::sin(a);
            Vertex(from + out * r0, out, colour);
            Vertex(to + out * r1, out, colour);
        }
        for (int i = 0; i < sides; ++i)
        {
            const int32_t b0 = base + 2 * i, t0 = b0 + 1, b1 = b0 + 2, t1 = b0 + 3;
            triangles.insert(triangles.end(), {b0, t1, t0, b0, b1, t1});
        }
    }

    // A leaf cluster: a sphere of 10 x 6 facets, squashed a little in height, its colour
    // lighter towards the top.
    void AddCluster(const Vector3f& centre, float radius, ColorRGBA32 colour)
    {
        const int32_t base = int32_t(positions.size());
        const int rings = 6, segments = 10;
        for (int r = 0; r <= rings; ++r)
        {
            const float polar = 3.1415927f * float(r) / float(rings);
            for (int i = 0; i <= segments; ++i)
            {
                const float a = 6.2831853f * float(i) / float(segments);
                const Vector3f n(std::sin(polar) * std::cos(a), std::cos(polar), std::sin(polar) * std::sin(a));
                const float lift = 0.85f + 0.15f * n.y;
                ColorRGBA32 c = colour;
                c.r = uint8_t(std::min(255.0f, c.r * lift));
                c.g = uint8_t(std::min(255.0f, c.g * lift));
                c.b = uint8_t(std::min(255.0f, c.b * lift));
                Vertex(centre + Vector3f(n.x, n.y * 0.85f, n.z) * radius, n, c);
            }
        }
        for (int r = 0; r < rings; ++r)
            for (int i = 0; i < segments; ++i)
            {
                const int32_t a = base + r * (segments + 1) + i, b = a + segments + 1;
                triangles.insert(triangles.end(), {a, a + 1, b, a + 1, b + 1, b});
            }
        // Leaves standing out of the cluster's surface: small diamonds facing outward.
        const int leaves = 14;
        for (int k = 0; k < leaves; ++k)
        {
            const float y = 1.0f - 2.0f * (float(k) + 0.5f) / float(leaves);
            const float ring = std::sqrt(std::max(0.0f, 1.0f - y * y));
            const float a = 2.3999632f * float(k); // the golden angle: spread evenly
            const Vector3f n(ring * std::cos(a), y, ring * std::sin(a));
            const Vector3f helper = std::fabs(n.y) < 0.9f ? Vector3f(0.0f, 1.0f, 0.0f) : Vector3f(1.0f, 0.0f, 0.0f);
            const Vector3f side = Normalize(Cross(n, helper)), along = Cross(side, n);
            const Vector3f root = centre + Vector3f(n.x, n.y * 0.85f, n.z) * (radius * 0.92f);
            const float size = radius * 0.45f;
            const ColorRGBA32 leaf(uint8_t(std::min(255, colour.r + 25)), uint8_t(std::min(255, colour.g + 30)),
                                   uint8_t(std::min(255, colour.b + 10)), colour.a);
            const int32_t q = int32_t(positions.size());
            const Vector3f tip = root + (n * 0.8f + along * 0.6f) * size;
            Vertex(root, n, leaf);
            Vertex(root + (n * 0.4f + along * 0.3f) * size + side * (0.35f * size), n, leaf);
            Vertex(tip, n, leaf);
            Vertex(root + (n * 0.4f + along * 0.3f) * size - side * (0.35f * size), n, leaf);
            triangles.insert(triangles.end(), {q, q + 1, q + 2, q, q + 2, q + 3});
        }
    }

    // A low mound of grass under the trunk (it does not bend: it lies at the base).
    void AddMound(float radius, float height, ColorRGBA32 colour)
    {
        const int32_t centre = int32_t(positions.size());
        Vertex(Vector3f(0.0f, -0.5f + height, 0.0f), Vector3f(0.0f, 1.0f, 0.0f), colour);
        const int segments = 16;
        for (int i = 0; i <= segments; ++i)
        {
            const float a = 6.2831853f * float(i) / float(segments);
            Vertex(Vector3f(radius * std::cos(a), -0.5f, radius * std::sin(a)),
                   Normalize(Vector3f(std::cos(a) * height, radius, std::sin(a) * height)), colour);
        }
        for (int i = 0; i < segments; ++i)
            triangles.insert(triangles.end(), {centre, centre + 2 + i, centre + 1 + i});
    }
};

void FillWindTreeMesh(Mesh& mesh)
{
    WindTreeMeshBuilder b;
    const ColorRGBA32 bark(112, 76, 46, 255), mound(86, 124, 52, 255);
    const ColorRGBA32 dark(38, 112, 44, 128), mid(56, 138, 52, 128), light(84, 160, 62, 128);
    b.AddMound(0.17f, 0.025f, mound);
    b.AddLimb(Vector3f(0.0f, -0.5f, 0.0f), Vector3f(0.0f, 0.18f, 0.0f), 0.055f, 0.028f, bark);
    struct Branch
    {
        Vector3f from, to;
        float r0, r1;
    };
    const Branch branches[] = {
        {Vector3f(0.0f, -0.12f, 0.0f), Vector3f(-0.26f, 0.1f, 0.04f), 0.028f, 0.012f},
        {Vector3f(0.0f, -0.06f, 0.0f), Vector3f(0.27f, 0.12f, -0.03f), 0.028f, 0.012f},
        {Vector3f(0.0f, 0.02f, 0.0f), Vector3f(-0.15f, 0.3f, -0.06f), 0.024f, 0.01f},
        {Vector3f(0.0f, 0.06f, 0.0f), Vector3f(0.16f, 0.3f, 0.06f), 0.024f, 0.01f},
        {Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.02f, 0.2f, 0.2f), 0.022f, 0.01f},
    };
    for (const Branch& br : branches)
        b.AddLimb(br.from, br.to, br.r0, br.r1, bark);
    struct Cluster
    {
        Vector3f centre;
        float radius;
        ColorRGBA32 colour;
    };
    const Cluster clusters[] = {
        {Vector3f(-0.27f, 0.12f, 0.05f), 0.14f, dark},  {Vector3f(0.28f, 0.14f, -0.03f), 0.14f, dark},
        {Vector3f(-0.15f, 0.31f, -0.06f), 0.14f, mid},  {Vector3f(0.16f, 0.31f, 0.06f), 0.14f, mid},
        {Vector3f(0.02f, 0.19f, 0.18f), 0.13f, mid},    {Vector3f(0.0f, 0.24f, -0.1f), 0.15f, dark},
        {Vector3f(0.0f, 0.38f, 0.0f), 0.13f, light},
    };
    for (const Cluster& c : clusters)
        b.AddCluster(c.centre, c.radius, c.colour);
    mesh.SetName(kSampleWindTreeMeshName);
    mesh.SetVertices(b.positions.data(), b.positions.size());
    mesh.SetNormals(b.normals.data(), b.normals.size());
    mesh.SetColors32(b.colors.data(), b.colors.size());
    mesh.SetIndicesFrom32(b.triangles.data(), uint32_t(b.triangles.size()), 0, kMeshTopologyTriangles, true);
}

// A wind block whose strength and direction follow the zones within a tenth of a second and whose
// phase runs about 1.5 radians a second at full strength.
void FillSampleWindBlock(SpeedTreeWindBlock& block)
{
    SParams& p = block.m_sParams;
    p.m_fStrengthResponse = 0.1f;
    p.m_fDirectionResponse = 0.1f;
    for (int r = 0; r < 10; ++r)
        for (int j = 0; j < 10; ++j)
            p.m_afOscillation[r][j] = (0.5f + 0.05f * float(r)) * (1.0f + 0.2f * float(j));
    for (int j = 0; j < 10; ++j)
    {
        p.m_afGlobalDistance[j] = 0.03f * float(j);
        p.m_sBranch[0].m_afDistance[j] = 0.02f * float(j);
        p.m_sBranch[1].m_afDistance[j] = 0.01f * float(j);
    }
    block.m_fMaxBranchLevel1Length = 1.0f;
    block.m_abOptions[kWindOptionGlobalWind] = true;
}

bool AddWindObjects(const char* streamPath, std::vector<std::pair<long long, Object*>>& owned)
{
    PersistentManager& pm = GetPersistentManager();
    const int32_t shaderID = pm.GetInstanceIDFromPathAndLocalID(streamPath, kSampleWindShaderLocalID);
    const int32_t materialID = pm.GetInstanceIDFromPathAndLocalID(streamPath, kSampleWindMaterialLocalID);
    const int32_t assetID = pm.GetInstanceIDFromPathAndLocalID(streamPath, kSampleWindAssetLocalID);
    auto* material = static_cast<Material*>(
        Object::Produce(&TypeStorage::Material, materialID, kMemBaseObject, kCreateObjectDefault));
    auto* asset = static_cast<SpeedTreeWindAsset*>(
        Object::Produce(&TypeStorage::SpeedTreeWindAsset, assetID, kMemBaseObject, kCreateObjectDefault));
    auto* mesh = static_cast<Mesh*>(Object::Produce(
        &TypeStorage::Mesh, pm.GetInstanceIDFromPathAndLocalID(streamPath, kSampleWindTreeMeshLocalID), kMemBaseObject,
        kCreateObjectDefault));
    if (material != nullptr)
        owned.emplace_back(kSampleWindMaterialLocalID, material);
    if (asset != nullptr)
        owned.emplace_back(kSampleWindAssetLocalID, asset);
    if (mesh != nullptr)
        owned.emplace_back(kSampleWindTreeMeshLocalID, mesh);
    if (material == nullptr || asset == nullptr || mesh == nullptr)
        return false;
    FillWindTreeMesh(*mesh);
    material->Reset();
    material->SetName("Sample Tree Wind");
    material->SetShaderReference(shaderID);
    material->GetSavedProperties().InsertColor(
        FastPropertyName::FromName("_Color"),
        Vector4f(1.0f, 1.0f, 1.0f, 1.0f));
    material->GetSavedProperties().InsertFloat(FastPropertyName::FromName("_WindQuality"), 1.0f);
    asset->SetName("SampleWindAsset");
    FillSampleWindBlock(asset->GetWind());
    return true;
}

std::string JoinWindPath(const std::string& folder, const char* name)
{
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool AddZone(MadeObjects& level, SerializedFileWriter& writer, long long first, const char* name, int32_t mode,
             const Vector3f& position, const Vector3f& euler, float main, float radius)
{
    auto* zone = static_cast<WindZone*>(level.Make(&TypeStorage::WindZone, first + 2));
    if (zone == nullptr)
        return true;
    auto* go = static_cast<GameObject*>(level.Make(&TypeStorage::GameObject, first));
    auto* transform = static_cast<Transform*>(level.Make(&TypeStorage::Transform, first + 1));
    if (go == nullptr || transform == nullptr)
        return false;
    go->SetName(name);
    go->SetSelfActive(true);
    go->AddComponentInternal(transform);
    transform->SetLocalPosition(position);
    transform->SetLocalRotation(EulerToQuaternion(euler));
    go->AddComponentInternal(zone);
    zone->SetMode(mode);
    zone->SetWindMain(main);
    zone->SetRadius(radius);
    zone->SetWindTurbulence(0.5f);
    zone->SetWindPulseMagnitude(0.5f);
    zone->SetWindPulseFrequency(0.2f);
    writer.AddObject(first, *go);
    writer.AddObject(first + 1, *transform);
    writer.AddObject(first + 2, *zone);
    return true;
}
} // namespace samplewind_detail

bool WriteSampleWindAssets(const std::string& dataFolder)
{
    namespace d = samplewind_detail;
    if (!FastPropertyName::IsInitialized())
        return false;
    static const std::vector<SampleShader> shaders = {{"Sample/Tree Wind", kSampleWindShaderLocalID}};
    const bool ok = WriteSampleShaderFile(d::JoinWindPath(dataFolder, kSampleWindFile), kSampleWindFile, shaders,
                                          &d::FillWindShaderForm, &d::MakeWindProgramData, &d::AddWindObjects);
    if (!ok)
        WriteLogEntry("The sample wind's shader, material and asset cannot be written", 0, __FILE__, __LINE__,
                      kLogModeError, 0);
    return ok;
}

bool AddSampleWind(MadeObjects& level, SerializedFileWriter& writer)
{
    namespace d = samplewind_detail;
    const Vector3f tree(kSampleSpeedTreePosition[0], kSampleSpeedTreePosition[1], kSampleSpeedTreePosition[2]);
    // Forward (+z) turned a quarter about +y: the wind blows along +x.
    bool ok = d::AddZone(level, writer, kSampleWindZoneLocalID, kSampleWindZoneName, WindZone::kDirectional,
                         Vector3f(0.0f, 2.0f, -6.0f), Vector3f(0.0f, 1.5707964f, 0.0f), 0.6f, 20.0f);
    ok = ok && d::AddZone(level, writer, kSampleBreezeLocalID, kSampleBreezeName, WindZone::kSpherical,
                          tree + Vector3f(-3.0f, 0.0f, 1.0f), Vector3f(), 0.8f, 8.0f);
    if (!ok)
        return false;
    auto* component = static_cast<Tree*>(level.Make(&TypeStorage::Tree, kSampleSpeedTreeLocalID + 4));
    if (component == nullptr)
        return true;
    const MeshObject made = AddMeshObject(level, writer, kSampleSpeedTreeLocalID, kSampleSpeedTreeName,
                                          kSampleWindFile, kSampleWindTreeMeshLocalID, kSampleWindFile,
                                          kSampleWindMaterialLocalID);
    if (made.transform == nullptr)
        return false;
    made.transform->SetLocalPosition(tree);
    made.transform->SetLocalScale(Vector3f(kSampleSpeedTreeScale, kSampleSpeedTreeScale, kSampleSpeedTreeScale));
    made.transform->GetGameObject().SetLayerInternal(kSampleWindLayer);
    made.transform->GetGameObject().AddComponentInternal(component);
    component->SetWindAssetID(
        GetPersistentManager().GetInstanceIDFromPathAndLocalID(kSampleWindFile, kSampleWindAssetLocalID));
    writer.AddObject(kSampleSpeedTreeLocalID + 4, *component);
    return true;
}
} // namespace samplecontent

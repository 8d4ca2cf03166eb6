#include "tools/sample/SampleTerrainTrees.h"

#include <cmath>
#include <string>
#include "engine/core/math/Vector3f.h"
#include "engine/graphics/billboards/BillboardAsset.h"
#include "engine/graphics/billboards/BillboardRenderer.h"
#include "engine/graphics/lod/LODGroup.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/SerializedShader.h"
#include "engine/graphics/shaders/SubProgramBlob.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/transform/Transform.h"
#include "engine/physics/PrimitiveColliders.h"
#include "engine/terrain/TerrainData.h"
#include "engine/terrain/Tree.h"
#include "tools/sample/SampleBillboard.h"
#include "tools/sample/SampleProgramData.h"
#include "tools/sample/SampleShaders.h"
#include "tools/sample/SampleTerrain.h"
#include "tools/sample/SampleTerrainProps.h"
#include "tools/sample/SampleWind.h"

namespace samplecontent
{
namespace sampleterraintrees_detail
{
const uint32_t kTreePlatforms[] = {5, 9, 15};

int32_t TreeProgramType(uint32_t platform)
{
    return platform == 5 ? 5 : platform == 9 ? 4 : platform == 15 ? 3 : 0;
}

bool IsBillboard(long long shader)
{
    return shader == kSampleBillboardTreeShaderLocalID;
}

// The vertex channels each shader reads: position, normal and colour for the mesh trees;
// position, colour and both texture coordinates for the billboards.
std::vector<int32_t> TreeChannels(long long shader)
{
    return IsBillboard(shader) ? std::vector<int32_t>{0, 2, 3, 4} : std::vector<int32_t>{0, 1, 2};
}

std::string TreeShaderSource(long long shader, uint32_t platform)
{
    const bool es2 = platform == 5, billboard = IsBillboard(shader);
    const std::string version = es2 ? "#version 100\n" : platform == 9 ? "#version 300 es\n" : "#version 310 es\n";
    const std::string in = es2 ? "attribute" : "in", vout = es2 ? "varying" : "out", fin = es2 ? "varying" : "in";
    const std::string tex = es2 ? "texture2D" : "texture", target = es2 ? "gl_FragColor" : "SV_Target0";
    std::string s = "#ifdef VERTEX\n" + version;
    s += "uniform highp vec4 hlslcc_mtx4x4quarn_ObjectToWorld[4];\nuniform highp vec4 hlslcc_mtx4x4quarn_MatrixVP[4];\n";
    s += in + " highp vec4 in_POSITION0;\n" + in + " mediump vec4 in_COLOR0;\n";
    if (billboard)
        s += "uniform highp vec4 _TreeBillboardCameraRight;\nuniform highp vec4 _TreeBillboardCameraUp;\n" + in +
             " highp vec2 in_TEXCOORD0;\n" + in + " highp vec2 in_TEXCOORD1;\n" + vout + " highp vec2 vs_TEXCOORD0;\n";
    else
        s += in + " highp vec3 in_NORMAL0;\n" + vout + " mediump float vs_LIGHT;\n";
    s += vout + " mediump vec4 vs_COLOR0;\n";
    s += "void main()\n{\n"
         "    highp vec4 world = hlslcc_mtx4x4quarn_ObjectToWorld[0] * in_POSITION0.x + hlslcc_mtx4x4quarn_ObjectToWorld[1] * "
         "in_POSITION0.y + hlslcc_mtx4x4quarn_ObjectToWorld[2] * in_POSITION0.z + hlslcc_mtx4x4quarn_ObjectToWorld[3];\n";
    // The billboard layout puts the imposter slot's u in the first coordinates' x and the quad's
    // vertical half-extent, signed, in their y: the bottom edge is the imposter's v 0, the top v 1.
    if (billboard)
        s += "    world.xyz += in_TEXCOORD1.x * _TreeBillboardCameraRight.xyz + in_TEXCOORD1.y * _TreeBillboardCameraUp.xyz;\n"
             "    vs_TEXCOORD0 = vec2(in_TEXCOORD0.x, in_TEXCOORD0.y > 0.0 ? 1.0 : 0.0);\n";
    else
        s += "    highp vec3 n = normalize(hlslcc_mtx4x4quarn_ObjectToWorld[0].xyz * in_NORMAL0.x + "
             "hlslcc_mtx4x4quarn_ObjectToWorld[1].xyz * in_NORMAL0.y + hlslcc_mtx4x4quarn_ObjectToWorld[2].xyz * in_NORMAL0.z);\n"
             "    vs_LIGHT = 0.55 + 0.45 * max(dot(n, normalize(vec3(0.4, 0.8, -0.45))), 0.0);\n";
    s += "    gl_Position = hlslcc_mtx4x4quarn_MatrixVP[0] * world.x + hlslcc_mtx4x4quarn_MatrixVP[1] * world.y + "
         "hlslcc_mtx4x4quarn_MatrixVP[2] * world.z + hlslcc_mtx4x4quarn_MatrixVP[3] * world.w;\n"
         "    vs_COLOR0 = in_COLOR0;\n}\n#endif\n";
    s += "#ifdef FRAGMENT\n" + version + "precision highp float;\n";
    s += billboard ? "uniform highp sampler2D _MainTex;\n" + fin + " highp vec2 vs_TEXCOORD0;\n"
                   : "uniform highp vec4 _Color;\n" + fin + " mediump float vs_LIGHT;\n";
    s += fin + " mediump vec4 vs_COLOR0;\n";
    if (!es2)
        s += "layout(location = 0) out mediump vec4 SV_Target0;\n";
    s += "void main()\n{\n";
    if (billboard)
        s += "    highp vec4 c = " + tex + "(_MainTex, vs_TEXCOORD0) * vs_COLOR0;\n"
             "    if (c.a < 0.3)\n        discard;\n    " + target + " = vec4(c.rgb, 1.0);\n";
    else
        s += "    " + target + " = vec4(vs_COLOR0.rgb * _Color.rgb * vs_LIGHT, 1.0);\n";
    s += "}\n#endif\n";
    return s;
}

std::vector<uint8_t> MakeTreeEntry(long long shader, uint32_t platform, bool vertexStage)
{
    const bool billboard = IsBillboard(shader);
    SampleEntryWriter e;
    e.U32(kSubProgramBlobMagic);
    e.U32(uint32_t(TreeProgramType(platform)));
    for (int i = 0; i < 4; ++i)
        e.U32(0);
    e.U32(0); // no keywords
    e.Str(TreeShaderSource(shader, platform));
    if (vertexStage)
    {
        const std::vector<int32_t> channels = TreeChannels(shader);
        uint32_t mask = 0;
        for (int32_t c : channels)
            mask |= 1u << c;
        e.U32(mask);
        e.U32(uint32_t(channels.size()));
        for (int32_t c : channels)
        {
            e.U32(uint32_t(c));
            e.U32(uint32_t(c));
        }
        e.U32(1);
        e.Str("$Globals");
        e.U32(billboard ? 160 : 128);
        e.U32(billboard ? 4 : 2);
        e.Param("quarn_ObjectToWorld", 4, 4, true, 0);
        e.Param("quarn_MatrixVP", 4, 4, true, 64);
        if (billboard)
        {
            e.Param("_TreeBillboardCameraRight", 0, 4, false, 128);
            e.Param("_TreeBillboardCameraUp", 0, 4, false, 144);
        }
        e.U32(0);
        return e.Bytes();
    }
    e.U32(0);
    e.U32(0);
    if (billboard)
    {
        e.U32(0);
        e.U32(1);
        e.Texture("_MainTex", 0);
        return e.Bytes();
    }
    e.U32(1);
    e.Str("$Globals");
    e.U32(16);
    e.U32(1);
    e.Param("_Color", 0, 4, false, 0);
    e.U32(0);
    return e.Bytes();
}

SerializedSubProgram MakeTreeSubProgram(long long shader, uint32_t platform, bool vertexStage)
{
    const bool billboard = IsBillboard(shader);
    SerializedSubProgram sub;
    sub.m_BlobIndex = vertexStage ? 0 : 1;
    sub.m_GpuProgramType = TreeProgramType(platform);
    VectorParameter p;
    p.m_ArraySize = 1;
    p.m_Dim = 4;
    if (vertexStage)
    {
        for (int32_t channel : TreeChannels(shader))
            sub.m_Channels.Bind(channel, channel);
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
        if (billboard)
        {
            p.m_Name = "_TreeBillboardCameraRight";
            p.m_Index = 128;
            sub.m_VectorParams.push_back(p);
            p.m_Name = "_TreeBillboardCameraUp";
            p.m_Index = 144;
            sub.m_VectorParams.push_back(p);
        }
        return sub;
    }
    if (billboard)
    {
        TextureParameter t;
        t.m_Name = "_MainTex";
        t.m_Index = 0;
        t.m_SamplerIndex = -1;
        t.m_Dim = 2;
        sub.m_TextureParams.push_back(t);
        return sub;
    }
    p.m_Name = "_Color";
    p.m_Index = 0;
    sub.m_VectorParams.push_back(p);
    return sub;
}

struct TreeMeshBuilder
{
    std::vector<Vector3f> positions, normals;
    std::vector<ColorRGBA32> colors;
    std::vector<int32_t> triangles;

    // A ring-sided solid about the y axis from radius r0 at y0 to r1 at y1 (r1 0: a cone), with
    // outward normals and triangles wound as the sample's meshes are.
    void AddFrustum(int segments, float r0, float y0, float r1, float y1, ColorRGBA32 colour)
    {
        const int32_t base = int32_t(positions.size());
        const float slope = (r0 - r1) / (y1 - y0);
        for (int i = 0; i <= segments; ++i)
        {
            const float a = 6.2831853f * float(i) / float(segments);
            const float c = std::cos(a), s = std::sin(a);
            const Vector3f n = Vector3f(c, slope, s) * (1.0f / std::sqrt(1.0f + slope * slope));
            positions.emplace_back(r0 * c, y0, r0 * s);
            positions.emplace_back(r1 * c, y1, r1 * s);
            normals.push_back(n);
            normals.push_back(n);
            colors.push_back(colour);
            colors.push_back(colour);
        }
        for (int i = 0; i < segments; ++i)
        {
            const int32_t b0 = base + 2 * i, t0 = b0 + 1, b1 = b0 + 2, t1 = b0 + 3;
            // Seen from outside: b0, t0, t1 and b0, t1, b1 (the cross product of the edges points out).
            triangles.insert(triangles.end(), {b0, t0, t1, b0, t1, b1});
        }
    }

    void FillMesh(Mesh& mesh, const char* name)
    {
        mesh.SetName(name);
        // The first triangle's winding decides: flip all when its normal points in.
        if (triangles.size() >= 3)
        {
            const Vector3f& a = positions[size_t(triangles[0])];
            const Vector3f n = Cross(positions[size_t(triangles[1])] - a, positions[size_t(triangles[2])] - a);
            if (Dot(n, normals[size_t(triangles[0])]) < 0.0f)
                for (size_t t = 0; t + 2 < triangles.size(); t += 3)
                    std::swap(triangles[t + 1], triangles[t + 2]);
        }
        mesh.SetVertices(positions.data(), positions.size());
        mesh.SetNormals(normals.data(), normals.size());
        mesh.SetColors32(colors.data(), colors.size());
        mesh.SetIndicesFrom32(triangles.data(), uint32_t(triangles.size()), 0, kMeshTopologyTriangles, true);
    }
};

// The trunk (0.5 across, 2.5 high) and a crown of two cones up to 7 units, all sizes times `unit`.
void FillTreeMesh(Mesh& mesh, int segments, const char* name, float unit)
{
    TreeMeshBuilder b;
    const ColorRGBA32 bark(110, 78, 50, 255), leaves(52, 128, 60, 255), tip(70, 150, 72, 255);
    b.AddFrustum(segments, 0.28f * unit, 0.0f, 0.2f * unit, 2.6f * unit, bark);
    b.AddFrustum(segments, 2.0f * unit, 2.0f * unit, 0.0f, 5.2f * unit, leaves);
    if (segments > 6)
        b.AddFrustum(segments, 1.4f * unit, 4.2f * unit, 0.0f, 7.0f * unit, tip);
    b.FillMesh(mesh, name);
}

struct MeshLevel
{
    GameObject* go = nullptr;
    MeshRenderer* renderer = nullptr;
};

// One game object under `parent` with a mesh filter and renderer (and a tree at first + 4 when
// `tree` is set): local ids first .. first + 3.
MeshLevel AddMeshLevel(const char* streamPath, std::vector<std::pair<long long, Object*>>& owned, long long first,
                       const char* name, Transform* parent, int32_t meshID, int32_t materialID, bool tree)
{
    auto* go = static_cast<GameObject*>(ProduceSampleTerrainObject(&TypeStorage::GameObject, streamPath, first, owned));
    auto* transform = static_cast<Transform*>(ProduceSampleTerrainObject(&TypeStorage::Transform, streamPath, first + 1, owned));
    auto* filter = static_cast<MeshFilter*>(ProduceSampleTerrainObject(&TypeStorage::MeshFilter, streamPath, first + 2, owned));
    auto* renderer = static_cast<MeshRenderer*>(ProduceSampleTerrainObject(&TypeStorage::MeshRenderer, streamPath, first + 3, owned));
    Tree* component = tree ? static_cast<Tree*>(ProduceSampleTerrainObject(&TypeStorage::Tree, streamPath, first + 4, owned)) : nullptr;
    if (go == nullptr || transform == nullptr || filter == nullptr || renderer == nullptr || (tree && component == nullptr))
        return MeshLevel{};
    go->SetName(name);
    go->SetSelfActive(true);
    go->AddComponentInternal(transform);
    if (parent != nullptr)
        transform->SetParent(parent, LocalValuesStay);
    go->AddComponentInternal(filter);
    filter->SetSharedMesh(meshID);
    go->AddComponentInternal(renderer);
    renderer->SetMaterialCount(1);
    renderer->SetMaterial(materialID, 0);
    if (component != nullptr)
    {
        go->AddComponentInternal(component);
        component->SetWindAssetID(GetPersistentManager().GetInstanceIDFromPathAndLocalID(kSampleWindFile, kSampleWindAssetLocalID));
    }
    return MeshLevel{go, renderer};
}

uint32_t NextRandom(uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}
} // namespace sampleterraintrees_detail

const std::vector<SampleShader>& SampleTreeShaders()
{
    static const std::vector<SampleShader> shaders = {
        {"Sample/Soft Occlusion Tree", kSampleTreeShaderLocalID},
        {"Hidden/Sample/Soft Occlusion Tree Rendertex", kSampleTreeRendertexShaderLocalID},
        {"Hidden/TerrainEngine/BillboardTree", kSampleBillboardTreeShaderLocalID}};
    return shaders;
}

bool IsSampleTreeShader(long long localID)
{
    return localID == kSampleTreeShaderLocalID || localID == kSampleTreeRendertexShaderLocalID ||
           localID == kSampleBillboardTreeShaderLocalID;
}

void FillSampleTreeShaderForm(SerializedShader& form, long long shader)
{
    namespace d = sampleterraintrees_detail;
    SerializedProperty p;
    if (d::IsBillboard(shader))
    {
        p.m_Name = "_MainTex";
        p.m_Description = "Base (RGB) Alpha (A)";
        p.m_Type = 4;
        p.m_DefTexture.m_DefaultName = "white";
        p.m_DefTexture.m_TexDim = 2;
    }
    else
    {
        p.m_Name = "_Color";
        p.m_Description = "Main Color";
        p.m_Type = 0;
        for (float& v : p.m_DefValue)
            v = 1.0f;
    }
    form.m_PropInfo.m_Props.push_back(p);
    if (shader == kSampleTreeShaderLocalID)
    {
        SerializedShaderDependency billboard;
        billboard.from = "BillboardShader";
        billboard.to = SampleTreeShaders()[1].name;
        form.m_Dependencies.push_back(billboard);
    }
    SerializedPass pass;
    pass.m_ProgramMask = (1u << 1) | (1u << 2);
    pass.m_State.zTest.val = 4.0f; // less or equal
    pass.m_State.zWrite.val = 1.0f;
    pass.m_State.culling.val = 0.0f; // crowns and billboards seen from any side
    for (uint32_t platform : d::kTreePlatforms)
    {
        pass.m_Programs[1].m_SubPrograms.push_back(d::MakeTreeSubProgram(shader, platform, true));
        pass.m_Programs[2].m_SubPrograms.push_back(d::MakeTreeSubProgram(shader, platform, false));
    }
    SerializedSubShader sub;
    sub.m_LOD = 100;
    sub.m_Passes.push_back(pass);
    form.m_SubShaders.push_back(sub);
}

std::vector<uint8_t> MakeSampleTreeProgramData(long long shader, uint32_t platform)
{
    namespace d = sampleterraintrees_detail;
    if (d::TreeProgramType(platform) == 0)
        return std::vector<uint8_t>();
    return PackSampleProgramEntries({d::MakeTreeEntry(shader, platform, true), d::MakeTreeEntry(shader, platform, false)});
}

bool AddSampleTreeObjects(const char* streamPath, std::vector<std::pair<long long, Object*>>& owned)
{
    namespace d = sampleterraintrees_detail;
    PersistentManager& pm = GetPersistentManager();
    auto* mesh = static_cast<Mesh*>(ProduceSampleTerrainObject(&TypeStorage::Mesh, streamPath, kSampleTreeMeshLocalID, owned));
    auto* low = static_cast<Mesh*>(ProduceSampleTerrainObject(&TypeStorage::Mesh, streamPath, kSampleTreeLowMeshLocalID, owned));
    auto* unitMesh =
        static_cast<Mesh*>(ProduceSampleTerrainObject(&TypeStorage::Mesh, streamPath, kSampleTreeUnitMeshLocalID, owned));
    auto* material =
        static_cast<Material*>(ProduceSampleTerrainObject(&TypeStorage::Material, streamPath, kSampleTreeMaterialLocalID, owned));
    auto* billboard = static_cast<BillboardAsset*>(
        ProduceSampleTerrainObject(&TypeStorage::BillboardAsset, streamPath, kSampleLODTreeBillboardLocalID, owned));
    if (mesh == nullptr || low == nullptr || unitMesh == nullptr || material == nullptr || billboard == nullptr)
        return false;
    d::FillTreeMesh(*unitMesh, 10, "SampleTreeUnit", 1.0f / 7.0f);
    d::FillTreeMesh(*mesh, 10, kSampleTreeName, 1.0f);
    // The LOD tree's levels are one unit high under a root scaled by 7: the wind shader sways a
    // vertex by the square of its height in the mesh.
    d::FillTreeMesh(*low, 5, "SampleTreeLow", 1.0f / 7.0f);
    material->SetName("SampleTreeMaterial");
    material->SetShaderReference(pm.GetInstanceIDFromPathAndLocalID(streamPath, kSampleTreeShaderLocalID));
    material->GetSavedProperties().InsertColor(FastPropertyName::FromName("_Color"), Vector4f(1.0f, 1.0f, 1.0f, 1.0f));
    // The LOD tree's far level: the sample billboard's flat green material on a tree-sized quad.
    billboard->SetName("SampleLODTreeBillboard");
    billboard->SetMaterialID(pm.GetInstanceIDFromPathAndLocalID(kSampleBillboardFile, kSampleBillboardMaterialLocalID));
    BillboardData& data = billboard->GetWritableData();
    data.width = 4.0f / 7.0f;
    data.height = 1.0f;
    data.bottom = 0.0f;
    data.imageTexCoords.clear();
    data.imageTexCoords.push_back(Vector4f(0, 0, 1, 1));
    // A tree's outline rather than the whole square: the trunk, then the crown's triangle.
    data.vertices.clear();
    for (const Vector2f& v : {Vector2f(0.45f, 0), Vector2f(0.55f, 0), Vector2f(0.55f, 0.3f), Vector2f(0.45f, 0.3f),
                              Vector2f(0.05f, 0.28f), Vector2f(0.95f, 0.28f), Vector2f(0.5f, 1)})
        data.vertices.push_back(v);
    data.indices.clear();
    for (uint16_t i : {0, 1, 2, 0, 2, 3, 4, 5, 6})
        data.indices.push_back(i);

    // SampleTree: the mesh tree.
    const d::MeshLevel tree = d::AddMeshLevel(streamPath, owned, kSampleTreePrefabLocalID, kSampleTreeName, nullptr,
                                              mesh->GetInstanceID(), material->GetInstanceID(), false);
    auto* capsule = static_cast<CapsuleCollider*>(
        ProduceSampleTerrainObject(&TypeStorage::CapsuleCollider, streamPath, kSampleTreePrefabLocalID + 4, owned));
    if (tree.go == nullptr || capsule == nullptr)
        return false;
    // The trunk's capsule, which the terrain collider turns into the tree's collider.
    tree.go->AddComponentInternal(capsule);
    capsule->SetRadius(0.3f);
    capsule->SetHeight(2.6f);
    capsule->SetDirection(1);
    capsule->SetCenter(Vector3f(0.0f, 1.3f, 0.0f));

    // SampleLODTree: two mesh levels swaying on the wind material, then the billboard.
    const long long first = kSampleLODTreePrefabLocalID;
    auto* go = static_cast<GameObject*>(ProduceSampleTerrainObject(&TypeStorage::GameObject, streamPath, first, owned));
    auto* transform = static_cast<Transform*>(ProduceSampleTerrainObject(&TypeStorage::Transform, streamPath, first + 1, owned));
    auto* group = static_cast<LODGroup*>(ProduceSampleTerrainObject(&TypeStorage::LODGroup, streamPath, first + 2, owned));
    if (go == nullptr || transform == nullptr || group == nullptr)
        return false;
    go->SetName(kSampleLODTreeName);
    go->SetSelfActive(true);
    go->AddComponentInternal(transform);
    go->AddComponentInternal(group);
    const int32_t windMaterial = pm.GetInstanceIDFromPathAndLocalID(kSampleWindFile, kSampleWindMaterialLocalID);
    transform->SetLocalScale(Vector3f(7.0f, 7.0f, 7.0f));
    const d::MeshLevel lod0 = d::AddMeshLevel(streamPath, owned, first + 3, "SampleLODTree LOD0", transform,
                                              unitMesh->GetInstanceID(), windMaterial, true);
    const d::MeshLevel lod1 = d::AddMeshLevel(streamPath, owned, first + 8, "SampleLODTree LOD1", transform,
                                              low->GetInstanceID(), windMaterial, true);
    auto* bgo = static_cast<GameObject*>(ProduceSampleTerrainObject(&TypeStorage::GameObject, streamPath, first + 13, owned));
    auto* btransform = static_cast<Transform*>(ProduceSampleTerrainObject(&TypeStorage::Transform, streamPath, first + 14, owned));
    auto* brenderer =
        static_cast<BillboardRenderer*>(ProduceSampleTerrainObject(&TypeStorage::BillboardRenderer, streamPath, first + 15, owned));
    if (lod0.go == nullptr || lod1.go == nullptr || bgo == nullptr || btransform == nullptr || brenderer == nullptr)
        return false;
    bgo->SetName("SampleLODTree Billboard");
    bgo->SetSelfActive(true);
    bgo->AddComponentInternal(btransform);
    btransform->SetParent(transform, LocalValuesStay);
    bgo->AddComponentInternal(brenderer);
    brenderer->SetBillboard(billboard->GetInstanceID());
    group->SetSize(1.0f);
    LOD lods[3];
    lods[0].screenRelativeHeight = 0.12f;
    lods[0].renderers.push_back(LODRenderer{lod0.renderer->GetInstanceID()});
    lods[1].screenRelativeHeight = 0.04f;
    lods[1].renderers.push_back(LODRenderer{lod1.renderer->GetInstanceID()});
    lods[2].screenRelativeHeight = 0.002f;
    lods[2].renderers.push_back(LODRenderer{brenderer->GetInstanceID()});
    group->GetLODs().assign(lods, lods + 3);
    return true;
}

void SampleTreePlacement(int i, float& x, float& z, int& prototype)
{
    namespace d = sampleterraintrees_detail;
    uint32_t state = 0x2545F491u ^ uint32_t(i * 2654435761u);
    float angle = 0.0f, distance = 0.0f;
    // Ahead of the main camera (at x 0, z -10), 45 to 230 units away, within 75 degrees of its
    // view; none in the direction of the hills' crest on the right (25 to 55 degrees), which the
    // showcase's captures read as rock. The first few stand nearer than the terrain's billboard
    // distance (20), right of the view's middle: they are drawn as meshes, the rest as billboards.
    const struct
    {
        float angle, distance;
    } kNear[kSampleNearTreeCount] = {{11.0f, 12.0f}, {19.0f, 16.0f}, {15.0f, 18.5f}};
    if (i >= 0 && i < kSampleNearTreeCount)
    {
        angle = kNear[i].angle;
        distance = kNear[i].distance;
    }
    else
        do
        {
            angle = -75.0f + 150.0f * float(d::NextRandom(state) % 10000u) / 10000.0f;
            distance = 45.0f + 185.0f * float(d::NextRandom(state) % 10000u) / 10000.0f;
        } while (angle > 25.0f && angle < 55.0f);
    const float radians = angle * 3.14159265f / 180.0f;
    const float wx = distance * std::sin(radians), wz = -10.0f + distance * std::cos(radians);
    x = (wx - kSampleTerrainPosition[0]) / kSampleTerrainSize[0];
    z = (wz - kSampleTerrainPosition[2]) / kSampleTerrainSize[2];
    prototype = i % kSampleLODTreeEvery == kSampleLODTreeEvery - 1 ? 1 : 0;
}

void FillSampleTrees(TerrainData& data, const char* streamPath)
{
    namespace d = sampleterraintrees_detail;
    PersistentManager& pm = GetPersistentManager();
    TreeDatabase& store = data.GetTreeStore();
    store.m_TreePrototypes.clear();
    for (long long prefab : {kSampleTreePrefabLocalID, kSampleLODTreePrefabLocalID})
    {
        TreePrototypeData p;
        p.prefab = pm.GetInstanceIDFromPathAndLocalID(streamPath, prefab);
        p.bendFactor = 1.0f;
        store.m_TreePrototypes.push_back(p);
    }
    store.m_TreeInstances.clear();
    const Heightmap& map = data.GetHeightmap();
    for (int i = 0; i < kSampleTreeCount; ++i)
    {
        TreeInstance t;
        int prototype = 0;
        SampleTreePlacement(i, t.position.x, t.position.z, prototype);
        t.position.y = map.InterpolateHeight(t.position.x, t.position.z) / kSampleTerrainSize[1];
        uint32_t state = uint32_t(i) * 747796405u + 2891336453u;
        t.widthScale = 0.8f + 0.5f * float(d::NextRandom(state) % 1000u) / 1000.0f;
        t.heightScale = t.widthScale * (0.9f + 0.2f * float(d::NextRandom(state) % 1000u) / 1000.0f);
        t.rotation = 6.2831853f * float(d::NextRandom(state) % 1000u) / 1000.0f;
        const uint8_t shade = uint8_t(215 + d::NextRandom(state) % 41u);
        t.color = ColorRGBA32(shade, shade, shade, 255);
        t.lightmapColor = ColorRGBA32(255, 255, 255, 255);
        t.index = prototype;
        store.m_TreeInstances.push_back(t);
    }
}
} // namespace samplecontent

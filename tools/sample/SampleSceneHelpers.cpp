#include "tools/sample/SampleSceneHelpers.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include "engine/core/log/Log.h"
#include "engine/object/transform/Transform.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/SerializedShader.h"
#include "engine/graphics/shaders/ShaderTags.h"
#include "engine/graphics/shaders/SubProgramBlob.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/PersistentManager.h"
#include "tools/content/SerializedFileWriter.h"
#include "tools/sample/SampleContent.h"
#include "tools/sample/SampleDisplayCube.h"
#include "tools/sample/SampleProgramData.h"

namespace samplecontent
{
namespace samplescenehelpers_detail
{
const uint32_t kHelperPlatforms[] = {5, 9, 15};
const int32_t kHelperPositionChannel = 0;
const int32_t kHelperTexCoord0Channel = 3;
const int32_t kHelperTexCoord1Channel = 4;

int32_t HelperProgramType(uint32_t platform)
{
    return platform == 5 ? 5 : platform == 9 ? 4 : platform == 15 ? 3 : 0;
}

bool IsHelperShader(long long shader)
{
    return shader == kSampleBlobShadowShaderLocalID || shader == kSampleFootprintShaderLocalID;
}

bool Fades(long long shader)
{
    return shader == kSampleFootprintShaderLocalID;
}

std::vector<int32_t> HelperChannels(long long shader)
{
    if (Fades(shader))
        return {kHelperPositionChannel, kHelperTexCoord0Channel, kHelperTexCoord1Channel};
    return {kHelperPositionChannel, kHelperTexCoord0Channel};
}

// The fragment stage's vectors: the colour, and the time for the fading one.
std::vector<const char*> FragmentVectors(long long shader)
{
    if (Fades(shader))
        return {"_Color", "_Time"};
    return {"_Color"};
}

std::vector<uint8_t> MakeHelperEntry(long long shader, uint32_t platform, bool vertexStage)
{
    SampleEntryWriter e;
    e.U32(kSubProgramBlobMagic);
    e.U32(uint32_t(HelperProgramType(platform)));
    for (int i = 0; i < 4; ++i)
        e.U32(0);
    e.U32(0); // no keywords
    e.Str(SampleSceneHelperShaderSource(shader, platform));
    if (vertexStage)
    {
        e.SimpleVertexStage(HelperChannels(shader));
        return e.Bytes();
    }
    const std::vector<const char*> vectors = FragmentVectors(shader);
    e.U32(0);
    e.U32(0);
    e.U32(1);
    e.Str("$Globals");
    e.U32(uint32_t(16 * vectors.size()));
    e.U32(uint32_t(vectors.size()));
    for (size_t i = 0; i < vectors.size(); ++i)
        e.Param(vectors[i], 0, 4, false, uint32_t(16 * i));
    e.U32(1);
    e.Str("_MainTex");
    e.U32(0);
    e.U32(0);
    e.U32(0xFFFFFF00u | 2u); // no sampler of its own, 2D
    return e.Bytes();
}

SerializedSubProgram MakeHelperSubProgram(long long shader, uint32_t platform, bool vertexStage)
{
    SerializedSubProgram sub;
    sub.m_BlobIndex = vertexStage ? 0 : 1;
    sub.m_GpuProgramType = HelperProgramType(platform);
    if (vertexStage)
    {
        for (int32_t c : HelperChannels(shader))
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
    const std::vector<const char*> vectors = FragmentVectors(shader);
    for (size_t i = 0; i < vectors.size(); ++i)
    {
        VectorParameter p;
        p.m_Name = vectors[i];
        p.m_Index = int32_t(16 * i);
        p.m_ArraySize = 1;
        p.m_Dim = 4;
        sub.m_VectorParams.push_back(p);
    }
    TextureParameter t;
    t.m_Name = "_MainTex";
    t.m_Index = 0;
    t.m_SamplerIndex = -1;
    t.m_Dim = 2;
    sub.m_TextureParams.push_back(t);
    return sub;
}

// Alpha of an ellipse centred at (cx, cy) with radii (rx, ry) at texture coordinates (u, v):
// 1 inside, falling to 0 over the outer fifth.
float EllipseCover(float u, float v, float cx, float cy, float rx, float ry)
{
    const float du = (u - cx) / rx, dv = (v - cy) / ry;
    const float r = std::sqrt(du * du + dv * dv);
    return std::min(1.0f, std::max(0.0f, (1.0f - r) / 0.2f));
}
} // namespace samplescenehelpers_detail

const std::vector<SampleShader>& SampleSceneHelperShaders()
{
    static const std::vector<SampleShader> shaders = {{"Sample/Blob Shadow", kSampleBlobShadowShaderLocalID},
                                                      {"Sample/Footprint Fade", kSampleFootprintShaderLocalID}};
    return shaders;
}

std::string SampleSceneHelperShaderSource(long long shader, uint32_t platform)
{
    namespace d = samplescenehelpers_detail;
    if (d::HelperProgramType(platform) == 0 || !d::IsHelperShader(shader))
        return std::string();
    const bool es2 = platform == 5;
    const bool fades = d::Fades(shader);
    const std::string version = es2 ? "#version 100\n" : platform == 9 ? "#version 300 es\n" : "#version 310 es\n";
    const std::string in = es2 ? "attribute" : "in";
    const std::string vout = es2 ? "varying" : "out";
    const std::string fin = es2 ? "varying" : "in";
    std::string s = "#ifdef VERTEX\n" + version;
    s += "uniform highp vec4 hlslcc_mtx4x4quarn_ObjectToWorld[4];\nuniform highp vec4 hlslcc_mtx4x4quarn_MatrixVP[4];\n";
    s += in + " highp vec4 in_POSITION0;\n" + in + " highp vec2 in_TEXCOORD0;\n";
    s += vout + " highp vec2 vs_TEXCOORD0;\n";
    if (fades)
        s += in + " highp vec2 in_TEXCOORD1;\n" + vout + " highp vec2 vs_TEXCOORD1;\n";
    s += "void main()\n{\n"
         "    highp vec4 world = hlslcc_mtx4x4quarn_ObjectToWorld[0] * in_POSITION0.x + "
         "hlslcc_mtx4x4quarn_ObjectToWorld[1] * in_POSITION0.y + hlslcc_mtx4x4quarn_ObjectToWorld[2] * in_POSITION0.z + "
         "hlslcc_mtx4x4quarn_ObjectToWorld[3];\n"
         "    gl_Position = hlslcc_mtx4x4quarn_MatrixVP[0] * world.x + hlslcc_mtx4x4quarn_MatrixVP[1] * world.y + "
         "hlslcc_mtx4x4quarn_MatrixVP[2] * world.z + hlslcc_mtx4x4quarn_MatrixVP[3] * world.w;\n"
         "    vs_TEXCOORD0 = in_TEXCOORD0;\n";
    if (fades)
        s += "    vs_TEXCOORD1 = in_TEXCOORD1;\n";
    s += "}\n#endif\n#ifdef FRAGMENT\n" + version + "precision highp float;\n";
    s += "uniform mediump vec4 _Color;\n";
    if (fades)
        s += "uniform highp vec4 _Time;\n";
    s += "uniform highp sampler2D _MainTex;\n";
    s += fin + " highp vec2 vs_TEXCOORD0;\n";
    if (fades)
        s += fin + " highp vec2 vs_TEXCOORD1;\n";
    if (!es2)
        s += "layout(location = 0) out mediump vec4 SV_Target0;\n";
    s += "void main()\n{\n";
    s += std::string("    mediump vec4 c = ") + (es2 ? "texture2D" : "texture") + "(_MainTex, vs_TEXCOORD0) * _Color;\n";
    // Past the expiry the print fades over its fade-out length (time since the level loaded).
    if (fades)
        s += "    c.a *= clamp(1.0 - (_Time.y - vs_TEXCOORD1.x) / max(vs_TEXCOORD1.y, 0.0001), 0.0, 1.0);\n";
    s += std::string("    ") + (es2 ? "gl_FragColor" : "SV_Target0") + " = c;\n}\n#endif\n";
    return s;
}

std::vector<uint8_t> MakeSampleSceneHelperProgramData(long long shader, uint32_t platform)
{
    namespace d = samplescenehelpers_detail;
    if (d::HelperProgramType(platform) == 0 || !d::IsHelperShader(shader))
        return std::vector<uint8_t>();
    return PackSampleProgramEntries({d::MakeHelperEntry(shader, platform, true), d::MakeHelperEntry(shader, platform, false)});
}

void FillSampleSceneHelperShaderForm(SerializedShader& form, long long shader, const char* name)
{
    namespace d = samplescenehelpers_detail;
    form.m_Name = name;
    SerializedProperty texture;
    texture.m_Name = "_MainTex";
    texture.m_Description = "Texture";
    texture.m_Type = 4;
    texture.m_DefTexture.m_DefaultName = "white";
    texture.m_DefTexture.m_TexDim = 2;
    form.m_PropInfo.m_Props.push_back(texture);
    SerializedProperty color;
    color.m_Name = "_Color";
    color.m_Description = "Color";
    color.m_Type = 0;
    for (float& v : color.m_DefValue)
        v = 1.0f;
    form.m_PropInfo.m_Props.push_back(color);
    // Laid just above the ground: blended over it after the opaque queue, writing no depth,
    // seen from both sides.
    SerializedPass pass;
    pass.m_ProgramMask = (1u << 1) | (1u << 2);
    pass.m_State.zTest.val = 4.0f; // less or equal
    pass.m_State.zWrite.val = 0.0f;
    pass.m_State.culling.val = 0.0f;
    pass.m_State.rtBlend[0].srcBlend.val = 5.0f;   // source alpha
    pass.m_State.rtBlend[0].destBlend.val = 10.0f; // one minus source alpha
    for (uint32_t platform : d::kHelperPlatforms)
    {
        pass.m_Programs[1].m_SubPrograms.push_back(d::MakeHelperSubProgram(shader, platform, true));
        pass.m_Programs[2].m_SubPrograms.push_back(d::MakeHelperSubProgram(shader, platform, false));
    }
    SerializedSubShader sub;
    sub.m_LOD = 100;
    sub.m_Tags.tags[GetShaderTagID(core::string("Queue"))] = GetShaderTagID(core::string("Transparent"));
    sub.m_Tags.tags[GetShaderTagID(core::string("RenderType"))] = GetShaderTagID(core::string("Transparent"));
    sub.m_Tags.tags[GetShaderTagID(core::string("IgnoreProjector"))] = GetShaderTagID(core::string("True"));
    sub.m_Passes.push_back(pass);
    form.m_SubShaders.push_back(sub);
}

std::vector<uint8_t> SampleSceneHelperTexels(long long textureLocalID, int32_t& size)
{
    namespace d = samplescenehelpers_detail;
    size = 32;
    std::vector<uint8_t> texels(size_t(size) * size_t(size) * 4u, 0);
    for (int32_t y = 0; y < size; ++y)
        for (int32_t x = 0; x < size; ++x)
        {
            const float u = (float(x) + 0.5f) / float(size), v = (float(y) + 0.5f) / float(size);
            float a = 0.0f;
            if (textureLocalID == kSampleBlobShadowTextureLocalID)
            {
                // Darkest in the middle, soft all the way to the rim.
                const float du = (u - 0.5f) * 2.0f, dv = (v - 0.5f) * 2.0f;
                const float r = std::min(1.0f, std::sqrt(du * du + dv * dv));
                a = 1.0f - r * r;
            }
            else
                // The sole towards the quad's front (first rows), the heel behind it.
                a = std::max(d::EllipseCover(u, v, 0.5f, 0.3f, 0.4f, 0.26f), d::EllipseCover(u, v, 0.5f, 0.8f, 0.3f, 0.15f));
            uint8_t* texel = &texels[(size_t(y) * size_t(size) + size_t(x)) * 4u];
            texel[0] = texel[1] = texel[2] = 255;
            texel[3] = uint8_t(255.0f * a + 0.5f);
        }
    return texels;
}

namespace samplescenehelpers_detail
{
std::string JoinHelpersPath(const std::string& folder, const char* name)
{
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool AddHelperObjects(const char* streamPath, std::vector<std::pair<long long, Object*>>& owned)
{
    PersistentManager& pm = GetPersistentManager();
    const struct
    {
        long long texture, material, shader;
        const char* textureName;
        const char* materialName;
        const float* color;
    } kKinds[2] = {{kSampleBlobShadowTextureLocalID, kSampleBlobShadowMaterialLocalID, kSampleBlobShadowShaderLocalID,
                    "SampleBlobShadowTexture", kSampleBlobShadowMaterialName, kSampleBlobShadowColor},
                   {kSampleFootprintTextureLocalID, kSampleFootprintMaterialLocalID, kSampleFootprintShaderLocalID,
                    "SampleFootprintTexture", kSampleFootprintMaterialName, kSampleFootprintColor}};
    bool ok = true;
    for (const auto& kind : kKinds)
    {
        const int32_t textureID = pm.GetInstanceIDFromPathAndLocalID(streamPath, kind.texture);
        Object* texObject = Object::Produce(&TypeStorage::Texture2D, textureID, kMemBaseObject, 0);
        Object* matObject = Object::Produce(&TypeStorage::Material, pm.GetInstanceIDFromPathAndLocalID(streamPath, kind.material),
                                            kMemBaseObject, kCreateObjectDefault);
        if (texObject != nullptr)
            owned.emplace_back(kind.texture, texObject);
        if (matObject != nullptr)
            owned.emplace_back(kind.material, matObject);
        if (texObject == nullptr || matObject == nullptr)
        {
            ok = false;
            continue;
        }
        Texture2D* texture = static_cast<Texture2D*>(texObject);
        texture->Reset();
        texture->SetName(kind.textureName);
        int32_t size = 0;
        const std::vector<uint8_t> texels = SampleSceneHelperTexels(kind.texture, size);
        if (!texture->InitTexture(size, size, kTexFormatRGBA32, 0, 1, -1, 0))
        {
            ok = false;
            continue;
        }
        std::copy(texels.begin(), texels.end(), texture->GetImageData()->pixels);
        // The rims must not repeat into the quads' neighbours.
        texture->GetSettingsForWrite().m_WrapU = 1;
        texture->GetSettingsForWrite().m_WrapV = 1;
        Material* material = static_cast<Material*>(matObject);
        material->SetName(kind.materialName);
        QuarnTexEnv env;
        env.m_Texture = PPtr<Texture>(textureID);
        material->GetSavedProperties().InsertTexEnv(FastPropertyName::FromName("_MainTex"), env);
        material->GetSavedProperties().InsertColor(FastPropertyName::FromName("_Color"),
                                                   Vector4f(kind.color[0], kind.color[1], kind.color[2], kind.color[3]));
        material->SetShaderReference(pm.GetInstanceIDFromPathAndLocalID(streamPath, kind.shader));
    }
    return ok;
}
} // namespace samplescenehelpers_detail

bool WriteSampleSceneHelperAssets(const std::string& dataFolder)
{
    namespace d = samplescenehelpers_detail;
    if (!FastPropertyName::IsInitialized())
        return false;
    const bool ok = WriteSampleShaderFile(d::JoinHelpersPath(dataFolder, kSampleSceneHelpersFile), kSampleSceneHelpersFile,
                                          SampleSceneHelperShaders(), &FillSampleSceneHelperShaderForm,
                                          &MakeSampleSceneHelperProgramData, &d::AddHelperObjects);
    if (!ok)
        WriteLogEntry("The sample's shadow and footprint assets cannot be written", 0, __FILE__, __LINE__, kLogModeError, 0);
    return ok;
}

bool AddSampleSceneHelperHolder(MadeObjects& level, SerializedFileWriter& writer)
{
    const MeshObject holder =
        AddMeshObject(level, writer, kSampleSceneHelperHolderLocalID, kSampleSceneHelperHolderName, kSampleMeshesFile,
                      kSampleCubeMeshLocalID, kSampleSceneHelpersFile, kSampleBlobShadowMaterialLocalID, nullptr);
    if (holder.renderer == nullptr)
        return false;
    // Only a holder: it draws nothing, far below the scene.
    holder.transform->SetLocalPosition(Vector3f(0.0f, -100.0f, 0.0f));
    holder.renderer->SetMaterialCount(2);
    holder.renderer->SetMaterial(
        GetPersistentManager().GetInstanceIDFromPathAndLocalID(kSampleSceneHelpersFile, kSampleFootprintMaterialLocalID), 1);
    holder.renderer->SetEnabled(false);
    return true;
}
} // namespace samplecontent

#include "tools/sample/SampleEffects.h"

#include <cstdint>
#include <utility>
#include <algorithm>
#include <cmath>
#include "engine/core/log/Log.h"
#include "engine/graphics/effects/Flare.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/SerializedShader.h"
#include "engine/graphics/shaders/SubProgramBlob.h"
#include "tools/sample/SampleProgramData.h"

namespace samplecontent
{
namespace sampleeffects_detail
{
const uint32_t kEffectPlatforms[] = {5, 9, 15};
const int32_t kPositionChannel = 0;
const int32_t kColorChannel = 2;
const int32_t kTexCoord0Channel = 3;

int32_t EffectProgramType(uint32_t platform)
{
    return platform == 5 ? 5 : platform == 9 ? 4 : platform == 15 ? 3 : 0;
}

bool IsCubeShader(long long shader)
{
    return shader == kSampleCubeBlendLocalID || shader == kSampleCubeCopyLocalID || shader == kSampleCubeBlurLocalID;
}

bool IsEffectShader(long long shader)
{
    return shader >= kSampleCubeBlendLocalID && shader <= kSampleGUIRoundedRectLocalID;
}

// What a fragment stage reads: scalars, then textures (cube maps for the cube shaders).
struct EffectInterface
{
    std::vector<const char*> scalars;
    std::vector<const char*> textures;
};

EffectInterface Interface(long long shader)
{
    EffectInterface f;
    if (shader == kSampleCubeBlendLocalID)
    {
        f.scalars = {"_value", "_Level"};
        f.textures = {"_TexA", "_TexB"};
    }
    else if (shader == kSampleCubeCopyLocalID)
    {
        f.scalars = {"_Level"};
        f.textures = {"_MainTex"};
    }
    else if (shader == kSampleCubeBlurLocalID)
    {
        f.scalars = {"_Level", "_Texel", "_Scale", "_Radius"};
        f.textures = {"_MainTex"};
    }
    else if (shader == kSampleLensFlareLocalID)
        f.textures = {"_FlareTexture"};
    else if (shader == kSampleGUITextureLocalID || shader == kSampleGUIRoundedRectLocalID)
        f.textures = {"_MainTex"};
    return f;
}

std::string FragmentBody(long long shader, bool es2)
{
    const std::string tex = es2 ? "texture2D" : "texture";
    const std::string target = es2 ? "gl_FragColor" : "SV_Target0";
    // GLSL ES 1.00 has no explicit level in fragment stages: it samples the top mip.
    auto cube = [es2](const char* sampler, const std::string& dir) {
        return es2 ? "textureCube(" + std::string(sampler) + ", " + dir + ")"
                   : "textureLod(" + std::string(sampler) + ", " + dir + ", _Level)";
    };
    std::string s;
    if (shader == kSampleCubeBlendLocalID)
        s = "    " + target + " = mix(" + cube("_TexA", "vs_TEXCOORD0") + ", " + cube("_TexB", "vs_TEXCOORD0") +
            ", _value);\n";
    else if (shader == kSampleCubeCopyLocalID)
        s = "    " + target + " = " + cube("_MainTex", "vs_TEXCOORD0") + ";\n";
    else if (shader == kSampleCubeBlurLocalID)
    {
        s = "    highp vec3 dir = normalize(vs_TEXCOORD0);\n"
            "    highp vec3 up = abs(dir.y) < 0.99 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0);\n"
            "    highp vec3 t = normalize(cross(up, dir));\n"
            "    highp vec3 b = cross(dir, t);\n"
            "    highp float step = 2.0 * _Texel * _Scale * _Radius / 3.0;\n"
            "    mediump vec4 sum = vec4(0.0);\n"
            "    for (int i = -1; i <= 1; ++i)\n"
            "        for (int j = -1; j <= 1; ++j)\n"
            "            sum += " + cube("_MainTex", "dir + (t * float(i) + b * float(j)) * step") + ";\n"
            "    " + target + " = sum / 9.0;\n";
    }
    else if (shader == kSampleLightHaloLocalID)
        s = "    mediump float d = length(vs_TEXCOORD0 - vec2(0.5)) * 2.0;\n"
            "    mediump float a = clamp(1.0 - d, 0.0, 1.0);\n"
            "    " + target + " = vec4(vs_COLOR0.rgb * vs_COLOR0.a * a, a);\n";
    else if (shader == kSampleLensFlareLocalID)
        s = "    " + target + " = " + tex + "(_FlareTexture, vs_TEXCOORD0) * vs_COLOR0;\n";
    else
        s = "    " + target + " = " + tex + "(_MainTex, vs_TEXCOORD0) * vs_COLOR0 * 2.0;\n";
    return s;
}
} // namespace sampleeffects_detail

const std::vector<SampleShader>& SampleEffectShaders()
{
    static const std::vector<SampleShader> shaders = {{"Hidden/CubeBlend", kSampleCubeBlendLocalID},
                                                      {"Hidden/CubeCopy", kSampleCubeCopyLocalID},
                                                      {"Hidden/CubeBlur", kSampleCubeBlurLocalID},
                                                      {"Sample/Light Halo", kSampleLightHaloLocalID},
                                                      {"Sample/Lens Flare", kSampleLensFlareLocalID},
                                                      {"Hidden/Internal-GUITexture", kSampleGUITextureLocalID},
                                                      {"Hidden/Internal-GUIRoundedRect", kSampleGUIRoundedRectLocalID}};
    return shaders;
}

std::string SampleEffectShaderSource(long long shader, uint32_t platform)
{
    namespace d = sampleeffects_detail;
    if (d::EffectProgramType(platform) == 0 || !d::IsEffectShader(shader))
        return std::string();
    const bool es2 = platform == 5;
    const bool cube = d::IsCubeShader(shader);
    const std::string version = es2 ? "#version 100\n" : platform == 9 ? "#version 300 es\n" : "#version 310 es\n";
    const std::string in = es2 ? "attribute" : "in";
    const std::string vout = es2 ? "varying" : "out";
    const std::string fin = es2 ? "varying" : "in";
    const std::string uvType = cube ? "vec3" : "vec2";
    std::string s = "#ifdef VERTEX\n" + version;
    s += "uniform highp vec4 hlslcc_mtx4x4quarn_ObjectToWorld[4];\nuniform highp vec4 hlslcc_mtx4x4quarn_MatrixVP[4];\n";
    s += in + " highp vec4 in_POSITION0;\n" + in + " highp " + uvType + " in_TEXCOORD0;\n";
    s += vout + " highp " + uvType + " vs_TEXCOORD0;\n";
    if (!cube)
        s += in + " mediump vec4 in_COLOR0;\n" + vout + " mediump vec4 vs_COLOR0;\n";
    s += "void main()\n{\n"
         "    highp vec4 world = hlslcc_mtx4x4quarn_ObjectToWorld[0] * in_POSITION0.x + "
         "hlslcc_mtx4x4quarn_ObjectToWorld[1] * in_POSITION0.y + hlslcc_mtx4x4quarn_ObjectToWorld[2] * in_POSITION0.z + "
         "hlslcc_mtx4x4quarn_ObjectToWorld[3];\n"
         "    gl_Position = hlslcc_mtx4x4quarn_MatrixVP[0] * world.x + hlslcc_mtx4x4quarn_MatrixVP[1] * world.y + "
         "hlslcc_mtx4x4quarn_MatrixVP[2] * world.z + hlslcc_mtx4x4quarn_MatrixVP[3] * world.w;\n"
         "    vs_TEXCOORD0 = in_TEXCOORD0;\n";
    if (!cube)
        s += "    vs_COLOR0 = in_COLOR0;\n";
    s += "}\n#endif\n#ifdef FRAGMENT\n" + version + "precision highp float;\n";
    const d::EffectInterface f = d::Interface(shader);
    for (const char* v : f.scalars)
        s += std::string("uniform highp float ") + v + ";\n";
    for (const char* t : f.textures)
        s += std::string(cube ? "uniform highp samplerCube " : "uniform highp sampler2D ") + t + ";\n";
    s += fin + " highp " + uvType + " vs_TEXCOORD0;\n";
    if (!cube)
        s += fin + " mediump vec4 vs_COLOR0;\n";
    if (!es2)
        s += "layout(location = 0) out mediump vec4 SV_Target0;\n";
    s += "void main()\n{\n" + d::FragmentBody(shader, es2) + "}\n#endif\n";
    return s;
}

namespace sampleeffects_detail
{
std::vector<int32_t> VertexChannels(long long shader)
{
    if (IsCubeShader(shader))
        return {kPositionChannel, kTexCoord0Channel};
    return {kPositionChannel, kColorChannel, kTexCoord0Channel};
}

std::vector<uint8_t> MakeEffectEntry(long long shader, uint32_t platform, bool vertexStage)
{
    SampleEntryWriter e;
    e.U32(kSubProgramBlobMagic);
    e.U32(uint32_t(EffectProgramType(platform)));
    for (int i = 0; i < 4; ++i)
        e.U32(0);
    e.U32(0); // no keywords
    e.Str(SampleEffectShaderSource(shader, platform));
    if (vertexStage)
    {
        e.SimpleVertexStage(VertexChannels(shader));
        return e.Bytes();
    }
    const EffectInterface f = Interface(shader);
    e.U32(0);
    e.U32(0);
    if (f.scalars.empty())
        e.U32(0);
    else
    {
        e.U32(1);
        e.Str("$Globals");
        e.U32(uint32_t(4 * f.scalars.size()));
        e.U32(uint32_t(f.scalars.size()));
        for (size_t i = 0; i < f.scalars.size(); ++i)
            e.Param(f.scalars[i], 0, 1, false, uint32_t(4 * i));
    }
    e.U32(uint32_t(f.textures.size()));
    for (size_t t = 0; t < f.textures.size(); ++t)
    {
        e.Str(f.textures[t]);
        e.U32(0);
        e.U32(uint32_t(t));
        e.U32(0xFFFFFF00u | (IsCubeShader(shader) ? 4u : 2u)); // no sampler of its own
    }
    return e.Bytes();
}

SerializedSubProgram MakeEffectSubProgram(long long shader, uint32_t platform, bool vertexStage)
{
    SerializedSubProgram sub;
    sub.m_BlobIndex = vertexStage ? 0 : 1;
    sub.m_GpuProgramType = EffectProgramType(platform);
    if (vertexStage)
    {
        for (int32_t c : VertexChannels(shader))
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
    const EffectInterface f = Interface(shader);
    for (size_t i = 0; i < f.scalars.size(); ++i)
    {
        VectorParameter p;
        p.m_Name = f.scalars[i];
        p.m_Index = int32_t(4 * i);
        p.m_ArraySize = 1;
        p.m_Dim = 1;
        sub.m_VectorParams.push_back(p);
    }
    for (size_t t = 0; t < f.textures.size(); ++t)
    {
        TextureParameter p;
        p.m_Name = f.textures[t];
        p.m_Index = int32_t(t);
        p.m_SamplerIndex = -1;
        p.m_Dim = int8_t(IsCubeShader(shader) ? 4 : 2);
        sub.m_TextureParams.push_back(p);
    }
    return sub;
}

SerializedProperty TextureProperty(const char* name, int32_t dimension)
{
    SerializedProperty p;
    p.m_Name = name;
    p.m_Description = name;
    p.m_Type = 4;
    p.m_DefTexture.m_DefaultName = dimension == 4 ? "black" : "white";
    p.m_DefTexture.m_TexDim = dimension;
    return p;
}
} // namespace sampleeffects_detail

std::vector<uint8_t> MakeSampleEffectProgramData(long long shader, uint32_t platform)
{
    namespace d = sampleeffects_detail;
    if (d::EffectProgramType(platform) == 0 || !d::IsEffectShader(shader))
        return std::vector<uint8_t>();
    return PackSampleProgramEntries({d::MakeEffectEntry(shader, platform, true), d::MakeEffectEntry(shader, platform, false)});
}

void FillSampleEffectShaderForm(SerializedShader& form, long long shader, const char* name)
{
    namespace d = sampleeffects_detail;
    form.m_Name = name;
    const bool cube = d::IsCubeShader(shader);
    for (const char* t : d::Interface(shader).textures)
        form.m_PropInfo.m_Props.push_back(d::TextureProperty(t, cube ? 4 : 2));
    SerializedPass pass;
    pass.m_ProgramMask = (1u << 1) | (1u << 2);
    pass.m_State.zTest.val = 8.0f; // always
    pass.m_State.zWrite.val = 0.0f;
    pass.m_State.culling.val = 0.0f;
    if (shader == kSampleLightHaloLocalID || shader == kSampleLensFlareLocalID)
    {
        pass.m_State.rtBlend[0].srcBlend.val = 1.0f; // one
        pass.m_State.rtBlend[0].destBlend.val = 1.0f;
    }
    else if (!cube)
    {
        pass.m_State.rtBlend[0].srcBlend.val = 5.0f;   // source alpha
        pass.m_State.rtBlend[0].destBlend.val = 10.0f; // one minus source alpha
    }
    for (uint32_t platform : d::kEffectPlatforms)
    {
        pass.m_Programs[1].m_SubPrograms.push_back(d::MakeEffectSubProgram(shader, platform, true));
        pass.m_Programs[2].m_SubPrograms.push_back(d::MakeEffectSubProgram(shader, platform, false));
    }
    SerializedSubShader sub;
    sub.m_LOD = 100;
    sub.m_Passes.push_back(pass);
    form.m_SubShaders.push_back(sub);
}

namespace sampleeffects_detail
{
std::string JoinEffectsPath(const std::string& folder, const char* name)
{
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The flare texture (a soft white disc, transparent towards its rim) and the flare: a large glow
// at the source, a small ring halfway to the screen centre and a tinted spot past it.
bool AddFlareObjects(const char* streamPath, std::vector<std::pair<long long, Object*>>& owned)
{
    PersistentManager& pm = GetPersistentManager();
    const int32_t textureID = pm.GetInstanceIDFromPathAndLocalID(streamPath, kSampleFlareTextureLocalID);
    const int32_t flareID = pm.GetInstanceIDFromPathAndLocalID(streamPath, kSampleFlareLocalID);
    Object* texObject = Object::Produce(&TypeStorage::Texture2D, textureID, kMemBaseObject, 0);
    Object* flareObject = Object::Produce(&TypeStorage::Flare, flareID, kMemBaseObject, kCreateObjectDefault);
    if (texObject != nullptr)
        owned.emplace_back(kSampleFlareTextureLocalID, texObject);
    if (flareObject != nullptr)
        owned.emplace_back(kSampleFlareLocalID, flareObject);
    // A program without the flare classes writes the shaders alone.
    if (texObject == nullptr || flareObject == nullptr)
        return texObject == nullptr && flareObject == nullptr;
    Texture2D* texture = static_cast<Texture2D*>(texObject);
    texture->Reset();
    texture->SetName("SampleFlareGlow");
    const int32_t size = 32;
    if (!texture->InitTexture(size, size, kTexFormatRGBA32, 0, 1, -1, 0))
        return false;
    uint8_t* pixels = texture->GetImageData()->pixels;
    for (int32_t y = 0; y < size; ++y)
        for (int32_t x = 0; x < size; ++x)
        {
            const float dx = (float(x) - 15.5f) / 15.5f, dy = (float(y) - 15.5f) / 15.5f;
            const float r = std::min(1.0f, std::sqrt(dx * dx + dy * dy));
            const uint8_t v = uint8_t(255.0f * (1.0f - r) * (1.0f - r) + 0.5f);
            uint8_t* texel = pixels + (size_t(y) * size + size_t(x)) * 4;
            texel[0] = texel[1] = texel[2] = texel[3] = v;
        }
    texture->GetSettingsForWrite().m_WrapU = 1;
    texture->GetSettingsForWrite().m_WrapV = 1;
    Flare* flare = static_cast<Flare*>(flareObject);
    flare->Reset();
    flare->SetName("Sample Flare");
    flare->SetTexture(texture);
    flare->SetTextureLayout(2);
    dynamic_array<FlareElement>& elements = flare->GetElementsForWrite();
    elements.clear();
    const struct
    {
        float position, size;
        ColorRGBAf color;
    } kElements[3] = {{0.0f, 60.0f, ColorRGBAf(1.0f, 0.95f, 0.8f, 1.0f)},
                      {0.5f, 12.0f, ColorRGBAf(0.4f, 0.6f, 1.0f, 1.0f)},
                      {1.3f, 20.0f, ColorRGBAf(1.0f, 0.5f, 0.3f, 1.0f)}};
    for (const auto& k : kElements)
    {
        FlareElement e;
        e.m_Position = k.position;
        e.m_Size = k.size;
        e.m_Color = k.color;
        e.m_Zoom = false;
        elements.push_back(e);
    }
    return true;
}
} // namespace sampleeffects_detail

bool WriteSampleEffectAssets(const std::string& dataFolder)
{
    namespace d = sampleeffects_detail;
    if (!FastPropertyName::IsInitialized())
        return false;
    const bool ok = WriteSampleShaderFile(d::JoinEffectsPath(dataFolder, kSampleEffectsFile), kSampleEffectsFile,
                                          SampleEffectShaders(), &FillSampleEffectShaderForm,
                                          &MakeSampleEffectProgramData, &d::AddFlareObjects);
    if (!ok)
        WriteLogEntry("The sample's effect shaders cannot be written", 0, __FILE__, __LINE__, kLogModeError, 0);
    return ok;
}

} // namespace samplecontent

#include "tools/sample/SampleTerrain.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>
#include "engine/core/log/Log.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/SerializedShader.h"
#include "engine/graphics/shaders/SubProgramBlob.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/transform/Transform.h"
#include "engine/terrain/Terrain.h"
#include "engine/terrain/TerrainData.h"
#include "tools/content/SerializedFileWriter.h"
#include "tools/sample/SampleContent.h"
#include "tools/sample/SampleProgramData.h"
#include "tools/sample/SampleShaders.h"
#include "tools/sample/SampleTerrainProps.h"
#include "tools/sample/SampleTerrainTrees.h"

namespace samplecontent
{
namespace sampleterrain_detail
{
const uint32_t kTerrainPlatforms[] = {5, 9, 15};
const char* const kSplatTextures[4] = {"_Splat0", "_Splat1", "_Splat2", "_Splat3"};
const char* const kSplatTilings[4] = {"_Splat0_ST", "_Splat1_ST", "_Splat2_ST", "_Splat3_ST"};

int32_t TerrainProgramType(uint32_t platform)
{
    return platform == 5 ? 5 : platform == 9 ? 4 : platform == 15 ? 3 : 0;
}

bool IsDetail(long long shader);
std::vector<uint8_t> MakeDetailEntry(long long shader, uint32_t platform, bool vertexStage);

bool IsBaseMap(long long shader)
{
    return shader == kSampleTerrainBaseMapShaderLocalID;
}

// The fragment stage's textures in unit order: the splat passes read the alphamap and four
// splats, the base map its one texture.
std::vector<const char*> TerrainTextures(long long shader)
{
    if (IsBaseMap(shader))
        return {"_MainTex"};
    return {"_Control", kSplatTextures[0], kSplatTextures[1], kSplatTextures[2], kSplatTextures[3]};
}

std::vector<const char*> TerrainVectors(long long shader)
{
    if (IsBaseMap(shader))
        return {};
    return {kSplatTilings[0], kSplatTilings[1], kSplatTilings[2], kSplatTilings[3]};
}

std::string TerrainShaderSource(long long shader, uint32_t platform)
{
    const bool es2 = platform == 5;
    const std::string version = es2 ? "#version 100\n" : platform == 9 ? "#version 300 es\n" : "#version 310 es\n";
    const std::string in = es2 ? "attribute" : "in", vout = es2 ? "varying" : "out", fin = es2 ? "varying" : "in";
    const std::string tex = es2 ? "texture2D" : "texture", target = es2 ? "gl_FragColor" : "SV_Target0";
    std::string s = "#ifdef VERTEX\n" + version;
    s += "uniform highp vec4 hlslcc_mtx4x4quarn_ObjectToWorld[4];\nuniform highp vec4 hlslcc_mtx4x4quarn_MatrixVP[4];\n";
    s += in + " highp vec4 in_POSITION0;\n" + in + " highp vec3 in_NORMAL0;\n" + in + " highp vec2 in_TEXCOORD0;\n";
    s += vout + " highp vec2 vs_TEXCOORD0;\n" + vout + " mediump float vs_LIGHT;\n";
    // Patches carry terrain-local positions; the terrain is never rotated, so its normals hold.
    s += "void main()\n{\n"
         "    highp vec4 world = hlslcc_mtx4x4quarn_ObjectToWorld[0] * in_POSITION0.x + hlslcc_mtx4x4quarn_ObjectToWorld[1] * "
         "in_POSITION0.y + hlslcc_mtx4x4quarn_ObjectToWorld[2] * in_POSITION0.z + hlslcc_mtx4x4quarn_ObjectToWorld[3];\n"
         "    gl_Position = hlslcc_mtx4x4quarn_MatrixVP[0] * world.x + hlslcc_mtx4x4quarn_MatrixVP[1] * world.y + "
         "hlslcc_mtx4x4quarn_MatrixVP[2] * world.z + hlslcc_mtx4x4quarn_MatrixVP[3] * world.w;\n"
         "    vs_TEXCOORD0 = in_TEXCOORD0;\n"
         "    vs_LIGHT = 0.55 + 0.45 * max(dot(normalize(in_NORMAL0), normalize(vec3(0.4, 0.8, -0.45))), 0.0);\n"
         "}\n#endif\n";
    s += "#ifdef FRAGMENT\n" + version + "precision highp float;\n";
    for (const char* v : TerrainVectors(shader))
        s += std::string("uniform highp vec4 ") + v + ";\n";
    for (const char* t : TerrainTextures(shader))
        s += std::string("uniform highp sampler2D ") + t + ";\n";
    s += fin + " highp vec2 vs_TEXCOORD0;\n" + fin + " mediump float vs_LIGHT;\n";
    if (!es2)
        s += "layout(location = 0) out mediump vec4 SV_Target0;\n";
    s += "void main()\n{\n    highp vec2 uv = vs_TEXCOORD0;\n";
    if (IsBaseMap(shader))
        s += "    " + target + " = vec4(" + tex + "(_MainTex, uv).rgb * vs_LIGHT, 1.0);\n";
    else
    {
        // The alphamap's four weights blend the four splats, each at its own tiling.
        s += "    highp vec4 control = " + tex + "(_Control, uv);\n    highp vec3 colour = vec3(0.0);\n";
        const char* const channels = "xyzw";
        for (int j = 0; j < 4; ++j)
            s += std::string("    colour += control.") + channels[j] + " * " + tex + "(" + kSplatTextures[j] +
                 ", uv * " + kSplatTilings[j] + ".xy + " + kSplatTilings[j] + ".zw).rgb;\n";
        s += "    " + target + " = vec4(colour * vs_LIGHT, 1.0);\n";
    }
    s += "}\n#endif\n";
    return s;
}

std::vector<uint8_t> MakeTerrainEntry(long long shader, uint32_t platform, bool vertexStage)
{
    SampleEntryWriter e;
    e.U32(kSubProgramBlobMagic);
    e.U32(uint32_t(TerrainProgramType(platform)));
    for (int i = 0; i < 4; ++i)
        e.U32(0);
    e.U32(0); // no keywords
    e.Str(TerrainShaderSource(shader, platform));
    if (vertexStage)
    {
        e.SimpleVertexStage({0, 1, 3});
        return e.Bytes();
    }
    e.U32(0);
    e.U32(0);
    const std::vector<const char*> vectors = TerrainVectors(shader);
    e.U32(vectors.empty() ? 0u : 1u);
    if (!vectors.empty())
    {
        e.Str("$Globals");
        e.U32(uint32_t(16 * vectors.size()));
        e.U32(uint32_t(vectors.size()));
        for (size_t i = 0; i < vectors.size(); ++i)
            e.Param(vectors[i], 0, 4, false, uint32_t(16 * i));
    }
    const std::vector<const char*> textures = TerrainTextures(shader);
    e.U32(uint32_t(textures.size()));
    for (size_t t = 0; t < textures.size(); ++t)
        e.Texture(textures[t], uint32_t(t));
    return e.Bytes();
}

std::vector<uint8_t> MakeTerrainProgramData(long long shader, uint32_t platform)
{
    if (TerrainProgramType(platform) == 0)
        return std::vector<uint8_t>();
    if (IsSampleTreeShader(shader))
        return MakeSampleTreeProgramData(shader, platform);
    if (IsDetail(shader))
        return PackSampleProgramEntries({MakeDetailEntry(shader, platform, true), MakeDetailEntry(shader, platform, false)});
    return PackSampleProgramEntries({MakeTerrainEntry(shader, platform, true), MakeTerrainEntry(shader, platform, false)});
}

// The vertex stage's two matrices at the start of its "$Globals".
void AddVertexMatrices(SerializedSubProgram& sub)
{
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
}

SerializedSubProgram MakeTerrainSubProgram(long long shader, uint32_t platform, bool vertexStage)
{
    SerializedSubProgram sub;
    sub.m_BlobIndex = vertexStage ? 0 : 1;
    sub.m_GpuProgramType = TerrainProgramType(platform);
    if (vertexStage)
    {
        for (int32_t channel : {0, 1, 3})
            sub.m_Channels.Bind(channel, channel);
        AddVertexMatrices(sub);
        return sub;
    }
    const std::vector<const char*> vectors = TerrainVectors(shader);
    for (size_t i = 0; i < vectors.size(); ++i)
    {
        VectorParameter p;
        p.m_Name = vectors[i];
        p.m_Index = int32_t(16 * i);
        p.m_ArraySize = 1;
        p.m_Dim = 4;
        sub.m_VectorParams.push_back(p);
    }
    const std::vector<const char*> textures = TerrainTextures(shader);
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

bool IsDetail(long long shader)
{
    return shader == kSampleDetailGrassShaderLocalID || shader == kSampleDetailMeshShaderLocalID ||
           shader == kSampleDetailBillboardShaderLocalID;
}

// The detail shaders: the atlas texel times the instance's colour, cut out below "_Cutoff". A
// billboard's corner offsets come in its tangents (x along the camera's right, y up); the grass
// and mesh modes draw their vertices where the patch mesh put them (no waving here).
std::string DetailShaderSource(long long shader, uint32_t platform)
{
    const bool es2 = platform == 5, billboard = shader == kSampleDetailBillboardShaderLocalID;
    const std::string version = es2 ? "#version 100\n" : platform == 9 ? "#version 300 es\n" : "#version 310 es\n";
    const std::string in = es2 ? "attribute" : "in", vout = es2 ? "varying" : "out", fin = es2 ? "varying" : "in";
    const std::string tex = es2 ? "texture2D" : "texture", target = es2 ? "gl_FragColor" : "SV_Target0";
    std::string s = "#ifdef VERTEX\n" + version;
    s += "uniform highp vec4 hlslcc_mtx4x4quarn_ObjectToWorld[4];\nuniform highp vec4 hlslcc_mtx4x4quarn_MatrixVP[4];\n";
    if (billboard)
        s += "uniform highp vec4 _CameraRight;\nuniform highp vec4 _CameraUp;\n" + in + " highp vec4 in_TANGENT0;\n";
    s += in + " highp vec4 in_POSITION0;\n" + in + " mediump vec4 in_COLOR0;\n" + in + " highp vec2 in_TEXCOORD0;\n";
    s += vout + " highp vec2 vs_TEXCOORD0;\n" + vout + " mediump vec4 vs_COLOR0;\n";
    s += "void main()\n{\n"
         "    highp vec4 world = hlslcc_mtx4x4quarn_ObjectToWorld[0] * in_POSITION0.x + hlslcc_mtx4x4quarn_ObjectToWorld[1] * "
         "in_POSITION0.y + hlslcc_mtx4x4quarn_ObjectToWorld[2] * in_POSITION0.z + hlslcc_mtx4x4quarn_ObjectToWorld[3];\n";
    if (billboard)
        s += "    world.xyz += in_TANGENT0.x * _CameraRight.xyz + in_TANGENT0.y * _CameraUp.xyz;\n";
    s += "    gl_Position = hlslcc_mtx4x4quarn_MatrixVP[0] * world.x + hlslcc_mtx4x4quarn_MatrixVP[1] * world.y + "
         "hlslcc_mtx4x4quarn_MatrixVP[2] * world.z + hlslcc_mtx4x4quarn_MatrixVP[3] * world.w;\n"
         "    vs_TEXCOORD0 = in_TEXCOORD0;\n    vs_COLOR0 = in_COLOR0;\n}\n#endif\n";
    s += "#ifdef FRAGMENT\n" + version + "precision highp float;\nuniform highp float _Cutoff;\n"
         "uniform highp sampler2D _MainTex;\n";
    s += fin + " highp vec2 vs_TEXCOORD0;\n" + fin + " mediump vec4 vs_COLOR0;\n";
    if (!es2)
        s += "layout(location = 0) out mediump vec4 SV_Target0;\n";
    s += "void main()\n{\n    highp vec4 c = " + tex + "(_MainTex, vs_TEXCOORD0) * vs_COLOR0;\n"
         "    if (c.a < _Cutoff)\n        discard;\n    " + target + " = vec4(c.rgb, 1.0);\n}\n#endif\n";
    return s;
}

std::vector<uint8_t> MakeDetailEntry(long long shader, uint32_t platform, bool vertexStage)
{
    const bool billboard = shader == kSampleDetailBillboardShaderLocalID;
    SampleEntryWriter e;
    e.U32(kSubProgramBlobMagic);
    e.U32(uint32_t(TerrainProgramType(platform)));
    for (int i = 0; i < 4; ++i)
        e.U32(0);
    e.U32(0); // no keywords
    e.Str(DetailShaderSource(shader, platform));
    if (vertexStage)
    {
        const std::vector<uint32_t> channels = billboard ? std::vector<uint32_t>{0, 2, 3, 7} : std::vector<uint32_t>{0, 2, 3};
        uint32_t mask = 0;
        for (uint32_t c : channels)
            mask |= 1u << c;
        e.U32(mask);
        e.U32(uint32_t(channels.size()));
        for (uint32_t c : channels)
        {
            e.U32(c);
            e.U32(c);
        }
        e.U32(1);
        e.Str("$Globals");
        e.U32(billboard ? 160 : 128);
        e.U32(billboard ? 4 : 2);
        e.Param("quarn_ObjectToWorld", 4, 4, true, 0);
        e.Param("quarn_MatrixVP", 4, 4, true, 64);
        if (billboard)
        {
            e.Param("_CameraRight", 0, 4, false, 128);
            e.Param("_CameraUp", 0, 4, false, 144);
        }
        e.U32(0);
        return e.Bytes();
    }
    e.U32(0);
    e.U32(0);
    e.U32(1);
    e.Str("$Globals");
    e.U32(16);
    e.U32(1);
    e.Param("_Cutoff", 0, 1, false, 0);
    e.U32(1);
    e.Texture("_MainTex", 0);
    return e.Bytes();
}

SerializedSubProgram MakeDetailSubProgram(long long shader, uint32_t platform, bool vertexStage)
{
    const bool billboard = shader == kSampleDetailBillboardShaderLocalID;
    SerializedSubProgram sub;
    sub.m_BlobIndex = vertexStage ? 0 : 1;
    sub.m_GpuProgramType = TerrainProgramType(platform);
    VectorParameter p;
    p.m_ArraySize = 1;
    if (vertexStage)
    {
        for (int32_t channel : {0, 2, 3})
            sub.m_Channels.Bind(channel, channel);
        if (billboard)
            sub.m_Channels.Bind(7, 7);
        AddVertexMatrices(sub);
        if (billboard)
        {
            p.m_Dim = 4;
            p.m_Name = "_CameraRight";
            p.m_Index = 128;
            sub.m_VectorParams.push_back(p);
            p.m_Name = "_CameraUp";
            p.m_Index = 144;
            sub.m_VectorParams.push_back(p);
        }
        return sub;
    }
    p.m_Dim = 1;
    p.m_Name = "_Cutoff";
    p.m_Index = 0;
    sub.m_VectorParams.push_back(p);
    TextureParameter t;
    t.m_Name = "_MainTex";
    t.m_Index = 0;
    t.m_SamplerIndex = -1;
    t.m_Dim = 2;
    sub.m_TextureParams.push_back(t);
    return sub;
}

SerializedProperty TerrainTextureProperty(const char* name, const char* defaultTexture)
{
    SerializedProperty p;
    p.m_Name = name;
    p.m_Description = name;
    p.m_Type = 4;
    p.m_DefTexture.m_DefaultName = defaultTexture;
    p.m_DefTexture.m_TexDim = 2;
    return p;
}

void FillDetailShaderForm(SerializedShader& form, long long shader)
{
    form.m_PropInfo.m_Props.push_back(TerrainTextureProperty("_MainTex", "white"));
    SerializedProperty cutoff;
    cutoff.m_Name = "_Cutoff";
    cutoff.m_Description = "Cutoff";
    cutoff.m_Type = 2;
    cutoff.m_DefValue[0] = 0.5f;
    form.m_PropInfo.m_Props.push_back(cutoff);
    SerializedPass pass;
    pass.m_ProgramMask = (1u << 1) | (1u << 2);
    pass.m_State.zTest.val = 4.0f; // less or equal
    pass.m_State.zWrite.val = 1.0f;
    pass.m_State.culling.val = 0.0f; // blades seen from both sides
    for (uint32_t platform : kTerrainPlatforms)
    {
        pass.m_Programs[1].m_SubPrograms.push_back(MakeDetailSubProgram(shader, platform, true));
        pass.m_Programs[2].m_SubPrograms.push_back(MakeDetailSubProgram(shader, platform, false));
    }
    SerializedSubShader sub;
    sub.m_LOD = 100;
    sub.m_Passes.push_back(pass);
    form.m_SubShaders.push_back(sub);
}

void FillTerrainShaderForm(SerializedShader& form, long long shader, const char* name)
{
    form.m_Name = name;
    if (IsSampleTreeShader(shader))
    {
        FillSampleTreeShaderForm(form, shader);
        return;
    }
    if (IsDetail(shader))
    {
        FillDetailShaderForm(form, shader);
        return;
    }
    // The properties the terrain's splat materials set only where a shader declares them.
    for (const char* t : TerrainTextures(shader))
        form.m_PropInfo.m_Props.push_back(TerrainTextureProperty(t, std::string(t) == "_Control" ? "red" : "white"));
    if (shader == kSampleTerrainShaderLocalID)
    {
        SerializedShaderDependency add;
        add.from = "AddPassShader";
        add.to = kSampleTerrainAddPassShaderName;
        form.m_Dependencies.push_back(add);
        SerializedShaderDependency base;
        base.from = "BaseMapShader";
        base.to = kSampleTerrainBaseMapShaderName;
        form.m_Dependencies.push_back(base);
    }
    SerializedPass pass;
    pass.m_ProgramMask = (1u << 1) | (1u << 2);
    pass.m_State.zTest.val = 4.0f; // less or equal
    pass.m_State.culling.val = 0.0f; // seen from above only
    if (shader == kSampleTerrainAddPassShaderLocalID)
    {
        // Added onto the first pass's colour where it was drawn.
        pass.m_State.zWrite.val = 0.0f;
        pass.m_State.rtBlend[0].srcBlend.val = 1.0f;
        pass.m_State.rtBlend[0].destBlend.val = 1.0f;
    }
    else
        pass.m_State.zWrite.val = 1.0f;
    for (uint32_t platform : kTerrainPlatforms)
    {
        pass.m_Programs[1].m_SubPrograms.push_back(MakeTerrainSubProgram(shader, platform, true));
        pass.m_Programs[2].m_SubPrograms.push_back(MakeTerrainSubProgram(shader, platform, false));
    }
    SerializedSubShader sub;
    sub.m_LOD = 100;
    sub.m_Passes.push_back(pass);
    form.m_SubShaders.push_back(sub);
}

// A 256 x 256 splat: a base colour with a fine deterministic grain.
bool FillSplat(Texture2D& texture, const char* name, const uint8_t (&colour)[3], int grain)
{
    texture.Reset();
    texture.SetName(name);
    const int32_t size = kSampleTerrainSplatSize;
    if (!texture.InitTexture(size, size, kTexFormatRGBA32, 0, 1, -1, 0))
        return false;
    uint8_t* pixels = texture.GetImageData()->pixels;
    uint32_t state = 0x9E3779B9u;
    for (int32_t y = 0; y < size; ++y)
        for (int32_t x = 0; x < size; ++x)
        {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            const int offset = int(state % uint32_t(2 * grain + 1)) - grain;
            uint8_t* texel = pixels + (size_t(y) * size + size_t(x)) * 4;
            for (int c = 0; c < 3; ++c)
                texel[c] = uint8_t(std::clamp(int(colour[c]) + offset, 0, 255));
            texel[3] = 255;
        }
    texture.SetIsReadable(true);
    return true;
}

// A 16 x 32 grass blade: a white tapering stroke (the instance colour tints it) on transparency.
bool FillGrassBlade(Texture2D& texture)
{
    texture.Reset();
    texture.SetName("SampleGrassBlade");
    const int32_t w = 16, h = 32;
    if (!texture.InitTexture(w, h, kTexFormatRGBA32, 0, 1, -1, 0))
        return false;
    uint8_t* pixels = texture.GetImageData()->pixels;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
        {
            // Three blades from the bottom row, narrowing towards their tips.
            const float up = float(y) / float(h - 1);
            bool inside = false;
            for (float base : {3.5f, 8.0f, 12.5f})
            {
                const float centre = base + (base - 8.0f) * 0.4f * up;
                inside = inside || std::fabs(float(x) - centre) <= 1.6f * (1.0f - up) + 0.2f;
            }
            uint8_t* texel = pixels + (size_t(y) * w + size_t(x)) * 4;
            const uint8_t shade = uint8_t(170 + int(80.0f * up));
            texel[0] = texel[1] = texel[2] = shade;
            texel[3] = inside ? 255 : 0;
        }
    texture.GetSettingsForWrite().m_WrapU = 1;
    texture.GetSettingsForWrite().m_WrapV = 1;
    texture.SetIsReadable(true);
    return true;
}

void FillDetails(TerrainData& data, int32_t bladeID, int32_t rockPrefabID)
{
    DetailDatabase& details = data.GetDetailDatabase();
    details.m_DetailPrototypes.clear();
    DetailPrototype grass;
    grass.prototypeTexture = bladeID;
    grass.minWidth = 0.45f;
    grass.maxWidth = 0.7f;
    grass.minHeight = 0.4f;
    grass.maxHeight = 0.75f;
    grass.renderMode = 2; // grass quads
    grass.usePrototypeMesh = 0;
    details.m_DetailPrototypes.push_back(grass);
    // The rock: the "SampleRock" prefab's mesh, vertex-lit, grey rather than grass-tinted.
    DetailPrototype rock;
    rock.prototype = rockPrefabID;
    rock.minWidth = 0.6f;
    rock.maxWidth = 1.1f;
    rock.minHeight = 0.5f;
    rock.maxHeight = 0.9f;
    rock.healthyColor = ColorRGBAf(0.85f, 0.83f, 0.8f, 1.0f);
    rock.dryColor = ColorRGBAf(0.7f, 0.66f, 0.62f, 1.0f);
    rock.renderMode = 1; // vertex-lit meshes
    rock.usePrototypeMesh = 1;
    details.m_DetailPrototypes.push_back(rock);
    const int n = kSampleTerrainDetailPatches, samples = kSampleTerrainDetailSamples;
    details.m_PatchCount = n;
    details.m_PatchSamples = samples;
    details.m_Patches.clear();
    for (int pz = 0; pz < n; ++pz)
        for (int px = 0; px < n; ++px)
        {
            DetailPatch patch;
            patch.layerIndices.push_back(0);
            patch.layerIndices.push_back(1);
            // Layer-major: the grass counts, then the rocks'.
            const size_t cells = size_t(samples * samples);
            patch.numberOfObjects.resize_initialized(2 * cells, 0);
            for (int r = 0; r < samples; ++r)
                for (int c = 0; c < samples; ++c)
                {
                    const size_t cell = size_t(r * samples + c);
                    patch.numberOfObjects[cell] = uint8_t(SampleTerrainGrassCount(px * samples + c, pz * samples + r));
                    patch.numberOfObjects[cells + cell] = uint8_t(SampleTerrainRockCount(px * samples + c, pz * samples + r));
                }
            details.m_Patches.push_back(patch);
        }
}

bool FillAlphamap(Texture2D& texture)
{
    texture.Reset();
    texture.SetName("SampleTerrainAlpha");
    const int32_t size = kSampleTerrainAlphamapResolution;
    if (!texture.InitTexture(size, size, kTexFormatRGBA32, 0, 1, -1, 0))
        return false;
    uint8_t* pixels = texture.GetImageData()->pixels;
    // Texel (x, z): x along the terrain's x, rows along its z.
    for (int32_t z = 0; z < size; ++z)
        for (int32_t x = 0; x < size; ++x)
        {
            const int rock = SampleTerrainRockWeight(x, z), sand = SampleTerrainSandWeight(x, z);
            uint8_t* texel = pixels + (size_t(z) * size + size_t(x)) * 4;
            texel[0] = uint8_t(255 - rock - sand);
            texel[1] = uint8_t(rock);
            texel[2] = uint8_t(sand);
            texel[3] = 0;
        }
    texture.GetSettingsForWrite().m_WrapU = 1;
    texture.GetSettingsForWrite().m_WrapV = 1;
    texture.SetIsReadable(true);
    return true;
}

void FillTerrainData(TerrainData& data, int32_t grassID, int32_t rockID, int32_t sandID, int32_t alphamapID)
{
    data.Reset();
    data.SetName(kSampleTerrainDataName);
    Heightmap& map = data.GetHeightmap();
    map.m_Levels = kSampleTerrainLevels;
    map.m_Heights.clear_dealloc();
    map.EnsureResolution();
    const float cells = float(16 << kSampleTerrainLevels);
    map.m_Scale = Vector3f(kSampleTerrainSize[0] / cells, kSampleTerrainSize[1], kSampleTerrainSize[2] / cells);
    for (int x = 0; x < map.m_Width; ++x)
        for (int z = 0; z < map.m_Height; ++z)
            map.SetSample(x, z, int16_t(std::lround(SampleTerrainHeight(x, z) * 32766.0f)));
    map.RefreshPatches(0, 0, map.m_Width, map.m_Height);

    SplatDatabase& splats = data.GetSplatDatabase();
    splats.m_Splats.clear();
    for (int32_t texture : {grassID, rockID, sandID})
    {
        SplatPrototype splat;
        splat.texture = texture;
        splat.tileSize = Vector2f(kSampleTerrainTileSize, kSampleTerrainTileSize);
        splats.m_Splats.push_back(splat);
    }
    splats.m_AlphaTextures.clear();
    terrainfields::Texture2DReference alphamap;
    alphamap.instanceID = alphamapID;
    splats.m_AlphaTextures.push_back(alphamap);
    splats.m_AlphamapResolution = kSampleTerrainAlphamapResolution;
    splats.m_BaseMapResolution = 256;
}

bool AddTerrainObjects(const char* streamPath, std::vector<std::pair<long long, Object*>>& owned)
{
    PersistentManager& pm = GetPersistentManager();
    const int32_t grassID = pm.GetInstanceIDFromPathAndLocalID(streamPath, kSampleGrassTextureLocalID);
    const int32_t rockID = pm.GetInstanceIDFromPathAndLocalID(streamPath, kSampleRockTextureLocalID);
    const int32_t alphamapID = pm.GetInstanceIDFromPathAndLocalID(streamPath, kSampleTerrainAlphamapLocalID);
    const int32_t dataID = pm.GetInstanceIDFromPathAndLocalID(streamPath, kSampleTerrainDataLocalID);
    Object* grass = Object::Produce(&TypeStorage::Texture2D, grassID, kMemBaseObject, 0);
    Object* rock = Object::Produce(&TypeStorage::Texture2D, rockID, kMemBaseObject, 0);
    Object* alphamap = Object::Produce(&TypeStorage::Texture2D, alphamapID, kMemBaseObject, 0);
    Object* data = Object::Produce(&TypeStorage::TerrainData, dataID, kMemBaseObject, kCreateObjectDefault);
    const int32_t bladeID = pm.GetInstanceIDFromPathAndLocalID(streamPath, kSampleGrassBladeTextureLocalID);
    Object* blade = Object::Produce(&TypeStorage::Texture2D, bladeID, kMemBaseObject, 0);
    const int32_t sandID = pm.GetInstanceIDFromPathAndLocalID(streamPath, kSampleSandTextureLocalID);
    Object* sand = Object::Produce(&TypeStorage::Texture2D, sandID, kMemBaseObject, 0);
    const std::pair<long long, Object*> made[6] = {{kSampleGrassTextureLocalID, grass},
                                                   {kSampleRockTextureLocalID, rock},
                                                   {kSampleTerrainAlphamapLocalID, alphamap},
                                                   {kSampleTerrainDataLocalID, data},
                                                   {kSampleGrassBladeTextureLocalID, blade},
                                                   {kSampleSandTextureLocalID, sand}};
    for (const auto& m : made)
        if (m.second != nullptr)
            owned.push_back(m);
    if (grass == nullptr || rock == nullptr || alphamap == nullptr || data == nullptr || blade == nullptr ||
        sand == nullptr || !AddSampleTerrainProps(streamPath, owned) || !AddSampleTreeObjects(streamPath, owned))
        return false;
    const uint8_t grassColour[3] = {78, 138, 52};
    const uint8_t rockColour[3] = {138, 124, 112};
    const uint8_t sandColour[3] = {196, 178, 128};
    if (!FillSplat(*static_cast<Texture2D*>(grass), "SampleGrass", grassColour, 14) ||
        !FillSplat(*static_cast<Texture2D*>(rock), "SampleRock", rockColour, 22) ||
        !FillSplat(*static_cast<Texture2D*>(sand), "SampleSand", sandColour, 10) ||
        !FillAlphamap(*static_cast<Texture2D*>(alphamap)) || !FillGrassBlade(*static_cast<Texture2D*>(blade)))
        return false;
    FillTerrainData(*static_cast<TerrainData*>(data), grassID, rockID, sandID, alphamapID);
    FillSampleTrees(*static_cast<TerrainData*>(data), streamPath);
    FillDetails(*static_cast<TerrainData*>(data), bladeID,
                pm.GetInstanceIDFromPathAndLocalID(streamPath, kSampleRockPrefabLocalID));
    return true;
}

std::string JoinTerrainPath(const std::string& folder, const char* name)
{
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}
} // namespace sampleterrain_detail

const std::vector<SampleShader>& SampleTerrainShaders()
{
    static const std::vector<SampleShader> shaders = {{kSampleTerrainShaderName, kSampleTerrainShaderLocalID},
                                                      {kSampleTerrainAddPassShaderName, kSampleTerrainAddPassShaderLocalID},
                                                      {kSampleTerrainBaseMapShaderName, kSampleTerrainBaseMapShaderLocalID},
                                                      {"Hidden/TerrainEngine/Details/WavingDoublePass", kSampleDetailGrassShaderLocalID},
                                                      {"Hidden/TerrainEngine/Details/Vertexlit", kSampleDetailMeshShaderLocalID},
                                                      {"Hidden/TerrainEngine/Details/BillboardWavingDoublePass",
                                                       kSampleDetailBillboardShaderLocalID},
                                                      SampleTreeShaders()[0], SampleTreeShaders()[1],
                                                      SampleTreeShaders()[2]};
    return shaders;
}

namespace sampleterrain_detail
{
float Smooth(float edge0, float edge1, float v)
{
    const float t = std::clamp((v - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// Sample (x, z) in world units, and how far the hills have risen there (0 in the valley around
// the camera, 1 among the hills).
void SampleWorldPosition(float x, float z, float& wx, float& wz)
{
    const float cell = kSampleTerrainSize[0] / float(16 << kSampleTerrainLevels);
    wx = kSampleTerrainPosition[0] + x * cell;
    wz = kSampleTerrainPosition[2] + z * cell;
}

float HillRise(float wx, float wz)
{
    // The valley opens ahead of the camera (at x 0, z -10): distance measured a little wider along x.
    const float d = std::sqrt(wx * wx * 0.8f + (wz + 10.0f) * (wz + 10.0f));
    return Smooth(38.0f, 95.0f, d);
}

float HeightAt(float x, float z)
{
    float wx = 0.0f, wz = 0.0f;
    SampleWorldPosition(x, z, wx, wz);
    const float hills = 0.5f + 0.5f * (0.55f * std::sin(wx * 0.021f + 0.7f) * std::cos(wz * 0.017f) +
                                       0.3f * std::sin((wx + wz) * 0.013f + 1.3f) +
                                       0.15f * std::sin(wx * 0.061f) * std::sin(wz * 0.053f));
    const float h = 0.04f + 0.02f * std::sin(wx * 0.3f) * std::cos(wz * 0.25f) + HillRise(wx, wz) * (0.12f + 0.8f * hills);
    return std::clamp(h, 0.01f, 0.97f);
}

// The alphamap texel's centre in heightmap samples (128 texels over 256 cells).
void TexelCentre(int x, int z, float& sx, float& sz)
{
    const float scale = float(16 << kSampleTerrainLevels) / float(kSampleTerrainAlphamapResolution);
    sx = (float(x) + 0.5f) * scale;
    sz = (float(z) + 0.5f) * scale;
}
} // namespace sampleterrain_detail

float SampleTerrainHeight(int x, int z)
{
    return sampleterrain_detail::HeightAt(float(x), float(z));
}

int SampleTerrainGrassCount(int x, int z)
{
    // The detail grid matches the alphamap's (128 cells a side): up to 11 blades where the
    // alphamap is mostly grass.
    const int grass = 255 - SampleTerrainRockWeight(x, z) - SampleTerrainSandWeight(x, z);
    return grass < 160 ? 0 : 4 + (grass - 160) / 14;
}

int SampleTerrainRockCount(int x, int z)
{
    // One rock in about every eleventh cell, on grass or rock alike.
    return SampleTerrainSandWeight(x, z) < 128 && (x * 7 + z * 13) % 11 == 0 ? 1 : 0;
}

int SampleTerrainRockWeight(int x, int z)
{
    namespace d = sampleterrain_detail;
    float sx = 0.0f, sz = 0.0f;
    d::TexelCentre(x, z, sx, sz);
    const float h = d::HeightAt(sx, sz);
    // Slope: the height difference across one cell in world units over the cell's width.
    const float cell = kSampleTerrainSize[0] / float(16 << kSampleTerrainLevels);
    const float dx = (d::HeightAt(sx + 1.0f, sz) - h) * kSampleTerrainSize[1] / cell;
    const float dz = (d::HeightAt(sx, sz + 1.0f) - h) * kSampleTerrainSize[1] / cell;
    const float slope = std::sqrt(dx * dx + dz * dz);
    const float rock = std::clamp((h - 0.33f) / 0.12f, 0.0f, 1.0f) + std::clamp((slope - 0.45f) / 0.35f, 0.0f, 1.0f);
    return int(std::lround(255.0f * std::min(rock, 1.0f)));
}

int SampleTerrainSandWeight(int x, int z)
{
    namespace d = sampleterrain_detail;
    float sx = 0.0f, sz = 0.0f, wx = 0.0f, wz = 0.0f;
    d::TexelCentre(x, z, sx, sz);
    d::SampleWorldPosition(sx, sz, wx, wz);
    // A ring of sand where the hills start to rise, never more than the rock leaves.
    const float ring = std::clamp(1.0f - std::fabs(d::HillRise(wx, wz) - 0.12f) / 0.09f, 0.0f, 1.0f);
    const int sand = int(std::lround(255.0f * ring));
    return std::min(sand, 255 - SampleTerrainRockWeight(x, z));
}

bool WriteSampleTerrainAssets(const std::string& dataFolder)
{
    namespace d = sampleterrain_detail;
    if (!FastPropertyName::IsInitialized())
        return false;
    const bool ok = WriteSampleShaderFile(d::JoinTerrainPath(dataFolder, kSampleTerrainFile), kSampleTerrainFile,
                                          SampleTerrainShaders(),
                                          &d::FillTerrainShaderForm, &d::MakeTerrainProgramData, &d::AddTerrainObjects);
    if (!ok)
        WriteLogEntry("The sample terrain's shaders, textures and terrain data cannot be written", 0, __FILE__, __LINE__,
                      kLogModeError, 0);
    return ok;
}

bool AddSampleTerrain(MadeObjects& level, SerializedFileWriter& writer)
{
    auto* terrain = static_cast<Terrain*>(level.Make(&TypeStorage::Terrain, kSampleTerrainObjectLocalID + 2));
    if (terrain == nullptr)
        return true;
    auto* go = static_cast<GameObject*>(level.Make(&TypeStorage::GameObject, kSampleTerrainObjectLocalID));
    auto* transform = static_cast<Transform*>(level.Make(&TypeStorage::Transform, kSampleTerrainObjectLocalID + 1));
    if (go == nullptr || transform == nullptr)
        return false;
    go->SetName(kSampleTerrainObjectName);
    go->SetSelfActive(true);
    go->SetLayerInternal(kSampleTerrainLayer);
    go->AddComponentInternal(transform);
    transform->SetLocalPosition(Vector3f(kSampleTerrainPosition[0], kSampleTerrainPosition[1], kSampleTerrainPosition[2]));
    go->AddComponentInternal(terrain);
    terrain->SetTerrainData(
        GetPersistentManager().GetInstanceIDFromPathAndLocalID(kSampleTerrainFile, kSampleTerrainDataLocalID));
    // The built-in diffuse set: "Nature/Terrain/Diffuse" and its dependencies, found by name.
    terrain->m_MaterialType = 1;
    terrain->m_CastShadows = false;
    terrain->m_DetailObjectDistance = 30.0f;
    // Light enough for a software renderer on two cores: the base map past 20 units (one
    // texture read instead of the splats), half the grass, trees flat from 20 units on and a
    // coarser patch error.
    terrain->m_SplatMapDistance = 20.0f;
    terrain->m_DetailObjectDensity = 0.5f;
    terrain->m_TreeBillboardDistance = 20.0f;
    terrain->m_HeightmapPixelError = 8.0f;
    writer.AddObject(kSampleTerrainObjectLocalID, *go);
    writer.AddObject(kSampleTerrainObjectLocalID + 1, *transform);
    writer.AddObject(kSampleTerrainObjectLocalID + 2, *terrain);
    return true;
}
} // namespace samplecontent

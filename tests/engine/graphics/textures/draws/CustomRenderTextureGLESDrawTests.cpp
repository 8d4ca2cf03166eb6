// Custom render textures updated on the headless OpenGL ES device (surfaceless Mesa) by a test
// shader whose vertex program places each update zone from the zone arrays (six vertices per
// zone, no vertex buffers): a double-buffered texture adding 0.25 per update reads back its
// previous frame, two zones write two rectangles, and a texture reading another is updated
// after it in the same frame.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/device/opengles/RenderSurfaceGLES.h"
#include "engine/graphics/shaders/SubProgramBlob.h"
#include "engine/graphics/textures/CustomRenderTexture.h"
#include "engine/graphics/textures/CustomRenderTextureUpdater.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/SerializedFile.h"
#include "tests/engine/graphics/device/opengles/GLESTestSupport.h"
#include "tests/engine/graphics/shaders/objects/ShaderObjectTestSupport.h"
#include "tools/sample/SampleBlitShaders.h"
#include "tools/sample/SampleShaders.h"

namespace customrendertextureglesdraw_tests
{
using namespace shaderobject_tests;

const int kSize = 16;
const long long kZoneShaderID = 1;
const char kZoneShaderName[] = "Test/Custom Render Texture Zones";
const char kZoneShaderFile[] = "crtshaders.assets";
const uint32_t kPlatforms[] = {9, 15};

// Vertex values: the three zone arrays of 16, then the parameters and the info vector.
struct VertexValue
{
    const char* name;
    uint32_t dim;
    uint32_t arraySize;
    uint32_t offset;
};
const VertexValue kVertexValues[] = {{"CustomRenderTextureCenters", 4, 16, 0},
                                     {"CustomRenderTextureSizesAndRotations", 4, 16, 256},
                                     {"CustomRenderTexturePrimitiveIDs", 1, 16, 512},
                                     {"CustomRenderTextureParameters", 4, 0, 768},
                                     {"_CustomRenderTextureInfo", 4, 0, 784}};
const uint32_t kVertexBlockSize = 800;
// Pass 0 adds "_AddColor" to the texture's own previous contents, pass 1 writes "_AddColor",
// pass 2 copies "_Input".
const int kPassCount = 3;

int32_t ProgramType(uint32_t platform)
{
    return platform == 9 ? 4 : platform == 15 ? 3 : 5;
}

std::string Source(uint32_t platform, int pass)
{
    const std::string version = platform == 15 ? "#version 310 es\n" : "#version 300 es\n";
    std::string s = "#ifdef VERTEX\n" + version;
    s += "uniform highp vec4 CustomRenderTextureCenters[16];\n"
         "uniform highp vec4 CustomRenderTextureSizesAndRotations[16];\n"
         "uniform highp float CustomRenderTexturePrimitiveIDs[16];\n"
         "uniform highp vec4 CustomRenderTextureParameters;\n"
         "uniform highp vec4 _CustomRenderTextureInfo;\n"
         "out highp vec2 vs_TEXCOORD0;\n"
         "void main()\n{\n"
         "    int zone = gl_VertexID / 6;\n"
         "    int corner = gl_VertexID - zone * 6;\n"
         "    highp vec2 c = vec2(0.0);\n"
         "    if (corner == 1 || corner == 2 || corner == 4) c.x = 1.0;\n"
         "    if (corner == 2 || corner == 4 || corner == 5) c.y = 1.0;\n"
         "    highp vec2 scale = CustomRenderTextureParameters.x > 0.5 ? vec2(1.0) / _CustomRenderTextureInfo.xy : "
         "vec2(1.0);\n"
         "    highp vec2 p = (CustomRenderTextureCenters[zone].xy + (c - 0.5) * "
         "CustomRenderTextureSizesAndRotations[zone].xy) * scale;\n"
         "    p += vec2(CustomRenderTexturePrimitiveIDs[zone] * 0.0);\n"
         "    vs_TEXCOORD0 = p;\n"
         "    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);\n"
         "}\n#endif\n";
    s += "#ifdef FRAGMENT\n" + version + "precision highp float;\n";
    s += "uniform highp sampler2D _SelfTexture2D;\nuniform highp sampler2D _Input;\nuniform highp vec4 _AddColor;\n"
         "in highp vec2 vs_TEXCOORD0;\nlayout(location = 0) out mediump vec4 SV_Target0;\n"
         "void main()\n{\n";
    if (pass == 0)
        s += "    SV_Target0 = texture(_SelfTexture2D, vs_TEXCOORD0) + _AddColor;\n";
    else if (pass == 1)
        s += "    SV_Target0 = _AddColor;\n";
    else
        s += "    SV_Target0 = texture(_Input, vs_TEXCOORD0);\n";
    s += "}\n#endif\n";
    return s;
}

class EntryWriter
{
public:
    void U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
    }
    void Str(const std::string& s)
    {
        U32(uint32_t(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
        while (bytes.size() % 4 != 0)
            bytes.push_back(0);
    }
    // Type, rows, dimension, is-matrix, array size, index.
    void Param(const char* name, uint32_t dim, uint32_t arraySize, uint32_t index)
    {
        Str(name);
        U32(0);
        U32(0);
        U32(dim);
        U32(0);
        U32(arraySize);
        U32(index);
    }
    std::vector<uint8_t> bytes;
};

std::vector<uint8_t> MakeEntry(uint32_t platform, int pass, bool vertexStage)
{
    EntryWriter e;
    e.U32(kSubProgramBlobMagic);
    e.U32(uint32_t(ProgramType(platform)));
    for (int i = 0; i < 4; ++i)
        e.U32(0);
    e.U32(0); // no keywords
    e.Str(Source(platform, pass));
    e.U32(0); // no vertex channels
    e.U32(0);
    e.U32(1);
    e.Str("$Globals");
    if (vertexStage)
    {
        e.U32(kVertexBlockSize);
        e.U32(uint32_t(sizeof(kVertexValues) / sizeof(kVertexValues[0])));
        for (const VertexValue& v : kVertexValues)
            e.Param(v.name, v.dim, v.arraySize, v.offset);
        e.U32(0); // no textures
        return e.bytes;
    }
    e.U32(16);
    e.U32(1);
    e.Param("_AddColor", 4, 1, 0);
    const char* textures[2] = {"_SelfTexture2D", "_Input"};
    e.U32(2);
    for (uint32_t t = 0; t < 2; ++t)
    {
        e.Str(textures[t]);
        e.U32(0);
        e.U32(t);
        e.U32(0xFFFFFF00u | 2u);
    }
    return e.bytes;
}

std::vector<uint8_t> MakeProgramData(long long, uint32_t platform)
{
    std::vector<std::vector<uint8_t>> entries;
    for (int pass = 0; pass < kPassCount; ++pass)
    {
        entries.push_back(MakeEntry(platform, pass, true));
        entries.push_back(MakeEntry(platform, pass, false));
    }
    std::vector<uint8_t> data(4 + 8 * entries.size(), 0);
    auto put = [&data](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            data[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    put(0, uint32_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i)
    {
        put(4 + 8 * i, uint32_t(data.size()));
        put(8 + 8 * i, uint32_t(entries[i].size()));
        data.insert(data.end(), entries[i].begin(), entries[i].end());
    }
    return data;
}

SerializedSubProgram MakeSubProgram(uint32_t platform, int pass, bool vertexStage)
{
    SerializedSubProgram sub;
    sub.m_BlobIndex = uint32_t(2 * pass + (vertexStage ? 0 : 1));
    sub.m_GpuProgramType = ProgramType(platform);
    if (vertexStage)
    {
        for (const VertexValue& v : kVertexValues)
        {
            VectorParameter p;
            p.m_Name = v.name;
            p.m_Index = int32_t(v.offset);
            p.m_ArraySize = int32_t(v.arraySize);
            p.m_Dim = int8_t(v.dim);
            sub.m_VectorParams.push_back(p);
        }
        return sub;
    }
    VectorParameter add;
    add.m_Name = "_AddColor";
    add.m_ArraySize = 1;
    add.m_Dim = 4;
    sub.m_VectorParams.push_back(add);
    const char* textures[2] = {"_SelfTexture2D", "_Input"};
    for (int t = 0; t < 2; ++t)
    {
        TextureParameter p;
        p.m_Name = textures[t];
        p.m_Index = t;
        p.m_SamplerIndex = -1;
        p.m_Dim = 2;
        sub.m_TextureParams.push_back(p);
    }
    return sub;
}

void FillForm(SerializedShader& form, long long, const char* name)
{
    form.m_Name = name;
    for (const char* texture : {"_SelfTexture2D", "_Input"})
    {
        SerializedProperty p;
        p.m_Name = texture;
        p.m_Description = texture;
        p.m_Type = 4;
        p.m_DefTexture.m_DefaultName = "black";
        p.m_DefTexture.m_TexDim = 2;
        form.m_PropInfo.m_Props.push_back(p);
    }
    SerializedSubShader sub;
    sub.m_LOD = 100;
    for (int p = 0; p < kPassCount; ++p)
    {
        SerializedPass pass;
        pass.m_ProgramMask = (1u << 1) | (1u << 2);
        pass.m_State.zTest.val = 8.0f;
        pass.m_State.zWrite.val = 0.0f;
        pass.m_State.culling.val = 0.0f;
        for (uint32_t platform : kPlatforms)
        {
            pass.m_Programs[1].m_SubPrograms.push_back(MakeSubProgram(platform, p, true));
            pass.m_Programs[2].m_SubPrograms.push_back(MakeSubProgram(platform, p, false));
        }
        sub.m_Passes.push_back(pass);
    }
    form.m_SubShaders.push_back(sub);
}

struct GeneratedShader
{
    std::string folder;
    bool ok = false;
    GeneratedShader()
    {
        char pattern[] = "/tmp/crtshadersXXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return;
        folder = pattern;
        const std::vector<samplecontent::SampleShader> list = {{kZoneShaderName, kZoneShaderID}};
        ok = samplecontent::WriteSampleShaderFile(folder + "/" + kZoneShaderFile, "crtshaders.assets.resS", list,
                                                  &FillForm, &MakeProgramData, nullptr) &&
             samplecontent::WriteSampleShaders(folder);
    }
    ~GeneratedShader()
    {
        unlink((folder + "/" + samplecontent::kSampleShadersFile).c_str());
        unlink((folder + "/" + kZoneShaderFile).c_str());
        unlink((folder + "/crtshaders.assets.resS").c_str());
        rmdir(folder.c_str());
    }
};
GeneratedShader& Generated()
{
    static GeneratedShader shader;
    return shader;
}

class CustomRenderTextureGLESDraw : public ShaderObjectTest
{
protected:
    void SetUp() override
    {
        ShaderObjectTest::SetUp();
        ASSERT_TRUE(Generated().ok);
        gles_tests::Egl();
        if (!headlessgles::IsAvailable())
            GTEST_SKIP() << "no EGL display (surfaceless Mesa) on this machine";
        CreateTextureIdMap();
        headlessgles::Install();
        RegisterGLESDevice();
        device = static_cast<GfxDeviceGLES*>(InitializeGfxDevice(kGfxCreateDirect));
        ASSERT_NE(device, nullptr);
        GlobalShaderState::Create();
        backBuffer = headlessgles::CreateBackBuffer(*device, kSize, kSize);
        CreateCustomRenderTextureUpdater();
        shader = Read();
        ASSERT_NE(shader, nullptr);
        ASSERT_TRUE(shader->IsSupported()) << console.Text();
        log.Clear();
        console.Clear();
    }
    void BeforeDeviceRelease() override
    {
        DestroyCustomRenderTextureUpdater();
        if (device == nullptr)
            return;
        RenderTexture::SetActive(nullptr);
        headlessgles::DestroyBackBuffer(*device, backBuffer);
        GlobalShaderState::Destroy();
        device = nullptr;
    }
    Shader* Read(const char* fileName = kZoneShaderFile, long long localID = kZoneShaderID)
    {
        const std::string path = Generated().folder + "/" + fileName;
        SerializedFile* file = QUARN_NEW(SerializedFile, kMemSerialization)();
        Shader* s = static_cast<Shader*>(Object::Produce(&TypeStorage::Shader, 0, kMemBaseObject, kCreateObjectDefault));
        made.push_back(s);
        bool read = false;
        if (file->InitializeRead(path.c_str(), kSerializedFileCacheSize, 0) == 0 && file->IsAvailable(localID))
        {
            file->ReadObject(localID, false, *s);
            read = true;
        }
        file->Release();
        if (!read)
            return nullptr;
        s->PostLoad(0);
        mapper->AddShader(s);
        return s;
    }
    // A registered custom render texture of kSize x kSize on its own material, pass `pass`.
    CustomRenderTexture* Make(int32_t pass, const char* name)
    {
        CustomRenderTexture* t = static_cast<CustomRenderTexture*>(
            Object::Produce(&TypeStorage::CustomRenderTexture, 0, kMemBaseObject, kCreateObjectDefault));
        t->Reset();
        t->SetName(name);
        t->SetWidth(kSize);
        t->SetHeight(kSize);
        Material* material = MakeMaterial(shader);
        t->SetMaterial(material);
        t->SetShaderPass(uint32_t(pass));
        t->SetInitializationColor(ColorRGBAf(0.0f, 0.0f, 0.0f, 1.0f));
        t->SetInitializationMode(kCustomRenderTextureOnLoad);
        made.push_back(t);
        t->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        return t;
    }
    std::vector<int> Pixel(RenderTexture* target, int x, int y)
    {
        RenderTexture::SetActive(target);
        std::vector<uint8_t> pixels(4, 0xCD);
        EXPECT_TRUE(device->CaptureScreenshot(x, y, 1, 1, pixels.data()));
        return {pixels[0], pixels[1], pixels[2], pixels[3]};
    }
    static void ExpectRGB(const std::vector<int>& pixel, int r, int g, int b, const std::string& where)
    {
        EXPECT_NEAR(pixel[0], r, 3) << where;
        EXPECT_NEAR(pixel[1], g, 3) << where;
        EXPECT_NEAR(pixel[2], b, 3) << where;
    }
    CustomRenderTextureUpdater& Updater() { return *GetCustomRenderTextureUpdaterPtr(); }

    GfxDeviceGLES* device = nullptr;
    headlessgles::BackBuffer backBuffer;
    Shader* shader = nullptr;
};

TEST_F(CustomRenderTextureGLESDraw, DoubleBufferedTextureAddsAQuarterPerUpdate)
{
    CustomRenderTexture* t = Make(0, "Accumulate");
    t->SetDoubleBuffered(true);
    t->SetUpdateMode(kCustomRenderTextureRealtime);
    t->GetMaterial()->SetColor(FastPropertyName::FromName("_AddColor"), Vector4f(0.25f, 0.0f, 0.0f, 0.0f));
    ASSERT_TRUE(Updater().IsRegistered(*t));
    for (int frame = 0; frame < 3; ++frame)
        Updater().Update(true);
    ASSERT_NE(t->GetSecondBuffer(), nullptr);
    EXPECT_STREQ(t->GetSecondBuffer()->GetName(), "Accumulate_2");
    // Three updates from 0: the drawn buffer holds 0.75, the texture the previous frame's 0.5
    // (copied over before each draw, and read by the material as "_SelfTexture2D").
    ExpectRGB(Pixel(t->GetSecondBuffer(), kSize / 2, kSize / 2), 191, 0, 0, "drawn buffer");
    ExpectRGB(Pixel(t, kSize / 2, kSize / 2), 128, 0, 0, "texture");
    ExpectRGB(Pixel(t, 0, kSize - 1), 128, 0, 0, "texture corner");
    EXPECT_FALSE(log.Contains("CopyTexture")) << console.Text();

    // Without force, further passes in the same frame do nothing.
    Updater().Update(false);
    Updater().Update(false);
    ExpectRGB(Pixel(t->GetSecondBuffer(), kSize / 2, kSize / 2), 191, 0, 0, "same frame");
}

TEST_F(CustomRenderTextureGLESDraw, TwoZonesWriteTwoRectangles)
{
    CustomRenderTexture* t = Make(1, "Zones");
    t->GetMaterial()->SetColor(FastPropertyName::FromName("_AddColor"), Vector4f(0.0f, 1.0f, 0.0f, 1.0f));
    UpdateZoneInfo zones[2];
    // Left-bottom quarter in normalised units; top-right 4 x 4 pixels given as normalised too.
    zones[0].updateZoneCenter = Vector3f(0.25f, 0.25f, 0.5f);
    zones[0].updateZoneSize = Vector3f(0.5f, 0.5f, 1.0f);
    zones[1].updateZoneCenter = Vector3f(0.875f, 0.875f, 0.5f);
    zones[1].updateZoneSize = Vector3f(0.25f, 0.25f, 1.0f);
    t->SetUpdateZones(zones, 2);
    Updater().Update(true);
    ExpectRGB(Pixel(t, 2, 2), 0, 255, 0, "first zone");
    ExpectRGB(Pixel(t, 7, 7), 0, 255, 0, "first zone's far corner");
    ExpectRGB(Pixel(t, 14, 14), 0, 255, 0, "second zone");
    ExpectRGB(Pixel(t, 10, 10), 0, 0, 0, "between the zones");
    ExpectRGB(Pixel(t, 14, 2), 0, 0, 0, "outside both");
    ASSERT_EQ(t->GetUpdateBatches().size(), 1u);
    EXPECT_EQ(t->GetUpdateBatches()[0].zoneCount, 2);
}

TEST_F(CustomRenderTextureGLESDraw, ATextureReadingAnotherIsUpdatedAfterIt)
{
    // B registers first and copies A; A writes red. Both initialise to black and update once.
    CustomRenderTexture* b = Make(2, "Reader");
    CustomRenderTexture* a = Make(1, "Source");
    a->GetMaterial()->SetColor(FastPropertyName::FromName("_AddColor"), Vector4f(1.0f, 0.0f, 0.0f, 1.0f));
    b->GetMaterial()->SetTexture(FastPropertyName::FromName("_Input"), a);
    Updater().Update(true);
    ASSERT_EQ(b->GetDependencies().size(), 1u);
    EXPECT_EQ(b->GetDependencies()[0], a->GetInstanceID());
    const dynamic_array<int32_t>& order = Updater().GetLastUpdateOrder();
    ASSERT_GE(order.size(), 2u);
    // The updates follow the two initialisations.
    EXPECT_EQ(order[order.size() - 2], a->GetInstanceID());
    EXPECT_EQ(order[order.size() - 1], b->GetInstanceID());
    ExpectRGB(Pixel(a, 8, 8), 255, 0, 0, "source");
    ExpectRGB(Pixel(b, 8, 8), 255, 0, 0, "reader saw this frame's source");
}
TEST_F(CustomRenderTextureGLESDraw, InitialisationFromATextureCopiesIt)
{
    // The manager's copy material is made on "Hidden/BlitCopy".
    Shader* copy = Read(samplecontent::kSampleShadersFile, samplecontent::kSampleBlitCopyLocalID);
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(copy->IsSupported()) << console.Text();
    RenderTexture* source = static_cast<RenderTexture*>(
        Object::Produce(&TypeStorage::RenderTexture, 0, kMemBaseObject, kCreateObjectDefault));
    source->Reset();
    source->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    source->SetWidth(kSize);
    source->SetHeight(kSize);
    made.push_back(source);
    ASSERT_TRUE(source->Create());
    RenderTexture::SetActive(source);
    const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    device->Clear(1, blue, 1.0f, 0);

    CustomRenderTexture* t = Make(1, "FromTexture");
    t->SetMaterial(nullptr); // initialised only
    t->SetInitializationTexture(source);
    Updater().Update(true);
    ExpectRGB(Pixel(t, 3, 12), 0, 0, 255, "copied");
    // Without a texture the colour clears it.
    t->SetInitializationTexture(nullptr);
    t->SetInitializationColor(ColorRGBAf(1.0f, 1.0f, 0.0f, 1.0f));
    Updater().RequestInitialize(*t);
    Updater().Update(true);
    ExpectRGB(Pixel(t, 3, 12), 255, 255, 0, "cleared");
}
// Texture settings applied to every texture (a screenshot's anisotropy limits) reach a render
// texture that was never created: the device keeps no texture record for it, which nothing would
// free, and the record appears once the texture is created.
TEST_F(CustomRenderTextureGLESDraw, SettingsOfAnUncreatedRenderTextureMakeNoDeviceTexture)
{
    RenderTexture* target = static_cast<RenderTexture*>(
        Object::Produce(&TypeStorage::RenderTexture, 0, kMemBaseObject, kCreateObjectDefault));
    target->Reset();
    target->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    target->SetWidth(kSize);
    target->SetHeight(kSize);
    made.push_back(target);
    int32_t minimum = 0, maximum = 0;
    Texture::GetGlobalAnisoLimits(minimum, maximum);
    Texture::SetGlobalAnisoLimits(16, 16);
    Texture::SetGlobalAnisoLimits(minimum, maximum);
    EXPECT_EQ(FindGLTexture(target->GetTextureID()), nullptr);
    ASSERT_TRUE(target->Create());
    EXPECT_NE(FindGLTexture(target->GetTextureID()), nullptr);
}
} // namespace customrendertextureglesdraw_tests

// The sample's built-in font as the generator writes it into the built-in resources file, read
// back with the engine's serialized-file reader and rasterised onto the OpenGL ES device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/files/AsyncReadManager.h"
#include "engine/files/FileSystem.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/opengles/GLIncludesGLES.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderKeywords.h"
#include "engine/graphics/shaders/ShaderTags.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/serialize/SerializedFile.h"
#include "engine/text/fonts/Font.h"
#include "engine/text/fonts/FontFaces.h"
#include "engine/text/fonts/FontModule.h"
#include "tools/sample/SampleFonts.h"
#include "tools/sample/SampleShaders.h"

namespace samplefonttests
{
class SampleFontEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        m_OwnFileSystem = GetFileSystemPointer() == nullptr;
        if (m_OwnFileSystem)
            CreateFileSystem();
        CreateAsyncReadManager();
        InitializeObjectModelRuntime();
        RegisterTextureClasses();
        TextRendering::RegisterFontClass();
        RegisterMaterialClass();
        RegisterAndNumberNativeClasses();
        InstallNamedObjectTransfers();
        if (!FastPropertyName::IsInitialized())
            FastPropertyName::StaticInitialize();
        if (!ShaderKeywords::IsInitialized())
            ShaderKeywords::Initialize();
        InitShaderTags();
        if (GetPersistentManagerPtr() == nullptr)
            CreatePersistentManager();
        TextRendering::InitializeFontModule();
    }
    void TearDown() override
    {
        TextRendering::CleanupFontModule();
        CleanupShaderTags();
        CleanupObjectModelRuntime();
        DestroyAsyncReadManager();
        if (m_OwnFileSystem)
            DestroyFileSystem();
    }

private:
    bool m_OwnFileSystem = false;
};
::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new SampleFontEnvironment);

struct GeneratedFile
{
    std::string folder;
    std::string path;
    bool ok = false;
    GeneratedFile()
    {
        char pattern[] = "/tmp/samplefontsXXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return;
        folder = pattern;
        ok = samplecontent::WriteSampleBuiltinResources(folder);
        path = folder + "/" + samplecontent::kSampleBuiltinResourcesFile;
    }
    ~GeneratedFile()
    {
        unlink(path.c_str());
        rmdir(folder.c_str());
    }
};

GeneratedFile& Generated()
{
    static GeneratedFile file;
    return file;
}

// Reads the object at `localID` into `object`; false when the file or the object is missing.
bool ReadInto(long long localID, Object& object, const Type* expected)
{
    SerializedFile* file = QUARN_NEW(SerializedFile, kMemSerialization)();
    bool read = false;
    if (file->InitializeRead(Generated().path.c_str(), kSerializedFileCacheSize, 0) == 0 &&
        file->IsAvailable(localID) && file->GetTypeOfObject(localID) == expected)
    {
        file->ReadObject(localID, false, object);
        read = true;
    }
    file->Release();
    return read;
}

void ClearDevice()
{
    if (GetGfxDevice() != nullptr)
        DestroyGfxDevice();
    ResetGfxDeviceGlobalsForTests();
    RegisterGLESDeviceFactory(nullptr);
    SetGfxPlatformFunctions(GfxPlatformFunctions());
}
} // namespace samplefonttests

TEST(SampleFont, TheBuiltinFileHoldsTheFontItsTextureMaterialAndTextShader)
{
    namespace d = samplefonttests;
    ASSERT_TRUE(d::Generated().ok);
    SerializedFile* file = QUARN_NEW(SerializedFile, kMemSerialization)();
    ASSERT_EQ(file->InitializeRead(d::Generated().path.c_str(), kSerializedFileCacheSize, 0), 0);
    EXPECT_EQ(file->GetTypeOfObject(samplecontent::kSampleFontMaterialLocalID), &TypeStorage::Material);
    EXPECT_EQ(file->GetTypeOfObject(samplecontent::kSampleTextShaderLocalID), &TypeStorage::Shader);
    EXPECT_EQ(file->GetTypeOfObject(samplecontent::kSampleFontLocalID), &TypeStorage::Font);
    EXPECT_EQ(file->GetTypeOfObject(samplecontent::kSampleFontTextureLocalID), &TypeStorage::Texture2D);
    file->Release();

    auto* font = static_cast<TextRendering::Font*>(
        Object::Produce(&TypeStorage::Font, 0, kMemBaseObject, kCreateObjectDefault));
    ASSERT_TRUE(d::ReadInto(samplecontent::kSampleFontLocalID, *font, &TypeStorage::Font));
    EXPECT_STREQ(font->GetName(), "Arial");
    EXPECT_TRUE(font->Impl().IsDynamic());
    EXPECT_EQ(font->GetFontSize(), 16);
    ASSERT_EQ(font->Impl().m_FontNames.size(), 1u);
    EXPECT_EQ(font->Impl().m_FontNames[0], core::string("DejaVu Sans"));
    std::ifstream packaged(samplecontent::kSampleBuiltinFontFile, std::ios::binary | std::ios::ate);
    EXPECT_EQ(int64_t(font->Impl().m_FontData.size()), int64_t(packaged.tellg()));
    DestroyObjectImmediate(font, true);

    auto* texture = static_cast<Texture2D*>(Object::Produce(&TypeStorage::Texture2D, 0, kMemBaseObject, kCreateObjectDefault));
    ASSERT_TRUE(d::ReadInto(samplecontent::kSampleFontTextureLocalID, *texture, &TypeStorage::Texture2D));
    EXPECT_EQ(texture->GetDataWidth(), 256);
    EXPECT_EQ(texture->GetTextureFormat(), int32_t(kTexFormatAlpha8));
    DestroyObjectImmediate(texture, true);

    const std::string source = samplecontent::SampleShaderSource(samplecontent::kSampleTextShaderLocalID, 9);
    EXPECT_NE(source.find("vs_COLOR0.a * texture(_MainTex, vs_TEXCOORD0).a"), std::string::npos);
}

TEST(SampleFont, RequestedGlyphsAreReadBackFromTheDeviceTexture)
{
    namespace d = samplefonttests;
    ASSERT_TRUE(d::Generated().ok);
    setenv("LP_NUM_THREADS", "0", 0);
    if (!headlessgles::IsAvailable())
        GTEST_SKIP() << "no EGL display (surfaceless Mesa) on this machine";
    headlessgles::Install();
    RegisterGLESDevice();
    SetGfxThreadingMode(kGfxThreadingModeDirect);
    GfxDevice* device = InitializeGfxDevice(0);
    ASSERT_NE(device, nullptr);

    auto* font = static_cast<TextRendering::Font*>(
        Object::Produce(&TypeStorage::Font, 0, kMemBaseObject, kCreateObjectDefault));
    ASSERT_TRUE(d::ReadInto(samplecontent::kSampleFontLocalID, *font, &TypeStorage::Font));
    auto* texture = static_cast<Texture2D*>(Object::Produce(&TypeStorage::Texture2D, 0, kMemBaseObject, kCreateObjectDefault));
    ASSERT_TRUE(d::ReadInto(samplecontent::kSampleFontTextureLocalID, *texture, &TypeStorage::Texture2D));
    font->SetTexture(PPtr<Texture>(texture));
    font->SetMaterial(PPtr<Material>());
    font->PostLoad(kDidLoadFromDisk);
    EXPECT_GT(font->Impl().m_Ascent, 10.0f);
    EXPECT_GT(font->GetLineSpacing(), font->Impl().m_Ascent);

    const uint16_t text[] = {'A', 'g'};
    ASSERT_TRUE(font->Impl().RequestCharactersInTexture(text, 2, 0, 0, nullptr, 1.0f));
    const GLuint name = GLuint(device->GetNativeTexturePointer(texture->GetTextureID()));
    ASSERT_NE(name, 0u);
    const int w = texture->GetDataWidth(), h = texture->GetDataHeight();
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name, 0);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    for (uint16_t code : text)
    {
        Rectf vert, uv;
        bool flipped = false;
        font->Impl().GetCharacterInfo(code, 0, 0, 1.0f, vert, uv, flipped);
        const int x0 = int(std::lround(uv.x * float(w)));
        const int y1 = int(std::lround(uv.y * float(h)));
        const int gw = int(std::lround(uv.width * float(w)));
        const int gh = int(std::lround(-uv.height * float(h)));
        int covered = 0;
        for (int y = y1 - gh; y < y1; ++y)
            for (int x = x0; x < x0 + gw; ++x)
                covered += rgba[(size_t(y) * size_t(w) + size_t(x)) * 4] > 128 ? 1 : 0;
        EXPECT_GT(covered, 15) << char(code);
    }
    DestroyObjectImmediate(font, true);
    DestroyObjectImmediate(texture, true);
    d::ClearDevice();
}

// The sample's sky cube map and streamed texture array, written by the sample generator's
// writer, loaded from their files and drawn on the OpenGL ES device (surfaceless Mesa): the cube
// samples its faces by direction, and the array, whose pixels come from the stream file through
// the asynchronous upload manager, its slices.
#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include "engine/files/AsyncReadManager.h"
#include "engine/graphics/textures/AsyncUploadManager.h"
#include "engine/graphics/textures/Cubemap.h"
#include "engine/graphics/textures/Texture2DArray.h"
#include "engine/object/serialize/PersistentManager.h"
#include "tests/engine/graphics/textures/objects/TextureDrawTestSupport.h"
#include "tests/engine/graphics/textures/objects/TexturedProgramSupport.h"
#include "tools/sample/SampleTextureKinds.h"

namespace sampletexturekindsdraw_tests
{
namespace sc = samplecontent;

std::string& Folder()
{
    static std::string folder;
    return folder;
}

class SampleTextureKindsDraw : public texturedraw_tests::TextureDrawTest
{
protected:
    static_assert(sc::kSampleSkySize == kSize, "the target is one face");

    static void SetUpTestSuite()
    {
        char pattern[] = "/tmp/sampleskyXXXXXX";
        const char* dir = mkdtemp(pattern);
        ASSERT_NE(dir, nullptr);
        Folder() = dir;
        GetPersistentManager().AddSearchRoot(dir);
        ASSERT_TRUE(sc::WriteSampleTextureKinds(Folder()));
    }
    static void TearDownTestSuite()
    {
        if (AsyncReadManager* reads = GetAsyncReadManager())
            reads->CloseCachedFile((Folder() + "/" + sc::kSampleSkyStreamFile).c_str());
        std::error_code ec;
        std::filesystem::remove_all(Folder(), ec);
    }
    void SetUp() override
    {
        setenv("LP_NUM_THREADS", "0", 0);
        TextureDrawTest::SetUp();
        if (device != nullptr)
            CreateAsyncUploadManager();
    }
    void TearDown() override
    {
        PersistentManager& pm = GetPersistentManager();
        for (long long local : {sc::kSampleSkyCubemap, sc::kSampleStreamedArray})
            if (Object* o = FindObjectInInstanceIDMap(pm.GetInstanceIDFromPathAndLocalID(sc::kSampleSkyFile, local)))
                DeleteObject(o);
        pm.UnloadStream(sc::kSampleSkyFile);
        if (device != nullptr)
            texturedraw_tests::ReleaseProgram(*device, extra);
        DestroyAsyncUploadManager();
        TextureDrawTest::TearDown();
    }
    Object* Load(long long local)
    {
        PersistentManager& pm = GetPersistentManager();
        return pm.ReadObject(pm.GetInstanceIDFromPathAndLocalID(sc::kSampleSkyFile, local));
    }
    std::vector<uint8_t> DrawProgram(const std::string& decl, const std::string& body, uint32_t id)
    {
        texturedraw_tests::ReleaseProgram(*device, extra);
        extra = texturedraw_tests::MakeProgram(decl.c_str(), body.c_str());
        EXPECT_TRUE(extra.program->IsSupported());
        return texturedraw_tests::DrawWith(*device, backBuffer, extra, vertexBuffer, indexBuffer, declaration, id,
                                           kSize);
    }
    texturedraw_tests::ExtraProgram extra;
};

TEST_F(SampleTextureKindsDraw, SkyCubemapSamplesItsFaces)
{
    Cubemap* sky = dynamic_cast<Cubemap*>(Load(sc::kSampleSkyCubemap));
    ASSERT_NE(sky, nullptr);
    EXPECT_TRUE(sky->IsUploaded());
    EXPECT_EQ(sky->GetImageCount(), 6);
    // Looking straight along +Y and -Y hits the centre of the zenith and ground faces.
    const char* directions[2] = {"vec3(0.0, 1.0, 0.0)", "vec3(0.0, -1.0, 0.0)"};
    const int faces[2] = {2, 3};
    for (int i = 0; i < 2; ++i)
    {
        const std::vector<uint8_t> pixels =
            DrawProgram("uniform mediump samplerCube _MainTex;",
                        std::string("c = texture(_MainTex, ") + directions[i] + ");", sky->GetTextureID());
        uint8_t lo[4], hi[4];
        sc::SampleSkyTexel(faces[i], 7, 7, lo);
        sc::SampleSkyTexel(faces[i], 8, 8, hi);
        const std::vector<uint8_t> p = texturedraw_tests::PixelAt(pixels, kSize, 5, 5);
        for (int c = 0; c < 4; ++c)
        {
            EXPECT_GE(int(p[c]) + 2, std::min(int(lo[c]), int(hi[c]))) << "face " << faces[i] << " channel " << c;
            EXPECT_LE(int(p[c]) - 2, std::max(int(lo[c]), int(hi[c]))) << "face " << faces[i] << " channel " << c;
        }
    }
}

TEST_F(SampleTextureKindsDraw, StreamedArrayUploadsThroughTheManager)
{
    Texture2DArray* array = dynamic_cast<Texture2DArray*>(Load(sc::kSampleStreamedArray));
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->GetData(), nullptr);
    EXPECT_EQ(array->GetDataDepth(), sc::kSampleArraySlices);
    // Loading queued the upload; the frame's upload steps bring it to the device.
    for (int step = 0; step < 10; ++step)
    {
        const AsyncUploadTicket t = GetTextureUploadTicket(array);
        if (AsyncUploadManager::IsUploadDone(t.request, t.value))
            break;
        UploadPendingAsyncTextures();
        GetAsyncUploadManager()->WaitForOldestRead();
    }
    const AsyncUploadTicket t = GetTextureUploadTicket(array);
    ASSERT_TRUE(AsyncUploadManager::IsUploadDone(t.request, t.value));
    for (int s = 0; s < sc::kSampleArraySlices; ++s)
    {
        const std::vector<uint8_t> pixels =
            DrawProgram("uniform mediump sampler2DArray _MainTex;",
                        "c = texture(_MainTex, vec3(uv, " + std::to_string(s) + ".0));", array->GetTextureID());
        int bad = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
            {
                uint8_t texel[4];
                sc::SampleArrayTexel(s, x, y, texel);
                const std::vector<uint8_t> p = texturedraw_tests::PixelAt(pixels, kSize, x, y);
                for (int c = 0; c < 4; ++c)
                    bad += std::abs(int(p[c]) - int(texel[c])) > 2 ? 1 : 0;
            }
        EXPECT_EQ(bad, 0) << "slice " << s;
    }
}
} // namespace sampletexturekindsdraw_tests

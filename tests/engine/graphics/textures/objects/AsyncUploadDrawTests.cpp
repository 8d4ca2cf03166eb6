// Streamed textures through the asynchronous upload manager on the OpenGL ES device
// (surfaceless Mesa): a Texture2D and a Texture2DArray whose pixels live in a stream file are
// uploaded within a few upload steps and sample to their texels.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <unistd.h>
#include "engine/graphics/textures/AsyncUploadManager.h"
#include "engine/graphics/textures/MipMap.h"
#include "engine/graphics/textures/Texture2DArray.h"
#include "engine/object/ClassTypes.h"
#include "tests/engine/graphics/textures/objects/TextureDrawTestSupport.h"
#include "tests/engine/graphics/textures/objects/TexturedProgramSupport.h"

namespace asyncuploaddraw_tests
{
class AsyncUploadDraw : public texturedraw_tests::TextureDrawTest
{
protected:
    void SetUp() override
    {
        setenv("LP_NUM_THREADS", "0", 0);
        TextureDrawTest::SetUp();
        if (device == nullptr)
            return;
        CreateAsyncUploadManager();
        // A name of its own per test: the read service keeps recently used files open by path.
        path = "/tmp/asyncuploaddraw_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".resS";
    }
    void TearDown() override
    {
        for (Object* o : made)
            if (FindObjectInInstanceIDMap(o->GetInstanceID()) == o)
                DeleteObject(o);
        made.clear();
        if (device != nullptr)
            texturedraw_tests::ReleaseProgram(*device, extra);
        DestroyAsyncUploadManager();
        if (AsyncReadManager* reads = GetAsyncReadManager())
            reads->CloseCachedFile(path.c_str());
        unlink(path.c_str());
        TextureDrawTest::TearDown();
    }
    // Texel (x, y) of image `image`: distinct, opaque.
    static void Texel(int image, int x, int y, uint8_t* out)
    {
        out[0] = uint8_t(x * 16);
        out[1] = uint8_t(y * 16);
        out[2] = uint8_t(60 + image * 80);
        out[3] = 255;
    }
    void WriteStream(const std::vector<uint8_t>& bytes)
    {
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    // Upload steps as the frame runs them, each after the oldest read finished; the count used.
    int StepUntilUploaded(const Texture& texture)
    {
        for (int step = 1; step <= 10; ++step)
        {
            UploadPendingAsyncTextures();
            const AsyncUploadTicket t = GetTextureUploadTicket(const_cast<Texture*>(&texture));
            if (AsyncUploadManager::IsUploadDone(t.request, t.value))
                return step;
            GetAsyncUploadManager()->WaitForOldestRead();
        }
        return 0;
    }
    void ExpectTexels(const std::vector<uint8_t>& pixels, int image, const char* what)
    {
        int bad = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
            {
                uint8_t t[4];
                Texel(image, x, y, t);
                const uint8_t* p = &pixels[(size_t(y) * kSize + x) * 4];
                for (int c = 0; c < 4; ++c)
                    if (std::abs(int(p[c]) - int(t[c])) > 2 && bad++ < 4)
                        ADD_FAILURE() << what << " (" << x << ", " << y << ") channel " << c << ": " << int(p[c])
                                      << " want " << int(t[c]);
            }
        EXPECT_EQ(bad, 0) << what;
    }

    std::string path;
    std::vector<Object*> made;
    texturedraw_tests::ExtraProgram extra;
};

TEST_F(AsyncUploadDraw, StreamedTexture2DUploadsWithinAFewStepsAndSamplesItsTexels)
{
    const uint32_t offset = 128;
    std::vector<uint8_t> bytes(offset + kSize * kSize * 4, 0xEE);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            Texel(0, x, y, &bytes[offset + (size_t(y) * kSize + x) * 4]);
    WriteStream(bytes);

    Object* o = Object::Produce(&TypeStorage::Texture2D, 0, kMemBaseObject, kCreateObjectDefault);
    o->Reset();
    made.push_back(o);
    Texture2D* texture = static_cast<Texture2D*>(o);
    ASSERT_TRUE(texture->InitTexture(kSize, kSize, kTexFormatRGBA32, 0, 1, -1, 0));
    texture->SetFilterMode(0);
    texture->SetImageData(nullptr);
    texture->GetStreamDataForWrite() = StreamingInfo{offset, uint32_t(kSize * kSize * 4), core::string(path.c_str())};
    // The loading thread's part queues the request; the upload steps do the rest.
    texture->PostLoadThreaded();
    ASSERT_TRUE(texture->HasPendingAsyncUpload());
    const int steps = StepUntilUploaded(*texture);
    EXPECT_GT(steps, 0);
    EXPECT_LE(steps, 4);
    texture->PostLoad(0);
    EXPECT_FALSE(texture->HasPendingAsyncUpload());
    EXPECT_EQ(Texture::FindTextureByID(texture->GetTextureID()), texture);
    ExpectTexels(Draw(*texture), 0, "streamed 2D");
    EXPECT_EQ(log.Entries().size(), 0u);
}

TEST_F(AsyncUploadDraw, StreamedTextureArrayUploadsAndSamplesItsSlices)
{
    const int slices = 3;
    const size_t slice = size_t(kSize) * kSize * 4;
    std::vector<uint8_t> bytes(slice * slices);
    for (int s = 0; s < slices; ++s)
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                Texel(s, x, y, &bytes[s * slice + (size_t(y) * kSize + x) * 4]);
    WriteStream(bytes);

    Object* o = Object::Produce(&TypeStorage::Texture2DArray, 0, kMemBaseObject, kCreateObjectDefault);
    o->Reset();
    made.push_back(o);
    Texture2DArray* array = static_cast<Texture2DArray*>(o);
    ASSERT_TRUE(array->InitTexture(kSize, kSize, slices, kTexFormatRGBA32, false));
    array->GetSettingsForWrite().m_FilterMode = 0;
    // Not readable: the first upload drops the CPU data, as a streamed array has none.
    array->SetIsReadable(false);
    array->UploadTexture();
    array->UnloadFromDevice(true);
    ASSERT_EQ(array->GetData(), nullptr);
    array->GetStreamDataForWrite() = StreamingInfo{0, uint32_t(bytes.size()), core::string(path.c_str())};
    array->PostLoadThreaded();
    ASSERT_TRUE(array->HasPendingAsyncUpload());
    const int steps = StepUntilUploaded(*array);
    EXPECT_GT(steps, 0);
    EXPECT_LE(steps, 4);
    array->PostLoad(0);
    for (int s = 0; s < slices; ++s)
    {
        if (extra.program != nullptr)
            texturedraw_tests::ReleaseProgram(*device, extra);
        const std::string body = "c = texture(_MainTex, vec3(uv, " + std::to_string(s) + ".0));";
        extra = texturedraw_tests::MakeProgram("uniform mediump sampler2DArray _MainTex;", body.c_str());
        ASSERT_TRUE(extra.program->IsSupported());
        ExpectTexels(texturedraw_tests::DrawWith(*device, backBuffer, extra, vertexBuffer, indexBuffer, declaration,
                                                 array->GetTextureID(), kSize),
                     s, ("slice " + std::to_string(s)).c_str());
    }
}
} // namespace asyncuploaddraw_tests

// The texture download handler with the texture module's hooks: received PNG bytes become an
// uploaded texture at completion, text becomes the error picture, no data no texture.
#include <gtest/gtest.h>
#include <vector>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/webrequest/DownloadHandlerTexture.h"
#include "tests/engine/graphics/textures/imagefile/ImageFileTestSupport.h"
#include "tests/engine/graphics/textures/objects/TextureTestSupport.h"

namespace downloadhandlertexture_tests
{
class DownloadHandlerTextureTest : public texture_tests::TextureTest
{
protected:
    // Feeds `bytes` in two pieces, then completes as the request does.
    Texture2D* Complete(DownloadHandlerTexture& handler, const std::vector<uint8_t>& bytes)
    {
        handler.OnReceiveContentLength(bytes.size());
        const size_t half = bytes.size() / 2;
        handler.OnReceiveData(bytes.data(), half);
        handler.OnReceiveData(bytes.data() + half, bytes.size() - half);
        handler.PreCompleteContent();
        handler.OnCompleteContent();
        EXPECT_TRUE(handler.IsDone());
        Texture2D* t = static_cast<Texture2D*>(handler.GetTexture());
        if (t != nullptr)
            made.push_back(t);
        return t;
    }
};

TEST_F(DownloadHandlerTextureTest, DownloadedPngBecomesAnUploadedTexture)
{
    imagefile_tests::PngRecipe recipe;
    recipe.width = 6;
    recipe.height = 4;
    recipe.colorType = 2;
    recipe.rows.assign(6 * 4 * 3, 77);
    DownloadHandlerTexture* handler = QUARN_NEW(DownloadHandlerTexture, kMemWebRequest)(true);
    EXPECT_TRUE(handler->NeedsMainThreadCompletion());
    Texture2D* t = Complete(*handler, imagefile_tests::MakePng(recipe));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetDataWidth(), 6);
    EXPECT_EQ(t->GetStoredColorSpace(), 1);
    EXPECT_TRUE(t->IsUploaded());
    EXPECT_FALSE(t->IsReadable());
    handler->Release();

    DownloadHandlerTexture* text = QUARN_NEW(DownloadHandlerTexture, kMemWebRequest)(false);
    Texture2D* e = Complete(*text, {'<', 'h', 't', 'm', 'l', '>'});
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetDataWidth(), 8);
    EXPECT_EQ(e->GetEffectiveFormat(), kTexFormatRGB24);
    EXPECT_TRUE(e->IsReadable());
    text->Release();

    DownloadHandlerTexture* empty = QUARN_NEW(DownloadHandlerTexture, kMemWebRequest)(false);
    empty->PreCompleteContent();
    empty->OnCompleteContent();
    EXPECT_EQ(empty->GetTexture(), nullptr);
    EXPECT_TRUE(empty->IsDone());
    empty->Release();
}
} // namespace downloadhandlertexture_tests

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/graphics/device/opengles/BlitProgramGLES.h"
#include "engine/graphics/device/opengles/GLESDeviceStateBlock.h"
#include "engine/graphics/device/opengles/GLIncludesGLES.h"
#include "engine/graphics/device/opengles/GLTranslationGLES.h"
#include "tests/engine/graphics/device/opengles/GLESTestSupport.h"

using graphics_tests::GfxLogCapture;

namespace gltexture_tests
{
struct StorageCalls
{
    static inline int storage2D = 0;
    static inline GLsizei lastLevels = 0;
    static inline PFNGLTEXSTORAGE2DPROC real = nullptr;
    static void GL_APIENTRY Wrapper(GLenum t, GLsizei levels, GLenum f, GLsizei w, GLsizei h)
    {
        ++storage2D;
        lastLevels = levels;
        real(t, levels, f, w, h);
    }
};
GLES_TEST_COUNTER(glBindSampler, void, (GLuint u, GLuint s), (u, s))
GLES_TEST_COUNTER(glUseProgram, void, (GLuint p), (p))

// Recorded sparse-texture answers: a 128 x 128 tile, four sparse levels.
void GL_APIENTRY TileSize(GLenum, GLenum, GLenum pname, GLsizei, GLint* v)
{
    *v = 128;
    (void)pname;
}
void GL_APIENTRY SparseLevels(GLenum, GLenum, GLint* v)
{
    *v = 4;
}
int g_Committed = 0;
void GL_APIENTRY Commit(GLenum, GLint level, GLint, GLint, GLint, GLsizei w, GLsizei h, GLsizei, GLboolean)
{
    g_Committed = level * 10000 + w * 100 + h;
}
} // namespace gltexture_tests

class GLTextureTest : public gles_tests::GLESTest
{
protected:
    std::unique_ptr<GraphicsCaps> caps = std::make_unique<GraphicsCaps>();
    std::unique_ptr<GLApiGLES> api;
    void SetUp() override
    {
        gles_tests::GLESTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        api = std::make_unique<GLApiGLES>();
        api->Init(*caps, 4);
        api->ResetState(nullptr);
    }
    void TearDown() override
    {
        api.reset();
        gles_tests::GLESTest::TearDown();
    }
    std::vector<uint8_t> ReadPixels(int w, int h)
    {
        std::vector<uint8_t> pixels(size_t(w * h * 4));
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }
};

TEST_F(GLTextureTest, StorageLeavesOutLevelsBelowOneBlock)
{
    gltexture_tests::StorageCalls::real = api->gl.glTexStorage2D.Unchecked();
    api->gl.glTexStorage2D = &gltexture_tests::StorageCalls::Wrapper;
    gltexture_tests::StorageCalls::storage2D = 0;
    const uint32_t dxt5 = 94; // 4x4 blocks
    GetGLESCapsData(*caps).hasMipMaxLevelES2 = 0;
    uint32_t a = api->GenTexture();
    EXPECT_EQ(api->TextureStorage(a, GL_TEXTURE_2D, dxt5, 11, 1024, 1024, 1), 9);
    EXPECT_EQ(gltexture_tests::StorageCalls::lastLevels, 9);
    // A second storage request on the immutable texture allocates nothing.
    EXPECT_EQ(api->TextureStorage(a, GL_TEXTURE_2D, dxt5, 11, 1024, 1024, 1), 9);
    EXPECT_EQ(gltexture_tests::StorageCalls::storage2D, 1);
    GetGLESCapsData(*caps).hasMipMaxLevelES2 = 1;
    uint32_t b = api->GenTexture();
    EXPECT_EQ(api->TextureStorage(b, GL_TEXTURE_2D, dxt5, 11, 1024, 1024, 1), 9);
    EXPECT_EQ(gltexture_tests::StorageCalls::lastLevels, 11);
    uint32_t c = api->GenTexture();
    EXPECT_EQ(api->TextureStorage(c, GL_TEXTURE_2D, dxt5, 2, 64, 64, 1), 1);
    EXPECT_EQ(api->TextureStorage(api->GenTexture(), GL_TEXTURE_2D, 8, 3, 16, 16, 1), 3);
    EXPECT_TRUE(CheckGLError(*api, nullptr, __FILE__, __LINE__));
    for (uint32_t* t : {&a, &b, &c})
        api->DeleteTexture(*t);
}

// The copy that devices without a copy-image call take (API 2): through a framebuffer, a cube
// face's level into another cube's face and a flat texture's region, the framebuffer and texture
// bindings put back; targets no framebuffer reads are refused, not half copied.
TEST_F(GLTextureTest, TheFramebufferCopyCarriesFacesAndRegionsAndKeepsTheBindings)
{
    std::vector<uint8_t> colour(4 * 4 * 4);
    const auto fill = [&](uint8_t r, uint8_t g, uint8_t b) {
        for (size_t i = 0; i < colour.size(); i += 4)
        {
            colour[i] = r;
            colour[i + 1] = g;
            colour[i + 2] = b;
            colour[i + 3] = 255;
        }
    };
    const uint32_t sourceCube = api->CreateTexture(GL_TEXTURE_CUBE_MAP, 8, 1, 4, 4, 1);
    const uint32_t destinationCube = api->CreateTexture(GL_TEXTURE_CUBE_MAP, 8, 1, 4, 4, 1);
    for (int face = 0; face < 6; ++face)
    {
        fill(uint8_t(40 * face), 200, 0);
        api->UploadTexture(sourceCube, GL_TEXTURE_CUBE_MAP, face, 8, 0, 4, 4, 1, colour.size(), colour.data());
        fill(9, 9, 9);
        api->UploadTexture(destinationCube, GL_TEXTURE_CUBE_MAP, face, 8, 0, 4, 4, 1, colour.size(), colour.data());
    }
    GLuint drawFb = 0, readFb = 0;
    glGenFramebuffers(1, &drawFb);
    glGenFramebuffers(1, &readFb);
    api->BindFramebuffer(0, drawFb, api->GetContext());
    api->BindFramebuffer(1, readFb, api->GetContext());
    const uint32_t previous = api->GenTexture();
    api->BindTexture(0, previous, GL_TEXTURE_2D);
    // Faces 2 and 3 of the source into faces 4 and 5 of the destination.
    EXPECT_TRUE(api->CopyTextureImageThroughFramebuffer({sourceCube, GL_TEXTURE_CUBE_MAP, 2, 0, 0, 0, 0},
                                                        {destinationCube, GL_TEXTURE_CUBE_MAP, 4, 0, 0, 0, 0}, 4, 4, 1,
                                                        2));
    EXPECT_EQ(api->GetFramebufferBinding(0).name, drawFb);
    EXPECT_EQ(api->GetFramebufferBinding(1).name, readFb);
    GLint bound = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(GLuint(bound), drawFb);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(GLuint(bound), readFb);
    EXPECT_EQ(api->GetBoundTexture(0), previous);

    const uint32_t flatSource = api->CreateTexture(GL_TEXTURE_2D, 8, 1, 4, 4, 1);
    const uint32_t flatDestination = api->CreateTexture(GL_TEXTURE_2D, 8, 1, 4, 4, 1);
    fill(250, 0, 250);
    api->UploadTexture(flatSource, GL_TEXTURE_2D, 0, 8, 0, 4, 4, 1, colour.size(), colour.data());
    fill(9, 9, 9);
    api->UploadTexture(flatDestination, GL_TEXTURE_2D, 0, 8, 0, 4, 4, 1, colour.size(), colour.data());
    // A 2 x 1 region from (1, 1) placed at (2, 3).
    EXPECT_TRUE(api->CopyTextureImageThroughFramebuffer({flatSource, GL_TEXTURE_2D, 0, 0, 1, 1, 0},
                                                        {flatDestination, GL_TEXTURE_2D, 0, 0, 2, 3, 0}, 2, 1, 1, 1));
    // Targets no framebuffer takes, and more faces than a cube has, are refused.
    const uint32_t volume = api->CreateTexture(GL_TEXTURE_3D, 8, 1, 4, 4, 4);
    EXPECT_FALSE(api->CopyTextureImageThroughFramebuffer({volume, GL_TEXTURE_3D, 0, 0, 0, 0, 0},
                                                         {volume, GL_TEXTURE_3D, 0, 0, 0, 0, 1}, 4, 4, 1, 1));
    EXPECT_FALSE(api->CopyTextureImageThroughFramebuffer({sourceCube, GL_TEXTURE_CUBE_MAP, 4, 0, 0, 0, 0},
                                                         {destinationCube, GL_TEXTURE_CUBE_MAP, 0, 0, 0, 0, 0}, 4, 4,
                                                         1, 3));
    EXPECT_TRUE(CheckGLError(*api, nullptr, __FILE__, __LINE__));

    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    const auto pixelOf = [&](uint32_t target, uint32_t name, int x, int y) {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, name, 0);
        const std::vector<uint8_t> pixels = ReadPixels(4, 4);
        const size_t i = size_t(y * 4 + x) * 4;
        return std::vector<int>{pixels[i], pixels[i + 1], pixels[i + 2]};
    };
    EXPECT_EQ(pixelOf(GL_TEXTURE_CUBE_MAP_POSITIVE_X + 4, destinationCube, 3, 3), (std::vector<int>{80, 200, 0}));
    EXPECT_EQ(pixelOf(GL_TEXTURE_CUBE_MAP_POSITIVE_X + 5, destinationCube, 0, 0), (std::vector<int>{120, 200, 0}));
    EXPECT_EQ(pixelOf(GL_TEXTURE_CUBE_MAP_POSITIVE_X + 3, destinationCube, 0, 0), (std::vector<int>{9, 9, 9}));
    EXPECT_EQ(pixelOf(GL_TEXTURE_2D, flatDestination, 2, 3), (std::vector<int>{250, 0, 250}));
    EXPECT_EQ(pixelOf(GL_TEXTURE_2D, flatDestination, 3, 3), (std::vector<int>{250, 0, 250}));
    EXPECT_EQ(pixelOf(GL_TEXTURE_2D, flatDestination, 1, 3), (std::vector<int>{9, 9, 9}));
    EXPECT_EQ(pixelOf(GL_TEXTURE_2D, flatDestination, 2, 2), (std::vector<int>{9, 9, 9}));
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    for (GLuint f : {fbo, drawFb, readFb})
        glDeleteFramebuffers(1, &f);
    uint32_t names[6] = {previous, sourceCube, destinationCube, flatSource, flatDestination, volume};
    for (uint32_t& n : names)
        api->DeleteTexture(n);
}

TEST_F(GLTextureTest, UploadsSubUploadsCopiesAndBindingRestore)
{
    const uint32_t previous = api->GenTexture();
    api->BindTexture(0, previous, GL_TEXTURE_2D);
    const uint32_t texture = api->CreateTexture(GL_TEXTURE_2D, 8, 1, 4, 4, 1);
    EXPECT_EQ(api->GetBoundTexture(0), previous); // the unit's binding is put back
    std::vector<uint8_t> red(4 * 4 * 4);
    for (size_t i = 0; i < red.size(); i += 4)
    {
        red[i] = 255;
        red[i + 3] = 255;
    }
    api->UploadTexture(texture, GL_TEXTURE_2D, 0, 8, 0, 4, 4, 1, red.size(), red.data());
    const uint8_t green[4] = {0, 255, 0, 255};
    api->UploadTextureSubData(texture, GL_TEXTURE_2D, 8, 0, 1, 1, 0, 1, 1, 1, 4, green);
    const uint32_t copy = api->CreateTexture(GL_TEXTURE_2D, 8, 1, 4, 4, 1);
    api->CopyTextureImage({texture, GL_TEXTURE_2D, 0, 0, 0, 0, 0}, {copy, GL_TEXTURE_2D, 0, 0, 0, 0, 0}, 4, 4, 1, 1, 1);
    EXPECT_EQ(api->GetBoundTexture(0), previous);

    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, copy, 0);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    const std::vector<uint8_t> pixels = ReadPixels(4, 4);
    EXPECT_EQ(pixels[0], 255);
    const size_t at11 = (1 * 4 + 1) * 4;
    EXPECT_EQ(pixels[at11], 0);
    EXPECT_EQ(pixels[at11 + 1], 255);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);

    GLSamplingSettings settings = {2, 1, 1, 1, 1, 0, 0.0f, 0, 0, 2};
    api->BindTexture(0, texture, GL_TEXTURE_2D);
    api->TextureSampler(GL_TEXTURE_2D, settings, 1);
    GLint mode = -1;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, &mode);
    EXPECT_EQ(mode, GL_NONE); // comparison 2 leaves it untouched
    GLint wrap = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
    api->TextureSwizzle(GL_TEXTURE_2D, 2, 1, 0, 5);
    GLint swizzle = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, &swizzle);
    EXPECT_EQ(swizzle, GL_ONE);
    EXPECT_TRUE(CheckGLError(*api, nullptr, __FILE__, __LINE__));
    uint32_t names[3] = {previous, texture, copy};
    for (uint32_t& n : names)
        api->DeleteTexture(n);
}

TEST_F(GLTextureTest, DeleteUnbindsEveryUnitAndKeepsTheActiveUnit)
{
    uint32_t texture = api->CreateTexture(GL_TEXTURE_2D, 8, 1, 4, 4, 1);
    api->BindTexture(3, texture, GL_TEXTURE_2D);
    api->BindTexture(7, texture, GL_TEXTURE_2D);
    api->ActiveTexture(5);
    api->DeleteTexture(texture);
    EXPECT_EQ(api->GetBoundTexture(3), 0u);
    EXPECT_EQ(api->GetBoundTexture(7), 0u);
    EXPECT_EQ(api->GetActiveTextureUnit(), 5);
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE0 + 5);
    EXPECT_EQ(texture, kGLDeletedName);
}

TEST_F(GLTextureTest, SparseStorageRefusesSizesOffTheTileGrid)
{
    // llvmpipe's OpenGL ES has no sparse textures: the driver answers are recorded.
    GfxLogCapture capture;
    api->gl.glGetInternalformativ = &gltexture_tests::TileSize;
    int32_t tw = 0, th = 0, sparse = 0;
    EXPECT_FALSE(api->TextureSparseStorage(GL_TEXTURE_2D, 8, 4, 1000, 1000, tw, th, sparse));
    EXPECT_EQ(GfxLogCapture::Count("Sparse textures on OpenGL must be multiple of tile size. Tile size for this format "
                                   "is 128x128; trying to create texture of size 1000x1000"),
              1);
    api->gl.glTexParameteri = [](GLenum, GLenum, GLint) {};
    api->gl.glTexStorage2D = [](GLenum, GLsizei, GLenum, GLsizei, GLsizei) {};
    api->gl.glGetTexParameteriv = &gltexture_tests::SparseLevels;
    api->gl.glTexPageCommitment = &gltexture_tests::Commit;
    EXPECT_TRUE(api->TextureSparseStorage(GL_TEXTURE_2D, 8, 8, 1024, 512, tw, th, sparse));
    EXPECT_EQ(sparse, 4);
    EXPECT_EQ(gltexture_tests::g_Committed, 4 * 10000 + 64 * 100 + 32); // the mip tail from level 4
}

TEST_F(GLTextureTest, SamplerObjectsByKey)
{
    GLESDeviceStateBlock block;
    block.api = api.get();
    gltexture_tests::Count_glBindSampler::Install(*api);
    const uint32_t texture = api->CreateTexture(GL_TEXTURE_2D, 8, 1, 4, 4, 1);
    block.BindTextureAndSampler(2, texture, GL_TEXTURE_2D, 1 | (1 << 2));
    EXPECT_NE(block.samplers[5], 0u);
    GLint bound = 0;
    glActiveTexture(GL_TEXTURE2);
    glGetIntegerv(GL_SAMPLER_BINDING, &bound);
    EXPECT_EQ(GLuint(bound), block.samplers[5]);
    block.BindTextureAndSampler(2, texture, GL_TEXTURE_2D, 1 | (1 << 2));
    EXPECT_EQ(gltexture_tests::Count_glBindSampler::calls, 1);
    block.BindTextureAndSampler(2, texture, GL_TEXTURE_2D, 600); // no sampler object
    glGetIntegerv(GL_SAMPLER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
    EXPECT_EQ(block.usedUnits, 3);
    block.ReleaseSamplers();
    uint32_t t = texture;
    api->DeleteTexture(t);
    EXPECT_TRUE(CheckGLError(*api, nullptr, __FILE__, __LINE__));
}

TEST_F(GLTextureTest, BlitProgramDrawsATextureIntoAFramebuffer)
{
    GLESDeviceStateBlock block;
    block.api = api.get();
    BlitProgramGLES blit;
    ASSERT_TRUE(blit.Create(*api, 0, 0));
    EXPECT_NE(blit.program, 0u);
    // Source: left half red, right half blue (2 x 1).
    const uint8_t texels[8] = {255, 0, 0, 255, 0, 0, 255, 255};
    const uint32_t source = api->CreateTexture(GL_TEXTURE_2D, 8, 1, 2, 1, 1);
    api->UploadTexture(source, GL_TEXTURE_2D, 0, 8, 0, 2, 1, 1, sizeof(texels), texels);
    const uint32_t target = api->CreateTexture(GL_TEXTURE_2D, 8, 1, 8, 8, 1);
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    api->BindFramebuffer(0, fbo, api->GetContext());
    api->BindFramebuffer(1, fbo, api->GetContext());
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    ASSERT_EQ(glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    glViewport(0, 0, 8, 8);
    blit.DrawFull(block, source, GL_TEXTURE_2D);
    EXPECT_TRUE(CheckGLError(*api, nullptr, __FILE__, __LINE__));
    const std::vector<uint8_t> pixels = ReadPixels(8, 8);
    EXPECT_EQ(pixels[0], 255); // left: red
    EXPECT_EQ(pixels[2], 0);
    const size_t right = 7 * 4;
    EXPECT_EQ(pixels[right], 0); // right: blue
    EXPECT_EQ(pixels[right + 2], 255);

    // DrawRect's texture-space rectangle.
    float uv[4];
    const int32_t rect[4] = {64, 32, 128, 64};
    BlitProgramGLES::UVForRect(256, 128, rect, uv);
    EXPECT_FLOAT_EQ(uv[0], 0.25f);
    EXPECT_FLOAT_EQ(uv[1], 0.25f);
    EXPECT_FLOAT_EQ(uv[2], 0.5f);
    EXPECT_FLOAT_EQ(uv[3], 0.5f);
    // The right texel drawn into the left half only; the viewport comes back.
    const int32_t src[4] = {1, 0, 1, 1};
    const int32_t dst[4] = {0, 0, 4, 8};
    blit.DrawRect(block, 2, 1, source, GL_TEXTURE_2D, src, dst);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 8);
    const std::vector<uint8_t> after = ReadPixels(8, 8);
    EXPECT_EQ(after[2], 255); // left now blue
    EXPECT_EQ(after[right + 2], 255);

    api->BindFramebuffer(0, 0, api->GetContext());
    api->BindFramebuffer(1, 0, api->GetContext());
    glDeleteFramebuffers(1, &fbo);
    blit.Release(*api);
    uint32_t names[2] = {source, target};
    for (uint32_t& n : names)
        api->DeleteTexture(n);
}

TEST_F(GLTextureTest, BrokenBlitProgramIsReportedNotKept)
{
    // A driver whose compiler fails everything.
    GfxLogCapture capture;
    api->gl.glGetShaderiv = [](GLuint, GLenum, GLint* v) { *v = 0; };
    BlitProgramGLES blit;
    EXPECT_FALSE(blit.Create(*api, 1, 1));
    EXPECT_EQ(blit.program, 0u);
    EXPECT_EQ(blit.vertexBuffer, 0u);
    EXPECT_GE(GfxLogCapture::Count("GLSL compilation failed, no infolog provided"), 1);
}

TEST_F(GLTextureTest, ApplyProgramUsesTheCache)
{
    GLESDeviceStateBlock block;
    block.api = api.get();
    gltexture_tests::Count_glUseProgram::Install(*api);
    gltexture_tests::Count_glUseProgram::real = [](GLuint) {}; // recorded only
    block.ApplyProgram(5, false, 0, 0);
    block.ApplyProgram(5, false, 0, 0);
    EXPECT_EQ(gltexture_tests::Count_glUseProgram::calls, 1);
    EXPECT_TRUE(block.programChanged);
    GetGLESCapsData(*caps).rebindProgramWorkaround = 1;
    block.ApplyProgram(5, false, 0, 0);
    EXPECT_EQ(gltexture_tests::Count_glUseProgram::calls, 3); // the rebind workaround: 0, then the program
    api->UseProgram(0, false);
}

// Glyph pixels reach the real OpenGL ES texture (Mesa, surfaceless) as single-channel 8-bit data.
#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/opengles/GLIncludesGLES.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/text/fonts/Font.h"
#include "tests/engine/text/FontTestSupport.h"

namespace fonttexturegles
{
void ClearDevice()
{
    if (GetGfxDevice() != nullptr)
        DestroyGfxDevice();
    ResetGfxDeviceGlobalsForTests();
    RegisterGLESDeviceFactory(nullptr);
    SetGfxPlatformFunctions(GfxPlatformFunctions());
}
} // namespace fonttexturegles

TEST(FontTextureGLES, RequestedGlyphsAreReadBackAtTheirRectangles)
{
    setenv("LP_NUM_THREADS", "0", 0);
    if (!headlessgles::IsAvailable())
        GTEST_SKIP() << "no EGL display (surfaceless Mesa) on this machine";
    headlessgles::Install();
    RegisterGLESDevice();
    SetGfxThreadingMode(kGfxThreadingModeDirect);
    GfxDevice* device = InitializeGfxDevice(0);
    ASSERT_NE(device, nullptr);

    TextRendering::Font* font = fonttestsupport::MakeDynamicFont(fonttestsupport::kDejaVuSans, 24);
    const uint16_t text[] = {'A', 'g'};
    ASSERT_TRUE(font->Impl().RequestCharactersInTexture(text, 2, 0, 0, nullptr, 1.0f));
    Texture2D* texture = static_cast<Texture2D*>(font->GetTextureReference().Dereference());
    ASSERT_NE(texture, nullptr);
    EXPECT_TRUE(texture->IsUploaded());
    const GLuint name = GLuint(device->GetNativeTexturePointer(texture->GetTextureID()));
    ASSERT_NE(name, 0u);

    const int w = int(font->Impl().m_TexWidth), h = int(font->Impl().m_TexHeight);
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

    uint64_t inside = 0, total = 0;
    for (uint16_t code : text)
    {
        Rectf vert, uv;
        bool flipped = false;
        font->Impl().GetCharacterInfo(code, 0, 0, 1.0f, vert, uv, flipped);
        const int x0 = int(std::lround(uv.x * float(w)));
        const int y1 = int(std::lround(uv.y * float(h)));
        const int gw = int(std::lround(uv.width * float(w)));
        const int gh = int(std::lround(-uv.height * float(h)));
        uint64_t sum = 0;
        int covered = 0;
        for (int y = y1 - gh; y < y1; ++y)
            for (int x = x0; x < x0 + gw; ++x)
            {
                const uint8_t v = rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
                sum += v;
                covered += v > 128 ? 1 : 0;
            }
        EXPECT_GT(covered, 20) << char(code);
        inside += sum;
    }
    for (size_t i = 0; i < rgba.size(); i += 4)
        total += rgba[i];
    EXPECT_EQ(inside, total); // the rest of the texture was cleared

    fonttestsupport::DestroyFont(font);
    fonttexturegles::ClearDevice();
}

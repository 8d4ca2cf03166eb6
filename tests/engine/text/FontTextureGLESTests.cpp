// Glyph pixels reach the real OpenGL ES texture (Mesa, surfaceless) as single-channel 8-bit data.
#include <gtest/gtest.h>
#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/opengles/GLIncludesGLES.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/object/GameManager.h"
#include "engine/player/input/TimeManager.h"
#include "engine/text/fonts/Font.h"
#include "engine/text/fonts/FontModule.h"
#include "engine/text/fonts/FontFaces.h"
#include <ft2build.h>
#include FT_FREETYPE_H
#include "engine/text/fonts/FontServices.h"
#include "engine/text/richtext/RichText.h"
#include "engine/core/utility/FastPathSwitch.h"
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

namespace fonttexturegles
{
// One request of the sequence: which font asks, for what, as which client asks (the UI at a
// canvas scale, markup parsed), or a frame / device event between requests.
enum Action
{
    kAsk,
    kMarkup,
    kNextFrame,
    kDeviceReset,
    kQualitySwitch
};
struct Step
{
    Action action;
    int font; // 0 and 1: two font objects of one face (0 lends CJK from 2); 2: the CJK face
    const char16_t* text;
    int size;
    uint32_t style;
    float scale;
};
struct Asked
{
    int font;
    std::u16string text;
    int size;
    uint32_t style;
    float scale;
    bool markup;
};
// What this frame asked for: a rebuild's or a device reset's refresh asks for all of it again,
// as the text meshes drawn this frame would.
std::vector<Asked>& AskedThisFrame()
{
    static std::vector<Asked> asked;
    return asked;
}
std::vector<TextRendering::Font*>& Fonts()
{
    static std::vector<TextRendering::Font*> fonts;
    return fonts;
}
bool AskFor(const Asked& a)
{
    std::vector<uint16_t> units(a.text.begin(), a.text.end());
    std::vector<TextRendering::TextFormatChange> changes;
    if (a.markup)
        TextRendering::ParseRichText(units.data(), int32_t(units.size()), changes);
    return Fonts()[size_t(a.font)]->Impl().RequestCharactersInTexture(
        units.data(), int32_t(units.size()), a.size, a.style, a.markup ? &changes : nullptr, a.scale);
}
int& Refreshes()
{
    static int count = 0;
    return count;
}
void RefreshAsked()
{
    ++Refreshes();
    static bool refreshing = false;
    if (refreshing)
        return;
    refreshing = true;
    const std::vector<Asked> asked = AskedThisFrame();
    for (const Asked& a : asked)
        AskFor(a);
    refreshing = false;
}
double FixedClock()
{
    return 1.0;
}
std::vector<uint8_t> ReadTexture(GfxDevice* device, TextRendering::Font* font, int& w, int& h)
{
    Texture2D* texture = static_cast<Texture2D*>(font->GetTextureReference().Dereference());
    w = int(font->Impl().m_TexWidth);
    h = int(font->Impl().m_TexHeight);
    std::vector<uint8_t> alpha(size_t(w) * size_t(h), 0);
    if (texture == nullptr || texture->GetTextureID() == 0)
        return alpha;
    const GLuint name = GLuint(device->GetNativeTexturePointer(texture->GetTextureID()));
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name, 0);
    std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    for (size_t i = 0; i < alpha.size(); ++i)
        alpha[i] = rgba[i * 4];
    return alpha;
}
// The pixels of one glyph's rectangle in the texture, row by row.
std::vector<uint8_t> GlyphPixels(const std::vector<uint8_t>& alpha, int w, int h, const Rectf& uv)
{
    const int x0 = int(std::lround(uv.x * float(w)));
    const int y1 = int(std::lround(uv.y * float(h)));
    const int gw = int(std::lround(uv.width * float(w)));
    const int gh = int(std::lround(-uv.height * float(h)));
    std::vector<uint8_t> out;
    for (int y = std::max(0, y1 - gh); y < std::min(h, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(w, x0 + gw); ++x)
            out.push_back(alpha[size_t(y) * size_t(w) + size_t(x)]);
    return out;
}
} // namespace fonttexturegles

// Requests one step aside of the known-glyph shortcut's own sequence, on the real texture: two
// font objects of one face, one size and then another and back (A, B, A), the UI's scaled
// requests between a mesh's, CJK lent by a fallback font asked twice, markup changing size and
// style inside one request, a texture that fills and rebuilds mid-frame (its refresh asking for
// the frame's text again) and a device reset mid-frame. After every step every glyph this frame
// asked for has its record, its ink in the texture at its rectangle, and the very pixels it has
// when every request is collected; no two live rectangles of a font overlap (a stale record).
TEST(FontTextureGLES, EveryGlyphAskedForThisFrameIsInTheTextureWithTheShortcutOrWithout)
{
    namespace d = fonttexturegles;
    setenv("LP_NUM_THREADS", "0", 0);
    if (!headlessgles::IsAvailable())
        GTEST_SKIP() << "no EGL display (surfaceless Mesa) on this machine";
    headlessgles::Install();
    RegisterGLESDevice();
    SetGfxThreadingMode(kGfxThreadingModeDirect);
    GfxDevice* device = InitializeGfxDevice(0);
    ASSERT_NE(device, nullptr);

    const d::Step steps[] = {
        {d::kAsk, 0, u" ", 0, 0, 1.0f},              // a mesh's space, then its text
        {d::kAsk, 0, u"Hello world", 0, 0, 1.0f},
        {d::kAsk, 1, u"Hello", 0, 0, 1.0f},          // the other object of the face
        {d::kAsk, 0, u"Hello", 0, 0, 1.0f},
        {d::kAsk, 0, u"low", 24, 0, 1.0f},           // B
        {d::kAsk, 0, u"Hello", 0, 0, 1.0f},          // A again
        {d::kAsk, 0, u"low", 24, 0, 1.0f},           // B again
        {d::kAsk, 0, u"Hello", 0, 0, 1.25f},         // the UI at its canvas scale
        {d::kAsk, 0, u"Hello", 0, 0, 1.0f},
        {d::kAsk, 0, u"\u4E2D\u6587 ok", 0, 0, 1.0f}, // CJK from the fallback font
        {d::kAsk, 0, u"\u4E2D\u6587", 0, 0, 1.0f},     // and again
        {d::kAsk, 2, u"\u4E2D", 0, 0, 1.0f},          // the lender's own texture
        {d::kMarkup, 0, u"He<b>ll</b><i>o</i> <size=30>w\u4E2D</size>", 0, 0, 1.0f},
        {d::kMarkup, 0, u"He<b>ll</b><i>o</i> <size=30>w\u4E2D</size>", 0, 0, 1.0f},
        {d::kAsk, 0, u"ll", 0, 1, 1.0f},              // bold alone: the markup's bold glyphs
        {d::kAsk, 0, u"Hello", 0, 0, 1.0f},
        // Large glyphs fill the texture: it grows and rebuilds, the refresh asks again.
        {d::kAsk, 0, u"ABCDEFGHIJKLMNOPQRSTUVWXYZ", 120, 0, 1.0f},
        {d::kAsk, 0, u"Hello", 0, 0, 1.0f},
        {d::kAsk, 0, u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 150, 2, 1.0f},
        {d::kAsk, 0, u"Hello", 0, 0, 1.0f},
        {d::kAsk, 1, u"Hello", 0, 0, 1.0f},
        {d::kDeviceReset, 0, u"", 0, 0, 1.0f},
        {d::kAsk, 0, u"Hello", 0, 0, 1.0f},
        {d::kAsk, 1, u"low", 0, 0, 1.0f},
        {d::kQualitySwitch, 0, u"", 0, 0, 1.0f},
        {d::kAsk, 0, u"Hello", 0, 0, 1.0f},
        {d::kNextFrame, 0, u"", 0, 0, 1.0f},
        {d::kAsk, 0, u"Hello", 0, 0, 1.0f},
        {d::kAsk, 0, u"\u4E2D", 0, 0, 1.0f},
        {d::kAsk, 0, u"Hello \u4E2D", 0, 0, 1.0f},
    };

    TimeManager time(kMemDefault, &d::FixedClock);
    time.Reset();
    SetManagerPtr(kTimeManagerSlot, &time);
    TextRendering::GetFontServices().refreshAllTextMeshes = &d::RefreshAsked;
    std::vector<std::vector<std::vector<uint8_t>>> collected; // per step, per font: the texture
    for (const bool shortcut : {false, true})
    {
        const FastPathSwitch::Scope known(TextRendering::FontImpl::KnownGlyphsSwitch(), shortcut);
        d::AskedThisFrame().clear();
        d::Refreshes() = 0;
        d::Fonts() = {fonttestsupport::MakeDynamicFont(fonttestsupport::kDejaVuSans, 16),
                      fonttestsupport::MakeDynamicFont(fonttestsupport::kDejaVuSans, 16),
                      fonttestsupport::MakeDynamicFont("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", 16, "Lender")};
        // Font 0 names the lender's family after its own, as a font naming its fallbacks does:
        // the lender's face answers under that name (not an installed font found by name).
        d::Fonts()[0]->Impl().m_FontNames.push_back(d::Fonts()[2]->Impl().m_FontNames[0]);
        d::Fonts()[0]->Impl().m_FallbackFonts.push_back(PPtr<TextRendering::Font>(d::Fonts()[2]));
        // The CJK characters come from the lender's own face.
        {
            TextRendering::FontImpl& impl = d::Fonts()[0]->Impl();
            TextRendering::FontImpl& lender = d::Fonts()[2]->Impl();
            ASSERT_EQ(TextRendering::FindFaceForCharacter(impl.GetFaceCache(), impl.m_FontNames, impl.m_FallbackFonts,
                                                          0, 0x4E2D),
                      lender.GetFaceCache().faces.begin()->second);
        }
        uint64_t answered = 0;
        for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i)
        {
            const d::Step& step = steps[i];
            SCOPED_TRACE(testing::Message() << "step " << i << (shortcut ? " with" : " without") << " the shortcut");
            if (step.action == d::kNextFrame)
            {
                time.Update();
                d::AskedThisFrame().clear();
            }
            else if (step.action == d::kQualitySwitch)
            {
                // Another texture quality: every texture that can is reloaded to the device.
                Texture::SetMasterTextureLimit(1, true);
                Texture::SetMasterTextureLimit(0, true);
            }
            else if (step.action == d::kDeviceReset)
                TextRendering::ResetAllDynamicFontTextures(); // what the device's reset event does
            else
            {
                d::Asked asked{step.font, step.text, step.size, step.style, step.scale, step.action == d::kMarkup};
                d::AskedThisFrame().push_back(asked);
                ASSERT_TRUE(d::AskFor(asked));
            }
            std::vector<std::vector<uint8_t>> textures;
            for (int f = 0; f < 3; ++f)
            {
                TextRendering::Font* font = d::Fonts()[size_t(f)];
                int w = 0, h = 0;
                textures.push_back(d::ReadTexture(device, font, w, h));
                const std::vector<uint8_t>& alpha = textures.back();
                // No two live rectangles overlap.
                const auto& lookup = font->Impl().GetCharacterLookup();
                for (size_t a = 0; a < lookup.size(); ++a)
                    for (size_t b = a + 1; b < lookup.size(); ++b)
                    {
                        const Rectf& u = lookup[a].uv;
                        const Rectf& v = lookup[b].uv;
                        const bool overlap = u.width > 0 && v.width > 0 && u.x < v.x + v.width - 1e-6f &&
                                             v.x < u.x + u.width - 1e-6f &&
                                             std::min(u.y, u.y + u.height) < std::max(v.y, v.y + v.height) - 1e-6f &&
                                             std::min(v.y, v.y + v.height) < std::max(u.y, u.y + u.height) - 1e-6f;
                        EXPECT_FALSE(overlap) << "font " << f << " records " << lookup[a].index << " and "
                                              << lookup[b].index;
                    }
                // Every glyph asked for this frame (outside markup: markup's are checked by
                // the differential) is there with its ink.
                for (const d::Asked& a : d::AskedThisFrame())
                {
                    if (a.font != f || a.markup)
                        continue;
                    for (char16_t c : a.text)
                    {
                        if (c == u' ')
                            continue;
                        const int size = a.size != 0 ? a.size : font->GetFontSize();
                        ASSERT_TRUE(font->Impl().HasCharacterInfo(c, size, a.style, a.scale))
                            << "font " << f << " code " << int(c) << " size " << size;
                        Rectf vert, uv;
                        bool flipped = false;
                        font->Impl().GetCharacterInfo(c, size, a.style, a.scale, vert, uv, flipped);
                        const std::vector<uint8_t> ink = d::GlyphPixels(alpha, w, h, uv);
                        const int strong = int(std::count_if(ink.begin(), ink.end(), [](uint8_t v) { return v > 128; }));
                        EXPECT_GT(strong, 4) << "font " << f << " code " << int(c) << " size " << size;
                    }
                }
            }
            if (!shortcut)
                collected.push_back(textures);
            else
                for (int f = 0; f < 3; ++f)
                    EXPECT_TRUE(textures[size_t(f)] == collected[i][size_t(f)]) << "font " << f;
            if (shortcut)
            {
                const uint64_t now = d::Fonts()[0]->Impl().m_RequestsKnown + d::Fonts()[1]->Impl().m_RequestsKnown;
                answered = now;
            }
        }
        if (shortcut)
        {
            EXPECT_GT(answered, 3u); // the shortcut was taken
        EXPECT_GE(d::Refreshes(), 3); // two rebuilds and the reset refreshed
        for (TextRendering::Font* font : d::Fonts())
            fonttestsupport::DestroyFont(font);
        }
        d::Fonts().clear();
    }
    TextRendering::GetFontServices().refreshAllTextMeshes = nullptr;
    d::AskedThisFrame().clear();
    SetManagerPtr(kTimeManagerSlot, nullptr);
    fonttexturegles::ClearDevice();
}

namespace fonttexturegles
{
// The font texture's first channel as the driver holds it.
std::vector<uint8_t> ReadTextureAlpha(GLuint name, int w, int h)
{
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name, 0);
    std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
    std::vector<uint8_t> alpha(size_t(w) * size_t(h));
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE)
    {
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        for (size_t i = 0; i < alpha.size(); ++i)
            alpha[i] = rgba[i * 4];
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    return alpha;
}

// What a quality level (or a script setting the current level's values) pushes to the
// texture module: its texture limit, with the loaded textures updated, and its anisotropic mode.
struct LevelChange
{
    const char* what;
    int32_t limit;
    int32_t aniso;
};
} // namespace fonttexturegles

// Glyphs the font wrote into its texture on the device survive every texture-limit and
// anisotropic change a quality level makes: the font texture has no mips, so no limit changes
// what it should hold, and its CPU image never held the glyphs. Each row on a font of its own.
TEST(FontTextureGLES, GlyphsInTheTextureSurviveEveryQualityLevelsTextureChange)
{
    namespace d = fonttexturegles;
    setenv("LP_NUM_THREADS", "0", 0);
    if (!headlessgles::IsAvailable())
        GTEST_SKIP() << "no EGL display (surfaceless Mesa) on this machine";
    headlessgles::Install();
    RegisterGLESDevice();
    SetGfxThreadingMode(kGfxThreadingModeDirect);
    GfxDevice* device = InitializeGfxDevice(0);
    ASSERT_NE(device, nullptr);

    const d::LevelChange changes[] = {
        {"half resolution (Very Low)", 1, 1},
        {"eighth resolution set by script", 3, 1},
        {"a limit past every chain", 10, 1},
        {"half resolution without anisotropy", 1, 0},
        {"anisotropy forced, the limit unchanged", 0, 2},
    };
    const uint16_t text[] = {'Q', 'u', 'a', 'l', 'i', 't', 'y'};
    for (const d::LevelChange& c : changes)
    {
        Texture::SetMasterTextureLimit(0, false);
        Texture::SetAnisotropicFilteringMode(1);
        TextRendering::Font* font = fonttestsupport::MakeDynamicFont(fonttestsupport::kDejaVuSans, 24);
        ASSERT_TRUE(font->Impl().RequestCharactersInTexture(text, 7, 0, 0, nullptr, 1.0f));
        Texture2D* texture = static_cast<Texture2D*>(font->GetTextureReference().Dereference());
        ASSERT_NE(texture, nullptr);
        const int w = int(font->Impl().m_TexWidth), h = int(font->Impl().m_TexHeight);
        const std::vector<uint8_t> drawn =
            d::ReadTextureAlpha(GLuint(device->GetNativeTexturePointer(texture->GetTextureID())), w, h);
        uint64_t ink = 0;
        for (uint8_t v : drawn)
            ink += v;
        EXPECT_GT(ink, 0u) << c.what << ": no glyph reached the texture";
        Texture::SetMasterTextureLimit(c.limit, true);
        Texture::SetAnisotropicFilteringMode(c.aniso);
        const GLuint name = GLuint(device->GetNativeTexturePointer(texture->GetTextureID()));
        EXPECT_NE(name, 0u) << c.what;
        const std::vector<uint8_t> now = d::ReadTextureAlpha(name, w, h);
        uint64_t nowInk = 0;
        for (uint8_t v : now)
            nowInk += v;
        EXPECT_TRUE(now == drawn) << c.what << ": ink " << nowInk << " where the glyphs had " << ink;
        fonttestsupport::DestroyFont(font);
    }
    Texture::SetMasterTextureLimit(0, false);
    Texture::SetAnisotropicFilteringMode(1);
    fonttexturegles::ClearDevice();
}

// Quality levels switched as a game's options menu switches them, with the texture hooks the
// player's start-up installs, reaching real textures on the OpenGL ES device (surfaceless Mesa):
// pictures the system ships, loaded as a script loads them (a new texture, its bytes loaded
// and applied), with the filter and anisotropic level a script sets. What reached the device is
// read back from the driver: the width and height of the level the texture samples first
// (GL_TEXTURE_BASE_LEVEL) and GL_TEXTURE_MAX_ANISOTROPY. The reference is the texture module's
// documented rules, written here: a limit of n drops the top n mips of a mipmapped texture but
// never below 8 texels a side, and never past the last mip; anisotropy is 1 for point filtering
// or a level of 0, else the stored level bounded by the mode (0: 1, 1: 1..16, 2: 9..16), and
// the driver's maximum bounds what it keeps.
#include <gtest/gtest.h>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "engine/graphics/device/opengles/GLIncludesGLES.h"
#include "engine/graphics/settings/ProjectGraphicsManagers.h"
#include "engine/graphics/textures/ImageLoading.h"
#include "engine/object/ClassTypes.h"
#include "tests/engine/graphics/textures/objects/TextureDrawTestSupport.h"

namespace qualitytexturewalk_tests
{
std::vector<uint8_t> ReadFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A texture as a script makes it: the picture, whether it has mips, its filter and anisotropic level.
struct Row
{
    const char* path;
    bool mipmaps;
    int32_t filter; // 0 point, 1 bilinear, 2 trilinear
    int32_t aniso;
};

const Row kRows[] = {
    {"/usr/share/icons/Adwaita/512x512/places/folder-pictures.png", true, 2, 1},  // 512 x 512 RGBA
    {"/usr/share/info/gnupg-card-architecture.png", true, 1, 4},                 // 914 x 508, odd
    {"/usr/share/doc/libsamplerate0-dev/SRC.png", true, 2, 16},                  // 760 x 100: the 8-texel floor
    {"/usr/share/icons/hicolor/48x48/apps/gvim.png", true, 1, 0},                // 48 x 48, level 0
    {"/usr/share/icons/hicolor/16x16/apps/display-im6.q16.png", true, 2, 9},     // 16 x 16: one mip to drop
    {"/usr/share/icons/hicolor/8x8/apps/display-im6.q16.png", true, 1, 2},       // 8 x 8: none to drop
    {"/usr/share/icons/Adwaita/512x512/places/folder-pictures.png", false, 1, 8}, // no mips
    {"/usr/share/gitweb/static/git-logo.png", true, 0, 16},                     // 72 x 27, point
};

struct Seen
{
    int32_t width = 0, height = 0;
    float aniso = 0.0f;
};

int32_t ModelSkip(int32_t w, int32_t h, bool mipmaps, int32_t limit)
{
    if (!mipmaps)
        return 0;
    int32_t mips = 1;
    for (int32_t s = std::max(w, h); s > 1; s >>= 1)
        ++mips;
    int32_t skip = std::min(limit, mips - 1);
    while (skip > 0 && (std::max(1, w >> skip) < 8 || std::max(1, h >> skip) < 8))
        --skip;
    return std::max(skip, 0);
}

float ModelAniso(const Row& row, int32_t mode, float driverMax)
{
    int32_t a;
    if (row.aniso == 0 || row.filter == 0)
        a = 1;
    else if (mode == 0)
        a = 1;
    else if (mode == 1)
        a = std::min(row.aniso, 16);
    else
        a = std::min(std::max(row.aniso, 9), 16);
    return std::min(float(a), driverMax);
}

class QualityTextureWalk : public texturedraw_tests::TextureDrawTest
{
protected:
    void SetUp() override
    {
        TextureDrawTest::SetUp();
        if (IsSkipped())
            return;
        GetQualitySettingsHooks() = QualitySettingsHooks();
        // What the player's start-up installs.
        InstallQualitySettingsTextureHooks();
        Object* o = Object::Produce(&TypeStorage::QualitySettings, 0, kMemBaseObject, kCreateObjectDefault);
        ASSERT_NE(o, nullptr);
        quality = static_cast<QualitySettings*>(o);
        quality->Reset();
        driverMax = 1.0f;
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &driverMax);
        if (glGetError() != GL_NO_ERROR)
            driverMax = 1.0f;
    }
    void TearDown() override
    {
        for (Texture2D*& t : textures)
            texture_tests::DestroyTexture(t);
        if (quality != nullptr)
            DeleteObject(quality);
        GetQualitySettingsHooks() = QualitySettingsHooks();
        TextureDrawTest::TearDown();
    }

    Texture2D* Load(const Row& row)
    {
        const std::vector<uint8_t> bytes = ReadFile(row.path);
        if (bytes.empty())
            return nullptr;
        Texture2D* t = texture_tests::NewTexture2D();
        textures.push_back(t);
        rows.push_back(&row);
        EXPECT_TRUE(t->InitTexture(2, 2, kTexFormatRGBA32, row.mipmaps ? kTextureCreateMipMaps : 0, 1, -1, 0));
        t->SetFilterMode(row.filter);
        t->SetAnisoLevel(row.aniso);
        EXPECT_TRUE(LoadImageAndApply(*t, bytes.data(), bytes.size(), 0, false));
        return t;
    }

    Seen Read(const Texture2D& t)
    {
        Seen s;
        const GLuint name = GLuint(t.GetNativeTexturePtr());
        if (name == 0)
            return s;
        glBindTexture(GL_TEXTURE_2D, name);
        GLint base = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, &base);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, base, GL_TEXTURE_WIDTH, &s.width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, base, GL_TEXTURE_HEIGHT, &s.height);
        glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, &s.aniso);
        glBindTexture(GL_TEXTURE_2D, 0);
        return s;
    }

    // Every texture against the model for the current level; the number that differ.
    int CheckAll(const std::string& step)
    {
        const QualitySetting& level = quality->GetCurrent();
        int differ = 0;
        for (size_t i = 0; i < textures.size(); ++i)
        {
            const Texture2D& t = *textures[i];
            const Row& row = *rows[i];
            const int32_t skip = ModelSkip(t.GetDataWidth(), t.GetDataHeight(), row.mipmaps, level.textureQuality);
            const int32_t w = std::max(1, t.GetDataWidth() >> skip), h = std::max(1, t.GetDataHeight() >> skip);
            const float a = ModelAniso(row, level.anisotropicTextures, driverMax);
            const Seen s = Read(t);
            if (s.width != w || s.height != h || s.aniso != a)
            {
                ++differ;
                ADD_FAILURE() << step << ", " << row.path << (row.mipmaps ? "" : " (no mips)") << " filter "
                              << row.filter << " aniso " << row.aniso << ": uploaded " << s.width << " x " << s.height
                              << " anisotropy " << s.aniso << ", model " << w << " x " << h << " anisotropy " << a;
            }
        }
        return differ;
    }

    QualitySettings* quality = nullptr;
    float driverMax = 1.0f;
    std::vector<Texture2D*> textures;
    std::vector<const Row*> rows;
};

// Every level in turn and back, jumps both ways, with and without the expensive changes; at
// each step the textures loaded before it and one loaded after it.
TEST_F(QualityTextureWalk, EveryLevelReachesTexturesLoadedBeforeAndAfter)
{
    ASSERT_GT(driverMax, 1.0f) << "the driver filters no anisotropy: the walk would not see it";
    quality->SetQualityLevel(5, true);
    for (const Row& row : kRows)
        Load(row);
    ASSERT_GE(textures.size(), 6u) << "the system's pictures are missing";
    const int32_t order[] = {0, 1, 2, 3, 4, 5, 4, 3, 2, 1, 0, 5, 0, 3, 1};
    size_t next = 0;
    for (int pass = 0; pass < 2; ++pass)
        for (int32_t level : order)
        {
            const bool expensive = pass == 0;
            quality->SetQualityLevel(level, expensive);
            const std::string step = "level " + std::to_string(level) + (expensive ? " (expensive)" : "");
            EXPECT_EQ(CheckAll(step), 0) << step;
            // One loaded after the change, which the next steps hold as loaded before.
            Load(kRows[next++ % (sizeof(kRows) / sizeof(kRows[0]))]);
            EXPECT_EQ(CheckAll(step + ", after a load"), 0) << step;
        }
}

// The current level's values a script sets (texture limits past the built-in ones, each
// anisotropic mode) reach the textures as a level change does.
TEST_F(QualityTextureWalk, ScriptSetValuesOfTheCurrentLevelReachTextures)
{
    ASSERT_GT(driverMax, 1.0f) << "the driver filters no anisotropy: the walk would not see it";
    quality->SetQualityLevel(3, false);
    for (const Row& row : kRows)
        Load(row);
    ASSERT_GE(textures.size(), 6u) << "the system's pictures are missing";
    struct Change
    {
        int32_t limit, aniso;
    };
    const Change changes[] = {{2, 0}, {3, 2}, {1, 1}, {6, 2}, {0, 0}, {2, 1}, {0, 2}};
    for (const Change& c : changes)
    {
        quality->SetMasterTextureLimit(c.limit);
        quality->SetAnisotropicTextures(c.aniso);
        const std::string step = "limit " + std::to_string(c.limit) + " mode " + std::to_string(c.aniso);
        EXPECT_EQ(CheckAll(step), 0) << step;
    }
}
} // namespace qualitytexturewalk_tests

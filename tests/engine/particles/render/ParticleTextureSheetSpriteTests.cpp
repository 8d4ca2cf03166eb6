// The texture-sheet module's sprite mode on the renderer: the sprite table from the sprite list
// (null, destroyed and foreign entries left out), the shared texture rule, and the renderer's
// main texture set and released.
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/ClassTypes.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/ParticleSystemModules.h"
#include "engine/particles/render/ParticleGeometry.h"
#include "engine/particles/render/ParticleSystemRenderer.h"
#include "engine/sprites/Sprite.h"
#include "tests/engine/particles/render/ParticleRenderTestSupport.h"

namespace particletexturesheetspritetests
{
namespace t = particlerender_tests;

Texture2D* MakeTexture(int width, int height)
{
    Texture2D* tex = static_cast<Texture2D*>(t::Produce(TypeStorage::Texture2D));
    EXPECT_TRUE(tex->InitTexture(width, height, kTexFormatRGBA32, 0, 1, 1, 0));
    return tex;
}

Sprite* MakeSprite(Texture2D* texture, const Rectf& rect, const Vector2f& pivot)
{
    Sprite* s = static_cast<Sprite*>(t::Produce(TypeStorage::Sprite));
    s->SetRect(rect);
    s->SetPivot(pivot);
    s->GetRenderData().texture = PPtr<Texture2D>(texture);
    s->GetRenderData().textureRect = rect;
    return s;
}

class SpriteSheetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!FastPropertyName::IsInitialized())
            FastPropertyName::StaticInitialize();
        renderer = t::MakeSystemObject("Sheet");
        uv = &t::SystemOf(*renderer)->GetModules().uv;
        uv->enabled = true;
        uv->mode = 1;
        uv->sprites.clear();
    }
    void TearDown() override
    {
        t::DestroyObjectOf(renderer);
        for (Object* o : objects)
            t::Destroy(o);
    }
    template <class T>
    T* Keep(T* o)
    {
        objects.push_back(o);
        return o;
    }
    void Use(std::vector<Object*> list)
    {
        uv->sprites.clear();
        for (Object* o : list)
        {
            ParticleSpriteData e;
            e.sprite.instanceID = o != nullptr ? o->GetInstanceID() : 0;
            uv->sprites.push_back(e);
        }
    }
    bool HasSheet() const { return renderer->GetCustomProperties() != nullptr; }
    ParticleSystemRenderer* renderer = nullptr;
    UVModule* uv = nullptr;
    std::vector<Object*> objects;
};
} // namespace particletexturesheetspritetests

using particletexturesheetspritetests::SpriteSheetTest;

TEST_F(SpriteSheetTest, TableOfOneTextureWithRelativeSizesAndPivots)
{
    namespace d = particletexturesheetspritetests;
    Texture2D* texture = Keep(d::MakeTexture(128, 64));
    Sprite* a = Keep(d::MakeSprite(texture, Rectf(0, 0, 32, 32), Vector2f(0.5f, 0.5f)));
    Sprite* b = Keep(d::MakeSprite(texture, Rectf(32, 0, 64, 32), Vector2f(0.25f, 0.0f)));
    Sprite* c = Keep(d::MakeSprite(texture, Rectf(96, 32, 32, 32), Vector2f(0.5f, 0.5f)));
    Use({a, b, c});
    uv->PrepareSprites(*renderer);
    ASSERT_EQ(uv->spriteFrames.size(), 3u);
    const float widths[3] = {1.0f, 2.0f, 1.0f};
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_FLOAT_EQ(uv->spriteFrames[k].sizeX, widths[k]) << k;
        EXPECT_FLOAT_EQ(uv->spriteFrames[k].sizeY, 1.0f) << k;
    }
    EXPECT_FLOAT_EQ(uv->spriteFrames[1].uMin, 0.25f);
    EXPECT_FLOAT_EQ(uv->spriteFrames[1].uMax, 0.75f);
    EXPECT_FLOAT_EQ(uv->spriteFrames[2].vMin, 0.5f);
    EXPECT_FLOAT_EQ(uv->spriteFrames[2].vMax, 1.0f);
    EXPECT_FLOAT_EQ(uv->spriteFrames[1].pivotX, 0.25f);
    EXPECT_FLOAT_EQ(uv->spriteFrames[1].pivotY, 0.5f);
    EXPECT_TRUE(uv->spriteTextureApplied);
    ASSERT_TRUE(HasSheet());

    // A null entry and an object that is no sprite are left out.
    Use({a, nullptr, texture, c});
    uv->PrepareSprites(*renderer);
    ASSERT_EQ(uv->spriteFrames.size(), 2u);
    EXPECT_FLOAT_EQ(uv->spriteFrames[1].vMin, 0.5f);

    // A destroyed sprite is left out too.
    Use({a, b});
    objects.erase(std::find(objects.begin(), objects.end(), b));
    particlerender_tests::Destroy(b);
    uv->PrepareSprites(*renderer);
    EXPECT_EQ(uv->spriteFrames.size(), 1u);

    // Back to grid mode: the next frame releases the renderer's sheet.
    uv->mode = 0;
    uv->PrepareSprites(*renderer);
    EXPECT_FALSE(uv->spriteTextureApplied);
    EXPECT_FALSE(HasSheet());
}

TEST_F(SpriteSheetTest, SpritesOfTwoTexturesAllShowTheFirstAndNoSpriteGivesAnEmptyFrame)
{
    namespace d = particletexturesheetspritetests;
    Texture2D* one = Keep(d::MakeTexture(64, 64));
    Texture2D* two = Keep(d::MakeTexture(64, 64));
    Sprite* a = Keep(d::MakeSprite(one, Rectf(0, 0, 16, 16), Vector2f(0.5f, 0.5f)));
    Sprite* b = Keep(d::MakeSprite(two, Rectf(16, 16, 32, 32), Vector2f(0.5f, 0.5f)));
    Use({a, b});
    uv->PrepareSprites(*renderer);
    ASSERT_EQ(uv->spriteFrames.size(), 2u);
    EXPECT_FLOAT_EQ(uv->spriteFrames[1].uMin, uv->spriteFrames[0].uMin);
    EXPECT_FLOAT_EQ(uv->spriteFrames[1].uMax, 0.25f);
    EXPECT_FLOAT_EQ(uv->spriteFrames[1].sizeX, 1.0f);
    ASSERT_TRUE(HasSheet());

    // Nothing usable: one empty frame, and the texture set earlier is released.
    Use({nullptr});
    uv->PrepareSprites(*renderer);
    ASSERT_EQ(uv->spriteFrames.size(), 1u);
    EXPECT_EQ(uv->spriteFrames[0].uMax, 0.0f);
    EXPECT_EQ(uv->spriteFrames[0].sizeX, 1.0f);
    EXPECT_FALSE(uv->spriteTextureApplied);
    EXPECT_FALSE(HasSheet());
}

TEST_F(SpriteSheetTest, AnUnchangedTableIsNotRewrittenWhileJobsReadIt)
{
    namespace d = particletexturesheetspritetests;
    Texture2D* texture = Keep(d::MakeTexture(64, 64));
    Sprite* a = Keep(d::MakeSprite(texture, Rectf(0, 0, 32, 32), Vector2f(0.5f, 0.5f)));
    Sprite* b = Keep(d::MakeSprite(texture, Rectf(32, 32, 32, 32), Vector2f(0.5f, 0.5f)));
    Use({a, b});
    uv->PrepareSprites(*renderer);
    ASSERT_EQ(uv->spriteFrames.size(), 2u);
    const SpriteFrame expected = uv->spriteFrames[1];
    const ParticleTextureSheetHooks& hooks = GetParticleTextureSheetHooks();
    ASSERT_NE(hooks.getSprites, nullptr);
    const ParticleSystemModules& modules = particlerender_tests::SystemOf(*renderer)->GetModules();
    // A reader like a geometry job of an earlier camera, while each later camera of the frame
    // prepares the same table again.
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        while (!stop.load())
        {
            uint32_t count = 0;
            const ParticleSheetSprite* table = hooks.getSprites(modules, count);
            if (count != 2 || table == nullptr || std::memcmp(&table[1], &expected, sizeof(expected)) != 0)
                bad.fetch_add(1);
        }
    });
    for (int camera = 0; camera < 200; ++camera)
        uv->PrepareSprites(*renderer);
    stop.store(true);
    reader.join();
    EXPECT_EQ(bad.load(), 0);
    // A changed list still reaches the table.
    Use({b});
    uv->PrepareSprites(*renderer);
    ASSERT_EQ(uv->spriteFrames.size(), 1u);
    EXPECT_FLOAT_EQ(uv->spriteFrames[0].uMin, 0.5f);
}

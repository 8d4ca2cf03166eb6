// Sprites as a game's atlas holds them (several sprites of odd sizes, pivots and pixels per unit
// in one non-power-of-two texture, one of them packed elsewhere and mirrored) against a small
// model written from the rules: the outer and inner UV rectangles, the bounds, and every quad of
// the sliced and tiled meshes at the sizes a game draws them (their own, stretched, squeezed
// under their borders, mirrored by a negative size).
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/player/jobs/JobQueue.h"
#include "engine/sprites/SpriteDrawModeMesh.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"
#include "tests/engine/sprites/SpriteTestSupport.h"

namespace spritegeometrywalk_tests
{
namespace s = sprite_tests;

const float kAtlasWidth = 250.0f, kAtlasHeight = 130.0f;

struct SpriteCase
{
    const char* what;
    Rectf rect;       // in the sprite's pixels; its place in the atlas unless packed below
    float ppu;
    Vector2f pivot;
    Vector4f border;  // left, bottom, right, top in pixels
    Vector2f packedAt; // lower-left corner in the atlas when packed (negative: not packed)
    uint32_t rotation; // packing rotation: 1 mirrors across the packed rectangle
};

const SpriteCase kSprites[] = {
    {"64 x 64 panel, centre pivot, 100 ppu", Rectf(0, 0, 64, 64), 100.0f, Vector2f(0.5f, 0.5f), Vector4f(8, 8, 8, 8), Vector2f(-1, -1), 0},
    {"30 x 50 odd borders, corner pivot, 32 ppu", Rectf(64, 0, 30, 50), 32.0f, Vector2f(0, 0), Vector4f(5, 7, 3, 11), Vector2f(-1, -1), 0},
    {"17 x 9 without border, top-right pivot, 7.3 ppu", Rectf(100, 10, 17, 9), 7.3f, Vector2f(1, 1), Vector4f(0, 0, 0, 0), Vector2f(-1, -1), 0},
    {"1 x 1, off-centre pivot, 1 ppu", Rectf(120, 40, 1, 1), 1.0f, Vector2f(0.25f, 0.75f), Vector4f(0, 0, 0, 0), Vector2f(-1, -1), 0},
    {"50 x 70 at the atlas's far edge, 16 ppu", Rectf(200, 60, 50, 70), 16.0f, Vector2f(0.3f, 0.6f), Vector4f(10, 12, 14, 16), Vector2f(-1, -1), 0},
    {"40 x 20 pill, borders meeting in the middle", Rectf(150, 0, 40, 20), 100.0f, Vector2f(0.5f, 0.5f), Vector4f(20, 0, 20, 0), Vector2f(-1, -1), 0},
    {"30 x 50 packed at (150, 70)", Rectf(0, 0, 30, 50), 32.0f, Vector2f(0.5f, 0.5f), Vector4f(5, 7, 3, 11), Vector2f(150, 70), 0},
    {"30 x 50 packed at (150, 70) and mirrored", Rectf(0, 0, 30, 50), 32.0f, Vector2f(0.5f, 0.5f), Vector4f(5, 7, 3, 11), Vector2f(150, 70), 1},
};

struct Quad
{
    float x0, y0, x1, y1, u0, v0, u1, v1;
};

std::string Describe(const Quad& q)
{
    char text[200];
    std::snprintf(text, sizeof text, "[%g %g .. %g %g | uv %g %g .. %g %g]", q.x0, q.y0, q.x1, q.y1, q.u0, q.v0, q.u1,
                  q.v1);
    return text;
}

// One axis of the model: the sections' source ranges in pixels and drawn ranges in units.
struct AxisPiece
{
    float sourceFrom, sourceTo; // pixels from the sprite's edge
    float drawnFrom, drawnTo;   // units
};

// A nine-slice axis: the corners keep their size (shrunk together when the drawn length cannot
// hold them), the middle takes the rest; a piece with no pixels or no drawn length is absent.
// Tiled, each piece repeats at its own size from its start, the last tile cut short
// (continuous) or every tile stretched to a whole count (adaptive).
std::vector<AxisPiece> Axis(float spritePixels, float first, float last, float ppu, float drawn, int mode,
                            bool adaptive, float threshold)
{
    const float length = std::fabs(drawn);
    const float corners = (first + last) / ppu;
    const float shrink = corners > length ? length / corners : 1.0f;
    const float sources[3][2] = {{0, first}, {first, spritePixels - last}, {spritePixels - last, spritePixels}};
    const float lengths[3] = {shrink * first / ppu, length - corners, shrink * last / ppu};
    std::vector<AxisPiece> out;
    float at = drawn < 0 ? drawn : 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        const float pixels = sources[i][1] - sources[i][0];
        if (pixels < 0 || lengths[i] <= 0)
        {
            at += std::max(lengths[i], 0.0f);
            continue;
        }
        // A piece without pixels (borders meeting) stretches the seam between its neighbours.
        if (mode == 1 || pixels == 0)
            out.push_back({sources[i][0], sources[i][1], at, at + lengths[i]});
        else
        {
            const float tile = pixels / ppu;
            // A ratio within float rounding of a whole number is that number (no sliver tile).
            float ratio = float(double(lengths[i]) / double(tile));
            if (std::fabs(ratio - std::round(ratio)) < 1e-4f)
                ratio = std::round(ratio);
            if (adaptive)
            {
                float count = std::floor(ratio);
                if (ratio - count > tile * threshold)
                    count += 1;
                count = std::max(count, 1.0f);
                for (int k = 0; k < int(count); ++k)
                    out.push_back({sources[i][0], sources[i][1], at + k * lengths[i] / count,
                                   at + (k + 1) * lengths[i] / count});
            }
            else
                for (int k = 0; float(k) < ratio; ++k)
                {
                    const float part = std::min(1.0f, ratio - float(k));
                    out.push_back({sources[i][0], sources[i][0] + part * pixels, at + k * tile, at + (k + part) * tile});
                }
        }
        at += lengths[i];
    }
    return out;
}

class SpriteGeometryWalk : public graphics_tests::GfxTest
{
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        Texture::ResetGlobalStateForTests();
        RegisterTextureClasses();
        CreateJobSystem();
        atlas = static_cast<Texture2D*>(s::Produce(TypeStorage::Texture2D));
        ASSERT_TRUE(atlas->InitTexture(int(kAtlasWidth), int(kAtlasHeight), kTexFormatRGBA32, 0, 1, 1, 0));
        for (const SpriteCase& c : kSprites)
        {
            Sprite* sprite = s::MakeSprite(atlas, c.rect, c.ppu, c.pivot);
            sprite->SetBorder(c.border);
            if (c.packedAt.x >= 0)
            {
                SpriteRenderData& rd = sprite->GetRenderData();
                rd.textureRect = Rectf(c.packedAt.x, c.packedAt.y, c.rect.width, c.rect.height);
                rd.uvTransform = Vector4f(c.ppu, c.packedAt.x + c.pivot.x * c.rect.width, c.ppu,
                                          c.packedAt.y + c.pivot.y * c.rect.height);
                rd.settingsRaw = kSpritePackedBit | (c.rotation << kSpritePackingRotationShift);
            }
            sprites.push_back(sprite);
        }
        log.Clear();
    }
    void TearDown() override
    {
        DestroyJobSystem();
        for (Sprite* sprite : sprites)
            s::Destroy(sprite);
        s::Destroy(atlas);
        Texture::ResetGlobalStateForTests();
        GfxTest::TearDown();
    }

    // The texture u (or v) of a pixel of the sprite along one axis, as the model places it.
    static float TextureCoordinate(const SpriteCase& c, float pixel, bool vertical)
    {
        const float start = vertical ? (c.packedAt.x >= 0 ? c.packedAt.y : c.rect.y)
                                     : (c.packedAt.x >= 0 ? c.packedAt.x : c.rect.x);
        const float size = vertical ? c.rect.height : c.rect.width;
        const float side = vertical ? kAtlasHeight : kAtlasWidth;
        const bool mirrored = vertical ? (c.rotation == 2 || c.rotation == 3) : (c.rotation == 1 || c.rotation == 3);
        return (mirrored ? start + size - pixel : start + pixel) / side;
    }

    std::vector<Quad> Model(const SpriteCase& c, const Vector2f& size, int mode, bool adaptive, float threshold)
    {
        const std::vector<AxisPiece> xs = Axis(c.rect.width, c.border.x, c.border.z, c.ppu, size.x, mode, adaptive, threshold);
        const std::vector<AxisPiece> ys = Axis(c.rect.height, c.border.y, c.border.w, c.ppu, size.y, mode, adaptive, threshold);
        const float ox = -c.pivot.x * size.x, oy = -c.pivot.y * size.y;
        std::vector<Quad> quads;
        for (const AxisPiece& y : ys)
            for (const AxisPiece& x : xs)
                quads.push_back({ox + x.drawnFrom, oy + y.drawnFrom, ox + x.drawnTo, oy + y.drawnTo,
                                 TextureCoordinate(c, x.sourceFrom, false), TextureCoordinate(c, y.sourceFrom, true),
                                 TextureCoordinate(c, x.sourceTo, false), TextureCoordinate(c, y.sourceTo, true)});
        return quads;
    }

    std::vector<Quad> Generated(const Sprite& sprite, const Vector2f& size, int mode, bool adaptive, float threshold)
    {
        SpriteRenderData rd;
        JobFence fence;
        SharedMeshData* mesh = rd.AcquireWritableMeshData();
        GenerateSpriteDrawModeMesh(fence, mesh, size, mode, adaptive, sprite, threshold);
        SyncFence(fence);
        const SharedMeshData& data = *rd.GetMeshDataPtr();
        std::vector<Quad> quads;
        EXPECT_TRUE(IsSpriteMeshComplete(data));
        for (uint32_t i = 0; i + 3 < data.GetVertexCount(); i += 4)
        {
            float p0[3], p2[3], t0[2], t2[2];
            std::memcpy(p0, data.vertexData.GetChannelPointer(kShaderChannelVertex, i).data, 12);
            std::memcpy(p2, data.vertexData.GetChannelPointer(kShaderChannelVertex, i + 2).data, 12);
            std::memcpy(t0, data.vertexData.GetChannelPointer(kShaderChannelTexCoord0, i).data, 8);
            std::memcpy(t2, data.vertexData.GetChannelPointer(kShaderChannelTexCoord0, i + 2).data, 8);
            quads.push_back({p0[0], p0[1], p2[0], p2[1], t0[0], t0[1], t2[0], t2[1]});
        }
        return quads;
    }

    Texture2D* atlas = nullptr;
    std::vector<Sprite*> sprites;
    graphics_tests::GfxLogCapture log;
};

bool Near(const Quad& a, const Quad& b)
{
    const float eps = 2e-5f;
    const float pa[8] = {a.x0, a.y0, a.x1, a.y1, a.u0, a.v0, a.u1, a.v1};
    const float pb[8] = {b.x0, b.y0, b.x1, b.y1, b.u0, b.v0, b.u1, b.v1};
    for (int i = 0; i < 8; ++i)
        if (std::fabs(pa[i] - pb[i]) > eps * std::max(1.0f, std::fabs(pb[i])))
            return false;
    return true;
}

// UV rectangles, bounds, padding and least size of each sprite of the shared atlas.
TEST_F(SpriteGeometryWalk, UvRectanglesAndBoundsOfSpritesSharingOneAtlas)
{
    for (size_t i = 0; i < sprites.size(); ++i)
    {
        const SpriteCase& c = kSprites[i];
        const Sprite& sprite = *sprites[i];
        SCOPED_TRACE(c.what);
        const Vector4f outer = sprite.GetOuterUV();
        const Vector4f inner = sprite.GetInnerUV();
        // The rectangle the sprite covers in the atlas, lower corner first (mirrored or not).
        const float u0 = TextureCoordinate(c, 0, false), u1 = TextureCoordinate(c, c.rect.width, false);
        const float v0 = TextureCoordinate(c, 0, true), v1 = TextureCoordinate(c, c.rect.height, true);
        EXPECT_NEAR(outer.x, std::min(u0, u1), 1e-6f);
        EXPECT_NEAR(outer.y, std::min(v0, v1), 1e-6f);
        EXPECT_NEAR(outer.z, std::max(u0, u1), 1e-6f);
        EXPECT_NEAR(outer.w, std::max(v0, v1), 1e-6f);
        // The inner rectangle sits inside the borders (unpacked sprites: packed ones report the
        // outer rectangle's corners moved by the border in the atlas).
        if (c.rotation == 0)
        {
            EXPECT_NEAR(inner.x, TextureCoordinate(c, c.border.x, false), 1e-6f);
            EXPECT_NEAR(inner.y, TextureCoordinate(c, c.border.y, true), 1e-6f);
            EXPECT_NEAR(inner.z, TextureCoordinate(c, c.rect.width - c.border.z, false), 1e-6f);
            EXPECT_NEAR(inner.w, TextureCoordinate(c, c.rect.height - c.border.w, true), 1e-6f);
        }
        const AABB box = sprite.GetBounds();
        EXPECT_NEAR(box.center.x, (0.5f - c.pivot.x) * c.rect.width / c.ppu, 1e-5f);
        EXPECT_NEAR(box.center.y, (0.5f - c.pivot.y) * c.rect.height / c.ppu, 1e-5f);
        EXPECT_NEAR(box.extent.x, 0.5f * c.rect.width / c.ppu, 1e-5f);
        EXPECT_NEAR(box.extent.y, 0.5f * c.rect.height / c.ppu, 1e-5f);
        EXPECT_EQ(sprite.GetMinSize().x, c.border.x + c.border.z);
        EXPECT_EQ(sprite.GetMinSize().y, c.border.y + c.border.w);
    }
}

// Every quad of the sliced and tiled meshes, as the model lays them out.
TEST_F(SpriteGeometryWalk, SlicedAndTiledMeshesLayQuadsWhereTheModelDoes)
{
    struct Draw
    {
        const char* what;
        float sx, sy; // times the sprite's own size
        int mode;
        bool adaptive;
    };
    const Draw draws[] = {
        {"sliced at its own size", 1, 1, 1, false},
        {"sliced 2.5 x 1.7", 2.5f, 1.7f, 1, false},
        {"sliced squeezed under its borders", 0.2f, 0.15f, 1, false},
        {"sliced wide and flat", 6, 0.3f, 1, false},
        {"sliced mirrored (negative size)", -1.5f, 2, 1, false},
        {"tiled continuous 2.5 x 1.7", 2.5f, 1.7f, 2, false},
        {"tiled continuous 3 x 0.4", 3, 0.4f, 2, false},
        {"tiled adaptive 2.5 x 1.7", 2.5f, 1.7f, 2, true},
        {"tiled adaptive 3.9 x 1.05", 3.9f, 1.05f, 2, true},
    };
    const float threshold = 0.5f;
    for (size_t i = 0; i < sprites.size(); ++i)
        for (const Draw& d : draws)
        {
            const SpriteCase& c = kSprites[i];
            SCOPED_TRACE(std::string(c.what) + ", " + d.what);
            const Vector2f size(d.sx * c.rect.width / c.ppu, d.sy * c.rect.height / c.ppu);
            std::vector<Quad> want = Model(c, size, d.mode, d.adaptive, threshold);
            std::vector<Quad> got = Generated(*sprites[i], size, d.mode, d.adaptive, threshold);
            if (d.mode == 1)
            {
                // Sliced, the quads cover the drawn area.
                double area = 0;
                for (const Quad& q : got)
                    area += double(q.x1 - q.x0) * double(q.y1 - q.y0);
                EXPECT_NEAR(area, std::fabs(double(size.x) * double(size.y)), 1e-5 * std::fabs(size.x * size.y));
            }
            ASSERT_EQ(got.size(), want.size());
            for (const Quad& w : want)
            {
                const auto match = std::find_if(got.begin(), got.end(), [&](const Quad& g) { return Near(g, w); });
                EXPECT_NE(match, got.end()) << "no quad " << Describe(w) << "; first generated "
                                            << Describe(got.front());
                if (match != got.end())
                    got.erase(match);
            }
        }
}
} // namespace spritegeometrywalk_tests

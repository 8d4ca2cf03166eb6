// A rect mask gives its graphics the clip rect again only when the rect, its validity or the set
// of graphics changed (or a graphic's renderer is a new one), and works out a graphic's cull only
// when the rect changed or the graphic moved; drawn on the OpenGL ES device on Mesa.
#include <functional>
#include <vector>
#include "platform/managed/Runtime.h"
#include "tests/engine/ui/images/draw/ImageDrawFixture.h"

namespace rectmaskreclip_tests
{
struct Counts
{
    uint64_t clips, culls;
};
Counts CountsOf(const UICore::RectMask2D* mask)
{
    return {mask->ClipsApplied(), mask->CullsApplied()};
}
void SetBehaviourEnabled(managed::Object* behaviour, bool on)
{
    static_cast<Behaviour*>(static_cast<Object*>(dynamic_cast<QuarnEngine::Object*>(behaviour)->m_CachedPtr))
        ->SetEnabled(on);
}
} // namespace rectmaskreclip_tests

TEST_F(ImageDraw, ARectMaskReclipsOnlyAfterAChange)
{
    namespace t = rectmaskreclip_tests;
    // A 32 x 32 mask at the centre (16..48), a red 64 x 64 image below it and a blue 8 x 8 one
    // wholly left of it.
    GameObject* clip = Place("Clip", root, 0, 0, 32, 32);
    UICore::RectMask2D* mask = Add<UICore::RectMask2D>(clip);
    GameObject* quad = Place("Quad", clip, 0, 0, 64, 64);
    AddTinted(quad, QuarnEngine::Color(1, 0, 0, 1));
    GameObject* away = Place("Away", clip, -24, 0, 8, 8);
    UICore::RawImage* awayImage = AddTinted(away, QuarnEngine::Color(0, 0, 1, 1));
    root->Activate();
    Render();
    ASSERT_EQ(mask->TargetCount(), 2);
    EXPECT_GT(mask->ClipsApplied(), 0u);
    EXPECT_TRUE(uicoretest::UIWorld::RendererOf(away)->GetCull());

    // Nothing changed: no graphic is given the rect again or culled again, frame after frame.
    Render();
    t::Counts before = t::CountsOf(mask);
    Render();
    Render();
    EXPECT_EQ(before.clips, mask->ClipsApplied());
    EXPECT_EQ(before.culls, mask->CullsApplied());
    ExpectPixel(32, 32, {255, 0, 0, 255}, "inside the mask");
    ExpectPixel(52, 32, kBackground, "right of the mask");

    // Each change below gives the graphics the rect (or works out the culls) once, then rests.
    struct Step
    {
        const char* what;
        bool clips, culls;
    };
    GameObject* added = nullptr;
    auto settled = [&](const Step& s) {
        SCOPED_TRACE(s.what);
        Render();
        const t::Counts after = t::CountsOf(mask);
        if (s.clips)
            EXPECT_GT(after.clips, before.clips);
        else
            EXPECT_EQ(after.clips, before.clips);
        if (s.culls)
            EXPECT_GT(after.culls, before.culls);
        else
            EXPECT_EQ(after.culls, before.culls);
        Render();
        EXPECT_EQ(after.clips, mask->ClipsApplied()) << "once per change";
        EXPECT_EQ(after.culls, mask->CullsApplied()) << "once per change";
        before = t::CountsOf(mask);
    };

    // The mask moves 8 right (24..56): a new rect for both graphics.
    uicoretest::UIWorld::RectOf(clip)->set_anchoredPosition(QuarnEngine::Vector2(8, 0));
    settled({"the mask moves", true, true});
    ExpectPixel(52, 32, {255, 0, 0, 255}, "the moved mask shows more on the right");
    ExpectPixel(20, 32, kBackground, "and less on the left");

    // A graphic moves into the mask: only the culls are worked out again.
    uicoretest::UIWorld::RectOf(away)->set_anchoredPosition(QuarnEngine::Vector2(0, 0));
    settled({"a graphic moves", false, true});
    EXPECT_FALSE(uicoretest::UIWorld::RendererOf(away)->GetCull()) << "inside the mask now";
    ExpectPixel(40, 32, {0, 0, 255, 255}, "the moved graphic at the mask's centre, over the red one");

    // A graphic added below the mask.
    added = Place("Added", clip, 0, 0, 4, 4);
    AddTinted(added, QuarnEngine::Color(0, 1, 0, 1));
    settled({"a graphic is added", true, true});
    EXPECT_EQ(mask->TargetCount(), 3);
    EXPECT_TRUE(uicoretest::UIWorld::RendererOf(added)->GetRectClipping());

    // A graphic disabled leaves the set (and its clipping); enabled again it joins it.
    t::SetBehaviourEnabled(awayImage, false);
    settled({"a graphic is disabled", true, false});
    EXPECT_EQ(mask->TargetCount(), 2);
    EXPECT_FALSE(uicoretest::UIWorld::RendererOf(away)->GetRectClipping());
    t::SetBehaviourEnabled(awayImage, true);
    settled({"a graphic is enabled", true, true});
    EXPECT_EQ(mask->TargetCount(), 3);
    EXPECT_TRUE(uicoretest::UIWorld::RendererOf(away)->GetRectClipping());

    // Disabling the mask: its graphics lose clipping, and the mask does no more work.
    t::SetBehaviourEnabled(mask, false);
    Render();
    EXPECT_EQ(mask->TargetCount(), 0);
    EXPECT_FALSE(uicoretest::UIWorld::RendererOf(quad)->GetRectClipping());
    EXPECT_FALSE(uicoretest::UIWorld::RendererOf(added)->GetRectClipping());
    ExpectPixel(60, 32, {255, 0, 0, 255}, "unclipped");
    const t::Counts off = t::CountsOf(mask);
    Render();
    EXPECT_EQ(off.clips, mask->ClipsApplied());
    // Enabled again, it clips all three once.
    t::SetBehaviourEnabled(mask, true);
    Render();
    EXPECT_EQ(mask->TargetCount(), 3);
    EXPECT_GT(mask->ClipsApplied(), off.clips);
    EXPECT_TRUE(uicoretest::UIWorld::RendererOf(quad)->GetRectClipping());
    ExpectPixel(60, 32, kBackground, "clipped again");
}

// The mask's rect in the canvas's space is measured again after each change of its place or size
// (or a place above it), and otherwise taken from the last measure; either way it is what
// measuring it now gives.
TEST_F(ImageDraw, ARectMaskMeasuresItsRectAgainOnlyAfterItsPlaceChanged)
{
    GameObject* holder = Place("Holder", root, 0, 0, 48, 48);
    GameObject* clip = Place("Clip", holder, 0, 0, 32, 32);
    UICore::RectMask2D* mask = Add<UICore::RectMask2D>(clip);
    GameObject* quad = Place("Quad", clip, 0, 0, 64, 64);
    AddTinted(quad, QuarnEngine::Color(1, 0, 0, 1));
    root->Activate();
    Render();
    uint64_t measures = mask->CanvasRectMeasures();
    mask->GetCanvasRect();
    Render();
    EXPECT_EQ(measures, mask->CanvasRectMeasures()) << "nothing changed";
    Transform& above = holder->GetTransform();
    struct Change
    {
        const char* what;
        std::function<void()> apply;
    } changes[] = {
        {"the mask moves", [&] { uicoretest::UIWorld::RectOf(clip)->set_anchoredPosition(QuarnEngine::Vector2(3, -5)); }},
        {"the mask grows", [&] { uicoretest::UIWorld::RectOf(clip)->set_sizeDelta(QuarnEngine::Vector2(40, 36)); }},
        {"its pivot", [&] { uicoretest::UIWorld::RectOf(clip)->set_pivot(QuarnEngine::Vector2(0.25f, 0.5f)); }},
        {"a parent moves", [&] { above.SetLocalPosition(Vector3f(6, 2, 0)); }},
        {"a parent scales", [&] { above.SetLocalScale(Vector3f(0.5f, 1.5f, 1)); }},
        {"a parent turns", [&] { above.SetLocalRotation(Quaternionf(0, 0, 0.1305262f, 0.9914449f)); }},
    };
    for (const Change& c : changes)
    {
        SCOPED_TRACE(c.what);
        c.apply();
        const QuarnEngine::Rect got = mask->GetCanvasRect();
        EXPECT_EQ(measures + 1, mask->CanvasRectMeasures());
        UICore::RectClipper fresh;
        const QuarnEngine::Rect now = fresh.GetCanvasRect(
            uicoretest::UIWorld::RectOf(clip),
            dynamic_cast<QuarnEngine::Canvas*>(uicoretest::UIWorld::Wrap(canvas)));
        EXPECT_EQ(now.get_x(), got.get_x());
        EXPECT_EQ(now.get_y(), got.get_y());
        EXPECT_EQ(now.get_width(), got.get_width());
        EXPECT_EQ(now.get_height(), got.get_height());
        Render();
        Render();
        EXPECT_EQ(measures + 1, mask->CanvasRectMeasures()) << "once per change";
        measures = mask->CanvasRectMeasures();
    }
    // The graphic below is clipped all along, and a far corner of the screen stays clear.
    EXPECT_TRUE(uicoretest::UIWorld::RendererOf(quad)->GetRectClipping());
    ExpectPixel(2, 2, kBackground, "outside the mask");
}

// The mask learns from its graphics' renderers when they move (or go away): a frame in which
// nothing changed looks at no graphic at all, and a graphic that moved is the only one looked at.
TEST_F(ImageDraw, ARectMaskLooksOnlyAtTheGraphicsThatMoved)
{
    GameObject* clip = Place("Clip", root, 0, 0, 32, 32);
    UICore::RectMask2D* mask = Add<UICore::RectMask2D>(clip);
    GameObject* quad = Place("Quad", clip, 0, 0, 64, 64);
    AddTinted(quad, QuarnEngine::Color(1, 0, 0, 1));
    std::vector<GameObject*> rows;
    for (int i = 0; i < 6; ++i)
    {
        rows.push_back(Place("Row", clip, -12 + 4 * i, -12, 2, 2));
        AddTinted(rows.back(), QuarnEngine::Color(0, 0, 1, 1));
    }
    GameObject* away = Place("Away", clip, -28, 0, 8, 8);
    AddTinted(away, QuarnEngine::Color(0, 1, 0, 1));
    root->Activate();
    Render();
    Render();
    ASSERT_EQ(mask->TargetCount(), 8);
    EXPECT_TRUE(uicoretest::UIWorld::RendererOf(away)->GetCull());

    // Clean frames: no graphic is looked at.
    uint64_t visited = mask->TargetsVisited();
    uint64_t culls = mask->CullsApplied();
    for (int frame = 0; frame < 4; ++frame)
        Render();
    EXPECT_EQ(visited, mask->TargetsVisited());
    EXPECT_EQ(culls, mask->CullsApplied());

    // Frames until one looks at no graphic (a moved graphic is looked at while its renderer
    // counts as moved: its own rebuild after a cull change moves it once more); the graphics
    // looked at meanwhile.
    auto settle = [&]() -> uint64_t {
        const uint64_t start = mask->TargetsVisited();
        for (int frame = 0; frame < 6; ++frame)
        {
            const uint64_t before = mask->TargetsVisited();
            Render();
            if (mask->TargetsVisited() == before)
                break;
        }
        return mask->TargetsVisited() - start;
    };
    // One graphic moves into the mask, then out of it again; a renderer goes away: the other
    // graphics are never looked at (a look at all eight would count 8 a frame).
    struct Step
    {
        const char* what;
        std::function<void()> apply;
        bool awayCulled;
        std::vector<int> at3240;
    } steps[] = {
        {"into the mask", [&] { uicoretest::UIWorld::RectOf(away)->set_anchoredPosition(QuarnEngine::Vector2(0, 8)); },
         false, {0, 255, 0, 255}},
        {"out of it", [&] { uicoretest::UIWorld::RectOf(away)->set_anchoredPosition(QuarnEngine::Vector2(40, 0)); },
         true, {255, 0, 0, 255}},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.what);
        step.apply();
        const uint64_t looks = settle();
        EXPECT_GE(looks, 1u);
        EXPECT_LE(looks, 3u) << "only the moved graphic, on the frames it counts as moved";
        EXPECT_GT(mask->CullsApplied(), culls);
        EXPECT_EQ(step.awayCulled, uicoretest::UIWorld::RendererOf(away)->GetCull());
        ExpectPixel(32, 40, step.at3240, "where the graphic moved to or from");
        culls = mask->CullsApplied();
        visited = mask->TargetsVisited();
        Render();
        Render();
        EXPECT_EQ(visited, mask->TargetsVisited()) << "settled again";
        EXPECT_EQ(culls, mask->CullsApplied());
    }

    // A renderer that goes away: its graphic is looked at every frame while it has none (it may
    // get one again); the others rest.
    DestroyObjectImmediate(uicoretest::UIWorld::RendererOf(rows[0]), true);
    Render();
    Render();
    for (int step = 0; step < 3; ++step)
    {
        visited = mask->TargetsVisited();
        mask->ApplyClipping(); // one clipping step
        EXPECT_EQ(visited + 1, mask->TargetsVisited());
    }
    ExpectPixel(32, 32, {255, 0, 0, 255}, "the others still drawn");
}

// A script that switches a clipped renderer's clipping off keeps it off through frames in which
// nothing changed (moving that graphic included: only its cull is worked out); the next change
// of the mask's rect gives it the rect again.
TEST_F(ImageDraw, AScriptsClippingOffHoldsUntilTheMasksNextChange)
{
    GameObject* clip = Place("Clip", root, 0, 0, 32, 32);
    UICore::RectMask2D* mask = Add<UICore::RectMask2D>(clip);
    GameObject* quad = Place("Quad", clip, 0, 0, 64, 64);
    AddTinted(quad, QuarnEngine::Color(1, 0, 0, 1));
    root->Activate();
    Render();
    UI::CanvasRenderer* renderer = uicoretest::UIWorld::RendererOf(quad);
    ASSERT_TRUE(renderer->GetRectClipping());
    ExpectPixel(60, 32, kBackground, "clipped");

    // As a script does: the renderer's own call.
    static managed::InternalCall<void (*)(managed::Object*)> disable("QuarnEngine.CanvasRenderer::DisableRectClipping");
    disable(uicoretest::UIWorld::Wrap(renderer));
    ASSERT_FALSE(renderer->GetRectClipping());
    const uint64_t clips = mask->ClipsApplied();
    for (int frame = 0; frame < 3; ++frame)
        Render();
    EXPECT_FALSE(renderer->GetRectClipping()) << "frames with nothing changed";
    uicoretest::UIWorld::RectOf(quad)->set_anchoredPosition(QuarnEngine::Vector2(2, 0));
    Render();
    Render();
    EXPECT_FALSE(renderer->GetRectClipping()) << "the graphic itself moved";
    EXPECT_EQ(clips, mask->ClipsApplied());
    ExpectPixel(60, 32, {255, 0, 0, 255}, "drawn unclipped");

    // The mask grows: a real change, every graphic gets the rect.
    uicoretest::UIWorld::RectOf(clip)->set_sizeDelta(QuarnEngine::Vector2(36, 36));
    Render();
    EXPECT_TRUE(renderer->GetRectClipping());
    EXPECT_GT(mask->ClipsApplied(), clips);
    ExpectPixel(60, 32, kBackground, "clipped again");
}

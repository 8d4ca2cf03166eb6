// The kit's shortcuts over fake engine calls registered under the engine's names: each tween
// reads its start from the target at the first step, moves only its own component (the others
// as they are at each step), ends exactly and snaps when asked.
#include <gtest/gtest.h>
#include <map>
#include "engine/core/threads/Thread.h"
#include "platform/managed/Runtime.h"
#include "platform/tween/Tween.h"
#include "platform/tween/TweenShortcuts.h"

namespace tweenshortcuttests
{
using DG::Tweening::DOTween;
using DG::Tweening::Ease;
using DG::Tweening::ShortcutExtensions;
typedef managed::Object MObj;

struct FakeTarget
{
    float alpha = 0;
    float v[3] = {0, 0, 0}; // size delta or anchored position (x, y), or position (x, y, z)
};
std::map<const MObj*, FakeTarget>& Targets()
{
    static std::map<const MObj*, FakeTarget> targets;
    return targets;
}
float GetAlpha(MObj* o) { return Targets()[o].alpha; }
void SetAlpha(MObj* o, float a) { Targets()[o].alpha = a; }
void Get2(MObj* o, float* out)
{
    out[0] = Targets()[o].v[0];
    out[1] = Targets()[o].v[1];
}
void Set2(MObj* o, const float* in)
{
    Targets()[o].v[0] = in[0];
    Targets()[o].v[1] = in[1];
}
void Get3(MObj* o, float* out)
{
    for (int i = 0; i < 3; ++i)
        out[i] = Targets()[o].v[i];
}
void Set3(MObj* o, const float* in)
{
    for (int i = 0; i < 3; ++i)
        Targets()[o].v[i] = in[i];
}

class TweenShortcutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Thread::mainThreadId = Thread::GetCurrentThreadID();
        managed::Initialize("TweenShortcutDomain");
        static bool registered = [] {
            managed::RegisterTypedInternalCall("QuarnEngine.CanvasGroup::get_alpha", &GetAlpha);
            managed::RegisterTypedInternalCall("QuarnEngine.CanvasGroup::set_alpha", &SetAlpha);
            for (const char* name : {"QuarnEngine.RectTransform::INTERNAL_get_sizeDelta",
                                     "QuarnEngine.RectTransform::INTERNAL_get_anchoredPosition"})
                managed::RegisterTypedInternalCall(name, &Get2);
            for (const char* name : {"QuarnEngine.RectTransform::INTERNAL_set_sizeDelta",
                                     "QuarnEngine.RectTransform::INTERNAL_set_anchoredPosition"})
                managed::RegisterTypedInternalCall(name, &Set2);
            managed::RegisterTypedInternalCall("QuarnEngine.Transform::INTERNAL_get_position", &Get3);
            managed::RegisterTypedInternalCall("QuarnEngine.Transform::INTERNAL_set_position", &Set3);
            return true;
        }();
        (void)registered;
        DOTween::KillAll();
        target = managed::String::NewUTF8("target");
        Targets().clear();
    }
    void TearDown() override { DOTween::KillAll(); }
    FakeTarget& T() { return Targets()[target.Get()]; }
    managed::Ref<managed::String> target;
};
} // namespace tweenshortcuttests

using namespace tweenshortcuttests;

TEST_F(TweenShortcutTest, EachShortcutMovesItsOwnComponentFromTheValueAtItsFirstStep)
{
    struct Case
    {
        const char* name;
        managed::Ref<DG::Tweening::Tween> (*start)(MObj*);
        int component; // -1: the alpha
        float end;
    };
    const Case cases[] = {
        {"fade", [](MObj* o) { return ShortcutExtensions::DOFade(o, 1.0f, 1.0f); }, -1, 1.0f},
        {"size delta", [](MObj* o) { return ShortcutExtensions::DOSizeDelta(o, 10.0f, 4.0f, 1.0f); }, 0, 10.0f},
        {"anchored x", [](MObj* o) { return ShortcutExtensions::DOAnchorPosX(o, -8.0f, 1.0f); }, 0, -8.0f},
        {"move y", [](MObj* o) { return ShortcutExtensions::DOMoveY(o, 6.0f, 1.0f); }, 1, 6.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        T() = FakeTarget();
        T().v[0] = 2;
        T().v[1] = 4;
        T().v[2] = 5;
        c.start(target.Get())->SetEase(Ease::Linear);
        // Changed before the first step: the tween starts from here.
        T().alpha = 0.5f;
        if (c.component >= 0)
            T().v[c.component] = 2;
        DOTween::Tick(0.5f, 0.5f);
        const float from = 2.0f;
        const float got = c.component < 0 ? T().alpha : T().v[c.component];
        EXPECT_FLOAT_EQ(c.component < 0 ? 0.75f : from + (c.end - from) * 0.5f, got);
        // What the shortcut does not tween keeps the value set meanwhile.
        T().v[2] = 9;
        if (c.component != 0 && c.name != std::string("size delta"))
            T().v[0] = 3;
        DOTween::Tick(0.5f, 0.5f);
        EXPECT_FLOAT_EQ(c.end, c.component < 0 ? T().alpha : T().v[c.component]);
        EXPECT_FLOAT_EQ(9.0f, T().v[2]);
        if (c.component == 1)
        {
            EXPECT_FLOAT_EQ(3.0f, T().v[0]);
        }
        if (c.name == std::string("size delta"))
        {
            EXPECT_FLOAT_EQ(4.0f, T().v[1]) << "the size's y to its own end";
        }
        EXPECT_EQ(0, DOTween::ActiveCount());
    }
}

TEST_F(TweenShortcutTest, SnappingRoundsEveryStep)
{
    ShortcutExtensions::DOSizeDelta(target.Get(), 3.0f, 5.0f, 1.0f, true)->SetEase(Ease::Linear);
    DOTween::Tick(0.4f, 0.4f);
    EXPECT_FLOAT_EQ(1.0f, T().v[0]); // 1.2
    EXPECT_FLOAT_EQ(2.0f, T().v[1]); // 2.0
    DOTween::Tick(0.3f, 0.3f);
    EXPECT_FLOAT_EQ(2.0f, T().v[0]); // 2.1
    EXPECT_FLOAT_EQ(4.0f, T().v[1]); // 3.5, away from zero
    DOTween::KillAll();
    T() = FakeTarget();
    ShortcutExtensions::DOAnchorPosX(target.Get(), 3.0f, 1.0f, false)->SetEase(Ease::Linear);
    DOTween::Tick(0.4f, 0.4f);
    EXPECT_NEAR(1.2f, T().v[0], 1e-5f) << "unsnapped";
}

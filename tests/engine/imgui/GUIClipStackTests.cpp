// The clip stack: pushes cut to the parent, pops keep the root, the matrix refuses singular
// values, the pointer is re-expressed locally (scroll wheels keep their delta), the visible
// rectangle, the clip-texture matrix and the balance messages.
#include <gtest/gtest.h>
#include <cmath>
#include "engine/imgui/GUIClipStack.h"
#include "engine/imgui/GUIState.h"
#include "tests/engine/core/utility/LogCapture.h"

namespace guiclipstack_tests
{
class GUIClipStackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CreateGUIStates();
        state = &GetGUIState(0);
        state->currentEvent->type = 0;
        state->currentEvent->mousePosition = Vector2f(50, 55);
        state->currentEvent->delta = Vector2f(5, 5);
        state->clip.BeginClipFrame(*state);
    }
    void TearDown() override { DestroyGUIStates(); }
    void Push(const Rectf& r, Vector2f scroll = Vector2f(0, 0))
    {
        state->clip.Push(*state, r, scroll, Vector2f(0, 0), false);
        lastScroll = scroll;
    }
    DisplayGUIState* state = nullptr;
    Vector2f lastScroll;
};

TEST_F(GUIClipStackTest, RootFrameKeepsAbsolutePointerAndPushesMakeItLocal)
{
    EXPECT_EQ(state->clip.GetCount(), 1u);
    EXPECT_FLOAT_EQ(state->currentEvent->mousePosition.x, 50.0f);
    EXPECT_EQ(state->mouseInsideClip, -1);
    Push(Rectf(20, 20, 40, 40));
    EXPECT_EQ(state->clip.GetTop().physicalRect, Rectf(20, 20, 40, 40));
    EXPECT_FLOAT_EQ(state->currentEvent->mousePosition.x, 30.0f);
    EXPECT_FLOAT_EQ(state->currentEvent->mousePosition.y, 35.0f);
    EXPECT_FLOAT_EQ(state->currentEvent->delta.x, 5.0f);
    EXPECT_EQ(state->mouseInsideClip, -1);
    EXPECT_EQ(state->clip.GetVisibleRect(), Rectf(0, 0, 40, 40));
    Push(Rectf(35, 0, 10, 10)); // the pointer (local 30, 35) is outside
    EXPECT_EQ(state->mouseInsideClip, 0);
    state->clip.Pop(*state);
    state->clip.Pop(*state);
    state->clip.EndClipFrame(*state);
    EXPECT_FLOAT_EQ(state->currentEvent->mousePosition.x, 50.0f);
    EXPECT_FLOAT_EQ(state->currentEvent->delta.y, 5.0f);
}

TEST_F(GUIClipStackTest, PushLeftOfTheParentMovesTheScrollOffsetAndRightOfItGivesWidthZero)
{
    Push(Rectf(20, 20, 40, 40));
    Push(Rectf(-5, 10, 20, 10), Vector2f(1, 1));
    EXPECT_EQ(state->clip.GetTop().physicalRect, Rectf(20, 30, 15, 10));
    EXPECT_FLOAT_EQ(lastScroll.x, -4.0f);
    EXPECT_FLOAT_EQ(lastScroll.y, 1.0f);
    state->clip.Pop(*state);
    Push(Rectf(100, 0, 10, 10));
    EXPECT_FLOAT_EQ(state->clip.GetTop().physicalRect.width, 0.0f);
}

TEST_F(GUIClipStackTest, PoppingTheRootAndSingularMatricesAreRefusedWithTheirMessages)
{
    LogCapture log;
    state->clip.Pop(*state);
    EXPECT_TRUE(log.Contains("Invalid GUIClip stack popping"));
    EXPECT_EQ(state->clip.GetCount(), 1u);
    Matrix4x4f twice;
    twice.SetScale(Vector3f(2, 2, 1));
    state->clip.SetMatrix(*state, twice);
    Matrix4x4f flat;
    flat.SetScale(Vector3f(1, 1, 0));
    state->clip.SetMatrix(*state, flat);
    EXPECT_TRUE(log.Contains("Ignoring invalid matrix assinged to GUI.matrix - the matrix needs to be invertible. Did "
                             "you scale by 0 on Z-axis?"));
    EXPECT_FLOAT_EQ(state->clip.GetMatrix().Get(0, 0), 2.0f);
    EXPECT_FLOAT_EQ(state->clip.GetMatrix().Get(2, 2), 1.0f);
    // The scaled matrix halves local pointer coordinates and sets the GUI scale.
    EXPECT_FLOAT_EQ(state->currentEvent->mousePosition.x, 25.0f);
    EXPECT_FLOAT_EQ(GetGUIScale(), 2.0f);
    state->clip.SetMatrix(*state, Matrix4x4f().SetIdentity());
    EXPECT_FLOAT_EQ(GetGUIScale(), 1.0f);
}

TEST_F(GUIClipStackTest, ScrollWheelKeepsItsRawDelta)
{
    state->currentEvent->type = 6;
    state->currentEvent->delta = Vector2f(0, 3);
    Push(Rectf(20, 20, 40, 40));
    EXPECT_FLOAT_EQ(state->currentEvent->mousePosition.x, 30.0f);
    EXPECT_FLOAT_EQ(state->currentEvent->delta.y, 3.0f);
}

TEST_F(GUIClipStackTest, UnbalancedFramesLogOnceAndRemoveOneEntry)
{
    Push(Rectf(0, 0, 10, 10));
    Push(Rectf(0, 0, 5, 5));
    LogCapture log;
    state->clip.EndClipFrame(*state);
    EXPECT_TRUE(log.Contains("GUI Error: You are pushing more GUIClips than you are popping. Make sure they are "
                             "balanced)"));
    EXPECT_EQ(state->clip.GetCount(), 2u);
    state->clip.ResetClipStack();
    state->clip.EndClipFrame(*state);
    EXPECT_TRUE(log.Contains("GUI Error: You are popping more GUIClips than you are pushing. Make sure they are "
                             "balanced)"));
    // Ignore and used events are not checked.
    const std::string before = log.Text();
    state->currentEvent->type = 12;
    state->clip.EndClipFrame(*state);
    EXPECT_EQ(log.Text(), before);
}

TEST(ClipTextureMatrixTest, MapsTheRectangleOntoTheInnerTexelsAndZeroWidthClipsEverything)
{
    const Matrix4x4f m = ClipTextureMatrix(Rectf(20, 20, 40, 40));
    EXPECT_FLOAT_EQ(m.Get(0, 0) * 20 + m.Get(0, 3), 0.0625f);
    EXPECT_FLOAT_EQ(m.Get(0, 0) * 60 + m.Get(0, 3), 0.9375f);
    EXPECT_FLOAT_EQ(m.Get(2, 2), 0.0f);
    EXPECT_FLOAT_EQ(m.Get(2, 3), 1.0f);
    const Matrix4x4f z = ClipTextureMatrix(Rectf(0, 0, 0, 10));
    EXPECT_TRUE(std::isinf(z.Get(0, 0)));
    EXPECT_FLOAT_EQ(z.Get(1, 1), 0.0875f);
}
} // namespace guiclipstack_tests

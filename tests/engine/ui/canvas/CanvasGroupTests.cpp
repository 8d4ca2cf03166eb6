#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <limits>
#include "engine/core/containers/DynamicArray.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/ui/canvas/Canvas.h"
#include "engine/ui/canvas/CanvasGroup.h"
#include "engine/ui/canvas/CanvasRenderer.h"
#include "tests/engine/ui/canvas/CanvasTestSupport.h"

namespace canvasgrouptests
{
class CanvasGroupTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            if (FindObjectInInstanceIDMap(it->second) == it->first)
                DestroyObjectImmediate(it->first, true);
    }
    GameObject* Make(const char* name, GameObject* parent = nullptr)
    {
        GameObject* go = canvastestsupport::MakeUIObject(name, parent);
        m_Objects.push_back({go, go->GetInstanceID()});
        return go;
    }
    std::vector<std::pair<Object*, int32_t>> m_Objects;
};
} // namespace canvasgrouptests

using canvasgrouptests::CanvasGroupTest;

TEST_F(CanvasGroupTest, AlphaMultipliesUpToAGroupThatIgnoresItsParents)
{
    GameObject* rootObject = Make("Root");
    UI::Canvas* canvas = canvastestsupport::AddCanvas(rootObject);
    GameObject* panel = Make("Panel", rootObject);
    GameObject* child = Make("Child", panel);
    GameObject* leaf = Make("Leaf", child);
    UI::CanvasGroup* panelGroup = canvastestsupport::AddGroup(panel);
    UI::CanvasGroup* childGroup = canvastestsupport::AddGroup(child);
    panelGroup->SetAlpha(0.5f);
    childGroup->SetAlpha(0.5f);
    Transform* leafTransform = &leaf->GetTransform();
    Transform* stop = &rootObject->GetTransform();
    EXPECT_FLOAT_EQ(UI::GetGroupAlphaBetween(leafTransform, stop, 1.0f), 0.25f);
    EXPECT_FLOAT_EQ(UI::GetGroupAlphaBetween(leafTransform, stop, 0.5f), 0.125f);
    childGroup->SetIgnoreParentGroups(true);
    EXPECT_FLOAT_EQ(UI::GetGroupAlphaBetween(leafTransform, stop, 0.5f), 0.5f); // base not applied
    childGroup->SetIgnoreParentGroups(false);
    // A disabled group does not count, even on an active object.
    childGroup->SetEnabled(false);
    EXPECT_FLOAT_EQ(UI::GetGroupAlphaBetween(leafTransform, stop, 1.0f), 0.5f);
    // The stop transform itself is not visited.
    EXPECT_FLOAT_EQ(UI::GetGroupAlphaBetween(leafTransform, &panel->GetTransform(), 1.0f), 1.0f);

    // A nested canvas inherits its parent's alpha and the groups between them; groups on a
    // canvas's own object count for it.
    UI::CanvasGroup* rootGroup = canvastestsupport::AddGroup(rootObject);
    rootGroup->SetAlpha(0.8f);
    UI::Canvas* nested = canvastestsupport::AddCanvas(leaf);
    ASSERT_EQ(nested->GetParentCanvas(), canvas);
    EXPECT_FLOAT_EQ(UI::Canvas::GetInheritedAlpha(canvas), 0.8f);
    EXPECT_FLOAT_EQ(UI::Canvas::GetInheritedAlpha(nested), 0.4f);
}

TEST_F(CanvasGroupTest, SettersClampAndNotifyOnlyWhileEnabled)
{
    GameObject* rootObject = Make("Root");
    canvastestsupport::AddCanvas(rootObject);
    GameObject* panel = Make("Panel", rootObject);
    GameObject* graphic = Make("Graphic", panel);
    UI::CanvasRenderer* renderer = canvastestsupport::AddRenderer(graphic);
    UI::CanvasGroup* group = canvastestsupport::AddGroup(panel);
    canvastestsupport::Frame();

    struct Case
    {
        float set;
        float stored;
    };
    for (const Case& c : {Case{1.5f, 1.0f}, Case{-1.0f, 0.0f}, Case{0.25f, 0.25f}})
    {
        renderer->ClearDirtyFlags();
        group->SetAlpha(c.set);
        EXPECT_EQ(group->GetAlpha(), c.stored);
        EXPECT_EQ(renderer->GetDirtyFlags(), 0x880);
    }
    renderer->ClearDirtyFlags();
    group->SetAlpha(0.25f); // exactly equal: ignored
    EXPECT_EQ(renderer->GetDirtyFlags(), 0);

    // A disabled group stores without telling; enabling it tells the branch.
    group->SetEnabled(false);
    renderer->ClearDirtyFlags();
    group->SetInteractable(false);
    group->SetBlocksRaycasts(false);
    EXPECT_FALSE(group->GetInteractable());
    EXPECT_FALSE(group->GetBlocksRaycasts());
    EXPECT_EQ(renderer->GetDirtyFlags(), 0);
    group->SetEnabled(true);
    EXPECT_EQ(renderer->GetDirtyFlags(), 0x880);

    // Re-parenting a grouped object notifies its branch.
    renderer->ClearDirtyFlags();
    panel->GetTransform().SetParent(&Make("Other", rootObject)->GetTransform(), WorldPositionStays);
    EXPECT_NE(renderer->GetDirtyFlags() & 0x880, 0);

    // The inherited alpha reaches the entry at the next frame; the consistency check clamps.
    group->SetAlpha(0.5f);
    canvastestsupport::Frame();
    EXPECT_FLOAT_EQ(renderer->GetMainSlot().canvas->GetEntries()[size_t(renderer->GetMainSlot().entryIndex)].inheritedAlpha,
                    0.5f);
}

// Alphas that are no number, from a script and from a stored file: a script's is refused (the
// last alpha stays), a stored one counts as the default 1 after the consistency check; the
// infinities clamp like any value out of range.
TEST_F(CanvasGroupTest, AlphasThatAreNoNumberNeverReachTheGroup)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Row
    {
        const char* what;
        bool stored;
        float value;
        float expected;
    };
    const Row rows[] = {
        {"NaN by the setter", false, nan, 0.25f},
        {"-NaN by the setter", false, -nan, 0.25f},
        {"+inf by the setter", false, inf, 1.0f},
        {"-inf by the setter", false, -inf, 0.0f},
        {"NaN stored", true, nan, 1.0f},
        {"+inf stored", true, inf, 1.0f},
        {"-inf stored", true, -inf, 0.0f},
        {"a real value stored", true, 0.75f, 0.75f},
    };
    GameObject* rootObject = Make("Root");
    canvastestsupport::AddCanvas(rootObject);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        UI::CanvasGroup* group = canvastestsupport::AddGroup(Make("Panel", rootObject));
        group->SetAlpha(0.25f);
        if (row.stored)
        {
            // The group written, its alpha's bytes replaced by the row's, read back as a load does.
            dynamic_array<uint8_t> buffer(kMemTempAlloc);
            {
                MemoryCacheWriter cacher(buffer);
                BinaryWriteTransfer write(0);
                write.GetCachedWriter().InitWrite(cacher);
                group->Transfer(write);
                write.GetCachedWriter().CompleteWriting();
            }
            const float quarter = 0.25f;
            size_t at = buffer.size();
            for (size_t i = 0; i + 4 <= buffer.size(); ++i)
                if (std::memcmp(buffer.data() + i, &quarter, 4) == 0)
                    at = i;
            ASSERT_LT(at, buffer.size());
            std::memcpy(buffer.data() + at, &row.value, 4);
            MemoryCacheReader cacher(buffer);
            BinaryReadTransfer read(0);
            read.GetCachedReader().InitRead(cacher, 0, buffer.size());
            group->Transfer(read);
            read.GetCachedReader().End();
            group->CheckConsistency();
        }
        else
            group->SetAlpha(row.value);
        EXPECT_EQ(group->GetAlpha(), row.expected);
    }
}

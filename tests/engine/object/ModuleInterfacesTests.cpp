#include <gtest/gtest.h>
#include "engine/object/ModuleInterfaces.h"

namespace
{
class FakeAudio : public IAudio
{
};
class FakeTextRendering : public TextRendering::ITextRendering
{
};
} // namespace

TEST(ModuleInterfaces, SlotsAreNullUntilSetAndNullAgainAfterCleanup)
{
    EXPECT_EQ(GetIAudio(), nullptr);
    EXPECT_EQ(GetIVideo(), nullptr);
    EXPECT_EQ(GetIClothModule(), nullptr);
    EXPECT_EQ(GetITextRendering(), nullptr);

    FakeAudio audio;
    FakeTextRendering text;
    SetIAudio(&audio);
    SetITextRendering(&text);
    EXPECT_EQ(GetIAudio(), &audio);
    EXPECT_EQ(GetITextRendering(), &text);
    EXPECT_EQ(GetIVideo(), nullptr);

    SetIAudio(nullptr);
    SetITextRendering(nullptr);
    EXPECT_EQ(GetIAudio(), nullptr);
    EXPECT_EQ(GetITextRendering(), nullptr);
}

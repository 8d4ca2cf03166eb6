// The attributes' value store: fresh values, out-of-range tracks, copies and clones carrying the
// reserved values and every audio track.
#include <gtest/gtest.h>

#include "engine/core/memory/MemoryMacros.h"
#include "engine/video/playback/MediaAttributes.h"

namespace mediaattributestests
{
TEST(SimpleMediaAttributes, AFreshObjectAnswersTheInitialValues)
{
    SimpleMediaAttributes a;
    uint32_t w = 9, h = 9;
    a.GetSize(w, h);
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(h, 0u);
    int32_t x = 0, y = 0, cw = 0, ch = 0;
    a.GetCropRect(x, y, cw, ch);
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, -1);
    EXPECT_EQ(cw, -1);
    EXPECT_EQ(ch, -1);
    float ax = 0, ay = 0;
    a.GetPixelAspect(ax, ay);
    EXPECT_EQ(ax, 1.0f);
    EXPECT_EQ(ay, 1.0f);
    EXPECT_EQ(a.GetFrameRate(), 0.0f);
    EXPECT_EQ(a.GetNativeFormat(), 6);
    EXPECT_EQ(a.GetAudioTrackCount(), 0);
    EXPECT_EQ(a.GetReservedC(), 1);
    EXPECT_EQ(a.GetReservedD(), 2);
    a.SetSize(640, 360);
    a.GetCropRect(x, y, cw, ch);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(cw, 640);
    EXPECT_EQ(ch, 360);
}

TEST(SimpleMediaAttributes, TracksOutOfRangeAnswerNothingAndIgnoreSetters)
{
    SimpleMediaAttributes a;
    a.SetAudioTrackCount(2);
    a.SetAudioChannelCount(1, 6);
    EXPECT_EQ(a.GetAudioChannelCount(5), 0u);
    a.SetAudioSampleRate(5, 48000);
    EXPECT_EQ(a.GetAudioSampleRate(5), 0u);
    EXPECT_EQ(a.GetAudioTrackCount(), 2);
    a.SetAudioLanguage(7, core::string("fr"));
    EXPECT_TRUE(a.GetAudioLanguage(7).empty());
    EXPECT_EQ(a.GetAudioChannelCount(1), 6u);
    EXPECT_EQ(a.GetAudioChannelCount(0), 0u);
}

TEST(SimpleMediaAttributes, CopiesAndClonesCarryEveryValueAndTrack)
{
    SimpleMediaAttributes a;
    a.SetReservedA(11);
    a.SetSize(320, 240);
    a.SetCropRect(2, 4, 300, 200);
    a.SetPixelAspect(1.5f, 0.75f);
    a.SetFrameRate(29.97f);
    a.SetReservedB(12);
    a.SetFrameCount(900);
    a.SetPixelFormat(3);
    a.SetReservedC(13);
    a.SetReservedD(14);
    a.SetAudioTrackCount(3);
    const char* languages[3] = {"en", "fr", "de"};
    for (uint16_t t = 0; t < 3; ++t)
    {
        a.SetAudioChannelCount(t, t + 1u);
        a.SetAudioSampleRate(t, 44100u + t);
        a.SetAudioLanguage(t, core::string(languages[t]));
    }
    SimpleMediaAttributes copy;
    copy.SetAudioTrackCount(5);
    copy.CopyFrom(a);
    MediaAttributes* clone = a.Clone(kMemVideo);
    for (const MediaAttributes* b : {static_cast<const MediaAttributes*>(&copy), static_cast<const MediaAttributes*>(clone)})
    {
        EXPECT_EQ(b->GetReservedA(), 11);
        uint32_t w = 0, h = 0;
        b->GetSize(w, h);
        EXPECT_EQ(w, 320u);
        int32_t x = 0, y = 0, cw = 0, ch = 0;
        b->GetCropRect(x, y, cw, ch);
        EXPECT_EQ(y, 4);
        EXPECT_EQ(cw, 300);
        float ax = 0, ay = 0;
        b->GetPixelAspect(ax, ay);
        EXPECT_EQ(ay, 0.75f);
        EXPECT_EQ(b->GetFrameRate(), 29.97f);
        EXPECT_EQ(b->GetReservedB(), 12);
        EXPECT_EQ(b->GetFrameCount(), 900u);
        EXPECT_EQ(b->GetPixelFormat(), 3);
        EXPECT_EQ(b->GetReservedC(), 13);
        EXPECT_EQ(b->GetReservedD(), 14);
        ASSERT_EQ(b->GetAudioTrackCount(), 3);
        for (uint16_t t = 0; t < 3; ++t)
        {
            EXPECT_EQ(b->GetAudioChannelCount(t), t + 1u);
            EXPECT_EQ(b->GetAudioSampleRate(t), 44100u + t);
            EXPECT_STREQ(b->GetAudioLanguage(t).c_str(), languages[t]);
        }
    }
    QUARN_DELETE(clone, kMemVideo);
}
} // namespace mediaattributestests

// 3D sound walked on a file nobody here wrote (Debian's sound theme's test signal, 48 kHz mono):
// distances inside, at, between and past the minimum and maximum of every rolloff mode, with
// minimums of 0, equal and inverted bounds, the rolloff scale and custom curves, the spatial blend
// between 2D and 3D and the stereo pan, each heard level held to ffmpeg's decode of the file times
// a small model of the rule written here.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tests/engine/audio/source/AudioSourceTestSupport.h"
#include "tests/support/ReferenceSound.h"

namespace audiospatialwalktests
{
using namespace audiosourcetestsupport;

const char kSignal[] = "/usr/share/sounds/freedesktop/stereo/audio-test-signal.oga";

float Rms(const std::vector<float>& samples, size_t channels, size_t channel, size_t from, size_t count)
{
    double sum = 0.0;
    for (size_t i = from; i < from + count; ++i)
        sum += double(samples[i * channels + channel]) * samples[i * channels + channel];
    return float(std::sqrt(sum / double(count)));
}

// The distance rule as a game expects it, in doubles.
struct RolloffModel
{
    int mode; // 0 logarithmic, 1 linear, 2 custom (keys (0, 1) and (1, 0), linear between)
    double minDistance, maxDistance, scale = 1.0;
    double Gain(double d) const
    {
        const double m = minDistance, D = std::max(maxDistance, minDistance);
        double a = 1.0;
        if (mode == 0)
            a = m <= 0.0 ? 0.0 : (d <= m ? 1.0 : m / (m + scale * (d - m)));
        else if (mode == 1)
            a = D - m > 0.0 ? (D - d) / (D - m) : 1.0;
        else if (mode == 2)
            a = D > 0.0 ? 1.0 - std::min(d / D, 1.0) : 1.0;
        return std::clamp(a, 0.0, 1.0);
    }
};

class AudioSpatialWalkTest : public AudioSourceTest
{
protected:
    void SetUp() override
    {
        AudioSourceTest::SetUp();
        AddListener(MakeGO("ears", Vector3f(0, 0, 0)));
    }
    // Left and right levels over 0.2 to 0.6 s of the clip played from `position` after `set`.
    std::pair<float, float> Hear(AudioClip* clip, const Vector3f& position, const std::function<void(AudioSource&)>& set)
    {
        AudioSource* source = AddSource(MakeGO("speaker", position), clip);
        set(*source);
        source->Play(0.0);
        std::vector<float> out;
        const int rate = Rate();
        for (int f = 0; f < 30; ++f)
        {
            Frame();
            std::vector<float> block = Mix(unsigned(rate / 50));
            out.insert(out.end(), block.begin(), block.end());
        }
        source->Stop(true);
        Mix(512);
        const size_t from = size_t(rate) / 5, count = size_t(rate) * 2 / 5;
        return {Rms(out, 2, 0, from, count), Rms(out, 2, 1, from, count)};
    }
};

TEST_F(AudioSpatialWalkTest, ATheme3DLevelFollowsTheRolloffModelAtEveryDistance)
{
    REFERENCE_TOOLS_OR_SKIP("ffmpeg");
    ASSERT_EQ(Rate(), 48000);
    const std::vector<float> native = referencesound::ReferenceDecode(kSignal, 1, 48000);
    ASSERT_GT(native.size(), 48000u);
    const float reference = Rms(native, 1, 0, 9600, 19200);
    ASSERT_GT(reference, 0.01f);
    AudioClip* clip = MakeClipOf(referencesound::ReadBytes(kSignal), 48000, float(native.size()) / 48000.0f, 1);
    // A centred 2D voice: the unit each channel's level is measured against.
    const auto flat = Hear(clip, Vector3f(0, 0, 5), [](AudioSource& s) {
        Keyframe key(0.0f, 0.0f);
        s.m_PanLevelCustomCurve.Assign(&key, &key + 1);
    });
    ASSERT_NEAR(flat.first, flat.second, 0.01f * flat.first);
    const float unit = flat.first / reference;
    ASSERT_GT(unit, 0.5f);

    struct Row
    {
        RolloffModel model;
        double distance;
        float storedMax = -1.0f; // a stored maximum set as a damaged file holds it (below 0: none)
    };
    std::vector<Row> rows;
    for (double d : {0.5, 1.0, 2.0, 4.0, 10.0})
    {
        rows.push_back({{0, 1.0, 500.0}, d});
        rows.push_back({{0, 2.0, 500.0, 2.0}, d});   // rolloff scale 2
        rows.push_back({{1, 1.0, 8.0}, d});
        rows.push_back({{1, 3.0, 3.0}, d});          // equal bounds
        rows.push_back({{1, 0.0, 4.0}, d});          // minimum 0
        rows.push_back({{2, 0.0, 8.0}, d});
        rows.push_back({{1, 4.0, 2.0}, d, 2.0f});    // inverted, stored
        rows.push_back({{0, 0.0, 500.0}, d});        // minimum 0 silences
    }
    int failed = 0;
    for (const Row& r : rows)
    {
        const auto heard = Hear(clip, Vector3f(0, 0, float(r.distance)), [&](AudioSource& s) {
            s.SetRolloffMode(r.model.mode);
            s.SetMinDistance(float(r.model.minDistance));
            s.SetMaxDistance(float(r.model.maxDistance));
            if (r.storedMax >= 0.0f)
            {
                s.m_MaxDistance = r.storedMax;
                s.ApplyParameters();
            }
            if (r.model.mode == 2)
            {
                Keyframe keys[2] = {Keyframe(0.0f, 1.0f), Keyframe(1.0f, 0.0f)};
                keys[0].outSlope = keys[1].inSlope = -1.0f;
                s.m_RolloffCustomCurve.Assign(keys, keys + 2);
            }
            manager->m_RolloffScale = float(r.model.scale);
        });
        manager->m_RolloffScale = 1.0f;
        const float expected = float(r.model.Gain(r.distance)) * unit * reference;
        const bool ok = std::fabs(heard.first - expected) <= 0.02f * expected + 2e-4f &&
                        std::fabs(heard.second - expected) <= 0.02f * expected + 2e-4f;
        EXPECT_TRUE(ok) << "mode " << r.model.mode << " min " << r.model.minDistance << " max " << r.model.maxDistance
                        << " scale " << r.model.scale << " at " << r.distance << ": heard " << heard.first << ", "
                        << heard.second << ", the model " << expected;
        failed += !ok;
    }
    EXPECT_EQ(failed, 0) << "of " << rows.size();
}
} // namespace audiospatialwalktests

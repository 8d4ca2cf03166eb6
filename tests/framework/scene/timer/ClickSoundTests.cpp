// The click sound: a click loads its audio item by asset id through the audio service's loader
// (and plays it at the origin); an empty asset id loads and plays nothing.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "framework/audio/AudioService.h"
#include "framework/scene/ClickSound.h"
#include "tests/framework/audio/AudioFakeEngine.h"
#include "tests/framework/support/FoundationTestSupport.h"

namespace clicksound_tests
{
using VelmoraRuntime::ClickSound;

std::vector<std::string>& Loads()
{
    static std::vector<std::string> loads;
    return loads;
}

class ClickSoundTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fwtest::Start();
        audiofakeengine::Start();
        Loads().clear();
        VelmoraRuntime::AudioItemLoader loader;
        loader.load = [](const std::string& bundle, const std::string& asset, VelmoraRuntime::AudioItemLoader::Done done) {
            Loads().push_back(bundle + "|" + asset);
            // The item does not exist: the service logs and plays nothing.
            done(nullptr, "not found");
        };
        VelmoraRuntime::SetAudioItemLoader(loader);
        ASSERT_NE(VelmoraRuntime::RegisterClickSoundClass(), nullptr);
    }
    void TearDown() override { audiofakeengine::Stop(); }
};

TEST_F(ClickSoundTest, AClickLoadsTheAssetByIdAndAnEmptyIdPlaysNothing)
{
    managed::Ref<ClickSound> click = managed::New<ClickSound>();
    ASSERT_TRUE(click);
    click->OnPointerClick(nullptr);
    EXPECT_TRUE(Loads().empty());

    click->audioAsset = VelmoraRuntime::AssetID(fwtest::Str("sfx").Get(), fwtest::Str("Click").Get());
    click->OnPointerClick(nullptr);
    click->OnPointerClick(nullptr);
    EXPECT_EQ(Loads(), (std::vector<std::string>{"sfx|Click", "sfx|Click"}));
}
} // namespace clicksound_tests

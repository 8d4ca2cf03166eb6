// The extraction's loading view on the OpenGL ES device (surfaceless Mesa): under the overlay
// canvas of the parent's name it shows its background, read from the streaming assets by the
// framework's URL image loader, over the whole canvas; the text counts the percentage; a missing
// font bundle is logged and the view goes on; closing takes it away, and without the parent
// nothing is shown.
#include "tests/engine/ui/images/draw/ImageDrawFixture.h"
#include "tests/game/ui/draw/DrawTestClasses.h"

#include <fstream>
#include <sys/stat.h>
#include "engine/graphics/textures/bindings/TextureScriptingCalls.h"
#include "engine/graphics/textures/imagefile/ImageDecoders.h"
#include "engine/ui/text/UIObjectCalls.h"
#include "engine/ui/text/UIText.h"
#include "framework/ui/components/RawImageUrlLoader.h"
#include "framework/ui/components/UIComponentRegistration.h"
#include "game/ExtractionView.h"
#include "game/GameNames.h"

namespace extractionviewdraw_tests
{
std::string& StreamingFolder()
{
    static std::string folder;
    return folder;
}
managed::Ref<managed::String>& StreamingText()
{
    static managed::Ref<managed::String> text;
    return text;
}
managed::String* StreamingPath() { return StreamingText().Get(); }

// A flat teal picture file.
void WriteBackground(const std::string& path)
{
    const int side = 8;
    std::vector<uint8_t> pixels(size_t(side) * side * 4);
    for (size_t i = 0; i < pixels.size(); i += 4)
    {
        pixels[i] = 0;
        pixels[i + 1] = 128;
        pixels[i + 2] = 128;
        pixels[i + 3] = 255;
    }
    dynamic_array<uint8_t> encoded(kMemTempAlloc);
    ASSERT_EQ(1, EncodePNG(pixels.data(), side, side, side * 4, 4, &encoded, &AppendToByteArray));
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(encoded.data()), std::streamsize(encoded.size()));
}

class ExtractionViewDraw : public imagedrawgles_tests::ImageDraw
{
protected:
    static void SetUpTestSuite() { uicoretest::registerExtraNativeClasses = &gameuidraw_tests::RegisterGameUIDrawClasses; }
    void SetUp() override
    {
        ImageDraw::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        static bool registered = [] {
            VelmoraRuntime::RegisterUIComponentClasses();
            // The loader decodes its file into a texture through the image conversion call.
            RegisterTextureScriptingCalls();
            CreateManagedScriptForClass(VelmoraRuntime::RawImageUrlLoader::StaticClass());
            CreateManagedScriptForClass(UICore::Text::StaticClass());
            return true;
        }();
        (void)registered;
        char pattern[] = "/tmp/extractionviewXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        StreamingFolder() = pattern;
        StreamingText() = managed::String::NewUTF8(pattern);
        // The streaming assets are this folder (over the engine's application paths).
        managed::RegisterTypedInternalCall("QuarnEngine.Application::get_streamingAssetsPath", &StreamingPath);
        WriteBackground(StreamingFolder() + "/" + gamenames::kExtractionBackgroundFile);
    }
    void TearDown() override
    {
        view.Close();
        std::remove((StreamingFolder() + "/" + gamenames::kExtractionBackgroundFile).c_str());
        rmdir(StreamingFolder().c_str());
        ImageDraw::TearDown();
    }
    VelmoraGame::ExtractionView view;
};
} // namespace extractionviewdraw_tests

using extractionviewdraw_tests::ExtractionViewDraw;

TEST_F(ExtractionViewDraw, TheBackgroundFromTheStreamingAssetsCoversTheCanvasAndTheTextCountsTheProgress)
{
    namespace t = imagedrawgles_tests;
    root->SetName(gamenames::kExtractionViewParent);
    root->Activate();
    view.Show();
    ASSERT_NE(view.GetRoot(), nullptr);
    ASSERT_NE(view.GetText(), nullptr);
    // No font bundle in the streaming assets: logged (kFontError and the path); the view goes on.
    view.SetProgress(1, 3);
    EXPECT_EQ("Preparing resources 33%", view.GetText()->GetContentUtf8());
    view.SetProgress(2, 3);
    EXPECT_EQ("Preparing resources 67%", view.GetText()->GetContentUtf8());
    // The text has no glyphs without a font; the background alone shows, over the whole canvas.
    view.GetText()->SetContentUtf8("");
    Render();
    ExpectPixel(2, 2, {0, 128, 128, 255}, "the background at a corner");
    ExpectPixel(32, 32, {0, 128, 128, 255}, "the background at the centre");
    ExpectPixel(61, 61, {0, 128, 128, 255}, "the background at the other corner");
    // A second show keeps the one view.
    view.Show();
    EXPECT_EQ(1u, root->GetTransform().GetChildren().size());

    view.Close();
    EXPECT_EQ(view.GetRoot(), nullptr);
    UICore::CanvasRebuildRegistry::GetInstance()->RunUpdate();
    ui->Frame(0.1); // the destroyed root goes at the frame's end
    Render();
    ExpectPixel(32, 32, t::kBackground, "nothing once closed");
    view.SetProgress(3, 3); // no text any more: nothing happens
}

TEST_F(ExtractionViewDraw, WithoutTheParentNothingIsShown)
{
    root->SetName("Other Canvas");
    root->Activate();
    view.Show();
    EXPECT_EQ(view.GetRoot(), nullptr);
    view.SetProgress(1, 2);
    Render();
    ExpectPixel(32, 32, imagedrawgles_tests::kBackground, "no view");
}

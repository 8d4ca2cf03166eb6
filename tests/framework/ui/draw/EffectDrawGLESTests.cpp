// The framework's UI effects drawn under an overlay canvas on the OpenGL ES device (surfaceless
// Mesa) with the sample's UI shaders and its effect shader, read back pixel by pixel.
#include "tests/engine/ui/images/draw/ImageDrawFixture.h"

#include "engine/scripting/api/GenericLookups.h"
#include "framework/ui/UIBindCalls.h"
#include "engine/ui/layout/LayoutFitters.h"
#include "framework/ui/components/FlowLayoutGroup.h"
#include "framework/ui/components/RichTextGroup.h"
#include "framework/ui/components/RawImageUrlLoader.h"
#include "framework/I18N.h"
#include "framework/ui/components/TextI18N.h"
#include "tools/sample/SampleMoCatalog.h"
#include "engine/graphics/textures/imagefile/ImageDecoders.h"
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>
#include <unistd.h>
#include "Classes/Quarn/WebRequestTransportSetup.h"
#include "engine/player/jobs/BackgroundWorker.h"
#include "engine/player/jobs/JobQueue.h"
#include "engine/web/scripting/WebRequestScripting.h"
#include "engine/webrequest/QuarnWebRequestManager.h"
#include "framework/scheduling/Scheduler.h"
#include "platform/managed/Enumerator.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"
#include "tests/support/TestHttpServer.h"
#include "framework/ui/components/UIGraphics.h"
#include "framework/ui/effects/CopyEffects.h"
#include "framework/ui/effects/UIEffectMaterial.h"
#include "framework/ui/components/UIComponentRegistration.h"
#include "framework/ui/effects/UIEffectRegistration.h"
#include "framework/ui/effects/UIGradient.h"
#include "framework/ui/effects/TextSpacingEffects.h"
#include "engine/text/fonts/Font.h"
#include "engine/text/fonts/FontModule.h"
#include "engine/ui/text/UIText.h"
#include "tests/engine/ui/text/UITextTestSupport.h"

namespace effectdrawgles_tests
{
// The drawing classes with the font class the texts need.
inline void RegisterEffectDrawClasses()
{
    imagedrawgles_tests::RegisterDrawingClasses();
    TextRendering::RegisterFontClass();
}

class EffectDraw : public imagedrawgles_tests::ImageDraw
{
protected:
    static void SetUpTestSuite() { uicoretest::registerExtraNativeClasses = &RegisterEffectDrawClasses; }
    void SetUp() override
    {
        ImageDraw::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        static bool registered = [] {
            VelmoraRuntime::RegisterUIEffectClasses();
            VelmoraRuntime::RegisterUIComponentClasses();
            for (managed::Class* klass :
                 {VelmoraRuntime::UIGradient::StaticClass(), VelmoraRuntime::OuterBevel::StaticClass(),
                  VelmoraRuntime::UIEffectMaterial::StaticClass(), VelmoraRuntime::GrayScale::StaticClass(),
                  VelmoraRuntime::LetterSpacing::StaticClass(), VelmoraRuntime::CircleImage::StaticClass(),
                  VelmoraRuntime::RadarChartPolygon::StaticClass(), VelmoraRuntime::FlowLayoutGroup::StaticClass(),
                  UICore::LayoutElement::StaticClass()})
                CreateManagedScriptForClass(klass);
            return true;
        }();
        (void)registered;
        effectShader = ReadShader(samplecontent::kSampleUIEffectLocalID);
        ASSERT_NE(effectShader, nullptr);
        effectShader->PostLoad(0);
        ASSERT_TRUE(effectShader->IsSupported());
        mapper->AddShader(effectShader);
    }
    // A left-aligned white text over the whole target whose font samples its glyph texture.
    UICore::Text* AddText(const char* content, int32_t size)
    {
        uitexttest::EnsureTextScripting();
        if (font == nullptr)
        {
            font = uitexttest::MakeFont(true, size);
            Material* fontMaterial = Material::CreateMaterial(shader, 0);
            fontMaterial->SetTexture(FastPropertyName::FromName("_MainTex"), font->GetTextureReference().Dereference());
            font->SetMaterial(PPtr<Material>(fontMaterial));
        }
        GameObject* go = Place("Text", root, 0, 0, 64, 32);
        textObject = go;
        UICore::Text* text = Add<UICore::Text>(go);
        text->SetFont(uitexttest::Managed(font));
        text->SetFontSize(size);
        text->SetAlignment(3);
        text->SetColor(QuarnEngine::Color(1, 1, 1, 1));
        text->SetContentUtf8(content);
        return text;
    }
    // The leftmost and rightmost columns with a pixel brighter than the background.
    std::pair<int, int> CoveredColumns()
    {
        std::vector<uint8_t> pixels(size_t(imagedrawgles_tests::kSize) * imagedrawgles_tests::kSize * 4, 0);
        EXPECT_TRUE(device->CaptureScreenshot(0, 0, imagedrawgles_tests::kSize, imagedrawgles_tests::kSize, pixels.data()));
        int left = -1, right = -1;
        for (int x = 0; x < imagedrawgles_tests::kSize; ++x)
            for (int y = 0; y < imagedrawgles_tests::kSize; ++y)
                if (pixels[(size_t(y) * imagedrawgles_tests::kSize + size_t(x)) * 4] > 120)
                {
                    if (left < 0)
                        left = x;
                    right = x;
                    break;
                }
        return {left, right};
    }
    void TearDown() override
    {
        if (ui)
            ui.reset();
        managed::CollectGarbage();
        if (font != nullptr)
            uitexttest::DestroyFont(font);
        font = nullptr;
        if (effectShader != nullptr)
            DeleteObject(effectShader);
        effectShader = nullptr;
        ImageDraw::TearDown();
    }
    Shader* effectShader = nullptr;
    TextRendering::Font* font = nullptr;
    GameObject* textObject = nullptr;
};
} // namespace effectdrawgles_tests

using effectdrawgles_tests::EffectDraw;
using imagedrawgles_tests::kBackground;

TEST_F(EffectDraw, AVerticalGradientRunsFromRedAtTheTopToBlueAtTheBottom)
{
    GameObject* go = Place("Gradient", root, 0, 0, 32, 32);
    AddTinted(go, QuarnEngine::Color(1, 1, 1, 1));
    VelmoraRuntime::UIGradient* gradient = Add<VelmoraRuntime::UIGradient>(go);
    gradient->SetGradientType(0);
    gradient->SetColor1(QuarnEngine::Color(1, 0, 0, 1));
    gradient->SetColor2(QuarnEngine::Color(0, 0, 1, 1));
    root->Activate();
    Render();
    // The quad covers rows 16..47 (the read-back's first row is the bottom of the target); a
    // row's colour is the gradient at its centre, half a row inside the quad's edge.
    auto expected = [](int row) {
        const float t = (48.0f - (float(row) + 0.5f)) / 32.0f;
        return std::vector<int>{int(255.0f * (1 - t) + 0.5f), 0, int(255.0f * t + 0.5f), 255};
    };
    ExpectPixel(32, 47, expected(47), "red at the top row");
    ExpectPixel(32, 16, expected(16), "blue at the bottom row");
    ExpectPixel(32, 32, expected(32), "half-way");
    ExpectPixel(32, 60, kBackground, "outside the quad");
}

TEST_F(EffectDraw, FullGreyScaleDrawsEqualChannelsAndSharesOneMaterial)
{
    GameObject* a = Place("GreyA", root, -16, 0, 16, 16);
    GameObject* b = Place("GreyB", root, 16, 0, 16, 16);
    AddTinted(a, QuarnEngine::Color(1, 0.5f, 0, 1));
    AddTinted(b, QuarnEngine::Color(0, 0.25f, 1, 1));
    VelmoraRuntime::GrayScale* ga = Add<VelmoraRuntime::GrayScale>(a);
    VelmoraRuntime::GrayScale* gb = Add<VelmoraRuntime::GrayScale>(b);
    ga->SetGreyLevel(255);
    gb->SetGreyLevel(255);
    root->Activate();
    ga->Refresh();
    gb->Refresh();
    Render();
    const std::vector<int> p = Pixel(16, 32);
    EXPECT_NEAR(p[0], p[1], 2);
    EXPECT_NEAR(p[1], p[2], 2);
    EXPECT_GT(p[0], 60) << "the orange's luminance, not the background";
    auto* ma = QuarnEngine::ComponentLookups::GetComponent<VelmoraRuntime::UIEffectMaterial>(ga).Get();
    auto* mb = QuarnEngine::ComponentLookups::GetComponent<VelmoraRuntime::UIEffectMaterial>(gb).Get();
    ASSERT_TRUE(ma && mb);
    ASSERT_TRUE(ma->m_Material);
    EXPECT_EQ(ma->m_Material.Get(), mb->m_Material.Get()) << "equal keys share one material";
    EXPECT_EQ(VelmoraRuntime::EffectMaterialCache::UserCount(ma->m_Material.Get()), 2);
    // One changes: it gives its user back; the other keeps the material.
    managed::Ref<QuarnEngine::Material> shared = mb->m_Material;
    ga->SetGreyLevel(128);
    EXPECT_EQ(VelmoraRuntime::EffectMaterialCache::UserCount(shared.Get()), 1);
    // Disabled, the graphic draws in its own colours again.
    VelmoraRuntime::UIBindCalls::SetEnabled(gb, false);
    Render();
    const std::vector<int> q = Pixel(48, 32);
    EXPECT_NEAR(q[2], 255, 3) << "blue again";
    EXPECT_NEAR(q[0], 0, 3);
}

TEST_F(EffectDraw, AnOuterBevelDrawsItsShadowOutsideTheQuadsEdge)
{
    GameObject* go = Place("Bevelled", root, 0, 0, 16, 16);
    AddTinted(go, QuarnEngine::Color(1, 1, 1, 1));
    VelmoraRuntime::OuterBevel* bevel = Add<VelmoraRuntime::OuterBevel>(go);
    bevel->SetShadowColor(QuarnEngine::Color(0, 0, 1, 1));
    bevel->SetHighlightColor(QuarnEngine::Color(0, 1, 0, 1));
    bevel->SetBevelDistance(QuarnEngine::Vector2(4, 4));
    root->Activate();
    Render();
    // The quad covers 24..40; the second shadow pass reaches 4 to the right, the first 3 down.
    ExpectPixel(32, 32, {255, 255, 255, 255}, "the quad on top");
    ExpectPixel(42, 32, {0, 0, 255, 255}, "shadow beyond the right edge");
    ExpectPixel(21, 32, {0, 255, 0, 255}, "highlight beyond the left edge");
    ExpectPixel(32, 12, kBackground, "beyond the bevel");
}

TEST_F(EffectDraw, LetterSpacingOfOneMovesTheSecondGlyphRightByTheFontSize)
{
    UICore::Text* text = AddText("AB", 16);
    VelmoraRuntime::LetterSpacing* spacing = Add<VelmoraRuntime::LetterSpacing>(textObject);
    (void)text;
    root->Activate();
    Render();
    const std::pair<int, int> plain = CoveredColumns();
    ASSERT_GE(plain.first, 0) << "the text drew";
    spacing->SetSpacing(1);
    Render();
    const std::pair<int, int> spaced = CoveredColumns();
    EXPECT_NEAR(spaced.first, plain.first, 1) << "A stays";
    EXPECT_NEAR(spaced.second - plain.second, 16, 1) << "B's pixels move by the font size";
}

TEST_F(EffectDraw, ACircleImageHalfFilledLeavesTheUpperHalfOfItsRectClear)
{
    GameObject* go = Place("Circle", root, 0, 0, 40, 40);
    if (white == nullptr)
        white = MakeTexture(2, 2, std::vector<ColorRGBA32>(4, ColorRGBA32(255, 255, 255, 255)));
    ::Sprite* sprite = MakeSprite(white, Rectf(0, 0, 2, 2), 100, Vector4f(0, 0, 0, 0));
    VelmoraRuntime::CircleImage* circle = Add<VelmoraRuntime::CircleImage>(go);
    circle->SetSprite(WrapObject(sprite));
    circle->fillPercent = 50;
    root->Activate();
    Render();
    // The rect covers 12..52; the disc's centre is (32, 32).
    ExpectPixel(32, 20, {255, 255, 255, 255}, "lower half filled");
    ExpectPixel(22, 28, {255, 255, 255, 255}, "lower half filled");
    ExpectPixel(32, 44, kBackground, "upper half clear");
    ExpectPixel(20, 40, kBackground, "upper half clear");
    ExpectPixel(14, 14, kBackground, "outside the disc");
}

TEST_F(EffectDraw, ARadarPolygonOfFiveValuesDrawsItsStar)
{
    GameObject* go = Place("Radar", root, 0, 0, 60, 60);
    VelmoraRuntime::RadarChartPolygon* radar = Add<VelmoraRuntime::RadarChartPolygon>(go);
    radar->SetColor(QuarnEngine::Color(1, 0, 0, 1));
    for (int i = 0; i < 5; ++i)
        radar->SetValue(i, i % 2 == 0 ? 1.0f : 0.4f);
    root->Activate();
    Render();
    // A plain graphic samples the built-in white texture, whose device copy does not outlive
    // the device the fixture makes again for every test: covered pixels differ from the
    // background, whatever colour they come out in.
    auto drawn = [this](int x, int y) {
        const std::vector<int> p = Pixel(x, y);
        return std::abs(p[0] - 51) + std::abs(p[1] - 51) + std::abs(p[2] - 51) > 30;
    };
    // Centre (32, 32), radius 30: the first corner points up and reaches the top of the rect.
    EXPECT_TRUE(drawn(32, 32)) << "the centre";
    EXPECT_TRUE(drawn(32, 58)) << "the full first corner, up";
    // The second corner (72 degrees clockwise from up) is short: 0.4 of the way.
    EXPECT_FALSE(drawn(32 + 24, 32 + 8)) << "beyond the short second corner";
    EXPECT_TRUE(drawn(32 + 8, 32 + 3)) << "inside the short second corner";
    EXPECT_TRUE(drawn(32 + 14, 32 - 19)) << "towards the full third corner, lower right (-54 degrees)";
}

TEST_F(EffectDraw, AFlowLayoutOfSixChildrenReadsBackAsThreeRows)
{
    // A 62-wide group (two 28-wide children per row with a gap of 2) on the 64 target.
    GameObject* group = Place("Flow", root, 0, 0, 62, 60);
    VelmoraRuntime::FlowLayoutGroup* flow = Add<VelmoraRuntime::FlowLayoutGroup>(group);
    flow->spacing = QuarnEngine::Vector2(2, 4);
    for (int i = 0; i < 6; ++i)
    {
        GameObject* cell = Place("Cell", group, 0, 0, 28, 14);
        AddTinted(cell, QuarnEngine::Color(0, 1, 0, 1));
        UICore::LayoutElement* element = Add<UICore::LayoutElement>(cell);
        element->SetPreferredWidth(28);
        element->SetPreferredHeight(14);
    }
    root->Activate();
    Render();
    // Rows from the top edge (y 62) down: 62..48, 44..30, 26..12; columns 1..29 and 31..59.
    for (int row = 0; row < 3; ++row)
    {
        const int y = 62 - 7 - row * 18;
        ExpectPixel(15, y, {0, 255, 0, 255}, "left cell");
        ExpectPixel(45, y, {0, 255, 0, 255}, "right cell");
        if (row < 2)
            ExpectPixel(15, y - 9, kBackground, "the gap between rows");
    }
    ExpectPixel(15, 4, kBackground, "no fourth row");
}

namespace rawimageurl_draw
{
// A PNG file of width x height: the bottom half red, the top half blue (rows written last first).
std::string WritePng(const std::string& folder, const char* name, int width, int height)
{
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            uint8_t* p = &pixels[(size_t(y) * size_t(width) + size_t(x)) * 4];
            const bool bottom = y < height / 2;
            p[0] = bottom ? 255 : 0;
            p[1] = 0;
            p[2] = bottom ? 0 : 255;
            p[3] = 255;
        }
    dynamic_array<uint8_t> encoded(kMemTempAlloc);
    EXPECT_EQ(1, EncodePNG(pixels.data(), width, height, width * 4, 4, &encoded, &AppendToByteArray));
    const std::string path = folder + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(encoded.data()), std::streamsize(encoded.size()));
    return path;
}
std::string TempFolder()
{
    char pattern[] = "/tmp/rawimageurlXXXXXX";
    return mkdtemp(pattern) != nullptr ? std::string(pattern) : std::string();
}
} // namespace rawimageurl_draw

TEST_F(EffectDraw, ARawImageUrlLoaderShowsALocalPngAndEmptiesTheImageForBadFiles)
{
    static bool registered = (CreateManagedScriptForClass(VelmoraRuntime::RawImageUrlLoader::StaticClass()),
                              CreateManagedScriptForClass(UICore::AspectRatioFitter::StaticClass()), true);
    (void)registered;
    const std::string folder = rawimageurl_draw::TempFolder();
    ASSERT_FALSE(folder.empty());
    const std::string png = rawimageurl_draw::WritePng(folder, "picture.png", 30, 16);
    GameObject* go = Place("Picture", root, 0, 0, 32, 32);
    UICore::RawImage* raw = Add<UICore::RawImage>(go);
    auto* fitter = Add<UICore::AspectRatioFitter>(go);
    auto* loader = Add<VelmoraRuntime::RawImageUrlLoader>(go);
    loader->FitAspect = true;
    root->Activate();
    EXPECT_FALSE(VelmoraRuntime::UIBindCalls::GetEnabled(raw)) << "nothing to show yet: hidden";
    loader->SetUrlUtf8(png.c_str());
    ASSERT_TRUE(raw->GetTexture());
    EXPECT_TRUE(VelmoraRuntime::UIBindCalls::GetEnabled(raw));
    EXPECT_NEAR(30.0f / 16.0f, fitter->GetRatio(), 1e-5);
    managed::Ref<QuarnEngine::Object> first(raw->GetTexture().Get());
    Render();
    // Bottom red, top blue across the quad.
    ExpectPixel(32, 24, {255, 0, 0, 255}, "the picture's lower half");
    ExpectPixel(32, 40, {0, 0, 255, 255}, "the picture's upper half");
    // The same text again loads nothing new.
    loader->SetUrlUtf8(png.c_str());
    EXPECT_EQ(first.Get(), raw->GetTexture().Get());

    // A file shorter than a signature, a file that does not decode and a missing file: the image
    // is emptied and hidden; the texture the loader made before is destroyed.
    const std::string shortFile = folder + "/short.png", junk = folder + "/junk.png", broken = folder + "/broken.png";
    std::ofstream(shortFile, std::ios::binary) << "PN";
    std::ofstream(junk, std::ios::binary) << "\x89PNG but not a picture at all";
    // A PNG whose chunks are all in place but whose pixel data is damaged: the decoder answers
    // its error picture, which is not the size the header gives.
    std::string bytes;
    {
        std::ifstream in(png, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const size_t idat = bytes.find("IDAT");
    ASSERT_NE(std::string::npos, idat);
    for (size_t i = idat + 6; i < idat + 14 && i < bytes.size(); ++i)
        bytes[i] = char(bytes[i] ^ 0x5A);
    std::ofstream(broken, std::ios::binary) << bytes;
    for (const std::string& bad : {shortFile, junk, broken, folder + "/missing.png"})
    {
        loader->SetUrlUtf8(png.c_str());
        ASSERT_TRUE(raw->GetTexture()) << bad;
        managed::Ref<QuarnEngine::Object> shown(raw->GetTexture().Get());
        loader->SetUrlUtf8(bad.c_str());
        EXPECT_FALSE(raw->GetTexture()) << bad;
        EXPECT_FALSE(VelmoraRuntime::UIBindCalls::GetEnabled(raw)) << bad;
        EXPECT_FALSE(VelmoraRuntime::UIBindCalls::IsAlive(shown.Get())) << "the replaced texture is destroyed: " << bad;
    }
    Render();
    ExpectPixel(32, 32, kBackground, "an emptied image draws nothing");
    for (const std::string& f : {png, shortFile, junk, broken})
        unlink(f.c_str());
    rmdir(folder.c_str());
}

namespace rawimageurl_download
{
// The scheduler's coroutines, stepped by the test instead of a behaviour.
std::vector<managed::Ref<managed::IEnumerator>>& Routines()
{
    static auto* list = new std::vector<managed::Ref<managed::IEnumerator>>();
    return *list;
}
managed::Object* StartCoroutine(managed::Object*, managed::Object* routine)
{
    if (auto* e = dynamic_cast<managed::IEnumerator*>(routine))
        Routines().push_back(managed::Ref<managed::IEnumerator>(e));
    return routine;
}
void EnsureWeb()
{
    static bool once = [] {
        managed::RegisterTypedInternalCall("QuarnEngine.ManagedBehaviour::StartCoroutine_Auto_Internal", &StartCoroutine);
        CreateManagedScriptForClass(VelmoraRuntime::RegisterSchedulerClass());
        RegisterWebRequestScripting();
        CreateJobSystem();
        CreateQuarnWebRequestManager();
        GetQuarnWebRequestManager().Initialize();
        QuarnInstallWebRequestTransport();
        return true;
    }();
    (void)once;
}
// Frames until every download routine ended (or time ran out).
bool RunRoutines()
{
    for (int i = 0; i < 5000 && !Routines().empty(); ++i)
    {
        if (BackgroundWorker* worker = GetBackgroundWorker())
            worker->ExecuteMainThreadCallbacks();
        std::vector<managed::Ref<managed::IEnumerator>> running;
        running.swap(Routines());
        for (auto& r : running)
        {
            // A yielded enumerator (the download's wait) holds the routine while it goes on.
            managed::Ref<managed::Object> current = r->get_Current();
            auto* wait = dynamic_cast<managed::IEnumerator*>(current.Get());
            if ((wait != nullptr && wait->MoveNext()) || r->MoveNext())
                Routines().push_back(r);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return Routines().empty();
}
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
} // namespace rawimageurl_download

TEST_F(EffectDraw, ARawImageUrlLoaderShowsItsPictureAgainOnEnableWithoutLoadingItAgain)
{
    static bool registered = (CreateManagedScriptForClass(VelmoraRuntime::RawImageUrlLoader::StaticClass()), true);
    (void)registered;
    const std::string folder = rawimageurl_draw::TempFolder();
    ASSERT_FALSE(folder.empty());
    const std::string png = rawimageurl_draw::WritePng(folder, "again.png", 8, 8);
    GameObject* go = Place("Picture", root, 0, 0, 32, 32);
    UICore::RawImage* raw = Add<UICore::RawImage>(go);
    auto* loader = Add<VelmoraRuntime::RawImageUrlLoader>(go);
    root->Activate();
    loader->SetUrlUtf8(png.c_str());
    managed::Ref<QuarnEngine::Object> first(raw->GetTexture().Get());
    ASSERT_TRUE(first);
    go->Deactivate();
    EXPECT_FALSE(raw->GetTexture()) << "cleared while hidden";
    // The file is gone: loading it again would empty the image.
    std::remove(png.c_str());
    go->Activate();
    EXPECT_EQ(first.Get(), raw->GetTexture().Get()) << "the same picture, not loaded again";
    EXPECT_TRUE(VelmoraRuntime::UIBindCalls::GetEnabled(raw));
    Render();
    ExpectPixel(32, 24, {255, 0, 0, 255}, "the picture's lower half");
    // A new Url loads (and fails here: no such file), and the old picture is not shown again.
    loader->SetUrlUtf8((folder + "/missing.png").c_str());
    go->Deactivate();
    go->Activate();
    EXPECT_FALSE(raw->GetTexture());
    rmdir(folder.c_str());
}

TEST_F(EffectDraw, ARawImageUrlLoaderShowsAServedPngAndRefusesErrorPagesAndBadBytes)
{
    namespace dl = rawimageurl_download;
    static bool registered = (CreateManagedScriptForClass(VelmoraRuntime::RawImageUrlLoader::StaticClass()), true);
    (void)registered;
    dl::EnsureWeb();
    dl::Routines().clear();
    const std::string folder = rawimageurl_draw::TempFolder();
    ASSERT_FALSE(folder.empty());
    const std::string pngPath = rawimageurl_draw::WritePng(folder, "served.png", 30, 16);
    const std::string png = dl::ReadFile(pngPath);
    const std::string localPath = rawimageurl_draw::WritePng(folder, "local.png", 8, 4);
    testsupport::TestHttpServer server([&](const testsupport::TestHttpRequest& request) {
        testsupport::TestHttpResponse response;
        if (request.target == "/picture.png" || request.target == "/other.png")
            response.body = png;
        else if (request.target == "/missing.png")
        {
            response.status = 404;
            response.reason = "Not Found";
            // An error page that happens to be a picture is still refused.
            response.body = png;
        }
        else
            response.body = "\x89PNG but these are not the bytes of a picture";
        return response;
    });
    GameObject* go = Place("Picture", root, 0, 0, 32, 32);
    UICore::RawImage* raw = Add<UICore::RawImage>(go);
    auto* loader = Add<VelmoraRuntime::RawImageUrlLoader>(go);
    root->Activate();
    loader->SetUrlUtf8(server.Url("/picture.png").c_str());
    EXPECT_EQ(1, loader->PendingDownloads());
    EXPECT_FALSE(raw->GetTexture()) << "nothing before the download finishes";
    ASSERT_TRUE(dl::RunRoutines());
    EXPECT_EQ(0, loader->PendingDownloads());
    ASSERT_TRUE(raw->GetTexture());
    EXPECT_TRUE(VelmoraRuntime::UIBindCalls::GetEnabled(raw));
    EXPECT_EQ(30, UICore::UITextureAccess::GetWidth(raw->GetTexture().Get()));
    Render();
    ExpectPixel(32, 24, {255, 0, 0, 255}, "the served picture's lower half");
    ExpectPixel(32, 40, {0, 0, 255, 255}, "the served picture's upper half");

    // A download overtaken by a newer Url (a local file, shown at once) is dropped when it lands.
    loader->SetUrlUtf8(server.Url("/other.png").c_str());
    loader->SetUrlUtf8(localPath.c_str());
    ASSERT_TRUE(raw->GetTexture());
    EXPECT_EQ(8, UICore::UITextureAccess::GetWidth(raw->GetTexture().Get()));
    ASSERT_TRUE(dl::RunRoutines());
    ASSERT_TRUE(raw->GetTexture());
    EXPECT_EQ(8, UICore::UITextureAccess::GetWidth(raw->GetTexture().Get())) << "the stale download stays off the image";

    // An error status and bytes that do not decode: logged, the image emptied and hidden and the
    // texture the loader made before destroyed.
    struct Case
    {
        const char* path;
        const char* logged;
    };
    for (const Case& c : {Case{"/missing.png", "failed: HTTP status 404"}, Case{"/garbage", "is not a picture it can show"}})
    {
        loader->SetUrlUtf8(server.Url("/picture.png").c_str());
        ASSERT_TRUE(dl::RunRoutines());
        ASSERT_TRUE(raw->GetTexture()) << c.path;
        managed::Ref<QuarnEngine::Object> shown(raw->GetTexture().Get());
        behaviourtest::Logged().clear();
        loader->SetUrlUtf8(server.Url(c.path).c_str());
        ASSERT_TRUE(dl::RunRoutines());
        EXPECT_TRUE(behaviourtest::LogContains(c.logged)) << c.path;
        EXPECT_FALSE(raw->GetTexture()) << c.path;
        EXPECT_FALSE(VelmoraRuntime::UIBindCalls::GetEnabled(raw)) << c.path;
        EXPECT_FALSE(VelmoraRuntime::UIBindCalls::IsAlive(shown.Get())) << "the replaced texture is destroyed: " << c.path;
    }
    Render();
    ExpectPixel(32, 32, kBackground, "a refused download draws nothing");
    unlink(pngPath.c_str());
    unlink(localPath.c_str());
    rmdir(folder.c_str());
}

TEST(RawImageUrlFormat, ThePngSignatureChoosesRgba32AndEverythingElseRgb24)
{
    struct Case
    {
        std::string bytes;
        int32_t format;
    };
    for (const Case& c : {Case{"\x89PNG\r\n", 4}, Case{std::string("\x89PNG", 4), 4}, Case{"\x89PN", 3},
                          Case{"\xFF\xD8\xFF\xE0", 3}, Case{"xPNx", 3}, Case{"", 3}})
        EXPECT_EQ(c.format, VelmoraRuntime::RawImageFormatFor(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()))
            << c.bytes.size();
}

namespace texti18n_draw
{
const int32_t kEnglish = 10, kFrench = 14;
// The sample's French catalogue, handed to I18N as its text asset.
void LoadSampleCatalogue(const VelmoraRuntime::I18NAssetRef&, VelmoraRuntime::I18N::LoadCallback done)
{
    static const std::string mo = samplegame::SampleFrenchCatalog();
    const VelmoraRuntime::I18N::LoadedAsset asset{true, reinterpret_cast<const uint8_t*>(mo.data()), mo.size()};
    done(&asset);
}
std::vector<uint8_t> Snapshot(GfxDevice& device)
{
    std::vector<uint8_t> pixels(size_t(imagedrawgles_tests::kSize) * imagedrawgles_tests::kSize * 4, 0);
    EXPECT_TRUE(device.CaptureScreenshot(0, 0, imagedrawgles_tests::kSize, imagedrawgles_tests::kSize, pixels.data()));
    return pixels;
}
size_t Lit(const std::vector<uint8_t>& pixels)
{
    size_t n = 0;
    for (size_t i = 0; i < pixels.size(); i += 4)
        n += pixels[i] > 120 ? 1 : 0;
    return n;
}
} // namespace texti18n_draw

TEST_F(EffectDraw, ATranslatedTextDrawsTheSampleCataloguesWordsWhenTheLanguageChanges)
{
    namespace t = texti18n_draw;
    using VelmoraRuntime::I18N;
    static bool registered = (CreateManagedScriptForClass(VelmoraRuntime::TextI18N::StaticClass()), true);
    (void)registered;
    I18N::ResetState();
    I18N::Services services;
    services.systemLanguage = [] { return t::kEnglish; };
    services.loadTextAsset = &t::LoadSampleCatalogue;
    I18N::SetServices(services);
    VelmoraRuntime::RegisterI18NClasses();
    managed::Ref<VelmoraRuntime::I18NCatalog> table = managed::New<VelmoraRuntime::I18NCatalog>();
    table->Entries = {{t::kEnglish, {"", ""}}, {t::kFrench, {"samplei18n", "sample_fr"}}};
    I18N::SetCatalogTable(table.Get());
    (void)I18N::GetLanguage(); // English, the device's

    UICore::Text* text = AddText("", 8);
    auto* label = Add<VelmoraRuntime::TextI18N>(textObject);
    label->context = managed::String::NewUTF8("sample");
    label->text = managed::String::NewUTF8("Text in two languages");
    root->Activate();
    EXPECT_EQ("Text in two languages", text->GetContentUtf8());
    Render();
    const std::vector<uint8_t> english = t::Snapshot(*device);
    EXPECT_GT(t::Lit(english), 20u) << "the words are drawn";

    I18N::SetLanguage(t::kFrench);
    EXPECT_EQ("Du texte en deux langues", text->GetContentUtf8());
    Render();
    const std::vector<uint8_t> french = t::Snapshot(*device);
    EXPECT_GT(t::Lit(french), 20u);
    EXPECT_NE(english, french) << "the drawn text changed with the language";

    I18N::SetLanguage(t::kEnglish);
    EXPECT_EQ("Text in two languages", text->GetContentUtf8());
    Render();
    EXPECT_EQ(english, t::Snapshot(*device)) << "back to the English drawing";
    textObject->Deactivate();
    I18N::ResetState();
}

// A rich text group cleared and given a shorter text draws only the shorter text: the pieces it
// takes up where they were show none of the longer text's glyphs, pixel for pixel as a fresh group.
TEST_F(EffectDraw, ARichTextGroupGivenAShorterTextAfterAClearDrawsAsAFreshGroup)
{
    namespace t = texti18n_draw;
    static bool registered = (CreateManagedScriptForClass(VelmoraRuntime::RichTextGroup::StaticClass()), true);
    (void)registered;
    UICore::Text* templ = AddText("", 16);
    textObject->Deactivate();
    auto makeGroup = [&](const char* name) {
        GameObject* go = Place(name, root, 0, 0, 64, 64);
        VelmoraRuntime::FlowLayoutGroup* flow = Add<VelmoraRuntime::FlowLayoutGroup>(go);
        flow->fitWidth = 64;
        VelmoraRuntime::RichTextGroup* group = Add<VelmoraRuntime::RichTextGroup>(go);
        group->m_Template = templ;
        return std::make_pair(go, group);
    };
    auto [reusedObject, reused] = makeGroup("Reused");
    root->Activate();
    reused->AddTextUtf8("WMW MWM\nWMW MWM\nWMW");
    Render();
    const std::vector<uint8_t> longer = t::Snapshot(*device);
    EXPECT_GT(t::Lit(longer), 20u) << "the longer text is drawn";
    const managed::Ref<QuarnEngine::GameObject> first = reused->created.at(0);
    reused->Clear();
    reused->AddTextUtf8("iW\nW");
    ASSERT_GT(reused->created.size(), 0u);
    EXPECT_EQ(reused->created[0], first) << "taken up where it was";
    Render();
    const std::vector<uint8_t> shorter = t::Snapshot(*device);
    EXPECT_GT(t::Lit(shorter), 20u) << "the shorter text is drawn";
    EXPECT_LT(t::Lit(shorter), t::Lit(longer));
    reusedObject->Deactivate();
    auto [freshObject, fresh] = makeGroup("Fresh");
    fresh->AddTextUtf8("iW\nW");
    Render();
    EXPECT_EQ(t::Snapshot(*device), shorter) << "drawn as a fresh group draws the same text";
    freshObject->Deactivate();
}

// Real pixels of the diagnostics component's GUI pass on the headless OpenGL ES device (Mesa,
// a 64 x 64 screen): with the bench open, the window's 0.114 grey and the title bar's 0.215 grey
// at their places in the virtual 1280 x 768 canvas scaled to the screen; with it closed, the
// frame-rate read-out's glyphs only in the top-left corner. GUI y runs down: GUI (x, y) is read
// back at row 63 - y.
#include "tests/engine/graphics/effects/draws/EffectsDrawTestSupport.h"
#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include "engine/graphics/effects/GUITexture.h"
#include "engine/graphics/effects/bindings/EffectsBindings.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/bindings/MeshBindings.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/imgui/ControlIdList.h"
#include "engine/imgui/GUIMaterials.h"
#include "engine/imgui/GUIState.h"
#include "engine/imgui/GUIStyle.h"
#include "engine/imgui/IMGUIManagedHooks.h"
#include "engine/imgui/IMGUIModule.h"
#include "engine/imgui/bindings/IMGUIBindings.h"
#include "engine/imgui/scripting/IMGUIScriptingClasses.h"
#include "engine/player/services/UnusedAssetCollector.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ApiRegistration.h"
#include "engine/text/fonts/Font.h"
#include "engine/text/layout/TextRenderingModule.h"
#include "framework/diagnostics/DiagnosticsEngine.h"
#include "framework/diagnostics/DiagnosticsGUI.h"
#include "framework/diagnostics/DiagnosticsPages.h"
#include "framework/diagnostics/DiagnosticsSystem.h"
#include "framework/scene/TextureFactory.h"
#include "platform/managed/Format.h"
#include "tools/sample/SampleGUIClipShaders.h"

namespace diagnosticsdraw_tests
{
using namespace effectsdraw_support;

class MeshClassEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { RegisterMeshClass(); }
};
::testing::Environment* const gMeshEnvironment = ::testing::AddGlobalTestEnvironment(new MeshClassEnvironment);

struct ClipShaderFile
{
    std::string folder;
    bool ok = false;
    ClipShaderFile()
    {
        char pattern[] = "/tmp/diagclipXXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return;
        folder = pattern;
        ok = samplecontent::WriteSampleGUIClipShaders(folder);
    }
    ~ClipShaderFile()
    {
        unlink((folder + "/" + samplecontent::kSampleGUIClipShadersFile).c_str());
        rmdir(folder.c_str());
    }
};
ClipShaderFile& ClipShaders()
{
    static ClipShaderFile file;
    return file;
}

void StartManagedGUI()
{
    static bool started = [] {
        managed::Initialize("Quarn Domain");
        RegisterIMGUIScriptingCalls();
        RegisterMeshScriptingCalls();
        RegisterEffectsScriptingCalls();
        QuarnEngine::RegisterQuarnEngineApiClasses();
        ScriptingAddLoadedImage(&managed::OpenAssembly("QuarnEngine.dll")->image);
        SetScriptingClassForRuntimeType(TypeStorage::Object.GetRuntimeTypeIndex(), QuarnEngine::RegisterObjectClass());
        SetScriptingClassForRuntimeType(TypeStorage::Texture.GetRuntimeTypeIndex(), QuarnEngine::Texture::StaticClass());
        SetScriptingClassForRuntimeType(TypeStorage::Material.GetRuntimeTypeIndex(), QuarnEngine::Material::StaticClass());
        VelmoraRuntime::RegisterDiagnosticsSystemClass();
        return true;
    }();
    (void)started;
}

struct Screen
{
    static inline managed::Ref<QuarnEngine::GUISkin> skin;
};

class DiagnosticsDrawGLES : public EffectsGLESDraw
{
protected:
    void SetUp() override
    {
        EffectsGLESDraw::SetUp();
        if (device == nullptr || HasFatalFailure())
            return;
        ASSERT_TRUE(ClipShaders().ok);
        for (const samplecontent::SampleShader& s : samplecontent::SampleGUIClipShaders())
        {
            Shader* shader = ReadFrom(ClipShaders().folder + "/" + samplecontent::kSampleGUIClipShadersFile, s.localID);
            ASSERT_NE(shader, nullptr) << s.name;
            ASSERT_TRUE(shader->IsSupported()) << s.name << " " << console.Text();
        }
        InitializeIMGUIModule();
        TextRendering::InitializeTextRenderingModule();
        state = &GetGUIState(0);
        state->enabled = 1;
        StartManagedGUI();
        QuarnEngine::InstallIMGUIManagedHooks();
        QuarnEngine::GUILayoutUtility::screenSizeSource = [] { return QuarnEngine::Vector2{64, 64}; };
        VelmoraRuntime::DiagnosticsEngine& e = VelmoraRuntime::GetDiagnosticsEngine();
        e.screenWidth = [] { return int32_t(kScreenSize); };
        e.screenHeight = [] { return int32_t(kScreenSize); };
        e.time = [] { return 0.0f; }; // the hot-spot pulses are transparent at 0
        e.isDebugBuild = [] { return true; };
        e.profilerSupported = [] { return false; };
        e.systemFacts = [](VelmoraRuntime::DiagnosticsSystemFacts&) {};
        e.skin = [] { return Screen::skin.Get(); };
        Screen::skin = managed::New<QuarnEngine::GUISkin>();
        for (int32_t slot = 0; slot < QuarnEngine::GUISkin::kSlotCount; ++slot)
        {
            Screen::skin->m_Slots[slot] = managed::New<QuarnEngine::GUIStyle>();
            Screen::skin->m_Slots[slot]->set_name(managed::String::NewUTF8(QuarnEngine::GUISkin::kSlotNames[slot]).Get());
        }
        Screen::skin->m_CustomStyles = managed::Array::New(QuarnEngine::GUIStyle::StaticClass(), 0);
        // The GUI takes only a live skin: a native object of the test stands behind it.
        skinNative = Object::Produce(&TypeStorage::Texture2D, 0, kMemBaseObject, kCreateObjectDefault);
        skinNative->Reset();
        Screen::skin->m_CachedPtr = skinNative;
        ::GUIStyle& label = *static_cast<::GUIStyle*>(Screen::skin->get_label()->m_Ptr);
        label.font = DejaVu(12)->GetInstanceID();
        Screen::skin->get_label()->get_normal()->set_textColor(QuarnEngine::Color(1, 1, 1, 1));
        VelmoraRuntime::DiagnosticsGUI::ResetStyles();
        system = managed::New<VelmoraRuntime::DiagnosticsSystem>();
        system->Start();
    }
    void ForgetMaterials() override
    {
        if (device == nullptr)
            return;
        system = nullptr;
        if (Screen::skin)
            Screen::skin->m_CachedPtr = nullptr;
        Screen::skin = nullptr;
        if (skinNative != nullptr)
            DestroyObjectImmediate(skinNative, true);
        skinNative = nullptr;
        VelmoraRuntime::DiagnosticsGUI::ResetStyles();
        VelmoraRuntime::GetDiagnosticsEngine() = VelmoraRuntime::EngineDiagnosticsCalls();
        QuarnEngine::GUILayoutUtility::screenSizeSource = nullptr;
        QuarnEngine::ControlStateCache::Clear();
        GetIMGUIManagedHooks() = IMGUIManagedHooks();
        TextRendering::CleanupTextRenderingModule();
        if (font != nullptr)
        {
            Object* texture = font->GetTextureReference().Dereference();
            DestroyObjectImmediate(font, true);
            if (texture != nullptr)
                DestroyObjectImmediate(texture, true);
        }
        CleanupIMGUIModule();
        ForgetGUITextureMaterials();
    }
    TextRendering::Font* DejaVu(int size)
    {
        font = static_cast<TextRendering::Font*>(Object::Produce(&TypeStorage::Font, 0, kMemBaseObject, kCreateObjectDefault));
        font->Reset();
        font->SetFontSize(size);
        font->Impl().m_ConvertCase = -2;
        Texture2D* texture =
            static_cast<Texture2D*>(Object::Produce(&TypeStorage::Texture2D, 0, kMemBaseObject, kCreateObjectDefault));
        texture->Reset();
        font->SetTexture(PPtr<Texture>(texture));
        font->SetName("Diagnostics Test Font");
        std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_FALSE(bytes.empty());
        font->Impl().m_FontData.assign(bytes.data(), bytes.data() + bytes.size());
        font->Impl().m_FontNames.push_back(core::string("DejaVu Sans"));
        font->PostLoad(kDidLoadFromDisk);
        return font;
    }
    // The component's GUI call in a layout event and then a repaint (display 0); `between` runs
    // after the layout, as a log line arriving mid-pass does.
    void LayoutAndRepaint(const std::function<void()>& between = {})
    {
        for (int32_t type : {8, 7})
        {
            if (type == 7 && between)
                between();
            QuarnEngine::Event::Internal_MakeMasterEventCurrent(0);
            state->currentEvent->type = type;
            state->currentEvent->mousePosition = Vector2f(-100, -100);
            ASSERT_TRUE(PushGUIDisplay(0));
            state->clip.BeginClipFrame(*state);
            BeginBehaviourGUI(*state, &list);
            QuarnEngine::GUIUtility::BeginGUI(0, 4242, 1);
            try
            {
                system->OnGUI();
            }
            catch (const managed::ManagedExceptionThrow& t)
            {
                ADD_FAILURE() << t.exception->GetClass()->name << ": " << managed::Utf8Of(t.exception->m_Message.Get());
            }
            QuarnEngine::GUIUtility::EndGUI(1);
            EndBehaviourGUI(*state);
            state->clip.EndClipFrame(*state);
            PopGUIDisplay();
        }
    }
    void Clear()
    {
        RenderTexture::SetActive(nullptr);
        device->SetViewport(RectInt{0, 0, kScreenSize, kScreenSize});
        const float black[3] = {0, 0, 0};
        ClearActive(black);
    }
    Rgb At(int guiX, int guiY) { return PixelOf(nullptr, guiX, kScreenSize - 1 - guiY); }
    static bool Lit(const Rgb& p) { return p.r + p.g + p.b > 60; }

    managed::Ref<VelmoraRuntime::DiagnosticsSystem> system;
    TextRendering::Font* font = nullptr;
    Object* skinNative = nullptr;
    DisplayGUIState* state = nullptr;
    ControlIdList list;
};

TEST_F(DiagnosticsDrawGLES, TheOpenBenchShowsItsWindowAndTitleBarGreysAtTheirScaledPlaces)
{
    system->benchVisible = true;
    system->genericConfig->tipHotspot = false;
    Clear();
    LayoutAndRepaint();
    EXPECT_TRUE(system->benchVisible);
    // The window is (50, 50, 1180, 668) of 1280 x 768: x 2.5 to 61.5, y 4.2 to 59.8 on 64 x 64.
    const int window = int(0.114f * 255 + 0.5f), title = int(0.215f * 255 + 0.5f);
    ExpectColour(At(0, 30), Rgb{0, 0, 0}, "left of the window");
    ExpectColour(At(63, 30), Rgb{0, 0, 0}, "right of the window");
    ExpectColour(At(30, 61), Rgb{0, 0, 0}, "below the window");
    ExpectColour(At(30, 2), Rgb{0, 0, 0}, "above the window");
    // The title bar is its first row: 22 of the close button plus 5 and 5 of padding (about 2.7
    // pixels from 4.2); below it the window's own grey.
    ExpectColour(At(10, 5), Rgb{title, title, title}, "title bar", 4);
    ExpectColour(At(50, 5), Rgb{title, title, title}, "title bar", 4);
    ExpectColour(At(40, 45), Rgb{window, window, window}, "window background", 4);
    ExpectColour(At(60, 59), Rgb{window, window, window}, "window, bottom right", 4);
}

TEST_F(DiagnosticsDrawGLES, TheFrameRateReadOutIsDrawnOnlyInItsCorner)
{
    // The read-out line is wider than the 64-pixel screen: it wraps and takes at most half the
    // screen's height, so its corner's half shows it and the other half nothing.
    system->genericConfig->tipHotspot = false;
    for (int32_t corner : {1, 4})
    {
        system->fpsConfig->dockAnchor = corner;
        system->fpsConfig->textDirty = true;
        Clear();
        LayoutAndRepaint();
        int top = 0, bottom = 0, left = 0;
        for (int y = 0; y < kScreenSize; ++y)
            for (int x = 0; x < kScreenSize; ++x)
                if (Lit(At(x, y)))
                {
                    (y < 32 ? top : bottom)++;
                    left += x < 16 ? 1 : 0;
                }
        if (corner == 1)
        {
            EXPECT_GT(top, 4) << "glyphs of the read-out";
            EXPECT_EQ(bottom, 0);
            EXPECT_GT(left, 0) << "starting at the left edge";
        }
        else
        {
            EXPECT_GT(bottom, 4);
            EXPECT_EQ(top, 0);
        }
    }
}
// The read-outs' light text on a pale picture (a pale sky, a white panel): it sits on a dark
// backing of its own size, so the rows it uses are dark between its glyphs, and the picture
// outside it is left as it was.
TEST_F(DiagnosticsDrawGLES, TheReadOutsSitOnADarkBackingOverAPalePicture)
{
    system->genericConfig->tipHotspot = false;
    system->genericConfig->dockAnchor = 0;
    system->memoryConfig->dockAnchor = 0;
    system->fpsConfig->dockAnchor = 1;
    system->fpsConfig->textDirty = true;
    RenderTexture::SetActive(nullptr);
    device->SetViewport(RectInt{0, 0, kScreenSize, kScreenSize});
    const float pale[3] = {0.85f, 0.88f, 0.9f};
    ClearActive(pale);
    LayoutAndRepaint();
    int dark = 0, lit = 0, row = 0;
    for (int x = 0; x < kScreenSize; ++x)
    {
        const Rgb p = At(x, 6);
        dark += p.r + p.g + p.b < 3 * 120 ? 1 : 0;
    }
    // The glyphs (in the frame rate's colour, red at 0) stand out of the backing.
    for (int y = 0; y < 14; ++y)
        for (int x = 0; x < kScreenSize; ++x)
        {
            const Rgb p = At(x, y);
            lit += std::max({p.r, p.g, p.b}) > 150 && p.r + p.g + p.b < 3 * 200 ? 1 : 0;
        }
    for (int x = 0; x < kScreenSize; ++x)
        row += Lit(At(x, 40)) ? 1 : 0;
    EXPECT_GT(dark, kScreenSize / 2) << "the backing behind the read-out's line";
    EXPECT_GT(lit, 0) << "the read-out's glyphs on it";
    ExpectColour(At(32, 50), Rgb{217, 224, 230}, "the picture below the read-out", 3);
    EXPECT_EQ(row, kScreenSize) << "the pale picture untouched there";
}

// Two read-outs of the bottom edge in a window too narrow for them side by side (this 64-pixel
// screen: each line is wider than it, so each wraps at its width): one sits above the other, so the dark band they take up
// from the bottom edge is as tall as both, not as one drawn over the other.
TEST_F(DiagnosticsDrawGLES, TwoReadOutsThatDoNotFitSideBySideAreStacked)
{
    system->genericConfig->tipHotspot = false;
    system->genericConfig->dockAnchor = 0;
    const float pale[3] = {0.85f, 0.88f, 0.9f};
    auto darkRows = [&](int32_t memoryCorner) {
        system->fpsConfig->dockAnchor = 3;
        system->memoryConfig->dockAnchor = memoryCorner;
        system->fpsConfig->textDirty = true;
        system->memoryConfig->isDirty = true;
        RenderTexture::SetActive(nullptr);
        device->SetViewport(RectInt{0, 0, kScreenSize, kScreenSize});
        ClearActive(pale);
        LayoutAndRepaint();
        int rows = 0;
        for (int y = kScreenSize - 1; y >= 0; --y)
        {
            int dark = 0;
            for (int x = 0; x < kScreenSize; ++x)
            {
                const Rgb p = At(x, y);
                dark += p.r + p.g + p.b < 3 * 120 ? 1 : 0;
            }
            rows += dark > kScreenSize / 3 ? 1 : 0;
        }
        return rows;
    };
    const int one = darkRows(0);
    const int both = darkRows(4);
    EXPECT_GT(one, 4) << "the frame rate's backing alone";
    EXPECT_GE(both, one + one * 7 / 10) << "one read-out above the other (" << one << " rows for one)";
}

// The bench opened over two read-outs of the bottom edge (stacked in this narrow screen, half its
// height): the window ends above them, so every pixel they show with the bench closed (their
// backing and glyphs, neither the pale picture nor the window's grey) shows with it open too.
TEST_F(DiagnosticsDrawGLES, TheLowerReadOutsStayInSightBelowTheOpenBench)
{
    system->genericConfig->tipHotspot = false;
    system->genericConfig->dockAnchor = 0;
    const int window = int(0.114f * 255 + 0.5f);
    auto readOutPixels = [&](bool bench) {
        system->benchVisible = bench;
        system->fpsConfig->dockAnchor = 3;
        system->memoryConfig->dockAnchor = 4;
        system->fpsConfig->textDirty = true;
        system->memoryConfig->isDirty = true;
        RenderTexture::SetActive(nullptr);
        device->SetViewport(RectInt{0, 0, kScreenSize, kScreenSize});
        const float pale[3] = {0.85f, 0.88f, 0.9f};
        ClearActive(pale);
        LayoutAndRepaint();
        int shown = 0;
        for (int y = kScreenSize / 2; y < kScreenSize; ++y)
            for (int x = 0; x < kScreenSize; ++x)
            {
                const Rgb p = At(x, y);
                const bool isPale = std::abs(p.r - 217) <= 6 && std::abs(p.g - 224) <= 6 && std::abs(p.b - 230) <= 6;
                const bool isWindow = std::abs(p.r - window) <= 6 && std::abs(p.g - window) <= 6 && std::abs(p.b - window) <= 6;
                shown += !isPale && !isWindow ? 1 : 0;
            }
        return shown;
    };
    const int closed = readOutPixels(false);
    const int open = readOutPixels(true);
    EXPECT_TRUE(system->benchVisible);
    EXPECT_GT(closed, kScreenSize) << "the two read-outs' backing and glyphs";
    EXPECT_GE(open, closed - closed / 20) << "the bench over the read-outs (" << closed << " of their pixels shown without it)";
}

// The textures the bench and the read-outs make for themselves and keep (the GUI's statics and
// the log page's icons) are held where the unused-asset collector does not look: a sweep, as a
// scene load runs one, leaves every one of them; a texture made the same way and not kept is
// freed by the same sweep (the sweep did run).
TEST_F(DiagnosticsDrawGLES, TheTexturesTheBenchKeepsSurviveAnUnusedAssetSweep)
{
    using VelmoraRuntime::DiagnosticsGUI;
    using VelmoraRuntime::LogCapture;
    using VelmoraRuntime::TextureFactory;
    managed::Ref<LogCapture> log = managed::New<LogCapture>();
    // The page's start without its engine log subscription (this program has no such call).
    const auto listen = VelmoraRuntime::GetDiagnosticsEngine().listenToLog;
    VelmoraRuntime::GetDiagnosticsEngine().listenToLog = nullptr;
    log->Start();
    VelmoraRuntime::GetDiagnosticsEngine().listenToLog = listen;
    struct Row
    {
        std::string name;
        managed::Ref<QuarnEngine::Texture> texture;
    };
    std::vector<Row> rows = {
        {"cross", managed::Ref<QuarnEngine::Texture>(DiagnosticsGUI::CrossTexture())},
        {"white", managed::Ref<QuarnEngine::Texture>(DiagnosticsGUI::WhiteTexture())},
        {"grey 0.3", managed::Ref<QuarnEngine::Texture>(DiagnosticsGUI::GreyTexture(0.3f))},
        {"grey 0.75", managed::Ref<QuarnEngine::Texture>(DiagnosticsGUI::GreyTexture(0.75f))},
    };
    managed::Array* corners = DiagnosticsGUI::CornerTextures();
    ASSERT_NE(corners, nullptr);
    for (int64_t i = 0; i < int64_t(corners->GetLength()); ++i)
        rows.push_back({"corner " + std::to_string(i),
                        managed::Ref<QuarnEngine::Texture>(static_cast<QuarnEngine::Texture*>(corners->GetRef(i)))});
    for (int i = 0; i < 3; ++i)
        rows.push_back({"log icon " + std::to_string(i), log->icons[i]});
    std::vector<int32_t> ids;
    for (const Row& row : rows)
    {
        ASSERT_TRUE(row.texture) << row.name;
        ::Object* native = static_cast<::Object*>(row.texture->m_CachedPtr);
        ASSERT_NE(native, nullptr) << row.name;
        ids.push_back(native->GetInstanceID());
    }
    // The sweep is kept to what the test made: every other object of the program (the fixture's
    // shaders, fonts and stand-ins) is flagged kept meanwhile.
    std::vector<std::pair<::Object*, uint32_t>> others;
    {
        ObjectArray all(kMemTempAlloc);
        FindObjectsOfType(TypeOf<::Object>(), all, false);
        for (::Object* o : all)
            if (std::find(ids.begin(), ids.end(), o->GetInstanceID()) == ids.end())
            {
                others.push_back({o, o->GetHideFlags()});
                o->SetHideFlags(o->GetHideFlags() | 32u);
            }
    }
    ::Texture2D* loose = TextureFactory::CreateSolid(0.5f);
    ASSERT_NE(loose, nullptr);
    const int32_t looseID = loose->GetInstanceID();

    CollectUnusedAssets(true);
    for (const auto& other : others)
        other.first->SetHideFlags(other.second);
    EXPECT_EQ(FindObjectInInstanceIDMap(looseID), nullptr) << "the sweep frees a texture nothing keeps";
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_NE(FindObjectInInstanceIDMap(ids[i]), nullptr) << rows[i].name << " was freed by the sweep";
}

} // namespace diagnosticsdraw_tests
namespace diagnosticsdraw_tests
{
// The read-outs on a picture of a window's shape (a render texture of `Wide` pixels standing for
// the screen): a 12-point line is some 14 pixels, the texts fit side by side.
struct Wide
{
    static inline int w = 320, h = 96;
    static inline float markWidth = 0, markHeight = 0;
};
class DiagnosticsDrawWide : public DiagnosticsDrawGLES
{
protected:
    void SetUp() override
    {
        DiagnosticsDrawGLES::SetUp();
        if (device == nullptr || HasFatalFailure())
            return;
        target = MakeTexture(64, false, false);
        Resize(320, 96);
        VelmoraRuntime::DiagnosticsEngine& e = VelmoraRuntime::GetDiagnosticsEngine();
        e.screenWidth = [] { return int32_t(Wide::w); };
        e.screenHeight = [] { return int32_t(Wide::h); };
        QuarnEngine::GUILayoutUtility::screenSizeSource = [] {
            return QuarnEngine::Vector2{float(Wide::w), float(Wide::h)};
        };
        e.profilerSupported = [] { return true; };
        e.totalAllocated = [] { return int64_t(28) << 20; };
        e.totalReserved = [] { return int64_t(33) << 20; };
        e.scriptHeapUsed = [] { return int64_t(3) << 20; };
        e.scriptHeapSize = [] { return int64_t(4) << 20; };
        Wide::markWidth = Wide::markHeight = 0;
        e.lowerRightMark = [](float& w, float& h) { w = Wide::markWidth, h = Wide::markHeight; };
        system->genericConfig->tipHotspot = false;
        system->genericConfig->dockAnchor = 0;
    }
    // The read-outs at their corners over a pale picture, read back top row first.
    void Draw(int32_t fpsCorner, int32_t memoryCorner)
    {
        system->fpsConfig->dockAnchor = fpsCorner;
        system->memoryConfig->dockAnchor = memoryCorner;
        system->fpsConfig->textDirty = true;
        system->memoryConfig->isDirty = true;
        RenderTexture::SetActive(target);
        device->SetViewport(RectInt{0, 0, Wide::w, Wide::h});
        const float pale[3] = {0.85f, 0.88f, 0.9f};
        ClearActive(pale);
        LayoutAndRepaint();
        RenderTexture::SetActive(target);
        std::vector<uint8_t> rgba(size_t(Wide::w * Wide::h * 4));
        ASSERT_TRUE(device->CaptureScreenshot(0, 0, Wide::w, Wide::h, rgba.data()));
        pixels.assign(size_t(Wide::w * Wide::h), Rgb{});
        for (int y = 0; y < Wide::h; ++y)
            for (int x = 0; x < Wide::w; ++x)
            {
                const uint8_t* p = &rgba[size_t(((Wide::h - 1 - y) * Wide::w + x) * 4)];
                pixels[size_t(y * Wide::w + x)] = Rgb{p[0], p[1], p[2]};
            }
    }
    void Resize(int w, int h)
    {
        Wide::w = w, Wide::h = h;
        RenderTexture::SetActive(nullptr);
        target->Release();
        target->SetWidth(w);
        target->SetHeight(h);
        ASSERT_TRUE(target->Create());
    }
    const Rgb& Px(int x, int y) const { return pixels[size_t(y * Wide::w + x)]; }
    static bool Dark(const Rgb& p) { return p.r + p.g + p.b < 3 * 120; }
    // Rows (top-down) of columns x0..x1 holding at least one pixel that `is`.
    template <typename F> std::vector<int> Rows(int x0, int x1, F is, int least = 1) const
    {
        std::vector<int> rows;
        for (int y = 0; y < Wide::h; ++y)
        {
            int n = 0;
            for (int x = x0; x < x1; ++x)
                n += is(Px(x, y)) ? 1 : 0;
            if (n >= least)
                rows.push_back(y);
        }
        return rows;
    }
    // Runs of consecutive rows: the text's lines.
    static int Runs(const std::vector<int>& rows)
    {
        int runs = 0;
        for (size_t i = 0; i < rows.size(); ++i)
            runs += i == 0 || rows[i] != rows[i - 1] + 1 ? 1 : 0;
        return runs;
    }
    RenderTexture* target = nullptr;
    std::vector<Rgb> pixels;
};

// A read-out's backing is as tall as its lines, no empty line below them: the frame rate's one
// line at the bottom edge leaves the rows above a line's height alone (a caption sits there), and
// the memory read-out's two lines are two, one under the other.
TEST_F(DiagnosticsDrawWide, AReadOutsBackingIsAsTallAsItsLinesAndTheLinesAreApart)
{
    Draw(3, 0);
    if (HasFatalFailure())
        return;
    auto dark = [](const Rgb& p) { return DiagnosticsDrawWide::Dark(p); };
    auto red = [](const Rgb& p) { return p.r > 150 && p.g < 120; };
    const std::vector<int> band = Rows(0, 40, dark, 30), ink = Rows(0, 200, red);
    ASSERT_FALSE(band.empty()) << "no backing at the lower left";
    ASSERT_FALSE(ink.empty()) << "no glyphs of the frame rate";
    EXPECT_EQ(band.back(), Wide::h - 1) << "the backing along the bottom edge";
    EXPECT_LE(int(band.size()), 17) << "one 12-point line's backing, rows " << band.front() << " to " << band.back();
    EXPECT_GE(ink.back(), Wide::h - 8) << "the glyphs on the bottom line, not a line above it";
    EXPECT_EQ(Runs(ink), 1);

    system->memoryConfig->dockScriptHeap = true;
    Draw(0, 4);
    if (HasFatalFailure())
        return;
    auto light = [](const Rgb& p) { return p.r > 170 && p.g > 170 && p.b > 170 && p.r + p.g + p.b > 3 * 170; };
    // Light ink only on the backing: the pale picture itself is as light, so rows are counted
    // where the backing is (columns dark at the read-out's left end).
    const std::vector<int> memoryBand = Rows(Wide::w - 40, Wide::w, dark, 10);
    ASSERT_FALSE(memoryBand.empty()) << "no backing at the lower right";
    std::vector<int> lines;
    for (int y : Rows(Wide::w - 120, Wide::w, light))
        if (y >= memoryBand.front())
            lines.push_back(y);
    EXPECT_EQ(memoryBand.back(), Wide::h - 1);
    EXPECT_LE(int(memoryBand.size()), 32) << "two lines' backing, rows " << memoryBand.front() << " to " << memoryBand.back();
    EXPECT_EQ(Runs(lines), 2) << "'Total' and 'Script heap' one under the other, ink rows " << lines.size();
    ASSERT_FALSE(lines.empty());
    EXPECT_GE(lines.back(), Wide::h - 8) << "the last line on the bottom edge";
}

// The engine's own mark along the lower right edge (a debug build's watermark, drawn over every
// frame): the lower right read-out, backing and glyphs, ends left of it, on the bottom line; with
// no mark it reaches the edge.
TEST_F(DiagnosticsDrawWide, TheLowerRightReadOutEndsLeftOfTheEnginesMark)
{
    auto dark = [](const Rgb& p) { return DiagnosticsDrawWide::Dark(p); };
    system->memoryConfig->dockScriptHeap = false; // one line, as the showcase docks it
    for (float mark : {0.0f, 49.0f})
    {
        Wide::markWidth = mark;
        Wide::markHeight = 15;
        Draw(3, 4);
        if (HasFatalFailure())
            return;
        int rightmost = -1;
        for (int y = Wide::h - 14; y < Wide::h; ++y)
            for (int x = 0; x < Wide::w; ++x)
                if (dark(Px(x, y)))
                    rightmost = std::max(rightmost, x);
        const int expected = Wide::w - 1 - int(mark);
        EXPECT_NEAR(rightmost, expected, 1) << "the backing's right end, mark " << mark;
        const std::vector<int> band = Rows(Wide::w - 40 - int(mark), Wide::w - int(mark), dark, 10);
        ASSERT_FALSE(band.empty()) << "mark " << mark;
        EXPECT_EQ(band.back(), Wide::h - 1) << "on the bottom edge, mark " << mark;
        EXPECT_LE(int(band.size()), 17) << "one line, mark " << mark;
    }
}

// A read-out wider than the window wraps inside it, in every corner: it shows as many of its
// glyphs' pixels as on a window wide enough for its one line (a line cut at the window's edge
// loses a third of them), on more than one line, and its backing takes at most half the height.
TEST_F(DiagnosticsDrawWide, AReadOutWiderThanTheWindowWrapsInsideItInEachCorner)
{
    auto red = [](const Rgb& p) { return p.r > 150 && p.g < 120; };
    auto count = [&] {
        int n = 0;
        for (const Rgb& p : pixels)
            n += red(p) ? 1 : 0;
        return n;
    };
    for (int32_t corner : {1, 2, 3, 4})
    {
        Resize(400, 120);
        Draw(corner, 0);
        if (HasFatalFailure())
            return;
        const int whole = count();
        ASSERT_GT(whole, 50) << "the frame rate's glyphs, corner " << corner;
        EXPECT_EQ(Runs(Rows(0, Wide::w, red)), 1) << "one line on the wide window, corner " << corner;
        Resize(150, 120);
        Draw(corner, 0);
        if (HasFatalFailure())
            return;
        const int narrow = count();
        EXPECT_NEAR(narrow, whole, whole / 10) << "every glyph inside the 150-pixel window, corner " << corner;
        EXPECT_GE(Runs(Rows(0, Wide::w, red)), 2) << "wrapped, corner " << corner;
        int darkRows = 0;
        for (int y = 0; y < Wide::h; ++y)
        {
            int n = 0;
            for (int x = 0; x < Wide::w; ++x)
                n += DiagnosticsDrawWide::Dark(Px(x, y)) ? 1 : 0;
            darkRows += n > Wide::w / 2 ? 1 : 0;
        }
        EXPECT_GT(darkRows, 20) << "the backing of the wrapped lines, corner " << corner;
        EXPECT_LE(darkRows, Wide::h / 2) << "at most half the window, corner " << corner;
    }
}
TEST_F(DiagnosticsDrawGLES, TheLogPageAsksForTheRowsItLaidOutWhenEntriesComeOrGoMidPass)
{
    system->benchVisible = true;
    system->genericConfig->tipHotspot = false;
    system->bench.selected = 3; // the log page
    VelmoraRuntime::LogCapture& log = *system->logConfig;
    log.maxShown = 5;
    const struct
    {
        const char* what;
        int entriesBefore;
        std::function<void(VelmoraRuntime::LogCapture&)> between;
    } rows[] = {
        {"an entry logged between layout and repaint", 2, [](VelmoraRuntime::LogCapture& l) { l.Append(3, u"late", u""); }},
        {"three logged with the page full", 5,
         [](VelmoraRuntime::LogCapture& l) {
             for (int i = 0; i < 3; ++i)
                 l.Append(2, u"late", u"");
         }},
        {"the first entry of an empty page", 0, [](VelmoraRuntime::LogCapture& l) { l.Append(0, u"late", u""); }},
        {"the page cleared", 4, [](VelmoraRuntime::LogCapture& l) { l.entries.clear(); }},
    };
    for (const auto& row : rows)
    {
        log.entries.clear();
        for (int i = 0; i < row.entriesBefore; ++i)
            log.Append(3, u"entry " + std::u16string(1, char16_t(u'0' + i)), u"");
        console.Clear();
        LayoutAndRepaint([&] { row.between(log); });
        EXPECT_EQ(console.Text().find("Getting control"), std::string::npos) << row.what << ": " << console.Text();
        // The next pass lays out and shows what is there now.
        console.Clear();
        LayoutAndRepaint();
        EXPECT_EQ(log.laidOutRows, std::min(log.entries.size(), size_t(5))) << row.what;
        EXPECT_EQ(console.Text().find("Getting control"), std::string::npos) << row.what << ": " << console.Text();
    }
}
} // namespace diagnosticsdraw_tests

// Real pixels of the native GUI on the headless OpenGL ES device (Mesa): a style with a red
// normal and a green hover background drawn inside a pushed clip (20, 20, 40, 40) shows red only
// inside the clip and the clear colour outside, and green once a queued pointer move lies over
// it; a label in a dynamic font puts glyph pixels only inside its clip; a text cursor bar and a
// one-line selection land where the cursor queries say. Through the managed GUI classes: a button
// in its normal, hover and held states and a click counted once, a toggle off and on, a box and
// a label, and a 2:1 texture cropped or fitted into a square. GUI y runs down: GUI (x, y) is read back
// at row 63 - y.
#include "tests/engine/graphics/effects/draws/EffectsDrawTestSupport.h"

#include <fstream>
#include <iterator>
#include "engine/graphics/effects/GUITexture.h"
#include "engine/graphics/textures/BuiltinTextures.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/imgui/ControlIdList.h"
#include "engine/imgui/GUIMaterials.h"
#include "engine/imgui/GUIState.h"
#include "engine/imgui/GUIStyle.h"
#include "engine/imgui/IMGUIModule.h"
#include "engine/text/fonts/Font.h"
#include "engine/text/layout/TextRenderingModule.h"
#include "tools/sample/SampleGUIClipShaders.h"
#include "engine/graphics/effects/bindings/EffectsBindings.h"
#include "engine/graphics/mesh/bindings/MeshBindings.h"
#include "engine/imgui/IMGUIManagedHooks.h"
#include "engine/imgui/bindings/IMGUIBindings.h"
#include "engine/imgui/scripting/IMGUIScriptingClasses.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/ApiRegistration.h"
#include "platform/managed/Runtime.h"

namespace guidrawgles_tests
{
using namespace effectsdraw_support;

// The text module's generated meshes need the mesh class, registered before the shader object
// tests' environment numbers the classes (this environment is added first).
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
        char pattern[] = "/tmp/guiclipXXXXXX";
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

GUIContentRecord Text(const char* ascii)
{
    GUIContentRecord c;
    for (const char* p = ascii; *p; ++p)
        c.text.push_back(uint16_t(*p));
    return c;
}

class GUIDrawGLES : public EffectsGLESDraw
{
protected:
    void SetUp() override
    {
        EffectsGLESDraw::SetUp();
        if (device == nullptr)
            return;
        ASSERT_TRUE(ClipShaders().ok);
        for (const samplecontent::SampleShader& s : samplecontent::SampleGUIClipShaders())
        {
            Shader* shader = ReadClipShader(s.localID);
            ASSERT_NE(shader, nullptr) << s.name;
            ASSERT_TRUE(shader->IsSupported()) << s.name << " " << console.Text();
        }
        InitializeIMGUIModule();
        TextRendering::InitializeTextRenderingModule();
        red = SolidTexture(255, 0, 0);
        green = SolidTexture(0, 255, 0);
        state = &GetGUIState(0);
    }
    void ForgetMaterials() override
    {
        if (device == nullptr)
            return;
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
    Shader* ReadClipShader(long long localID)
    {
        return ReadFrom(ClipShaders().folder + "/" + samplecontent::kSampleGUIClipShadersFile, localID);
    }
    Texture2D* SolidTexture(uint8_t r, uint8_t g, uint8_t b)
    {
        Texture2D* t =
            static_cast<Texture2D*>(Object::Produce(&TypeStorage::Texture2D, 0, kMemBaseObject, kCreateObjectDefault));
        t->Reset();
        made.push_back(t);
        EXPECT_TRUE(t->InitTexture(4, 4, kTexFormatRGBA32, 0, 1, 1, 0));
        uint8_t* p = t->GetImageData()->pixels;
        for (int i = 0; i < 16; ++i)
        {
            p[4 * i] = r;
            p[4 * i + 1] = g;
            p[4 * i + 2] = b;
            p[4 * i + 3] = 255;
        }
        t->UpdateImageDataDontTouchMipmap();
        return t;
    }
    TextRendering::Font* DejaVu(int size)
    {
        font = static_cast<TextRendering::Font*>(
            Object::Produce(&TypeStorage::Font, 0, kMemBaseObject, kCreateObjectDefault));
        font->Reset();
        font->SetFontSize(size);
        font->Impl().m_ConvertCase = -2;
        Texture2D* texture =
            static_cast<Texture2D*>(Object::Produce(&TypeStorage::Texture2D, 0, kMemBaseObject, kCreateObjectDefault));
        texture->Reset();
        font->SetTexture(PPtr<Texture>(texture));
        font->SetName("GUI Test Font");
        std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_FALSE(bytes.empty());
        font->Impl().m_FontData.assign(bytes.data(), bytes.data() + bytes.size());
        font->Impl().m_FontNames.push_back(core::string("DejaVu Sans"));
        font->PostLoad(kDidLoadFromDisk);
        return font;
    }
    // One behaviour's GUI call of a repaint at the pointer position: the clip frame, a clip
    // pushed at (20, 20, 40, 40), the body, the pops.
    template <typename Body>
    void Repaint(const Vector2f& pointer, Body&& body)
    {
        GUIEventRecord e(0);
        e.type = 7;
        e.mousePosition = pointer;
        *state->currentEvent = e;
        ASSERT_TRUE(PushGUIDisplay(0));
        state->clip.BeginClipFrame(*state);
        BeginBehaviourGUI(*state, &list);
        Vector2f scroll(0, 0);
        state->clip.Push(*state, Rectf(20, 20, 40, 40), scroll, Vector2f(0, 0), false);
        body();
        state->clip.Pop(*state);
        EndBehaviourGUI(*state);
        state->clip.EndClipFrame(*state);
        PopGUIDisplay();
    }
    void Clear()
    {
        RenderTexture::SetActive(nullptr);
        device->SetViewport(RectInt{0, 0, kScreenSize, kScreenSize});
        ClearActive(black);
    }
    Rgb At(int guiX, int guiY) { return PixelOf(nullptr, guiX, kScreenSize - 1 - guiY); }

    const float black[3] = {0, 0, 0};
    Texture2D* red = nullptr;
    Texture2D* green = nullptr;
    TextRendering::Font* font = nullptr;
    DisplayGUIState* state = nullptr;
    ControlIdList list;
};

TEST_F(GUIDrawGLES, StyleBackgroundIsClippedAndTurnsToHoverAfterAQueuedPointerMove)
{
    GUIStyle style;
    style.states[kGUIStateNormal].background = red->GetInstanceID();
    style.states[kGUIStateHover].background = green->GetInstanceID();
    // Local (-10, -10, 60, 60): absolute (10, 10) to (70, 70), larger than the clip on every side.
    const Rectf box(-10, -10, 60, 60);
    Clear();
    Repaint(Vector2f(2, 2), [&] { style.DrawControl(*state, box, GUIContentRecord(), 1, false); });
    const Rgb redPixel{255, 0, 0}, greenPixel{0, 255, 0}, clear{0, 0, 0};
    ExpectColour(At(30, 30), redPixel, "inside the clip");
    ExpectColour(At(21, 58), redPixel, "inside near the clip's corner", 8);
    ExpectColour(At(15, 30), clear, "left of the clip");
    ExpectColour(At(30, 15), clear, "above the clip");
    ExpectColour(At(62, 30), clear, "right of the clip");
    ExpectColour(At(30, 62), clear, "below the clip");
    // A queued pointer move over the box becomes the display's last event; the repaint then
    // draws the hover state.
    GetGUIEventQueue().Push([] {
        GUIEventRecord move(0);
        move.type = 2;
        move.mousePosition = Vector2f(40, 40);
        return move;
    }());
    ProcessQueuedInput();
    const Vector2f pointer = GetGUIDispatcher()->lastEvent[0].mousePosition;
    EXPECT_FLOAT_EQ(pointer.x, 40.0f);
    Clear();
    Repaint(pointer, [&] { style.DrawControl(*state, box, GUIContentRecord(), 1, false); });
    ExpectColour(At(30, 30), greenPixel, "hovered");
    ExpectColour(At(15, 30), clear, "still clipped");
    EXPECT_EQ(state->mouseUsed, 1);
}

TEST_F(GUIDrawGLES, LabelGlyphsLandOnlyInsideTheClip)
{
    GUIStyle style;
    style.font = DejaVu(24)->GetInstanceID();
    style.states[kGUIStateNormal].textColor = ColorRGBAf(1, 1, 1, 1);
    const GUIContentRecord hello = Text("HHH");
    // The label starts at absolute (10, 10): its first glyphs straddle the clip's corner.
    Clear();
    Repaint(Vector2f(0, 0), [&] { DoLabel(*state, Rectf(-10, -10, 100, 40), hello, style); });
    int inside = 0, outside = 0;
    for (int y = 0; y < kScreenSize; ++y)
        for (int x = 0; x < kScreenSize; ++x)
        {
            const Rgb p = At(x, y);
            if (p.r < 96)
                continue;
            const bool in = x >= 20 && x < 60 && y >= 20 && y < 60;
            (in ? inside : outside) += 1;
        }
    EXPECT_GT(inside, 20) << "glyph pixels inside the clip";
    EXPECT_EQ(outside, 0) << "glyph pixels outside the clip";
    // Without the clip the same label also covers pixels left of and above it.
    Clear();
    GUIEventRecord e(0);
    e.type = 7;
    *state->currentEvent = e;
    ASSERT_TRUE(PushGUIDisplay(0));
    state->clip.BeginClipFrame(*state);
    BeginBehaviourGUI(*state, &list);
    DoLabel(*state, Rectf(10, 10, 100, 40), hello, style);
    EndBehaviourGUI(*state);
    state->clip.EndClipFrame(*state);
    PopGUIDisplay();
    int unclippedOutside = 0;
    for (int y = 0; y < kScreenSize; ++y)
        for (int x = 0; x < kScreenSize; ++x)
            if (At(x, y).r >= 96 && !(x >= 20 && x < 60 && y >= 20 && y < 60))
                ++unclippedOutside;
    EXPECT_GT(unclippedOutside, 0);
}

TEST_F(GUIDrawGLES, CursorBarAndSelectionDrawWhereTheQueriesSay)
{
    // Bars are the white texture; this is the only test of the program that draws one.
    InitializeBuiltinTextures();
    ASSERT_NE(GetWhiteTexture(), nullptr);
    GUIStyle style;
    style.font = DejaVu(16)->GetInstanceID();
    style.states[kGUIStateNormal].textColor = ColorRGBAf(0, 0, 0, 0);
    const GUIContentRecord text = Text("abcd");
    Clear();
    Vector2f p(0, 0);
    Repaint(Vector2f(0, 0), [&] {
        p = style.CursorPixelPosition(Rectf(0, 0, 40, 20), text, 2);
        style.DrawWithTextSelection(*state, Rectf(0, 0, 40, 20), text, 2, 2, ColorRGBAf(0, 0, 1, 1),
                                    ColorRGBAf(1, 0, 0, 1), false, false, false, true, false);
    });
    const int barX = int(20 + p.x), barY = int(20 + p.y + 3);
    ExpectColour(At(barX, barY), Rgb{0, 0, 255}, "the cursor bar", 8);
    ExpectColour(At(barX + 3, barY), Rgb{0, 0, 0}, "beside the bar");
    Clear();
    Vector2f q(0, 0);
    Repaint(Vector2f(0, 0), [&] {
        q = style.CursorPixelPosition(Rectf(0, 0, 40, 20), text, 3);
        style.DrawWithTextSelection(*state, Rectf(0, 0, 40, 20), text, 1, 3, ColorRGBAf(0, 0, 1, 1),
                                    ColorRGBAf(1, 0, 0, 1), false, false, false, true, false);
    });
    const Vector2f p1 = style.CursorPixelPosition(Rectf(0, 0, 40, 20), text, 1);
    ExpectColour(At(int(20 + (p1.x + q.x) / 2), barY), Rgb{255, 0, 0}, "inside the selection", 8);
    ExpectColour(At(int(20 + q.x + 4), barY), Rgb{0, 0, 0}, "right of the selection");
    // With the GUI disabled neither bar nor selection is drawn.
    Clear();
    Repaint(Vector2f(0, 0), [&] {
        state->enabled = 0;
        style.DrawWithTextSelection(*state, Rectf(0, 0, 40, 20), text, 2, 2, ColorRGBAf(0, 0, 1, 1),
                                    ColorRGBAf(1, 0, 0, 1), false, false, false, true, false);
    });
    ExpectColour(At(barX, barY), Rgb{0, 0, 0}, "disabled: no bar");
}

// ---- The managed GUI classes on the same device: the scripting runtime with the engine API,
// the GUI's internal calls and the texture drawing call.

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
        return true;
    }();
    (void)started;
}

class ManagedGUIDrawGLES : public GUIDrawGLES
{
protected:
    void SetUp() override
    {
        GUIDrawGLES::SetUp();
        if (device == nullptr || HasFatalFailure())
            return;
        StartManagedGUI();
        QuarnEngine::InstallIMGUIManagedHooks();
        blue = SolidTexture(0, 0, 255);
    }
    void ForgetMaterials() override
    {
        style = nullptr;
        GetIMGUIManagedHooks() = IMGUIManagedHooks();
        GUIDrawGLES::ForgetMaterials();
    }
    QuarnEngine::Texture* Managed(Texture2D* texture)
    {
        return static_cast<QuarnEngine::Texture*>(
            static_cast<QuarnEngine::Object*>(static_cast<managed::Object*>(GetScriptingWrapperForObject(texture))));
    }
    // One GUI pass of display 0 through the managed begin and end, its event the master event.
    template <typename Body>
    void Pass(int32_t type, const Vector2f& pointer, Body&& body)
    {
        QuarnEngine::Event::Internal_MakeMasterEventCurrent(0);
        state->currentEvent->type = type;
        state->currentEvent->mousePosition = pointer;
        ASSERT_TRUE(PushGUIDisplay(0));
        state->clip.BeginClipFrame(*state);
        BeginBehaviourGUI(*state, &list);
        QuarnEngine::GUIUtility::BeginGUI(0, 0, 0);
        body();
        QuarnEngine::GUIUtility::EndGUI(0);
        EndBehaviourGUI(*state);
        state->clip.EndClipFrame(*state);
        PopGUIDisplay();
    }
    // A style whose normal, hover, active, on-normal and on-hover backgrounds are the textures.
    void MakeStyle(Texture2D* normal, Texture2D* hover, Texture2D* active, Texture2D* on, Texture2D* onHover)
    {
        style = managed::New<QuarnEngine::GUIStyle>();
        style->get_normal()->set_background(Managed(normal));
        style->get_hover()->set_background(Managed(hover));
        style->get_active()->set_background(Managed(active));
        style->get_onNormal()->set_background(Managed(on));
        style->GetState(QuarnEngine::GUIStyle::kOnHover)->set_background(Managed(onHover));
    }
    Texture2D* TwoToOne()
    {
        Texture2D* t =
            static_cast<Texture2D*>(Object::Produce(&TypeStorage::Texture2D, 0, kMemBaseObject, kCreateObjectDefault));
        t->Reset();
        made.push_back(t);
        EXPECT_TRUE(t->InitTexture(8, 4, kTexFormatRGBA32, 0, 1, 1, 0));
        uint8_t* p = t->GetImageData()->pixels;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x)
            {
                uint8_t* px = p + 4 * (y * 8 + x);
                px[0] = x < 4 ? 255 : 0;
                px[1] = 0;
                px[2] = x < 4 ? 0 : 255;
                px[3] = 255;
            }
        t->UpdateImageDataDontTouchMipmap();
        return t;
    }
    Texture2D* blue = nullptr;
    managed::Ref<QuarnEngine::GUIStyle> style;
    const Rgb redPixel{255, 0, 0}, greenPixel{0, 255, 0}, bluePixel{0, 0, 255}, clear{0, 0, 0};
};

TEST_F(ManagedGUIDrawGLES, ButtonShowsNormalHoverAndActiveAndAClickReturnsTrueOnce)
{
    Texture2D* yellow = SolidTexture(255, 255, 0);
    MakeStyle(red, green, blue, yellow, yellow);
    const QuarnEngine::Rect button(10, 10, 20, 20);
    managed::Ref<managed::String> ok = managed::String::NewUTF8("");
    auto draw = [&] { QuarnEngine::GUI::Button(button, QuarnEngine::GUIContent::Temp(ok.Get()), style.Get()); };
    Clear();
    Pass(7, Vector2f(50, 50), draw);
    ExpectColour(At(20, 20), redPixel, "normal");
    ExpectColour(At(40, 20), clear, "outside the button");
    // A queued pointer move over the button: the repaint at the display's last pointer hovers.
    GUIEventRecord move(0);
    move.type = 2;
    move.mousePosition = Vector2f(15, 15);
    GetGUIEventQueue().Push(move);
    ProcessQueuedInput();
    const Vector2f pointer = GetGUIDispatcher()->lastEvent[0].mousePosition;
    Clear();
    Pass(7, pointer, draw);
    ExpectColour(At(20, 20), greenPixel, "hovered");
    // Press: hot, drawn active; release inside: pressed exactly once.
    bool pressed = true;
    Pass(0, pointer, [&] { pressed = QuarnEngine::GUI::Button(button, QuarnEngine::GUIContent::none(), style.Get()); });
    EXPECT_FALSE(pressed);
    EXPECT_NE(QuarnEngine::GUIUtility::get_hotControl(), 0);
    Clear();
    Pass(7, pointer, draw);
    ExpectColour(At(20, 20), bluePixel, "held down");
    int presses = 0;
    for (int i = 0; i < 2; ++i)
        Pass(1, pointer, [&] {
            presses += QuarnEngine::GUI::Button(button, QuarnEngine::GUIContent::none(), style.Get()) ? 1 : 0;
        });
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(QuarnEngine::GUIUtility::get_hotControl(), 0);
}

TEST_F(ManagedGUIDrawGLES, ToggleDrawsItsOffAndOnStatesAndFlipsOnAClick)
{
    Texture2D* yellow = SolidTexture(255, 255, 0);
    MakeStyle(red, red, red, green, green);
    bool value = false;
    const QuarnEngine::Rect toggle(30, 30, 16, 16);
    auto run = [&](int32_t type, const Vector2f& p) {
        Pass(type, p, [&] { value = QuarnEngine::GUI::Toggle(toggle, value, QuarnEngine::GUIContent::none(), style.Get()); });
    };
    Clear();
    run(7, Vector2f(0, 0));
    ExpectColour(At(38, 38), redPixel, "off");
    run(0, Vector2f(35, 35));
    run(1, Vector2f(35, 35));
    EXPECT_TRUE(value);
    Clear();
    run(7, Vector2f(0, 0));
    ExpectColour(At(38, 38), greenPixel, "on");
    ExpectColour(At(20, 20), clear, "outside");
    (void)yellow;
}

TEST_F(ManagedGUIDrawGLES, BoxAndLabelDrawInTheirRectangles)
{
    MakeStyle(blue, blue, blue, blue, blue);
    managed::Ref<QuarnEngine::GUIStyle> label = managed::New<QuarnEngine::GUIStyle>();
    ::GUIStyle& native = *static_cast<::GUIStyle*>(label->m_Ptr);
    native.font = DejaVu(20)->GetInstanceID();
    label->get_normal()->set_textColor(QuarnEngine::Color(1, 1, 1, 1));
    managed::Ref<managed::String> text = managed::String::NewUTF8("HHH");
    Clear();
    Pass(7, Vector2f(0, 0), [&] {
        QuarnEngine::GUI::Box(QuarnEngine::Rect(4, 4, 20, 12), QuarnEngine::GUIContent::none(), style.Get());
        QuarnEngine::GUI::Label(QuarnEngine::Rect(4, 30, 60, 30), text.Get(), label.Get());
    });
    ExpectColour(At(14, 10), bluePixel, "inside the box");
    ExpectColour(At(30, 10), clear, "right of the box");
    int inside = 0, outside = 0;
    for (int y = 0; y < kScreenSize; ++y)
        for (int x = 0; x < kScreenSize; ++x)
        {
            const Rgb p = At(x, y);
            if (p.r < 96 || p.b > 200)
                continue;
            (x >= 4 && x < 64 && y >= 30 && y < 60 ? inside : outside) += 1;
        }
    EXPECT_GT(inside, 20) << "glyph pixels of the label";
    EXPECT_EQ(outside, 0);
}

TEST_F(ManagedGUIDrawGLES, TextureOfTwoToOneIsCroppedOrFittedIntoASquare)
{
    QuarnEngine::Texture* image = Managed(TwoToOne());
    ASSERT_NE(image, nullptr);
    const QuarnEngine::Rect square(10, 10, 40, 40);
    Clear();
    Pass(7, Vector2f(0, 0), [&] { QuarnEngine::GUI::DrawTexture(square, image, 1); });
    ExpectColour(At(22, 30), redPixel, "scale and crop: left of the middle", 8);
    ExpectColour(At(38, 30), bluePixel, "scale and crop: right of the middle", 8);
    ExpectColour(At(22, 12), redPixel, "scale and crop fills the square", 8);
    Clear();
    Pass(7, Vector2f(0, 0), [&] { QuarnEngine::GUI::DrawTexture(square, image, 2); });
    ExpectColour(At(14, 30), redPixel, "scale to fit: left", 8);
    ExpectColour(At(46, 30), bluePixel, "scale to fit: right", 8);
    ExpectColour(At(30, 14), clear, "scale to fit: top quarter clear");
    ExpectColour(At(30, 46), clear, "scale to fit: bottom quarter clear");
    // Outside the repaint nothing is drawn.
    Clear();
    Pass(0, Vector2f(0, 0), [&] { QuarnEngine::GUI::DrawTexture(square, image, 0); });
    ExpectColour(At(30, 30), clear, "not a repaint");
}} // namespace guidrawgles_tests

namespace guidrawgles_tests
{
TEST_F(ManagedGUIDrawGLES, DraggingASliderThumbMovesItByTheDraggedDistance)
{
    // A trough without a background and a red thumb 10 wide over 0..100 in 110 units: one unit
    // per value, so the thumb's left edge sits at 10 + value.
    managed::Ref<QuarnEngine::GUIStyle> trough = managed::New<QuarnEngine::GUIStyle>();
    MakeStyle(red, red, red, red, red);
    style->set_fixedWidth(10);
    float value = 20;
    const QuarnEngine::Rect position(10, 10, 110, 20);
    auto run = [&](int32_t type, const Vector2f& p) {
        Pass(type, p, [&] { value = QuarnEngine::GUI::HorizontalSlider(position, value, 0, 100, trough.Get(), style.Get()); });
    };
    Clear();
    run(7, Vector2f(0, 0));
    ExpectColour(At(35, 20), redPixel, "the thumb at 30..40");
    ExpectColour(At(60, 20), clear, "trough beyond the thumb");
    run(0, Vector2f(35, 20));
    run(3, Vector2f(60, 20));
    run(1, Vector2f(60, 20));
    EXPECT_FLOAT_EQ(value, 45.0f);
    Clear();
    run(7, Vector2f(0, 0));
    ExpectColour(At(60, 20), redPixel, "moved 25 to 55..65");
    ExpectColour(At(35, 20), clear, "no longer at its old place");
}
TEST_F(ManagedGUIDrawGLES, AScrollViewClipsItsColumnAndAWheelStepShowsLaterBoxes)
{
    // A 20 x 40 view over an 80-unit column of 10-unit boxes: red, green, blue, red, ...
    Texture2D* colours[3] = {red, green, blue};
    managed::Ref<QuarnEngine::GUIStyle> boxes[3];
    for (int i = 0; i < 3; ++i)
    {
        boxes[i] = managed::New<QuarnEngine::GUIStyle>();
        boxes[i]->get_normal()->set_background(Managed(colours[i]));
    }
    QuarnEngine::Vector2 scroll{0, 0};
    QuarnEngine::GUIStyle* none = QuarnEngine::GUIStyle::none();
    auto view = [&] {
        scroll = QuarnEngine::GUI::BeginScrollView(QuarnEngine::Rect(0, 0, 20, 40), scroll, QuarnEngine::Rect(0, 0, 20, 80),
                                                   false, false, none, none, none);
        for (int i = 0; i < 8; ++i)
            QuarnEngine::GUI::Box(QuarnEngine::Rect(0, float(i * 10), 20, 10), QuarnEngine::GUIContent::none(), boxes[i % 3].Get());
        QuarnEngine::GUI::EndScrollView(true);
    };
    Clear();
    Pass(7, Vector2f(0, 0), view);
    ExpectColour(At(10, 5), redPixel, "first box");
    ExpectColour(At(10, 15), greenPixel, "second box");
    ExpectColour(At(10, 35), redPixel, "fourth box");
    ExpectColour(At(10, 50), clear, "below the view: clipped");
    // A wheel step of one line scrolls by 20 units; the next pass applies it.
    state->currentEvent->delta = Vector2f(0, 1);
    Pass(6, Vector2f(10, 20), view);
    state->currentEvent->delta = Vector2f(0, 0);
    Clear();
    Pass(7, Vector2f(0, 0), view);
    EXPECT_EQ(scroll.y, 20.0f);
    ExpectColour(At(10, 5), bluePixel, "content y 25: the third box");
    ExpectColour(At(10, 15), redPixel, "content y 35: the fourth box");
    ExpectColour(At(10, 50), clear, "still clipped");
    // Wheeling far past the end stops at the column's end less the view.
    state->currentEvent->delta = Vector2f(0, 50);
    Pass(6, Vector2f(10, 20), view);
    state->currentEvent->delta = Vector2f(0, 0);
    Pass(7, Vector2f(0, 0), view);
    EXPECT_EQ(scroll.y, 40.0f);
}
} // namespace guidrawgles_tests

// ---- Text fields on the desktop protocol: the caret bar and the selection of a focused
// multi-line field after typed keys, and password fields drawn as mask glyphs only.
#include "engine/imgui/scripting/GUILayoutControls.h"
#include "engine/imgui/scripting/TextFieldEditor.h"
#include "engine/ui/input/InputFieldServices.h"
#include "platform/managed/Format.h"

namespace guidrawgles_tests
{
int32_t DesktopPlatformCode()
{
    return 2;
}
// The input method's composition string as the tests set it (empty but in the one test that
// types through it).
const char*& PendingComposition()
{
    static const char* text = "";
    return text;
}
managed::String* LayoutComposition()
{
    static managed::Ref<managed::String> kept;
    kept = managed::String::NewUTF8(PendingComposition());
    return kept.Get();
}
// The cursor's flash clock (the field's cursor does not flash: any time will do).
float FixedRealtime()
{
    return 1.0f;
}

class TextFieldDrawGLES : public ManagedGUIDrawGLES
{
protected:
    void SetUp() override
    {
        ManagedGUIDrawGLES::SetUp();
        if (device == nullptr || HasFatalFailure())
            return;
        UICore::GetInputFieldServices().platformCode = &DesktopPlatformCode;
        if (managed::FindInternalCall("QuarnEngine.Time::get_realtimeSinceStartup") == nullptr)
            managed::RegisterTypedInternalCall("QuarnEngine.Time::get_realtimeSinceStartup", &FixedRealtime);
        // Fresh built-in textures on this test's device (the caret and selection bars are white).
        ResetBuiltinTexturesForTests();
        InitializeBuiltinTextures();
        state->enabled = 1; // an earlier test may leave the GUI disabled
        skin = managed::New<QuarnEngine::GUISkin>();
        skin->m_Settings->m_CursorColor = QuarnEngine::Color(0, 0, 1, 1);
        skin->m_Settings->m_SelectionColor = QuarnEngine::Color(1, 0, 0, 1);
        skin->m_Settings->m_CursorFlashSpeed = 0;
        skin->MakeCurrent();
        field = managed::New<QuarnEngine::GUIStyle>();
        ::GUIStyle& native = *static_cast<::GUIStyle*>(field->m_Ptr);
        native.font = DejaVu(16)->GetInstanceID();
        QuarnEngine::GUIUtility::set_keyboardControl(0);
        QuarnEngine::GUIUtility::set_hotControl(0);
    }
    void TearDown() override
    {
        UICore::GetInputFieldServices().platformCode = nullptr;
        QuarnEngine::ControlStateCache::Clear();
        QuarnEngine::GUIUtility::set_keyboardControl(0);
        QuarnEngine::GUIUtility::set_hotControl(0);
        QuarnEngine::TextFieldEditor::ResetKeyMap();
        if (device != nullptr)
            ResetBuiltinTexturesForTests();
        ManagedGUIDrawGLES::TearDown();
    }
    void ForgetMaterials() override
    {
        field = nullptr;
        skin = nullptr;
        content = nullptr;
        ManagedGUIDrawGLES::ForgetMaterials();
    }
    void TextColour(const QuarnEngine::Color& c)
    {
        for (int32_t s = 0; s < 8; ++s)
            field->GetState(s)->set_textColor(c);
    }
    // One event through the field 5001 at `rect`.
    void Field(int32_t type, const Vector2f& pointer, char16_t character = 0, uint16_t keyCode = 0,
               int32_t modifiers = 0, bool multiline = true, managed::String* secure = nullptr)
    {
        Pass(type, pointer, [&] {
            state->currentEvent->character = character;
            state->currentEvent->keyCode = keyCode;
            state->currentEvent->modifiers = modifiers;
            state->currentEvent->clickCount = 1;
            QuarnEngine::GUI::TextFieldCore(rect, 5001, content.Get(), multiline, -1, field.Get(), secure, u'#');
        });
    }
    QuarnEngine::TextFieldEditor* Editor()
    {
        return static_cast<QuarnEngine::TextFieldEditor*>(
            QuarnEngine::GUIUtility::GetControlState(QuarnEngine::TextFieldEditor::StaticClass(), 5001));
    }
    std::vector<Rgb> Screen()
    {
        std::vector<Rgb> out;
        for (int y = 0; y < kScreenSize; ++y)
            for (int x = 0; x < kScreenSize; ++x)
                out.push_back(At(x, y));
        return out;
    }
    static int Differing(const std::vector<Rgb>& a, const std::vector<Rgb>& b)
    {
        int n = 0;
        for (size_t i = 0; i < a.size(); ++i)
            if (std::abs(a[i].r - b[i].r) > 24 || std::abs(a[i].g - b[i].g) > 24 || std::abs(a[i].b - b[i].b) > 24)
                ++n;
        return n;
    }
    const QuarnEngine::Rect rect = QuarnEngine::Rect(4, 4, 56, 40);
    managed::Ref<QuarnEngine::GUISkin> skin;
    managed::Ref<QuarnEngine::GUIStyle> field;
    managed::Ref<QuarnEngine::GUIContent> content;
};

TEST_F(TextFieldDrawGLES, FocusedFieldShowsAOneUnitCaretAfterTypedKeysAndTheSelectionOverAWord)
{
    TextColour(QuarnEngine::Color(0, 0, 0, 0));
    content = managed::New<QuarnEngine::GUIContent>(managed::String::NewUTF8("").Get());
    Field(0, Vector2f(10, 10));
    ASSERT_EQ(QuarnEngine::GUIUtility::get_keyboardControl(), 5001);
    for (char16_t c : std::u16string(u"ab cd"))
        Field(4, Vector2f(10, 10), c, uint16_t(c));
    EXPECT_EQ(managed::Utf8Of(content->get_text().Get()), "ab cd");
    ASSERT_EQ(Editor()->get_caretIndex(), 5);
    Clear();
    Field(7, Vector2f(0, 0));
    const QuarnEngine::Vector2 caret = Editor()->caretPixel;
    const int barX = int(rect.m_XMin + caret.x), barY = int(rect.m_YMin + caret.y + 6);
    ExpectColour(At(barX, barY), Rgb{0, 0, 255}, "the caret bar", 8);
    ExpectColour(At(barX + 2, barY), Rgb{0, 0, 0}, "right of a one-unit bar");
    ExpectColour(At(barX - 2, barY), Rgb{0, 0, 0}, "left of a one-unit bar");
    // Shift-control-left selects back to the previous word end: "cd".
    Field(4, Vector2f(0, 0), 0, 276, 1 | 2 | 0x40);
    ASSERT_EQ(Editor()->get_caretIndex(), 3);
    ASSERT_EQ(Editor()->get_anchorIndex(), 5);
    Clear();
    Field(7, Vector2f(0, 0));
    const QuarnEngine::Rect local(0, 0, rect.m_Width, rect.m_Height);
    const QuarnEngine::Vector2 from = field->GetCursorPixelPosition(local, content.Get(), 3);
    const QuarnEngine::Vector2 to = field->GetCursorPixelPosition(local, content.Get(), 5);
    ExpectColour(At(int(rect.m_XMin + (from.x + to.x) / 2), barY), Rgb{255, 0, 0}, "the selection colour over the word", 8);
    ExpectColour(At(int(rect.m_XMin + to.x + 4), barY), Rgb{0, 0, 0}, "right of the selection");
    ExpectColour(At(int(rect.m_XMin + from.x - 4), barY), Rgb{0, 0, 0}, "left of the selection");
}

TEST_F(TextFieldDrawGLES, PasswordFieldsDrawMaskGlyphsOnlyFocusedOrNot)
{
    TextColour(QuarnEngine::Color(1, 1, 1, 1));
    skin->m_Settings->m_CursorColor = QuarnEngine::Color(0, 0, 0, 0);
    skin->m_Settings->m_SelectionColor = QuarnEngine::Color(0, 0, 0, 0);
    managed::Ref<managed::String> mask = managed::String::NewUTF8("####");
    managed::Ref<managed::String> clearText = managed::String::NewUTF8("HiHi");
    // What a label of the mask text and of the clear text look like in the same style.
    Clear();
    Pass(7, Vector2f(0, 0), [&] { QuarnEngine::GUI::Label(rect, mask.Get(), field.Get()); });
    const std::vector<Rgb> masked = Screen();
    Clear();
    Pass(7, Vector2f(0, 0), [&] { QuarnEngine::GUI::Label(rect, clearText.Get(), field.Get()); });
    const std::vector<Rgb> shown = Screen();
    ASSERT_GT(Differing(masked, shown), 20) << "the two texts draw differently";
    // Unfocused: the style draws the mask.
    content = managed::New<QuarnEngine::GUIContent>(clearText.Get());
    Clear();
    Field(7, Vector2f(0, 0), 0, 0, 0, false, clearText.Get());
    EXPECT_EQ(Differing(Screen(), masked), 0) << "unfocused password field";
    EXPECT_EQ(managed::Utf8Of(content->get_text().Get()), "HiHi") << "the text itself is unchanged";
    // Focused: the editor draws the mask too; editing works on the real text.
    Field(0, Vector2f(10, 10), 0, 0, 0, false, clearText.Get());
    ASSERT_EQ(QuarnEngine::GUIUtility::get_keyboardControl(), 5001);
    Clear();
    Field(7, Vector2f(0, 0), 0, 0, 0, false, clearText.Get());
    EXPECT_EQ(Differing(Screen(), masked), 0) << "focused password field";
    EXPECT_EQ(managed::Utf8Of(Editor()->get_text().Get()), "HiHi");
}

TEST_F(TextFieldDrawGLES, ScrollKeepsTheCaretVisibleAndPullsLeftoverScrollBack)
{
    managed::Ref<QuarnEngine::TextFieldEditor> e = managed::New<QuarnEngine::TextFieldEditor>();
    e->style = field;
    // A long single line in a 40-wide field with the caret at its end scrolls right to show it.
    e->set_text(managed::String::NewUTF8("abcdefghijklmnopqrstuvwxyz").Get());
    e->set_caretIndex(26);
    e->set_position(QuarnEngine::Rect(0, 0, 40, 20));
    EXPECT_GT(e->scroll.x, 0.0f);
    EXPECT_FLOAT_EQ(e->scroll.x, e->caretPixel.x - 40) << "the caret at the right edge";
    EXPECT_FALSE(e->revealCaret);
    // An equal rectangle does not recompute the scroll.
    e->scroll.x = 3;
    e->set_position(QuarnEngine::Rect(0, 0, 40, 20));
    EXPECT_EQ(e->scroll.x, 3.0f);
    // Content narrower than the field keeps scroll.x at 0 even when the caret must be shown.
    e->set_text(managed::String::NewUTF8("ab").Get());
    e->revealCaret = true;
    e->UpdateScroll();
    EXPECT_EQ(e->scroll.x, 0.0f);
    // A vertical scroll left over from longer content is pulled back so the content's bottom
    // meets the field's bottom; content shorter than the field never scrolls.
    managed::Ref<managed::String> lines = managed::String::NewUTF8("1\n2\n3\n4\n5\n6");
    e->multiLine = true;
    e->set_text(lines.Get());
    const float contentHeight = field->CalcHeight(e->content.Get(), 40);
    ASSERT_GT(contentHeight, 40.0f);
    e->scroll.y = contentHeight + 50;
    e->set_position(QuarnEngine::Rect(0, 0, 40, 40));
    EXPECT_FLOAT_EQ(e->scroll.y, contentHeight - 40);
    e->set_text(managed::String::NewUTF8("1").Get());
    e->scroll.y = 30;
    e->UpdateScroll();
    EXPECT_EQ(e->scroll.y, 0.0f);
}

TEST_F(TextFieldDrawGLES, PastedAndTypedCharactersWithoutAGlyphAreDropped)
{
    TextColour(QuarnEngine::Color(1, 1, 1, 1));
    content = managed::New<QuarnEngine::GUIContent>(managed::String::NewUTF8("").Get());
    Field(0, Vector2f(10, 10), 0, 0, 0, false);
    ASSERT_EQ(QuarnEngine::GUIUtility::get_keyboardControl(), 5001);
    // A dynamic font shows no control character (below the blank).
    const std::u16string pasted = u"a\u0007b\u001B\r\nc";
    QuarnEngine::GUIUtility::set_systemCopyBuffer(managed::String::NewUTF16(pasted.data(), int32_t(pasted.size())).Get());
    Field(4, Vector2f(0, 0), 0, uint16_t('v'), 2, false);
    EXPECT_EQ(managed::Utf8Of(content->get_text().Get()), "ab c") << "flattened, glyph-less characters dropped";
    Field(4, Vector2f(0, 0), u'\u0001', 0, 0, false);
    EXPECT_EQ(managed::Utf8Of(content->get_text().Get()), "ab c") << "a typed character without a glyph";
    Field(4, Vector2f(0, 0), u'd', uint16_t('d'), 0, false);
    EXPECT_EQ(managed::Utf8Of(content->get_text().Get()), "ab cd");
}

TEST_F(TextFieldDrawGLES, AFocusedLayoutTextFieldIsSizedWithThePendingCompositionButReturnsTheText)
{
    if (managed::FindInternalCall("QuarnEngine.Input::get_compositionString") == nullptr)
        managed::RegisterTypedInternalCall("QuarnEngine.Input::get_compositionString", &LayoutComposition);
    PendingComposition() = "ka";
    managed::Ref<managed::String> text = managed::String::NewUTF8("abc");
    managed::Ref<QuarnEngine::GUIContent> measure = managed::New<QuarnEngine::GUIContent>(text.Get());
    const float plain = field->CalcSize(measure.Get()).x;
    measure->set_text(managed::String::NewUTF8("abcka").Get());
    const float typed = field->CalcSize(measure.Get()).x;
    ASSERT_GT(typed, plain);
    struct Run
    {
        bool focused;
        float wantWidth;
    };
    for (const Run r : {Run{false, plain}, Run{true, typed}})
    {
        float width = -1;
        std::string returned;
        Pass(8, Vector2f(0, 0), [&] {
            QuarnEngine::GUILayoutUtility::Begin(7300);
            // The field's id is the next keyboard-focus id of this pass.
            const int32_t next = QuarnEngine::GUIUtility::GetControlID(1) + 1;
            QuarnEngine::GUIUtility::set_keyboardControl(r.focused ? next : 0);
            returned = managed::Utf8Of(QuarnEngine::GUILayout::DoTextField(text.Get(), -1, false, field.Get(), nullptr).Get());
            width = QuarnEngine::GUILayoutUtility::current()->topLevel->entries.back()->minWidth;
        });
        EXPECT_EQ(width, r.wantWidth) << (r.focused ? "focused" : "unfocused");
        EXPECT_EQ(returned, "abc") << (r.focused ? "focused" : "unfocused");
    }
    PendingComposition() = "";
}
} // namespace guidrawgles_tests

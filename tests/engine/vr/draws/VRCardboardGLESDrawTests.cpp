// The built-in cardboard device over the SDK stand-in (libquarngvr.so, linked here so that the
// integration class's dlopen finds it) on the headless OpenGL ES device: the eye textures take
// the swap chain's images as their storage through the device's eye-surface answer, both eyes
// drawn into them reach the window through the SDK's distortion at the frame's submit (one
// colour per eye in its half, the outer corners black) and the engine keeps its own target, the
// three images cycle with the frames, and an eye
// texture the engine releases leaves the SDK's image alive.
#include <filesystem>
#include <fstream>
#include <memory>

#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/camera/CameraRendering.h"
#include "engine/graphics/device/opengles/GLIncludesGLES.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/settings/PlayerSettings.h"
#include "engine/startup/FrameRendering.h"
#include "engine/graphics/device/opengles/RenderSurfaceGLES.h"
#include "engine/vr/cardboard/CardboardDevice.h"
#include "platform/gvr/GvrStandIn.h"
#include "platform/pal/Folders.h"
#include "tests/engine/vr/draws/VRStereoGLESFixture.h"

namespace vrcardboardglesdraw_tests
{
using namespace vrstereoglesdraw_tests;

const char kViewer[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>ViewerVendor</key><string>Quarn Optics</string>
<key>ViewerModel</key><string>Draw Test</string>
<key>MaxRenderTargetWidth</key><integer>64</integer>
<key>MaxRenderTargetHeight</key><integer>32</integer>
<key>DistortionK1</key><real>0.3</real>
<key>DistortionK2</key><real>0.1</real>
</dict></plist>)";

class CardboardGLESDraw : public VRStereoGLESDraw
{
protected:
    void SetUp() override
    {
        VRStereoGLESDraw::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        bundle = std::filesystem::temp_directory_path() / ("cardboard-draw-" + std::to_string(getpid()));
        std::filesystem::create_directories(bundle);
        std::ofstream(bundle / "Cardboard.plist") << kViewer;
        pal::FolderOptions options;
        options.bundle = bundle.string();
        folders.reset(new pal::ConfiguredFolders(options));
        pal::SetFolders(folders.get());
        InstallVRGraphicsHooks();
        InstallDefaultVRIntegrationClass();
        QuarnGvrSetTargetFramebuffer(kQuarnGvrBoundFramebuffer);
    }
    void BeforeDeviceRelease() override
    {
        VRStereoGLESDraw::BeforeDeviceRelease();
        SetIVRDevice(nullptr);
    }
    void TearDown() override
    {
        VRStereoGLESDraw::TearDown();
        pal::SetFolders(nullptr);
        std::error_code error;
        std::filesystem::remove_all(bundle, error);
    }
    void StartCardboard()
    {
        definition = MakeCardboardDescriptor();
        vr = QUARN_NEW(VRDevice, kMemVR)(&definition);
        SetIVRDevice(vr);
        ASSERT_TRUE(vr->Initialize(true));
        vr->CreateVRWindow();
        ASSERT_TRUE(vr->IsActive());
    }
    // One frame: both eyes of the frame's buffer filled with their colours.
    void Frame(const float left[3], const float right[3])
    {
        vr->BeforeRendering();
        VREyeTextureSet* set = vr->GetEyeTextureSet();
        ASSERT_NE(set, nullptr);
        ASSERT_NE(set->current, nullptr);
        Fill(set->current->texture[0], 0, left);
        Fill(set->current->texture[1], 0, right);
        RenderTexture::SetActive(nullptr);
        vr->EndOfFrame();
        vr->AfterPresent();
    }
    uint32_t GLName(RenderTexture* texture)
    {
        const GLTextureGLES* record = texture != nullptr ? FindGLTexture(texture->GetTextureID()) : nullptr;
        return record != nullptr ? record->name : 0;
    }
    uint32_t ColorAttachmentOf(int32_t framebuffer)
    {
        GLint previous = 0, name = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
        glBindFramebuffer(GL_FRAMEBUFFER, GLuint(framebuffer));
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                              &name);
        glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
        return uint32_t(name);
    }
    std::filesystem::path bundle;
    std::unique_ptr<pal::ConfiguredFolders> folders;
};

const float kGreen[3] = {0.0f, 1.0f, false};
const std::vector<int> kGreenPixel = {0, 255, 0};

TEST_F(CardboardGLESDraw, BothEyesReachTheWindowThroughTheSwapChainAndTheDistortion)
{
    StartCardboard();
    // The first frame's device event gives the eye size of the viewer: the set is rebuilt for
    // it at the next frame; from then on the size holds.
    Frame(kBlue, kBlue);
    Frame(kBlue, kBlue);
    VREyeTextureSet* set = vr->GetEyeTextureSet();
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->buffers.size(), size_t(kCardboardSwapChainImages));
    EXPECT_EQ(set->eyeWidth, 32u);
    EXPECT_EQ(set->eyeHeight, 32u);
    // Each eye texture's storage is the colour image of a swap-chain framebuffer, one image per
    // buffer.
    const CardboardState state = GetCardboardState();
    for (uint32_t b = 0; b < kCardboardSwapChainImages; ++b)
    {
        ASSERT_NE(set->buffers[b].texture[0], nullptr);
        ASSERT_NE(set->buffers[b].texture[1], nullptr);
        EXPECT_TRUE(set->buffers[b].texture[0]->IsCreated());
        EXPECT_NE(state.framebuffers[b], 0);
        EXPECT_EQ(GLName(set->buffers[b].texture[0]), ColorAttachmentOf(state.framebuffers[b])) << "buffer " << b;
        EXPECT_NE(GLName(set->buffers[b].texture[0]), GLName(set->buffers[b].texture[1]));
        for (uint32_t o = 0; o < b; ++o)
            EXPECT_NE(GLName(set->buffers[b].texture[0]), GLName(set->buffers[o].texture[0]));
    }

    // Each frame's submit shows that frame's eyes: four frames go round the three images, each
    // showing its own colours.
    const float* colours[4][2] = {{kRed, kGreen}, {kGreen, kRed}, {kRed, kBlue}, {kBlue, kGreen}};
    const std::vector<int> pixels[4][2] = {
        {kRedPixel, kGreenPixel}, {kGreenPixel, kRedPixel}, {kRedPixel, kBluePixel}, {kBluePixel, kGreenPixel}};
    std::vector<RenderTexture*> drawn;
    for (int f = 0; f < 4; ++f)
    {
        Frame(colours[f][0], colours[f][1]);
        drawn.push_back(vr->GetEyeTextureSet()->current->texture[0]);
        const std::string frame = "frame " + std::to_string(f);
        ExpectColour(PixelOf(nullptr, 0, kWidth / 4, kHeight / 2), pixels[f][0], frame + " left eye");
        ExpectColour(PixelOf(nullptr, 0, kWidth * 3 / 4, kHeight / 2), pixels[f][1], frame + " right eye");
        // The barrel distortion leaves the outer corners of each half black.
        ExpectColour(PixelOf(nullptr, 0, 0, 0), kBlackPixel, frame + " left half's corner");
        ExpectColour(PixelOf(nullptr, 0, kWidth - 1, kHeight - 1), kBlackPixel, frame + " right half's corner");
    }
    EXPECT_NE(drawn[0], drawn[1]);
    EXPECT_NE(drawn[1], drawn[2]);
    EXPECT_EQ(drawn[0], drawn[3]);
    // The submit binds the window for the SDK and gives the engine its own target back: a clear
    // after the frame's end lands in the texture that was active.
    vr->BeforeRendering();
    RenderTexture* active = vr->GetEyeTextureSet()->current->texture[0];
    RenderTexture::SetActive(active);
    vr->EndOfFrame();
    EXPECT_EQ(gles->GetActiveRenderColorSurface(0), active->GetColorSurface());
    const float yellow[4] = {1.0f, 1.0f, 0.0f, true};
    gles->Clear(7, yellow, 1.0f, 0);
    ExpectColour(PixelOf(active, 0, 2, 2), {255, 255, 0}, "the engine's target after the submit");
    vr->AfterPresent();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_FALSE(log.Contains("OPENGL"));
    EXPECT_FALSE(log.Contains("Framebuffer"));

    // An eye texture the engine releases gives its image back to the SDK, which still owns it.
    RenderTexture* texture = vr->GetEyeTextureSet()->buffers[0].texture[0];
    const uint32_t name = GLName(texture);
    ASSERT_NE(name, 0u);
    texture->Release();
    EXPECT_EQ(glIsTexture(name), GLboolean(GL_TRUE));
}

namespace overlay_frame
{
// The window's size, which overlay passes take as their viewport.
int32_t g_Width = 0, g_Height = 0;
class SizedScreen : public ScreenManager
{
public:
    int32_t GetWidth() override { return g_Width; }
    int32_t GetHeight() override { return g_Height; }
};
ScreenManager* MakeSizedScreen()
{
    return QUARN_NEW(SizedScreen, kMemDefault)();
}
GfxDeviceGLES* g_Gles = nullptr;
// The display's cameras as the player renders them: the camera manager's on-screen list, where a
// stereo camera takes its stereo path through its stack.
void RenderDisplayCameras(int32_t display)
{
    GetCameraManager().RenderCameras(display, nullptr);
}
// A screen-space overlay as the canvas pass draws one: the window's size as the viewport, a
// pixel projection, a black band over the window's top 4 rows.
void DrawOverlayBand(int32_t)
{
    g_Gles->SetViewport(RectInt{0, 0, g_Width, g_Height});
    Matrix4x4f ortho, identity;
    ortho.SetOrtho(0.0f, float(g_Width), 0.0f, float(g_Height), -1.0f, 1.0f);
    identity.SetIdentity();
    g_Gles->SetProjectionMatrix(ortho);
    g_Gles->SetViewMatrix(identity);
    g_Gles->SetWorldMatrix(identity);
    Shader* clear = GetClearShader();
    ShaderKit::RuntimeShader* runtime = clear != nullptr ? clear->GetRuntimeShader() : nullptr;
    ShaderKit::SubShader* sub = runtime != nullptr ? runtime->GetActiveSubShader() : nullptr;
    if (sub == nullptr || sub->GetPassCount() <= 7)
        return;
    ShaderPassContext context;
    const int32_t channels = sub->GetPass(7)->ApplyPass(0, nullptr, context, nullptr, 7, nullptr, nullptr);
    const float top = float(g_Height), bottom = float(g_Height - 4), right = float(g_Width);
    g_Gles->ImmediateBegin(kPrimitiveTriangles, uint32_t(channels));
    g_Gles->ImmediateColor(0.0f, 0.0f, 0.0f, 0.0f);
    const float corners[6][2] = {{0, bottom}, {right, bottom}, {right, top}, {0, bottom}, {right, top}, {0, top}};
    for (const auto& c : corners)
        g_Gles->ImmediateVertex(c[0], c[1], 0.0f);
    g_Gles->ImmediateEnd();
}
} // namespace overlay_frame

// A frame of the player with the cardboard device, a game's VR camera (no target texture) and a
// screen-space overlay, at windows smaller than the eye textures (32 x 32 here) and larger: the
// camera manager renders the camera's eyes, then the display's overlay pass runs. The overlay
// lands on the window's back buffer at every size, over its whole width, and neither eye texture
// holds any of it (before, the pass drew into the texture the stereo render left active, the right
// eye's, where a window below the eye's height put its band; a taller one put it nowhere).
TEST_F(CardboardGLESDraw, TheOverlayPassDrawsOnTheWindowAndIntoNeitherEyeAtEverySize)
{
    namespace o = overlay_frame;
    Shader* clear = Read(samplecontent::kSampleClearShaderLocalID, samplecontent::kSampleBuiltinResourcesFile);
    ASSERT_NE(clear, nullptr);
    SetClearShaderForTesting(clear);
    StartCardboard();
    Frame(kBlue, kBlue);
    Frame(kBlue, kBlue);
    ASSERT_EQ(vr->GetEyeTextureSet()->eyeHeight, 32u);
    // A game's VR camera: no target texture, both eyes, a green background.
    InstallCameraRendering();
    GameObject* go = CreateGameObjectWithComponents("stereo camera", "Transform", "Camera", nullptr);
    Camera& camera = *go->QueryComponent<Camera>();
    camera.SetStereoTargetEye(3);
    camera.SetClearFlags(kCameraClearSolidColor);
    camera.SetBackgroundColor(ColorRGBAf(0.0f, 1.0f, 0.0f, 1.0f));
    go->Activate();
    GetCameraManager().ApplyPendingCameraChanges();
    o::g_Gles = gles;
    const FrameRenderingHooks savedFrame = GetFrameRenderingHooks();
    FrameRenderingHooks frame;
    frame.renderDisplayCameras = &o::RenderDisplayCameras;
    frame.setBackBufferActive = [] { RenderTexture::SetActive(nullptr); };
    SetFrameRenderingHooks(frame);
    SetPlayerLoopDisplaySlot(kCanvasRenderDisplay, &o::DrawOverlayBand);
    struct Size
    {
        int32_t width, height;
    };
    for (const Size size : {Size{32, 16}, Size{40, 24}, Size{64, 48}})
    {
        const std::string where = std::to_string(size.width) + " x " + std::to_string(size.height);
        SCOPED_TRACE(where);
        o::g_Width = size.width;
        o::g_Height = size.height;
        DestroyScreenManager();
        GetScreenManagerHooks().createPlatformScreenManager = &o::MakeSizedScreen;
        CreateScreenManager();
        headlessgles::DestroyBackBuffer(*gles, backBuffer);
        backBuffer = headlessgles::CreateBackBuffer(*gles, size.width, size.height);
        RenderTexture::SetActive(nullptr);
        const float blue[4] = {0.0f, 0.0f, 1.0f, true};
        gles->Clear(7, blue, 1.0f, 0);

        vr->BeforeRendering();
        PlayerRenderFrame(false);
        VREyeTextureSet* set = vr->GetEyeTextureSet();
        ASSERT_NE(set->current, nullptr);
        int overlaid[2] = {0, 0};
        for (int eye = 0; eye < 2; ++eye)
        {
            RenderTexture* t = set->current->texture[eye];
            RenderTexture::SetActive(t);
            std::vector<uint8_t> pixels(size_t(t->GetWidth() * t->GetHeight() * 4));
            ASSERT_TRUE(gles->CaptureScreenshot(0, 0, t->GetWidth(), t->GetHeight(), pixels.data()));
            for (size_t i = 0; i < pixels.size(); i += 4)
                overlaid[eye] += pixels[i + 1] < 128 ? 1 : 0;
        }
        EXPECT_EQ(overlaid[0], 0) << "overlay pixels in the left eye";
        EXPECT_EQ(overlaid[1], 0) << "overlay pixels in the right eye";
        for (int x : {0, size.width / 2, size.width - 1})
        {
            ExpectColour(PixelOf(nullptr, 0, x, size.height - 1), kBlackPixel, "the window's top row");
            ExpectColour(PixelOf(nullptr, 0, x, size.height - 5), kBluePixel, "the window below the band");
        }
        RenderTexture::SetActive(nullptr);
        vr->EndOfFrame();
        vr->AfterPresent();
    }
    SetPlayerLoopDisplaySlot(kCanvasRenderDisplay, nullptr);
    SetFrameRenderingHooks(savedFrame);
    DestroyObjectImmediate(go, true);
    UninstallCameraRendering();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

namespace overlay_layouts
{
int32_t g_Form = 0;
const float kWhiteRgb[3] = {1.0f, 1.0f, true};
} // namespace overlay_layouts

// The same frame on the scripted device in each eye layout (the eyes in two textures, in the two
// halves of one, in the two slices of an array), at a window below the eyes' height: the overlay
// lands on the window and in no eye texture's pixel, whichever texture the last eye drew into.
TEST_F(VRStereoGLESDraw, TheOverlayPassAfterAStereoCameraDrawsOnTheWindowInEveryEyeLayout)
{
    namespace o = overlay_frame;
    struct Case
    {
        const char* name;
        int layout;
        int32_t form; // the single-pass form the graphics capabilities report
    };
    const Case cases[] = {{"separate", kVREyeLayoutSeparate, 0},
                          {"double-wide", kVREyeLayoutDoubleWide, 1},
                          {"array", kVREyeLayoutArray, 2}};
    Shader* clear = Read(samplecontent::kSampleClearShaderLocalID, samplecontent::kSampleBuiltinResourcesFile);
    ASSERT_NE(clear, nullptr);
    SetClearShaderForTesting(clear);
    PlayerSettings* player = QUARN_NEW(PlayerSettings, kMemDefault)(kMemDefault);
    player->m_StereoRenderingPath = 1;
    SetManagerPtr(kPlayerSettingsSlot, player);
    InstallCameraRendering();
    o::g_Gles = gles;
    o::g_Width = kWidth;
    o::g_Height = kHeight;
    const FrameRenderingHooks savedFrame = GetFrameRenderingHooks();
    FrameRenderingHooks frame;
    frame.renderDisplayCameras = &o::RenderDisplayCameras;
    frame.setBackBufferActive = [] { RenderTexture::SetActive(nullptr); };
    SetFrameRenderingHooks(frame);
    SetPlayerLoopDisplaySlot(kCanvasRenderDisplay, &o::DrawOverlayBand);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        scriptedvr::State& s = scriptedvr::GetState();
        s.bufferCount = 1;
        s.eyeWidth = 32;
        s.eyeHeight = 32;
        s.layouts = uint32_t(c.layout);
        s.textureFlags = kVRTextureFlagNoDoubleWideAlignment;
        overlay_layouts::g_Form = c.form;
        VRStereoCaps caps;
        caps.singlePassForm = [] { return overlay_layouts::g_Form; };
        SetVRStereoCaps(caps);
        GameObject* go = CreateGameObjectWithComponents("stereo camera", "Transform", "Camera", nullptr);
        Camera& camera = *go->QueryComponent<Camera>();
        camera.SetStereoTargetEye(3);
        camera.SetClearFlags(kCameraClearSolidColor);
        camera.SetBackgroundColor(ColorRGBAf(0.0f, 1.0f, 0.0f, 1.0f));
        go->Activate();
        GetCameraManager().ApplyPendingCameraChanges();
        VREyeTextureSet& set = Start();
        SetIVRDevice(vr);
        ASSERT_NE(set.current, nullptr);
        ASSERT_EQ(set.current->layout, c.layout);
        // The eye images start white: the camera clears them green, the overlay's band is black.
        for (RenderTexture* t : set.current->texture)
            for (int slice = 0; t != nullptr && slice < (c.layout == kVREyeLayoutArray ? 2 : 1); ++slice)
                Fill(t, slice, overlay_layouts::kWhiteRgb);
        RenderTexture::SetActive(nullptr);
        const float blue[4] = {0.0f, 0.0f, 1.0f, true};
        gles->Clear(7, blue, 1.0f, 0);

        PlayerRenderFrame(false);
        int overlaid = 0, textures = 0;
        for (RenderTexture* t : set.current->texture)
            for (int slice = 0; t != nullptr && slice < (c.layout == kVREyeLayoutArray ? 2 : 1); ++slice)
            {
                ++textures;
                RenderTexture::SetActive(t, 0, -1, slice);
                std::vector<uint8_t> pixels(size_t(t->GetWidth() * t->GetHeight() * 4));
                ASSERT_TRUE(gles->CaptureScreenshot(0, 0, t->GetWidth(), t->GetHeight(), pixels.data()));
                for (size_t i = 0; i < pixels.size(); i += 4)
                    overlaid += pixels[i] < 8 && pixels[i + 1] < 8 && pixels[i + 2] < 8 ? 1 : 0;
            }
        EXPECT_EQ(textures, c.layout == kVREyeLayoutDoubleWide ? 1 : 2) << "eye images looked at";
        EXPECT_EQ(overlaid, 0) << "overlay pixels in the eye textures";
        for (int x : {0, kWidth / 2, kWidth - 1})
        {
            ExpectColour(PixelOf(nullptr, 0, x, kHeight - 1), kBlackPixel, "the window's top row");
            ExpectColour(PixelOf(nullptr, 0, x, kHeight - 5), kBluePixel, "the window below the band");
        }
        RenderTexture::SetActive(nullptr);
        vr->EndOfFrame();
        vr->AfterPresent();
        vr->Shutdown();
        SetIVRDevice(nullptr);
        QUARN_DELETE(vr, kMemVR);
        vr = nullptr;
        DestroyObjectImmediate(go, true);
        GetCameraManager().ApplyPendingCameraChanges();
    }
    SetPlayerLoopDisplaySlot(kCanvasRenderDisplay, nullptr);
    SetFrameRenderingHooks(savedFrame);
    UninstallCameraRendering();
    SetVRStereoCaps(VRStereoCaps());
    SetClearShaderForTesting(nullptr);
    SetManagerPtr(kPlayerSettingsSlot, nullptr);
    QUARN_DELETE(player, kMemDefault);
}
// A game's stereo camera (both eyes, a green background) rendered by the player's frame on the
// scripted device in each eye layout, the eye images filled white before: every pixel of each
// eye's image (its texture, its half of the double-wide one, its slice of the array) is green
// afterwards, or red where a second stereo camera clears after it, so both eyes were drawn and
// each into its own image (before, the array layout's
// right eye was bound to slice 0 too: slice 1 stayed white and the left eye's slice was drawn
// twice).
TEST_F(VRStereoGLESDraw, AStereoCameraDrawsBothEyesIntoTheirOwnImagesInEveryEyeLayout)
{
    namespace o = overlay_frame;
    struct Case
    {
        const char* name;
        int layout;
        int32_t form;     // the single-pass form the graphics capabilities report
        int32_t path;     // the project's stereo rendering path
        bool secondRed;   // a second stereo camera after the first clears the eyes red
    };
    const Case cases[] = {{"separate", kVREyeLayoutSeparate, 0, 0, false},
                          {"double-wide", kVREyeLayoutDoubleWide, 1, 1, false},
                          {"array", kVREyeLayoutArray, 2, 1, false},
                          {"separate, a second camera", kVREyeLayoutSeparate, 0, 0, true},
                          {"double-wide, a second camera", kVREyeLayoutDoubleWide, 1, 1, true},
                          {"array, a second camera", kVREyeLayoutArray, 2, 1, true}};
    Shader* clear = Read(samplecontent::kSampleClearShaderLocalID, samplecontent::kSampleBuiltinResourcesFile);
    ASSERT_NE(clear, nullptr);
    SetClearShaderForTesting(clear);
    PlayerSettings* player = QUARN_NEW(PlayerSettings, kMemDefault)(kMemDefault);
    SetManagerPtr(kPlayerSettingsSlot, player);
    InstallCameraRendering();
    const FrameRenderingHooks savedFrame = GetFrameRenderingHooks();
    FrameRenderingHooks frame;
    frame.renderDisplayCameras = &o::RenderDisplayCameras;
    frame.setBackBufferActive = [] { RenderTexture::SetActive(nullptr); };
    SetFrameRenderingHooks(frame);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        player->m_StereoRenderingPath = c.path;
        scriptedvr::State& s = scriptedvr::GetState();
        s.bufferCount = 1;
        s.eyeWidth = 32;
        s.eyeHeight = 32;
        s.layouts = uint32_t(c.layout);
        s.textureFlags = kVRTextureFlagNoDoubleWideAlignment;
        overlay_layouts::g_Form = c.form;
        VRStereoCaps caps;
        caps.singlePassForm = [] { return overlay_layouts::g_Form; };
        SetVRStereoCaps(caps);
        GameObject* go = CreateGameObjectWithComponents("stereo camera", "Transform", "Camera", nullptr);
        Camera& camera = *go->QueryComponent<Camera>();
        camera.SetStereoTargetEye(3);
        camera.SetClearFlags(kCameraClearSolidColor);
        camera.SetBackgroundColor(ColorRGBAf(0.0f, 1.0f, 0.0f, 1.0f));
        go->Activate();
        GameObject* second = nullptr;
        if (c.secondRed)
        {
            second = CreateGameObjectWithComponents("second stereo camera", "Transform", "Camera", nullptr);
            Camera& red = *second->QueryComponent<Camera>();
            red.SetStereoTargetEye(3);
            red.SetDepth(1.0f);
            red.SetClearFlags(kCameraClearSolidColor);
            red.SetBackgroundColor(ColorRGBAf(1.0f, 0.0f, 0.0f, 1.0f));
            second->Activate();
        }
        GetCameraManager().ApplyPendingCameraChanges();
        VREyeTextureSet& set = Start();
        SetIVRDevice(vr);
        ASSERT_NE(set.current, nullptr);
        ASSERT_EQ(set.current->layout, c.layout);
        const int slices = c.layout == kVREyeLayoutArray ? 2 : 1;
        for (RenderTexture* t : set.current->texture)
            for (int slice = 0; t != nullptr && slice < slices; ++slice)
                Fill(t, slice, overlay_layouts::kWhiteRgb);

        PlayerRenderFrame(false);
        for (int eye = 0; eye < 2; ++eye)
        {
            RenderTexture* t = set.current->texture[c.layout == kVREyeLayoutSeparate ? eye : 0];
            ASSERT_NE(t, nullptr) << "eye " << eye;
            const int slice = c.layout == kVREyeLayoutArray ? eye : 0;
            const int w = c.layout == kVREyeLayoutDoubleWide ? t->GetWidth() / 2 : t->GetWidth();
            const int x0 = c.layout == kVREyeLayoutDoubleWide ? eye * w : 0;
            RenderTexture::SetActive(t, 0, -1, slice);
            std::vector<uint8_t> pixels(size_t(w * t->GetHeight() * 4));
            ASSERT_TRUE(gles->CaptureScreenshot(x0, 0, w, t->GetHeight(), pixels.data()));
            const int h = t->GetHeight();
            int expected = 0;
            for (size_t i = 0; i < pixels.size(); i += 4)
            {
                const bool red = pixels[i] > 247 && pixels[i + 1] < 8 && pixels[i + 2] < 8;
                const bool green = pixels[i] < 8 && pixels[i + 1] > 247 && pixels[i + 2] < 8;
                expected += (c.secondRed ? red : green) ? 1 : 0;
            }
            EXPECT_EQ(expected, w * h) << "pixels of eye " << eye << (c.secondRed ? " red" : " green");
        }
        RenderTexture::SetActive(nullptr);
        vr->EndOfFrame();
        vr->AfterPresent();
        vr->Shutdown();
        SetIVRDevice(nullptr);
        QUARN_DELETE(vr, kMemVR);
        vr = nullptr;
        DestroyObjectImmediate(go, true);
        if (second != nullptr)
            DestroyObjectImmediate(second, true);
        GetCameraManager().ApplyPendingCameraChanges();
    }
    SetFrameRenderingHooks(savedFrame);
    UninstallCameraRendering();
    SetVRStereoCaps(VRStereoCaps());
    SetClearShaderForTesting(nullptr);
    SetManagerPtr(kPlayerSettingsSlot, nullptr);
    QUARN_DELETE(player, kMemDefault);
}
} // namespace vrcardboardglesdraw_tests

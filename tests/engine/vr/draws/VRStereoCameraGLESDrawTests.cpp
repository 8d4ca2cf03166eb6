// A stereo camera rendered through its camera stack into the eye textures of each layout on the
// headless OpenGL ES device: the stack hands each eye its target (its own texture, its half of
// the double-wide texture, its slice of the array), the eye's view and projection come from the
// device's stereo set-up, and a quad right of the view axis, drawn with them, shows its
// left edge (a black quad on the white eyes) where those matrices put it (within 1 pixel), further right in the left eye than in
// the right one by the eyes' parallax. Drawing into the array's second slice needs a depth
// layer per eye.
#include <cmath>

#include "engine/graphics/camera/CameraStack.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/settings/PlayerSettings.h"
#include "tests/engine/vr/draws/VRStereoGLESFixture.h"

namespace vrstereocameraglesdraw_tests
{
using namespace vrstereoglesdraw_tests;

// The quad: x from 0.4 to 3 world units, y from -1 to 1, 4 units in front of the camera.
const float kQuadLeft = 0.4f, kQuadRight = 3.0f, kQuadDistance = 4.0f;

// Draws the quad into the stack's target of the eye being rendered, as a camera's render would,
// and keeps what each eye was given.
class QuadEye : public PerformEyeRenderFunction
{
public:
    struct Seen
    {
        RenderTexture* target = nullptr;
        int slice = 0;
        Rectf viewport;
        Matrix4x4f view, projection;
    };
    GfxDeviceGLES* gles = nullptr;
    int layout = 0;
    Seen seen[2];
    int calls = 0;

    void Perform(Camera* camera, void*, int32_t) override
    {
        CameraStackState* stack = static_cast<CameraStackState*>(GetCameraManager().GetCurrentStack());
        const int eye = stack != nullptr ? stack->stereoEye : 0;
        ++calls;
        Seen& s = seen[eye & 1];
        s.target = stack != nullptr ? GetStackTarget(*stack) : nullptr;
        s.slice = layout == kVREyeLayoutArray ? eye : 0;
        s.viewport = camera->GetNormalizedViewportRect();
        s.view = camera->GetWorldToCameraMatrix();
        s.projection = camera->GetProjectionMatrix();
        if (s.target == nullptr)
            return;
        RenderTexture::SetActive(s.target, 0, -1, s.slice);
        const int w = s.target->GetWidth(), h = s.target->GetHeight();
        gles->SetViewport(RectInt{int(std::lround(s.viewport.x * w)), int(std::lround(s.viewport.y * h)),
                                  int(std::lround(s.viewport.width * w)), int(std::lround(s.viewport.height * h))});
        gles->SetProjectionMatrix(s.projection);
        gles->SetViewMatrix(s.view);
        Shader* clear = GetClearShader();
        ShaderKit::RuntimeShader* runtime = clear != nullptr ? clear->GetRuntimeShader() : nullptr;
        ShaderKit::SubShader* sub = runtime != nullptr ? runtime->GetActiveSubShader() : nullptr;
        ASSERT_TRUE(sub != nullptr && sub->GetPassCount() > 7);
        ShaderPassContext context;
        const int32_t channels = sub->GetPass(7)->ApplyPass(0, nullptr, context, nullptr, 7, nullptr, nullptr);
        gles->ImmediateBegin(kPrimitiveTriangles, uint32_t(channels));
        gles->ImmediateColor(0.0f, 0.0f, 0.0f, 0.0f);
        const float corners[6][2] = {{kQuadLeft, -1.0f}, {kQuadRight, -1.0f}, {kQuadRight, 1.0f},
                                     {kQuadLeft, -1.0f}, {kQuadRight, 1.0f},  {kQuadLeft, 1.0f}};
        for (const auto& c : corners)
            gles->ImmediateVertex(c[0], c[1], kQuadDistance);
        gles->ImmediateEnd();
    }
};

class StereoCameraGLESDraw : public VRStereoGLESDraw
{
protected:
    void TearDown() override
    {
        SetVRStereoCaps(VRStereoCaps());
        VRStereoGLESDraw::TearDown();
    }
    Camera& MakeStereoCamera()
    {
        GameObject* go = CreateGameObjectWithComponents("stereo camera", "Transform", "Camera", nullptr);
        holder = go;
        Camera& camera = *go->QueryComponent<Camera>();
        camera.SetStereoTargetEye(3);
        camera.SetStereoSeparation(1.0f);
        camera.SetNear(0.3f);
        camera.SetFar(100.0f);
        return camera;
    }
    // The column of the quad's left edge in the middle row of an eye's viewport, read back.
    int ReadEdge(const QuadEye::Seen& s)
    {
        const int w = s.target->GetWidth(), h = s.target->GetHeight();
        const int x0 = int(std::lround(s.viewport.x * w)), width = int(std::lround(s.viewport.width * w));
        const int y = h / 2;
        for (int x = x0; x < x0 + width; ++x)
            if (PixelOf(s.target, s.slice, x, y)[0] < 128)
                return x;
        return -1;
    }
    // Where the matrices the eye was given put the quad's left edge (window column).
    static float ExpectedEdge(const QuadEye::Seen& s)
    {
        const int w = s.target->GetWidth();
        Matrix4x4f clip;
        MultiplyMatrices4x4(s.projection, s.view, clip);
        const float x = clip.Get(0, 0) * kQuadLeft + clip.Get(0, 2) * kQuadDistance + clip.Get(0, 3);
        const float w4 = clip.Get(3, 0) * kQuadLeft + clip.Get(3, 2) * kQuadDistance + clip.Get(3, 3);
        const float ndc = x / w4;
        return s.viewport.x * w + (ndc + 1.0f) * 0.5f * s.viewport.width * w;
    }
    GameObject* holder = nullptr;
};

const float kWhite[3] = {1.0f, 1.0f, 1.0f};

TEST_F(StereoCameraGLESDraw, EachLayoutShowsTheQuadWithTheEyesParallax)
{
    struct Case
    {
        const char* name;
        int layout;
        int32_t form; // the single-pass form the graphics capabilities report
    };
    static int32_t s_Form = 0;
    const Case cases[] = {{"separate", kVREyeLayoutSeparate, 0},
                          {"double-wide", kVREyeLayoutDoubleWide, 1},
                          {"array", kVREyeLayoutArray, 2}};
    Shader* clear = Read(samplecontent::kSampleClearShaderLocalID, samplecontent::kSampleBuiltinResourcesFile);
    ASSERT_NE(clear, nullptr);
    SetClearShaderForTesting(clear);
    // The project asks for single-pass stereo; the capabilities say which form.
    PlayerSettings* player = QUARN_NEW(PlayerSettings, kMemDefault)(kMemDefault);
    player->m_StereoRenderingPath = 1;
    SetManagerPtr(kPlayerSettingsSlot, player);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        scriptedvr::State& s = scriptedvr::GetState();
        s.bufferCount = 1;
        s.eyeWidth = 64;
        s.eyeHeight = 32;
        s.layouts = uint32_t(c.layout);
        s.textureFlags = kVRTextureFlagNoDoubleWideAlignment;
        s_Form = c.form;
        VRStereoCaps caps;
        caps.singlePassForm = [] { return s_Form; };
        SetVRStereoCaps(caps);
        Camera& camera = MakeStereoCamera();
        VREyeTextureSet& set = Start();
        SetIVRDevice(vr);
        ASSERT_NE(set.current, nullptr);
        ASSERT_EQ(set.current->layout, c.layout);
        ASSERT_EQ(set.usesIntermediate, 0);
        for (RenderTexture* t : set.current->texture)
            if (t != nullptr)
                for (int slice = 0; slice < (c.layout == kVREyeLayoutArray ? 2 : 1); ++slice)
                    Fill(t, slice, kWhite);

        dynamic_array<Camera*> cameras(kMemTempAlloc);
        cameras.push_back(&camera);
        dynamic_array<CameraStack> stacks(kMemTempAlloc);
        BuildCameraStacks(cameras, stacks);
        ASSERT_EQ(stacks.size(), 1u);
        CameraStackState state;
        state.Begin(stacks[0], true);
        EXPECT_EQ(state.kind, kCameraStackStereoEyeTexture);
        GetCameraManager().SetCurrentCamera(&camera, &state);
        QuadEye eye;
        eye.gles = gles;
        eye.layout = c.layout;
        camera.RenderStereo(0, 0, &eye);
        GetCameraManager().SetCurrentCamera(nullptr, nullptr);
        state.End();
        EXPECT_EQ(eye.calls, 2);

        // Each eye's target is its part of the frame's eye textures.
        for (int e = 0; e < 2; ++e)
        {
            ASSERT_NE(eye.seen[e].target, nullptr) << "eye " << e;
            EXPECT_EQ(eye.seen[e].target, set.current->texture[c.layout == kVREyeLayoutSeparate ? e : 0]);
        }
        if (c.layout == kVREyeLayoutDoubleWide)
        {
            EXPECT_FLOAT_EQ(eye.seen[0].viewport.x, 0.0f);
            EXPECT_FLOAT_EQ(eye.seen[1].viewport.x, 0.5f);
            EXPECT_FLOAT_EQ(eye.seen[1].viewport.width, 0.5f);
        }
        int edge[2];
        for (int e = 0; e < 2; ++e)
        {
            edge[e] = ReadEdge(eye.seen[e]);
            ASSERT_GE(edge[e], 0) << "eye " << e << ": no quad";
            EXPECT_NEAR(float(edge[e]), ExpectedEdge(eye.seen[e]), 1.0f) << "eye " << e;
        }
        // The left eye sees the near quad further right within its view than the right eye does.
        const int width = eye.seen[0].target->GetWidth();
        const int leftInView = edge[0] - int(std::lround(eye.seen[0].viewport.x * width));
        const int rightInView = edge[1] - int(std::lround(eye.seen[1].viewport.x * width));
        EXPECT_GT(leftInView - rightInView, 2);

        vr->Shutdown();
        SetIVRDevice(nullptr);
        QUARN_DELETE(vr, kMemVR);
        vr = nullptr;
        DestroyObjectImmediate(holder, true);
        holder = nullptr;
    }
    SetClearShaderForTesting(nullptr);
    SetManagerPtr(kPlayerSettingsSlot, nullptr);
    QUARN_DELETE(player, kMemDefault);
}
} // namespace vrstereocameraglesdraw_tests

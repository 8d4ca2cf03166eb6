// A red line and a yellow trail drawn on the OpenGL ES device (llvmpipe, surfaceless) through the
// renderers' will-render batches and the line draw callbacks: the pixels along each path take
// its colour, the pixels off it stay clear. Also as scripts set them: lines and trails through
// points that are not numbers or lie at infinity, corner and cap counts far past the stored range
// (with the resident set read), and a local-space line against its world-space copy.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <limits>
#include <algorithm>
#include <string>
#include <vector>
#include "engine/graphics/lines/bindings/LineBindings.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/GlslGpuProgramGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/lines/LineParameters.h"
#include "engine/graphics/lines/TrailRenderer.h"
#include "engine/graphics/mesh/DynamicVBO.h"
#include "engine/graphics/mesh/MeshRenderingData.h"
#include "engine/graphics/mesh/VertexFormat.h"
#include "engine/graphics/renderer/LinearPageAllocator.h"
#include "engine/graphics/renderer/MeshRenderNodes.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/player/jobs/JobQueue.h"
#include "tests/engine/graphics/GLESDrawTestSupport.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"
#include "tests/engine/graphics/device/opengles/GLESTestSupport.h"
#include "tests/engine/graphics/lines/LinesTestSupport.h"

namespace linesglesdraw_tests
{
// Positions as given (view and projection are identity), the vertex colour out.
const char* const kProgram = "#ifdef VERTEX\n#version 300 es\n"
                             "in highp vec4 in_POSITION0;\nin mediump vec4 in_COLOR0;\nout mediump vec4 vs_COLOR0;\n"
                             "void main() { gl_Position = vec4(in_POSITION0.xyz, 1.0); vs_COLOR0 = in_COLOR0; }\n#endif\n"
                             "#ifdef FRAGMENT\n#version 300 es\nin mediump vec4 vs_COLOR0;\n"
                             "layout(location = 0) out mediump vec4 c;\n"
                             "void main() { c = vs_COLOR0; }\n#endif\n";
double g_Now = 0.0;
double Now()
{
    return g_Now;
}
} // namespace linesglesdraw_tests

class LinesGLESDrawTest : public graphics_tests::GfxTest
{
protected:
    static const int kSize = 64;
    void SetUp() override
    {
        GfxTest::SetUp();
        gles_tests::Egl();
        if (!headlessgles::IsAvailable())
            GTEST_SKIP() << "no EGL display (surfaceless Mesa) on this machine";
        if (!FastPropertyName::IsInitialized())
            FastPropertyName::StaticInitialize();
        CreateTextureIdMap();
        headlessgles::Install();
        GfxModuleHooks hooks;
        FillDynamicVBOModuleHooks(hooks);
        FillMeshModuleHooks(hooks);
        SetGfxModuleHooks(hooks);
        SetGfxThreadingMode(kGfxThreadingModeDirect);
        RegisterGLESDeviceFactory([](int32_t renderer) { return CreateGLESGfxDevice(renderer); });
        device = static_cast<GfxDeviceGLES*>(InitializeGfxDevice(0));
        ASSERT_NE(device, nullptr);
        CreateJobSystem();
        ResolveStaticVertexFormats(); // the line vertex formats of the draw callbacks
        backBuffer = headlessgles::CreateBackBuffer(*device, kSize, kSize);
        GpuProgramCreateOutput output;
        output.shaderName = "LineColour";
        const char* source = linesglesdraw_tests::kProgram;
        program = QUARN_NEW(GlslGpuProgramGLES, kMemGfxDevice)(3, source, std::strlen(source), output);
        params = output.parameters;
        ASSERT_TRUE(program->IsSupported());
        saved = GetTrailRendererHooks();
        GetTrailRendererHooks().currentTime = &linesglesdraw_tests::Now;
    }
    void TearDown() override
    {
        GetTrailRendererHooks() = saved;
        if (device != nullptr)
        {
            device->CompletePendingDynamicVBOGeometryJob();
            device->DestroyGpuProgram(program);
            if (params)
                DestroyGpuProgramParameters(params);
            headlessgles::DestroyBackBuffer(*device, backBuffer);
            DestroyJobSystem();
            CleanupMeshVertexFormatManager();
            InitializeMeshVertexFormatManager();
        }
        GfxTest::TearDown();
    }

    // Prepares the renderer's geometry for an identity camera, emits its node and draws it.
    std::vector<uint8_t> Draw(Renderer& renderer, void (*prepare)(void*, BaseRenderer**, int, Camera*, const Matrix4x4f&))
    {
        BaseRenderer* list[1] = {&renderer};
        Matrix4x4f view;
        view.SetIdentity();
        prepare(nullptr, list, 1, nullptr, view);
        LinearPageAllocator allocator(kMemRenderer);
        RenderNode node;
        std::memset(static_cast<void*>(&node), 0, sizeof(node));
        const bool emitted = renderer.AddAsRenderNode(&node, RenderNodeSource{&renderer, 0.0f, 0, &allocator}) >= 0;
        EXPECT_TRUE(emitted);
        glesdraw_tests::BindBackBuffer(*device, backBuffer, kSize);
        glesdraw_tests::SetPassProgram(*device, program, params, nullptr);
        glesdraw_tests::SetIdentityViewProjection(*device);
        if (emitted)
        {
            RenderNodeDrawContext context;
            context.device = device;
            context.channelMask = 0x5; // position, colour
            node.drawBatch(&node, &zeroIndex, 1, &context);
            BaseRenderer::ReleaseRenderNode(node);
        }
        return glesdraw_tests::ReadBack(*device, kSize);
    }
    static std::vector<int> At(const std::vector<uint8_t>& pixels, float x, float y)
    {
        const int px = int((x + 1.0f) * 0.5f * kSize);
        const int py = int((y + 1.0f) * 0.5f * kSize);
        const size_t i = (size_t(py) * kSize + size_t(px)) * 4;
        return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
    }
    static bool Near(const std::vector<int>& p, int r, int g, int b)
    {
        return std::abs(p[0] - r) <= 8 && std::abs(p[1] - g) <= 8 && std::abs(p[2] - b) <= 8 && p[3] > 240;
    }
    static bool Clear(const std::vector<int>& p) { return p[0] < 8 && p[1] < 8 && p[2] < 8 && p[3] < 8; }
    // A trail 0.2 wide, yellow at the object and blue at its oldest point, whose object moves
    // along y = 0.3 from x = -0.7 to 0.7 in 15 recorded steps (step `badStep` goes to `bad`).
    static TrailRenderer* RecordYellowToBlueTrail(lines_support::LinesWorld& world, int alignment, int badStep,
                                                  const Vector3f& bad)
    {
        GameObject* go = world.MakeObject("mover");
        TrailRenderer* trail = world.Add<TrailRenderer>(*go);
        Transform* t = go->QueryComponent<Transform>();
        LineParameters& p = trail->GetWritableParameters();
        p.widthMultiplier = 0.2f;
        p.alignment = alignment;
        p.SetTwoColorGradient(ColorRGBAf(1, 1, 0, 1), ColorRGBAf(0, 0, 1, 1));
        trail->SetMinVertexDistance(0.05f);
        trail->Clear();
        trail->OnAddedToScene();
        TrailRenderer::UpdateAllTransformPoints();
        for (int i = 0; i <= 14; ++i)
        {
            linesglesdraw_tests::g_Now = 0.1 * i;
            t->SetPosition(i == badStep ? bad : Vector3f(-0.7f + 0.1f * float(i), 0.3f, 0));
            TrailRenderer::UpdateAllTransformPoints();
        }
        trail->UpdateTransformInfo();
        return trail;
    }
    // A red L from the lower left to the right and up, 0.2 wide, with the given corner and cap
    // vertices: a start cap left of x -0.6, the corner at (0.5, -0.5).
    static LineRenderer* MakeRedL(lines_support::LinesWorld& world, int32_t corners, int32_t caps)
    {
        LineRenderer* line = world.MakeLine();
        line->SetPositionsCount(3);
        const Vector3f points[3] = {Vector3f(-0.6f, -0.5f, 0), Vector3f(0.5f, -0.5f, 0), Vector3f(0.5f, 0.6f, 0)};
        line->SetPositions(points, 3);
        LineParameters& p = line->GetWritableParameters();
        p.widthMultiplier = 0.2f;
        p.numCornerVertices = corners;
        p.numCapVertices = caps;
        p.SetTwoColorGradient(ColorRGBAf(1, 0, 0, 1), ColorRGBAf(1, 0, 0, 1));
        line->UpdateTransformInfo();
        return line;
    }

    GfxDeviceGLES* device = nullptr;
    headlessgles::BackBuffer backBuffer;
    GlslGpuProgramGLES* program = nullptr;
    GpuProgramParameters* params = nullptr;
    TrailRendererHooks saved;
    uint32_t zeroIndex = 0;
};

TEST_F(LinesGLESDrawTest, RedLineCoversItsPathWithCornersAndCaps)
{
    lines_support::LinesWorld world;
    LineRenderer* line = MakeRedL(world, 4, 4);
    const std::vector<uint8_t> pixels = Draw(*line, &LineRenderer::OnWillRender);
    EXPECT_TRUE(Near(At(pixels, -0.3f, -0.5f), 255, 0, 0));
    EXPECT_TRUE(Near(At(pixels, 0.1f, -0.47f), 255, 0, 0));
    EXPECT_TRUE(Near(At(pixels, 0.5f, 0.2f), 255, 0, 0));
    EXPECT_TRUE(Near(At(pixels, 0.52f, -0.52f), 255, 0, 0)); // the corner
    EXPECT_TRUE(Near(At(pixels, -0.66f, -0.5f), 255, 0, 0)); // inside the start cap
    EXPECT_TRUE(Clear(At(pixels, 0.0f, 0.0f)));
    EXPECT_TRUE(Clear(At(pixels, -0.5f, 0.5f)));
    EXPECT_TRUE(Clear(At(pixels, 0.0f, -0.75f)));
    EXPECT_TRUE(Clear(At(pixels, -0.8f, -0.5f))); // beyond the cap
}

// Three positions, width 0.2 through the script layer's start and end widths, and the start and
// end colours set as scripts set them: the strip shades from green at its start to blue at its
// end, mixed halfway.
TEST_F(LinesGLESDrawTest, ThreePointLineShowsTheGradientsEndColours)
{
    lines_support::LinesWorld world;
    LineRenderer* line = world.MakeLine();
    const Vector3f points[3] = {Vector3f(-0.8f, 0.0f, 0), Vector3f(0.0f, 0.0f, 0), Vector3f(0.8f, 0.0f, 0)};
    line->SetPositionsCount(3);
    line->SetPositions(points, 3);
    LineParameters& p = line->GetWritableParameters();
    SetLineStartWidth(p, 0.2f);
    SetLineEndWidth(p, 0.2f);
    SetLineStartColor(p, ColorRGBAf(0, 1, 0, 1));
    SetLineEndColor(p, ColorRGBAf(0, 0, 1, 1));
    EXPECT_FLOAT_EQ(GetLineStartWidth(p), 0.2f);
    line->UpdateTransformInfo();
    const std::vector<uint8_t> pixels = Draw(*line, &LineRenderer::OnWillRender);
    const std::vector<int> start = At(pixels, -0.75f, 0.0f), middle = At(pixels, 0.0f, 0.0f),
                           end = At(pixels, 0.75f, 0.0f);
    EXPECT_GT(start[1], 220) << "green at the start";
    EXPECT_LT(start[2], 35);
    EXPECT_GT(end[2], 220) << "blue at the end";
    EXPECT_LT(end[1], 35);
    EXPECT_NEAR(middle[1], 128, 20) << "mixed halfway";
    EXPECT_NEAR(middle[2], 128, 20);
    EXPECT_TRUE(Near(At(pixels, 0.0f, 0.07f), middle[0], middle[1], middle[2])) << "0.2 wide: inside at 0.07";
    EXPECT_TRUE(Clear(At(pixels, 0.0f, 0.15f))) << "outside at 0.15";
    EXPECT_TRUE(Clear(At(pixels, 0.0f, 0.5f)));
}

TEST_F(LinesGLESDrawTest, TrailFollowsItsMovedObjectFromYellowToBlue)
{
    lines_support::LinesWorld world;
    TrailRenderer* trail = RecordYellowToBlueTrail(world, kLineAlignmentFaceView, -1, Vector3f(0, 0, 0));
    EXPECT_EQ(trail->GetPositionCount(), 15);
    const std::vector<uint8_t> pixels = Draw(*trail, &TrailRenderer::PrepareGeometry);
    const std::vector<int> head = At(pixels, 0.65f, 0.3f);
    const std::vector<int> tail = At(pixels, -0.65f, 0.3f);
    EXPECT_TRUE(head[0] > 200 && head[1] > 200 && head[2] < 60) << head[0] << " " << head[1] << " " << head[2];
    EXPECT_TRUE(tail[0] < 60 && tail[2] > 200) << tail[0] << " " << tail[1] << " " << tail[2];
    const std::vector<int> middle = At(pixels, 0.0f, 0.3f);
    EXPECT_GT(middle[3], 240);
    EXPECT_TRUE(Clear(At(pixels, 0.0f, 0.0f)));
    EXPECT_TRUE(Clear(At(pixels, 0.0f, 0.6f)));
    trail->OnRemovedFromScene();
}

TEST_F(LinesGLESDrawTest, TrailAndLinePreparedInOnePassBothDraw)
{
    lines_support::LinesWorld world;
    LineRenderer* line = world.MakeLine();
    const Vector3f points[2] = {Vector3f(-0.7f, 0.5f, 0), Vector3f(0.7f, 0.5f, 0)};
    line->SetPositions(points, 2);
    line->GetWritableParameters().widthMultiplier = 0.2f;
    line->GetWritableParameters().SetTwoColorGradient(ColorRGBAf(1, 0, 0, 1), ColorRGBAf(1, 0, 0, 1));
    line->UpdateTransformInfo();
    GameObject* go = world.MakeObject("mover");
    TrailRenderer* trail = world.Add<TrailRenderer>(*go);
    trail->GetWritableParameters().widthMultiplier = 0.2f;
    trail->GetWritableParameters().SetTwoColorGradient(ColorRGBAf(0, 0, 1, 1), ColorRGBAf(0, 0, 1, 1));
    trail->SetMinVertexDistance(0.0f);
    trail->Clear();
    go->QueryComponent<Transform>()->SetPosition(Vector3f(0.7f, -0.5f, 0));
    trail->UpdateTransformInfo();
    trail->AddPosition(Vector3f(-0.7f, -0.5f, 0));
    // Trails are prepared before lines (renderer type 5 before 6); each pass's nodes draw after.
    BaseRenderer* trails[1] = {trail};
    BaseRenderer* lines[1] = {line};
    Matrix4x4f view;
    view.SetIdentity();
    TrailRenderer::PrepareGeometry(nullptr, trails, 1, nullptr, view);
    LineRenderer::OnWillRender(nullptr, lines, 1, nullptr, view);
    LinearPageAllocator allocator(kMemRenderer);
    RenderNode nodes[2];
    std::memset(static_cast<void*>(nodes), 0, sizeof(nodes));
    ASSERT_GE(trail->AddAsRenderNode(nodes, RenderNodeSource{trail, 0.0f, 0, &allocator}), 0);
    ASSERT_GE(line->AddAsRenderNode(nodes, RenderNodeSource{line, 0.0f, 1, &allocator}), 0);
    glesdraw_tests::BindBackBuffer(*device, backBuffer, kSize);
    glesdraw_tests::SetPassProgram(*device, program, params, nullptr);
    glesdraw_tests::SetIdentityViewProjection(*device);
    RenderNodeDrawContext context;
    context.device = device;
    context.channelMask = 0x5;
    uint32_t first = 0, second = 1;
    nodes[0].drawBatch(nodes, &first, 1, &context);
    nodes[1].drawBatch(nodes, &second, 1, &context);
    const std::vector<uint8_t> pixels = glesdraw_tests::ReadBack(*device, kSize);
    EXPECT_TRUE(Near(At(pixels, 0.0f, 0.5f), 255, 0, 0));
    EXPECT_TRUE(Near(At(pixels, 0.0f, -0.5f), 0, 0, 255)) << At(pixels, 0.0f, -0.5f)[2];
    BaseRenderer::ReleaseRenderNode(nodes[0]);
    BaseRenderer::ReleaseRenderNode(nodes[1]);
}

// A script's line of five points, green to blue, 0.2 wide, one of them not a number or at
// infinity (a failed raycast): the segments touching it are lost, the others draw in the colour
// of the model (the running distance over the finite segments' total, 0.8 here) and nothing
// else is touched.
TEST_F(LinesGLESDrawTest, ALineWithANonFinitePointDrawsItsOtherSegmentsInTheirColours)
{
    const float kNaN = std::numeric_limits<float>::quiet_NaN(), kInf = std::numeric_limits<float>::infinity();
    struct Row
    {
        const char* name;
        Vector3f bad;
    };
    const Row rows[] = {{"NaN", Vector3f(kNaN, kNaN, 0)}, {"x NaN", Vector3f(kNaN, 0, 0)}, {"+infinity", Vector3f(kInf, 0, 0)},
                        {"-infinity in y", Vector3f(0, -kInf, 0)}};
    for (int alignment : {int(kLineAlignmentFaceView), int(kLineAlignmentFaceTransform)})
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::string(row.name) + (alignment == kLineAlignmentFaceView ? ", facing the view" : ", facing the transform"));
        lines_support::LinesWorld world;
        LineRenderer* line = world.MakeLine();
        const Vector3f points[5] = {Vector3f(-0.8f, 0, 0), Vector3f(-0.4f, 0, 0), row.bad, Vector3f(0.4f, 0, 0),
                                    Vector3f(0.8f, 0, 0)};
        line->SetPositionsCount(5);
        line->SetPositions(points, 5);
        LineParameters& p = line->GetWritableParameters();
        p.widthMultiplier = 0.2f;
        p.alignment = alignment;
        p.SetTwoColorGradient(ColorRGBAf(0, 1, 0, 1), ColorRGBAf(0, 0, 1, 1));
        line->UpdateTransformInfo();
        const std::vector<uint8_t> pixels = Draw(*line, &LineRenderer::OnWillRender);
        // The model: (-0.8) 0, (-0.4) 0.5, (0.4) 0.5, (0.8) 1; at x the blend of its segment.
        const float xs[2] = {-0.6f, 0.6f};
        const float ts[2] = {0.25f, 0.75f};
        for (int i = 0; i < 2; ++i)
        {
            const std::vector<int> c = At(pixels, xs[i], 0.0f);
            EXPECT_NEAR(c[1], 255.0f * (1.0f - ts[i]), 20) << "green at x " << xs[i];
            EXPECT_NEAR(c[2], 255.0f * ts[i], 20) << "blue at x " << xs[i];
            EXPECT_TRUE(Clear(At(pixels, xs[i], 0.15f))) << "0.2 wide at x " << xs[i];
        }
        EXPECT_TRUE(Clear(At(pixels, 0.0f, 0.5f)));
        EXPECT_TRUE(Clear(At(pixels, 0.0f, -0.5f)));
        EXPECT_TRUE(Clear(At(pixels, -0.9f, 0.9f)));
    }
}


// Corner and cap counts a script sets (the setters store them unchecked; stored files are
// clamped to 0..90 on load): the line draws with at most 90 of each, as a stored one would, in
// the vertices the model counts, round at its caps and corners, and the process's resident memory
// does not take millions of vertices a frame.
TEST_F(LinesGLESDrawTest, CornerAndCapCountsFromScriptsDrawAsTheirLargestStoredCount)
{
    struct Row
    {
        const char* name;
        int32_t corners, caps;
    };
    const Row rows[] = {
        {"90 and 90 (the largest stored)", 90, 90}, {"caps 91", 0, 91},          {"caps 1000", 0, 1000},
        {"corners 1000", 1000, 4},                 {"caps 2 000 000", 0, 2000000}, {"corners 2 000 000", 2000000, 0},
        {"caps and corners at the int's end", 0x7FFFFFFF, 0x7FFFFFFF},            {"both at -2^31", INT32_MIN, INT32_MIN},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        lines_support::LinesWorld world;
        LineRenderer* line = MakeRedL(world, row.corners, row.caps);
        const long before = lines_support::ResidentBytes();
        const std::vector<uint8_t> pixels = Draw(*line, &LineRenderer::OnWillRender);
        device->CompletePendingDynamicVBOGeometryJob();
        const long grown = lines_support::ResidentBytes() - before;
        const int32_t corners = std::min(std::max(row.corners, 0), 90), caps = std::min(std::max(row.caps, 0), 90);
        LineDrawData data;
        line->FillDrawData(data);
        EXPECT_EQ(data.elementCount, uint32_t(6 + 2 * corners + (caps >= 1 ? 4 * caps + 8 : 0)));
        EXPECT_TRUE(Near(At(pixels, -0.3f, -0.5f), 255, 0, 0));
        EXPECT_TRUE(Near(At(pixels, 0.5f, 0.2f), 255, 0, 0));
        EXPECT_EQ(Near(At(pixels, -0.66f, -0.5f), 255, 0, 0), caps >= 1) << "inside the start cap";
        EXPECT_TRUE(Clear(At(pixels, -0.8f, -0.5f)));
        EXPECT_TRUE(Clear(At(pixels, 0.0f, 0.0f)));
        if (testsupport::kResidentIsTheProgramsOwn)
        {
            EXPECT_LT(grown, 16l * 1024 * 1024) << "resident memory grew by " << grown << " bytes";
        }
    }
}

// A trail whose object a script put at infinity for one frame (a failed spawn point) on its
// way from x -0.7 to 0.7: the segments to that point are lost, the rest draws from yellow at the
// object to blue at the oldest point, facing the view or the transform.
TEST_F(LinesGLESDrawTest, ATrailThroughAPointAtInfinityDrawsTheRestOfItsPath)
{
    const float kInf = std::numeric_limits<float>::infinity();
    for (int alignment : {int(kLineAlignmentFaceView), int(kLineAlignmentFaceTransform)})
    for (const Vector3f bad : {Vector3f(kInf, 0.3f, 0), Vector3f(0, -kInf, 0)})
    {
        SCOPED_TRACE(std::string(alignment == kLineAlignmentFaceView ? "facing the view" : "facing the transform") +
                     (std::isinf(bad.x) ? ", x infinite" : ", y infinite"));
        lines_support::LinesWorld world;
        TrailRenderer* trail = RecordYellowToBlueTrail(world, alignment, 7, bad);
        EXPECT_EQ(trail->GetPositionCount(), 15);
        const std::vector<uint8_t> pixels = Draw(*trail, &TrailRenderer::PrepareGeometry);
        const std::vector<int> head = At(pixels, 0.55f, 0.3f);
        const std::vector<int> tail = At(pixels, -0.55f, 0.3f);
        EXPECT_TRUE(head[0] > 150 && head[1] > 150 && head[2] < 110 && head[3] > 240)
            << head[0] << " " << head[1] << " " << head[2] << " " << head[3];
        EXPECT_TRUE(tail[0] < 110 && tail[2] > 150 && tail[3] > 240)
            << tail[0] << " " << tail[1] << " " << tail[2] << " " << tail[3];
        EXPECT_TRUE(Clear(At(pixels, 0.0f, 0.0f)));
        EXPECT_TRUE(Clear(At(pixels, 0.0f, 0.6f)));
        EXPECT_TRUE(Clear(At(pixels, -0.9f, -0.9f)));
        trail->OnRemovedFromScene();
    }
}

// The same L drawn from local positions under a moved, turned and unevenly scaled transform and
// from the world positions the transform gives them (a script switching useWorldSpace and
// converting its points): the two draw the same pixels, facing the view or the transform.
TEST_F(LinesGLESDrawTest, ALocalSpaceLineDrawsAsItsWorldSpaceCopy)
{
    const Vector3f local[3] = {Vector3f(-0.4f, -0.3f, 0), Vector3f(0.3f, -0.3f, 0), Vector3f(0.3f, 0.5f, 0)};
    for (int alignment : {int(kLineAlignmentFaceView), int(kLineAlignmentFaceTransform)})
    {
        SCOPED_TRACE(alignment == kLineAlignmentFaceView ? "facing the view" : "facing the transform");
        std::vector<uint8_t> drawn[2];
        for (int worldSpace = 0; worldSpace < 2; ++worldSpace)
        {
            lines_support::LinesWorld world;
            LineRenderer* line = world.MakeLine();
            Transform* t = line->GetGameObject().QueryComponent<Transform>();
            t->SetLocalPositionRotationAndScale(Vector3f(0.1f, -0.1f, 0), EulerToQuaternion(Vector3f(0, 0, 0.5f)),
                                                Vector3f(1.5f, 0.8f, 1));
            const Matrix4x4f M = t->GetLocalToWorldMatrix();
            Vector3f points[3];
            for (int i = 0; i < 3; ++i)
                points[i] = worldSpace ? M.MultiplyPoint3(local[i]) : local[i];
            line->SetUseWorldSpace(worldSpace != 0);
            line->SetPositionsCount(3);
            line->SetPositions(points, 3);
            LineParameters& p = line->GetWritableParameters();
            p.widthMultiplier = 0.15f;
            p.alignment = alignment;
            p.numCornerVertices = 4;
            p.numCapVertices = 4;
            p.SetTwoColorGradient(ColorRGBAf(1, 0, 0, 1), ColorRGBAf(0, 1, 0, 1));
            line->UpdateTransformInfo();
            drawn[worldSpace] = Draw(*line, &LineRenderer::OnWillRender);
            device->CompletePendingDynamicVBOGeometryJob();
        }
        int covered = 0, differing = 0;
        for (size_t i = 0; i < drawn[0].size(); i += 4)
        {
            const bool a = drawn[0][i + 3] > 128, b = drawn[1][i + 3] > 128;
            covered += a ? 1 : 0;
            bool same = a == b;
            for (int c = 0; c < 3 && same; ++c)
                same = std::abs(int(drawn[0][i + size_t(c)]) - int(drawn[1][i + size_t(c)])) <= 8;
            differing += same ? 0 : 1;
        }
        EXPECT_GT(covered, 150) << "the local line drew";
        EXPECT_LE(differing, 4) << "of " << covered << " covered pixels";
    }
}

#pragma once
// Real pixels for the scene helpers' meshes: the OpenGL ES device on a surfaceless EGL context,
// a 64 x 64 back buffer, and a program that looks straight down on the world (x to the right,
// z up the target, 128 pixels per world unit around the origin) and paints a dark grey whose
// alpha is the fade of the mesh's second texture channel (1 without). A renderer is drawn through
// its own render node, as a camera's loop does.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/GlslGpuProgramGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/mesh/DynamicVBO.h"
#include "engine/graphics/mesh/MeshRenderingData.h"
#include "engine/graphics/mesh/VertexFormat.h"
#include "engine/graphics/renderer/LinearPageAllocator.h"
#include "engine/graphics/renderer/MeshRenderNodes.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "tests/engine/graphics/GLESDrawTestSupport.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"
#include "tests/engine/graphics/device/opengles/GLESTestSupport.h"

namespace scenegles
{
// With `fade`, the fragment's alpha is 1 until the second channel's expiry x, then falls to 0
// over its fade-out y after it, at the time baked into the program as `now`.
inline std::string TopDownProgram(bool fade, float now)
{
    std::string s = "#ifdef VERTEX\n#version 300 es\nin highp vec4 in_POSITION0;\n";
    if (fade)
        s += "in highp vec2 in_TEXCOORD1;\nout highp vec2 vs_FADE;\n";
    s += "void main() { gl_Position = vec4(in_POSITION0.x * 4.0, in_POSITION0.z * 4.0, 0.0, 1.0);";
    if (fade)
        s += " vs_FADE = in_TEXCOORD1;";
    s += " }\n#endif\n#ifdef FRAGMENT\n#version 300 es\nlayout(location = 0) out mediump vec4 c;\n";
    if (fade)
        s += "in highp vec2 vs_FADE;\n";
    s += "void main() { highp float a = 1.0;";
    if (fade)
        s += " a = clamp(1.0 - (" + std::to_string(now) + " - vs_FADE.x) / max(vs_FADE.y, 0.0001), 0.0, 1.0);";
    s += " c = vec4(0.1, 0.1, 0.1, a); }\n#endif\n";
    return s;
}

class SceneDraw
{
public:
    static const int kSize = 64;
    // False (with the reason in skip) where the machine has no EGL.
    bool Start(std::string& skip)
    {
        gles_tests::Egl();
        if (!headlessgles::IsAvailable())
        {
            skip = "no EGL display (surfaceless Mesa) on this machine";
            return false;
        }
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
        if (device == nullptr)
        {
            skip = "no OpenGL ES device";
            return false;
        }
        backBuffer = headlessgles::CreateBackBuffer(*device, kSize, kSize);
        return true;
    }
    void Stop()
    {
        if (device == nullptr)
            return;
        DropProgram();
        headlessgles::DestroyBackBuffer(*device, backBuffer);
        CleanupMeshVertexFormatManager();
        InitializeMeshVertexFormatManager();
        device = nullptr;
    }
    bool UseProgram(const std::string& source)
    {
        DropProgram();
        GpuProgramCreateOutput output;
        output.shaderName = "SceneTopDown";
        program = QUARN_NEW(GlslGpuProgramGLES, kMemGfxDevice)(3, source.c_str(), source.size(), output);
        params = output.parameters;
        return program->IsSupported();
    }
    // Draws the renderers (identity world matrices) into the cleared target and reads it back.
    std::vector<uint8_t> Draw(const std::vector<BaseRenderer*>& renderers, uint32_t channelMask)
    {
        glesdraw_tests::BindBackBuffer(*device, backBuffer, kSize);
        GfxBlendState blend;
        std::memset(&blend, 0, sizeof(blend));
        glesdraw_tests::SetPassProgram(*device, program, params, nullptr);
        glesdraw_tests::SetIdentityViewProjection(*device);
        LinearPageAllocator allocator(kMemRenderer);
        for (BaseRenderer* r : renderers)
        {
            RenderNode node;
            std::memset(static_cast<void*>(&node), 0, sizeof(node));
            RenderNodeSource source{r, 0.0f, 0, &allocator};
            if (r->AddAsRenderNode(&node, source) < 0)
                continue;
            RenderNodeDrawContext context;
            context.device = device;
            context.channelMask = channelMask;
            node.drawSingle(node, &context);
            if (node.cleanupCustomData != nullptr)
                node.cleanupCustomData(node);
            BaseRenderer::ReleaseRenderNode(node);
        }
        return glesdraw_tests::ReadBack(*device, kSize);
    }
    // Pixels whose alpha is above the threshold, and their bounding box (pixel columns / rows).
    struct Coverage
    {
        int count = 0;
        int x0 = kSize, y0 = kSize, x1 = -1, y1 = -1;
    };
    static Coverage Covered(const std::vector<uint8_t>& pixels, int threshold = 128)
    {
        Coverage c;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                if (pixels[(size_t(y) * kSize + size_t(x)) * 4 + 3] > threshold)
                {
                    ++c.count;
                    c.x0 = std::min(c.x0, x);
                    c.y0 = std::min(c.y0, y);
                    c.x1 = std::max(c.x1, x);
                    c.y1 = std::max(c.y1, y);
                }
        return c;
    }
    static const uint8_t* Pixel(const std::vector<uint8_t>& pixels, int x, int y)
    {
        return &pixels[(size_t(y) * kSize + size_t(x)) * 4];
    }

    GfxDeviceGLES* device = nullptr;

private:
    void DropProgram()
    {
        if (program != nullptr)
            device->DestroyGpuProgram(program);
        if (params)
            DestroyGpuProgramParameters(params);
        program = nullptr;
        params = nullptr;
    }
    headlessgles::BackBuffer backBuffer;
    GlslGpuProgramGLES* program = nullptr;
    GpuProgramParameters* params = nullptr;
};
} // namespace scenegles

// The render settings' fog and ambient values in the built-in block of the OpenGL ES device, as
// the client creates it, on a headless surfaceless context.
#include <gtest/gtest.h>
#include <cstdlib>
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/GfxDeviceStats.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/lighting/RenderSettings.h"
#include "tests/engine/lighting/LightingTestSupport.h"

TEST(RenderSettingsGLES, ApplyWritesFogAndAmbientIntoTheDevicesBuiltinBlock)
{
    // No llvmpipe worker threads: ThreadSanitizer sees only the test's own thread.
    setenv("LP_NUM_THREADS", "0", 0);
    if (!headlessgles::IsAvailable())
        GTEST_SKIP() << "no EGL display (surfaceless Mesa) on this machine";
    headlessgles::Install();
    RegisterGLESDevice();
    SetGfxThreadingMode(kGfxThreadingModeDirect);
    GfxDevice* device = InitializeGfxDevice(0);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetRenderer(), kGfxRendererGLES3);

    RenderSettings& settings = lightingtestsupport::UseRenderSettings();
    settings.SetFogMode(kFogLinear);
    settings.SetLinearFogStart(10.0f);
    settings.SetLinearFogEnd(30.0f);
    settings.SetUseFog(true);
    settings.SetAmbientSkyColor(ColorRGBAf(0.4f, 0.5f, 0.6f, 1.0f));
    device->GetStateForWrite().builtinParamsDirty = false;
    settings.Apply();
    settings.SetupAmbient();
    const GfxDeviceState& state = GetGfxDevice()->GetState();
    EXPECT_TRUE(state.builtinParamsDirty);
    EXPECT_EQ(state.builtinVectors[82][0], 10.0f); // quarn_FogStart
    EXPECT_EQ(state.builtinVectors[83][3], 30.0f); // quarn_FogEnd
    EXPECT_FLOAT_EQ(state.builtinVectors[86][2], -0.05f); // quarn_FogParams: -1 / (end - start)
    EXPECT_FLOAT_EQ(state.builtinVectors[86][3], 1.5f);   // end / (end - start)
    EXPECT_FLOAT_EQ(state.builtinVectors[93][1], 0.5f);   // quarn_AmbientSky (gamma space)
    EXPECT_FLOAT_EQ(state.builtinVectors[33][0], 0.2f);   // glstate_lightmodel_ambient: half the sky

    lightingtestsupport::ClearRenderSettings();
    lightingtestsupport::ClearDevice();
}

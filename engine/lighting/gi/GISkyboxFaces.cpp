#include "engine/lighting/gi/GISkyboxFaces.h"

#include <vector>
#include "engine/core/math/Matrix4x4f.h"
#include "engine/graphics/camera/DeviceMatrixHelpers.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/Skybox.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/textures/Image.h"
#include "engine/graphics/textures/RenderBufferManager.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/lighting/LightingColor.h"
#include "engine/lighting/RenderSettings.h"
#include "engine/object/ClassTypes.h"

namespace giskybox_detail
{
// The pass of a six-sided skybox that faces cube face i (its passes are front, back, left,
// right, up, down).
const int32_t kFacePass[6] = {2, 3, 4, 5, 0, 1};
// The ARGB half-float render texture format.
const int32_t kRenderFormatARGBHalf = 2;

float ConvertChannel(float v, float scale, bool srgb)
{
    // An sRGB (or gamma-space) target holds encoded values; a float target holds linear ones,
    // scaled in the encoded domain as the 8-bit path is.
    if (srgb)
        return LightingGammaToLinear(v * scale);
    return LightingGammaToLinear(LightingLinearToGamma(v) * scale);
}

// One read-back face (texels alpha first, rows from the bottom) into the buffer's face, rows
// from the top.
void ConvertFace(const uint8_t* bytes, const float* floats, uint32_t res, float scale, bool srgb, float* face)
{
    for (uint32_t y = 0; y < res; ++y)
    {
        const uint32_t source = res - 1 - y;
        for (uint32_t x = 0; x < res; ++x)
        {
            const size_t in = (size_t(source) * res + x) * 4, out = (size_t(y) * res + x) * 4;
            for (int c = 0; c < 3; ++c)
            {
                const float v = floats != nullptr ? floats[in + 1 + c] : float(bytes[in + 1 + c]) / 255.0f;
                face[out + c] = ConvertChannel(v, scale, srgb);
            }
            face[out + 3] = 1.0f;
        }
    }
}

Matrix4x4f FaceView(int32_t face)
{
    Matrix4x4f view;
    view.SetIdentity();
    const float(&rows)[3][3] = Camera::GetCubeFaceRows(face);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            view.Get(r, c) = rows[r][c];
    return view;
}
} // namespace giskybox_detail

bool RenderGISkyboxFaces(uint32_t res, float* buffer)
{
    namespace d = giskybox_detail;
    GfxDevice* device = GetGfxDevice();
    RenderBufferManager* pool = GetRenderBufferManagerPtr();
    const RenderSettings* render = GetRenderSettings();
    Object* skybox = render != nullptr ? render->GetSkyboxMaterial() : nullptr;
    if (device == nullptr || pool == nullptr || buffer == nullptr || res == 0 || res > 1024 || skybox == nullptr ||
        !skybox->IsDerivedFrom(&TypeStorage::Material))
        return false;
    Material* material = static_cast<Material*>(skybox);
    const bool beganFrame = !device->GetState().insideFrame;
    if (beganFrame)
        device->BeginFrame();
    const bool half = GetGraphicsCaps().supportsRenderTextureFormat[d::kRenderFormatARGBHalf];
    RenderTexture* target =
        pool->GetTempBuffer(int32_t(res), int32_t(res), 2, half ? d::kRenderFormatARGBHalf : 0, 0, 0, 1, 0);
    if (target != nullptr && !target->IsCreated() && !target->Create())
    {
        pool->ReleaseTempBuffer(target);
        target = nullptr;
    }
    if (target == nullptr)
    {
        if (beganFrame)
            device->EndFrame();
        return false;
    }
    const bool srgb = (target->GetFlags() & kRTFlagSRGB) != 0 || LightingActiveColorSpace() == 0;
    bool ok = true;
    {
        // The device's matrices come back at the end of this scope.
        DeviceMVPMatricesState saved(*device);
        const bool backface = device->GetState().userBackfaceMode;
        // The face views mirror the image; inverted culling keeps the box's inner faces.
        device->SetUserBackfaceMode(!backface);
        Matrix4x4f projection;
        projection.SetPerspective(90.0f, 1.0f, 0.1f, 10.0f);
        RenderTexture::SetActive(target);
        std::vector<float> floats(half ? size_t(res) * res * 4 : 0);
        std::vector<uint8_t> bytes(half ? 0 : size_t(res) * res * 4);
        const size_t faceFloats = size_t(res) * res * 4;
        for (int32_t face = 0; face < 6 && ok; ++face)
        {
            const float black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            device->Clear(7, black, 1.0f, 0);
            // Inside the far plane: the box's corners lie 5 * sqrt(3) from the origin.
            RenderSkyboxAroundOrigin(material, d::FaceView(face), projection, 5.0f, d::kFacePass[face]);
            const int32_t side = static_cast<int32_t>(res);
            ImageReference image(side, side, side * (half ? 16 : 4), half ? kTexFormatARGBFloat : kTexFormatARGB32,
                                 half ? static_cast<void*>(floats.data()) : static_cast<void*>(bytes.data()));
            ok = device->ReadbackImage(image, 0, 0, side, side, 0, 0);
            if (ok)
                d::ConvertFace(bytes.data(), half ? floats.data() : nullptr, res, render->GetAmbientIntensity(), srgb,
                               buffer + size_t(face) * faceFloats);
        }
        device->SetUserBackfaceMode(backface);
    }
    RenderTexture::SetActive(nullptr);
    pool->ReleaseTempBuffer(target);
    if (beganFrame)
        device->EndFrame();
    return ok;
}

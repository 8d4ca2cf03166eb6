#include "engine/graphics/camera/ScreenCapture.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/core/log/Log.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Rectf.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/threads/Thread.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/settings/ScreenManager.h"
#include "engine/graphics/textures/Image.h"
#include "engine/graphics/textures/ImageLoading.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/graphics/textures/ScreenCaptureRequest.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/ModuleInterfaces.h"
#include "engine/object/Object.h"
#include "engine/player/ModuleCallbacks.h"
#include "engine/player/PlayerLoop.h"

namespace screencapture_detail
{
// What the writer thread stores: the path and the picture it owns.
struct StoreJob
{
    core::string path;
    Image image;
};

// One thread object for every capture; a new job joins the previous one first, so files are
// written one at a time in request order.
Thread g_Writer;
bool g_WriterStarted = false;

void* WriterMain(void* userData)
{
    StoreJob* job = static_cast<StoreJob*>(userData);
    Image rgb;
    if (ConvertScreenshotToRGB(job->image, rgb))
        StoreScreenShotPNG(rgb, job->path.c_str());
    else
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0, "Failed to store screen shot (%s)",
                            job->path.c_str());
    QUARN_DELETE(job, kMemScreenCapture);
    // The file is complete (or failed): whoever waits on the request may look at it now.
    EndScreenCaptureRequest();
    return nullptr;
}

void JoinWriter()
{
    if (!g_WriterStarted)
        return;
    g_Writer.WaitForExit(false);
    g_WriterStarted = false;
}

Camera* ResolveCamera(int32_t instanceID)
{
    Object* object = FindObjectInInstanceIDMap(instanceID);
    return object != nullptr && object->Is<Camera>() ? static_cast<Camera*>(object) : nullptr;
}

struct SavedCamera
{
    int32_t instanceID;
    Rectf viewport;
};
struct SavedTexture
{
    int32_t instanceID;
    float mipBias;
};

// Renders every camera f x f times and interleaves the frames into `large` (f times the
// frame's size). Cameras destroyed on the way are skipped and not restored.
bool RenderSuperSized(GfxDevice& device, int32_t factor, Image& large, Image& frame)
{
    RenderTexture* activeTarget = RenderTexture::GetActive();
    dynamic_array<SavedCamera> cameras(kMemTempAlloc);
    if (CameraManager* manager = GetCameraManagerPtr())
    {
        dynamic_array<Camera*> all(kMemTempAlloc);
        manager->GetAllCameras(all);
        for (Camera* camera : all)
            if (camera != nullptr)
                cameras.push_back(SavedCamera{camera->GetInstanceID(), camera->GetNormalizedViewportRect()});
    }
    // Mip maps one level finer per doubling keep the enlarged picture as sharp as the screen.
    dynamic_array<SavedTexture> textures(kMemTempAlloc);
    {
        ObjectArray objects(kMemTempAlloc);
        FindObjectsOfType(&TypeStorage::Texture, objects, false);
        const float lower = 1.0f + std::log2(float(factor));
        for (Object* object : objects)
        {
            Texture* texture = static_cast<Texture*>(object);
            textures.push_back(SavedTexture{texture->GetInstanceID(), texture->GetMipMapBias()});
            if (texture->HasMipMap() && texture->GetDimension() == 2)
                texture->SetMipMapBias(texture->GetMipMapBias() - lower);
        }
    }
    int32_t anisoMinimum = 0;
    int32_t anisoMaximum = 0;
    Texture::GetGlobalAnisoLimits(anisoMinimum, anisoMaximum);
    Texture::SetGlobalAnisoLimits(16, 16);

    bool ok = true;
    const int32_t w = frame.GetWidth();
    const int32_t h = frame.GetHeight();
    for (int32_t r = 0; r < factor && ok; ++r)
    {
        for (int32_t c = 0; c < factor && ok; ++c)
        {
            for (const SavedCamera& saved : cameras)
            {
                Camera* camera = ResolveCamera(saved.instanceID);
                if (camera == nullptr)
                    continue;
                camera->ResetProjectionMatrix();
                const Matrix4x4f projection = camera->GetProjectionMatrix();
                const Rectf pixels = camera->GetPixelRect();
                camera->SetProjectionMatrix(SuperSizeProjection(projection, camera->GetOrthographic(), c, r, factor,
                                                                pixels.width, pixels.height));
            }
            if (CameraManager* manager = GetCameraManagerPtr())
            {
                manager->RenderOffscreenCameras();
                RenderTexture::SetActive(nullptr);
                manager->RenderCameras(0, nullptr);
            }
            RenderTexture::SetActive(activeTarget);
            if (!device.ReadbackImage(frame, 0, 0, w, h, 0, 0))
            {
                ok = false;
                break;
            }
            const int32_t bytes = GetBytesFromTextureFormat(TextureFormat(frame.GetFormat()));
            for (int32_t y = 0; y < h; ++y)
            {
                const uint8_t* source = frame.GetRowPtr(y);
                uint8_t* target = large.GetRowPtr(y * factor + r);
                for (int32_t x = 0; x < w; ++x)
                    std::memcpy(target + size_t(x * factor + c) * bytes, source + size_t(x) * bytes, size_t(bytes));
            }
        }
    }

    for (const SavedTexture& saved : textures)
    {
        Object* object = FindObjectInInstanceIDMap(saved.instanceID);
        if (object != nullptr && object->IsDerivedFrom(&TypeStorage::Texture))
            static_cast<Texture*>(object)->SetMipMapBias(saved.mipBias);
    }
    for (const SavedCamera& saved : cameras)
    {
        if (Camera* camera = ResolveCamera(saved.instanceID))
        {
            camera->SetNormalizedViewportRect(saved.viewport);
            camera->ResetProjectionMatrix();
        }
    }
    Texture::SetGlobalAnisoLimits(anisoMinimum, anisoMaximum);
    RenderTexture::SetActive(activeTarget);
    return ok;
}

class CaptureScreenshotImplementation final : public ICaptureScreenshot
{
public:
    bool IsCaptureScreenshotPending() const override { return IsScreenCapturePending(); }
    void CaptureNow() override { CaptureScreenshotNow(); }
    // From the request's taking to its file's last byte (the writer thread's state is the
    // presenting thread's to read, not the main thread's).
    bool IsStoringScreenshot() const override { return IsScreenCaptureInFlight(); }
};
CaptureScreenshotImplementation* g_Implementation = nullptr;

void CaptureScreenshotsSlot()
{
    if (IsPlayerRenderingEnabled() && IsGfxDevice() && GetGfxDevice()->GetRenderer() == kGfxRendererMetal)
        CaptureScreenshotNow();
}

void ModuleNothing() {}

void ModuleInitialize()
{
    if (g_Implementation == nullptr)
        g_Implementation = QUARN_NEW(CaptureScreenshotImplementation, kMemScreenCapture)();
    SetICaptureScreenshot(g_Implementation);
    PlayerLoopCallbacks[kCaptureScreenshots] = &CaptureScreenshotsSlot;
}

void ModuleCleanup()
{
    if (PlayerLoopCallbacks[kCaptureScreenshots] == &CaptureScreenshotsSlot)
        PlayerLoopCallbacks[kCaptureScreenshots] = nullptr;
    if (GetICaptureScreenshot() == g_Implementation)
        InstallScreenCaptureInterface(); // requests still answer "pending" without a capturer
    QUARN_DELETE(g_Implementation, kMemScreenCapture);
    g_Implementation = nullptr;
    JoinWriter();
}
} // namespace screencapture_detail

Matrix4x4f SuperSizeProjection(const Matrix4x4f& projection, bool orthographic, int32_t column, int32_t row,
                               int32_t factor, float pixelWidth, float pixelHeight)
{
    Matrix4x4f m = projection;
    if (factor < 1 || !(pixelWidth > 0.0f) || !(pixelHeight > 0.0f))
        return m;
    const float dx = (float(column) / float(factor) - 0.5f) / (pixelWidth * 0.5f);
    const float dy = (float(row) / float(factor) - 0.5f) / (pixelHeight * 0.5f);
    if (orthographic)
    {
        m.Get(0, 3) -= dx;
        m.Get(1, 3) -= dy;
    }
    else
    {
        m.Get(0, 2) += dx;
        m.Get(1, 2) += dy;
    }
    return m;
}

bool ConvertScreenshotToRGB(const ImageReference& capture, Image& rgb)
{
    rgb.ReformatImage(capture.GetWidth(), capture.GetHeight(), kTexFormatRGB24, true);
    if (rgb.GetImageData() == nullptr)
        return false;
    rgb.BlitImage(capture, 0);
    return true;
}

void CaptureScreenshotNow()
{
    namespace d = screencapture_detail;
    // Taken whole: a script may ask for the next one on the main thread meanwhile.
    char* path = nullptr;
    int32_t factor = 0;
    if (!TakeScreenCaptureRequest(path, factor))
        return;
    ScreenManager* screen = GetScreenManagerPtr();
    GfxDevice* device = GetGfxDevice();
    const int32_t w = screen != nullptr ? screen->GetWidth() : 0;
    const int32_t h = screen != nullptr ? screen->GetHeight() : 0;

    d::StoreJob* job = QUARN_NEW(d::StoreJob, kMemScreenCapture)();
    job->path = path;
    bool ok = device != nullptr && w > 0 && h > 0;
    if (ok && factor < 2)
    {
        job->image.ReformatImage(w, h, kTexFormatRGBA32, true);
        ok = job->image.GetImageData() != nullptr && device->ReadbackImage(job->image, 0, 0, w, h, 0, 0);
    }
    else if (ok)
    {
        // The large picture holds factor^2 screens: a failed allocation drops the request
        // rather than rendering into nothing.
        Image frame(w, h, kTexFormatRGBA32);
        if (int64_t(w) * factor <= INT32_MAX && int64_t(h) * factor <= INT32_MAX)
            job->image.ReformatImage(w * factor, h * factor, kTexFormatRGBA32, true);
        ok = frame.GetImageData() != nullptr && job->image.GetImageData() != nullptr &&
             d::RenderSuperSized(*device, factor, job->image, frame);
    }
    if (!ok)
    {
        WriteLogEntry("Failed to capture screen shot", 0, __FILE__, __LINE__, kLogModeError, 0);
        QUARN_DELETE(job, kMemScreenCapture);
        free(path);
        EndScreenCaptureRequest();
        return;
    }
    d::JoinWriter();
    d::g_Writer.SetName("Screenshot Writer");
    d::g_Writer.Run(&d::WriterMain, job);
    d::g_WriterStarted = true;
    free(path);
}

void WaitForScreenshotWriter()
{
    screencapture_detail::JoinWriter();
}

void RegisterScreenCaptureModule(ModuleCallbacks& callbacks)
{
    namespace d = screencapture_detail;
    callbacks.initializeLate.Register(&d::ModuleNothing);
    callbacks.initialize.Register(&d::ModuleInitialize);
    callbacks.cleanup.Register(&d::ModuleCleanup);
}

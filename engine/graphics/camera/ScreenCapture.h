#pragma once
// The screenshot capture: at the end of the frame after a request (ScreenCaptureRequest.h)
// the back buffer is read back, or, for a super-size factor f of 2 or more, every camera
// renders f x f times with sub-pixel projection offsets and the frames are interleaved into
// one image f times the screen's size; a writer thread drops the alpha channel, encodes the
// picture as PNG (top row first) and stores it. One file is written at a time, in request
// order.
#include <cstdint>

class Image;
class ImageReference;
class Matrix4x4f;
struct ModuleCallbacks;

// The projection of pass (column c, row r) of a super-sized capture of factor f for a camera
// of the given pixel size: the picture moves by (c/f - 0.5, r/f - 0.5) pixels against the
// pixel grid (orthographic: the translation terms; perspective: the third column's x and y).
Matrix4x4f SuperSizeProjection(const Matrix4x4f& projection, bool orthographic, int32_t column, int32_t row,
                               int32_t factor, float pixelWidth, float pixelHeight);

// The writer's first step: the captured picture with its alpha channel dropped (false when the
// RGB picture cannot be allocated).
bool ConvertScreenshotToRGB(const ImageReference& capture, Image& rgb);

// The pending capture now (the GLES surface glue calls it through ICaptureScreenshot just
// before present; the end-of-frame slot calls it on the Metal device).
void CaptureScreenshotNow();
// Waits until the writer thread has stored the last capture handed to it.
void WaitForScreenshotWriter();

// Client module list: the capture implementation behind ICaptureScreenshot and the
// end-of-frame capture slot while the engine runs.
void RegisterScreenCaptureModule(ModuleCallbacks& callbacks);

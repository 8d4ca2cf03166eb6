#pragma once
// The function table of the phone-holder VR SDK stand-in: the entries the cardboard device
// calls, by fixed index. The SDK is loaded at run time and fills the table; entries it does not
// offer stay null. Handles are opaque; sizes are in pixels, rectangles in the order left,
// right, bottom, top, matrices row-major (m[row][column]), times in nanoseconds.
#include <cstddef>
#include <cstdint>

namespace gvr
{
struct Sizei
{
    int32_t width;
    int32_t height;
};

struct Rectf
{
    float left;
    float right;
    float bottom;
    float top;
};

struct Vec2f
{
    float x;
    float y;
};

struct Mat4f
{
    float m[4][4];
};

enum TableIndex : int
{
    kCreateContext = 0,
    kDestroyContext = 11,
    kInitializeGraphics = 12,
    kGetRecommendedViewports = 14,
    kGetMaximumRenderTargetSize = 16,
    kIsFeatureSupported = 20,
    kCreateBufferViewport = 21,
    kDestroyBufferViewport = 22,
    kGetViewportSourceRect = 23,
    kSetViewportSourceRect = 24,
    kGetViewportSourceFov = 25,
    kSetViewportSourceBuffer = 32,
    kSetViewportSourceLayer = 37,
    kCreateViewportList = 41,
    kDestroyViewportList = 42,
    kGetViewportListItem = 44,
    kSetViewportListItem = 45,
    kCreateBufferDesc = 46,
    kDestroyBufferDesc = 47,
    kSetBufferDescSize = 49,
    kSetBufferDescSamples = 51,
    kSetBufferDescColorFormat = 52,
    kSetBufferDescDepthStencilFormat = 53,
    kSetBufferDescMultiviewLayers = 54,
    kCreateSwapChain = 55,
    kDestroySwapChain = 56,
    kAcquireFrame = 60,
    kBindFrameBuffer = 62,
    kGetFrameFramebufferObject = 64,
    kSubmitFrame = 65,
    kGetTimeNow = 67,
    kGetHeadPoseAtTime = 68,
    kApplyNeckModel = 70,
    kPauseTracking = 71,
    kRefreshViewerProfile = 72,
    kRecenterTracking = 73,
    kResumeTracking = 76,
    kGetViewerVendor = 77,
    kGetViewerModel = 78,
    kGetEyeFromHeadMatrix = 80,
    kComputeDistortedPoint = 82,
    kTableSize = 96,
};

// Feature numbers of kIsFeatureSupported.
const int32_t kFeatureMultiview = 1;
// Eyes.
const int32_t kLeftEye = 0;
const int32_t kRightEye = 1;
// Colour formats of kSetBufferDescColorFormat, and the depth-stencil value for none.
const int32_t kColorFormatRGBA8888 = 0;
const int32_t kColorFormatRGB565 = 1;
const int32_t kDepthStencilFormatNone = 255;

typedef void* (*CreateContextFn)(void* reserved);
typedef void (*DestroyContextFn)(void** context);
typedef void (*InitializeGraphicsFn)(void* context);
typedef void (*GetRecommendedViewportsFn)(void* context, void* list);
typedef Sizei (*GetMaximumRenderTargetSizeFn)(void* context);
typedef bool (*IsFeatureSupportedFn)(void* context, int32_t feature);
typedef void* (*CreateBufferViewportFn)(void* context);
typedef void (*DestroyBufferViewportFn)(void** viewport);
typedef Rectf (*GetViewportRectFn)(const void* viewport);
typedef void (*SetViewportRectFn)(void* viewport, Rectf rect);
typedef void (*SetViewportIndexFn)(void* viewport, int32_t index);
typedef void* (*CreateViewportListFn)(void* context);
typedef void (*DestroyViewportListFn)(void** list);
typedef void (*GetViewportListItemFn)(const void* list, size_t index, void* viewport);
typedef void (*SetViewportListItemFn)(void* list, size_t index, const void* viewport);
typedef void* (*CreateBufferDescFn)(void* context);
typedef void (*DestroyBufferDescFn)(void** desc);
typedef void (*SetBufferDescSizeFn)(void* desc, Sizei size);
typedef void (*SetBufferDescIntFn)(void* desc, int32_t value);
typedef void* (*CreateSwapChainFn)(void* context, const void** descs, int32_t count);
typedef void (*DestroySwapChainFn)(void** swapChain);
typedef void* (*AcquireFrameFn)(void* swapChain);
typedef void (*BindFrameBufferFn)(void* frame, int32_t index);
typedef int32_t (*GetFrameFramebufferObjectFn)(const void* frame, int32_t index);
typedef void (*SubmitFrameFn)(void** frame, const void* list, Mat4f headPose);
typedef int64_t (*GetTimeNowFn)();
typedef Mat4f (*GetHeadPoseAtTimeFn)(void* context, int64_t time);
typedef Mat4f (*ApplyNeckModelFn)(void* context, Mat4f pose, float factor);
typedef void (*ContextActionFn)(void* context);
typedef const char* (*GetViewerTextFn)(void* context);
typedef Mat4f (*GetEyeFromHeadMatrixFn)(void* context, int32_t eye);
typedef Vec2f (*ComputeDistortedPointFn)(void* context, int32_t eye, Vec2f point);

struct FunctionTable
{
    void* entries[kTableSize];

    template <typename F>
    F Get(TableIndex index) const
    {
        return reinterpret_cast<F>(entries[index]);
    }
};
} // namespace gvr

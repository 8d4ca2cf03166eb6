#pragma once
// Stereo rendering of the VR device: the eye texture set (layouts, buffers, the intermediate
// pair, the resolve into the device's buffer), the per-eye camera set-up (viewports, view and
// projection matrices, combined culling, the occlusion mesh) and the mirror view with its
// distortion pass. InstallVRStereoRendering fills VRStereoHooks with these. Main thread only.
#include <cstdint>
#include <utility>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Rectf.h"
#include "engine/core/math/Vector2f.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/device/VREyeSurface.h"
#include "engine/graphics/textures/RenderTexture.h"

class Camera;
class Material;
class Mesh;
class Shader;
class VRDevice;
struct RenderSurfaceBase;

// Eye texture layouts (a bit set in the device info, one value per buffer).
enum VREyeLayout : int32_t
{
    kVREyeLayoutNone = 0,
    kVREyeLayoutSeparate = 1,
    kVREyeLayoutDoubleWide = 2,
    kVREyeLayoutArray = 4,
};

// What the graphics capabilities say about stereo: the single-pass form (0 none, 1 double-wide,
// 2 instancing into arrays, 3 multiview), MSAA, multisampled multiview and whether a texture of
// a size and format can be allocated. Null entries: no single pass, MSAA available, no
// multisampled multiview, sizes up to the maximum render texture size.
struct VRStereoCaps
{
    int32_t (*singlePassForm)() = nullptr;
    bool (*hasMSAA)() = nullptr;
    bool (*hasMultiviewMSAA)() = nullptr;
    bool (*canAllocate)(int32_t width, int32_t height, int32_t colorFormat, int32_t depthFormat) = nullptr;
};
void SetVRStereoCaps(const VRStereoCaps& caps);

// The record the back end's create-eye-surface callback receives.
struct VREyeSurfaceRecord
{
    int32_t eye;
    int32_t bufferIndex;
    void* handle;
    int32_t layout;
    uint8_t surface[20];
    void* backEndData;
    intptr_t result;
};

// The hidden-area mesh the back end's occlusion-mesh callback fills (two floats per vertex,
// indices into those vertices).
struct VROcclusionMesh
{
    const float* vertices = nullptr;
    uint32_t vertexCount = 0;
    const uint32_t* indices = nullptr;
    uint32_t indexCount = 0;
};

// The arrays the back end's distortion-mesh callback fills for one eye.
struct VRDistortionMeshRequest
{
    int32_t eye;
    int32_t columns;
    int32_t rows;
    float* positions;     // columns x rows x 2
    float* texCoords;     // columns x rows x 2
    uint32_t* indices;    // (columns - 1) x (rows - 1) x 6
};

// The record a rendering extension that reports the stereo-target feature receives: the eye
// texture it should present from, the layout and a flag (the right eye is shown alone).
struct VRStereoTargetRecord
{
    int32_t textureId;
    int32_t reserved0;
    int32_t reserved1;
    int32_t layout;
    uint8_t flag;
};
void VRSendStereoTarget(uint32_t textureId, int32_t layout, bool flag);

// The combined culling parameters of both eyes (VRDevice::GetCullingParameters).
typedef StereoCullingParameters VRCullingParameters;

struct VREyeTextureBuffer
{
    RenderTexture* texture[2] = {nullptr, nullptr};
    RenderSurfaceBase* surface[2] = {nullptr, nullptr};
    int32_t layout = 0;
};

const int kVRDistortionColumns = 40;
const int kVRDistortionRows = 40;
const int kVRDistortionVertexCount = kVRDistortionColumns * kVRDistortionRows;
const int kVRDistortionIndexCount = (kVRDistortionColumns - 1) * (kVRDistortionRows - 1) * 6;

class VREyeTextureSet
{
public:
    VREyeTextureSet();
    ~VREyeTextureSet();

    dynamic_array<VREyeTextureBuffer> buffers;
    VREyeTextureBuffer intermediate;
    VREyeTextureBuffer* current = nullptr;
    VREyeTextureBuffer* resolveTarget = nullptr;
    int32_t requestedLayout = 0;
    uint32_t supportedLayouts = 0;
    uint32_t eyeWidth = 0;
    uint32_t eyeHeight = 0;
    uint32_t bufferCount = 0;
    uint32_t colorFormat = 0;
    uint32_t depthCode = 0;
    uint32_t textureFlags = 0;
    uint64_t colorHandle[2] = {0, 0};
    uint64_t depthHandle[2] = {0, 0};
    float scale = 1.0f;
    int32_t samples = 1;
    uint8_t usesIntermediate = 0;
    uint8_t linear = 0;
    // Depth code -> depth buffer format (0 none, 1 16-bit, 2 24-bit with stencil), sorted.
    dynamic_array<std::pair<uint32_t, int32_t>> depthMap;

    // Distortion resources.
    Shader* distortionShader = nullptr;
    int32_t distortionMaterialId = 0;
    int32_t distortionMeshId[2] = {0, 0};
    // The grids the back end filled last (window-space positions, texture coordinates, indices).
    float distortionPositions[2][kVRDistortionVertexCount * 2];
    float distortionTexCoords[2][kVRDistortionVertexCount * 2];
    uint32_t distortionIndices[2][kVRDistortionIndexCount];
    bool distortionIndicesValid[2] = {false, false};

    // The mapped depth format; logs the error and answers 24-bit for an unknown code.
    int32_t MappedDepthFormat() const;
    // requested AND supported, else separate when supported, else supported itself.
    int32_t ChosenLayout() const;
    int32_t ScaledEyeWidth(int32_t layout) const;
    int32_t ScaledEyeHeight() const;
    bool AnyTexture() const;
};

// Eye textures.
bool VRSetupEyeTextures(VRDevice& device, VREyeTextureSet*& set);
bool VRAllocateEyeTextures(VRDevice& device, VREyeTextureSet& set, float scale);
bool VRMakeBufferTextures(VREyeTextureSet& set, int32_t layout, bool deviceAllocated, int32_t samples, int32_t index,
                          VREyeTextureBuffer& buffer, bool srgb);
int64_t VREyeTexturesFit(const VREyeTextureSet& set, const RenderTexture& texture, float scale);
void VRSelectFrameBuffer(VREyeTextureSet& set, uint32_t frameCounter);
void VRResolveEyeTextures(VREyeTextureSet& set);
void VRReleaseEyeTextures(VRDevice& device, VREyeTextureSet*& set);
intptr_t VRCreateEyeSurface(VRDevice& device, VREyeTextureSet& set, VREyeSurfaceRequest& request);
bool VRReleaseEyeSurface(VRDevice& device, VREyeTextureSet& set, RenderSurfaceBase* surface);
RenderTextureDescriptor VREyeTextureDescFromSet(const VREyeTextureSet& set, int32_t width, int32_t height);
RenderTexture* VRGetEyeTexture(VREyeTextureSet* set, int eye);

// Stereo camera set-up.
Rectf VREyeViewport(VRDevice& device, const Rectf& rect, int eye, int mode, int layout);
void VRBeginEye(VRDevice& device, Camera& camera, int eye, int mode);
void VREndEye(VRDevice& device, Camera& camera, int eye);
void VRDrawOcclusionMesh(VRDevice& device, const Rectf& rect);
void VRAfterCameraRender(VRDevice& device, Camera& camera);
Matrix4x4f VRGetStereoViewMatrix(VRDevice& device, Camera& camera, int eye);
Matrix4x4f VREyeProjection(VRDevice& device, Camera& camera, int eye, float nearOffset, float farOffset);
void VRGetCullingParameters(VRDevice& device, Camera& camera, VRCullingParameters& out);
float VRGetEyeAspect(VRDevice& device, const Rectf& rect, int eye, int mode);

// Mirror view and distortion pass.
struct VRFitResult
{
    Vector2f sourceMin, sourceMax, targetMin, targetMax;
};
VRFitResult VRFitRects(const Vector2f& sourceSize, const Rectf& sourceRect, const Vector2f& targetSize,
                       const Rectf& targetRect, bool fit);
void VRQuadBlit(Texture* source, const Vector2f& sourceMin, const Vector2f& sourceMax, RenderTexture* target,
                const Vector2f& targetMin, const Vector2f& targetMax, bool flip, bool array);
void VRSideBySideBlit(Texture* left, Texture* right, RenderTexture* target);
void VRDrawMirrorView(VRDevice& device);
void VRPresentEyes(VRDevice& device, int mode, bool fit, const Rectf& left, const Rectf& right, RenderTexture* target);
void VRPrepareDistortion(VRDevice& device, VREyeTextureSet& set);
void VRBuildDistortionMesh(VRDevice& device, VREyeTextureSet& set, int eye, Mesh& mesh);
void VRDrawDistortion(VREyeTextureSet& set, Texture* left, Texture* right, RenderTexture* target);
void VRCopyLeftEyeToRight(VREyeTextureSet& set);
void VRReleaseDistortion(VREyeTextureSet& set);

// Fills the device's stereo hooks with the functions above.
void InstallVRStereoRendering();

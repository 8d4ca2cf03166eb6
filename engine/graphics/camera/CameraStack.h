#pragma once
// Camera stacks: runs of consecutive enabled cameras (in depth order) that draw into the same
// place with the same viewport. A stack draws directly into its target (kinds 1, 2) or into an
// intermediate texture (kind 0), and lends its cameras 20 temporary built-in textures. Stereo
// stacks draw into the active VR device's eye textures (kind 4), through one intermediate per
// eye (3) or through a two-slice array copied into the eye textures at the end (5). Main thread
// only.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/Rectf.h"

class Camera;
class RenderTexture;
struct RenderSurfaceBase;

enum CameraStackKind : int32_t
{
    kCameraStackIntermediate = 0,
    kCameraStackTargetDirect = 1,
    kCameraStackBackBufferDirect = 2,
    kCameraStackStereoIntermediate = 3,
    kCameraStackStereoEyeTexture = 4,
    kCameraStackStereoArray = 5,
};

struct CameraStackKey
{
    int32_t targetDisplay = 0;
    bool stereo = false;
    Rectf viewport;
    RenderTexture* target = nullptr;
    RenderSurfaceBase* colors[8] = {};
    RenderSurfaceBase* depth = nullptr;
    int32_t nonBackBufferCount = 0;
    bool operator==(const CameraStackKey& other) const;
    static CameraStackKey Of(Camera& camera);
};

struct CameraStack
{
    dynamic_array<int32_t> cameras;
    CameraStackKey key;
    bool needsIntermediate = false;
    bool hdr = false;
    bool deferred = false;
    bool msaa = false;
    bool hasCommandBuffers = false;
};

struct CameraStackState
{
    RenderTexture* builtinTextures[20] = {};
    RenderTexture* intermediate[2] = {};
    int32_t kind = kCameraStackBackBufferDirect;
    Camera* firstCamera = nullptr;
    Camera* currentCamera = nullptr;
    Camera* lastCamera = nullptr;
    Camera* leftEyeCamera = nullptr;
    Camera* rightEyeCamera = nullptr;
    CameraStackKey key;
    bool needsIntermediate = false;
    bool hdr = false;
    bool deferred = false;
    bool msaa = false;
    bool isFirstStack = false;
    bool hasCommandBuffers = false;
    int32_t stereoEye = 0;

    ~CameraStackState();
    void Begin(const CameraStack& stack, bool isFirst);
    void End();
    // Returns the built-in slots and the intermediate textures to the temporary pool.
    void ReleaseTemporaries();
};

// Builds the stacks of the enabled cameras of `cameras` (kept in their order).
void BuildCameraStacks(const dynamic_array<Camera*>& cameras, dynamic_array<CameraStack>& stacks);
// The intermediate texture's colour format for a stack.
int32_t ChooseIntermediateFormat(bool hdr, bool deferred, bool stereo);
// The texture the stack's current camera draws into (null: the back buffer).
RenderTexture* GetStackTarget(CameraStackState& stack);
RenderTexture* GetStackImageEffectTarget(CameraStackState& stack, bool source);
RenderTexture* GetStackFinalTarget(CameraStackState& stack);
// The stack's texture of a built-in type; a type outside 0..19 answers null.
RenderTexture* GetTemporaryBuiltinTexture(CameraStackState* stack, int32_t type, int32_t width, int32_t height,
                                          int32_t depthFormat, int32_t colorFormat, uint32_t flags,
                                          int32_t colorSpaceMode, int32_t antiAliasing);
// For command buffers: 4 depth-normals, 3 depth, 2 current target, 1 active render texture,
// other types the current stack's slot (null without a stack or outside 0..19).
RenderTexture* GetBuiltinRenderTexture(int32_t type);
// Copies the final target's contents into the camera's intermediate current target.
void CopyFinalTargetIntoIntermediate(Camera& camera);

// A one-camera stack for a standalone render: saves the current camera and stack, makes a
// stack of this camera alone current; the end releases it and restores the saved ones.
class CameraStackScope
{
public:
    explicit CameraStackScope(Camera& camera);
    ~CameraStackScope();
    CameraStackScope(const CameraStackScope&) = delete;
    CameraStackScope& operator=(const CameraStackScope&) = delete;
    CameraStackState& GetState() { return m_State; }

private:
    CameraStackState m_State;
    int32_t m_SavedCamera;
    void* m_SavedStack;
};

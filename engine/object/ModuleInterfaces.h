#pragma once
#include <cstddef>
#include <cstdint>
// Process-wide slots through which feature modules publish their implementation objects.
// A slot is null while its module is absent or shut down; callers test for null. The
// slots are plain pointers: written on the main thread at start-up and shutdown only.

class Animator;
class AnimationClip;
class AnimatedPropertyEvaluator;
class IAnimationBinding;
class Type;
class SkinnedMeshRenderer;
struct Vector3f;
struct JobFence;
// The animation module's operations, in their fixed order. The bodies here are the absent
// answers, so that a partial implementation (or a test's) keeps the slots' meaning.
class IAnimation
{
public:
    // One skeleton node index per bone hash (65535 for a bone not found); false when the
    // animator has no skeleton to map to.
    virtual bool MapBonesToSkeleton(Animator&, const int32_t*, int32_t, uint16_t*) { return false; }
    // Custom binding indices run from 0 to 30.
    virtual void RegisterAnimationBinding(const Type*, int32_t, IAnimationBinding*) {}
    virtual JobFence* GetAnimatorFence(Animator&) { return nullptr; }
    // An evaluator of the clip's curves onto the managed object's fields; null for no clip.
    virtual AnimatedPropertyEvaluator* CreateAnimatedPropertyEvaluator(AnimationClip*, void*) { return nullptr; }
    // Destroys a set evaluator; the pointer is null afterwards.
    virtual void DestroyAnimatedPropertyEvaluator(AnimatedPropertyEvaluator*& evaluator) { evaluator = nullptr; }
    virtual ~IAnimation() {}
};
IAnimation* GetIAnimation();
void SetIAnimation(IAnimation* implementation);

class Animation;
// One legacy animation state as the legacy networking exchanges it (12 bytes).
struct NetworkAnimationState
{
    uint8_t enabled;
    uint8_t padding[3];
    float weight;
    float time;
};
static_assert(sizeof(NetworkAnimationState) == 12, "network animation state record");
// The legacy animation module's state exchange, in its fixed slot order; the bodies are the
// absent answers.
class IAnimationStateNetworkProvider
{
public:
    virtual int32_t GetNetworkAnimationStateCount(Animation&) { return 0; }
    virtual void GetNetworkAnimationStates(Animation&, NetworkAnimationState*, int32_t) {}
    virtual void SetNetworkAnimationStates(Animation&, const NetworkAnimationState*, int32_t) {}
    virtual ~IAnimationStateNetworkProvider() {}
};
IAnimationStateNetworkProvider* GetIAnimationStateNetworkProvider();
void SetIAnimationStateNetworkProvider(IAnimationStateNetworkProvider* implementation);

class AudioClip;
class AudioCustomFilter;
class ManagedBehaviour;
namespace FMOD
{
class DSP;
}
// The audio module's operations (filled by engine/audio), in their fixed order.
class IAudio
{
public:
    virtual ~IAudio() {}
    virtual void SetPause(bool pause) = 0;
    virtual void SetPlayerPause(bool pause) = 0;
    virtual void FixedUpdate() = 0;
    virtual void Update() = 0;
    virtual uint64_t GetDSPClock() = 0;
    virtual int GetOutputSampleRate() = 0;
    virtual int GetDSPBufferSize() = 0;
    virtual void StopVideoTextures() = 0;
    virtual void UpdateVideoTextures() = 0;
    virtual void PauseVideoTextures() = 0;
    virtual void VideoTextureHookA() = 0;
    virtual void VideoTextureHookB() = 0;
    virtual AudioClip* CreateAudioClipFromStream(void* stream, const char* url, bool streaming, bool secondFlag,
                                                 int audioType) = 0;
    virtual bool IsAudioTypeKnownForURL(const char* url) = 0;
    virtual FMOD::DSP* GetOrCreateCustomFilterDSP(AudioCustomFilter* filter) = 0;
    virtual AudioCustomFilter* CreateCustomFilter(ManagedBehaviour* behaviour) = 0;
    virtual void DestroyCustomFilter(AudioCustomFilter* filter) = 0;
    virtual FMOD::DSP* GetCustomFilterDSP(AudioCustomFilter* filter) = 0;
    virtual int SetDSPBypass(FMOD::DSP* dsp, bool bypass) = 0;
    virtual void ApplyAudioSettings(int mode) = 0;
    virtual bool SelectOutputDevice(const uint8_t* identifier) = 0;
    virtual void SetPreferredOutputDevice(const uint8_t* identifier) = 0;
    virtual int GetNumOutputDrivers() = 0;
    virtual bool IsAudioDisabled() = 0;
};
IAudio* GetIAudio();
void SetIAudio(IAudio* implementation);

class ICaptureScreenshot
{
public:
    virtual ~ICaptureScreenshot() {}
    // True while a requested screenshot waits for the capture step.
    virtual bool IsCaptureScreenshotPending() const { return false; }
    // Performs the pending capture (nothing when none is pending or no module captures).
    virtual void CaptureNow() {}
    // True while a captured screenshot is still being written to its file.
    virtual bool IsStoringScreenshot() const { return false; }
};
ICaptureScreenshot* GetICaptureScreenshot();
void SetICaptureScreenshot(ICaptureScreenshot* implementation);

// The cloth module, reached by the skinned mesh renderer and the physics manager. `cloth` is a
// Cloth component, the scene a kit scene (physx::PxScene).
class ICloth
{
public:
    virtual ~ICloth() {}
    virtual void* GetClothScene() = 0;
    virtual void SetGravity(const Vector3f& gravity) = 0;
    virtual void SetSkinnedVertices(void* cloth, const void* positions, const void* normals, const void* tangents,
                                    int32_t stride, bool readBack) = 0;
    virtual bool RefreshIfMeshChanged(void* cloth, SkinnedMeshRenderer& renderer) = 0;
    virtual void SyncSimulation() = 0;
    virtual void UpdateColliders(void* cloth) = 0;
    virtual void Initialize() = 0;
    virtual void ForgetScene() = 0;
    virtual void ReleaseScene() = 0;
};
ICloth* GetIClothModule();
void SetIClothModule(ICloth* implementation);

namespace Quarn
{
class Renderer;
}
struct ColorRGBAf;
// The real-time GI module's operations, in their fixed slot order (filled by engine/lighting/gi).
class IEnlighten
{
public:
    virtual bool UpdateRendererEmissive(const Quarn::Renderer* renderer, const ColorRGBAf& colour) = 0;
    virtual bool UpdateRendererAlbedo(int32_t rendererInstanceId) = 0;
    virtual void LoadSceneData(int32_t sceneHandle) = 0;
    virtual void UpdateFromLightingData(const char* dataFolder) = 0;
    virtual void UpdateAllAlbedo() = 0;
    virtual ~IEnlighten() {}
};
IEnlighten* GetIEnlighten();
void SetIEnlighten(IEnlighten* implementation);

namespace managed
{
class Class;
class Method;
} // namespace managed
class BehaviourListNode;
struct ControlIdList;
// The immediate-mode GUI module's operations, in their fixed slot order (filled by
// engine/imgui); the bodies are the absent answers.
class IIMGUI
{
public:
    // Runs one behaviour's OnGUI; true when the event ended used.
    virtual bool DoBehaviourGUI(int32_t, ControlIdList*, int32_t, int32_t, managed::Method*, int32_t) { return false; }
    // Moves the behaviour's list node to the end of the GUI behaviour list.
    virtual void AddGUIBehaviour(BehaviourListNode&) {}
    virtual managed::Class* GetGUIStyleClass() { return nullptr; }
    virtual void Reserved4() {}
    virtual void Reserved5() {}
    virtual void* Reserved6() { return nullptr; }
    // Bit d set: the class's behaviours draw on display d.
    virtual uint32_t GetGUITargetDisplayMask(managed::Class*) { return 1; }
    virtual ~IIMGUI() {}
};
IIMGUI* GetIIMGUI();
void SetIIMGUI(IIMGUI* implementation);

class IParticleSystem
{
public:
    virtual ~IParticleSystem() {}
    // Finishes every listed system's pending update job (render jobs are not waited for).
    virtual void CompleteAllUpdates() {}
};
IParticleSystem* GetIParticleSystem();
void SetIParticleSystem(IParticleSystem* implementation);

class Collider;
class CapsuleCollider;
class GameObject;
class Rigidbody;
// A collider's primitive as other modules see it: type 0 mesh, 1 box, 2 sphere, 3 capsule.
struct PhysicsColliderDescription
{
    int type = 0;
    float position[3] = {0, 0, 0};
    float rotation[4] = {0, 0, 0, 1};
    float size[3] = {0, 0, 0};
    int32_t meshInstanceID = 0;
};
// What CreateHeightField gets (from the terrain's heightmap): rows x columns samples of
// sampleStride bytes each; format 1 is a 32-bit word of a 16-bit height (low half), material
// index 0 in bits 16-22, the tessellation flag in bit 23 and material index 1 in bits 24-31.
struct PhysicsHeightFieldDescription
{
    uint32_t rows = 0;
    uint32_t columns = 0;
    int32_t format = 1;
    uint32_t sampleStride = 4;
    const void* samples = nullptr;
    float thickness = 0.0f;
    float convexEdgeThreshold = 0.0f;
    uint32_t flags = 0;
};
struct PhysicsBodyState
{
    float position[3] = {0, 0, 0};
    float rotation[4] = {0, 0, 0, 1};
    float velocity[3] = {0, 0, 0};
    float angularVelocity[3] = {0, 0, 0};
};
// The 3D physics module's operations (filled by engine/physics), in their fixed order.
class IPhysics
{
public:
    virtual ~IPhysics() {}
    virtual void VisitorOverlap(const float center[3], const float halfExtents[3], const float orientation[4],
                                void* visitor) = 0;
    virtual bool DescribeCollider(Collider* collider, PhysicsColliderDescription& out) = 0;
    // Appends the colliders of the object and its children.
    virtual void GetCollidersInHierarchy(GameObject& go, bool includeInactive, bool includeDisabled, void* outList) = 0;
    virtual void SetBodyState(Rigidbody& body, const PhysicsBodyState& state) = 0;
    virtual void GetBodyState(Rigidbody& body, PhysicsBodyState& state) = 0;
    virtual void GetBodyVelocity(Rigidbody& body, float out[3]) = 0;
    virtual void GetGravity(float out[3]) = 0;
    virtual bool IsBodyKinematic(Rigidbody& body) = 0;
    virtual void SetCapsuleHeight(CapsuleCollider& capsule, float height) = 0;
    virtual void* MakeScriptingCollision(void* collisionRecord) = 0;
    virtual int32_t GetColliderMaterial(Collider& collider) = 0;
    virtual int32_t GetMeshColliderMesh(Collider& meshCollider) = 0;
    virtual void* CreateKitMesh(void* mesh, bool convex, bool inflate, const float* matrix, int transformType,
                                float skinWidth) = 0;
    virtual bool CookMeshToBytes(void* mesh, bool convex, bool inflate, int targetPlatform, void* outBytes) = 0;
    virtual void ReleaseKitObject14(void* object) = 0;
    // description: a PhysicsHeightFieldDescription; the samples are the caller's, only read here.
    virtual void* CreateHeightField(const void* description) = 0;
    // Releases a height field made by CreateHeightField.
    virtual void ReleaseKitObject16(void* object) = 0;
    virtual void ReleaseKitObject17(void* object) = 0;
    virtual void* CreateKitMeshFromBytes(bool convex, const void* bytes, uint32_t size) = 0;
    virtual void Free(void* block) = 0;
};
IPhysics* GetIPhysics();
void SetIPhysics(IPhysics* implementation);

class Rigidbody2D;
class Collider2D;
struct ParticleSweepBlock;
struct ParticleTestBlock;
struct ParticleCollisionParameters;
// A force a particle puts on a dynamic 2D body: the force, its point (z 0) and the body.
struct ParticleForceRecord2D
{
    float force[3];
    float point[3];
    Rigidbody2D* body;
    // The body's instance id: forces are applied only while it still names this body (a
    // collision handler may destroy it in between).
    int32_t bodyInstanceID;
};
// The 2D physics module's operations (filled by engine/physics2d), in their fixed order. The ray,
// hit and particle records are those of the 2D queries and particle collisions.
class IPhysics2D
{
public:
    virtual ~IPhysics2D() {}
    virtual void FixedUpdate() = 0;
    virtual void InterpolatePoses() = 0;
    // A queued collision event to the scripting collision record (null when none is made).
    virtual void* CreateCollision2D(void* queuedEvent) = 0;
    virtual bool GetRayIntersection(const float origin[3], const float direction[3], float distance,
                                    int32_t layerMask, void* outHit) = 0;
    virtual GameObject* GetHitGameObject(const void* hit) = 0;
    // `stepValues[0]` is the step's delta time; collisions append to a
    // dynamic_array<ParticleWorldCollision>, forces to a dynamic_array<ParticleForceRecord2D>.
    virtual void FindParticleCollisions(const float stepValues[4], const ParticleSweepBlock* blocks, int blockCount,
                                        int particleCount, const ParticleCollisionParameters& parameters,
                                        void* outCollisions, void* outForces) = 0;
    // Sets the inside flag (`result`) of every lane whose segment touches one of the colliders.
    virtual void TestParticleTriggers(ParticleTestBlock* blocks, int blockCount, Collider2D* const* colliders,
                                      int colliderCount) = 0;
    virtual void ApplyParticleForces(const ParticleForceRecord2D* forces, size_t count) = 0;
    virtual void GetRigidbodyVelocity(Rigidbody2D& body, float out[2]) = 0;
    virtual bool IsRigidbodyKinematic(Rigidbody2D& body) = 0;
};
IPhysics2D* GetIPhysics2D();
void SetIPhysics2D(IPhysics2D* implementation);

struct RaycastHit;

// Particles exchanged with the 3D physics module, four per block (structure of arrays, one
// lane per particle). Start is a particle's position before the step, end after it.
struct ParticleSweepBlock
{
    int32_t index[4];
    float startX[4], startY[4], startZ[4];
    float endX[4], endY[4], endZ[4];
    float radius[4];
};
struct ParticleTestBlock
{
    int32_t unused[4];
    float startX[4], startY[4], startZ[4];
    float endX[4], endY[4], endZ[4];
    float radius[4];
    int32_t result[4]; // 1 touching, 0 not
};
struct ParticleCollisionParameters
{
    int32_t layerMask;
    int32_t maxCandidates;
    float colliderForce;
    uint8_t collideWithDynamic;
    uint8_t forceBySize;
    uint8_t forceBySpeed;
    uint8_t forceByAngle;
};
struct ParticleWorldCollision
{
    int32_t particleIndex;
    float start[3];
    float direction[3];
    float normal[3];
    float point[3]; // the particle centre at impact
    int32_t colliderInstanceID;
    int32_t bodyOrColliderInstanceID;
};
struct ParticleForceRecord
{
    float force[3];
    float point[3];
    Rigidbody* body;
};
static_assert(sizeof(ParticleSweepBlock) == 128 && sizeof(ParticleTestBlock) == 144, "particle block sizes");
static_assert(sizeof(ParticleCollisionParameters) == 16 && sizeof(ParticleWorldCollision) == 60, "particle records");

// 3D collision for modules outside physics (lens flares, the pointer's object under the mouse,
// particles); ray directions must already be unit length.
class IRaycast
{
public:
    virtual ~IRaycast() {}
    // `stepValues[0]` is the step's delta time; collisions append to a
    // dynamic_array<ParticleWorldCollision>, forces to a dynamic_array<ParticleForceRecord>.
    virtual void SweepParticlesAgainstWorld(const float stepValues[4], const ParticleSweepBlock* blocks, int blockCount,
                                            int particleCount, const ParticleCollisionParameters& parameters,
                                            void* outCollisions, void* outForces) = 0;
    virtual void ApplyParticleCollisionForces(const ParticleForceRecord* forces, size_t count) = 0;
    virtual void TestParticlesAgainstColliders(ParticleTestBlock* blocks, int blockCount, Collider* const* colliders,
                                               int colliderCount) = 0;
    virtual bool Raycast(const float origin[3], const float direction[3], uint32_t mask, int triggerInteraction,
                         RaycastHit& hit, float maxDistance) = 0;
    // Appends every hit to `outHits` (a dynamic_array<RaycastHit>).
    virtual void RaycastAll(const float origin[3], const float direction[3], uint32_t mask, int triggerInteraction,
                            void* outHits, float maxDistance) = 0;
    // The hit collider's body's object, else the collider's own; null without a collider.
    virtual GameObject* GetHitGameObject(const RaycastHit& hit) = 0;
};
IRaycast* GetIRaycast();
void SetIRaycast(IRaycast* implementation);

class Camera;
class GameObject;
class Heightmap;
class Material;
class Object;
class Terrain;
struct CullingParameters;

// The terrain module's services (null while no terrain manager exists). Terrain data arguments
// are objects: anything but a terrain data answers false.
class ITerrainManager
{
public:
    virtual ~ITerrainManager() {}
    // The heightmap's physics shape, made on first use (null without a physics module).
    virtual void* GetHeightfieldShape(Heightmap& heightmap) = 0;
    // Width, height and length of the heightmap in world units.
    virtual void GetHeightmapSize(const Heightmap& heightmap, float out[3]) = 0;
    virtual bool SampleHeight(Object* terrainData, const Vector3f& terrainPosition, const Vector3f& worldPosition,
                              float& outHeight) = 0;
    // Camera culling: every registered terrain chooses levels, links neighbours, stitches and
    // adds its patch renderers to the camera's list.
    virtual void CullAllTerrains(Camera& camera, const CullingParameters& parameters) = 0;
    virtual void ResetLightmaps() = 0;
    virtual void AddTerrain(Terrain* terrain) = 0;
    virtual void RemoveTerrain(Terrain* terrain) = 0;
    virtual Terrain* GetFirstTerrain() = 0;
    virtual void ReleaseGeometry() = 0;
    virtual Material* GetBaseMapMaterial(Terrain& terrain) = 0;
    virtual void GetWorldBounds(Terrain& terrain, float outCenter[3], float outExtent[3]) = 0;
    virtual Object* GetTerrainData(Terrain& terrain) = 0;
    virtual void ShiftLightmapIndices(int32_t firstStatic, int32_t staticOffset, int32_t firstDynamic,
                                      int32_t dynamicOffset) = 0;
    virtual GameObject* CreateTerrainGameObject(Object* terrainData) = 0;
    // The height under (x, z) of the terrain component or game object with this instance id
    // (navigation and scripts); false when it is none or the point is outside.
    virtual bool SampleHeightAt(int32_t terrainInstanceID, const Vector3f& worldPosition, float& outHeight) = 0;
    // Reflection probes of a renderer anchored on this game object: when it carries a terrain, the
    // bounds to use (the terrain's world bounds), the forced probe index and its importance (-1,
    // -1: none forced). False (nothing written) when the game object has no terrain.
    virtual bool ResolveProbeAnchor(GameObject& /*anchor*/, float /*outCenter*/[3], float /*outExtent*/[3],
                                    int32_t& /*forcedIndex*/, int32_t& /*forcedImportance*/)
    {
        return false;
    }
};
ITerrainManager* GetITerrainManager();
void SetITerrainManager(ITerrainManager* implementation);

class ITerrainPhysics
{
public:
    virtual ~ITerrainPhysics() {}
    // Adds a terrain collider to the game object and, with terrain data, builds its shapes.
    virtual void AddTerrainCollider(GameObject& gameObject, Object* terrainData) = 0;
};
ITerrainPhysics* GetITerrainPhysics();
void SetITerrainPhysics(ITerrainPhysics* implementation);

namespace TextRendering
{
class ITextRendering
{
public:
    virtual ~ITextRendering() {}
};
} // namespace TextRendering
TextRendering::ITextRendering* GetITextRendering();
void SetITextRendering(TextRendering::ITextRendering* implementation);

class IUISystem
{
public:
    virtual ~IUISystem() {}
};
void SetIUISystem(IUISystem* implementation);

// The occlusion-culling module's interface is defined with the culling code
// (engine/graphics/culling/IUmbra.h); this layer only keeps its slot.
class IUmbra;
IUmbra* GetIUmbra();
void SetIUmbra(IUmbra* implementation);

// The vehicles module: the kit vehicles of the bodies that carry wheel colliders. `vehicle` is
// a kit vehicle (physx::PxVehicleNoDrive), `collider` a Collider; both opaque here.
class IVehicles
{
public:
    virtual ~IVehicles() {}
    // True while vehicles exist or wait for their tags: the physics step then runs.
    virtual bool HasVehicles() const = 0;
    // A collider's kit shape goes: wheels touching it forget the contact.
    virtual void ColliderShapeReleased(void* collider) = 0;
    virtual void Update(float timeStep) = 0;
    virtual void RecomputeSprungMasses(void* vehicle, float bodyMass) = 0;
    virtual void* GetWheelCollider(void* vehicle, int32_t slot) = 0;
    virtual void MarkVehicleDirty(int32_t vehicleIndex) = 0;
    virtual void Initialize() = 0;
    virtual void CreateSceneResources() = 0;
    virtual void ReleaseSceneResources() = 0;
    virtual void Shutdown() = 0;
};
IVehicles* GetIVehicles();
void SetIVehicles(IVehicles* implementation);

// The video module: render-texture players drawn before the cameras, the application's pause,
// the per-frame update.
class IVideo
{
public:
    virtual void RenderTargets() = 0;
    virtual void SetPaused(bool paused) = 0;
    virtual void Update() = 0;
    virtual ~IVideo() {}
};
IVideo* GetIVideo();
void SetIVideo(IVideo* implementation);

class Camera;
class RenderTexture;
class Matrix4x4f;
class CallbackArray;
struct Rectf;
struct RenderTextureDescriptor;
template <typename T, size_t kAlign>
class dynamic_array;
// The engine's single head-mounted-display device (engine/vr), in the interface's fixed
// order. "Active" means that the device's window exists. Main thread, except
// OnRenderThreadEvent (render thread when rendering is threaded).
class IVRDevice
{
public:
    virtual ~IVRDevice() {}
    virtual void Shutdown() = 0;
    virtual bool IsActive() = 0;
    virtual intptr_t CreatePluginWindow(void* windowContext) = 0;
    virtual bool GetDefinitionOptionC() = 0;
    virtual bool GetDefinitionOptionA() = 0;
    virtual int GetEyeDepthFormat() = 0;
    virtual bool UsesLeftRightBackBuffers() = 0;
    virtual void Deactivate() = 0;
    virtual void CreateEyeSurface(void* request) = 0;
    virtual void ReleaseEyeSurface(void* surface) = 0;
    virtual void RequestEyeTextureRebuild() = 0;
    virtual void BeforeRendering() = 0;
    virtual void EarlyUpdate() = 0;
    virtual void FixedUpdate() = 0;
    virtual void DrawOcclusionMesh(Camera& camera, int eye) = 0;
    virtual void EndOfFrame() = 0;
    virtual void AfterPresent() = 0;
    virtual void RecreateWindow(bool paused) = 0;
    virtual void BeginCameraCulling(Camera& camera, bool combined) = 0;
    virtual void BeginEye(Camera& camera, int eye) = 0;
    virtual void EndEye(Camera& camera, int eye) = 0;
    virtual void AfterCameraRender(RenderTexture* target) = 0;
    virtual bool IsRenderingToEyeTextures() = 0;
    virtual void GetStereoViewMatrix(Camera& camera, int eye, Matrix4x4f& out) = 0;
    virtual void GetStereoProjectionMatrix(Camera& camera, int eye, Matrix4x4f& out) = 0;
    virtual void GetCullingParameters(Camera& camera, void* parameters) = 0;
    virtual bool ControlsFrameRate() = 0;
    virtual bool PresentsFrame() = 0;
    virtual bool DoubleWideEyeViewport(int eye, const Rectf& in, Rectf& out) = 0;
    virtual bool SkyboxUsesCameraProjection() = 0;
    virtual bool OverridesFieldOfView() = 0;
    virtual float GetFieldOfView() = 0;
    virtual float GetEyeAspect(const Rectf& rect) = 0;
    virtual bool OverridesStereoSeparation() = 0;
    virtual float GetStereoSeparation() = 0;
    virtual float GetRenderViewportScale() = 0;
    virtual int GetEyeTextureWidth() = 0;
    virtual int GetEyeTextureHeight() = 0;
    virtual bool UsesSharedEyeTexture() = 0;
    virtual void AttachCamera(Camera& camera) = 0;
    virtual void DetachCamera(Camera& camera) = 0;
    virtual void OnRenderThreadEvent(int32_t eventId, intptr_t data) = 0;
    virtual bool HasSplashScreen() = 0;
    virtual void CreateSplashScreen() = 0;
    virtual bool CanPauseForUser() = 0;
    virtual bool MayChangePause(int32_t state) = 0;
    virtual int32_t GetSplashPose(void* texture, const Vector3f& position, const Vector3f& scale) = 0;
    virtual int32_t SplashQuery() = 0;
    virtual const char* GetDeviceName() = 0;
    virtual const char* GetDeviceModel() = 0;
    virtual float GetRefreshRate() = 0;
    virtual float GetAspectRatio() = 0;
    virtual Vector3f GetPlayAreaDimension() = 0;
    virtual Vector3f GetTrackedAreaDimension() = 0;
    virtual void GetPlayAreaGeometry(dynamic_array<Vector3f, 4>& list) = 0;
    virtual void GetTrackedAreaGeometry(dynamic_array<Vector3f, 4>& list) = 0;
    virtual float GetRenderScale() = 0;
    virtual bool GetEyeTextureDesc(RenderTextureDescriptor& out) = 0;
    virtual RenderTexture* GetEyeTexture(int eye) = 0;
    virtual void DrawMirrorView(RenderTexture* target) = 0;
    virtual int GetEyeTextureDimension() = 0;
    virtual CallbackArray* GetControllerNamesCallbacks() = 0;
    virtual CallbackArray* GetAspectRatioCallbacks() = 0;
    virtual bool HasNodeTracker() = 0;
};
IVRDevice* GetIVRDevice();
void SetIVRDevice(IVRDevice* implementation);


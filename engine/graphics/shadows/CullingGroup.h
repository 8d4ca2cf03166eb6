#pragma once
// Culling groups: scripts register bounding spheres and learn, per render of the group's target
// camera, which are visible and in which distance band from a reference point they lie. The
// camera runs every group's culling on worker jobs after its own culling, then each group of
// that camera gets its state changes through the managed callback. The spheres, counts and
// bands come from scripts: counts are clamped to the arrays, band lists are bounded.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/geometry/Plane.h"
#include "engine/core/math/Vector3f.h"
#include "engine/core/math/Vector4f.h"
#include "engine/player/jobs/JobTypes.h"

// Sphere state byte: bit 7 visible, bits 0-6 the distance band.
const uint8_t kCullingGroupVisibleBit = 0x80;
const uint8_t kCullingGroupBandMask = 0x7F;
// The band lives in seven bits.
const int32_t kCullingGroupMaxBands = 127;

struct CullingGroupSphere
{
    Vector3f position;
    float radius;
};

// One state change as scripts receive it (8 bytes).
struct CullingGroupEvent
{
    int32_t index;
    uint8_t previousState;
    uint8_t currentState;
    uint8_t padding[2];
};
static_assert(sizeof(CullingGroupEvent) == 8, "a culling event is 8 bytes");

// Job modes.
enum CullingGroupMode : int32_t
{
    kCullingGroupModeNone = 0,
    kCullingGroupModeVisibility = 1,
    kCullingGroupModeDistance = 2,
    kCullingGroupModeVisibilityAndDistance = 3,
};

class CullingGroup
{
public:
    explicit CullingGroup(void* managedGroup = nullptr);
    ~CullingGroup();
    CullingGroup(const CullingGroup&) = delete;
    CullingGroup& operator=(const CullingGroup&) = delete;

    void SetEnabled(bool enabled);
    bool IsEnabled() const { return m_Index >= 0; }
    int32_t GetIndex() const { return m_Index; }
    void SetTargetCamera(int32_t cameraInstanceID) { m_TargetCamera = cameraInstanceID; }
    int32_t GetTargetCamera() const { return m_TargetCamera; }

    // The script's sphere array (kept by the script) and its length; the count becomes the length.
    void SetBoundingSpheres(const CullingGroupSphere* spheres, int32_t length);
    // Clamped to 0 .. the array's length, so jobs never read past it.
    void SetBoundingSphereCount(int32_t count);
    int32_t GetBoundingSphereCount() const { return m_SphereCount; }
    // Band thresholds (distances); more than 127 are refused with an argument error (false).
    bool SetBoundingDistances(const float* distances, int32_t count);
    int32_t GetBandCount() const { return int32_t(m_Bands.size()); }
    void SetDistanceReferencePoint(const Vector3f& point);
    // A transform (instance id) whose position is read at culling time; 0 for none.
    void SetDistanceReferenceTransform(int32_t transformInstanceID) { m_ReferenceTransform = transformInstanceID; }
    void SetBeyondLastBandInvisible(bool on) { m_BeyondLastBandInvisible = on; }
    // Moves the last sphere into `index` (the script's array is not touched here).
    void EraseSwapBack(int32_t index);

    bool IsVisible(int32_t index) const;
    int32_t GetDistanceBand(int32_t index) const;
    uint8_t GetState(int32_t index) const;
    uint8_t GetPreviousState(int32_t index) const;

    void* GetManagedGroup() const { return m_ManagedGroup; }

private:
    friend class CullingGroupManager;
    friend void SetCullingGroupEnabled(CullingGroup& group, bool enabled);
    friend void DestroyCullingGroupList();
    void* m_ManagedGroup;
    void* m_SecondHandle = nullptr;
    int32_t m_Index = -1;
    int32_t m_TargetCamera = 0;
    const CullingGroupSphere* m_Spheres = nullptr;
    int32_t m_SphereCapacity = 0;
    int32_t m_SphereCount = 0;
    dynamic_array<Vector4f> m_Bands;
    Vector3f m_ReferencePoint;
    int32_t m_ReferenceTransform = 0;
    bool m_BeyondLastBandInvisible = false;
    dynamic_array<uint8_t> m_States;
    dynamic_array<uint8_t> m_PreviousStates;
    bool m_Disposed = false;
};

// Registers or unregisters: unregistering moves the last group into the slot.
void SetCullingGroupEnabled(CullingGroup& group, bool enabled);

// What the jobs read of the camera.
struct CullingGroupCameraInput
{
    const Plane* planes = nullptr;
    int32_t planeCount = 0;
    // The occlusion module's buffer of the camera (null: frustum only).
    const void* occlusionBuffer = nullptr;
};

class CullingGroupManager
{
public:
    // Schedules the jobs for every group (after `dependency`), waits, and sends the target
    // camera's groups their events.
    static void CullAndSendEvents(const CullingGroupCameraInput& camera, int32_t targetCamera,
                                  const JobFence& dependency);
    // The mode of a group for a camera.
    static int32_t GetMode(const CullingGroup& group, int32_t targetCamera);
    // The job split: min(ceil(total / 256), 2 x workers + 2, 16), or 1 without workers.
    static int32_t GetJobCount(int32_t totalSpheres, int32_t workers);
    // The two event batches of one group.
    static void SendEvents(CullingGroup& group);
    // Deletes a group (a script's dispose). While events are being sent, when the script's
    // callback may dispose the group being served, the group only stops receiving events and
    // is deleted once the sending is over.
    static void DestroyGroup(CullingGroup* group);
};

// The process-wide list (label Culling): created at runtime start, freed at shutdown.
void CreateCullingGroupList();
void DestroyCullingGroupList();
int32_t GetCullingGroupCount();
CullingGroup* GetCullingGroup(int32_t index);

// What culling groups reach beyond this module; null entries take the absent path.
struct CullingGroupHooks
{
    // The managed callback with one batch (also for 0 events). Null: no managed runtime.
    void (*sendEvents)(void* managedGroup, const CullingGroupEvent* events, int32_t count) = nullptr;
    // Releases the managed handles held by a destroyed group.
    void (*releaseHandles)(void* managedGroup, void* secondHandle) = nullptr;
    // The world position of a transform by instance id (false: gone).
    bool (*transformPosition)(int32_t instanceID, Vector3f& out) = nullptr;
};
CullingGroupHooks& GetCullingGroupHooks();

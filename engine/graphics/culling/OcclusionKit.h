#pragma once
// The occlusion kit's interface: it owns the baked visibility data behind an opaque handle,
// numbers its static objects (each with the user index the bake gave it) and its gates, and
// keeps the open or closed state of every gate in a portal state buffer. This platform has no
// occlusion kit: the installed default answers "no data" (no handle for any bytes), so culling
// uses the frustum alone. Tests install a kit of their own. Main thread only.
#include <cstddef>
#include <cstdint>

struct OcclusionVisibilityHandle;
struct OcclusionPortalState;

class IOcclusionKit
{
public:
    virtual ~IOcclusionKit() {}
    // The handle that owns a copy of the baked bytes, or null (no data; a deprecated format
    // logs why).
    virtual OcclusionVisibilityHandle* LoadData(const uint8_t* bytes, size_t size) = 0;
    virtual void UnloadData(OcclusionVisibilityHandle* handle) = 0;
    // The bytes the handle holds, for writing the data back.
    virtual size_t GetDataSize(const OcclusionVisibilityHandle* handle) = 0;
    virtual void CopyData(const OcclusionVisibilityHandle* handle, uint8_t* out) = 0;
    virtual int32_t GetStaticObjectCount(const OcclusionVisibilityHandle* handle) = 0;
    virtual int32_t GetStaticObjectUserIndex(const OcclusionVisibilityHandle* handle, int32_t object) = 0;
    // The gate carrying a portal number of the data, or -1.
    virtual int32_t GetGateForPortalNumber(const OcclusionVisibilityHandle* handle, int32_t portalNumber) = 0;
    virtual OcclusionPortalState* CreatePortalState(const OcclusionVisibilityHandle* handle) = 0;
    virtual void DestroyPortalState(OcclusionPortalState* state) = 0;
    // False (with "Invalid portal index") for a gate outside the loaded data.
    virtual bool SetGateState(OcclusionPortalState* state, int32_t gate, bool open) = 0;
};

// The installed kit; null restores the "no data" kit.
IOcclusionKit& GetOcclusionKit();
void SetOcclusionKit(IOcclusionKit* kit);

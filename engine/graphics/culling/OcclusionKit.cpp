#include "engine/graphics/culling/OcclusionKit.h"

#include "engine/core/log/Log.h"

namespace occlusionkit_detail
{
// No baked visibility can be loaded here: every load answers none, so nothing downstream
// ever holds a handle or a portal state buffer.
class NoDataOcclusionKit final : public IOcclusionKit
{
public:
    OcclusionVisibilityHandle* LoadData(const uint8_t*, size_t) override { return nullptr; }
    void UnloadData(OcclusionVisibilityHandle*) override {}
    size_t GetDataSize(const OcclusionVisibilityHandle*) override { return 0; }
    void CopyData(const OcclusionVisibilityHandle*, uint8_t*) override {}
    int32_t GetStaticObjectCount(const OcclusionVisibilityHandle*) override { return 0; }
    int32_t GetStaticObjectUserIndex(const OcclusionVisibilityHandle*, int32_t) override { return -1; }
    int32_t GetGateForPortalNumber(const OcclusionVisibilityHandle*, int32_t) override { return -1; }
    OcclusionPortalState* CreatePortalState(const OcclusionVisibilityHandle*) override { return nullptr; }
    void DestroyPortalState(OcclusionPortalState*) override {}
    bool SetGateState(OcclusionPortalState*, int32_t, bool) override
    {
        ErrorString("Invalid portal index");
        return false;
    }
};

NoDataOcclusionKit g_NoData;
IOcclusionKit* g_Kit = &g_NoData;
} // namespace occlusionkit_detail

IOcclusionKit& GetOcclusionKit()
{
    return *occlusionkit_detail::g_Kit;
}

void SetOcclusionKit(IOcclusionKit* kit)
{
    occlusionkit_detail::g_Kit = kit != nullptr ? kit : &occlusionkit_detail::g_NoData;
}


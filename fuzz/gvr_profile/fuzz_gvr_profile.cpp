// Reads the bytes as a viewer profile and checks the bounds the reader promises.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include "platform/gvr/GvrStandIn.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    gvr::ViewerProfile p = gvr::ParseViewerProfile(data, size);
    if (p.maxWidth <= 0 || p.maxWidth > 16384 || p.maxHeight <= 0 || p.maxHeight > 16384)
        abort();
    for (float f : p.fov)
        if (!(f > 0.0f && f < 89.0f))
            abort();
    if (!std::isfinite(p.k1) || !std::isfinite(p.k2) || p.yawScript.size() > 4096 || p.vendor.size() > 256 ||
        p.model.size() > 256)
        abort();
    for (float yaw : p.yawScript)
        if (!std::isfinite(yaw))
            abort();
    gvr::Vec2f d = gvr::DistortPoint(p, gvr::Vec2f{0.0f, 1.0f});
    if (!std::isfinite(d.x) || !std::isfinite(d.y))
        abort();
    return 0;
}

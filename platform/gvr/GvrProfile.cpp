// The viewer profile of the SDK stand-in, from the bundle resource "Cardboard.plist".
#include <cmath>
#include <cstdio>
#include <optional>
#include "platform/gvr/GvrStandIn.h"
#include "platform/pal/MainBundle.h"
#include "platform/pal/PropertyList.h"

namespace gvr
{
ViewerProfile ParseViewerProfile(const void* bytes, size_t size)
{
    ViewerProfile profile;
    pal::PropertyList list;
    if (bytes == nullptr || !list.Parse(bytes, size))
        return profile;
    pal::PlistNode root = list.Root();
    std::string text;
    if (root.Get("ViewerVendor").GetString(&text))
        profile.vendor = text.substr(0, 256);
    if (root.Get("ViewerModel").GetString(&text))
        profile.model = text.substr(0, 256);
    // Each half-angle of the field of view, in degrees: at least 1 (a narrower one makes a
    // degenerate frustum), below 89 as the float that is stored (a double just below 89 rounds
    // to it, and one tinier than a float rounds to 0).
    pal::PlistNode fov = root.Get("FieldOfView");
    if (fov.Kind() == pal::PlistKind::kArray && fov.Count() == 4)
        for (size_t i = 0; i < 4; ++i)
        {
            double v = 0.0;
            if (!fov.At(i).GetReal(&v) || !(v >= 1.0 && v < 89.0))
                continue;
            const float angle = float(v);
            if (angle < 89.0f)
                profile.fov[i] = angle;
        }
    int64_t n = 0;
    if (root.Get("MaxRenderTargetWidth").GetInteger(&n) && n > 0 && n <= 16384)
        profile.maxWidth = int32_t(n);
    if (root.Get("MaxRenderTargetHeight").GetInteger(&n) && n > 0 && n <= 16384)
        profile.maxHeight = int32_t(n);
    double real = 0.0;
    if (root.Get("InterLensDistance").GetReal(&real) && real >= 0.0 && real < 1.0)
        profile.interLensDistance = float(real);
    if (root.Get("DistortionK1").GetReal(&real) && std::isfinite(real) && std::fabs(real) < 100.0)
        profile.k1 = float(real);
    if (root.Get("DistortionK2").GetReal(&real) && std::isfinite(real) && std::fabs(real) < 100.0)
        profile.k2 = float(real);
    pal::PlistNode script = root.Get("HeadPoseYaw");
    const size_t count = script.Kind() == pal::PlistKind::kArray ? script.Count() : 0;
    for (size_t i = 0; i < count && i < 4096; ++i)
        if (script.At(i).GetReal(&real) && std::isfinite(real))
            profile.yawScript.push_back(float(std::fmod(real, 360.0)));
    return profile;
}

ViewerProfile LoadViewerProfile()
{
    pal::PropertyList list;
    std::optional<std::string> path = pal::GetMainBundle().PathForResource("Cardboard", "plist");
    if (!path)
        return ViewerProfile();
    FILE* file = std::fopen(path->c_str(), "rb");
    if (file == nullptr)
        return ViewerProfile();
    std::string bytes;
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0 && bytes.size() < (1u << 20))
        bytes.append(chunk, got);
    std::fclose(file);
    return ParseViewerProfile(bytes.data(), bytes.size());
}

Vec2f DistortPoint(const ViewerProfile& profile, Vec2f point)
{
    const float dx = point.x - 0.5f, dy = point.y - 0.5f;
    const float r2 = dx * dx + dy * dy;
    const float f = 1.0f + profile.k1 * r2 + profile.k2 * r2 * r2;
    return Vec2f{0.5f + dx * f, 0.5f + dy * f};
}
} // namespace gvr

#pragma once
// The SDK stand-in's own entry point and its viewer profile. The VR integration class finds
// QuarnGvrLoad by name in libquarngvr.so and hands it the table to fill.
#include <string>
#include <vector>
#include "platform/gvr/GvrTable.h"

const unsigned int kQuarnGvrBoundFramebuffer = 0xFFFFFFFFu;

extern "C" {
// Fills the entries the stand-in offers; true.
bool QuarnGvrLoad(gvr::FunctionTable* table);
// The framebuffer submitted frames are drawn into; by default (kQuarnGvrBoundFramebuffer) the
// one bound when the frame is submitted: the caller binds its window's before submitting, as
// an engine that draws its window into a framebuffer object must.
void QuarnGvrSetTargetFramebuffer(unsigned int framebuffer);
}

namespace gvr
{
// What "Cardboard.plist" gives (every key optional): "ViewerVendor", "ViewerModel" (strings),
// "FieldOfView" (four reals in degrees: outer, inner, bottom, top of the left eye; the right
// eye mirrors it), "MaxRenderTargetWidth" and "MaxRenderTargetHeight" (integers),
// "InterLensDistance" (metres), "DistortionK1" and "DistortionK2" (reals), "HeadPoseYaw"
// (reals in degrees, one per submitted frame, repeating).
struct ViewerProfile
{
    std::string vendor = "Quarn";
    std::string model = "Phone Holder";
    float fov[4] = {40.0f, 40.0f, 40.0f, 40.0f};
    int32_t maxWidth = 2048;
    int32_t maxHeight = 1024;
    float interLensDistance = 0.064f;
    float k1 = 0.34f;
    float k2 = 0.55f;
    std::vector<float> yawScript;
};
// The profile of a property list's bytes (defaults for what is missing or malformed).
ViewerProfile ParseViewerProfile(const void* bytes, size_t size);
// The profile of the bundle's "Cardboard.plist" (defaults without one).
ViewerProfile LoadViewerProfile();
// The radial distortion of a point of eye space (0..1) about the lens centre (0.5, 0.5).
Vec2f DistortPoint(const ViewerProfile& profile, Vec2f point);
} // namespace gvr

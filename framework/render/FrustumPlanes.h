#pragma once
// FrustumPlanes: the six planes (left, right, bottom, top, near, far) of a camera or a
// world-to-projection matrix written into an existing plane array, so a per-render caller
// allocates nothing. Main thread only.
#include "engine/scripting/api/Matrix4x4.h"

namespace managed
{
class Object;
}
namespace QuarnEngine
{
class Camera;
}

namespace VelmoraRuntime
{
struct FrustumPlanes
{
    // The camera's projection times its world-to-camera matrix into planes (six or more).
    static void FromCamera(managed::Object* planes, QuarnEngine::Camera* camera);
    // The six planes of the matrix into planes: the engine's in-place extraction when it is
    // there, otherwise the allocating computation copied over.
    static void FromMatrix(const QuarnEngine::Matrix4x4& matrix, managed::Object* planes);
    // Whether the in-place entry point was found (looked up once, on first use).
    static bool HasInPlaceExtraction();
};
} // namespace VelmoraRuntime

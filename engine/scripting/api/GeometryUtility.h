#pragma once
// QuarnEngine.GeometryUtility: the six frustum planes of a view-projection matrix or a camera, and
// the box-against-planes test, through the graphics module's internal calls; QuarnEngine.Gizmos,
// whose drawing a player ignores (the calls exist so that scripts written for an editor run).
#include <cstdint>
#include "engine/scripting/api/Bounds.h"
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/Matrix4x4.h"
#include "engine/scripting/api/Vector3.h"
#include "platform/managed/Object.h"

namespace managed
{
class Array;
}

namespace QuarnEngine
{
class Camera;

struct GeometryUtility
{
    // A new array of six planes (left, right, bottom, top, near, far) of the matrix.
    static managed::Ref<managed::Array> CalculateFrustumPlanes(const Matrix4x4& worldToProjection);
    // The camera's projection times its world-to-camera matrix; a null camera raises
    // System.NullReferenceException.
    static managed::Ref<managed::Array> CalculateFrustumPlanesOfCamera(Camera* camera);
    // Into an existing array of at least six planes (ArgumentException otherwise).
    static void CalculateFrustumPlanesInto(managed::Object* planes, const Matrix4x4& worldToProjection);
    // Inside or crossing every plane of the array (null: no planes, true); anything but a plane
    // array raises ArgumentException in the engine's call.
    static bool TestPlanesAABB(managed::Object* planes, const Bounds& bounds);
};

struct Gizmos
{
    static void DrawLine(Vector3 from, Vector3 to);
    static void DrawWireSphere(Vector3 center, float radius);
    static void DrawSphere(Vector3 center, float radius);
    static void set_color(const Color& color);
};
} // namespace QuarnEngine

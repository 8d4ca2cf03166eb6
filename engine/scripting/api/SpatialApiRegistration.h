#pragma once
// Registers the spatial value types and records (bounds, bone weights, rectangles, matrices,
// rays and hits, hashes, planes, contact and combine records, render texture descriptors),
// the module classes they call into, the transform and rect-transform operations and
// RectTransformUtility in "QuarnEngine.dll". Idempotent. The value types' fields and
// parameters name the foundation classes (Vector2/3/4, Quaternion) registered before.
namespace QuarnEngine
{
void RegisterSpatialApiClasses();
} // namespace QuarnEngine

#pragma once
// The six primitive meshes of the built-in resources, as GameObject.CreatePrimitive finds them by
// name: "Cube.fbx" (a unit cube), "New-Sphere.fbx" (radius 0.5), "New-Capsule.fbx" and
// "New-Cylinder.fbx" (radius 0.5, height 2), "New-Plane.fbx" (10 x 10 facing up, 10 x 10 cells)
// and "Quad.fbx" (1 x 1 facing -z); normals and uvs, wound like the sample's other meshes. And the
// deferred lights' volumes: "icosphere.fbx" and "icosahedron.fbx" (holding the unit sphere) and
// "pyramid.fbx" (apex at the origin, base (+-1, +-1, 1)).
#include <utility>
#include <vector>

class Object;
class Mesh;

namespace samplecontent
{
// Made at the built-in resource file's local ids in `streamPath`; true when all nine were made.
bool AddSampleBuiltinPrimitives(const char* streamPath, std::vector<std::pair<long long, Object*>>& owned);
// Fills a mesh with one primitive by its CreatePrimitive number (0 sphere .. 5 quad), or a light
// volume (6 icosphere, 7 icosahedron, 8 pyramid).
void FillSamplePrimitive(Mesh& mesh, int type);
} // namespace samplecontent

#pragma once
// The sample's drawn cube: "samplemeshes.assets" holds a unit cube mesh (24 vertices with face
// normals); the first scene holds the "Display Cube" 4 units in front of the main camera, drawn
// by a mesh renderer with the sample's standard material.
#include <string>

class SerializedFileWriter;

namespace samplecontent
{
class MadeObjects;

constexpr const char* kSampleMeshesFile = "samplemeshes.assets";
constexpr long long kSampleCubeMeshLocalID = 1;
// level0 local ids of the cube's objects (after the projector's 90-92).
constexpr long long kDisplayCubeObjectLocalID = 93;
constexpr long long kDisplayCubeTransformLocalID = 94;
constexpr long long kDisplayCubeFilterLocalID = 95;
constexpr long long kDisplayCubeRendererLocalID = 96;
constexpr const char* kDisplayCubeObjectName = "Display Cube";
constexpr float kDisplayCubeDistance = 4.0f;

// Writes <dataFolder>/samplemeshes.assets; needs the mesh class and the persistent manager.
bool WriteSampleMeshes(const std::string& dataFolder);
// The cube's game object, transform, mesh filter and mesh renderer in the first scene.
bool AddDisplayCube(MadeObjects& level, SerializedFileWriter& writer);
} // namespace samplecontent

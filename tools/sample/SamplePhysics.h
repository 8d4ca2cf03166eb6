#pragma once
// The sample's physics objects in the first scene: a static ground (a flat box collider whose
// top lies at y = 0) and a cube with a box collider and a rigid body that falls onto it.
class SerializedFileWriter;

namespace samplecontent
{
class MadeObjects;

constexpr long long kGroundObjectLocalID = 60;
constexpr long long kGroundTransformLocalID = 61;
constexpr long long kGroundColliderLocalID = 62;
constexpr long long kCubeObjectLocalID = 63;
constexpr long long kCubeTransformLocalID = 64;
constexpr long long kCubeColliderLocalID = 65;
constexpr long long kCubeBodyLocalID = 66;
constexpr const char* kGroundObjectName = "Ground";
constexpr const char* kCubeObjectName = "Cube";
// The cube starts with its centre this high above the ground; it rests at 0.5.
constexpr float kCubeStartHeight = 3.0f;

// Makes both objects in the scene's objects and adds them to the scene's writer. False when
// this program has no physics classes.
bool AddPhysicsObjects(MadeObjects& level, SerializedFileWriter& writer);
} // namespace samplecontent

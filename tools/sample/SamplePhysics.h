#pragma once
// The sample's physics objects in the first scene: a static ground (a flat box collider whose
// top lies at y = 0) and a cube with a box collider and a rigid body that falls onto it.
class SerializedFileWriter;

namespace samplecontent
{
class MadeObjects;

// level0 local ids by area: the camera 50-53, audio 60-67, physics 70-76, lighting 80-86,
// scripts from 100.
constexpr long long kGroundObjectLocalID = 70;
constexpr long long kGroundTransformLocalID = 71;
constexpr long long kGroundColliderLocalID = 72;
constexpr long long kCubeObjectLocalID = 73;
constexpr long long kCubeTransformLocalID = 74;
constexpr long long kCubeColliderLocalID = 75;
constexpr long long kCubeBodyLocalID = 76;
constexpr const char* kGroundObjectName = "Ground";
constexpr const char* kCubeObjectName = "Cube";
// The cube starts with its centre this high above the ground; it rests at 0.5.
constexpr float kCubeStartHeight = 3.0f;

// Makes both objects in the scene's objects and adds them to the scene's writer. False when
// this program has no physics classes.
bool AddPhysicsObjects(MadeObjects& level, SerializedFileWriter& writer);
} // namespace samplecontent

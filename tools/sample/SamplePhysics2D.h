#pragma once
// The sample's 2D physics objects in the first scene: a static 2D ground (a box collider whose top
// lies at y = 0) and a body with a box collider and a Rigidbody2D that falls onto it. The
// sprite that shows the body joins it with the sprite renderer.
class SerializedFileWriter;

namespace samplecontent
{
class MadeObjects;

// level0 local ids of the 2D physics objects, after every other range of the scene.
constexpr long long kGround2DObjectLocalID = 600;
constexpr long long kGround2DTransformLocalID = 601;
constexpr long long kGround2DColliderLocalID = 602;
constexpr long long kBody2DObjectLocalID = 603;
constexpr long long kBody2DTransformLocalID = 604;
constexpr long long kBody2DColliderLocalID = 605;
constexpr long long kBody2DRigidbodyLocalID = 606;
// The coin sprite that shows the body (left out by programs without the sprite renderer).
constexpr long long kBody2DSpriteRendererLocalID = 607;
constexpr const char* kGround2DObjectName = "Ground2D";
constexpr const char* kBody2DObjectName = "Body2D";
// The body starts with its centre this high above the 2D ground; it rests at 0.5.
constexpr float kBody2DStartHeight = 3.0f;
// Both stand this far left of the scene's centre.
constexpr float kPhysics2DX = -3.0f;

// Makes both objects in the scene's objects and adds them to the scene's writer.
bool AddPhysics2DObjects(MadeObjects& level, SerializedFileWriter& writer);
} // namespace samplecontent

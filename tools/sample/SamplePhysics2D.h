#pragma once
// The sample's 2D physics objects in the first scene: a static 2D ground (a box collider whose top
// lies at y = 0) and a body with a box collider and a Rigidbody2D that falls onto it. The
// sprite that shows the body joins it with the sprite renderer. Beside them a one-way composite
// platform catches a second small body.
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
// The falling body's sprite stands in a sorting group with a sprite mask (the gem's outline) on
// a child slightly off centre, so the coin shows clipped to the gem (local ids 14401-14404).
constexpr long long kBody2DSortingGroupLocalID = 14401;
constexpr long long kBody2DMaskObjectLocalID = 14402;
constexpr long long kBody2DMaskTransformLocalID = 14403;
constexpr long long kBody2DSpriteMaskLocalID = 14404;
constexpr const char* kBody2DMaskObjectName = "Body2DMask";
// A one-way platform left of them: a composite of two overlapping boxes (static body) that a
// platform effector uses, and a small box that falls onto it (local ids 620 to 631).
constexpr long long kPlatform2DObjectLocalID = 620;
constexpr long long kPlatform2DTransformLocalID = 621;
constexpr long long kPlatform2DRigidbodyLocalID = 622;
constexpr long long kPlatform2DCompositeLocalID = 623;
constexpr long long kPlatform2DBoxLocalID = 624;
constexpr long long kPlatform2DStepLocalID = 625;
constexpr long long kPlatform2DEffectorLocalID = 626;
constexpr long long kOneWayBody2DObjectLocalID = 627;
constexpr long long kOneWayBody2DTransformLocalID = 628;
constexpr long long kOneWayBody2DColliderLocalID = 629;
constexpr long long kOneWayBody2DRigidbodyLocalID = 630;
constexpr const char* kPlatform2DObjectName = "Platform2D";
constexpr const char* kOneWayBody2DObjectName = "OneWayBody2D";
// The platform's object stands here; its first box's top lies 0.1 above it.
constexpr float kPlatform2DX = -5.0f;
constexpr float kPlatform2DY = 1.5f;
constexpr const char* kGround2DObjectName = "Ground2D";
constexpr const char* kBody2DObjectName = "Body2D";
// The body starts with its centre this high above the 2D ground; it rests at 0.5.
constexpr float kBody2DStartHeight = 3.0f;
// Both stand this far left of the scene's centre.
constexpr float kPhysics2DX = -3.0f;

// Makes both objects in the scene's objects and adds them to the scene's writer.
bool AddPhysics2DObjects(MadeObjects& level, SerializedFileWriter& writer);
// The 2D body's sorting group and mask object, after every other object of the scene.
bool AddBody2DMaskObjects(SerializedFileWriter& writer);
} // namespace samplecontent

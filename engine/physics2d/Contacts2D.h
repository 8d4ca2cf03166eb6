#pragma once
// The records of 2D contacts: one pair per two touching colliders with an entry per library
// contact, the queued events made from them after a step, and the collision record a receiver
// of a collision message reads.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/Vector2f.h"

class Collider2D;
class Rigidbody2D;
class b2Fixture;

enum ContactPairState : int32_t
{
    kContactPairCleared = 0,
    kContactPairEntered = 1,
    kContactPairExiting = 2,
    kContactPairEnteredAndExiting = 3,
    kContactPairStaying = 4,
};

struct ContactEntry2D
{
    int32_t removed = 0;
    uint8_t enabled = 1;
    b2Fixture* firstFixture = nullptr;
    b2Fixture* secondFixture = nullptr;
    int32_t firstChildIndex = 0;
    int32_t secondChildIndex = 0;
    int32_t pointCount = 0;
    Vector2f normal; // from the second collider toward the first
    Vector2f points[2];
    Vector2f relativeVelocities[2]; // second body's velocity minus the first's at each point
    float separations[2] = {0.0f, 0.0f};
    float normalImpulses[2] = {0.0f, 0.0f};
    float tangentImpulses[2] = {0.0f, 0.0f};
};

struct ContactPair2D
{
    dynamic_array<ContactEntry2D> entries{kMemPhysics2D};
    int32_t state = kContactPairEntered;
    int32_t touchCount = 0;
    Rigidbody2D* firstRigidbody = nullptr;
    Rigidbody2D* secondRigidbody = nullptr;
    Collider2D* firstCollider = nullptr;
    Collider2D* secondCollider = nullptr;
    uint8_t enabled = 1;
    uint8_t trigger = 0;
    uint8_t preserved = 0;
    Collider2D* receivingCollider = nullptr;
};

// One point of a collision as its receiver sees it (56 bytes, the scripting layout).
struct ContactPoint2D
{
    Vector2f point;
    Vector2f normal;
    Vector2f relativeVelocity;
    float separation;
    float normalImpulse;
    float tangentImpulse;
    int32_t otherColliderID;
    int32_t colliderID;
    int32_t otherRigidbodyID;
    int32_t rigidbodyID;
    int32_t enabled;
};
static_assert(sizeof(ContactPoint2D) == 56, "ContactPoint2D is shared with scripts");

// The native side of the scripting Collision2D: the receiver's view of a queued event.
struct Collision2DRecord
{
    int32_t otherColliderID = 0;
    int32_t colliderID = 0;
    int32_t otherRigidbodyID = 0;
    int32_t rigidbodyID = 0;
    dynamic_array<ContactPoint2D> contacts{kMemPhysics2D};
    Vector2f relativeVelocity;
    int32_t enabled = 0;
};

// Fills `out` from a queued collision event for its receiving collider.
void BuildCollision2D(const ContactPair2D& event, Collision2DRecord& out);

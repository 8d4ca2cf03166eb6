#pragma once
// GameLayers: the layer indices the game's behaviours cast against and assign (names from the
// project's layer table, looked up once). GroundMover: moves and turns its object over the
// level's ground without physics bodies, putting it on the highest ground under it (or on the
// raised upper surface when that is enabled and lies high enough), on unscaled time, with
// completion callbacks.
#include <cstdint>
#include <functional>
#include "engine/scripting/api/ManagedBehaviour.h"
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/Vector3.h"

namespace managed
{
class Array;
class Delegate;
class Image;
} // namespace managed

namespace VelmoraGame
{
struct GameLayers
{
    static int32_t DefaultLayer() { return 0; }
    static int32_t GroundLayer();
    static int32_t ClickableLayer();
    static int32_t HighlightLayer();
    static int32_t PlayerLayer();
    static int32_t ZoneLayer();
    static int32_t UpperGroundLayer();
    // Forgets the cached indices (tests with another layer table).
    static void ResetForTests();
};

class GroundMover : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(GroundMover)
public:
    using Vector3 = QuarnEngine::Vector3;
    using Quaternion = QuarnEngine::Quaternion;

    // The highest ground height at the point on the layer (minus infinity when nothing is hit);
    // the point (0, 0, 0) exactly measures below the object itself.
    float GroundHeight(int32_t layer, Vector3 point);
    Vector3 SnapToGround(Vector3 point);
    void SetOffset(float x, float y, float z);
    void Teleport(float x, float y, float z);
    void TeleportTo(Vector3 point) { Teleport(point.x, point.y, point.z); }
    void TurnTo(float x, float y, float z, float speed);
    void TurnToPoint(Vector3 point, float speed) { TurnTo(point.x, point.y, point.z, speed); }
    void StopTurn();
    void MoveTo(float x, float y, float z, float speed);
    void MoveToPoint(Vector3 point, float speed) { MoveTo(point.x, point.y, point.z, speed); }
    void StopMove();
    void TurnDone(std::function<void(bool)> callback) { turnDone = std::move(callback); }
    void MoveDone(std::function<void(bool)> callback) { moveDone = std::move(callback); }
    void TurnDoneDelegate(managed::Delegate* callback);
    void MoveDoneDelegate(managed::Delegate* callback);
    bool GetUseUpperGround() const { return useUpperGround; }
    void SetUseUpperGround(bool value);
    float GetUpperGroundThreshold() const { return upperGroundThreshold; }
    void SetUpperGroundThreshold(float value);
    bool GetOnUpperGround() const { return onUpperGround; }
    void UpperGroundChanged(std::function<void(bool)> callback);
    void UpperGroundChangedDelegate(managed::Delegate* callback);
    bool IsMoving() const { return moving; }
    bool IsTurning() const { return turning; }

    void Update();

    bool turning = false;
    Quaternion turnTarget{0, 0, 0, 1};
    float turnSpeed = 0;
    std::function<void(bool)> turnDone;
    bool moving = false;
    Vector3 moveTarget{0, 0, 0};
    float moveSpeed = 0;
    std::function<void(bool)> moveDone;
    Vector3 groundOffset{0, 0, 0};
    bool useUpperGround = false;
    float upperGroundThreshold = 0;
    bool onUpperGround = false;
    std::function<void(bool)> upperGroundChanged;

    // The shared buffer of 8 hits all movers cast into.
    static managed::Array* HitBuffer();
    static const int32_t kHitBufferSize = 8;

private:
    void Reground();
    Vector3 MoveStep(const Vector3& position);
    Quaternion TurnStep(const Quaternion& rotation);
};

void RegisterGroundMoverClasses(managed::Image& image);
} // namespace VelmoraGame

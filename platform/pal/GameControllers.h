#pragma once
// Game controllers as the platform layer sees them: one state record per connected pad,
// re-enumerated on every poll. The real backend reads SDL2's game-controller API; tests install
// testing/ScriptedGameControllers.h or drive SDL's virtual joysticks. Main thread only.
#include <cstdint>
#include <string>
#include <vector>

namespace pal
{
// Buttons in the order the engine numbers them from 4 (4 d-pad up ... 15 X).
enum GameControllerElement : int32_t
{
    kPadDpadUp,
    kPadDpadRight,
    kPadDpadDown,
    kPadDpadLeft,
    kPadLeftShoulder,
    kPadRightShoulder,
    kPadLeftTrigger,
    kPadRightTrigger,
    kPadButtonY,
    kPadButtonB,
    kPadButtonA,
    kPadButtonX,
    kPadElementCount
};

struct GameControllerButton
{
    bool pressed = false;
    float value = 0.0f; // 0 to 1
};

// Units: gravity and user acceleration in g, rotation rate in radians per second, attitude a
// unit quaternion (x, y, z, w), timestamp in seconds.
struct GameControllerMotion
{
    float gravity[3] = {0, 0, 0};
    float userAcceleration[3] = {0, 0, 0};
    float rotationRate[3] = {0, 0, 0};
    float attitude[4] = {0, 0, 0, 1};
    // True when the consumer should derive attitude and rotation rate from gravity itself.
    bool derivesAttitude = false;
    double timestamp = 0.0;
};

struct GameControllerInfo
{
    std::string vendorName; // as the device reports it: any length, any bytes
    bool extended = false;  // both sticks and both triggers
    bool basic = false;     // a d-pad and face buttons at least
    bool attached = false;  // wired to the machine
};

struct GameControllerState
{
    GameControllerInfo info;
    // Sticks and d-pad from -1 to 1, y positive upwards.
    float leftStick[2] = {0, 0};
    float rightStick[2] = {0, 0};
    float dpad[2] = {0, 0};
    GameControllerButton buttons[kPadElementCount];
    // Presses of the pause (start) button since the previous poll.
    int32_t pausePresses = 0;
    bool hasMotion = false;
    GameControllerMotion motion;
};

class GameControllerService
{
public:
    virtual ~GameControllerService() = default;
    // False when the machine has no controller support at all.
    virtual bool IsAvailable() = 0;
    // The connected controllers in a stable order, without consuming button presses.
    virtual void ListControllers(std::vector<GameControllerInfo>& out) = 0;
    // The connected controllers and their state now.
    virtual void Poll(std::vector<GameControllerState>& out) = 0;
};

// The current backend: SDL2's unless a test installed another.
GameControllerService& GetGameControllerService();
// Null restores the SDL2 backend. The caller keeps ownership.
void SetGameControllerService(GameControllerService* service);

// The shortest rotation taking the normalised gravity to (0, 0, -1), as (x, y, z, w): identity
// for vectors shorter than 2^-23 or already aligned, the half-turn (0, 0, 1, 0) when opposite.
void AttitudeFromGravity(const float gravity[3], float attitude[4]);
} // namespace pal

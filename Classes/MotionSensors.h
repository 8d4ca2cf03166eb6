#pragma once
// Motion sensors and acceleration input: accelerometer samples arrive on the module's own
// operation queue and collect, per frame, into the acceleration events and the current
// acceleration the scripting API reads; gyroscope and device-motion readings are read once per
// frame into the engine's five motion setters. Readings are turned to the interface orientation
// while sensor compensation is on.
#include <cstdint>
#include "engine/core/math/Vector3f.h"

// The 16-byte sample the scripting API copies out.
struct AccelerationSample
{
    float x, y, z;
    float timeDelta;
};
static_assert(sizeof(AccelerationSample) == 16, "acceleration sample size");

const int32_t kMaxAccelerationSamples = 120;

// Graphics start-up: the queue and the manager when missing; gyroscope and device-motion
// updates (with the device-motion feature flag); the accelerometer only by the call that made
// the manager, and only at a frequency of 1 or more.
void StartMotionSensors();
// Termination: every update stopped, the manager and the queue released.
void StopMotionSensors();
// Before every frame: the five readings to the motion setters.
void ReadMotionSensors();
bool IsGyroAvailable();

// Any thread, under the buffer's lock.
void AddAccelerationSample(const Vector3f& acceleration, double time);
void ClearAccelerationEvents();
int32_t GetAccelerationEventCount();
// False when index is not below the count.
bool GetAccelerationEvent(int32_t index, AccelerationSample& out);
Vector3f GetCurrentAcceleration();

// Relaxed atomics: the motion queue reads them.
bool GetCompensateSensors();
void SetCompensateSensors(bool compensate);
// Seconds; 0 the platform's fastest rate.
void SetMotionUpdateInterval(float seconds);
float GetMotionUpdateInterval();

// (x, y) turned by the content orientation: 2 (-x, -y), 3 (-y, x), 4 (y, -x), else unchanged.
void CompensateForOrientation(int32_t orientation, float& x, float& y);

// The five motion setters and their readings (zero at start, the attitude (0, 0, 0, 1)).
void SetGyroRotationRate(float x, float y, float z);
void SetDeviceMotionRotationRate(float x, float y, float z);
void SetUserAcceleration(float x, float y, float z);
void SetGravity(float x, float y, float z);
void SetAttitude(float x, float y, float z, float w);
struct MotionReadings
{
    float gyroRotationRate[3];
    float rotationRate[3];
    float userAcceleration[3];
    float gravity[3];
    float attitude[4];
};
MotionReadings GetMotionReadings();
void ResetMotionReadings();

// The accelerometer-sample forward, called on the motion queue.
void QuarnAddAccelerationSample(float x, float y, float z, double time);

#pragma once
// Motion sensors: accelerometer samples delivered to a handler on the caller's operation queue,
// the latest gyroscope rotation rate and device motion read on demand. The Linux backend has no
// sensors (everything reports absent); the test backend (testing/ScriptedMotion.h) delivers
// scripted samples, and a whole program's input script its "accelerate" lines (InputScript.h).
// Managers come from the installed factory.
#include <functional>
#include <memory>

namespace pal
{
class OperationQueue;

struct MotionVector
{
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

struct MotionQuaternion
{
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double w = 1.0;
};

struct AccelerometerData
{
    MotionVector acceleration; // units of gravity
    double timestamp = 0.0;    // seconds, monotonic
};

struct DeviceMotion
{
    MotionQuaternion attitude;
    MotionVector rotationRate;
    MotionVector userAcceleration;
    MotionVector gravity;
};

class MotionManager
{
public:
    virtual ~MotionManager() = default;
    virtual bool IsAccelerometerAvailable() const = 0;
    virtual bool IsGyroAvailable() const = 0;
    virtual bool IsDeviceMotionAvailable() const = 0;
    // The handler runs on the queue, once per sample; the queue outlives the updates.
    virtual void StartAccelerometerUpdates(OperationQueue& queue, double interval,
                                           std::function<void(const AccelerometerData&)> handler) = 0;
    virtual void StopAccelerometerUpdates() = 0;
    virtual void StartGyroUpdates(double interval) = 0;
    virtual void StopGyroUpdates() = 0;
    virtual void StartDeviceMotionUpdates(double interval) = 0;
    virtual void StopDeviceMotionUpdates() = 0;
    // False (and the output untouched) when there is no reading yet.
    virtual bool LatestRotationRate(MotionVector* rate) const = 0;
    virtual bool LatestDeviceMotion(DeviceMotion* motion) const = 0;
};

// A manager without sensors: the desktop's.
std::unique_ptr<MotionManager> CreateSensorlessMotionManager();

typedef std::function<std::unique_ptr<MotionManager>()> MotionManagerFactory;
// Null restores the sensorless factory.
void SetMotionManagerFactory(MotionManagerFactory factory);
std::unique_ptr<MotionManager> CreateMotionManager();
} // namespace pal

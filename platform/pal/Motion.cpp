#include "platform/pal/Motion.h"

namespace pal
{
namespace motion_detail
{
class SensorlessMotionManager final : public MotionManager
{
public:
    bool IsAccelerometerAvailable() const override { return false; }
    bool IsGyroAvailable() const override { return false; }
    bool IsDeviceMotionAvailable() const override { return false; }
    void StartAccelerometerUpdates(OperationQueue&, double, std::function<void(const AccelerometerData&)>) override {}
    void StopAccelerometerUpdates() override {}
    void StartGyroUpdates(double) override {}
    void StopGyroUpdates() override {}
    void StartDeviceMotionUpdates(double) override {}
    void StopDeviceMotionUpdates() override {}
    bool LatestRotationRate(MotionVector*) const override { return false; }
    bool LatestDeviceMotion(DeviceMotion*) const override { return false; }
};

MotionManagerFactory& Factory()
{
    static MotionManagerFactory factory;
    return factory;
}
} // namespace motion_detail

std::unique_ptr<MotionManager> CreateSensorlessMotionManager()
{
    return std::unique_ptr<MotionManager>(new motion_detail::SensorlessMotionManager());
}

void SetMotionManagerFactory(MotionManagerFactory factory)
{
    motion_detail::Factory() = std::move(factory);
}

std::unique_ptr<MotionManager> CreateMotionManager()
{
    MotionManagerFactory& f = motion_detail::Factory();
    return f ? f() : CreateSensorlessMotionManager();
}
} // namespace pal

#include "Classes/MotionSensors.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "Classes/AppDelegateAccess.h"
#include "Classes/DeviceInfo.h"
#include "Classes/EngineQueries.h"
#include "Classes/TouchInput.h"
#include "platform/pal/Motion.h"
#include "platform/pal/OperationQueue.h"

namespace motionsensors_detail
{
// Relaxed atomics: written on the main thread, read by the accelerometer handler on the queue.
std::atomic<bool> g_CompensateSensors{true};
std::atomic<float> g_UpdateInterval{0.0f};

std::unique_ptr<pal::MotionManager> g_Manager;
std::unique_ptr<pal::OperationQueue> g_Queue;

struct AccelerationBuffer
{
    std::recursive_mutex lock;
    AccelerationSample samples[kMaxAccelerationSamples];
    int32_t count = 0;
    Vector3f current = Vector3f(0.0f, 0.0f, 0.0f);
    double lastTime = -1.0;
    uint32_t stamp = 0;
};
AccelerationBuffer& Buffer()
{
    static AccelerationBuffer buffer;
    return buffer;
}

MotionReadings ZeroReadings()
{
    MotionReadings r{};
    r.attitude[3] = 1.0f;
    return r;
}
MotionReadings g_Readings = ZeroReadings();

void AccelerometerHandler(const pal::AccelerometerData& data)
{
    float x = float(data.acceleration.x);
    float y = float(data.acceleration.y);
    float z = float(data.acceleration.z);
    if (g_CompensateSensors.load(std::memory_order_relaxed))
        CompensateForOrientation(GetAppContentOrientation(), x, y);
    QuarnAddAccelerationSample(x, y, z, data.timestamp);
}

pal::MotionQuaternion Multiply(const pal::MotionQuaternion& a, const pal::MotionQuaternion& b)
{
    pal::MotionQuaternion q;
    q.w = a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z;
    q.x = a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y;
    q.y = a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x;
    q.z = a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w;
    return q;
}

void Compensate(int32_t orientation, pal::MotionVector& v)
{
    float x = float(v.x), y = float(v.y);
    CompensateForOrientation(orientation, x, y);
    v.x = x;
    v.y = y;
}
} // namespace motionsensors_detail

void CompensateForOrientation(int32_t orientation, float& x, float& y)
{
    float ox = x, oy = y;
    switch (orientation)
    {
    case 2:
        x = -ox;
        y = -oy;
        break;
    case 3:
        x = -oy;
        y = ox;
        break;
    case 4:
        x = oy;
        y = -ox;
        break;
    default:
        break;
    }
}

void StartMotionSensors()
{
    using namespace motionsensors_detail;
    if (!g_Queue)
        g_Queue.reset(new pal::OperationQueue("MotionSensors", 1));
    bool created = false;
    if (!g_Manager)
    {
        g_Manager = pal::CreateMotionManager();
        created = true;
        // The first sample after a start has no time delta.
        AccelerationBuffer& b = Buffer();
        std::lock_guard<std::recursive_mutex> guard(b.lock);
        b.lastTime = -1.0;
    }
    double interval = g_UpdateInterval.load(std::memory_order_relaxed);
    if (QuarnDeviceMotionFeatureEnabled())
    {
        if (g_Manager->IsGyroAvailable())
            g_Manager->StartGyroUpdates(interval);
        if (g_Manager->IsDeviceMotionAvailable())
            g_Manager->StartDeviceMotionUpdates(interval);
    }
    if (!created || !g_Manager->IsAccelerometerAvailable())
        return;
    int32_t frequency = GetAccelerometerFrequency();
    if (frequency >= 1)
        g_Manager->StartAccelerometerUpdates(*g_Queue, 1.0 / double(frequency), &AccelerometerHandler);
}

void StopMotionSensors()
{
    using namespace motionsensors_detail;
    if (g_Manager)
    {
        g_Manager->StopGyroUpdates();
        g_Manager->StopDeviceMotionUpdates();
        g_Manager->StopAccelerometerUpdates();
        g_Manager.reset();
    }
    // Waits for samples being handled.
    g_Queue.reset();
}

void ReadMotionSensors()
{
    using namespace motionsensors_detail;
    if (!g_Manager)
        return;
    pal::MotionVector gyroRate;
    g_Manager->LatestRotationRate(&gyroRate);
    pal::DeviceMotion motion;
    g_Manager->LatestDeviceMotion(&motion);
    if (g_CompensateSensors.load(std::memory_order_relaxed))
    {
        int32_t orientation = GetAppContentOrientation();
        Compensate(orientation, gyroRate);
        Compensate(orientation, motion.rotationRate);
        Compensate(orientation, motion.userAcceleration);
        Compensate(orientation, motion.gravity);
        const double h = 0.70710677;
        pal::MotionQuaternion fixed;
        bool turn = true;
        switch (orientation)
        {
        case 2:
            fixed = pal::MotionQuaternion{0.0, 0.0, 1.0, 0.0};
            break;
        case 3:
            fixed = pal::MotionQuaternion{0.0, 0.0, h, -h};
            break;
        case 4:
            fixed = pal::MotionQuaternion{0.0, 0.0, -h, -h};
            break;
        default:
            turn = false;
            break;
        }
        if (turn)
            motion.attitude = Multiply(motion.attitude, fixed);
    }
    SetGyroRotationRate(float(gyroRate.x), float(gyroRate.y), float(gyroRate.z));
    SetDeviceMotionRotationRate(float(motion.rotationRate.x), float(motion.rotationRate.y), float(motion.rotationRate.z));
    SetUserAcceleration(float(motion.userAcceleration.x), float(motion.userAcceleration.y),
                        float(motion.userAcceleration.z));
    SetGravity(float(motion.gravity.x), float(motion.gravity.y), float(motion.gravity.z));
    SetAttitude(float(motion.attitude.x), float(motion.attitude.y), float(motion.attitude.z), float(motion.attitude.w));
}

bool IsGyroAvailable()
{
    return motionsensors_detail::g_Manager && motionsensors_detail::g_Manager->IsGyroAvailable();
}

void AddAccelerationSample(const Vector3f& acceleration, double time)
{
    motionsensors_detail::AccelerationBuffer& b = motionsensors_detail::Buffer();
    std::lock_guard<std::recursive_mutex> guard(b.lock);
    uint32_t stamp = GetTouchEventStamp();
    if (b.stamp != stamp)
    {
        b.count = 0;
        b.current = Vector3f(0.0f, 0.0f, 0.0f);
    }
    if (b.count < kMaxAccelerationSamples)
    {
        float delta = b.lastTime > 0.0 ? float(time - b.lastTime) : 0.0f;
        b.samples[b.count++] = AccelerationSample{acceleration.x, acceleration.y, acceleration.z, delta};
    }
    b.current = acceleration;
    b.lastTime = time;
    b.stamp = stamp;
}

void ClearAccelerationEvents()
{
    motionsensors_detail::AccelerationBuffer& b = motionsensors_detail::Buffer();
    std::lock_guard<std::recursive_mutex> guard(b.lock);
    b.count = 0;
    b.current = Vector3f(0.0f, 0.0f, 0.0f);
}

int32_t GetAccelerationEventCount()
{
    motionsensors_detail::AccelerationBuffer& b = motionsensors_detail::Buffer();
    std::lock_guard<std::recursive_mutex> guard(b.lock);
    return b.count;
}

bool GetAccelerationEvent(int32_t index, AccelerationSample& out)
{
    motionsensors_detail::AccelerationBuffer& b = motionsensors_detail::Buffer();
    std::lock_guard<std::recursive_mutex> guard(b.lock);
    if (index < 0 || index >= b.count)
        return false;
    out = b.samples[index];
    return true;
}

Vector3f GetCurrentAcceleration()
{
    motionsensors_detail::AccelerationBuffer& b = motionsensors_detail::Buffer();
    std::lock_guard<std::recursive_mutex> guard(b.lock);
    return b.current;
}

bool GetCompensateSensors()
{
    return motionsensors_detail::g_CompensateSensors.load(std::memory_order_relaxed);
}

void SetCompensateSensors(bool compensate)
{
    motionsensors_detail::g_CompensateSensors.store(compensate, std::memory_order_relaxed);
}

void SetMotionUpdateInterval(float seconds)
{
    motionsensors_detail::g_UpdateInterval.store(seconds, std::memory_order_relaxed);
}

float GetMotionUpdateInterval()
{
    return motionsensors_detail::g_UpdateInterval.load(std::memory_order_relaxed);
}

void SetGyroRotationRate(float x, float y, float z)
{
    float* r = motionsensors_detail::g_Readings.gyroRotationRate;
    r[0] = x;
    r[1] = y;
    r[2] = z;
}

void SetDeviceMotionRotationRate(float x, float y, float z)
{
    float* r = motionsensors_detail::g_Readings.rotationRate;
    r[0] = x;
    r[1] = y;
    r[2] = z;
}

void SetUserAcceleration(float x, float y, float z)
{
    float* r = motionsensors_detail::g_Readings.userAcceleration;
    r[0] = x;
    r[1] = y;
    r[2] = z;
}

void SetGravity(float x, float y, float z)
{
    float* r = motionsensors_detail::g_Readings.gravity;
    r[0] = x;
    r[1] = y;
    r[2] = z;
}

void SetAttitude(float x, float y, float z, float w)
{
    float* r = motionsensors_detail::g_Readings.attitude;
    r[0] = x;
    r[1] = y;
    r[2] = z;
    r[3] = w;
}

MotionReadings GetMotionReadings()
{
    return motionsensors_detail::g_Readings;
}

void ResetMotionReadings()
{
    motionsensors_detail::g_Readings = motionsensors_detail::ZeroReadings();
}

void QuarnAddAccelerationSample(float x, float y, float z, double time)
{
    AddAccelerationSample(Vector3f(x, y, z), time);
}

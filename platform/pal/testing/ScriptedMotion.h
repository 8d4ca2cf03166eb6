#pragma once
// A motion backend for tests: sensors as the test says, accelerometer samples delivered on the
// queue the module gave (a thread of its own), gyroscope and device-motion readings set
// directly. Install with Install(); the managers the factory makes share this script.
#include <memory>
#include <mutex>
#include <vector>

#include "platform/pal/Motion.h"
#include "platform/pal/OperationQueue.h"

namespace pal
{
class ScriptedMotion : public std::enable_shared_from_this<ScriptedMotion>
{
public:
    bool accelerometer = true;
    bool gyro = true;
    bool deviceMotion = true;

    struct Calls
    {
        int accelerometerStarts = 0, gyroStarts = 0, deviceMotionStarts = 0;
        int accelerometerStops = 0, gyroStops = 0, deviceMotionStops = 0;
        double accelerometerInterval = -1.0, gyroInterval = -1.0, deviceMotionInterval = -1.0;
    };

    static std::shared_ptr<ScriptedMotion> Install()
    {
        std::shared_ptr<ScriptedMotion> s = std::make_shared<ScriptedMotion>();
        std::weak_ptr<ScriptedMotion> weak = s;
        SetMotionManagerFactory([weak]() -> std::unique_ptr<MotionManager> {
            std::shared_ptr<ScriptedMotion> script = weak.lock();
            if (!script)
                return CreateSensorlessMotionManager();
            return std::unique_ptr<MotionManager>(new Manager(script));
        });
        return s;
    }

    // Queues the samples to the accelerometer handler, in order; false when updates are off.
    bool Deliver(const std::vector<AccelerometerData>& samples)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_Queue == nullptr || !m_Handler)
            return false;
        auto handler = m_Handler;
        m_Queue->AddOperation([handler, samples] {
            for (const AccelerometerData& d : samples)
                (*handler)(d);
        });
        return true;
    }
    // Waits until every sample queued so far was handled.
    void WaitForDelivery()
    {
        OperationQueue* queue = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            queue = m_Queue;
        }
        if (queue != nullptr)
            queue->WaitUntilAllOperationsAreFinished();
    }
    void SetRotationRate(const MotionVector& rate)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Rate = rate;
        m_HaveRate = true;
    }
    void SetDeviceMotion(const DeviceMotion& motion)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Motion = motion;
        m_HaveMotion = true;
    }
    Calls GetCalls()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Calls;
    }

private:
    class Manager final : public MotionManager
    {
    public:
        explicit Manager(std::shared_ptr<ScriptedMotion> script) : m_Script(std::move(script)) {}
        ~Manager() override { StopAccelerometerUpdates(); }
        bool IsAccelerometerAvailable() const override { return m_Script->accelerometer; }
        bool IsGyroAvailable() const override { return m_Script->gyro; }
        bool IsDeviceMotionAvailable() const override { return m_Script->deviceMotion; }
        void StartAccelerometerUpdates(OperationQueue& queue, double interval,
                                       std::function<void(const AccelerometerData&)> handler) override
        {
            std::lock_guard<std::mutex> lock(m_Script->m_Mutex);
            m_Script->m_Queue = &queue;
            m_Script->m_Handler = std::make_shared<std::function<void(const AccelerometerData&)>>(std::move(handler));
            ++m_Script->m_Calls.accelerometerStarts;
            m_Script->m_Calls.accelerometerInterval = interval;
        }
        void StopAccelerometerUpdates() override
        {
            std::lock_guard<std::mutex> lock(m_Script->m_Mutex);
            if (m_Script->m_Queue != nullptr)
                ++m_Script->m_Calls.accelerometerStops;
            m_Script->m_Queue = nullptr;
            m_Script->m_Handler.reset();
        }
        void StartGyroUpdates(double interval) override
        {
            std::lock_guard<std::mutex> lock(m_Script->m_Mutex);
            ++m_Script->m_Calls.gyroStarts;
            m_Script->m_Calls.gyroInterval = interval;
        }
        void StopGyroUpdates() override
        {
            std::lock_guard<std::mutex> lock(m_Script->m_Mutex);
            ++m_Script->m_Calls.gyroStops;
        }
        void StartDeviceMotionUpdates(double interval) override
        {
            std::lock_guard<std::mutex> lock(m_Script->m_Mutex);
            ++m_Script->m_Calls.deviceMotionStarts;
            m_Script->m_Calls.deviceMotionInterval = interval;
        }
        void StopDeviceMotionUpdates() override
        {
            std::lock_guard<std::mutex> lock(m_Script->m_Mutex);
            ++m_Script->m_Calls.deviceMotionStops;
        }
        bool LatestRotationRate(MotionVector* rate) const override
        {
            std::lock_guard<std::mutex> lock(m_Script->m_Mutex);
            if (m_Script->m_HaveRate)
                *rate = m_Script->m_Rate;
            return m_Script->m_HaveRate;
        }
        bool LatestDeviceMotion(DeviceMotion* motion) const override
        {
            std::lock_guard<std::mutex> lock(m_Script->m_Mutex);
            if (m_Script->m_HaveMotion)
                *motion = m_Script->m_Motion;
            return m_Script->m_HaveMotion;
        }

    private:
        std::shared_ptr<ScriptedMotion> m_Script;
    };

    std::mutex m_Mutex;
    OperationQueue* m_Queue = nullptr;
    std::shared_ptr<std::function<void(const AccelerometerData&)>> m_Handler;
    MotionVector m_Rate;
    bool m_HaveRate = false;
    DeviceMotion m_Motion;
    bool m_HaveMotion = false;
    Calls m_Calls;
};
} // namespace pal

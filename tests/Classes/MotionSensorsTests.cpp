#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "Classes/AppDelegateAccess.h"
#include "Classes/DeviceInfo.h"
#include "Classes/MotionSensors.h"
#include "Classes/TouchInput.h"
#include "engine/core/memory/MemoryLabels.h"
#include "engine/object/GameManager.h"
#include "engine/player/settings/PlayerSettings.h"
#include "platform/pal/testing/ScriptedMotion.h"

namespace motionsensorstests
{
class MotionSensorsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        script = pal::ScriptedMotion::Install();
        settings.accelerometerFrequency = 60;
        SetManagerPtr(kPlayerSettingsSlot, &settings);
        SetCompensateSensors(true);
        SetAppContentOrientation(1);
        GetTouchInputHooks().simulateMouse = [] {};
        GetTouchInputHooks().pollGameControllers = [] {};
        StartTouchInput();
        ResetMotionReadings();
    }
    void TearDown() override
    {
        StopMotionSensors();
        ResetTouchInput();
        ResetTouchInputHooks();
        SetManagerPtr(kPlayerSettingsSlot, nullptr);
        pal::SetMotionManagerFactory(nullptr);
        SetAppContentOrientation(0);
        SetCompensateSensors(true);
    }
    static pal::AccelerometerData Sample(double x, double y, double z, double t)
    {
        pal::AccelerometerData d;
        d.acceleration = pal::MotionVector{x, y, z};
        d.timestamp = t;
        return d;
    }
    void DeliverAndWait(const std::vector<pal::AccelerometerData>& samples)
    {
        ASSERT_TRUE(script->Deliver(samples));
        script->WaitForDelivery();
    }
    std::shared_ptr<pal::ScriptedMotion> script;
    PlayerSettings settings{kMemBaseObject};
};

TEST_F(MotionSensorsTest, StartsTheAccelerometerAtTheProjectFrequencyOnce)
{
    StartMotionSensors();
    pal::ScriptedMotion::Calls c = script->GetCalls();
    EXPECT_EQ(c.accelerometerStarts, 1);
    EXPECT_DOUBLE_EQ(c.accelerometerInterval, 1.0 / 60.0);
    EXPECT_EQ(c.gyroStarts, QuarnDeviceMotionFeatureEnabled() ? 1 : 0);
    EXPECT_TRUE(IsGyroAvailable());
    // A second start never starts the accelerometer again.
    StartMotionSensors();
    EXPECT_EQ(script->GetCalls().accelerometerStarts, 1);
    StopMotionSensors();
    EXPECT_EQ(script->GetCalls().accelerometerStops, 1);
    EXPECT_FALSE(IsGyroAvailable());

    // Frequency 0: no accelerometer, acceleration stays zero.
    settings.accelerometerFrequency = 0;
    StartMotionSensors();
    EXPECT_EQ(script->GetCalls().accelerometerStarts, 1);
    EXPECT_FALSE(script->Deliver({Sample(1, 2, 3, 1.0)}));
    EXPECT_EQ(GetAccelerationEventCount(), 0);
    Vector3f a = GetCurrentAcceleration();
    EXPECT_EQ(a.x, 0.0f);
}

TEST_F(MotionSensorsTest, DesktopHasNoSensors)
{
    pal::SetMotionManagerFactory(nullptr);
    StartMotionSensors();
    EXPECT_FALSE(IsGyroAvailable());
    ReadMotionSensors();
    MotionReadings r = GetMotionReadings();
    EXPECT_EQ(r.attitude[3], 1.0f);
    EXPECT_EQ(r.gravity[0], 0.0f);
}

TEST_F(MotionSensorsTest, SamplesPerFrameOnTheQueueThread)
{
    StartMotionSensors();
    // The first sample after start has no time delta.
    DeliverAndWait({Sample(0.1, 0.2, 0.3, 10.0), Sample(0.2, 0.2, 0.3, 10.5)});
    ASSERT_EQ(GetAccelerationEventCount(), 2);
    AccelerationSample s;
    ASSERT_TRUE(GetAccelerationEvent(0, s));
    EXPECT_EQ(s.timeDelta, 0.0f);
    ASSERT_TRUE(GetAccelerationEvent(1, s));
    EXPECT_FLOAT_EQ(s.timeDelta, 0.5f);
    EXPECT_FALSE(GetAccelerationEvent(2, s));
    EXPECT_FALSE(GetAccelerationEvent(-1, s));

    // A frame without samples keeps the previous ones.
    UpdateTouchesForFrame();
    EXPECT_EQ(GetAccelerationEventCount(), 2);

    // 130 samples between two frames: 120 events, the current acceleration is the last.
    std::vector<pal::AccelerometerData> many;
    for (int i = 0; i < 130; ++i)
        many.push_back(Sample(0.0, 0.0, i, 11.0 + i * 0.01));
    DeliverAndWait(many);
    EXPECT_EQ(GetAccelerationEventCount(), 120);
    ASSERT_TRUE(GetAccelerationEvent(0, s));
    EXPECT_EQ(s.z, 0.0f);
    EXPECT_FLOAT_EQ(s.timeDelta, 0.5f); // from the last sample of the previous frame
    EXPECT_EQ(GetCurrentAcceleration().z, 129.0f);

    ClearAccelerationEvents();
    EXPECT_EQ(GetAccelerationEventCount(), 0);
    EXPECT_EQ(GetCurrentAcceleration().z, 0.0f);
}

TEST_F(MotionSensorsTest, CompensationTurnsReadingsToTheContentOrientation)
{
    struct Case
    {
        int32_t orientation;
        float x, y;
    };
    // Raw (0, -1): portrait keeps it; landscape left gives (1, 0).
    const Case cases[] = {{1, 0.0f, -1.0f}, {2, 0.0f, 1.0f}, {3, 1.0f, 0.0f}, {4, -1.0f, 0.0f}, {0, 0.0f, -1.0f}};
    StartMotionSensors();
    for (const Case& c : cases)
    {
        SetAppContentOrientation(c.orientation);
        UpdateTouchesForFrame(); // a new frame empties the buffer at the next sample
        DeliverAndWait({Sample(0.0, -1.0, 0.5, 20.0)});
        Vector3f a = GetCurrentAcceleration();
        EXPECT_FLOAT_EQ(a.x, c.x) << c.orientation;
        EXPECT_FLOAT_EQ(a.y, c.y) << c.orientation;
        EXPECT_FLOAT_EQ(a.z, 0.5f);
    }
    SetCompensateSensors(false);
    SetAppContentOrientation(3);
    DeliverAndWait({Sample(0.0, -1.0, 0.0, 21.0)});
    EXPECT_FLOAT_EQ(GetCurrentAcceleration().y, -1.0f);
}

TEST_F(MotionSensorsTest, ReadingsGoToTheFiveSetters)
{
    StartMotionSensors();
    ReadMotionSensors(); // no data yet: zeros and the identity attitude
    MotionReadings r = GetMotionReadings();
    EXPECT_EQ(r.gyroRotationRate[0], 0.0f);
    EXPECT_EQ(r.attitude[3], 1.0f);

    script->SetRotationRate(pal::MotionVector{1, 2, 3});
    pal::DeviceMotion m;
    m.rotationRate = pal::MotionVector{4, 5, 6};
    m.userAcceleration = pal::MotionVector{7, 8, 9};
    m.gravity = pal::MotionVector{0, -1, 0};
    script->SetDeviceMotion(m);
    SetAppContentOrientation(3);
    ReadMotionSensors();
    r = GetMotionReadings();
    EXPECT_EQ(r.gyroRotationRate[0], -2.0f);
    EXPECT_EQ(r.gyroRotationRate[1], 1.0f);
    EXPECT_EQ(r.rotationRate[0], -5.0f);
    EXPECT_EQ(r.userAcceleration[1], 7.0f);
    EXPECT_EQ(r.gravity[0], 1.0f);
    // Identity attitude times landscape left's quaternion.
    EXPECT_FLOAT_EQ(r.attitude[2], 0.70710677f);
    EXPECT_FLOAT_EQ(r.attitude[3], -0.70710677f);
    SetCompensateSensors(false);
    ReadMotionSensors();
    r = GetMotionReadings();
    EXPECT_EQ(r.gyroRotationRate[0], 1.0f);
    EXPECT_EQ(r.attitude[3], 1.0f);
}

TEST_F(MotionSensorsTest, ReadersRaceTheQueueSafely)
{
    StartMotionSensors();
    std::vector<pal::AccelerometerData> samples;
    for (int i = 0; i < 500; ++i)
        samples.push_back(Sample(i, 0, 0, 30.0 + i));
    ASSERT_TRUE(script->Deliver(samples));
    for (int frame = 0; frame < 50; ++frame)
    {
        SetAppContentOrientation(frame % 5);
        SetCompensateSensors(frame % 2 == 0);
        UpdateTouchesForFrame();
        AccelerationSample s;
        int32_t n = GetAccelerationEventCount();
        EXPECT_LE(n, kMaxAccelerationSamples);
        GetAccelerationEvent(0, s);
        GetCurrentAcceleration();
    }
    script->WaitForDelivery();
}
} // namespace motionsensorstests

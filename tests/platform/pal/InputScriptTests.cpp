#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/pal/HardwareKeys.h"
#include "platform/pal/InputScript.h"
#include "platform/pal/Motion.h"
#include "platform/pal/OperationQueue.h"
#include "platform/pal/Touches.h"
#include "platform/pal/Window.h"
#include "platform/pal/testing/TemporaryFolders.h"

namespace inputscripttests
{
struct Event
{
    std::string what;
    double x = 0;
};

class InputScriptTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Drain();
        pal::SetTouchHandler([this](pal::TouchEventKind kind, const pal::TouchSet& touches, const pal::TouchSet&) {
            for (const pal::TouchRef& t : touches)
                events.push_back({kind == pal::TouchEventKind::kBegan ? "began" : kind == pal::TouchEventKind::kEnded ? "ended" : "other",
                                  t->LocationInWindow().x});
        });
    }
    void TearDown() override
    {
        pal::GetTouchTracker().CancelAll(0.0);
        pal::SetTouchHandler(nullptr);
        Drain();
    }
    // The keys queued since the last step, in order ("+a", "-a", "+276").
    std::vector<std::string> Keys()
    {
        std::vector<std::string> out;
        pal::HardwareKeyEvent e;
        while (pal::PopHardwareKey(e))
            out.push_back((e.pressed ? "+" : "-") + (e.code < 128 ? std::string(1, char(e.code)) : std::to_string(e.code)));
        return out;
    }
    void Drain()
    {
        pal::HardwareKeyEvent e;
        while (pal::PopHardwareKey(e))
        {
        }
    }
    pal::Window window{pal::MakeRect(0, 0, 400, 300)};
    std::vector<Event> events;
};

// One step per tick up to each "frame"; touches and keys keep their order; a wait holds the
// script, step after step, until its file exists; then the script runs to its end.
TEST_F(InputScriptTest, StepsRunToEachFrameAndAWaitHoldsUntilItsFileExists)
{
    pal::TemporaryFolders folder;
    const std::string latch = folder.Root() + "/ready";
    pal::InputScriptPlayer player;
    std::string error;
    ASSERT_TRUE(player.LoadText("# tap, then keys\n"
                                "1.0 down 10 20\n"
                                "key-down A\n"
                                "frame\n"
                                "1.1 up 10 20\n"
                                "key-up a\n"
                                "frame\n"
                                "wait-file " + latch + "\n"
                                "key-down left\n"
                                "key-up 5\n",
                                &error))
        << error;
    ASSERT_TRUE(player.Step(window, &error)) << error;
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].what, "began");
    EXPECT_EQ(Keys(), (std::vector<std::string>{"+a"}));
    ASSERT_TRUE(player.Step(window, &error));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].what, "ended");
    EXPECT_EQ(Keys(), (std::vector<std::string>{"-a"}));
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE(player.Step(window, &error));
        EXPECT_TRUE(Keys().empty()) << "held by the wait";
        EXPECT_FALSE(player.Finished());
    }
    FILE* f = fopen(latch.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    ASSERT_TRUE(player.Step(window, &error));
    EXPECT_EQ(Keys(), (std::vector<std::string>{"+" + std::to_string(pal::kKeyLeft), "-5"}));
    EXPECT_TRUE(player.Finished());
}

// The function keys carry the engine's key codes (F1 282 to F15 296), named either case.
TEST_F(InputScriptTest, FunctionKeysCarryTheEngineCodes)
{
    pal::InputScriptPlayer player;
    std::string error;
    ASSERT_TRUE(player.LoadText("key-down f1\nkey-up F1\nkey-down f10\nkey-up f15\nkey-down f9\n", &error)) << error;
    ASSERT_TRUE(player.Step(window, &error)) << error;
    EXPECT_EQ(Keys(), (std::vector<std::string>{"+282", "-282", "+291", "-296", "+290"}));
    EXPECT_EQ(pal::kKeyF1, 282);
    EXPECT_EQ(pal::kKeyF15, 296);
}

// Return and Space, whose characters are no words of a script line, go by name as ASCII 13 and 32.
TEST_F(InputScriptTest, ReturnAndSpaceGoByName)
{
    pal::InputScriptPlayer player;
    std::string error;
    ASSERT_TRUE(player.LoadText("key-down return\nkey-up return\nkey-down space\nkey-up space\n", &error)) << error;
    ASSERT_TRUE(player.Step(window, &error)) << error;
    EXPECT_EQ(Keys(), (std::vector<std::string>{"+\r", "-\r", "+ ", "- "}));
}

TEST_F(InputScriptTest, MalformedLinesAreRefused)
{
    pal::InputScriptPlayer player;
    std::string error;
    for (const char* bad : {"key-down\n", "key-down shift\n", "key-up a b\n", "wait-file\n", "key-down f0\n",
                            "key-down f16\n", "key-up f20\n", "key-down f1x\n", "accelerate\n", "accelerate 1 2\n",
                            "accelerate 1 2 3 4\n", "accelerate x 1 2\n"})
    {
        EXPECT_FALSE(player.LoadText(std::string("key-down a\n") + bad, &error)) << bad;
        EXPECT_EQ(error + "\n", std::string(bad));
    }
    EXPECT_FALSE(player.Load("/nonexistent/input-script", &error));
    EXPECT_EQ(error, "cannot read /nonexistent/input-script");
    // A bad touch line stops the script where it is.
    ASSERT_TRUE(player.LoadText("key-down a\n0.5 jump 1 2\nframe\nkey-down b\n", &error));
    EXPECT_FALSE(player.Step(window, &error));
    EXPECT_EQ(error, "0.5 jump 1 2");
    EXPECT_TRUE(player.Finished());
    EXPECT_EQ(Keys(), (std::vector<std::string>{"+a"}));
}

// The "accelerate" lines: a script with one makes the program's motion managers have an
// accelerometer (and no gyroscope or device motion); each sample reaches the handler started on
// its queue, in the script's order and at its step; one before the start, or after the stop, is
// dropped.
TEST_F(InputScriptTest, AccelerateLinesReachTheStartedAccelerometerHandlerAtTheirStep)
{
    pal::InputScriptPlayer player;
    std::string error;
    ASSERT_TRUE(player.LoadText("accelerate 9 9 9\nframe\naccelerate 0.25 -0.5 -1\nframe\naccelerate 1 2 3\n"
                                "accelerate -1 0 0.5\nframe\naccelerate 7 7 7\n",
                                &error))
        << error;
    EXPECT_TRUE(player.Accelerates());
    pal::InputScriptPlayer keys;
    ASSERT_TRUE(keys.LoadText("key-down a\n# accelerate 1 2 3\n", &error));
    EXPECT_FALSE(keys.Accelerates());

    pal::InstallInputScriptMotion();
    std::unique_ptr<pal::MotionManager> manager = pal::CreateMotionManager();
    EXPECT_TRUE(manager->IsAccelerometerAvailable());
    EXPECT_FALSE(manager->IsGyroAvailable());
    EXPECT_FALSE(manager->IsDeviceMotionAvailable());
    pal::OperationQueue queue("InputScriptTest", 1);
    std::mutex lock;
    std::vector<std::string> samples;
    const auto step = [&] {
        EXPECT_TRUE(player.Step(window, &error)) << error;
        queue.WaitUntilAllOperationsAreFinished();
        std::lock_guard<std::mutex> guard(lock);
        std::vector<std::string> got;
        got.swap(samples);
        return got;
    };
    EXPECT_EQ(step(), std::vector<std::string>{}); // before the start: dropped
    manager->StartAccelerometerUpdates(queue, 1.0 / 60.0, [&](const pal::AccelerometerData& d) {
        std::lock_guard<std::mutex> guard(lock);
        samples.push_back(std::to_string(d.acceleration.x).substr(0, 5) + " " +
                          std::to_string(d.acceleration.y).substr(0, 5) + " " +
                          std::to_string(d.acceleration.z).substr(0, 5) + (d.timestamp > 0.0 ? "" : " no time"));
    });
    EXPECT_EQ(step(), (std::vector<std::string>{"0.250 -0.50 -1.00"}));
    EXPECT_EQ(step(), (std::vector<std::string>{"1.000 2.000 3.000", "-1.00 0.000 0.500"}));
    manager->StopAccelerometerUpdates();
    EXPECT_EQ(step(), std::vector<std::string>{}); // after the stop: dropped
    EXPECT_TRUE(player.Finished());
    pal::SetMotionManagerFactory(nullptr);
    EXPECT_FALSE(pal::CreateMotionManager()->IsAccelerometerAvailable());
}
} // namespace inputscripttests

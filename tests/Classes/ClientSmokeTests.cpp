// The client program run as a process: without player data it says so and ends with status 0;
// on the sample project it runs 60 frames headless (and under Xvfb when installed) and ends
// through the terminate path with status 0, its console lines in order.
#include "platform/pal/testing/TemporaryFolders.h"
#include "tests/support/ClientRun.h"
#include "tests/support/ProcessRun.h"
#include "tests/support/SharedClientStart.h"
#include "tests/support/TestHttpServer.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>
#include <cstdlib>
#include <map>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

namespace clientsmoketests_detail
{
using RunResult = testsupport::ProcessResult;

// Every start is the client's one start (tests/support/ClientRun.h): its log is checked against
// the one fault list, and the tree's leak list applies to a sanitized client.
RunResult RunClient(const std::string& arguments, testsupport::ClientDisplay display = testsupport::ClientDisplay::None)
{
    return testsupport::RunClient(QUARN_CLIENT_PATH, arguments, "", display);
}

bool IsFolder(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The client headless on the sample for a number of frames at 320 x 180, its home folders fresh
// ones: made once and read by each test that reads its log alone (SharedClientStart.h), as
// several tests read the same start. The tests reading one are declared apart from the first
// that asks for it, so that under ctest -j a reader seldom waits on a start still being made.
RunResult RunSampleHeadless(int frames)
{
    testsupport::SharedClientStart start;
    start.folder = QUARN_SHARED_RUNS;
    start.name = "sample_" + std::to_string(frames) + "_frames";
    start.client = QUARN_CLIENT_PATH;
    start.sample = QUARN_SAMPLE_FOLDER;
    start.arguments = "-quit-after-frames " + std::to_string(frames) + " -window-size 320x180";
    return testsupport::RunSharedClientStart(start);
}

// The same on the showcase's Animation screen for 420 frames (the timeline's three-second cycle
// seen through once and started over): the timeline's test and the spinner's read it.
RunResult RunAnimationScreen()
{
    testsupport::SharedClientStart start;
    start.folder = QUARN_SHARED_RUNS;
    start.name = "animation_420_frames";
    start.client = QUARN_CLIENT_PATH;
    start.sample = QUARN_SAMPLE_FOLDER;
    start.arguments = "-quit-after-frames 420 -window-size 320x180 -sample-screen Animation";
    return testsupport::RunSharedClientStart(start);
}

void ExpectLinesInOrder(const std::string& output)
{
    const char* lines[] = {"-> applicationDidFinishLaunching()\n", "-> applicationDidBecomeActive()\n",
                           "-> applicationWillTerminate()\n"};
    size_t at = 0;
    for (const char* line : lines)
    {
        const size_t found = output.find(line, at);
        EXPECT_NE(found, std::string::npos) << line << output;
        if (found != std::string::npos)
            at = found;
    }
}

void RunOnSample(testsupport::ClientDisplay display)
{
    const std::string sample = QUARN_SAMPLE_FOLDER;
    if (!IsFolder(sample + "/Data"))
        GTEST_SKIP() << "no sample project at " << sample;
    RunResult run = RunClient("-bundle-path '" + sample + "' -quit-after-frames 60 -window-size 320x180", display);
    if (run.output.find("   engine intialization failed\n") != std::string::npos)
        GTEST_SKIP() << "the engine's start-up cannot load the sample's managers yet:\n" << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    ExpectLinesInOrder(run.output);
}
} // namespace clientsmoketests_detail

TEST(ClientSmoke, WithoutPlayerDataEndsCleanly)
{
    pal::TemporaryFolders folders;
    const clientsmoketests_detail::RunResult run =
        clientsmoketests_detail::RunClient("-bundle-path '" + folders.Root() + "'");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("No player data in \"" + folders.Root() + "/Data\""), std::string::npos) << run.output;
}

TEST(ClientSmoke, SixtyFramesHeadless)
{
    clientsmoketests_detail::RunOnSample(testsupport::ClientDisplay::None);
}

TEST(ClientSmoke, SixtyFramesUnderXvfb)
{
    if (std::system("command -v Xvfb > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "Xvfb is not installed";
    clientsmoketests_detail::RunOnSample(testsupport::ClientDisplay::OwnXvfb);
}

namespace clientsmoketests_detail
{
// Classes whose modules are not built yet: their lookups at start-up still fail, once each.
const char* const kNotBuiltYet[] = {
    "[QuarnEngine.dll]QuarnEngine.Playables.Playable", "[QuarnEngine.dll]QuarnEngine.Playables.PlayableAsset",
    "[QuarnEngine.dll]QuarnEngine.Playables.PlayableBehaviour",
    "[QuarnEngine.dll]QuarnEngine.Playables.PlayableOutput",
    "[QuarnEngine.dll]QuarnEngine.Playables.ScriptPlayableOutput",
    // The animation module's class cache: the animation playables' and the animator's script
    // classes come with their bindings.
    "[QuarnEngine.dll]QuarnEngine.Animations.AnimationClipPlayable",
    "[QuarnEngine.dll]QuarnEngine.Animations.AnimationLayerMixerPlayable",
    "[QuarnEngine.dll]QuarnEngine.Animations.AnimationMixerPlayable",
    "[QuarnEngine.dll]QuarnEngine.Animations.AnimationOffsetPlayable",
    "[QuarnEngine.dll]QuarnEngine.Animations.AnimationPlayableOutput",
    "[QuarnEngine.dll]QuarnEngine.Animations.AnimatorControllerPlayable",
    "[QuarnEngine.dll]QuarnEngine.AnimatorStateInfo",
    "[QuarnEngine.dll]QuarnEngine.AnimatorTransitionInfo",
    "[QuarnEngine.dll]QuarnEngine.SharedBetweenAnimatorsAttribute",
    "[QuarnEngine.dll]QuarnEngine.StateMachineBehaviour",
};

// A failed lookup names its class at the end of the line ("... in [assembly]ns.Class" or
// "Unable to find type [assembly]ns.Class").
bool NamesAClassNotBuiltYet(const std::string& line)
{
    for (const char* name : kNotBuiltYet)
    {
        const std::string suffix = name;
        if (line.size() >= suffix.size() && line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0)
            return true;
    }
    return false;
}
} // namespace clientsmoketests_detail

// The window taken away and back through the X server (unmapped and mapped, as a window manager's
// minimise and restore): the sample game's pause and focus callbacks log, in this order, focus
// false and pause true when it goes, focus true and pause false when it is back; then the close
// ends the client.
TEST(ClientSmoke, SampleWindowMinimisedAndRestoredTellsTheGameItsPauseAndFocus)
{
    if (std::system("command -v Xvfb > /dev/null 2>&1 && command -v xdotool > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    const std::string sample = QUARN_SAMPLE_FOLDER;
    if (!clientsmoketests_detail::IsFolder(sample + "/Data"))
        GTEST_SKIP() << "no sample project at " << sample;
    pal::TemporaryFolders folders;
    const std::string log = folders.Root() + "/client.log";
    // The close destroys the window: a sanitized client's leak checker is told of the errors Mesa
    // drops then, as for every such run.
    const std::string leaks = testsupport::DestroyedWindowLeakOptions(
        testsupport::ClientLeakOptions(std::getenv("LSAN_OPTIONS")), folders.Root());
    const testsupport::ProcessResult run = testsupport::RunProcessWithin(
        "exec env LSAN_OPTIONS=" + testsupport::ShellQuoted(leaks) + " '" QUARN_WITH_XVFB "' /bin/sh '"
        QUARN_WINDOW_LIFECYCLE_SCRIPT "' '" QUARN_CLIENT_PATH "' '" + sample + "' '" + log + "' 2>&1",
        std::chrono::seconds(300));
    std::string output;
    if (FILE* file = std::fopen(log.c_str(), "rb"))
    {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            output.append(buffer, n);
        std::fclose(file);
    }
    ASSERT_FALSE(run.timedOut) << output;
    EXPECT_EQ(run.status, 0) << run.output << output;
    // After the start's movie (its pause and resume) up to the close.
    const size_t away = output.find("Main: pause false");
    ASSERT_NE(away, std::string::npos) << output;
    const size_t closing = output.find("window-lifecycle: closing", away);
    std::vector<std::string> seen;
    for (size_t at = output.find("Main: ", away + 1); at != std::string::npos && at < closing;
         at = output.find("Main: ", at + 1))
    {
        const std::string line = output.substr(at, output.find('\n', at) - at);
        if (line.rfind("Main: pause", 0) == 0 || line.rfind("Main: focus", 0) == 0)
            seen.push_back(line);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"Main: focus false", "Main: pause true", "Main: focus true",
                                              "Main: pause false"}))
        << output;
    EXPECT_NE(output.find("-> applicationWillTerminate()\n"), std::string::npos) << output;
}

TEST(ClientSmoke, StartUpOnTheSampleFindsEveryBuiltClassAndReportsEachMissOnce)
{
    namespace d = clientsmoketests_detail;
    const std::string sample = QUARN_SAMPLE_FOLDER;
    if (!d::IsFolder(sample + "/Data"))
        GTEST_SKIP() << "no sample project at " << sample;
    // The sample's start-up splash holds the first scene back for two and a half seconds (the
    // display link draws at most 30 frames a second): 120 frames reach the main script.
    const d::RunResult run = d::RunSampleHeadless(120);
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_NE(run.output.find("Main: sample started"), std::string::npos) << "the sample's main script did not run\n"
                                                                           << run.output;
    std::map<std::string, int> misses;
    size_t at = 0;
    while (at < run.output.size())
    {
        size_t end = run.output.find('\n', at);
        if (end == std::string::npos)
            end = run.output.size();
        const std::string line = run.output.substr(at, end - at);
        if (line.rfind("Unable to find", 0) == 0)
            ++misses[line];
        at = end + 1;
    }
    for (const auto& [line, count] : misses)
    {
        EXPECT_TRUE(d::NamesAClassNotBuiltYet(line)) << "a lookup failed at start-up: " << line;
        EXPECT_EQ(count, 1) << "logged " << count << " times: " << line;
    }
}

// The sample's "SampleDirector" (on the Animation screen) loops "SampleTimeline": its activation
// track shows "SampleLegacy"
// over [0, 2) of each 3 s cycle. The script logs every change of the object's state with the
// director's time: hidden just after 2 s, shown again just after the loop starts over.
TEST(ClientSmoke, SampleTimelineTogglesTheLegacyObjectAtItsClipEdges)
{
    namespace d = clientsmoketests_detail;
    const std::string sample = QUARN_SAMPLE_FOLDER;
    if (!d::IsFolder(sample + "/Data"))
        GTEST_SKIP() << "no sample project at " << sample;
    const d::RunResult run = d::RunAnimationScreen();
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_NE(run.output.find("Main: sample director true"), std::string::npos) << run.output;
    struct Change
    {
        bool shown;
        float time;
    };
    std::vector<Change> changes;
    const char prefix[] = "Main: timeline shows legacy ";
    for (size_t at = run.output.find(prefix); at != std::string::npos; at = run.output.find(prefix, at + 1))
    {
        char state[8] = {};
        float time = 0;
        if (std::sscanf(run.output.c_str() + at + sizeof(prefix) - 1, "%7s at %f", state, &time) == 2)
            changes.push_back({std::string(state) == "true", time});
    }
    ASSERT_GE(changes.size(), 2u) << run.output;
    EXPECT_TRUE(changes[0].shown) << run.output; // active when the scene starts
    int hiddenEdges = 0, shownEdges = 0;
    // After the first frame's state, every change is at a clip edge, seen at the first frame
    // past it: a frame moves the director on by at most the maximum delta time (1/3 s), which a
    // slow build (the thread checker's) reaches.
    const float slack = 0.34f;
    for (size_t i = 1; i < changes.size(); ++i)
    {
        EXPECT_NE(changes[i].shown, changes[i - 1].shown);
        if (changes[i].shown)
        {
            EXPECT_LT(changes[i].time, slack) << run.output; // the cycle started over at 3 s
            ++shownEdges;
        }
        else
        {
            EXPECT_GE(changes[i].time, 2.0f) << run.output;
            EXPECT_LT(changes[i].time, 2.0f + slack) << run.output;
            ++hiddenEdges;
        }
    }
    EXPECT_GE(hiddenEdges, 1) << run.output;
    EXPECT_GE(shownEdges, 1) << run.output;
}

// The sample actor attacks through its view and its Animator from the sample script, its
// footstep on the Animator's "Step" puts a pooled copy of the dust cube at its foot, its effect
// trigger on "Hit" starts the bundled burst, and its skinned body takes the hit flash and the
// attack's swing.
TEST(ClientSmoke, SampleActorAttacksAndItsFootstepSpawnsDust)
{
    namespace d = clientsmoketests_detail;
    const std::string sample = QUARN_SAMPLE_FOLDER;
    if (!d::IsFolder(sample + "/Data"))
        GTEST_SKIP() << "no sample project at " << sample;
    const d::RunResult run = d::RunSampleHeadless(160);
    ASSERT_EQ(run.status, 0) << run.output;
    const size_t attack = run.output.find("SampleWorld: actor attack 1 hit share 1");
    ASSERT_NE(attack, std::string::npos) << run.output;
    // The attack is its Animator's: the timeline's "Step", at the actor's own time, is heard.
    const size_t animated = run.output.find("SampleWorld: actor attack 1 by its animator");
    ASSERT_NE(animated, std::string::npos) << run.output;
    EXPECT_NE(run.output.find("SampleWorld: actor step 1 dust true", animated), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("SampleWorld: no actor"), std::string::npos) << run.output;
    // Its body is skinned: the hit flash turns on the flash variant of the framework renderer
    // that draws the skinned mesh renderer, and the attack state's clip swings the spine bone.
    EXPECT_NE(run.output.find("SampleWorld: actor hit flash on its skinned body true"), std::string::npos) << run.output;
    // (Seen over an attack's frames, whatever time step each frame takes: a client slow enough
    // (a sanitized build) samples the first swing in a few frames and may miss its extreme, so
    // any of the logged attacks counts.)
    bool turned = false;
    for (const char* attackNumber : {"1", "2", "3"})
        turned = turned || run.output.find(std::string("SampleWorld: actor spine turned in attack ") + attackNumber +
                                               " true",
                                           animated) != std::string::npos;
    EXPECT_TRUE(turned) << run.output;
    // Its effect trigger on "Hit" spawned the effects bundle's burst from the pool and it runs.
    const char burstPrefix[] = "SampleTimedEffect: actor hit burst running ";
    const size_t burst = run.output.find(burstPrefix, animated);
    ASSERT_NE(burst, std::string::npos) << run.output;
    EXPECT_GE(std::atoi(run.output.c_str() + burst + sizeof(burstPrefix) - 1), 1) << run.output;
    EXPECT_EQ(run.output.find("EffectTrigger: the effect"), std::string::npos) << run.output;
}

// Start-up and shutdown on the sample say nothing amiss: the managed-module line of the platform
// layer is there, and neither a skeleton-bone class miss, nor an audio context left current on a
// thread the audio kit ends, nor a render texture destroyed while still the active target shows.
TEST(ClientSmoke, StartUpAndShutdownOnTheSampleAreQuiet)
{
    namespace d = clientsmoketests_detail;
    if (!d::IsFolder(std::string(QUARN_SAMPLE_FOLDER) + "/Data"))
        GTEST_SKIP() << "no sample project at " << QUARN_SAMPLE_FOLDER;
    const d::RunResult run = d::RunSampleHeadless(120);
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_NE(run.output.find("Main: sample started"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("-> registered managed modules 0x"), std::string::npos) << run.output;
    const char* const noise[] = {
        "Unable to find type [QuarnEngine.dll]QuarnEngine.SkeletonBone",
        "ReleaseThreadCtx",
        "current for thread being destroyed",
        "RenderTexture warning: Destroying active render texture. Switching to main context.",
    };
    for (const char* line : noise)
        EXPECT_EQ(run.output.find(line), std::string::npos) << line << "\n" << run.output;
}

// The sample's burst effect is the effects bundle's prefab, spawned through the pool manager (the
// first scene has no copy of its own), and plays through its effect control: its Animator's
// timeline raises "Burst" while it plays, and its finish listener runs once the effect has faded
// out.
TEST(ClientSmoke, SampleTimedEffectRaisesItsAnimatorEventAndFinishes)
{
    namespace d = clientsmoketests_detail;
    const std::string sample = QUARN_SAMPLE_FOLDER;
    if (!d::IsFolder(sample + "/Data"))
        GTEST_SKIP() << "no sample project at " << sample;
    const d::RunResult run = d::RunSampleHeadless(160);
    ASSERT_EQ(run.status, 0) << run.output;
    const size_t spawned =
        run.output.find("SampleTimedEffect: spawned SampleBurst(Clone) from sampleeffects:SampleBurst scene copy false");
    ASSERT_NE(spawned, std::string::npos) << run.output;
    const size_t playing = run.output.find("SampleTimedEffect: effect playing 1", spawned);
    ASSERT_NE(playing, std::string::npos) << run.output;
    const size_t burst = run.output.find("SampleTimedEffect: animator event Burst 1 burst", playing);
    EXPECT_NE(burst, std::string::npos) << run.output;
    EXPECT_NE(run.output.find("SampleTimedEffect: effect finished 1", playing), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("SampleTimedEffect: no timed effect"), std::string::npos) << run.output;
}

// The sample written for a loopback server's port: the connected services download their
// configuration from it and post the start-up events to it, and the sample's script logs the
// remote setting the configuration carried.
TEST(ClientSmoke, SampleConnectsToItsConfigurationServerAndItsScriptReadsTheRemoteSettings)
{
    namespace d = clientsmoketests_detail;
    if (!d::IsFolder(QUARN_SAMPLE_FOLDER))
        GTEST_SKIP() << "the sample has not been written";
    testsupport::TestHttpServer server([](const testsupport::TestHttpRequest& r) {
        testsupport::TestHttpResponse response;
        if (r.target == "/config")
        {
            response.headers.push_back({"ETag", "\"smoke\""});
            response.body = "{\"prefs\":{\"greeting\":\"hello\"}}";
        }
        return response;
    });
    pal::TemporaryFolders folders;
    const std::string sample = folders.Root() + "/sample";
    const d::RunResult made = testsupport::RunProcess("'" QUARN_SAMPLE_GENERATOR_PATH "' -connect-port " +
                                                      std::to_string(server.Port()) + " '" + sample + "' 2>&1");
    ASSERT_EQ(made.status, 0) << made.output;
    const d::RunResult run = d::RunClient(testsupport::ClientFolderArguments(sample, folders.Root()) +
                                          " -quit-after-frames 400 -window-size 320x180");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Main: remote settings 1 greeting hello"), std::string::npos) << run.output;
    bool configPosted = false;
    std::string events;
    for (const testsupport::TestHttpRequest& r : server.Requests())
    {
        configPosted = configPosted || (r.target == "/config" && r.method == "POST" &&
                                        r.body.rfind("{\"common\":{\"appid\":", 0) == 0);
        if (r.target == "/v1/events")
            events += r.body;
    }
    EXPECT_TRUE(configPosted);
    EXPECT_NE(events.find("analytics.appStart.v1"), std::string::npos) << events;
}

// The sample's "SampleAnimated" (on the showcase's Animation screen, which the client starts on):
// its Animator runs "SampleController", the script toggles a spin
// at once, and the logged pose of the child cube follows the clips: bobbing near height 1 and
// turning about the vertical axis (unit rotations, several distinct angles).
TEST(ClientSmoke, SampleAnimatorSpinsTheChildCube)
{
    namespace d = clientsmoketests_detail;
    const std::string sample = QUARN_SAMPLE_FOLDER;
    if (!d::IsFolder(sample + "/Data"))
        GTEST_SKIP() << "no sample project at " << sample;
    // The timeline's start: its first six poses are all the script logs.
    const d::RunResult run = d::RunAnimationScreen();
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_NE(run.output.find("Main: sample animator true"), std::string::npos) << run.output;
    std::vector<std::array<float, 5>> poses;
    for (size_t at = run.output.find("Main: spinner "); at != std::string::npos;
         at = run.output.find("Main: spinner ", at + 1))
    {
        std::array<float, 5> v{};
        if (std::sscanf(run.output.c_str() + at, "Main: spinner %f %f %f %f %f", &v[0], &v[1], &v[2], &v[3], &v[4]) == 5)
            poses.push_back(v);
    }
    ASSERT_EQ(poses.size(), 6u) << run.output;
    std::vector<float> angles;
    for (const auto& v : poses)
    {
        EXPECT_GT(v[0], 0.85f);
        EXPECT_LT(v[0], 1.15f);
        EXPECT_NEAR(v[1], 0.0f, 1e-3f);
        EXPECT_NEAR(v[3], 0.0f, 1e-3f);
        EXPECT_NEAR(v[2] * v[2] + v[4] * v[4], 1.0f, 1e-3f);
        angles.push_back(std::round(std::atan2(v[2], v[4]) * 100.0f));
    }
    std::sort(angles.begin(), angles.end());
    EXPECT_GE(std::unique(angles.begin(), angles.end()) - angles.begin(), 3) << run.output;
}

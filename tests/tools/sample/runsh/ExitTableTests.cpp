// The client ended at each moment of a run by each way a person ends it, on both devices: its
// start as ./run.sh starts it ("-bundle-path SAMPLE", fresh user folders, a real X window under
// the Xvfb this program runs in; the screen rows start on their screen instead, and the quality
// rows ask for the switch through the client's input script), ended
//   before its window shows, in the intro movie's first frame, mid-movie, at a quality switch
//   of the sample's own, during a window resize, and on each screen,
// by SIGTERM, by SIGINT at its default disposition, by the window's close (the window manager's
// WM_DELETE_WINDOW) and by Escape (the two window ways once there is a window), and once a device
// by another client destroying the window; and in scripts the sample runs ("-sample-run-script":
// an endless loop, compiled or under -script-time-limit, a voice recording, a finalizer that
// never returns, the other holders of the end (a loop in a coroutine that catches the end's
// interrupt, finalizers that catch it, raise, or make new finalizable objects for good), engine objects held in every kind of holder with finalisers reading them, that
// one ended by SIGTERM and by the script's own Application.Quit) and after an earlier
// run's stale temporaries. The rows run on the ES 3 device, and a subset on the ES 2 device when
// MESA_GLES_VERSION_OVERRIDE=2.0 (sample_runsh_exits_es2_*). Each end: status 0 within a second
// of the request by the client's own measure (its line "The end took S s from its request"),
// no fault line in the client's log (RunShSupport.h), nothing
// in the crash reports, and the files the client keeps whole (its preferences a complete
// property list, no half-written file beside them, its start-up picture a whole PNG).
// Every wait is on the client's log lines and its frames (the damage reports of its window); the
// clocks are the bound under test and the outer bounds that keep a hang from holding the table
// (a row's moment, a helper tool, the end's grace). Each client is started by the one driver
// (tests/support/ClientRun.h): its output in its log, ended with its whole group when a wait fails
// and when its row is done, and killed with this program if it dies.
#include "tests/tools/sample/runsh/RunShSupport.h"
#include "tests/tools/sample/screens/ScreenCapturePng.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace exittable_detail
{
using Clock = std::chrono::steady_clock;

enum class Way
{
    kTerm,
    kInt,
    kClose,
    kEscape,
    kDestroyed, // another client destroys the window (xdotool's windowclose)
    kScriptQuit, // the script's Application.Quit (held_objects.lua's, once WORK/home/quit exists)
};
const char* NameOf(Way way)
{
    switch (way)
    {
    case Way::kTerm:
        return "SIGTERM";
    case Way::kInt:
        return "SIGINT";
    case Way::kClose:
        return "close";
    case Way::kEscape:
        return "Escape";
    case Way::kDestroyed:
        return "the window destroyed";
    case Way::kScriptQuit:
        return "Application.Quit";
    }
    return "?";
}

enum class Moment
{
    kBeforeWindow,
    kMovieFirstFrame,
    kMidMovie,
    kQualitySwitch,
    kResize,
    kScreen,
    kScript, // in a script the sample runs ("-sample-run-script"), once it logs it runs
};
const char* NameOf(Moment moment)
{
    switch (moment)
    {
    case Moment::kBeforeWindow:
        return "before the window";
    case Moment::kMovieFirstFrame:
        return "in the movie's first frame";
    case Moment::kMidMovie:
        return "mid-movie";
    case Moment::kQualitySwitch:
        return "at a quality switch";
    case Moment::kResize:
        return "in a resize";
    case Moment::kScreen:
        return "on the screen";
    case Moment::kScript:
        return "in a script:";
    }
    return "?";
}

const char* const kScreens[] = {"World", "UI",   "Lists",  "Text",  "Animation", "Audio", "Effects",
                                "GUI",   "Physics", "Navigation", "Procedural", "Diag", "Social",
                                "Stats", "Wind", "Video",  "Terrain", "Movie",     "GI"};

// What the time limit's interrupt says, in the frame call's report.
constexpr char kTimeLimitWords[] = "script interrupted: a call ran past the time limit";

// What a script row runs, and what it expects of the end.
enum class Script
{
    kNone,
    // A loop that never returns, the JIT compiling it (a trace checks no hook): the end signal's
    // forced end at kEndSignalForceAfter, status 0, says so in its line; no temporary left.
    kEndlessJit,
    // The same loop under "-script-time-limit 1": the limit ends it with a line naming where it
    // was, the client runs on, and the end is clean.
    kEndlessTimeLimit,
    // The native bridge's voice recorder recording: the end stops it in its stated order, what it
    // captured written whole (record.caf), before the audio system goes.
    kRecording,
    // Stale temporaries of the preference files from an earlier run (ended between writing and
    // renaming one) lie beside them: the start removes them, and nothing else.
    kStaleTemporaries,
    // A finalizer that never returns, run by the state's close in the end: stopped after its own
    // bound as an ordinary call is (the collector would run it with every hook off), and the end
    // goes on with its clean-up.
    kFinalizerLoop,
    // What else could hold the end, under -script-time-limit (its limit far off; a compiled loop
    // is the forced end's row): a loop in a coroutine that catches the end signal's interrupt in a
    // pcall and loops on, stopped for good; then, as Lua closes, a finalizer that catches its
    // interrupt and loops on, one that never returns on an object no longer reachable, one that
    // raises, one that makes a new finalizable object each time it runs, and a plain one, which
    // still runs. A clean end within the bound.
    kEndHolders,
    // A finalizer that never returns, met by a collection step (LuaJIT runs a __gc with every
    // hook off, where the end's interrupt never reached it and the end was forced): run as a run
    // of its own once the script returned, it is stopped by the end signal's interrupt and the
    // end goes on with its clean-up. Under -script-time-limit (its limit far off): a compiled
    // loop is the forced end's row.
    kFinalizerInStep,
    // Native dialogs (each box a program of its own): the frames go on while a confirm waits;
    // answered in its box (Return, its default button), its confirm action runs, and it shows
    // a message whose box is up when the end comes: the frames go on, the end is clean, and no
    // process the client started is left once it has ended.
    kDialog,
    // Engine objects held in each way a game holds them (held_objects.lua), with finalisers that
    // read one still held and one destroyed before the end: the real shutdown destroys them and
    // runs the finalisers as Lua closes.
    kHeldObjects,
};
const char* NameOf(Script script)
{
    switch (script)
    {
    case Script::kNone:
        return "";
    case Script::kEndlessJit:
        return " an endless loop, compiled";
    case Script::kEndlessTimeLimit:
        return " an endless loop under -script-time-limit";
    case Script::kRecording:
        return " recording a voice";
    case Script::kStaleTemporaries:
        return " after an earlier run's stale temporaries";
    case Script::kFinalizerLoop:
        return " a finalizer that never returns";
    case Script::kEndHolders:
        return " with the other holders of the end";
    case Script::kFinalizerInStep:
        return " a finalizer that never returns, met by a collection";
    case Script::kDialog:
        return " with a dialog showing";
    case Script::kHeldObjects:
        return " holding engine objects";
    }
    return "?";
}

struct Row
{
    Moment moment;
    Way way;
    std::string screen; // kScreen only
    Script script = Script::kNone; // kScript only
};

// Every moment by every way that applies; each screen once, the ways taken in turn (and the
// other half of the screens on the other device), so that each way ends each device on some
// screens without the whole product's cost.
// The OpenGL ES 2 device (the test run with MESA_GLES_VERSION_OVERRIDE=2.0, its ctest entries
// sample_runsh_exits_es2_*): its own surfaces and present at each moment that rebuilds or ends
// them, by each way, and two screens.
bool Es2()
{
    const char* version = std::getenv("MESA_GLES_VERSION_OVERRIDE");
    return version != nullptr && std::string(version) == "2.0";
}

std::vector<Row> Es2Rows(bool threaded)
{
    std::vector<Row> rows;
    const Way all[] = {Way::kTerm, Way::kInt, Way::kClose, Way::kEscape};
    for (Way way : all)
        rows.push_back({Moment::kMovieFirstFrame, way, ""});
    for (Way way : {Way::kTerm, Way::kClose})
        rows.push_back({Moment::kMidMovie, way, ""});
    for (Way way : {Way::kTerm, Way::kEscape})
        rows.push_back({Moment::kResize, way, ""});
    rows.push_back({Moment::kQualitySwitch, Way::kTerm, ""});
    rows.push_back({Moment::kScreen, threaded ? Way::kInt : Way::kTerm, threaded ? "Video" : "World"});
    rows.push_back({Moment::kScreen, threaded ? Way::kClose : Way::kEscape, threaded ? "GI" : "Terrain"});
    return rows;
}

std::vector<Row> Rows(bool threaded)
{
    if (Es2())
        return Es2Rows(threaded);
    std::vector<Row> rows;
    const Way all[] = {Way::kTerm, Way::kInt, Way::kClose, Way::kEscape};
    for (Way way : {Way::kTerm, Way::kInt})
        rows.push_back({Moment::kBeforeWindow, way, ""});
    for (Moment moment : {Moment::kMovieFirstFrame, Moment::kMidMovie, Moment::kQualitySwitch, Moment::kResize})
        for (Way way : all)
            rows.push_back({moment, way, ""});
    // Not a way a person ends it, but an end all the same: X errors on the window follow.
    rows.push_back({Moment::kMovieFirstFrame, Way::kDestroyed, ""});
    // Mid-movie the player's wake-ups go to the gone window on a connection of their own: their
    // errors come as the video ends, after the layer's last flush.
    rows.push_back({Moment::kMidMovie, Way::kDestroyed, ""});
    const size_t screens = sizeof(kScreens) / sizeof(kScreens[0]);
    for (size_t i = threaded ? 1 : 0; i < screens; i += 2)
        rows.push_back({Moment::kScreen, all[(i / 2) % 4], kScreens[i]});
    for (Script script : {Script::kEndlessJit, Script::kEndlessTimeLimit, Script::kRecording, Script::kStaleTemporaries,
                          Script::kFinalizerLoop, Script::kDialog})
        rows.push_back({Moment::kScript, Way::kTerm, "", script});
    // The other holders of the end on one device: what holds it is the scripts', not the device's.
    if (!threaded)
        for (Script script : {Script::kEndHolders, Script::kFinalizerInStep})
            rows.push_back({Moment::kScript, Way::kTerm, "", script});
    // The held objects' end by the signal (the path Escape and the window's close take too: the
    // application's terminate) and by the script's own quit (the engine's quit request), on one
    // device: the objects' lifetimes are the engine's, not the device's.
    if (!threaded)
        for (Way way : {Way::kTerm, Way::kScriptQuit})
            rows.push_back({Moment::kScript, way, "", Script::kHeldObjects});
    return rows;
}

// A row's client, started by the one driver (tests/support/ClientRun.h): ended with its whole
// group when a wait for its moment fails and when the row is done, whatever the row's checks did.
struct Client
{
    std::unique_ptr<testsupport::StartedClient> process;
    std::string work, log;
    unsigned long window = 0;
};

// How a row runs: the client program, and the bound on reaching its moment (the client's start
// and the way to the moment at this machine's pace; a moment that never comes fails the row at it
// with the client's log, its client ended, instead of holding the table to ctest's timeout).
struct RowRun
{
    std::string client = QUARN_CLIENT_PATH;
    std::chrono::milliseconds moment = std::chrono::seconds(QUARN_RUNSH_MOMENT_SECONDS);
};

std::string LogOf(const Client& c)
{
    return c.process->Log();
}

bool Exited(Client& c)
{
    return c.process->Exited();
}

// A helper's bound: an X tool or the frame counter that does not answer ends with its group.
constexpr std::chrono::seconds kToolSeconds(60);

// Runs a helper to its end, its output kept off the test's own; its exit status (-1 when it did
// not exit, or its bound passed).
testsupport::ProcessResult RunToolWithin(const std::vector<std::string>& args, std::chrono::milliseconds bound)
{
    std::string command = "exec";
    for (const std::string& a : args)
        command += " " + testsupport::ShellQuoted(a);
    return testsupport::RunProcessWithin(command + " 2>&1", bound, std::chrono::seconds(2));
}

int RunTool(const std::vector<std::string>& args)
{
    return RunToolWithin(args, kToolSeconds).status;
}

// The client as ./run.sh starts it, under HOME=work/home, its signals at their defaults
// whatever this program's are.
bool Start(Client& c, const std::string& work, bool threaded, const Row& row, const RowRun& run)
{
    c.work = work;
    c.log = work + "/client.log";
    RunTool({"rm", "-rf", work});
    RunTool({"mkdir", "-p", work + "/home"});
    std::vector<std::string> args = {run.client, "-bundle-path", QUARN_SAMPLE_FOLDER};
    if (threaded)
        args.push_back("-force-gfx-mt");
    // The screen, script and quality-switch rows end the client on a screen long after its start:
    // their start skips the splash's two and a half seconds. Nor do they read a picture: their
    // window is the default one's size in points at scale 1 (the scripts lay out as in it), a
    // quarter of its pixels for the software renderer to draw.
    if (row.moment == Moment::kScreen || row.moment == Moment::kScript || row.moment == Moment::kQualitySwitch)
        args.insert(args.end(), {"-skip-splash-screen", "-window-size", "667x375", "-window-scale", "1"});
    // The mid-movie and resize rows end the movie's playback and what follows it, seconds past the
    // splash and the first scene's load behind it: they skip it too. The rows ended in the movie's
    // first frame (the frame after the splash has let the scene in) and before the window keep
    // the start as run.sh makes it.
    if (row.moment == Moment::kMidMovie || row.moment == Moment::kResize)
        args.push_back("-skip-splash-screen");
    if (row.moment == Moment::kScreen)
        // Started on the screen, without the movie (the sample plays it unless it is to quit).
        args.insert(args.end(), {"-sample-screen", row.screen, "-quit-after-frames", "100000000"});
    if (row.moment == Moment::kScript)
    {
        // On the UI screen without the movie; the script at the sample's frame 30 (its start-up
        // done: the screen shown, its first frames drawn).
        std::string text;
        switch (row.script)
        {
        case Script::kEndlessJit:
        case Script::kEndlessTimeLimit:
            text = "log(\"Test: looping\")\nlocal n = 0\nwhile true do\n    n = n + 1\nend\n";
            break;
        case Script::kRecording:
            text = "log(\"Test: recording\", tostring(VelmoraNative.NativeAudioRecorder.Start()))\n";
            break;
        case Script::kStaleTemporaries:
        case Script::kNone:
            text = "log(\"Test: started\")\n";
            break;
        case Script::kDialog:
            text = "VelmoraNative.NativeDialogManager.ShowConfirm(\"Dialog test\", \"Continue?\", \"Yes\", function()\n"
                   "    log(\"Test: confirm\")\n"
                   "    VelmoraNative.NativeDialogManager.ShowMessage(\"Dialog test 2\", \"Message\", \"OK\",\n"
                   "        function() log(\"Test: ok\") end)\n"
                   "end, \"No\", function() log(\"Test: cancel\") end)\n"
                   "log(\"Test: started\")\n";
            break;
        case Script::kFinalizerLoop:
            text = "FinalizerHeld = newproxy(true)\n"
                   "getmetatable(FinalizerHeld).__gc = function() while true do end end\n"
                   "log(\"Test: started\")\n";
            break;
        case Script::kEndHolders:
            text = "local function catching() while true do pcall(function() while true do end end) end end\n"
                   "Catching = newproxy(true); getmetatable(Catching).__gc = catching\n"
                   "do local lost = newproxy(true); getmetatable(lost).__gc = function() while true do end end end\n"
                   "Raising = newproxy(true); getmetatable(Raising).__gc = function() error(\"Test: the finalizer raised\") end\n"
                   "local function chain() local p = newproxy(true); getmetatable(p).__gc = chain end\n"
                   "Chain = newproxy(true); getmetatable(Chain).__gc = chain\n"
                   "Plain = newproxy(true); getmetatable(Plain).__gc = function() log(\"Test: the plain finalizer ran\") end\n"
                   "log(\"Test: looping\")\n"
                   "coroutine.wrap(function() while true do pcall(function() while true do end end) end end)()\n";
            break;
        case Script::kFinalizerInStep:
            text = "log(\"Test: started\")\n"
                   "do local p = newproxy(true); getmetatable(p).__gc = function() log(\"Test: looping\") while true do end end end\n"
                   "collectgarbage()\n";
            break;
        case Script::kHeldObjects:
            text = runshsupport::ReadFile(QUARN_RUNSH_HELD_SCRIPT);
            if (text.empty())
                return false;
            break;
        }
        std::FILE* script = std::fopen((work + "/loop.lua").c_str(), "w");
        if (script == nullptr)
            return false;
        std::fputs(text.c_str(), script);
        std::fclose(script);
        args.insert(args.end(), {"-sample-screen", "UI", "-quit-after-frames", "100000000", "-sample-run-script", work + "/loop.lua",
                                 "-sample-run-script-frame", "30"});
        if (row.script == Script::kEndlessTimeLimit)
            args.insert(args.end(), {"-script-time-limit", QUARN_RUNSH_SCRIPT_LIMIT});
        if (row.script == Script::kEndHolders || row.script == Script::kFinalizerInStep)
            args.insert(args.end(), {"-script-time-limit", "600"});
        if (row.script == Script::kStaleTemporaries)
        {
            // As an earlier run ended mid-write leaves them: older than this start.
            const std::string library = work + "/home/.local/share/velmora/Library";
            RunTool({"mkdir", "-p", library + "/Preferences"});
            for (const std::string& stale : {library + "/Preferences/com.velmora.sample.plist.writing-Ab3xZ9",
                                             library + "/Preferences/com.velmora.sample.plist.writing-q1W2e3",
                                             library + "/Preferences/vendor-identifier.writing-Zz9Yy8"})
            {
                RunTool({"sh", "-c", "echo '<?xml version=\"1.0\"?><plist' > '" + stale + "'"});
                RunTool({"touch", "-d", "2026-12-31 12:00:00", stale});
            }
        }
    }
    if (row.moment == Moment::kQualitySwitch)
    {
        // The switch at the test's request (the sample's W key, through the client's input
        // script once WORK/switch exists) instead of its 900th frame, without the movie before
        // it (the key is not read while the movie pauses the engine).
        std::FILE* script = std::fopen((work + "/input.txt").c_str(), "w");
        if (script == nullptr)
            return false;
        std::fprintf(script, "wait-file %s/switch\nkey-down w\nframe\nkey-up w\n", work.c_str());
        std::fclose(script);
        args.insert(args.end(), {"-sample-quality-key", "-input-script", work + "/input.txt", "-quit-after-frames", "100000000"});
    }
    std::vector<std::string> env;
    // The tree's leak list added to the caller's leak options, as every start of the client adds it.
    std::string leaks = testsupport::ClientLeakOptions(std::getenv("LSAN_OPTIONS"));
    if (row.way == Way::kDestroyed)
        leaks = testsupport::DestroyedWindowLeakOptions(leaks, work);
    env.push_back("LSAN_OPTIONS=" + leaks);
    for (std::string entry : testsupport::EnvironmentWithout({"HOME=", "XDG_", "LSAN_OPTIONS="}))
    {
        // The forced end (the end signal's for the compiled loop) leaves the process without its
        // clean-up by design, its threads with it: the thread checker would report the finished
        // ones not yet joined (the cache's index reader, the screenshot writer) at that exit and
        // change its status.
        if (row.script == Script::kEndlessJit && entry.rfind("TSAN_OPTIONS=", 0) == 0)
            entry += " report_thread_leaks=0";
        env.push_back(entry);
    }
    env.push_back("HOME=" + work + "/home");
    // The software renderer draws on the thread that asks: ctest runs a test on every processor,
    // and its rasterizer threads' hand-offs cost a row some 20 % more processor time on two
    // (the ES 2 direct table: 49 s in place of 38 to 42 s). A caller's setting stands.
    if (std::getenv("LP_NUM_THREADS") == nullptr)
        env.push_back("LP_NUM_THREADS=0");
    // The voice recorder captures from SDL's dummy device: a test machine has no sound card.
    if (row.script == Script::kRecording)
        env.push_back("SDL_AUDIODRIVER=dummy");
    c.process = std::make_unique<testsupport::StartedClient>(args, env, c.log);
    return c.process->Started();
}

// The moment's waits, each up to the moment's deadline: a failed one ends the client (its
// account in c.process->Failure()).
struct MomentWaits
{
    Client& c;
    std::chrono::steady_clock::time_point until;

    std::chrono::milliseconds Left() const
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        return left.count() > 0 ? left : std::chrono::milliseconds(0);
    }
    bool Line(const std::string& text) { return c.process->WaitForLine(text, Left()); }
    bool Window()
    {
        return c.process->WaitFor("its window", [&] {
            const std::string pid = std::to_string(c.process->Pid());
            const testsupport::ProcessResult found =
                RunToolWithin({"xdotool", "search", "--pid", pid}, std::min(Left(), std::chrono::milliseconds(kToolSeconds)));
            c.window = std::strtoul(found.output.c_str(), nullptr, 10);
            return c.window != 0;
        }, Left());
    }
    // Until a window titled `title` (a dialog's box) is up: its id in *window.
    bool Box(const std::string& title, std::string* window)
    {
        return c.process->WaitFor("the box titled '" + title + "'", [&] {
            const testsupport::ProcessResult tree =
                RunToolWithin({"xwininfo", "-root", "-tree"}, std::min(Left(), std::chrono::milliseconds(kToolSeconds)));
            const size_t at = tree.output.find(" \"" + title + "\": ");
            const size_t id = at == std::string::npos ? std::string::npos : tree.output.rfind("0x", at);
            if (id == std::string::npos)
                return false;
            *window = tree.output.substr(id, at - id);
            return true;
        }, Left());
    }
    // Until the client has drawn `count` more pictures in its window.
    bool Frames(int count)
    {
        const std::string what = std::to_string(count) + " more pictures in its window";
        const testsupport::ProcessResult counted = RunToolWithin(
            {QUARN_RUNSH_FRAMES, std::to_string(c.window), std::to_string(count), std::to_string(c.process->Pid())}, Left());
        if (counted.status == 0)
            return true;
        if (counted.timedOut)
            return c.process->Fail("waiting for " + what + ": they did not come within the moment's bound");
        if (Exited(c))
            return c.process->Fail("waiting for " + what + ": the client ended first");
        return c.process->Fail("waiting for " + what + ": the frame counter failed (" + counted.output + ")");
    }
};

// Brings the client to the row's moment within `bound`; false (its client ended, the account in
// c.process->Failure()) when it never got there.
bool ReachMoment(Client& c, const Row& row, std::chrono::milliseconds bound)
{
    MomentWaits wait{c, std::chrono::steady_clock::now() + bound};
    switch (row.moment)
    {
    case Moment::kBeforeWindow:
        // The platform layer's first line, long before the engine shows its window.
        return wait.Line("registered managed modules");
    case Moment::kMovieFirstFrame:
        return wait.Line("SampleMovie: full-screen movie started true") && wait.Window() && wait.Frames(1);
    case Moment::kMidMovie:
        return wait.Line("SampleMovie: full-screen movie started true") && wait.Window() && wait.Frames(60);
    case Moment::kQualitySwitch:
        if (!wait.Line("SampleScreens: showing World (start)") || !wait.Window())
            return false;
        RunTool({"touch", c.work + "/switch"});
        return wait.Line("SampleLook: quality level ");
    case Moment::kResize:
        // After the movie has played and ended (the one row class whose end comes with the
        // movie's playback behind it), once the engine has drawn on: its end line, then frames.
        // A movie that did not start never pauses the engine nor logs that end: it fails at once.
        if (!wait.Line("SampleMovie: full-screen movie started "))
            return false;
        if (LogOf(c).find("SampleMovie: full-screen movie started true") == std::string::npos)
            return c.process->Fail("the full-screen movie did not start");
        if (!wait.Line("SampleMovie: engine paused false") || !wait.Window() || !wait.Frames(10))
            return false;
        // Asked, not waited for: the end comes while the surfaces are rebuilt.
        RunTool({"xdotool", "windowsize", std::to_string(c.window), "960", "540"});
        return true;
    case Moment::kScreen:
        return wait.Line("SampleScreens: showing " + row.screen) && wait.Window() && wait.Frames(10);
    case Moment::kScript:
        switch (row.script)
        {
        case Script::kEndlessJit:
        case Script::kEndHolders:
        case Script::kFinalizerInStep:
            return wait.Line("Test: looping");
        case Script::kEndlessTimeLimit:
            // Ended by the limit (the frame's whole call: Main's own pcall cannot catch it for
            // good); the client runs on and draws again.
            return wait.Line("script interrupted: a call ran past the time limit") && wait.Window() && wait.Frames(10);
        case Script::kRecording:
            return wait.Line("Test: recording") && wait.Window() && wait.Frames(10);
        case Script::kDialog:
        {
            // Frames while the confirm's box waits, its answer, then frames under the message's.
            std::string box;
            return wait.Line("Test: started") && wait.Window() && wait.Box("Dialog test", &box) && wait.Frames(10) &&
                   RunTool({"xdotool", "key", "--window", box, "Return"}) == 0 && wait.Line("Test: confirm") &&
                   wait.Box("Dialog test 2", &box) && wait.Frames(10);
        }
        case Script::kStaleTemporaries:
        case Script::kFinalizerLoop:
        case Script::kNone:
            return wait.Line("Test: started") && wait.Window() && wait.Frames(10);
        case Script::kHeldObjects:
            // Every holder in place, the font's load answered, and the frames going on.
            return wait.Line("Held: holding") && wait.Line("Held: font loaded") && wait.Window() && wait.Frames(10);
        }
    }
    return c.process->Fail("no moment of that name");
}

void Ask(Client& c, Way way)
{
    switch (way)
    {
    case Way::kTerm:
        c.process->Signal(SIGTERM);
        break;
    case Way::kInt:
        c.process->Signal(SIGINT);
        break;
    case Way::kClose:
        RunTool({QUARN_RUNSH_CLOSE, std::to_string(c.window)});
        break;
    case Way::kDestroyed:
        RunTool({"xdotool", "windowclose", std::to_string(c.window)});
        break;
    case Way::kScriptQuit:
        RunTool({"touch", c.work + "/home/quit"});
        break;
    case Way::kEscape:
    {
        // Keys go to the window under the pointer (no window manager).
        const std::string w = std::to_string(c.window);
        RunTool({"xdotool", "windowfocus", w});
        RunTool({"xdotool", "mousemove", "--window", w, "20", "20"});
        RunTool({"xdotool", "key", "Escape"});
        break;
    }
    }
}

// The files the client keeps, whole after any end.
void ExpectFilesWhole(const std::string& home)
{
    const std::string library = home + "/.local/share/velmora/Library/Preferences";
    if (DIR* dir = opendir(library.c_str()))
    {
        while (dirent* entry = readdir(dir))
        {
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            EXPECT_TRUE(name == "com.velmora.sample.plist" || name == "vendor-identifier")
                << "a file left beside the preferences: " << name;
        }
        closedir(dir);
    }
    const std::string prefs = runshsupport::ReadFile(library + "/com.velmora.sample.plist");
    if (!prefs.empty())
    {
        EXPECT_EQ(prefs.rfind("<?xml", 0), 0u) << prefs;
        EXPECT_NE(prefs.find("</plist>"), std::string::npos) << "a cut preference file:\n" << prefs;
    }
    const std::string picture = home + "/.local/share/velmora/Documents/sample_startup.png";
    if (access(picture.c_str(), F_OK) == 0)
    {
        samplescreenpng::Picture read;
        EXPECT_TRUE(samplescreenpng::ReadPng(picture, read)) << "a cut start-up picture";
    }
}

// The client's own measure of its end, from its line "The end took S s from its request (HOW)
// ...": from the request it took (the signal, or the window's close or Escape as it read them)
// to its exit. Negative when the line is missing.
double EndTook(const std::string& log, std::string* line)
{
    const size_t at = log.rfind("The end took ");
    if (at == std::string::npos)
        return -1;
    *line = log.substr(at, log.find('\n', at) - at);
    return std::strtod(log.c_str() + at + std::strlen("The end took "), nullptr);
}

// The live processes of this row's client: those running the client's program with the row's
// own home (each row starts its client with HOME in its work folder). Other tests' clients run
// beside it and are none of this row's business.
// With `anyProgram`, every process of that home, whatever its program (what the client started:
// a dialog's box).
std::vector<int> ClientProcesses(const std::string& work, bool anyProgram = false)
{
    std::vector<int> found;
    char client[4096];
    const ssize_t n = ::realpath(QUARN_CLIENT_PATH, client) != nullptr ? ssize_t(std::strlen(client)) : -1;
    if (n <= 0)
        return found;
    const std::string home = "HOME=" + work + "/home";
    if (DIR* dir = opendir("/proc"))
    {
        while (dirent* entry = readdir(dir))
        {
            const int pid = std::atoi(entry->d_name);
            if (pid <= 0)
                continue;
            const std::string proc = "/proc/" + std::string(entry->d_name);
            char exe[4096];
            const ssize_t got = ::readlink((proc + "/exe").c_str(), exe, sizeof exe - 1);
            if (!anyProgram && (got != n || std::strncmp(exe, client, size_t(n)) != 0))
                continue;
            std::ifstream in(proc + "/environ", std::ios::binary);
            std::string variable;
            bool ours = false;
            while (!ours && std::getline(in, variable, '\0'))
                ours = variable == home;
            if (ours)
                found.push_back(pid);
        }
        closedir(dir);
    }
    return found;
}

// The held objects' end (held_objects.lua): every holder in place, then the finalisers run as Lua
// closed, within the end: the held texture and coroutine read whole, the font from its bundle
// read or found destroyed (its bundle's end may come first) but never freed under the read, and
// the game object destroyed before the end raising the destroyed-object error (the one raised
// unprotected says so as its error goes no further). The pending delayed call never ran. The end's
// measure and bound cover the objects' destruction: its line names that step, whichever way the
// end was asked for (the script's quit too).
void ExpectHeldObjectsEnd(const Row& row, const std::string& log, const std::string& shown)
{
    EXPECT_NE(log.find("Held: holding 8 true suspended"), std::string::npos) << shown;
    EXPECT_NE(log.find("Held: font loaded SampleSans"), std::string::npos) << shown;
    const size_t closed = log.find("LuaState: closed");
    EXPECT_NE(closed, std::string::npos) << "Lua never closed" << shown;
    const size_t asked = log.find(row.way == Way::kScriptQuit ? "Held: quitting 8" : "Held: holding");
    EXPECT_NE(asked, std::string::npos) << shown;
    const char* const reads[] = {
        "Held: finaliser read the held texture ok 8",
        "Held: finaliser read the coroutine ok suspended",
        "Held: finaliser read the font ",
        "Held: finaliser read the destroyed game object failed QuarnEngine.Object.name: the GameObject was destroyed",
        "Held: finaliser reading the destroyed game object unprotected",
        "A finalizer (__gc) raised; the error goes no further: QuarnEngine.Object.name: the GameObject was destroyed",
    };
    for (const char* read : reads)
    {
        const size_t at = log.find(read);
        EXPECT_NE(at, std::string::npos) << "missing: " << read << shown;
        // In the end, before Lua's close finished.
        EXPECT_GT(at, asked) << read << shown;
        EXPECT_LT(at, closed) << read << shown;
    }
    EXPECT_EQ(log.find("Held: the delayed call ran"), std::string::npos) << shown;
    std::string endLine;
    EndTook(log, &endLine);
    EXPECT_NE(endLine.find(" objects destroyed "), std::string::npos)
        << "the end's measure leaves the objects' destruction out: " << endLine << shown;
    EXPECT_NE(endLine.find(row.way == Way::kScriptQuit ? "(the application's end)" : "(SIGTERM)"), std::string::npos)
        << endLine << shown;
}

// The finalizers' end: each line (said by the finalizers or of them) before Lua's close
// finished, and the end not cut short (its line has no forced end).
void ExpectFinalizersEnd(const std::string& log, const std::vector<std::string>& lines, const std::string& shown)
{
    const size_t closed = log.find("LuaState: closed");
    EXPECT_NE(closed, std::string::npos) << "Lua never closed" << shown;
    for (const std::string& line : lines)
    {
        const size_t at = log.find(line);
        EXPECT_NE(at, std::string::npos) << "missing: " << line << shown;
        EXPECT_LT(at, closed) << line << shown;
    }
    std::string endLine;
    EndTook(log, &endLine);
    EXPECT_EQ(endLine.find("forced"), std::string::npos) << endLine << shown;
}

// What a script row asks beyond every row's checks.
void ExpectScriptRow(const Row& row, const std::string& work, const std::string& log, const std::string& shown)
{
    switch (row.script)
    {
    case Script::kNone:
        break;
    case Script::kHeldObjects:
        ExpectHeldObjectsEnd(row, log, shown);
        break;
    case Script::kEndlessJit:
        EXPECT_NE(log.find("The main thread did not answer the end signal in time"), std::string::npos)
            << "the compiled loop ends by the forced end" << shown;
        break;
    case Script::kFinalizerLoop:
        ExpectFinalizersEnd(log, {"A finalizer (__gc) raised; the error goes no further: loop.lua:2: script interrupted: "
                                  "the client is ending"},
                            shown);
        break;
    case Script::kFinalizerInStep:
        ExpectFinalizersEnd(log, {"A finalizer (__gc) raised; the error goes no further: loop.lua:2: script interrupted: "
                                  "the client is ending"},
                            shown);
        break;
    case Script::kEndHolders:
    {
        // The loop stopped for good by the end signal's interrupt (the script's own caller is
        // stopped too: no line says the script ended).
        EXPECT_TRUE(std::regex_search(log, std::regex("Stopped as the client ends: [A-Za-z.]+:[0-9]+: script interrupted: "
                                                      "the client is ending")))
            << shown;
        ExpectFinalizersEnd(log,
                            {"A finalizer (__gc) raised; the error goes no further: loop.lua:1: script interrupted: the client is ending",
                             "A finalizer (__gc) raised; the error goes no further: loop.lua:3: script interrupted: the client is ending",
                             "A finalizer (__gc) raised; the error goes no further: loop.lua:4: Test: the finalizer raised",
                             "Test: the plain finalizer ran",
                             "The close left 1 script finalizers unrun: finalizers made new ones for 10 rounds"},
                            shown);
        break;
    }
    case Script::kDialog:
    {
        EXPECT_EQ(log.find("Test: cancel"), std::string::npos) << "Return chose the cancel button" << shown;
        EXPECT_EQ(log.find("Test: ok"), std::string::npos) << "the box up at the end was answered" << shown;
        // Every box's process goes with the client (at once; a second is its grace here).
        std::vector<int> left = ClientProcesses(work, true);
        for (int i = 0; i < 200 && !left.empty(); ++i)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            left = ClientProcesses(work, true);
        }
        EXPECT_TRUE(left.empty()) << left.size() << " of the client's processes outlived it, " << left.front() << shown;
        for (int pid : left)
            kill(pid, SIGKILL);
        break;
    }
    case Script::kEndlessTimeLimit:
    {
        std::smatch m;
        EXPECT_TRUE(std::regex_search(log, m, std::regex("LuaBridgeException: loop\\.lua:[345]: script interrupted: "
                                                         "a call ran past the time limit of " QUARN_RUNSH_SCRIPT_LIMIT
                                                         " s \\(-script-time-limit\\)")))
            << "the limit's line naming where the script was" << shown;
        break;
    }
    case Script::kRecording:
    {
        EXPECT_NE(log.find("Test: recording true"), std::string::npos) << "the recorder did not start" << shown;
        const size_t ended = log.find("AudioRecorder: the recording ended with the client");
        EXPECT_NE(ended, std::string::npos) << "the end did not stop the recording" << shown;
        // In the stated order: before the engine's end.
        EXPECT_LT(ended, log.find("The end took ")) << shown;
        // What it captured, whole: the file's header and its data chunk, at the path the line names.
        const std::string kept = " samples kept in ";
        const size_t pathAt = ended == std::string::npos ? std::string::npos : log.find(kept, ended);
        const std::string path =
            pathAt == std::string::npos ? "" : log.substr(pathAt + kept.size(), log.find('\n', pathAt) - pathAt - kept.size());
        const std::string caf = runshsupport::ReadFile(path);
        EXPECT_EQ(caf.rfind("caff", 0), 0u) << path << ": " << caf.size() << " bytes" << shown;
        EXPECT_NE(caf.find("data"), std::string::npos) << shown;
        if (!path.empty())
            RunTool({"rm", "-rf", path.substr(0, path.rfind('/'))});
        break;
    }
    case Script::kStaleTemporaries:
    {
        size_t removed = 0;
        for (size_t at = log.find("a temporary file an earlier run left unfinished"); at != std::string::npos;
             at = log.find("a temporary file an earlier run left unfinished", at + 1))
            ++removed;
        // Each once; ExpectFilesWhole finds none of them left.
        EXPECT_EQ(removed, 3u) << shown;
        break;
    }
    }
}

// One row: its client started, brought to the row's moment, asked to end the row's way, and its
// end checked.
void RunRow(const Row& row, bool threaded, const std::string& work, const std::string& what, const RowRun& run)
{
    const double bound = QUARN_RUNSH_END_SECONDS;
    Client c;
    const Clock::time_point started = Clock::now();
    ASSERT_TRUE(Start(c, work, threaded, row, run)) << (c.process ? c.process->Failure() : "the row's files could not be written in " + work);
    if (!ReachMoment(c, row, run.moment))
    {
        ADD_FAILURE() << "the row's moment (" << NameOf(row.moment) << ") never came: " << c.process->Failure();
        return;
    }
    const Clock::time_point asked = Clock::now();
    const double reached = std::chrono::duration<double>(asked - started).count();
    Ask(c, row.way);
    // A grace to tell a slow end from a hung one; the bound is on the client's own measure.
    const bool ended = c.process->WaitForExit(std::chrono::seconds(20));
    const double waited = std::chrono::duration<double>(Clock::now() - asked).count();
    if (!ended)
        c.process->End();
    const std::string log = LogOf(c);
    const std::string shown = "\n--- the client's log:\n" + log;
    const int status = c.process->Status();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << c.process->Describe() << (ended ? "" : " (hung: its group ended)") << shown;
    std::string endLine;
    const double took = EndTook(log, &endLine);
    EXPECT_GE(took, 0.0) << "no line of the end's time" << shown;
    if (row.script == Script::kEndlessJit)
    {
        // The forced end comes at its set time on the watcher's clock; its thread's wake-ups
        // at load come late by what the scheduler gives, which this bound leaves room for.
        EXPECT_GE(took, 0.85) << endLine << shown;
        EXPECT_LE(took, 1.5) << endLine << shown;
    }
    else
        EXPECT_LE(took, bound) << endLine << shown;
    if (row.script == Script::kEndlessJit)
    {
        std::vector<std::string> faults = runshsupport::FaultLines(log);
        EXPECT_EQ(faults.size(), 1u) << "only the forced end's line:\n" << runshsupport::Joined(faults) << shown;
    }
    else if (row.script == Script::kEndlessTimeLimit)
    {
        // The frame's call reports the interrupt as a script error (its run ends whole), and
        // nothing else faults.
        const std::vector<std::string> faults = runshsupport::FaultLines(log);
        EXPECT_FALSE(faults.empty()) << "the frame call's report of the interrupt" << shown;
        for (const std::string& line : faults)
            EXPECT_NE(line.find(kTimeLimitWords), std::string::npos) << line << shown;
    }
    else
        runshsupport::ExpectNoFaults(log);
    ExpectScriptRow(row, work, log, shown);
    // The device asked for, once the engine stands.
    if (row.moment != Moment::kBeforeWindow)
    {
        EXPECT_NE(log.find(Es2() ? "Creating OpenGL ES 2.0 graphics device" : "Creating OpenGL ES 3.0 graphics device"),
                  std::string::npos)
            << shown;
    }
    const std::string reports = runshsupport::ReadFile(work + "/home/.cache/velmora/crash_reports.log");
    if (row.script == Script::kEndlessTimeLimit)
    {
        // One report: the interrupted frame call's.
        EXPECT_EQ(reports.find("==="), reports.rfind("===")) << "crash reports:\n" << reports << shown;
        EXPECT_NE(reports.find(kTimeLimitWords), std::string::npos) << "crash reports:\n" << reports << shown;
    }
    else
        EXPECT_EQ(reports.find("==="), std::string::npos) << "crash reports:\n" << reports << shown;
    ExpectFilesWhole(work + "/home");
    std::printf("exit table: %s: %.3f s by its own measure (%.2f s seen here; its moment %.1f s after the start): %s\n",
                what.c_str(), took, waited, reached, endLine.c_str());
    std::fflush(stdout);
}

void RunRows(bool threaded)
{
    const std::vector<Row> rows = Rows(threaded);
    const std::string device = std::string(Es2() ? "ES 2 " : "") + (threaded ? "threaded" : "direct");
    // QUARN_EXIT_TABLE_ROW=TEXT runs only the rows whose description holds TEXT (one row run again,
    // e.g. under a sanitizer); a text no row holds fails.
    const char* only = std::getenv("QUARN_EXIT_TABLE_ROW");
    int n = 0, run = 0;
    for (const Row& row : rows)
    {
        const std::string what = std::string(NameOf(row.way)) + " " + NameOf(row.moment) +
                                 (row.screen.empty() ? "" : " " + row.screen) + NameOf(row.script) + " on the " +
                                 device + " device";
        ++n;
        if (only != nullptr && what.find(only) == std::string::npos)
            continue;
        ++run;
        SCOPED_TRACE(what);
        const std::string work = std::string(QUARN_RUNSH_WORK) + "/exits-" + (Es2() ? "es2-" : "") +
                                 (threaded ? "threaded" : "direct") + "/" + std::to_string(n);
        RunRow(row, threaded, work, what, RowRun{});
    }
    EXPECT_GT(run, 0) << "no row holds QUARN_EXIT_TABLE_ROW's \"" << (only != nullptr ? only : "") << "\"";
}

bool Skip(std::string* why)
{
    if (!runshsupport::HaveFolder(std::string(QUARN_SAMPLE_FOLDER) + "/Data"))
    {
        *why = std::string("no sample project at ") + QUARN_SAMPLE_FOLDER;
        return true;
    }
    if (std::getenv("DISPLAY") == nullptr)
    {
        *why = "no X display (the test runs under scripts/with-xvfb)";
        return true;
    }
    if (!runshsupport::Have("xdotool"))
    {
        *why = "xdotool is not installed (scripts/install-deps.sh installs it): skipped";
        return true;
    }
    return false;
}
} // namespace exittable_detail

TEST(ExitTable, EveryEndIsCleanWithinASecondOnTheDirectDevice)
{
    std::string why;
    if (exittable_detail::Skip(&why))
        GTEST_SKIP() << why;
    exittable_detail::RunRows(false);
}

TEST(ExitTable, EveryEndIsCleanWithinASecondOnTheThreadedDevice)
{
    std::string why;
    if (exittable_detail::Skip(&why))
        GTEST_SKIP() << why;
    exittable_detail::RunRows(true);
}

// A row whose moment never comes, on the table's own start and waits: a stand-in client that logs
// a line, starts a helper in its group, ignores SIGTERM (the helper with it) and runs on without
// ever logging the moment's line. The row fails within the moment's bound (2 s here) and the
// ends' grace, naming the moment and the line it waited for, with the log's tail; neither the
// client nor its helper outlives the row. No display, no sample: nothing of the client is run.
TEST(ExitTableDriver, ARowWhoseMomentNeverComesEndsItsClientWithinTheBound)
{
    namespace d = exittable_detail;
    const std::string folder = std::string(QUARN_RUNSH_WORK) + "/exits-never";
    const std::string work = folder + "/row";
    const std::string standIn = folder + "/stand-in";
    ASSERT_EQ(d::RunTool({"mkdir", "-p", folder}), 0);
    {
        std::ofstream script(standIn);
        script << "#!/bin/sh\ntrap '' TERM\necho \"stand-in: started $$\"\nsleep 600 &\necho \"stand-in: helper $!\"\n"
                  "while :; do sleep 0.1; done\n";
    }
    ASSERT_EQ(d::RunTool({"chmod", "755", standIn}), 0);
    testing::TestPartResultArray failures;
    const auto start = std::chrono::steady_clock::now();
    {
        testing::ScopedFakeTestPartResultReporter reporter(testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD,
                                                           &failures);
        d::RunRow(d::Row{d::Moment::kBeforeWindow, d::Way::kTerm, ""}, false, work, "a moment that never comes",
                  d::RowRun{standIn, std::chrono::seconds(2)});
    }
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The bound, the grace SIGTERM is given, and the reaping: well under ten seconds.
    EXPECT_LT(took, 10.0);
    ASSERT_EQ(failures.size(), 1) << "one failure, the moment's";
    const std::string said = failures.GetTestPartResult(0).message();
    EXPECT_NE(said.find("the row's moment (before the window) never came: waiting for the line \"registered managed modules\": "
                        "it did not come within 2.0 s, the client still running: its process group was ended (ended by signal 9"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("--- the client's log's last lines (" + work + "/client.log):\nstand-in: started "), std::string::npos)
        << said;
    // The client and its helper, by the pids it logged: gone (a zombie not yet reaped by its new
    // parent is gone too).
    const std::string log = runshsupport::ReadFile(work + "/client.log");
    for (const char* which : {"stand-in: started ", "stand-in: helper "})
    {
        const size_t at = log.find(which);
        ASSERT_NE(at, std::string::npos) << log;
        const int pid = std::atoi(log.c_str() + at + std::strlen(which));
        ASSERT_GT(pid, 0) << log;
        const std::string stat = runshsupport::ReadFile("/proc/" + std::to_string(pid) + "/stat");
        const size_t close = stat.rfind(')');
        EXPECT_TRUE(stat.empty() || (close != std::string::npos && stat.compare(close, 3, ") Z") == 0))
            << which << pid << " outlived its row: " << stat;
        if (!stat.empty() && close != std::string::npos && stat.compare(close, 3, ") Z") != 0)
            kill(pid, SIGKILL);
    }
}

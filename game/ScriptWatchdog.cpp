#include "game/ScriptWatchdog.h"

#include "engine/core/log/EndingMark.h"
#include "engine/core/log/Log.h"
#include "engine/core/utility/CommandLine.h"
#include "lua/runtime/ScriptInterrupt.h"
#include "platform/pal/Application.h"
#include "platform/pal/EndSignals.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace VelmoraGame
{
namespace scriptwatchdog_detail
{
// The interrupt's text names the bound: kept for the process.
std::string g_LimitReason;

void WatchTicks(double limit, const std::atomic<bool>* stop)
{
    int64_t seen = pal::InstalledApplicationFrameTicks();
    auto since = std::chrono::steady_clock::now();
    bool requested = false;
    while (stop == nullptr || !stop->load())
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const int64_t ticks = pal::InstalledApplicationFrameTicks();
        const auto now = std::chrono::steady_clock::now();
        if (ticks != seen)
        {
            seen = ticks;
            since = now;
            if (requested)
                VelmoraLua::WithdrawScriptInterrupt();
            requested = false;
            continue;
        }
        // Asked again each time the limit passes with no tick: a script that catches the
        // interrupt in a pcall and loops on is stopped again, and again.
        if (ticks >= 0 && std::chrono::duration<double>(now - since).count() > limit)
        {
            requested = VelmoraLua::RequestScriptInterrupt(g_LimitReason.c_str()) || requested;
            since = now;
        }
    }
}
} // namespace scriptwatchdog_detail

void InstallScriptWatchdog()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The error a script stopped this way raises is the end's doing, no failure of the
        // script: logged as a line, with no crash report.
        pal::SetEndInterruptHooks(
            [] {
                SetEndingLogMark(kEndingLogMark);
                VelmoraLua::RequestScriptInterrupt(kEndingInterruptReason, true);
            },
            [] { VelmoraLua::WithdrawScriptInterrupt(); });
        // The end's scripts (the quit callbacks, what they resume, the close's finalizers) stop
        // within the end's time: one that does not return, or catches the error and loops on,
        // is interrupted for good and the end goes on with its clean-up.
        pal::SetEndBegunHook([](double secondsLeft) {
            SetEndingLogMark(kEndingLogMark);
            VelmoraLua::BoundTheEnd(std::chrono::steady_clock::now() +
                                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                        std::chrono::duration<double>(secondsLeft)));
        });
        const char* value = GetFirstRawValueForCommandLineArgument("script-time-limit");
        const double limit = value != nullptr ? std::strtod(value, nullptr) : 0.0;
        if (!(limit > 0.0))
            return;
        char text[96];
        std::snprintf(text, sizeof text, "a call ran past the time limit of %g s (-script-time-limit)", limit);
        scriptwatchdog_detail::g_LimitReason = text;
        VelmoraLua::SetScriptsInterruptibleEverywhere(true);
        std::thread(&scriptwatchdog_detail::WatchTicks, limit, nullptr).detach();
    });
}
} // namespace VelmoraGame

#pragma once
// The diagnostics tests' world: the GUI module on the behaviour tests' world, a fake engine the
// test steers (manual clocks, keys, mouse and touches, screen size, build kind, memory figures),
// and a skin whose slots measure without a font.
#include <cstdint>
#include <string>
#include <vector>
#include "framework/diagnostics/DiagnosticsEngine.h"
#include "platform/managed/Runtime.h"

namespace QuarnEngine
{
class GUISkin;
}

namespace diagtest
{
struct Fake
{
    float unscaledTime = 0;
    float unscaledDelta = 0.02f;
    float time = 0;
    std::vector<int32_t> keysDown;
    bool mouseUp = false;
    float mouseX = 0, mouseY = 0;
    std::vector<VelmoraRuntime::DiagnosticsTouch> touches;
    int32_t width = 1280, height = 768;
    int32_t displayWidth = 1280, displayHeight = 768; // the system facts' resolution
    bool debugBuild = true;
    bool profiler = true;
    int64_t allocated = 0, reserved = 0, heapUsed = 0, heapSize = 0;
    int32_t collects = 0, unloads = 0;
    std::vector<std::string> calls;
};
Fake& F();
// Puts the fake into the diagnostics engine table (destroy and keep-across-loads stay the
// engine's calls); resets the fake.
void InstallFake();
void RestoreEngine();

// A skin of 20 slots with fixed heights (no font).
managed::Ref<QuarnEngine::GUISkin> MakeSkin(std::vector<int32_t>& made);
std::string Utf8(const managed::String* s);
} // namespace diagtest

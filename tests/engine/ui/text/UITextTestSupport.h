#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include "engine/scripting/api/ManagedBehaviour.h"
// Fonts for the UI text tests: the packaged DejaVu Sans as a dynamic font (or a font with fixed
// glyph bitmaps of a given size), reachable from the managed side, with the text module's
// script calls registered once. Call RegisterUITextNativeClasses before the world starts.
namespace TextRendering
{
class Font;
}
namespace QuarnEngine
{
class Font;
}

namespace uitexttest
{
// Native classes the text needs (fonts, textures); chained to the caller's own, if any.
void RegisterUITextNativeClasses();
// The script calls and class mapping of fonts and the text generator (once per process).
void EnsureTextScripting();
TextRendering::Font* MakeFont(bool dynamic, int fontSize);
QuarnEngine::Font* Managed(TextRendering::Font* font);
void DestroyFont(TextRendering::Font* font);

// A scripted device keyboard in place of the platform's (one at a time), behind the
// TouchScreenKeyboard calls; each read of its text makes a new string, as a platform's does.
struct ScriptedKeyboard
{
    std::u16string text;
    int32_t type = -1;
    bool multiline = false, secure = false, autocorrect = false;
    bool active = false, done = false, canceled = false, hideInput = false;
    int opened = 0;
};
ScriptedKeyboard& Board();
// Registers its calls once per process (not when another keyboard's are there already).
void RegisterScriptedKeyboard();

// What a run of frames left behind: the growth of the managed heap's used bytes and of the
// process's resident memory, and the thread's managed locals after the run less before it.
// Resident memory says nothing under the address sanitizer, whose quarantine keeps what was
// freed: there residentKnown is false.
struct FrameGrowth
{
    int64_t heapBytes = 0;
    int64_t residentBytes = 0;
    int64_t locals = 0;
    bool residentKnown = true;
};
// Runs `warmUp` frames, then `frames` more, each through `frame` (given the frame number),
// and answers what the latter left; the player loop runs with the slot guard that the
// runtime's start-up installs (the previous one is put back after).
FrameGrowth MeasureFrames(int warmUp, int frames, const std::function<void(int)>& frame);

// A script whose frame messages run what the test puts in its hooks.
class FrameScript : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(FrameScript)
public:
    static inline std::function<void()> onUpdate, onLateUpdate, onFixedUpdate;
    static void Clear() { onUpdate = onLateUpdate = onFixedUpdate = nullptr; }
    void Update()
    {
        if (onUpdate)
            onUpdate();
    }
    void LateUpdate()
    {
        if (onLateUpdate)
            onLateUpdate();
    }
    void FixedUpdate()
    {
        if (onFixedUpdate)
            onFixedUpdate();
    }
};
// Its class and script, once per process.
void RegisterFrameScript();
} // namespace uitexttest

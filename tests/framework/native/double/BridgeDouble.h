#pragma once
// A recording double of the VelmoraIOS exports the bindings call: each call is recorded with
// copies of its texts (and their addresses), results are set by the test, and the callbacks
// the bindings hand over are fired by the test from any thread with texts the double frees
// (after scribbling over them) as soon as the callback returns.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bridgedouble
{
struct Call
{
    std::string name;
    std::vector<std::optional<std::string>> texts; // nullopt: a null pointer came
    std::vector<const void*> textAddresses;
    double number = 0;
    int first = 0;
    int second = 0;
};

// Every recorded call so far, in order, and how many there were.
std::vector<Call> Calls();
size_t CallCount();
// Forgets calls, results and stored callbacks.
void Reset();

// Results: texts (nullopt: the export answers NULL) and flags.
void SetTextResult(const std::string& exportName, std::optional<std::string> text);
void SetPlayResult(bool started);
void SetRecorderStartResult(bool started);
void SetSafeArea(float x, float y, float width, float height, int pixelWidth, int pixelHeight);

// Stored callbacks present (the bridge would keep them).
bool HasCallback(const std::string& kind);
// The stored function pointer of a kind ("init", "login", "logout", "exit", "reserve",
// "finished", "confirm", "cancel", "picked").
const void* CallbackAddress(const std::string& kind);

// Firing, on the calling thread. Texts are heap copies freed right after the callback.
void FireInit(int value);
void FireText(const std::string& kind, const char* text);
void FireVoid(const std::string& kind);
void FirePicked(const char* large, const char* small);
// `threads` threads fire at once, each `perThread` times; text kinds get "<thread>:<i>".
void FireFromThreads(const std::string& kind, int threads, int perThread);
} // namespace bridgedouble

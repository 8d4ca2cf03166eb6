#pragma once
// The process arguments as the engine sees them. Options are given with a leading "-"
// and matched without regard to ASCII letter case; an option's values are the following
// arguments up to the next option.
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"

// Stores the argument count and vector (not copied: they must outlive the process's use), then
// derives the batch-mode, test-run and automated flags and applies "-stackTraceLogType".
void SetupCommandLine(int argc, const char** argv);

// Every argument, the program path first; empty before SetupCommandLine.
dynamic_array<core::string> GetCommandLineArguments();

// True when some argument, the program path included, equals "-" + name (ASCII case-insensitive).
bool HasCommandLineArgument(const char* name);

// The first value that follows "-" + name, or null when there is none. Allocates nothing,
// so the memory manager can read its own option before any allocator is set up.
const char* GetFirstRawValueForCommandLineArgument(const char* name);

// The values after the first "-" + name: every following argument while it is a value (not
// empty, and not "-" followed by something other than a digit). Empty when there are none.
dynamic_array<core::string> GetValuesForCommandLineArgument(const char* name);

// The first such value, or an empty string (label String).
core::string GetFirstValueForCommandLineArgument(const char* name);

bool IsBatchmode();
// Overwrites the batch-mode flag (the platform layer follows its no-rendering argument).
void SetIsBatchmode(bool value);
bool IsTestRun();
bool IsAutomated();
// None of batch mode, test run and automated.
bool IsInteractiveRun();

#pragma once
// The process arguments as the engine sees them. Options are given with a leading "-"
// and matched without regard to ASCII letter case.

// Stores the argument count and vector (not copied: they must outlive the process's use).
void SetupCommandLine(int argc, const char** argv);

// True when some argument, the program path included, equals "-" + name (ASCII case-insensitive).
bool HasCommandLineArgument(const char* name);

// The first value that follows "-" + name, or null when there is none. Allocates nothing,
// so the memory manager can read its own option before any allocator is set up.
const char* GetFirstRawValueForCommandLineArgument(const char* name);

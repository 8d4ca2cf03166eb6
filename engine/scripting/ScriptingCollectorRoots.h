#pragma once
// The managed roots of the unused-asset pass: every engine object reachable from what the script
// bridges hold (their object maps), from the managed statics and registered static roots, and
// from strong handles other than an engine object's own handle to its wrapper (a handle C++ code
// keeps) is marked, through the fields of the managed objects on the way.
class GenericSlowGarbageCollector;

void MarkFromManagedRoots(GenericSlowGarbageCollector& collector);
// Before the pass finds its objects: each script bridge collects what its script let go.
void SettleManagedRoots();

#pragma once
// One start of the client read by several tests. Under ctest each test is a process of its own,
// so a start kept in memory would be made again by every test: the first test that asks for a
// shared start makes it in a folder of the build (FOLDER/NAME, its user folders there), and the
// others, which wait on its lock meanwhile, read what it left: its status, its log and whatever
// it wrote in its user folders (captures). A start is shared within one run (a ctest run, or one
// run of a test program outside ctest), and made again when the client, any file of the sample,
// its arguments or its input script differ from those it was made with, and when a test that read
// it asks again (a repeated test: ctest --repeat, --gtest_repeat), so that a repetition runs the
// client again. Every reader checks the log against the one fault list (ClientRun.h), as a start
// of its own would have. The environment it inherits is part of what it is made of.
#include "tests/support/ProcessRun.h"

#include <chrono>
#include <string>

namespace testsupport
{
struct SharedClientStart
{
    std::string folder; // the build's folder of shared starts
    std::string name;   // the start's own, a folder name
    std::string client; // the client program
    std::string sample; // the sample folder (-bundle-path)
    std::string arguments; // after the sample and the user folders
    std::string inputScript; // the client's input script ("-input-script"), unless empty
    std::string environment; // more NAME=VALUE settings
    std::chrono::seconds bound{0}; // RunClient's (part of what the start is made of: a reader fails past it as the maker did)
    std::string scope; // the run it is shared in; empty: SharedClientStartScope()
    std::string reader; // the asking test; empty: the running test's full name
};

// The folder whose Documents, Library and Caches the start uses: an input script's waits name it.
std::string SharedClientStartRoot(const std::string& folder, const std::string& name);

// The ctest run that started this process (its parent ctest, named with its start time), or
// else this process alone: a second run of the program by hand makes its starts again.
std::string SharedClientStartScope();

// The start's result: made by the first caller of its scope, read by the others, each failing as
// the making test failed (its client ended by a signal or past its bound, a fault line). The
// calling thread holds the start's folder (shared) until it asks for another start or ends: what
// the start left there is read beside other readers and never made again under the test.
ProcessResult RunSharedClientStart(const SharedClientStart& start);
} // namespace testsupport

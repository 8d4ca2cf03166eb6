#pragma once
// The showcase's starts several of its tests read (tests/support/SharedClientStart.h): the
// program's client and sample, kept in the build's folder of them, each bounded as a headless
// start of its own is (HeadlessClient.h).
#include "tests/support/SharedClientStart.h"

#include <chrono>
#include <string>

namespace samplesharedstart
{
// The folder whose Documents (its captures), Library and Caches the start `name` uses.
inline std::string Root(const std::string& name)
{
    return testsupport::SharedClientStartRoot(QUARN_SHARED_RUNS, name);
}

// The start `name`: `arguments` after the sample and the user folders of Root(name), and
// `inputScript` (unless empty) as its input script.
inline testsupport::ProcessResult Run(const std::string& name, const std::string& arguments, const std::string& inputScript = "")
{
    testsupport::SharedClientStart start;
    start.folder = QUARN_SHARED_RUNS;
    start.name = name;
    start.client = QUARN_CLIENT_PATH;
    start.sample = QUARN_SAMPLE_FOLDER;
    start.arguments = arguments;
    start.inputScript = inputScript;
    start.bound = std::chrono::seconds(QUARN_SCREEN_CLIENT_SECONDS);
    return testsupport::RunSharedClientStart(start);
}
} // namespace samplesharedstart

#pragma once
// The one headless start of the client for the showcase's C++ tests: the sample, the test's own
// user folders, no display; every run's log is checked against the one fault list
// (runsh/faults.txt, which every driver of the client reads), the log shown whole on a fault.
#include "platform/pal/testing/TemporaryFolders.h"
#include "tests/support/ProcessRun.h"
#include "tests/tools/sample/runsh/RunShSupport.h"

#include <string>

namespace sampleheadless
{
// The sample and the user folders under `home`, as the client's first arguments.
inline std::string HomeArguments(const pal::TemporaryFolders& home)
{
    return "-bundle-path '" + std::string(QUARN_SAMPLE_FOLDER) + "' -documents-path '" + home.Root() +
           "/Documents' -library-path '" + home.Root() + "/Library' -caches-path '" + home.Root() + "/Caches'";
}

// The command line is built from fixed paths of the build and the test's own folders;
// `environment` holds more NAME=VALUE settings for the client.
inline testsupport::ProcessResult RunClient(const std::string& arguments, const std::string& environment = "")
{
    testsupport::ProcessResult run = testsupport::RunProcess("env -u DISPLAY LP_NUM_THREADS=0 " + environment + " '" +
                                                             std::string(QUARN_CLIENT_PATH) + "' " + arguments + " 2>&1");
    runshsupport::ExpectNoFaults(run.output);
    return run;
}

// The same, its user folders under `home`.
inline testsupport::ProcessResult RunClient(const pal::TemporaryFolders& home, const std::string& arguments,
                                            const std::string& environment = "")
{
    return RunClient(HomeArguments(home) + " " + arguments, environment);
}
} // namespace sampleheadless

#include "tests/support/ProcessRun.h"

#include <cstdio>
#include <sys/wait.h>

namespace testsupport
{
ProcessResult RunProcess(const std::string& command)
{
    ProcessResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return result;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        result.output.append(buffer, n);
    const int raw = pclose(pipe);
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return result;
}
} // namespace testsupport

// sample_generator [-v] [-connect-port <port>] <output folder>: writes the sample project (see
// SampleGenerator.h); the port is the connected services' loopback endpoints' (default 8087).
// The engine's console output (its start-up notes) is dropped unless -v is given; failures go
// to standard error either way.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include "engine/animation/animator/bindings/StateMachineBehaviourBindings.h"
#include "tools/sample/GameSampleSettings.h"
#include "tools/sample/SampleContent.h"
#include "tools/sample/SampleGenerator.h"

int main(int argc, char** argv)
{
    bool verbose = false;
    int connectPort = -1;
    int i = 1;
    for (; i < argc - 1; ++i)
    {
        if (std::strcmp(argv[i], "-v") == 0)
            verbose = true;
        else if (std::strcmp(argv[i], "-connect-port") == 0 && i + 1 < argc - 1)
        {
            char* end = nullptr;
            long port = std::strtol(argv[++i], &end, 10);
            if (end == nullptr || *end != 0 || port < 1 || port > 65535)
                break;
            connectPort = int(port);
        }
        else
            break;
    }
    if (argc < 2 || i != argc - 1)
    {
        std::fprintf(stderr, "usage: %s [-v] [-connect-port <port>] <output folder>\n", argv[0]);
        return 2;
    }
    const std::string root = argv[argc - 1];
    if (!verbose)
    {
        std::fflush(stdout);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0)
        {
            dup2(null, STDOUT_FILENO);
            close(null);
        }
    }
    // The bootstrap's class must be known before the scene that carries it is written.
    samplegame::RegisterGameAssemblyOnce();
    if (!samplecontent::StartSampleEngine((root + "/Data").c_str()))
    {
        std::fprintf(stderr, "sample_generator: the engine did not start\n");
        return 1;
    }
    // The engine's state behaviour base, so the framework's timeline behaviour is among the
    // scripts (the timed effect's controller carries one).
    QuarnEngine::RegisterStateMachineBehaviourClasses();
    std::string error;
    // The shipped sample starts with the splash (tests that write the sample leave it off).
    samplecontent::ProjectSettings settings = samplegame::GameSampleSettings();
    settings.splashScreen = true;
    if (connectPort > 0)
        settings.connectPort = connectPort;
    if (!samplecontent::GenerateSampleProject(root, settings, error))
    {
        std::fprintf(stderr, "sample_generator: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

#pragma once
// The hosts of the outside services the legacy networking talks to. Each is a setting used
// while the service's address is unset (IPv4 part 0); every default is this machine, never
// another host.
#include "engine/core/containers/String.h"

struct NetworkServiceHosts
{
    core::string masterServer = "127.0.0.1";
    core::string proxy = "127.0.0.1";
    core::string facilitator = "127.0.0.1";
    core::string connectionTester = "127.0.0.1";
};
NetworkServiceHosts& GetNetworkServiceHosts();

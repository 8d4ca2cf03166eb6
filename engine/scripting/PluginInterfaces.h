#pragma once
// The process-wide registry of native plug-in interfaces: pointers kept under a 128-bit
// identifier, given whole or as two 64-bit halves (the Metal device, performance reporting and
// the VR layer publish theirs here).
#include <cstdint>

struct QuarnInterfaceGUID
{
    uint64_t high;
    uint64_t low;
};

struct IQuarnInterfaces
{
    void* (*GetInterface)(QuarnInterfaceGUID guid);
    void (*RegisterInterface)(QuarnInterfaceGUID guid, void* ptr);
    void* (*GetInterfaceSplit)(uint64_t guidHigh, uint64_t guidLow);
    void (*RegisterInterfaceSplit)(uint64_t guidHigh, uint64_t guidLow, void* ptr);
};

IQuarnInterfaces* GetPluginInterfaces();

// The VR integration class of this platform: loads the SDK stand-in (libquarngvr.so) with
// dlopen and asks it to fill the function table. The library is found by its name through the
// loader's search path (an already loaded copy answers first), else beside the program.
#include <dlfcn.h>
#include <unistd.h>
#include <cstring>
#include <string>
#include "engine/vr/cardboard/CardboardDevice.h"

namespace cardboardintegration_detail
{
const char kLibraryName[] = "libquarngvr.so";
const char kEntryName[] = "QuarnGvrLoad";

void* OpenLibrary()
{
    if (void* handle = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL))
        return handle;
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (n <= 0)
        return nullptr;
    exe[n] = 0;
    std::string path(exe);
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return nullptr;
    path = path.substr(0, slash + 1) + kLibraryName;
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

bool LoadPlugin(gvr::FunctionTable* table, const char* name)
{
    if (table == nullptr || name == nullptr || std::strcmp(name, "gvr") != 0)
        return false;
    // Kept open for the process: the table points into the library.
    static void* handle = OpenLibrary();
    if (handle == nullptr)
        return false;
    typedef bool (*LoadFunction)(gvr::FunctionTable*);
    LoadFunction load = reinterpret_cast<LoadFunction>(dlsym(handle, kEntryName));
    return load != nullptr && load(table);
}

// The stand-in has no transition view and nothing to tell about the enabled state.
void SetEnableTransitionView(bool) {}
void OnVRChangedEnableStatus(bool) {}

const VRIntegrationClass kDefaultIntegration = [] {
    VRIntegrationClass c;
    c.loadPlugin = &LoadPlugin;
    c.setEnableTransitionView = &SetEnableTransitionView;
    c.onVRChangedEnableStatus = &OnVRChangedEnableStatus;
    return c;
}();
} // namespace cardboardintegration_detail

void InstallDefaultVRIntegrationClass()
{
    if (FindVRIntegrationClass(kVRIntegrationClassName) == nullptr)
        RegisterVRIntegrationClass(kVRIntegrationClassName, &cardboardintegration_detail::kDefaultIntegration);
}

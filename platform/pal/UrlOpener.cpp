#include "platform/pal/UrlOpener.h"

#include "platform/pal/EndSignals.h"
#include "platform/pal/MainBundle.h"
#include "platform/pal/PalLog.h"
#include "platform/pal/UrlConnectionParsing.h"

#include <errno.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <thread>

extern char** environ;

namespace pal
{
namespace urlopener_detail
{
XdgUrlOpener g_XdgOpener;
std::atomic<UrlOpener*> g_Opener{&g_XdgOpener};
} // namespace urlopener_detail

bool XdgUrlOpener::Open(const std::string& url)
{
    if (url.empty() || url.front() == '-' || url.find('\0') != std::string::npos)
        return false;
    std::string program = "xdg-open";
    std::string argument = url;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    posix_spawnattr_t attributes;
    InitChildSpawnAttributes(&attributes);
    int error = posix_spawnp(&pid, "xdg-open", nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (error != 0)
    {
        Log(LogLevel::kWarning, "xdg-open could not be started (error %d)", error);
        return false;
    }
    // The browser may keep xdg-open waiting; reap it without holding the caller.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
        {
        }
    }).detach();
    return true;
}

UrlOpener& GetUrlOpener()
{
    return *urlopener_detail::g_Opener.load();
}

void SetUrlOpener(UrlOpener* backend)
{
    urlopener_detail::g_Opener.store(backend ? backend : &urlopener_detail::g_XdgOpener);
}

std::vector<std::string> ApplicationUrlSchemes()
{
    std::vector<std::string> schemes;
    PlistNode types = GetMainBundle().InfoDictionary().Get("CFBundleURLTypes");
    for (size_t i = 0; i < types.Count(); ++i)
    {
        PlistNode list = types.At(i).Get("CFBundleURLSchemes");
        for (size_t k = 0; k < list.Count(); ++k)
        {
            std::string scheme;
            if (!list.At(k).GetString(&scheme))
                continue;
            for (char& c : scheme)
            {
                if (c >= 'A' && c <= 'Z')
                    c = static_cast<char>(c - 'A' + 'a');
            }
            schemes.push_back(scheme);
        }
    }
    return schemes;
}

bool IsUrlSchemeAllowedToOpen(const std::string& scheme)
{
    if (scheme.empty() || EqualsIgnoringCase(scheme, "file"))
        return false;
    if (EqualsIgnoringCase(scheme, "http") || EqualsIgnoringCase(scheme, "https") || EqualsIgnoringCase(scheme, "mailto"))
        return true;
    for (const std::string& own : ApplicationUrlSchemes())
    {
        if (EqualsIgnoringCase(own, scheme))
            return true;
    }
    return false;
}

bool OpenUrlWithSystem(const std::string& url)
{
    UrlParts parts;
    if (!ParseUrl(url, &parts))
        return false;
    if (!IsUrlSchemeAllowedToOpen(parts.scheme))
    {
        Log(LogLevel::kWarning, "URLs of scheme \"%s\" are not opened", parts.scheme.c_str());
        return false;
    }
    return GetUrlOpener().Open(url);
}
} // namespace pal

#pragma once
// Opening a URL in the desktop's application for it (the browser for web pages), shared by
// the platform layer and the native bridge. Only http, https and an allow-list (mailto and
// the application's own URL schemes from its Info.plist, never file) are opened; the URL goes
// to `xdg-open` as one argument through posix_spawn, never through a shell.
#include <string>
#include <vector>

namespace pal
{
class UrlOpener
{
public:
    virtual ~UrlOpener() = default;
    // Hands a checked URL to the desktop; false when that could not be started.
    virtual bool Open(const std::string& url) = 0;
};

// The Linux backend: runs `xdg-open <url>` found on PATH and reaps it in the background.
class XdgUrlOpener : public UrlOpener
{
public:
    bool Open(const std::string& url) override;
};

UrlOpener& GetUrlOpener();
// Null restores the xdg-open backend. The caller keeps ownership.
void SetUrlOpener(UrlOpener* backend);

// The application's own URL schemes: every "CFBundleURLSchemes" entry of the Info.plist's
// "CFBundleURLTypes", lower-cased.
std::vector<std::string> ApplicationUrlSchemes();
// http, https, mailto and the application's own schemes; never file. Ignores case.
bool IsUrlSchemeAllowedToOpen(const std::string& scheme);

// Checks the URL (it must parse and its scheme be allowed) and hands it to the current
// backend. False when it was refused or could not be handed over.
bool OpenUrlWithSystem(const std::string& url);
} // namespace pal

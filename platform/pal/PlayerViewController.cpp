#include "platform/pal/PlayerViewController.h"

#include <cstring>
#include <mutex>

namespace pal
{
namespace playerviewcontroller_detail
{
std::mutex g_Mutex;
PlayerViewControllerClass g_Class;
std::function<uint32_t()> g_Orientations;
std::function<bool()> g_StatusBarHidden;
} // namespace playerviewcontroller_detail

uint32_t AVPlayerViewController::SupportedInterfaceOrientations() const
{
    std::function<uint32_t()> hook;
    {
        std::lock_guard<std::mutex> lock(playerviewcontroller_detail::g_Mutex);
        hook = playerviewcontroller_detail::g_Orientations;
    }
    return hook ? hook() : ViewController::SupportedInterfaceOrientations();
}

bool AVPlayerViewController::PrefersStatusBarHidden() const
{
    std::function<bool()> hook;
    {
        std::lock_guard<std::mutex> lock(playerviewcontroller_detail::g_Mutex);
        hook = playerviewcontroller_detail::g_StatusBarHidden;
    }
    return hook ? hook() : false;
}

void AVPlayerViewController::SetSupportedInterfaceOrientationsHook(std::function<uint32_t()> hook)
{
    std::lock_guard<std::mutex> lock(playerviewcontroller_detail::g_Mutex);
    playerviewcontroller_detail::g_Orientations = std::move(hook);
}

void AVPlayerViewController::SetPrefersStatusBarHiddenHook(std::function<bool()> hook)
{
    std::lock_guard<std::mutex> lock(playerviewcontroller_detail::g_Mutex);
    playerviewcontroller_detail::g_StatusBarHidden = std::move(hook);
}

bool LoadPlayerViewControllerBundle(const char* path)
{
    std::lock_guard<std::mutex> lock(playerviewcontroller_detail::g_Mutex);
    return path != nullptr && playerviewcontroller_detail::g_Class != nullptr;
}

void UnloadPlayerViewControllerBundle() {}

PlayerViewControllerClass LookUpPlayerViewControllerClass(const char* name)
{
    std::lock_guard<std::mutex> lock(playerviewcontroller_detail::g_Mutex);
    if (name == nullptr || std::strcmp(name, "AVPlayerViewController") != 0)
        return nullptr;
    return playerviewcontroller_detail::g_Class;
}

void SetPlayerViewControllerClassForTesting(PlayerViewControllerClass make)
{
    std::lock_guard<std::mutex> lock(playerviewcontroller_detail::g_Mutex);
    playerviewcontroller_detail::g_Class = std::move(make);
}
} // namespace pal

#include "bridge/VelmoraIOS.h"

#include "bridge/AudioGvoice.h"
#include "bridge/AudioRecorder.h"
#include "bridge/BridgeWebView.h"
#include "bridge/DialogManager.h"
#include "bridge/ImagePicker.h"
#include "bridge/Splash.h"
#include "bridge/ViewControllerFinder.h"
#include "bridge/ChannelAgent.h"
#include "bridge/DeviceTool.h"
#include "bridge/VoiceConverters.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace velmoraios
{
namespace exports_detail
{
char* CopyOptional(const std::optional<std::string>& text)
{
    return text ? AutonomousStringCopy(text->c_str()) : nullptr;
}

unsigned char* MallocBytes(const std::string& bytes, size_t* outLength)
{
    // One byte at least, so an empty result is still a block and not "nothing".
    unsigned char* block = static_cast<unsigned char*>(std::malloc(bytes.size() ? bytes.size() : 1));
    if (block == nullptr)
    {
        if (outLength)
            *outLength = 0;
        return nullptr;
    }
    std::memcpy(block, bytes.data(), bytes.size());
    if (outLength)
        *outLength = bytes.size();
    return block;
}
std::function<void()> Closure(VelmoraIOS_VoidCallback callback)
{
    return [callback] {
        if (callback)
            callback();
    };
}

std::function<void(const std::string&, const std::string&)> PickedImages(VelmoraIOS_PickedImagesCallback callback)
{
    return [callback](const std::string& bigPath, const std::string& smallPath) {
        if (callback)
            callback(bigPath.c_str(), smallPath.c_str());
    };
}
} // namespace exports_detail
} // namespace velmoraios

extern "C" {

const double VelmoraIOSVersionNumber = 1.0;
const unsigned char VelmoraIOSVersionString[] = "@(#)PROGRAM:VelmoraIOS  PROJECT:VelmoraIOS-1\n";
int G_UIAPP_CONTROLLER_PORTRAIT = 1;

char* AutonomousStringCopy(const char* text)
{
    if (text == nullptr)
        return nullptr;
    size_t size = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(size));
    if (copy != nullptr)
        std::memcpy(copy, text, size);
    return copy;
}

char* _MakeStringCopy(const char* text)
{
    return AutonomousStringCopy(text);
}

// ---- channel agent ----

void VelmoraIOS_ChannelAgent_SetInitCallback(VelmoraIOS_InitCallback callback)
{
    velmoraios::ChannelAgentEvent::setInitCallback([callback](bool success) {
        if (callback)
            callback(success);
    });
}

void VelmoraIOS_ChannelAgent_SetLoginCallback(VelmoraIOS_TextCallback callback)
{
    velmoraios::ChannelAgentEvent::setLoginCallback([callback](const char* text) {
        if (callback)
            callback(text);
    });
}

void VelmoraIOS_ChannelAgent_SetLogoutCallback(VelmoraIOS_VoidCallback callback)
{
    velmoraios::ChannelAgentEvent::setLogoutCallback([callback](const char*) {
        if (callback)
            callback();
    });
}

void VelmoraIOS_ChannelAgent_SetExitCallback(void (*)(void))
{
}

void VelmoraIOS_ChannelAgent_SetReserveCallback(VelmoraIOS_TextCallback callback)
{
    velmoraios::ChannelAgentEvent::setReserveCallback([callback](const char* text) {
        if (callback)
            callback(text);
    });
}

char* VelmoraIOS_ChannelAgent_GetChannelID(void)
{
    return velmoraios::exports_detail::CopyOptional(velmoraios::ChannelAgentAccessor::getAgent()->ChannelID());
}

char* VelmoraIOS_ChannelAgent_GetAgentID(void)
{
    return velmoraios::exports_detail::CopyOptional(velmoraios::ChannelAgentAccessor::getAgent()->AgentID());
}

char* VelmoraIOS_ChannelAgent_GetInitUrl(void)
{
    return velmoraios::exports_detail::CopyOptional(velmoraios::ChannelAgentAccessor::getAgent()->InitUrl());
}

void VelmoraIOS_ChannelAgent_Init(void)
{
    velmoraios::ChannelAgentAccessor::getAgent()->initialize();
}

void VelmoraIOS_ChannelAgent_Login(const char* parameter)
{
    velmoraios::ChannelAgentAccessor::getAgent()->login(parameter ? parameter : "");
}

void VelmoraIOS_ChannelAgent_Logout(const char* parameter)
{
    velmoraios::ChannelAgentAccessor::getAgent()->logout(parameter ? parameter : "");
}

void VelmoraIOS_ChannelAgent_Pay(const char* payText, const char* orderID, const char* productID, double amount)
{
    std::fputs("!! pay in sdk", stdout);
    std::fflush(stdout);
    velmoraios::ChannelAgentAccessor::getAgent()->pay(payText ? payText : "", orderID ? orderID : "",
                                                      productID ? productID : "", amount);
}

void VelmoraIOS_ChannelAgent_ReportEnterZone(const char* json)
{
    velmoraios::ChannelAgentAccessor::getAgent()->ReportEnterZone(json ? json : "");
}

void VelmoraIOS_ChannelAgent_ReportCreateRole(const char* json)
{
    velmoraios::ChannelAgentAccessor::getAgent()->ReportCreateRole(json ? json : "");
}

void VelmoraIOS_ChannelAgent_ReportLoginRole(const char* json)
{
    velmoraios::ChannelAgentAccessor::getAgent()->ReportLoginRole(json ? json : "");
}

void VelmoraIOS_ChannelAgent_ReportLogoutRole(const char* json)
{
    velmoraios::ChannelAgentAccessor::getAgent()->ReportLogoutRole(json ? json : "");
}

void VelmoraIOS_ChannelAgent_ReportLevelUp(const char* json)
{
    velmoraios::ChannelAgentAccessor::getAgent()->ReportLevelUp(json ? json : "");
}

void VelmoraIOS_ChannelAgent_FacebookActive(const char* type)
{
    velmoraios::ChannelAgentAccessor::getAgent()->FacebookActiveWithType(type ? type : "");
}

void VelmoraIOS_ChannelAgent_DeleteSplash(void)
{
    velmoraios::SplashView::getInstance().DeleteSplash();
}

void VelmoraIOS_WebView_Open(const char* url)
{
    std::string text = url ? url : "";
    velmoraios::VelmoraIOS_ChannelAgent_WebView::shared().OpenWithUrl(text);
    velmoraios::ChannelAgentAccessor::getAgent()->OpenUrlWithUrl(text);
}

// ---- device views ----

void VelmoraIOS_ImagePicker_PickFromCamera(int scale, int size, VelmoraIOS_PickedImagesCallback callback)
{
    velmoraios::ImagePicker::instance().pickFromCamera(scale, size,
                                                       velmoraios::exports_detail::PickedImages(callback));
}

void VelmoraIOS_ImagePicker_PickFromPhoto(int scale, int size, VelmoraIOS_PickedImagesCallback callback)
{
    velmoraios::ImagePicker::instance().pickFromPhoto(scale, size, velmoraios::exports_detail::PickedImages(callback));
}

void VelmoraIOS_ViewControllerFinder_GetSafeAreaImpl(float* x, float* y, float* width, float* height, int* pixelWidth,
                                                     int* pixelHeight)
{
    velmoraios::ViewControllerFinder::GetSafeArea(x, y, width, height, pixelWidth, pixelHeight);
}

void VelmoraIOS_DialogManager_ShowMessage(const char* title, const char* message, const char* button,
                                          VelmoraIOS_VoidCallback callback)
{
    velmoraios::DialogManager::showMessage(title ? title : "", message ? message : "", button ? button : "",
                                           velmoraios::exports_detail::Closure(callback));
}

void VelmoraIOS_DialogManager_ShowConfirm(const char* title, const char* message, const char* confirmLabel,
                                          VelmoraIOS_VoidCallback onConfirm, const char* cancelLabel,
                                          VelmoraIOS_VoidCallback onCancel)
{
    velmoraios::DialogManager::showConfirm(title ? title : "", message ? message : "",
                                           confirmLabel ? confirmLabel : "",
                                           velmoraios::exports_detail::Closure(onConfirm),
                                           cancelLabel ? cancelLabel : "",
                                           velmoraios::exports_detail::Closure(onCancel));
}

// ---- device ----

char* VelmoraIOS_GetVersion(void)
{
    return velmoraios::exports_detail::CopyOptional(velmoraios::DeviceTool::getVersion());
}

char* VelmoraIOS_GetDeviceID(void)
{
    return AutonomousStringCopy(velmoraios::DeviceTool::getDeviceID().c_str());
}

// ---- converters ----

unsigned char* AmrToWave(const unsigned char* data, size_t length, size_t* outLength)
{
    std::string wave;
    if (!velmoraios::AmrToWave(data, length, &wave))
    {
        if (outLength)
            *outLength = 0;
        return nullptr;
    }
    return velmoraios::exports_detail::MallocBytes(wave, outLength);
}

unsigned char* CafToAmr(const unsigned char* data, size_t length, size_t* outLength)
{
    std::string amr;
    if (!velmoraios::CafToAmr(data, length, &amr))
    {
        if (outLength)
            *outLength = 0;
        return nullptr;
    }
    return velmoraios::exports_detail::MallocBytes(amr, outLength);
}

} // extern "C"

// ---- recorder and player ----

extern "C" {

bool VelmoraIOS_AudioRecorder_Start(void)
{
    return velmoraios::AudioRecorder::start();
}

char* VelmoraIOS_AudioRecorder_Stop(void)
{
    return AutonomousStringCopy(velmoraios::AudioRecorder::stop().c_str());
}

void VelmoraIOS_EndForExit(void)
{
    velmoraios::AudioRecorder::endForExit();
    velmoraios::AudioPlayer::getAudioPlayer().endForExit();
    velmoraios::AudioGvoice::endForExit();
    velmoraios::DialogManager::endForExit();
}

bool VelmoraIOS_AudioPlayer_Play(const char* path, VelmoraIOS_VoidCallback callback)
{
    return velmoraios::AudioPlayer::getAudioPlayer().play(path ? path : "", [callback] {
        if (callback)
            callback();
    });
}

void VelmoraIOS_AudioPlayer_Stop(void)
{
    velmoraios::AudioPlayer::getAudioPlayer().stop();
}

} // extern "C"

// ---- voice messages ----

extern "C" {

bool VelmoraIOS_AudioGvoice_getInitResult(void)
{
    return velmoraios::AudioGvoice::getInitResult();
}

void VelmoraIOS_AudioGvoice_startRecorder(void)
{
    velmoraios::AudioGvoice::startRecorder();
}

void VelmoraIOS_AudioGvoice_stopRecorder(void)
{
    velmoraios::AudioGvoice::stopRecorder();
}

void VelmoraIOS_AudioGvoice_startPlay(const char* fileID)
{
    velmoraios::AudioGvoice::startPlay(fileID);
}

void VelmoraIOS_AudioGvoice_stopPlay(void)
{
    velmoraios::AudioGvoice::stopPlay();
}

void VelmoraIOS_AudioGvoice_setListener(VelmoraIOS_GvoiceRecorderCallback onRecorder, void* recorderContext,
                                        VelmoraIOS_GvoicePlayerCallback onPlayer, void* playerContext,
                                        VelmoraIOS_GvoiceErrorCallback onError, void* errorContext)
{
    auto listener = std::make_shared<velmoraios::AudioGvoiceListener>();
    listener->onRecorderCallback = [onRecorder, recorderContext](const char* fileID, const char* text) {
        if (onRecorder)
            onRecorder(recorderContext, fileID, text);
    };
    listener->onPlayerCallback = [onPlayer, playerContext] {
        if (onPlayer)
            onPlayer(playerContext);
    };
    listener->onErrorCallback = [onError, errorContext](const char* code, const char* message) {
        if (onError)
            onError(errorContext, code, message);
    };
    velmoraios::AudioGvoice::setListener(std::move(listener));
}

} // extern "C"

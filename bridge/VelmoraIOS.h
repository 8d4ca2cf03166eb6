#pragma once
// Exported C interface of the native bridge library. Only scalars, NUL-terminated UTF-8
// strings, out-parameters and C function pointers cross it. Texts passed in belong to the
// caller; a returned char* is a malloc block the caller frees (NULL: absent). Callbacks may
// come on any thread; texts given to them are valid during the call only.
#include <stdbool.h>
#include <stddef.h>

#define VELMORAIOS_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*VelmoraIOS_InitCallback)(bool success);
typedef void (*VelmoraIOS_TextCallback)(const char* text);
typedef void (*VelmoraIOS_VoidCallback)(void);
typedef void (*VelmoraIOS_PickedImagesCallback)(const char* bigPath, const char* smallPath);
typedef void (*VelmoraIOS_GvoiceRecorderCallback)(void* context, const char* fileID, const char* text);
typedef void (*VelmoraIOS_GvoicePlayerCallback)(void* context);
typedef void (*VelmoraIOS_GvoiceErrorCallback)(void* context, const char* code, const char* message);

VELMORAIOS_EXPORT extern const double VelmoraIOSVersionNumber;
VELMORAIOS_EXPORT extern const unsigned char VelmoraIOSVersionString[];
VELMORAIOS_EXPORT extern int G_UIAPP_CONTROLLER_PORTRAIT;

// Channel agent.
VELMORAIOS_EXPORT void VelmoraIOS_ChannelAgent_SetInitCallback(VelmoraIOS_InitCallback callback);
VELMORAIOS_EXPORT void VelmoraIOS_ChannelAgent_SetLoginCallback(VelmoraIOS_TextCallback callback);
VELMORAIOS_EXPORT void VelmoraIOS_ChannelAgent_SetLogoutCallback(VelmoraIOS_VoidCallback callback);
VELMORAIOS_EXPORT void VelmoraIOS_ChannelAgent_SetExitCallback(void (*callback)(void));
VELMORAIOS_EXPORT void VelmoraIOS_ChannelAgent_SetReserveCallback(VelmoraIOS_TextCallback callback);
VELMORAIOS_EXPORT char* VelmoraIOS_ChannelAgent_GetChannelID(void);
VELMORAIOS_EXPORT char* VelmoraIOS_ChannelAgent_GetAgentID(void);
VELMORAIOS_EXPORT char* VelmoraIOS_ChannelAgent_GetInitUrl(void);
VELMORAIOS_EXPORT void VelmoraIOS_ChannelAgent_Init(void);
VELMORAIOS_EXPORT void VelmoraIOS_ChannelAgent_Login(const char* parameter);
VELMORAIOS_EXPORT void VelmoraIOS_ChannelAgent_Logout(const char* parameter);
VELMORAIOS_EXPORT void VelmoraIOS_ChannelAgent_Pay(const char* payText, const char* orderID, const char* productID,
                                                   double amount);
VELMORAIOS_EXPORT void VelmoraIOS_ChannelAgent_ReportEnterZone(const char* json);
VELMORAIOS_EXPORT void VelmoraIOS_ChannelAgent_ReportCreateRole(const char* json);
VELMORAIOS_EXPORT void VelmoraIOS_ChannelAgent_ReportLoginRole(const char* json);
VELMORAIOS_EXPORT void VelmoraIOS_ChannelAgent_ReportLogoutRole(const char* json);
VELMORAIOS_EXPORT void VelmoraIOS_ChannelAgent_ReportLevelUp(const char* json);
VELMORAIOS_EXPORT void VelmoraIOS_ChannelAgent_FacebookActive(const char* type);
VELMORAIOS_EXPORT void VelmoraIOS_ChannelAgent_DeleteSplash(void);
VELMORAIOS_EXPORT void VelmoraIOS_WebView_Open(const char* url);

// Device views: picker, safe area, dialogs (main thread; callbacks on the main thread).
VELMORAIOS_EXPORT void VelmoraIOS_ImagePicker_PickFromCamera(int scale, int size,
                                                            VelmoraIOS_PickedImagesCallback callback);
VELMORAIOS_EXPORT void VelmoraIOS_ImagePicker_PickFromPhoto(int scale, int size,
                                                           VelmoraIOS_PickedImagesCallback callback);
VELMORAIOS_EXPORT void VelmoraIOS_ViewControllerFinder_GetSafeAreaImpl(float* x, float* y, float* width,
                                                                      float* height, int* pixelWidth,
                                                                      int* pixelHeight);
VELMORAIOS_EXPORT void VelmoraIOS_DialogManager_ShowMessage(const char* title, const char* message,
                                                           const char* button, VelmoraIOS_VoidCallback callback);
VELMORAIOS_EXPORT void VelmoraIOS_DialogManager_ShowConfirm(const char* title, const char* message,
                                                           const char* confirmLabel,
                                                           VelmoraIOS_VoidCallback onConfirm,
                                                           const char* cancelLabel,
                                                           VelmoraIOS_VoidCallback onCancel);

// Recorder and player.
VELMORAIOS_EXPORT bool VelmoraIOS_AudioRecorder_Start(void);
VELMORAIOS_EXPORT char* VelmoraIOS_AudioRecorder_Stop(void);
VELMORAIOS_EXPORT bool VelmoraIOS_AudioPlayer_Play(const char* path, VelmoraIOS_VoidCallback callback);
VELMORAIOS_EXPORT void VelmoraIOS_AudioPlayer_Stop(void);
// The client's end (its stated order, before the engine and the audio system go): a recording
// under way is stopped and what it captured written to its file; a playing voice is stopped
// (its completion is not called); the voice-message kit's recording and playback likewise, and
// its listener hears nothing more.
// Recordings, plays, dialogs and picks asked for afterwards (a script's end) are refused.
VELMORAIOS_EXPORT void VelmoraIOS_EndForExit(void);

// Device.
VELMORAIOS_EXPORT char* VelmoraIOS_GetVersion(void);
VELMORAIOS_EXPORT char* VelmoraIOS_GetDeviceID(void);

// Voice messages.
VELMORAIOS_EXPORT bool VelmoraIOS_AudioGvoice_getInitResult(void);
VELMORAIOS_EXPORT void VelmoraIOS_AudioGvoice_startRecorder(void);
VELMORAIOS_EXPORT void VelmoraIOS_AudioGvoice_stopRecorder(void);
VELMORAIOS_EXPORT void VelmoraIOS_AudioGvoice_startPlay(const char* fileID);
VELMORAIOS_EXPORT void VelmoraIOS_AudioGvoice_stopPlay(void);
VELMORAIOS_EXPORT void VelmoraIOS_AudioGvoice_setListener(VelmoraIOS_GvoiceRecorderCallback onRecorder,
                                                          void* recorderContext,
                                                          VelmoraIOS_GvoicePlayerCallback onPlayer, void* playerContext,
                                                          VelmoraIOS_GvoiceErrorCallback onError, void* errorContext);

// Converters: a malloc block with its length in *outLength, or NULL (nothing to give).
VELMORAIOS_EXPORT unsigned char* AmrToWave(const unsigned char* data, size_t length, size_t* outLength);
VELMORAIOS_EXPORT unsigned char* CafToAmr(const unsigned char* data, size_t length, size_t* outLength);

// Heap copies (malloc) of a text; NULL for NULL.
VELMORAIOS_EXPORT char* AutonomousStringCopy(const char* text);
VELMORAIOS_EXPORT char* _MakeStringCopy(const char* text);

#ifdef __cplusplus
}
#endif

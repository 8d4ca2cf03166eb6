#pragma once
// The pending screenshot request scripts make: where the picture goes (under the Documents
// folder) and how many times the screen size it is. Scripts request on the main thread; the
// capture step, on the render thread with a threaded device, takes the request whole
// (TakeScreenCaptureRequest) and frees the path with free(). The two values are read and
// written under one lock; tests alone touch them directly.
#include <cstdint>
#include "engine/core/containers/String.h"

// Full path of the pending capture (strdup copy), null when none is pending.
extern char* gCaptureScreenshotPath;
// 0..16; 0 and 1 both mean screen size.
extern int32_t gCaptureScreenshotSuperSize;

// Records a request for `fileName` under the Documents folder, replacing one still pending.
// A name with a ".." component, or no Documents folder, is refused with an error and
// nothing becomes pending.
void RequestScreenCapture(const core::string& fileName, int32_t superSize);
bool IsScreenCapturePending();
// Takes the pending request (the caller frees `path`); false when none is pending. A request made
// while the taken one is captured stays pending for the next capture. A taken request is in
// flight until its taker calls EndScreenCaptureRequest (its file written, or the capture failed):
// from the moment it stops being pending it is in flight, under the same lock, so a reader that
// asks "pending?" and then "in flight?" never sees the request in neither state.
bool TakeScreenCaptureRequest(char*& path, int32_t& superSize);
void EndScreenCaptureRequest();
bool IsScreenCaptureInFlight();

// Where the Documents folder comes from (the file system's persistent data path unless
// replaced); the answer is kept once it is non-empty. Null restores the default.
typedef core::string (*DocumentsFolderFunction)();
void SetScreenCaptureDocumentsFolderFunction(DocumentsFolderFunction function);

// Makes ICaptureScreenshot answer from the pending request (run by RegisterTextureClasses).
void InstallScreenCaptureInterface();

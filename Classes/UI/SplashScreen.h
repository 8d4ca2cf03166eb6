#pragma once
// The launch splash: a copy of the launch screen shown between finish-launching and the first
// presented engine frame (the launch-screen nib, which a Linux bundle never has, or a launch
// image chosen by device idiom, screen size, system version, orientation and scale), inside a
// controller that follows the orientations the Info.plist allows; and an activity indicator
// spinning on top of it. Main thread only.
#include <cstdint>
#include <string>

namespace pal
{
class View;
class Window;
} // namespace pal

// Device idioms: the desktop is neither phone nor pad.
enum SplashIdiom : int32_t
{
    kSplashIdiomUnspecified = -1,
    kSplashIdiomPhone = 0,
    kSplashIdiomPad = 1,
};

// What the launch-image choice depends on.
struct LaunchImageQuery
{
    int32_t idiom = kSplashIdiomUnspecified;
    double boundsWidth = 0.0;  // main screen, points
    double boundsHeight = 0.0;
    double scale = 1.0;
    bool ios70 = true;
    bool rotatesWithDevice = false;
    bool portraitAllowed = true;     // portrait or upside down
    bool landscapeAllowed = false;   // either landscape
    int32_t orientation = 1;         // engine orientation
};
// The asset name tried first (empty before iOS 7.0).
std::string LaunchImageAssetName(const LaunchImageQuery& query);
// The bundle file name (type "png") tried when there is no asset.
std::string LaunchImageFileName(const LaunchImageQuery& query);
// The launch-screen nib name of an idiom ("LaunchScreen-iPhone", "LaunchScreen-iPad"; empty).
std::string LaunchNibName(int32_t idiom);

// The idiom the device reports (the desktop's is unspecified); tests can change it.
int32_t GetSplashDeviceIdiom();
void SetSplashDeviceIdiomForTests(int32_t idiom);

void ShowSplashScreen(pal::Window* window);
void HideSplashScreen();
// The splash view (null when none is shown).
pal::View* GetSplashScreenView();
// The picture the splash shows (null when none was found or it could not be read).
bool SplashScreenHasImage();
// The orientation flags of the last ShowSplashScreen.
struct SplashFlags
{
    bool portraitAllowed, upsideDownAllowed, landscapeRightAllowed, landscapeLeftAllowed;
    bool rotatesWithDevice, useLaunchNib;
    int32_t splashOrientation;
};
SplashFlags GetSplashFlags();
uint32_t SplashControllerSupportedOrientations();

// Only when none is shown and style >= 0.
void ShowActivityIndicator(pal::View* parent, int32_t style);
void HideActivityIndicator();
pal::View* GetActivityIndicatorView();

#pragma once
// The showcase's marker items and how a region of a capture is measured, for the tests that read
// the client's own captures (screens/) and the X window's (runsh/). A marker is a region in
// fractions of the picture (left, top, right, bottom; top-down) and what it shows:
//   colour  each channel of the region's mean within `tolerance` of `colour`;
//   share   at least `minShare` of its pixels within `tolerance` a channel of `colour` (a subject
//           that moves inside a wider region);
//   ink     at least `minShare` of its pixels with a channel mean under `inkBelow` (text);
//   dark    the mean of its channels at most `maxMean`;
//   lit     the mean of its channels at least `minMean` (not a black hole);
//   vivid   its mean's strongest channel at least `minSpread` above its weakest (one of several
//           colours);
//   shade   its mean is `colour` under some light: the colour scaled by the factor that fits the
//           mean best, that factor between `minShade` and `maxShade`, each channel within
//           `tolerance` of the scaled colour (a surface that turns to and from the sun);
//   shade share  at least `minShare` of its pixels are `colour` under some light, each by the
//           shade rule on its own (a lit surface that a moving body's shadow may cross: the
//           shadow's pixels neither count for it nor pull the others' mean down).
// The showcase lowers its quality level by itself (every 900 frames, and when frames are slow),
// which lights its surfaces differently: each lit subject's colour and tolerance below hold at
// Medium and at Low (the screen tests check every screen at both), so a run whose level changes
// on the way checks them by colour as well. A black or unlit subject is none of these colours.
#include "tests/tools/sample/screens/ScreenCapturePng.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace samplemarkers
{
struct Box
{
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
struct Rgb
{
    int r = 0, g = 0, b = 0;
};

enum class Kind
{
    kColour,
    kShare,
    kInk,
    kDark,
    kLit,
    kVivid,
    kShade,
    kShadeShare,
};

struct Marker
{
    const char* name = "";
    Box box;
    Kind kind = Kind::kColour;
    Rgb colour; // colour, share
    int tolerance = 0; // colour: of the mean, a channel; share: of each pixel, a channel
    double minShare = 0; // share, ink, shade share: a fraction of the region's pixels
    int inkBelow = 0; // ink
    int maxMean = 0; // dark
    int minMean = 0; // lit
    int minSpread = 0; // vivid
    double minShade = 0, maxShade = 0; // shade, shade share: the scale of `colour` the mean (a pixel) may take
};

constexpr Marker Colour(const char* name, Box box, Rgb colour, int tolerance)
{
    Marker m;
    m.name = name;
    m.box = box;
    m.kind = Kind::kColour;
    m.colour = colour;
    m.tolerance = tolerance;
    return m;
}
constexpr Marker Share(const char* name, Box box, Rgb colour, int tolerance, double minShare)
{
    Marker m = Colour(name, box, colour, tolerance);
    m.kind = Kind::kShare;
    m.minShare = minShare;
    return m;
}
constexpr Marker Ink(const char* name, Box box, int inkBelow, double minShare = 0.02)
{
    Marker m;
    m.name = name;
    m.box = box;
    m.kind = Kind::kInk;
    m.inkBelow = inkBelow;
    m.minShare = minShare;
    return m;
}
constexpr Marker Dark(const char* name, Box box, int maxMean)
{
    Marker m;
    m.name = name;
    m.box = box;
    m.kind = Kind::kDark;
    m.maxMean = maxMean;
    return m;
}
constexpr Marker Lit(const char* name, Box box, int minMean)
{
    Marker m;
    m.name = name;
    m.box = box;
    m.kind = Kind::kLit;
    m.minMean = minMean;
    return m;
}
constexpr Marker Vivid(const char* name, Box box, int minSpread)
{
    Marker m;
    m.name = name;
    m.box = box;
    m.kind = Kind::kVivid;
    m.minSpread = minSpread;
    return m;
}

constexpr Marker Shade(const char* name, Box box, Rgb colour, int tolerance, double minShade, double maxShade)
{
    Marker m = Colour(name, box, colour, tolerance);
    m.kind = Kind::kShade;
    m.minShade = minShade;
    m.maxShade = maxShade;
    return m;
}

constexpr Marker ShadeShare(const char* name, Box box, Rgb colour, int tolerance, double minShade, double maxShade, double minShare)
{
    Marker m = Shade(name, box, colour, tolerance, minShade, maxShade);
    m.kind = Kind::kShadeShare;
    m.minShare = minShare;
    return m;
}

// Whether `rgb` is the marker's colour scaled by a factor between its minShade and maxShade,
// each channel within its tolerance of the scaled colour.
inline bool IsShadeOf(const double rgb[3], const Marker& m)
{
    const double c[3] = {double(m.colour.r), double(m.colour.g), double(m.colour.b)};
    const double norm = c[0] * c[0] + c[1] * c[1] + c[2] * c[2];
    if (norm <= 0)
        return false;
    const double k = (rgb[0] * c[0] + rgb[1] * c[1] + rgb[2] * c[2]) / norm;
    if (k < m.minShade || k > m.maxShade)
        return false;
    for (int i = 0; i < 3; ++i)
        if (std::abs(rgb[i] - k * c[i]) > m.tolerance)
            return false;
    return true;
}

struct Measure
{
    long pixels = 0;
    double r = 0, g = 0, b = 0;
    double inkShare = 0; // of pixels under the marker's inkBelow
    double colourShare = 0; // of pixels within its tolerance of its colour
    double shadeShare = 0; // of pixels that are a shade of its colour (shade share)
};

inline Measure MeasureRegion(const samplescreenpng::Picture& p, const Marker& m)
{
    Measure out;
    const int x0 = std::max(0, int(m.box.x0 * p.width)), x1 = std::min(p.width, int(m.box.x1 * p.width));
    const int y0 = std::max(0, int(m.box.y0 * p.height)), y1 = std::min(p.height, int(m.box.y1 * p.height));
    long ink = 0, near = 0, shaded = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
        {
            const unsigned char* px = p.At(x, y);
            out.r += px[0];
            out.g += px[1];
            out.b += px[2];
            ink += (px[0] + px[1] + px[2]) / 3 < m.inkBelow ? 1 : 0;
            near += std::abs(px[0] - m.colour.r) <= m.tolerance && std::abs(px[1] - m.colour.g) <= m.tolerance &&
                            std::abs(px[2] - m.colour.b) <= m.tolerance
                        ? 1
                        : 0;
            if (m.kind == Kind::kShadeShare)
            {
                const double rgb[3] = {double(px[0]), double(px[1]), double(px[2])};
                shaded += IsShadeOf(rgb, m) ? 1 : 0;
            }
            ++out.pixels;
        }
    if (out.pixels > 0)
    {
        const double n = double(out.pixels);
        out.r /= n;
        out.g /= n;
        out.b /= n;
        out.inkShare = double(ink) / n;
        out.colourShare = double(near) / n;
        out.shadeShare = double(shaded) / n;
    }
    return out;
}

// Whether the picture shows the marker; `what` tells what the region held. An empty region
// (a picture too small for it) shows nothing.
inline bool Shows(const samplescreenpng::Picture& p, const Marker& m, std::string* what)
{
    const Measure v = MeasureRegion(p, m);
    // The reading each kind is judged by: the mean, and the share it counts.
    char text[240];
    const int length = std::snprintf(text, sizeof(text), "%s: mean %.0f %.0f %.0f of %ld pixels", m.name, v.r, v.g, v.b, v.pixels);
    if (m.kind == Kind::kInk && length > 0 && size_t(length) < sizeof(text))
        std::snprintf(text + length, sizeof(text) - size_t(length), ", %.3f of them darker than %d", v.inkShare, m.inkBelow);
    if (m.kind == Kind::kShare && length > 0 && size_t(length) < sizeof(text))
        std::snprintf(text + length, sizeof(text) - size_t(length), ", %.3f of them its colour", v.colourShare);
    if (m.kind == Kind::kShadeShare && length > 0 && size_t(length) < sizeof(text))
        std::snprintf(text + length, sizeof(text) - size_t(length), ", %.3f of them a shade of its colour", v.shadeShare);
    *what = text;
    if (v.pixels == 0)
        return false;
    switch (m.kind)
    {
    case Kind::kColour:
        return std::abs(v.r - m.colour.r) <= m.tolerance && std::abs(v.g - m.colour.g) <= m.tolerance &&
               std::abs(v.b - m.colour.b) <= m.tolerance;
    case Kind::kShare:
        return v.colourShare >= m.minShare;
    case Kind::kInk:
        return v.inkShare >= m.minShare;
    case Kind::kDark:
        return (v.r + v.g + v.b) / 3 <= m.maxMean;
    case Kind::kLit:
        return (v.r + v.g + v.b) / 3 >= m.minMean;
    case Kind::kVivid:
        return std::max({v.r, v.g, v.b}) - std::min({v.r, v.g, v.b}) >= m.minSpread;
    case Kind::kShade:
    {
        const double mean[3] = {v.r, v.g, v.b};
        return IsShadeOf(mean, m);
    }
    case Kind::kShadeShare:
        return v.shadeShare >= m.minShare;
    }
    return false;
}

// The markers of the showcase's screens at the default window's shape (items that stand still,
// or regions that hold a moving one in every phase of its motion).
namespace showcase
{
// The ground in front of the cube: in the sun's shadow at Medium (some 37 113 82), lit at Low,
// where no shadows are drawn (some 51 159 112).
inline constexpr Marker kGround = Colour("World: the ground", {0.42, 0.80, 0.585, 0.933}, {44, 136, 97}, 40);
// The same ground in the client's own window, found by the shade of its pixels: lit by the sun
// at Medium and at Low (some 51 159 112, 1.18 of this colour), lit less where the GI's bounce is
// all it has (0.8 of it). The falling cube comes to rest in the region and its shadow covers a
// part of it (about 0.4 at ease, its pixels some 10 30 30) that varies with where the cube lies:
// a mean over the whole region read 0.85 of the colour at ease and 0.798 in a run on a busy
// machine, so the marker counts the pixels that are the ground's shade, not the region's mean.
// Two captures taken 40 frames after a resize with every core busy, before the solver's threads
// had brought the bounce back, read 27 86 66 and 30 94 72 over the region: the captures wait
// for the GI to settle (the sample logs "GI settled").
inline constexpr Marker kGroundInWindow = ShadeShare("World: the ground", {0.42, 0.80, 0.585, 0.933}, {55, 130, 94}, 22, 0.8, 1.3, 0.3);
// The shiny sphere in the lower left, between the red wall (+x) and the blue one: its realtime
// reflection probe's cube shows the red wall where the sphere mirrors the view towards +x (its
// right side) and the blue wall on its left (some 230 26 26 and 33 57 228; both walls are unlit,
// so at every quality level). A probe texture that never took its capture draws it black.
inline constexpr Marker kShinySphereRed = Colour("World: the red wall in the shiny sphere", {0.291, 0.909, 0.298, 0.925}, {230, 26, 26}, 45);
inline constexpr Marker kShinySphereBlue = Colour("World: the blue wall in the shiny sphere", {0.238, 0.907, 0.246, 0.925}, {33, 57, 228}, 45);
inline constexpr Marker kCanvasRed = Colour("UI: the canvas's red quad", {0.798, 0.891, 0.847, 0.953}, {232, 107, 98}, 40);
inline constexpr Marker kCanvasBlue = Colour("UI: the canvas's blue quad", {0.93, 0.891, 0.978, 0.953}, {112, 144, 225}, 40);
inline constexpr Marker kButton = Colour("UI: the button", {0.03, 0.747, 0.18, 0.827}, {112, 152, 203}, 40);
inline constexpr Marker kGridCell = Colour("Lists: the grid's first cell", {0.457, 0.133, 0.521, 0.253}, {61, 177, 101}, 40);
// The page view's middle: whichever of its red, green and blue pages is turned to (the view's
// own grey background is near neutral).
inline constexpr Marker kPageViewPage = Vivid("Lists: a page of the page view", {0.57, 0.70, 0.63, 0.77}, 50);
inline constexpr Marker kPageSquare = Colour("Lists: a page square", {0.386, 0.1955, 0.4235, 0.2625}, {176, 176, 176}, 40);
// The Lists screen's heading above the paged list, and the one-line captions of the UI and Lists
// screens along their pages' foot (dark text on the sky).
inline constexpr Marker kListsHeading = Ink("Lists: its heading", {0.0176, 0.11, 0.3, 0.17}, 120);
inline constexpr Marker kListsCaption = Ink("Lists: its caption", {0.0176, 0.92, 0.7, 0.96}, 120);
inline constexpr Marker kUICaption = Ink("UI: its caption", {0.0176, 0.875, 0.7, 0.92}, 120);
inline constexpr Marker kTextCaption = Ink("Text: its caption", {0.0176, 0.875, 0.7, 0.92}, 120);
inline constexpr Marker kScreenPanel = Colour("Text: the bound screen's panel", {0.0225, 0.54, 0.225, 0.633}, {116, 177, 136}, 40);
// The Lua-driven screen's title, drawn in the built-in font the main script gives it.
inline constexpr Marker kScreenTitle = Ink("Text: the bound screen's title", {0.015, 0.27, 0.37, 0.33}, 120);
inline constexpr Marker kRichText = Ink("Text: the rich text", {0.49, 0.26, 0.89, 0.32}, 120);
inline constexpr Marker kSansText = Ink("Text: the sans label", {0.49, 0.46, 0.98, 0.57}, 120);
// The Animation screen's camera close in front of its cubes: the switch on the left, the
// Animator's spinner and the cutscene's guard on the right (the standard material's green, the
// sky where they stood before), the legacy bob's line brought down between them: its tan, darker
// than the sky, somewhere in the column it bobs along (its height depends on the moment).
inline constexpr Marker kSwitch = Colour("Animation: the cutscene's switch", {0.105, 0.66, 0.17, 0.76}, {49, 143, 91}, 30);
inline constexpr Marker kSpinner = Colour("Animation: the Animator's spinner", {0.67, 0.63, 0.77, 0.78}, {56, 155, 94}, 30);
inline constexpr Marker kGuard = Colour("Animation: the cutscene's guard", {0.86, 0.68, 0.91, 0.76}, {58, 159, 95}, 30);
inline constexpr Marker kLegacyBob = Ink("Animation: the legacy bob's line", {0.505, 0.28, 0.52, 0.58}, 170);
inline constexpr Marker kSpeakerLevel = Colour("Audio: the speaker's level", {0.45, 0.18, 0.675, 0.227}, {48, 99, 64}, 40);
inline constexpr Marker kMusicLevel = Colour("Audio: the music group's level", {0.45, 0.367, 0.525, 0.413}, {54, 76, 116}, 40);
// The flag just under its pinned top edge (steady however the gusts blow) and the cart's body,
// in their own greens (the camera level with them, no glare over them). The body's front is
// about 76 189 122 at Medium and 51-53 157-159 112 at Low (the Low test sat on its tolerance's
// edge): a green between the two holds both with room, far from the pale sky around it. The
// flag turns to and from the sun in the gusts, and the bloom the sample's Low level turns on
// brightens it: over the X-window runs and the client's own captures at both levels its mean
// read from 29 77 43 (a slow build's capture with the cloth blown away from the sun) to 54 159
// 103 (one at Low with bloom), one green under different light, so it is found by its shade.
inline constexpr Marker kFlag = Shade("Physics: the flag under its top edge", {0.28, 0.20, 0.35, 0.23}, {43, 118, 70}, 14, 0.45, 1.6);
inline constexpr Marker kCart = Colour("Physics: the cart's body", {0.63, 0.665, 0.75, 0.695}, {66, 174, 117}, 30);
// The immediate-mode GUI's panel: the box's and the button's fills of the default skin.
inline constexpr Marker kGUIBox = Colour("GUI: the box's fill", {0.172, 0.333, 0.24, 0.413}, {70, 70, 72}, 30);
inline constexpr Marker kGUIButton = Colour("GUI: the button's fill", {0.045, 0.229, 0.0675, 0.253}, {60, 60, 66}, 25);
// The layout area's scroll view (eight rows in 100 units): its vertical scrollbar's thumb at the
// top of the trough (the thumb's fill and frame columns) and the trough's darker rest below it.
inline constexpr Marker kGUIScrollThumb = Colour("GUI: the scroll view's thumb at the top", {0.4576, 0.2893, 0.4636, 0.3413}, {115, 115, 125}, 14);
inline constexpr Marker kGUIScrollTrough = Colour("GUI: the scroll view's trough under the thumb", {0.4576, 0.3633, 0.4636, 0.40}, {41, 41, 45}, 14);
// The navigation screen seen from above the ramp (the walkers' layer alone, over the sky): the
// platform block, each walker, the moving obstacle, the carving crate and the link's start, each
// in its own colour.
inline constexpr Marker kNavPlatform = Colour("Navigation: the platform", {0.66, 0.46, 0.76, 0.62}, {51, 159, 112}, 30);
// The walkers where their patrols have taken them at the capture: A beside the crate, B on the
// ground at the link's foot.
inline constexpr Marker kNavWalkerA = Colour("Navigation: the orange walker", {0.265, 0.63, 0.295, 0.67}, {244, 132, 28}, 35);
inline constexpr Marker kNavWalkerB = Colour("Navigation: the blue walker", {0.625, 0.29, 0.655, 0.31}, {39, 106, 255}, 35);
inline constexpr Marker kNavObstacle = Colour("Navigation: the red obstacle", {0.45, 0.46, 0.475, 0.52}, {218, 26, 28}, 35);
inline constexpr Marker kNavCrate = Colour("Navigation: the purple crate", {0.33, 0.51, 0.38, 0.56}, {141, 66, 210}, 35);
// The caption below the scene, clear of the walkers' laps (the camera stands back for it).
inline constexpr Marker kNavCaption = Ink("Navigation: the caption", {0.02, 0.865, 0.5, 0.905}, 130);
// The middle of the link's start block's top face (rows 317-328 of 750, its front face below),
// clear of its dark left face and three rows inside each edge: the scene sits a pixel or two
// apart from one run to the next, and a region on an edge took in part of what borders it (a
// region from row 318 read 212 211 46 under load: a fifth of it the platform's green).
inline constexpr Marker kNavLink = Colour("Navigation: the link's start", {0.700, 0.427, 0.706, 0.435}, {252, 223, 27}, 35);
inline constexpr Marker kStatsCaption = Ink("Stats: the caption", {0.02, 0.865, 0.5, 0.905}, 130);
// The baked quad on the left, the generated one on the right, a gap between them: the middle of
// each one's top left tile (the quads sit some ten pixels apart from one X-window capture to the
// next, so a tile's edge is no place for a marker).
inline constexpr Marker kProceduralTile = Colour("Procedural: a dark tile of the baked tiles", {0.165, 0.26, 0.19, 0.35}, {96, 96, 120}, 40);
// The same tile of the quad beside it, generated at start (the placeholder would be blue).
inline constexpr Marker kGeneratedTile = Colour("Procedural: a dark tile of the generated tiles", {0.57, 0.26, 0.60, 0.35}, {96, 96, 120}, 40);
// The gap between them: the sky.
inline constexpr Marker kProceduralGap = Lit("Procedural: the gap between the quads", {0.47, 0.30, 0.53, 0.70}, 200);
// The diagnostics bench (its 1280 x 768 canvas scaled to the window, its top below the tab bar):
// the title bar's grey and the empty foot of its scroll area.
inline constexpr Marker kBenchTitle = Colour("Diag: the bench's title bar", {0.05, 0.115, 0.4, 0.14}, {55, 55, 55}, 12);
inline constexpr Marker kBenchFoot = Colour("Diag: the foot of the bench's scroll area", {0.1, 0.83, 0.9, 0.9}, {39, 39, 42}, 12);
// Game Center's answers: the friends' photo chips (each photo's corner colour, 200 80 60 and
// 60 160 80, through the bar's translucent image), the first achievement's half-full bar and the
// second score's bar (1200 of 1500) reaching past the third's end (900): the purple bar and its
// grey back differ by 20 to 30 a channel, hence the tighter tolerance.
inline constexpr Marker kAdaPhoto = Colour("Social: Ada's photo chip", {0.022, 0.30, 0.048, 0.34}, {133, 88, 74}, 15);
inline constexpr Marker kBoPhoto = Colour("Social: Bo's photo chip", {0.352, 0.30, 0.377, 0.34}, {87, 126, 95}, 15);
inline constexpr Marker kProgress = Colour("Social: the first achievement at 50%", {0.46, 0.41, 0.68, 0.44}, {114, 92, 41}, 20);
inline constexpr Marker kSecondScore = Colour("Social: the second score's bar", {0.78, 0.77, 0.85, 0.80}, {74, 61, 108}, 12);
inline constexpr Marker kThirdScoreEnd = Colour("Social: past the third score's bar", {0.78, 0.85, 0.85, 0.88}, {74, 61, 108}, 12);
inline constexpr Marker kPlayerName = Ink("Social: the player's line", {0.0176, 0.205, 0.44, 0.25}, 120);
// The tree stands whole between the tab bar and the caption's band, the camera level with its
// lower crown: its trunk brown from the grass mound at its foot, bent right by the zone along +x
// (above the foot the sky, the trunk's upper part right of it), its crown of separate leaf
// clusters, each its own green, and the sky between the mound and the caption's dark band.
// The tree's sway follows the game's time and its gusts the time since the scene loaded, which
// start-ups of different lengths set apart: the trunk is found by the share of its colour in
// regions that hold it in every phase of the sway (not by a mean over a narrow one).
inline constexpr Marker kTreeFoot = Share("Wind: the trunk's foot", {0.435, 0.66, 0.485, 0.70}, {77, 52, 31}, 30, 0.30);
// The mound's grass takes the real-time GI's bounce: settled it read 79 114 48 to 80 115 48 in
// the client's own captures at Medium and Low, 99 131 68 and 111 141 80 in the window's (0.85 to
// 1.14 of this colour). Captured just after the GI's solve restarted, the wait removed, it read
// 79 114 48 as settled. Refused: 79 95 43 (0.76), from a capture with the GI settled and the
// camera shaking (the actor's hit), the tree moved down over the box, a third of it the trunk's
// 79 53 32 (red unchanged), once put down to an unsettled GI; 79 100 44 from another such.
inline constexpr Marker kTreeMound = Shade("Wind: the grass mound at the foot", {0.43, 0.725, 0.49, 0.74}, {95, 128, 64}, 14, 0.8, 1.3);
inline constexpr Marker kTreeBent = Share("Wind: the trunk's upper part, bent right of its foot", {0.47, 0.41, 0.52, 0.43}, {79, 53, 32}, 30, 0.20);
inline constexpr Marker kTreeAboveFoot = Lit("Wind: the sky above the foot, the trunk bent away", {0.445, 0.41, 0.46, 0.43}, 200);
inline constexpr Marker kTreeCrown = Colour("Wind: the crown's middle cluster", {0.48, 0.24, 0.52, 0.29}, {22, 66, 25}, 25);
inline constexpr Marker kTreeCrownLeft = Colour("Wind: the crown's left cluster", {0.38, 0.35, 0.42, 0.40}, {23, 67, 26}, 25);
inline constexpr Marker kTreeCrownRight = Colour("Wind: the crown's right cluster", {0.57, 0.32, 0.61, 0.37}, {26, 77, 30}, 25);
inline constexpr Marker kTreeClear = Lit("Wind: the sky between the mound and the caption", {0.3, 0.77, 0.7, 0.80}, 200);
inline constexpr Marker kWindCaptionBand = Dark("Wind: the caption's dark band", {0.5, 0.88, 0.95, 0.93}, 90);
// The terrain's grass in front of the camera and the rock the alphamap paints on the hills' high
// crest beyond the valley (grey-brown: red and blue some 55 above the grass's).
inline constexpr Marker kTerrainGrass = Colour("Terrain: the grass in front", {0.30, 0.80, 0.45, 0.90}, {75, 132, 51}, 30);
inline constexpr Marker kTerrainRock = Colour("Terrain: the rock on the far crest", {0.85, 0.385, 0.95, 0.40}, {131, 118, 104}, 25);
// On the World screen the terrain's valley shows in the lower left corner, beside the ground
// (drawn by the terrain's own shader, the same at every quality level).
// The one-line caption's dark band along the page's top, above the pictures (its text in it).
inline constexpr Marker kWorldCaptionBand = Dark("World: the caption's dark band", {0.02, 0.105, 0.98, 0.15}, 90);
inline constexpr Marker kWorldTerrain = Colour("World: the terrain's grass in the lower left corner", {0.02, 0.86, 0.14, 0.96}, {72, 128, 47}, 30);
// The video screen's ground above the caption's dark band, and the band itself (light text on
// it).
inline constexpr Marker kGroundAboveCaption = Colour("the ground above the caption", {0.42, 0.73, 0.47, 0.765}, {51, 159, 112}, 40);
inline constexpr Marker kCaptionBand = Dark("the caption's dark band", {0.02, 0.95, 0.98, 0.985}, 90);
// The red quarter of the picture left of the video screen (drawn unlit).
inline constexpr Marker kVideoPicture = Colour("Video: the red quarter of the picture left of the screen", {0.265, 0.135, 0.305, 0.205}, {220, 40, 40}, 30);
// The video panel's band above the picture: transparent black in its render texture.
inline constexpr Marker kVideoBand = Dark("Video: the panel's band above the picture", {0.16, 0.15, 0.21, 0.168}, 40);
// The rig camera's view of the ground around the actor (a mean of 55 to 80, by where the actor
// stands). The World screen shows the terrain's grass in the same corner (some 90), too close to
// tell apart by brightness, so World does not list it as absent.
inline constexpr Marker kRigView = Dark("Effects: the rig camera's view", {0.6, 0.55, 0.97, 0.93}, 130);
// The same view drawn through its post effects (saturation, vignette, bloom all on): the picture,
// a mean of some 50 under the vignette, not a black window.
// The lamp moved over the display cube with its point-light shadows: the plane in front darker
// where the objects around the cube shadow it from the lamp (without the cube map the lamp
// lights it to some 77 238 165), and lit by the lamp beside that shadow. Found by its shade: the
// shadowed plane reads 51 157 111 to 51 159 112 at ease at Medium and Low, 43 133 92 in a fresh
// run at load 80 and 46 141 98 beside a full build with the GI settled 80 frames before the
// capture (0.83 and 0.88: the timed effect's bursts beside the plane replay on the real clock,
// so its dimming is not the GI's alone); the unshadowed plane is half again as bright and is
// refused.
inline constexpr Marker kLampShadow = Shade("Effects: the lamp's point-light shadow on the plane", {0.337, 0.933, 0.487, 0.987}, {51, 159, 112}, 14, 0.6, 1.25);
inline constexpr Marker kLampLit = Colour("Effects: the plane lit by the lamp beside its shadow", {0.48, 0.707, 0.57, 0.747}, {106, 196, 148}, 25);
inline constexpr Marker kRigViewLit = Lit("Effects: the rig camera's view through its post effects", {0.6, 0.55, 0.97, 0.93}, 20);
// The GI corner seen from above the floor's near edge: the red floor down to the caption, and
// the white panel above it up to the tab bar, warmed by the floor's bounce (red over blue by
// about 10; a neutral grey of the same brightness falls outside the tolerance).
inline constexpr Marker kGIFloor = Colour("GI: the red floor", {0.40, 0.70, 0.60, 0.80}, {76, 11, 8}, 25);
inline constexpr Marker kGIPanel = Colour("GI: the white panel tinted by the bounce", {0.55, 0.30, 0.62, 0.45}, {107, 103, 97}, 4);
inline constexpr Marker kGIPanelTop = Colour("GI: the panel's top under the tab bar", {0.40, 0.17, 0.60, 0.21}, {87, 84, 80}, 20);
// The lens flare's glare, near white, left of the middle over the 3D scene; the Video and Movie
// screens draw the scene without it (their pictures and screens under it).
inline constexpr Marker kFlareGlare = Colour("the lens flare's glare", {0.36, 0.25, 0.42, 0.35}, {252, 252, 240}, 12);
// The movie screen right of the pictures: one of the movie's colours (which one depends on the
// platform player's own clock), darker than the sky behind it.
inline constexpr Marker kMovieScreen = Ink("Movie: the movie screen", {0.77, 0.18, 0.87, 0.28}, 205);
} // namespace showcase

// Where a phone-sized window's fitted view shows the default window's markers (the main camera
// frames the default window's view at the phone's shape, and the pages are fitted with it).
namespace phone
{
// A default window's marker where the fitted view shows it in a 320 x 480 window: the default
// window's picture across the whole width and 0.375 of the height (its 9/16 over the window's
// 2/3), about the window's middle.
constexpr Marker Portrait(Marker m)
{
    constexpr double k = 9.0 / 16.0 * 320.0 / 480.0;
    m.box.y0 = 0.5 + (m.box.y0 - 0.5) * k;
    m.box.y1 = 0.5 + (m.box.y1 - 0.5) * k;
    return m;
}

// In a 480 x 320 window the tab bar takes two rows: the default window's picture below its one
// row (13/16 of its height) fills the window below the two (21/32 of it), so it is scaled by 21/26
// about the window's middle, 16/9 as wide as high in a window 3/2 as wide. The pages are scaled
// alike from the window's left edge, the UI screen's panels from its right edge.
constexpr double kLandscapeY = 21.0 / 26.0, kLandscapeX = kLandscapeY * (16.0 / 9.0) / (3.0 / 2.0);
enum class From
{
    kMiddle,
    kLeft,
    kRight
};
constexpr Marker Landscape(Marker m, From from = From::kMiddle)
{
    const double origin = from == From::kMiddle ? 0.5 : from == From::kLeft ? 0.0 : 1.0;
    m.box.x0 = origin + (m.box.x0 - origin) * kLandscapeX;
    m.box.x1 = origin + (m.box.x1 - origin) * kLandscapeX;
    m.box.y0 = 0.5 + (m.box.y0 - 0.5) * kLandscapeY;
    m.box.y1 = 0.5 + (m.box.y1 - 0.5) * kLandscapeY;
    return m;
}
} // namespace phone
} // namespace samplemarkers


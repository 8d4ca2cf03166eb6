#pragma once
// The game's fixed names: read by the game code (bootstrap, extraction, asset manager, script
// loader) and written by the sample-project generator. One place, so both always agree.
#include "framework/bundles/BundleNames.h"
namespace gamenames
{
// First-launch extraction: the destination sub-folder of the persistent data folder, the
// manifest in the streaming assets, the marker in the destination, the text removed from
// manifest paths and zip entry names, and the separator used when making folders.
constexpr const char kExtractionSubFolder[] = "res";
constexpr const char kExtractionManifest[] = "extract_manifest.txt";
constexpr const char kExtractionMarker[] = "extract_done.txt";
constexpr const char kExtractionStrippedText[] = "package/";
constexpr const char kExtractionPathSeparator[] = "/";
// The extraction's loading view: the parent object found by name, its root, background and
// text objects, the background picture in the streaming assets (read through the raw image URL
// loader) and the text's font, an asset of a bundle file there.
constexpr const char kExtractionViewParent[] = "Canvas";
constexpr const char kExtractionViewRoot[] = "ExtractionView";
constexpr const char kExtractionViewBackground[] = "Background";
constexpr const char kExtractionViewText[] = "Progress";
constexpr const char kExtractionBackgroundFile[] = "loading_background.png";
constexpr const char kExtractionFontBundle[] = "loading_font.bundle";
constexpr const char kExtractionFontAsset[] = "SampleSans";

// The companion object the bootstrap instantiates when none of this name exists, and the
// suffix removed from the copy's name.
constexpr const char kCompanionObjectName[] = "GameServices";
constexpr const char kCompanionSuffix[] = "(Clone)";
// The bootstrap's class and its serialized field naming the companion prefab.
constexpr const char kGameAssembly[] = "VelmoraGame.dll";
// The framework's script classes (its scheduler among them).
constexpr const char kFrameworkAssembly[] = "VelmoraRuntime.dll";
// The Lua bridge's classes (its per-frame looper among them).
constexpr const char kLuaAssembly[] = "VelmoraLua.dll";
constexpr const char kGameNamespace[] = "Velmora.Game";
constexpr const char kBootstrapClass[] = "GameBootstrap";
constexpr const char kBootstrapCompanionField[] = "companionPrefab";
// The first scene's root object.
constexpr const char kRootObjectName[] = "Bootstrap";
// The first scene's sound: the looping tone's game object and the holder of the chime clip
// that the main script plays as a one-shot.
constexpr const char kSampleSpeakerObjectName[] = "Sample Speaker";
constexpr const char kSampleChimeObjectName[] = "Sample Chime";
// The bundle of the sample's audio items and its item (two bell tones picked in sequence),
// played by the main script through the framework's audio service by bundle and asset name.
constexpr const char kAudioItemBundle[] = "sampleaudioitems";
constexpr const char kAudioItemName[] = "SampleBells";
constexpr const char kAudioItemAssetPath[] = "assets/audio/samplebells.data";
// The looping low bell the sample's ambiance component plays from the same bundle.
constexpr const char kAmbianceItemName[] = "SampleAmbiance";
constexpr const char kAmbianceItemAssetPath[] = "assets/audio/sampleambiance.data";
// The first scene's particle effect, which the main script plays, pauses and stops.
constexpr const char kSampleSparksObjectName[] = "Sample Sparks";
constexpr const char kSampleEmbersObjectName[] = "Sample Embers";
// Mesh particles: small copies of the sample cube drifting up beside the sparks.
constexpr const char kSampleCubesObjectName[] = "Sample Tumbling Cubes";
constexpr const char kSampleCometObjectName[] = "Sample Comet";
constexpr const char kSampleLegacyPuffsObjectName[] = "Sample Legacy Puffs";

// The height fog's shader interface: the global colour and parameter vector (density, start
// height, end height) the game's fog controller publishes, and its global keyword; the sample's
// world shader reads them.
constexpr const char kVerticalFogColorName[] = "_VerticalFogColor";
constexpr const char kVerticalFogParamsName[] = "_VerticalFogParams";
constexpr const char kVerticalFogKeyword[] = "VERTICAL_FOG_ON";

// The game's layers (the project's layer table): walkable ground, clickable objects, the
// highlighted actor's body, the debug-controlled avatar, fog zones and the raised walkable
// surface, at their user-layer indices in the sample.
constexpr const char kGroundLayerName[] = "Ground";
constexpr const char kClickableLayerName[] = "Clickable";
constexpr const char kHighlightLayerName[] = "Highlight";
constexpr const char kPlayerLayerName[] = "Player";
constexpr const char kZoneLayerName[] = "Zone";
constexpr const char kUpperGroundLayerName[] = "UpperGround";
constexpr int kGroundLayerIndex = 11;
constexpr int kClickableLayerIndex = 12;
constexpr int kHighlightLayerIndex = 13;
constexpr int kPlayerLayerIndex = 14;
constexpr int kZoneLayerIndex = 15;
constexpr int kUpperGroundLayerIndex = 16;

// Bundles: the folder in the streaming assets (also the manifest bundle's name), the
// separator between a bundle's name and its hash text, the manifest asset, the start-up
// bundle and the bundle path resolver's and asset manager's files.
// The framework's own names are its own (framework/bundles/BundleNames.h); these forward to them.
using bundlenames::kBundleFolder;
using bundlenames::kBundleHashSeparator;
using bundlenames::kManifestAssetName;
constexpr const char kStartupBundle[] = "startup";
constexpr const char kStartupAssetPath[] = "assets/startup/version.txt";
using bundlenames::kPackageListFile;
using bundlenames::kLocalBundleSubFolder;
using bundlenames::kLocalIndexFile;
using bundlenames::kStreamingIndexFile;
using bundlenames::kAliasFile;
using bundlenames::kAliasPrefix;

// Scripts: the main script's name (as DoFile gets it), the script bundles' name prefix and
// the index bundle with its text asset (the loader's own constants, repeated here).
constexpr const char kMainScript[] = "Main";
constexpr const char kScriptBundlePrefix[] = "luascripts";
constexpr const char kScriptIndexBundle[] = "luascripts_index";
constexpr const char kScriptIndexAsset[] = "assets/luascripts/index.txt";
constexpr const char kScriptFolderPrefix[] = "assets/luascripts/";
constexpr const char kScriptSuffix[] = ".lua";
constexpr const char kScriptAssetSuffix[] = ".bytes";

// The crash service's application identifier (the crash-reporting client's initialisation).
constexpr const char kCrashServiceAppId[] = "velmora-game";

// The six globals the bootstrap keeps (the start-up script already owns Update, LateUpdate
// and FixedUpdate).
constexpr const char kUpdateFunction[] = "OnGameUpdate";
constexpr const char kRestartFunction[] = "OnGameRestart";
constexpr const char kPauseFunction[] = "OnGamePause";
constexpr const char kFocusFunction[] = "OnGameFocus";
constexpr const char kCommandFunction[] = "OnConsoleCommand";
constexpr const char kMemoryFunction[] = "OnMemoryRelease";
// The global the frame statistics overlay calls for the scripts' memory count (in thousands).
constexpr const char kScriptMemoryFunction[] = "GetScriptMemoryCount";
// The three global logging functions the bootstrap installs (log, warning and error level).
constexpr const char kLogFunction[] = "log";
constexpr const char kWarningFunction[] = "logWarning";
constexpr const char kErrorFunction[] = "logError";
} // namespace gamenames

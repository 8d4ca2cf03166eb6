#include "tools/sample/SampleVideo.h"

#include <sys/stat.h>
#include "engine/audio/AudioSource.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/video/player/VideoClip.h"
#include "engine/video/player/VideoManager.h"
#include "engine/video/player/VideoPlayer.h"
#include "tools/sample/SampleWebmClips.h"
#include "tools/content/SerializedFileWriter.h"
#include "tools/sample/SampleContent.h"
#include "tools/sample/SampleDisplayCube.h"
#include "tools/sample/SamplePicture.h"
#include "tools/sample/SampleShaders.h"
#include "tools/sample/SampleMovieWriter.h"

namespace samplevideo_detail
{
webmtest::ClipOptions ClipOptions()
{
    webmtest::ClipOptions options;
    options.width = samplecontent::kSampleVideoWidth;
    options.height = samplecontent::kSampleVideoHeight;
    options.fps = samplecontent::kSampleVideoFrameRate;
    options.frames = samplecontent::kSampleVideoFrames;
    // One stereo Vorbis tone, heard through the screen's audio source.
    options.audio = {webmtest::AudioKind::kVorbis};
    options.audioRate = samplecontent::kSampleVideoAudioRate;
    options.audioChannels = 2;
    return options;
}
} // namespace samplevideo_detail

namespace samplecontent
{
bool WriteSampleVideoResource(const std::string& dataFolder)
{
    std::vector<uint8_t> resource = webmtest::MakeClip(samplevideo_detail::ClipOptions());
    // The MP4 movie for the platform player, as a file of its own and as a region after the clip.
    const std::vector<uint8_t> movie = samplemovie::MakeMovie(samplemovie::MovieOptions());
    if (resource.empty() || movie.empty())
        return false;
    resource.insert(resource.end(), movie.begin(), movie.end());
    return webmtest::WriteFile(dataFolder + "/" + kSampleVideoResourceFile, resource) &&
           samplemovie::WriteMovieFile(dataFolder + "/" + kSampleMovieFile, movie);
}

bool AddSampleVideo(MadeObjects& level, SerializedFileWriter& writer)
{
    // The classes are the video module's (its start-up registration sets their factories).
    (void)&RegisterVideoClasses;
    if (TypeStorage::VideoClip.GetFactory() == nullptr || TypeStorage::VideoPlayer.GetFactory() == nullptr)
        return true;
    VideoClip* clip = static_cast<VideoClip*>(level.Make(&TypeStorage::VideoClip, kSampleVideoClipLocalID));
    if (clip == nullptr)
        return false;
    clip->SetName("bars");
    clip->m_OriginalPath = "bars.webm";
    clip->m_Width = clip->m_ProxyWidth = kSampleVideoWidth;
    clip->m_Height = clip->m_ProxyHeight = kSampleVideoHeight;
    clip->m_FrameRate = kSampleVideoFrameRate;
    clip->m_FrameCount = kSampleVideoFrames;
    clip->m_Format = 4;
    clip->m_AudioChannelCount.push_back(2);
    clip->m_AudioSampleRate.push_back(uint32_t(kSampleVideoAudioRate));
    clip->m_AudioLanguage.push_back(core::string("eng"));
    // Beside the scene file, as the audio clips' data.
    clip->m_ExternalResources.source = kSampleVideoResourceFile;
    // The clip is the resource's first region (the movie follows it).
    clip->m_ExternalResources.offset = 0;
    clip->m_ExternalResources.size = webmtest::MakeClip(samplevideo_detail::ClipOptions()).size();
    writer.AddObject(kSampleVideoClipLocalID, *clip);

    const MeshObject screen = AddMeshObject(level, writer, kSampleVideoScreenLocalID, kSampleVideoScreenName,
                                            kSamplePictureFile, kSamplePictureMeshLocalID, kSamplePictureFile,
                                            kSamplePictureMaterialLocalID);
    VideoPlayer* player = static_cast<VideoPlayer*>(level.Make(&TypeStorage::VideoPlayer, kSampleVideoPlayerLocalID));
    if (screen.renderer == nullptr || player == nullptr)
        return false;
    // Between the two pictures, the video's aspect.
    screen.transform->SetLocalPosition(Vector3f(0.0f, kSamplePictureY, kSamplePictureZ));
    const float height = kSamplePictureSide;
    const float width = height * float(kSampleVideoWidth) / float(kSampleVideoHeight);
    screen.transform->SetLocalScale(Vector3f(width / kSamplePictureSide * 0.75f, 0.75f, 1.0f));
    screen.renderer->SetShadowCastingBits(0);
    screen.renderer->SetReceiveShadows(false);
    player->ResetToDefaults();
    player->m_VideoClip = PPtr<VideoClip>(clip);
    player->m_RenderMode = VideoPlayer::kMaterialOverride;
    player->m_TargetMaterialRenderer = PPtr<Renderer>(screen.renderer);
    player->m_TargetMaterialProperty = -1;
    FastPropertyName::Init(player->m_TargetMaterialProperty, "_MainTex");
    player->m_Looping = true;
    // The clip's tone through an audio source on the screen, quiet and heard in 2D.
    AudioSource* source = static_cast<AudioSource*>(level.Make(&TypeStorage::AudioSource, kSampleVideoAudioSourceLocalID));
    if (source == nullptr)
        return false;
    source->m_PlayOnAwake = false;
    source->m_Volume = 0.25f;
    screen.transform->GetGameObject().AddComponentInternal(source);
    player->m_AudioOutputMode = 1;
    player->m_TargetAudioSources.clear();
    player->m_TargetAudioSources.push_back(PPtr<AudioSource>(source));
    player->CheckConsistency();
    screen.transform->GetGameObject().AddComponentInternal(player);
    // Written in the order of their local ids.
    writer.AddObject(kSampleVideoPlayerLocalID, *player);
    writer.AddObject(kSampleVideoAudioSourceLocalID, *source);
    return AddSampleVideoPanel(level, writer, *clip);
}

bool AddSampleVideoPanel(MadeObjects& level, SerializedFileWriter& writer, VideoClip& clip)
{
    PersistentManager& pm = GetPersistentManager();
    RenderTexture* target =
        static_cast<RenderTexture*>(level.Make(&TypeStorage::RenderTexture, kSampleVideoPanelTextureLocalID));
    Material* material = static_cast<Material*>(level.Make(&TypeStorage::Material, kSampleVideoPanelMaterialLocalID));
    if (target == nullptr || material == nullptr)
        return false;
    target->SetName("Video Panel Texture");
    target->SetWidth(kSampleVideoPanelSize);
    target->SetHeight(kSampleVideoPanelSize);
    writer.AddObject(kSampleVideoPanelTextureLocalID, *target);
    material->SetName("Video Panel");
    QuarnTexEnv env;
    env.m_Texture = PPtr<Texture>(target);
    material->GetSavedProperties().InsertTexEnv(FastPropertyName::FromName("_MainTex"), env);
    material->GetSavedProperties().InsertColor(FastPropertyName::FromName("_Color"), Vector4f(1, 1, 1, 1));
    material->SetShaderReference(pm.GetInstanceIDFromPathAndLocalID(kSampleShadersFile, kSampleUnlitTextureLocalID));
    writer.AddObject(kSampleVideoPanelMaterialLocalID, *material);

    // The square display above the screen shows the render texture.
    const MeshObject display = AddMeshObject(level, writer, kSampleVideoPanelLocalID, kSampleVideoPanelName,
                                             kSamplePictureFile, kSamplePictureMeshLocalID, level.Stream().c_str(),
                                             kSampleVideoPanelMaterialLocalID);
    VideoPlayer* player =
        static_cast<VideoPlayer*>(level.Make(&TypeStorage::VideoPlayer, kSampleVideoPanelPlayerLocalID));
    if (display.renderer == nullptr || player == nullptr)
        return false;
    display.transform->SetLocalPosition(Vector3f(-kSamplePictureX - kSamplePictureSide * 1.1f, kSamplePictureY, kSamplePictureZ));
    display.transform->SetLocalScale(Vector3f(0.75f, 0.75f, 1.0f));
    display.renderer->SetShadowCastingBits(0);
    display.renderer->SetReceiveShadows(false);
    // A 160 x 96 clip in a 256 x 256 texture: drawn fitted to the width, transparent black above
    // and below.
    player->ResetToDefaults();
    player->m_VideoClip = PPtr<VideoClip>(&clip);
    player->m_RenderMode = VideoPlayer::kRenderTexture;
    player->m_TargetTexture = PPtr<RenderTexture>(target);
    player->m_AspectRatio = VideoPlayer::kFitHorizontally;
    player->m_Looping = true;
    player->m_AudioOutputMode = 0;
    player->CheckConsistency();
    display.transform->GetGameObject().AddComponentInternal(player);
    writer.AddObject(kSampleVideoPanelPlayerLocalID, *player);
    return true;
}
} // namespace samplecontent

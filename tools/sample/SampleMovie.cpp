#include "tools/sample/SampleMovie.h"

#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/video/player/VideoClip.h"
#include "engine/video/player/VideoManager.h"
#include "engine/video/player/VideoPlayer.h"
#include "tools/content/SerializedFileWriter.h"
#include "tools/sample/SampleContent.h"
#include "tools/sample/SampleDisplayCube.h"
#include "tools/sample/SampleMovieWriter.h"
#include "tools/sample/SamplePicture.h"
#include "tools/sample/SampleVideo.h"

namespace samplecontent
{
bool AddSampleMovie(MadeObjects& level, SerializedFileWriter& writer)
{
    (void)&RegisterVideoClasses;
    if (TypeStorage::VideoClip.GetFactory() == nullptr || TypeStorage::VideoPlayer.GetFactory() == nullptr)
        return true;
    VideoClip* clip = static_cast<VideoClip*>(level.Make(&TypeStorage::VideoClip, kSampleMovieClipLocalID));
    if (clip == nullptr)
        return false;
    const samplemovie::MovieOptions options;
    clip->SetName("samplemovie");
    clip->m_OriginalPath = kSampleMovieFile;
    clip->m_Width = clip->m_ProxyWidth = uint32_t(options.width);
    clip->m_Height = clip->m_ProxyHeight = uint32_t(options.height);
    clip->m_FrameRate = kSampleMovieFrameRate;
    clip->m_FrameCount = kSampleMovieFrames;
    // The platform media player's format.
    clip->m_Format = 0;
    // The whole movie file beside the scene (WriteSampleVideoResource writes it).
    clip->m_ExternalResources.source = kSampleMovieFile;
    clip->m_ExternalResources.offset = 0;
    clip->m_ExternalResources.size = samplemovie::MakeMovie(options).size();
    writer.AddObject(kSampleMovieClipLocalID, *clip);

    const MeshObject screen =
        AddMeshObject(level, writer, kSampleMovieScreenLocalID, kSampleMovieScreenName, kSamplePictureFile,
                      kSamplePictureMeshLocalID, kSamplePictureFile, kSamplePictureMaterialLocalID);
    VideoPlayer* player = static_cast<VideoPlayer*>(level.Make(&TypeStorage::VideoPlayer, kSampleMoviePlayerLocalID));
    if (screen.renderer == nullptr || player == nullptr)
        return false;
    // Right of the right picture, mirroring the video panel on the left, at the movie's aspect.
    screen.transform->SetLocalPosition(
        Vector3f(kSamplePictureX + kSamplePictureSide * 1.1f, kSamplePictureY, kSamplePictureZ));
    screen.transform->SetLocalScale(Vector3f(float(options.width) / float(options.height) * 0.75f, 0.75f, 1.0f));
    screen.renderer->SetShadowCastingBits(0);
    screen.renderer->SetReceiveShadows(false);
    player->ResetToDefaults();
    player->m_VideoClip = PPtr<VideoClip>(clip);
    player->m_RenderMode = VideoPlayer::kMaterialOverride;
    player->m_TargetMaterialRenderer = PPtr<Renderer>(screen.renderer);
    player->m_TargetMaterialProperty = -1;
    FastPropertyName::Init(player->m_TargetMaterialProperty, "_MainTex");
    player->m_Looping = true;
    player->m_AudioOutputMode = 0;
    player->CheckConsistency();
    screen.transform->GetGameObject().AddComponentInternal(player);
    writer.AddObject(kSampleMoviePlayerLocalID, *player);
    return true;
}
} // namespace samplecontent

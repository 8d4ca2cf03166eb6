#include "tools/sample/SampleVideo.h"

#include <sys/stat.h>
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/video/player/VideoClip.h"
#include "engine/video/player/VideoManager.h"
#include "engine/video/player/VideoPlayer.h"
#include "tests/engine/video/vp8/WebmTestClips.h"
#include "tools/content/SerializedFileWriter.h"
#include "tools/sample/SampleContent.h"
#include "tools/sample/SampleDisplayCube.h"
#include "tools/sample/SamplePicture.h"

namespace samplevideo_detail
{
webmtest::ClipOptions ClipOptions()
{
    webmtest::ClipOptions options;
    options.width = samplecontent::kSampleVideoWidth;
    options.height = samplecontent::kSampleVideoHeight;
    options.fps = samplecontent::kSampleVideoFrameRate;
    options.frames = samplecontent::kSampleVideoFrames;
    return options;
}
} // namespace samplevideo_detail

namespace samplecontent
{
bool WriteSampleVideoResource(const std::string& dataFolder)
{
    const std::vector<uint8_t> clip = webmtest::MakeClip(samplevideo_detail::ClipOptions());
    return !clip.empty() && webmtest::WriteFile(dataFolder + "/" + kSampleVideoResourceFile, clip);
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
    // Beside the scene file, as the audio clips' data.
    clip->m_ExternalResources.source = kSampleVideoResourceFile;
    clip->m_ExternalResources.offset = 0;
    clip->m_ExternalResources.size = 0;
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
    player->m_AudioOutputMode = 0;
    player->CheckConsistency();
    screen.transform->GetGameObject().AddComponentInternal(player);
    writer.AddObject(kSampleVideoPlayerLocalID, *player);
    return true;
}
} // namespace samplecontent

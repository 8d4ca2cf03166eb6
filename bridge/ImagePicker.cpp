#include "bridge/ImagePicker.h"

#include "bridge/AudioService.h"
#include "bridge/DialogManager.h"
#include "bridge/VelmoraIOS.h"
#include "bridge/ViewControllerFinder.h"
#include "platform/pal/FileUtil.h"
#include "platform/pal/Image.h"
#include "platform/pal/ImageCodecs.h"
#include "platform/pal/PalLog.h"
#include "platform/pal/Presentation.h"

#include <vector>

namespace velmoraios
{
ImagePicker& ImagePicker::instance()
{
    static ImagePicker* picker = new ImagePicker();
    return *picker;
}

void ImagePicker::Present(const std::shared_ptr<pal::ImagePickerController>& picker)
{
    pal::ViewController* top = ViewControllerFinder::findActivityViewController();
    if (!top)
        return;
    G_UIAPP_CONTROLLER_PORTRAIT = 1;
    // Set before presenting: a backend may answer at once.
    m_IsPicking = true;
    if (!pal::PresentModally(*top, picker, true) && !picker->Answered())
        m_IsPicking = false;
}

void ImagePicker::pickFromCamera(int, int, Completion completion)
{
    if (m_IsPicking || DialogManager::endedForExit())
        return;
    if (!pal::ImagePickerController::IsSourceTypeAvailable(pal::ImagePickerSourceType::kCamera))
        return;
    m_Completion = std::move(completion);
    std::shared_ptr<pal::ImagePickerController> picker = pal::ImagePickerController::Make();
    picker->SetSourceType(pal::ImagePickerSourceType::kCamera);
    picker->SetShowsCameraControls(true);
    picker->SetCameraDevice(pal::ImagePickerController::IsCameraDeviceAvailable(pal::ImagePickerCameraDevice::kFront)
                                ? pal::ImagePickerCameraDevice::kFront
                                : pal::ImagePickerCameraDevice::kRear);
    picker->SetMediaTypes({pal::kMediaTypeImage});
    picker->SetAllowsEditing(true);
    picker->SetDelegate(this);
    Present(picker);
}

void ImagePicker::pickFromPhoto(int, int, Completion completion)
{
    if (m_IsPicking || DialogManager::endedForExit())
        return;
    if (!pal::ImagePickerController::IsSourceTypeAvailable(pal::ImagePickerSourceType::kPhotoLibrary))
        return;
    m_Completion = std::move(completion);
    std::shared_ptr<pal::ImagePickerController> picker = pal::ImagePickerController::Make();
    picker->SetSourceType(pal::ImagePickerSourceType::kPhotoLibrary);
    picker->SetAllowsEditing(true);
    picker->SetDelegate(this);
    Present(picker);
}

bool ImagePicker::saveImage(const pal::Image& image, const std::string& path, int size, double quality)
{
    std::shared_ptr<pal::Image> drawn = pal::StretchImage(image, size, size);
    std::vector<uint8_t> jpeg;
    if (!drawn || !pal::EncodeJPEG(drawn->Pixels().data(), size, size, quality, &jpeg))
        return false;
    return pal::WriteFileAtomically(path, jpeg.data(), jpeg.size(), 0600);
}

void ImagePicker::DidFinishPickingMedia(pal::ImagePickerController& picker, const pal::PickedMediaInfo& info)
{
    m_IsPicking = false;
    if (info.mediaType == pal::kMediaTypeImage && picker.AllowsEditing())
    {
        std::string folder = TemporaryFolder();
        std::string bigPath = folder + "avatar_big.jpg";
        std::string smallPath = folder + "avatar_small.jpg";
        // A picture that could not be decoded, or a file that could not be written, is a failed
        // save: the client hears two empty texts rather than paths to missing files.
        bool saved = !folder.empty() && info.editedImage && saveImage(*info.editedImage, bigPath, 256, 0.8) &&
                     saveImage(*info.editedImage, smallPath, 64, 1.0);
        if (!saved)
            pal::Log(pal::LogLevel::kWarning, "ImagePicker: the picked picture could not be saved");
        Completion completion = m_Completion;
        if (completion)
        {
            if (saved)
                completion(bigPath, smallPath);
            else
                completion(std::string(), std::string());
        }
    }
    pal::DismissPresented(picker, true);
}

void ImagePicker::DidCancel(pal::ImagePickerController& picker)
{
    m_IsPicking = false;
    G_UIAPP_CONTROLLER_PORTRAIT = 0;
    pal::DismissPresented(picker, true);
}

void ImagePicker::dismissViewController(pal::ViewController& controller)
{
    G_UIAPP_CONTROLLER_PORTRAIT = 0;
    pal::DismissPresented(controller, true);
}
} // namespace velmoraios

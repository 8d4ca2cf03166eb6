#pragma once
// The image picker: a view controller that, once presented (Presentation.h), is handed to the
// picker service, which answers with a picked picture or a cancel on the main thread. The
// Linux service picks from the photo library with `zenity --file-selection` (started as a
// tied child, TiedChild.h: no shell, and it goes with the client) when zenity is installed and
// a display is there; the camera is never available. The picked file is decoded (PNG or JPEG, ImageCodecs.h); the edited image is its
// centred square, the platform's default edit. Main thread only, but for availability checks.
#include "platform/pal/View.h"

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pal
{
class Image;

enum class ImagePickerSourceType
{
    kPhotoLibrary,
    kCamera,
    kSavedPhotosAlbum,
};

enum class ImagePickerCameraDevice
{
    kRear,
    kFront,
};

extern const char* const kMediaTypeImage; // "public.image"

// What a finished pick carries. A picture that could not be decoded leaves both images null.
struct PickedMediaInfo
{
    std::string mediaType;
    std::shared_ptr<Image> originalImage;
    std::shared_ptr<Image> editedImage; // null unless editing is allowed
};
// Decodes the picked file (any thread).
PickedMediaInfo MakePickedMediaInfo(const std::string& path, bool allowsEditing);

class ImagePickerController;

class ImagePickerDelegate
{
public:
    virtual ~ImagePickerDelegate() = default;
    virtual void DidFinishPickingMedia(ImagePickerController& picker, const PickedMediaInfo& info) = 0;
    virtual void DidCancel(ImagePickerController& picker) = 0;
};

class ImagePickerController : public ViewController, public std::enable_shared_from_this<ImagePickerController>
{
public:
    static std::shared_ptr<ImagePickerController> Make();
    static bool IsSourceTypeAvailable(ImagePickerSourceType source);
    static bool IsCameraDeviceAvailable(ImagePickerCameraDevice device);

    ImagePickerSourceType SourceType() const { return m_Source; }
    void SetSourceType(ImagePickerSourceType source) { m_Source = source; }
    const std::vector<std::string>& MediaTypes() const { return m_MediaTypes; }
    void SetMediaTypes(std::vector<std::string> types) { m_MediaTypes = std::move(types); }
    bool AllowsEditing() const { return m_AllowsEditing; }
    void SetAllowsEditing(bool on) { m_AllowsEditing = on; }
    bool ShowsCameraControls() const { return m_ShowsCameraControls; }
    void SetShowsCameraControls(bool on) { m_ShowsCameraControls = on; }
    ImagePickerCameraDevice CameraDevice() const { return m_CameraDevice; }
    void SetCameraDevice(ImagePickerCameraDevice device) { m_CameraDevice = device; }
    // Not owned.
    void SetDelegate(ImagePickerDelegate* delegate) { m_Delegate = delegate; }
    ImagePickerDelegate* Delegate() const { return m_Delegate; }

    // The service's answers (main thread); only the first one counts.
    void DeliverPicked(const PickedMediaInfo& info);
    void DeliverCancel();
    bool Answered() const { return m_Answered; }

    void ViewDidAppear(bool animated) override;

private:
    ImagePickerController() = default;

    ImagePickerSourceType m_Source = ImagePickerSourceType::kPhotoLibrary;
    std::vector<std::string> m_MediaTypes{kMediaTypeImage};
    bool m_AllowsEditing = false;
    bool m_ShowsCameraControls = true;
    ImagePickerCameraDevice m_CameraDevice = ImagePickerCameraDevice::kRear;
    ImagePickerDelegate* m_Delegate = nullptr;
    bool m_Answered = false;
};

class ImagePickerService
{
public:
    virtual ~ImagePickerService() = default;
    virtual bool IsSourceTypeAvailable(ImagePickerSourceType source) = 0;
    virtual bool IsCameraDeviceAvailable(ImagePickerCameraDevice device) = 0;
    // A picker appeared; the answer comes later on the main thread.
    virtual void Begin(std::shared_ptr<ImagePickerController> picker) = 0;
};

// The Linux service over zenity (another program of the same interface can stand in for it).
class ZenityImagePicker : public ImagePickerService
{
public:
    // A program name is looked up on PATH; a path containing '/' is taken as it is.
    explicit ZenityImagePicker(std::string program = "zenity");
    ~ZenityImagePicker() override;

    bool IsSourceTypeAvailable(ImagePickerSourceType source) override;
    bool IsCameraDeviceAvailable(ImagePickerCameraDevice) override { return false; }
    void Begin(std::shared_ptr<ImagePickerController> picker) override;
    // Waits for a running selection to end (tests).
    void Join();

    // The path the program printed, or empty when it was cancelled or failed (any thread).
    static std::string RunSelection(const std::string& program);

private:
    std::string m_Program;
    std::mutex m_Mutex;
    std::thread m_Worker;
};

ImagePickerService& GetImagePickerService();
// Null restores the zenity service. The caller keeps ownership.
void SetImagePickerService(ImagePickerService* service);
} // namespace pal

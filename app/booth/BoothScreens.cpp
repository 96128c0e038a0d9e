/*
 * Sets up the booth's tracking and builds its two screens in code. RegisterBoothScreens gives the
 * engine one builder for each screen, and each builder holds its own copy of the context. A
 * builder creates the visible widgets first, then a manager object that stays inactive while
 * pointers to those widgets are put into its components, and then activates that object. The
 * tracking object comes from CreateBoothTracking instead and stays when the screen changes. The
 * event target in the context may be null and is passed on unchecked to EmitEvent and the
 * components.
 */
#include "app/booth/BoothScreens.h"

#include <algorithm>
#include <filesystem>

#include "app/booth/Backdrop.h"
#include "app/booth/HandCursor.h"
#include "app/booth/PCLoginManager.h"
#include "app/booth/RecorderScreen.h"
#include "app/booth/SensorViewCamera.h"
#include "app/garments/ClothManager.h"
#include "app/host/AppEvents.h"
#include "app/host/ScreenParts.h"
#include "app/movies/MovieRecorder.h"
#include "app/ui/DialogueManager.h"
#include "app/ui/FitCanvasToScreen.h"
#include "app/ui/WidgetBuild.h"
#include "components/BackgroundImage.h"
#include "components/PortraitBackground.h"
#include "engine/Camera.h"
#include "engine/Engine.h"
#include "engine/SceneObject.h"
#include "engine/TextLabel.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Selectable.h"
#include "kinect/KinectManager.h"
#include "kinect/sensors/SensorDevices.h"
#include "kinect/sensors/k4a/Kinect4AzureInterface.h"

namespace orvane {
namespace {

const Color kPanel = kScreenPanelColor;

// A slider with a fill and a handle, its value shown in a label beside it.
Slider* AddSlider(Engine& engine, SceneObject* parent, const std::string& name, const std::string& caption,
                  Vector2 position, float minValue, float maxValue, float value, TextLabel*& valueLabel) {
  // Everything is placed relative to `position`: for {250, 170} the caption goes to x 120, the
  // slider to x 480 and the value label to x 770, all at y 170.
  AddWhiteLabel(engine, parent, name + "Caption", {0.0f, 0.0f}, {200.0f, 50.0f}, {position.x - 130.0f, position.y}, 30.0f,
             caption);
  SceneObject* o = AddWidget(engine, parent, name, {0.0f, 0.0f}, {420.0f, 24.0f}, position + Vector2{230.0f, 0.0f});
  AddFill(o, Color(0.75f, 0.75f, 0.75f, 1.0f));
  auto* slider = o->AddComponent<Slider>();
  SceneObject* fill = engine.CreateObject("Fill", o);
  slider->fillRect = fill->AddComponent<RectTransform>();
  slider->fillRect->StretchToParent();
  AddFill(fill, Color(0.2f, 0.45f, 0.8f, 1.0f));
  SceneObject* handle = AddWidget(engine, o, "Handle", {0.0f, 0.5f}, {32.0f, 48.0f}, {});
  AddFill(handle, Color(0.9f, 0.9f, 0.95f, 1.0f));
  slider->handleRect = handle->GetComponent<RectTransform>();
  // The range and the whole-number mode are set before SetValue, so the starting value meets the
  // slider's own limits and not the default ones.
  slider->minValue = minValue;
  slider->maxValue = maxValue;
  slider->wholeNumbers = true;
  slider->SetValue(value);
  // Created without text and handed back through the reference, so that the caller can pass it to
  // the component that shows the number.
  valueLabel = AddWhiteLabel(engine, parent, name + "Value", {0.0f, 0.0f}, {120.0f, 50.0f},
                          {position.x + 520.0f, position.y}, 30.0f);
  return slider;
}

// Lays out the start screen and hands its widgets to PCLoginManager. No click handler is attached
// here: PCLoginManager::Start does that, so a new button needs a field there as well as a widget
// here.
void BuildStartScreen(Engine& engine, const BoothContext& context) {
  AppEvents* events = context.events;
  SceneObject* canvas = AddFittedCanvas(engine, "Canvas");
  SceneObject* background = engine.CreateObject("Background", canvas);
  background->AddComponent<RectTransform>()->StretchToParent();
  AddFill(background, Color(0.12f, 0.15f, 0.2f, 1.0f));
  AddWhiteLabel(engine, canvas, "Title", {0.5f, 1.0f}, {1000.0f, 120.0f}, {0.0f, -160.0f}, 72.0f, "Virtual fitting room");

  SceneObject* loggedIn = AddWidget(engine, canvas, "LoggedIn", {0.5f, 1.0f}, {1000.0f, 80.0f}, {0.0f, -300.0f});
  AddWhiteLabel(engine, loggedIn, "OperatorCaption", {0.0f, 0.5f}, {300.0f, 80.0f}, {190.0f, 0.0f}, 36.0f, "Operator:");
  TextLabel* username = AddWhiteLabel(engine, loggedIn, "Operator", {0.0f, 0.5f}, {420.0f, 80.0f}, {570.0f, 0.0f}, 36.0f);
  username->alignment = TextAlignment::MiddleLeft;
  Button* logout = AddCaptionButton(engine, loggedIn, "LogoutButton", "Log out", {0.0f, 0.5f}, {200.0f, 70.0f},
                                    {890.0f, 0.0f}, 30.0f);
  // Hidden until an operator is logged in: OnReceivedEventId shows this group and Logout hides it
  // again.
  loggedIn->SetActive(false);

  TextLabel* status = AddWhiteLabel(engine, canvas, "StatusText", {0.5f, 1.0f}, {1000.0f, 80.0f}, {0.0f, -400.0f}, 34.0f);
  // Starts without text. OnUploadProgress writes the percentage here and EndUpload empties it.
  TextLabel* progress =
      AddWhiteLabel(engine, canvas, "UploadProgress", {0.5f, 0.0f}, {1000.0f, 80.0f}, {0.0f, 420.0f}, 34.0f);

  const Vector2 size{640.0f, 120.0f};
  Button* start = AddCaptionButton(engine, canvas, "NewVisitorButton", "New visitor", {0.5f, 0.5f}, size,
                                   {0.0f, 260.0f}, 44.0f);
  Button* resume = AddCaptionButton(engine, canvas, "ResumeButton", "Resume visitor", {0.5f, 0.5f}, size,
                                    {0.0f, 100.0f}, 44.0f);
  Button* upload = AddCaptionButton(engine, canvas, "UploadLastButton", "Upload last movie", {0.5f, 0.5f}, size,
                                    {0.0f, -60.0f}, 44.0f);
  // PCLoginManager::Start hides this button; after that it shows from the start of an upload in
  // UploadLastVideo until EndUpload.
  Button* cancel = AddCaptionButton(engine, canvas, "CancelUploadButton", "Cancel upload", {0.5f, 0.5f}, size,
                                    {0.0f, -220.0f}, 44.0f, Color(0.7f, 0.25f, 0.2f, 1.0f));

  // The dialogues are added before the manager is activated, because its Start may ask
  // DialogueManager::Instance() for the login dialogue at once and opens none when that is null.
  AddEventDialogues(engine, *canvas, events);

  SceneObject* managerObject = engine.CreateObject("StartScreen");
  // Inactive until all fields are filled. Start skips widgets whose pointer is null, so a field
  // set after activation could leave its button without a handler.
  managerObject->SetActive(false);
  auto* manager = managerObject->AddComponent<PCLoginManager>();
  manager->loggedInObject = loggedIn;
  manager->usernameValue = username;
  manager->statusText = status;
  manager->uploadLastVideoProgressText = progress;
  manager->startNewSessionButton = start;
  manager->resumeSessionButton = resume;
  manager->uploadLastVideoButton = upload;
  manager->cancelUploadButton = cancel;
  manager->logoutButton = logout;
  // When false, a login starts no download and PCLoginManager reports the garments already in
  // DownloadedAssets.
  manager->downloadClothes = context.settings.downloadClothes;
  manager->events = events;
  manager->recorderScreen = kBoothRecorderScreen;
  managerObject->SetActive(true);
  // Sent after the activation, when the widgets and the manager of the screen are in place.
  EmitEvent(events, "screen", {{"screen", std::int64_t{kBoothStartScreen}}});
}

void BuildRecorderScreen(Engine& engine, const BoothContext& context) {
  AppEvents* events = context.events;
  // The colour image behind everything, cropped to the display's aspect.
  SceneObject* backCanvas = engine.CreateObject("BackgroundCanvas");
  backCanvas->AddComponent<RectTransform>();
  backCanvas->AddComponent<Canvas>()->layer = CanvasLayer::BehindCameras;
  backCanvas->AddComponent<FitCanvasToScreen>();
  // With no picture set, the call is skipped. When the picture cannot be read, the call returns
  // before creating anything, so the room view below is built on an empty canvas. Either way there
  // is one object named ColorImage.
  if (context.settings.backdropImage.empty() ||
      !AddBackdropAndCutOut(engine, backCanvas, context.settings.backdropImage)) {
    SceneObject* colorImage = engine.CreateObject("ColorImage", backCanvas);
    // Inactive while the components are added, so that BackgroundColorImage and PortraitBackground
    // start with the whole object in place.
    colorImage->SetActive(false);
    colorImage->AddComponent<RectTransform>()->StretchToParent();
    colorImage->AddComponent<RawImage>()->raycastTarget = false;
    colorImage->AddComponent<BackgroundColorImage>();
    colorImage->AddComponent<PortraitBackground>();
    colorImage->SetActive(true);
  }

  SceneObject* cameraObject = engine.CreateObject("SensorCamera");
  auto* camera = cameraObject->AddComponent<Camera>();
  // Clears depth but keeps the colours, so the picture from the canvas behind the cameras stays
  // visible around the garment. Clearing the colour too would wipe it out.
  camera->clearMode = ClearMode::DepthOnly;
  cameraObject->AddComponent<SensorViewCamera>();

  SceneObject* canvas = AddFittedCanvas(engine, "Canvas");
  TextLabel* status = AddWhiteLabel(engine, canvas, "StatusText", {0.5f, 1.0f}, {1000.0f, 70.0f}, {0.0f, -60.0f}, 36.0f,
                                 "Idle");
  TextLabel* timer = AddWhiteLabel(engine, canvas, "TimerText", {0.5f, 1.0f}, {300.0f, 90.0f}, {0.0f, -140.0f}, 64.0f,
                                "00:00");

  // The garment list down the right side.
  SceneObject* content =
      AddVerticalScrollList(engine, canvas, "GarmentList", {1.0f, 0.5f}, {330.0f, 1000.0f}, {-185.0f, 80.0f}, 15.0f);
  // The buttons are 300 wide in a list 330 wide, which leaves 30 for margins. ClothItemsView
  // receives this template together with the list's content object.
  SceneObject* itemTemplate = GarmentButtonTemplate(engine, 300.0f);

  // Hints for the visitor.
  SceneObject* userPanel = AddWidget(engine, canvas, "UserPanel", {0.5f, 1.0f}, {1000.0f, 70.0f}, {0.0f, -230.0f});
  AddWhiteLabel(engine, userPanel, "Text", {0.5f, 0.5f}, {1000.0f, 70.0f}, {}, 36.0f,
             "Swipe left or right to change clothing.");
  // This panel, the hint above and the loading panel below are all created visible;
  // PCMovieRecorderManager gets pointers to the three.
  SceneObject* tposePanel = AddWidget(engine, canvas, "TposePanel", {0.5f, 0.5f}, {1000.0f, 160.0f}, {0.0f, 300.0f});
  AddFill(tposePanel, kPanel);
  AddWhiteLabel(engine, tposePanel, "Text", {0.5f, 0.5f}, {980.0f, 160.0f}, {}, 44.0f,
             "Please step in front of the camera.");
  SceneObject* loading = AddWidget(engine, canvas, "Loading", {0.5f, 0.5f}, {800.0f, 120.0f}, {0.0f, 0.0f});
  AddFill(loading, kPanel);
  AddWhiteLabel(engine, loading, "Text", {0.5f, 0.5f}, {780.0f, 120.0f}, {}, 44.0f, "Loading garments ...");

  // Controls along the bottom.
  SceneObject* controls = AddWidget(engine, canvas, "Controls", {0.5f, 0.0f}, {1080.0f, 420.0f}, {0.0f, 210.0f});
  AddFill(controls, kPanel);
  const Vector2 small{200.0f, 110.0f};
  // Previous and next mirror each other: they are anchored to the left and right top corners with
  // x offsets of 130 and -130.
  Button* previous = AddCaptionButton(engine, controls, "PreviousGarment", "<", {0.0f, 1.0f}, small, {130.0f, -75.0f}, 56.0f);
  Button* next = AddCaptionButton(engine, controls, "NextGarment", ">", {1.0f, 1.0f}, small, {-130.0f, -75.0f}, 56.0f);
  Button* record = AddCaptionButton(engine, controls, "RecordButton", "Record", {0.5f, 1.0f}, {360.0f, 110.0f},
                                    {0.0f, -75.0f}, 44.0f, Color(0.75f, 0.15f, 0.15f, 1.0f));
  // Has the same anchor, size and offset as the record button, so the two cover each other
  // exactly. Both are handed to the recorder as objects; if one is moved, the other must move with
  // it.
  Button* stop = AddCaptionButton(engine, controls, "StopButton", "Stop", {0.5f, 1.0f}, {360.0f, 110.0f},
                                  {0.0f, -75.0f}, 44.0f, Color(0.3f, 0.3f, 0.3f, 1.0f));
  Button* back = AddCaptionButton(engine, canvas, "BackButton", "Back", {0.0f, 1.0f}, {200.0f, 90.0f},
                                  {120.0f, -60.0f}, 36.0f, Color(0.3f, 0.3f, 0.3f, 1.0f));
  // AddSlider fills both pointers through its reference parameter; they are needed further down
  // for VideoLengthUI and VideoQualityUI.
  TextLabel* lengthValue = nullptr;
  TextLabel* qualityValue = nullptr;
  // The length runs in whole seconds from 1 to 120; the default setting of 30 starts the slider at
  // 30.
  Slider* length = AddSlider(engine, controls, "LengthSlider", "Length", {250.0f, 170.0f}, 1.0f, 120.0f,
                             static_cast<float>(context.settings.durationSeconds), lengthValue);
  // The setting is a fraction and the slider a percentage: 1.0 becomes 100, and 0.1 becomes 10,
  // the lowest position.
  Slider* quality = AddSlider(engine, controls, "QualitySlider", "Quality", {250.0f, 70.0f}, 10.0f, 100.0f,
                              context.settings.quality * 100.0f, qualityValue);

  AddEventDialogues(engine, *canvas, events);

  // An inactive parent keeps what is put under it inactive, so garment items held here neither run
  // nor show. The garment objects get a separate, active parent.
  SceneObject* store = engine.CreateObject("GarmentStore");
  store->SetActive(false);
  SceneObject* garments = engine.CreateObject("Garments");

  // One object carries the garment, recording, gesture and slider components. They point to each
  // other, so the object stays inactive until all of them are connected.
  SceneObject* recorderObject = engine.CreateObject("Recorder");
  recorderObject->SetActive(false);
  auto* clothes = recorderObject->AddComponent<ClothManager>();
  clothes->clothItemsParent = store;
  clothes->clothObjectsParent = &garments->GetTransform();
  clothes->events = events;
  // The model placement and the foreground use the same camera, the one that carries
  // SensorViewCamera, so both share one view.
  clothes->avatarControllerProperties.modelRelativeToCamera = camera;
  clothes->avatarControllerProperties.foregroundCamera = camera;
  auto* view = recorderObject->AddComponent<ClothItemsView>();
  view->itemTemplate = itemTemplate;
  view->itemsParent = content;
  clothes->clothesItemsViewUI = view;

  auto* recorder = recorderObject->AddComponent<OrvaneMovieRecorder>();
  // The base name of the movies: with no folder set it is the relative name "Movie", and with the
  // folder "out" it is "Movie" inside "out".
  recorder->fileName = context.settings.movieFolder.empty()
                           ? std::string("Movie")
                           : (std::filesystem::path(context.settings.movieFolder) / "Movie").string();
  recorder->recorderButton = record->GetSceneObject();
  recorder->stopRecorderButton = stop->GetSceneObject();
  recorder->timerText = timer;
  recorder->statusInfo = status;
  recorder->events = events;
  // Asks for the selected garment at each call, so the position follows a change of clothing. With
  // no garment selected it is the origin.
  recorder->referencePosition = [clothes] {
    const SceneObject* worn = clothes->GetSelectedModel();
    return worn ? worn->GetTransform().Position() : Vector3{};
  };

  auto* manager = recorderObject->AddComponent<PCMovieRecorderManager>();
  manager->movieRecorder = recorder;
  manager->clothManager = clothes;
  manager->userPanel = userPanel;
  manager->tposePanel = tposePanel;
  manager->loadingObj = loading;

  // Gestures work on the same ClothManager as the arrow buttons, so both ways of changing clothes
  // move one selection.
  auto* gestures = recorderObject->AddComponent<GarmentGestureListener>();
  gestures->clothManager = clothes;
  auto* lengthUi = recorderObject->AddComponent<VideoLengthUI>();
  lengthUi->lengthSlider = length;
  lengthUi->lengthValTex = lengthValue;
  auto* qualityUi = recorderObject->AddComponent<VideoQualityUI>();
  qualityUi->qualityBar = quality;
  qualityUi->qualityValTex = qualityValue;
  recorderObject->SetActive(true);

  // The handlers hold bare pointers to components of the Recorder object. Buttons and components
  // belong to the same screen and neither is marked to survive a switch, which is what keeps these
  // pointers valid.
  record->onClick.AddListener([recorder] { recorder->OnStarteRecordClicked(); });
  stop->onClick.AddListener([recorder] { recorder->OnStopRecordClicked(); });
  back->onClick.AddListener([recorder] { recorder->GoBack(); });
  next->onClick.AddListener([clothes] { clothes->SelectNext(); });
  previous->onClick.AddListener([clothes] { clothes->SelectPrevious(); });
  AddHandCursor(engine);  // the visitor picks from the garment list by hand
  EmitEvent(events, "screen", {{"screen", std::int64_t{kBoothRecorderScreen}}});
}

}  // namespace

// Builds the tracking object around the sensor of `device`. `error` and `badString` are written
// just on failure, so the caller decides by the returned pointer and reads them when it is null.
KinectManager* CreateBoothTracking(Engine& engine, const BoothSettings& settings, const std::string& device,
                                   std::string& error, bool& badString) {
  SceneObject* controller = engine.CreateObject("KinectController");
  // Set here because both screens rely on one tracking manager; without it the sensor would go
  // with the first screen switch.
  controller->SetSurvivesScreenSwitch(true);
  controller->SetActive(false);
  const AddedSensorDevice added = AddSensorDevice(*controller, device);
  // The object already exists at this point, so it is destroyed before returning; otherwise an
  // empty controller would stay behind across the screens.
  if (!added.sensor) {
    error = added.error.message;
    badString = added.error.badString;
    engine.Destroy(controller);
    return nullptr;
  }
  // Devices of another type give null here and keep their own settings.
  if (auto* camera = dynamic_cast<Kinect4AzureInterface*>(added.sensor)) {
    camera->colorCameraMode = settings.colorCameraMode;
    camera->detectFloorForPoseEstimation = true;
  }
  auto* manager = controller->AddComponent<KinectManager>();
  // Whether frames are polled in a thread depends on the device, so AddSensorDevice decides it.
  manager->pollFramesInThread = added.pollInThread;
  manager->getColorFrames = ColorTextureType::ColorTexture;
  manager->getPoseFrames = PoseUsageType::RawPoseData;
  // Activated last, so that the manager starts with the sensor and the frame settings already in
  // place.
  controller->SetActive(true);
  return manager;
}

void RegisterBoothScreens(Engine& engine, const BoothContext& context) {
  // The step is the inverse of the rate: 30 frames a second give about 0.0333 s. Rates below 1 are
  // raised to 1, which rules out a division by zero and limits the step to one second.
  engine.SetFixedStep(1.0 / std::max(1.0, context.settings.captureRate));
  VideoRecordingSettings::duration = context.settings.durationSeconds;
  VideoRecordingSettings::quality = context.settings.quality;
  // The context is captured by value, so the caller's may go away. The copy still holds the same
  // AppEvents pointer, and that object must live as long as the screens can be loaded.
  engine.RegisterScreen(kBoothStartScreen, [context](Engine& e) { BuildStartScreen(e, context); });
  engine.RegisterScreen(kBoothRecorderScreen, [context](Engine& e) { BuildRecorderScreen(e, context); });
}

}  // namespace orvane

/*
 * Builds the phone's library, player and comparison screens in code and registers them with the
 * engine. Each builder creates the widgets, adds the components, fills in their pointers and
 * connects the buttons, then emits a "screen" event. The chosen movie travels between screens in a
 * static path, which the players read when they load. Components that need their fields at wake-up
 * are added to an inactive object that is activated once it is wired. The tracking manager is
 * created apart from the screens and survives their switches.
 */
#include "app/phone/PhoneScreens.h"

#include <string>
#include <vector>

#include "app/garments/ClothManager.h"
#include "app/host/AppEvents.h"
#include "app/host/ScreenParts.h"
#include "app/phone/MediaLibrary.h"
#include "app/phone/MoviePlayer.h"
#include "app/phone/PlayerScreen.h"
#include "app/phone/Screenshots.h"
#include "app/ui/DialogueManager.h"
#include "app/ui/WidgetBuild.h"
#include "engine/Camera.h"
#include "engine/Engine.h"
#include "engine/SceneObject.h"
#include "engine/TextLabel.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Selectable.h"
#include "kinect/BodyLineReplay.h"
#include "kinect/KinectManager.h"

namespace orvane {
namespace {

const Color kWhite(1.0f, 1.0f, 1.0f, 1.0f);
const Color kPanel = kScreenPanelColor;
const Color kGrey(0.3f, 0.3f, 0.3f, 1.0f);
// The second player's garment and camera are this far to the side, out of the first's view.
const Vector3 kSecondViewOffset{100.0f, 0.0f, 0.0f};

// Adds the field {"player": n} to every event, for the comparison screen's second selector.
class PlayerEvents : public AppEvents {
 public:
  // Holds a plain pointer to the wrapped receiver, which must outlive this adapter.
  PlayerEvents(AppEvents* inner, int player) : inner_(inner), player_(player) {}
  void Emit(const std::string& event, std::vector<EventField> fields) override {
    // Added after the event's own fields, which pass through unchanged. A garment event from the
    // right-hand selector thus arrives with "player" 2.
    fields.push_back({"player", std::int64_t{player_}});
    EmitEvent(inner_, event, std::move(fields));
  }

 private:
  AppEvents* inner_;
  int player_;
};

// Keeps the comparison screen's event adapters alive with the screen.
class EventsHolder : public Cloneable<EventsHolder> {
 public:
  // The garment managers get plain pointers to these adapters, so removing an entry while the
  // screen is up would leave them dangling.
  std::vector<std::shared_ptr<AppEvents>> events;
};

void OpenPlayer(Engine& engine, const std::string& path) {
  // Set before the switch, because the new screen's player takes its movie from here. The path
  // stays set afterwards, so the comparison screen plays the same movie without being told.
  MobileMoviePlayerSceneParams::currentVideoPath = path;
  LoadScreenFromCallback(engine, kPhonePlayerScreen);
}

// One entry of the media list: thumbnail, title, state, download and open buttons.
SceneObject* MediaItemTemplate(Engine& engine) {
  // Made without a parent and inactive, so the template itself is not shown as an entry of the
  // list.
  SceneObject* item = AddWidget(engine, nullptr, "MediaItem", {0.5f, 1.0f}, {1000.0f, 260.0f}, {});
  item->SetActive(false);
  AddFill(item, Color(0.95f, 0.95f, 0.95f, 1.0f));
  item->AddComponent<Button>();
  SceneObject* thumb = AddWidget(engine, item, "Thumb", {0.0f, 0.5f}, {400.0f, 225.0f}, {215.0f, 0.0f});
  AddFill(thumb, Color(0.6f, 0.6f, 0.6f, 1.0f))->raycastTarget = false;
  SceneObject* thumbImage = AddWidget(engine, thumb, "Image", {0.5f, 0.5f}, {400.0f, 225.0f}, {});
  auto* raw = thumbImage->AddComponent<RawImage>();
  raw->raycastTarget = false;
  TextLabel* title = AddLabel(engine, item, "Title", {0.0f, 1.0f}, {560.0f, 60.0f}, {720.0f, -45.0f}, 36.0f);
  TextLabel* state = AddLabel(engine, item, "State", {0.0f, 1.0f}, {560.0f, 50.0f}, {720.0f, -100.0f}, 30.0f);
  SceneObject* downloading = AddWidget(engine, item, "Downloading", {0.0f, 0.0f}, {540.0f, 16.0f}, {720.0f, 110.0f});
  AddFill(downloading, Color(0.75f, 0.75f, 0.75f, 1.0f));
  // The fill is as wide as its track, and half of 540 is the 270 offset from the left edge, so a
  // full amount covers the track exactly. It starts at zero.
  SceneObject* fillObject = AddWidget(engine, downloading, "Fill", {0.0f, 0.5f}, {540.0f, 16.0f}, {270.0f, 0.0f});
  Image* fill = AddFill(fillObject, Color(0.2f, 0.45f, 0.8f, 1.0f));
  fill->SetFillAmount(0.0f);
  Button* download = AddCaptionButton(engine, item, "DownloadButton", "Download", {0.0f, 0.0f}, {250.0f, 80.0f},
                                      {580.0f, 55.0f}, 30.0f);
  Button* open = AddCaptionButton(engine, item, "OpenButton", "Open", {0.0f, 0.0f}, {250.0f, 80.0f}, {860.0f, 55.0f},
                                  30.0f, Color(0.2f, 0.6f, 0.3f, 1.0f));
  // Connects the widgets of this one entry. The data folder, the events and openMovie are not set
  // here; the login manager is given its own fields of the same names in BuildLibraryScreen.
  auto* video = item->AddComponent<AvailableVideoItem>();
  video->thumbnail = raw;
  video->titleText = title;
  video->stateText = state;
  video->downloadingFillIcon = fill;
  video->downloadingObject = downloading;
  video->downloadButton = download;
  video->openButton = open;
  return item;
}

void BuildLibraryScreen(Engine& engine, const PhoneContext& context) {
  AppEvents* events = context.events;
  SceneObject* canvas = AddFittedCanvas(engine, "Canvas");
  SceneObject* background = engine.CreateObject("Background", canvas);
  background->AddComponent<RectTransform>()->StretchToParent();
  AddFill(background, Color(0.12f, 0.15f, 0.2f, 1.0f));
  AddWhiteLabel(engine, canvas, "Title", {0.5f, 1.0f}, {1000.0f, 120.0f}, {0.0f, -110.0f}, 64.0f, "My try-on movies");

  SceneObject* loggedIn = AddWidget(engine, canvas, "LoggedIn", {0.5f, 1.0f}, {1040.0f, 100.0f}, {0.0f, -230.0f});
  TextLabel* username = AddWhiteLabel(engine, loggedIn, "Visitor", {0.0f, 0.5f}, {700.0f, 100.0f}, {370.0f, 0.0f}, 40.0f);
  username->alignment = TextAlignment::MiddleLeft;
  AddCaptionButton(engine, loggedIn, "LogoutButton", "Log out", {1.0f, 0.5f}, {260.0f, 90.0f}, {-140.0f, 0.0f}, 34.0f,
                   kGrey);
  loggedIn->SetActive(false);

  SceneObject* content =
      AddVerticalScrollList(engine, canvas, "MediaList", {0.5f, 0.0f}, {1040.0f, 1580.0f}, {0.0f, 810.0f}, 20.0f);

  // Kept outside the list and inactive, since the manager places it after the movies once they are
  // known.
  SceneObject* empty = AddWidget(engine, nullptr, "EmptyItem", {0.5f, 1.0f}, {1000.0f, 120.0f}, {});
  empty->SetActive(false);
  AddWhiteLabel(engine, empty, "Text", {0.5f, 0.5f}, {1000.0f, 120.0f}, {}, 30.0f,
             "Movies recorded at the booth appear here.");

  AddEventDialogues(engine, *canvas, events);

  SceneObject* managerObject = engine.CreateObject("MediaLibrary");
  // Inactive while the component is added, so that it does not wake with null fields. Any new
  // field must be set before the object is activated below.
  managerObject->SetActive(false);
  auto* manager = managerObject->AddComponent<MobileLoginManager>();
  manager->loggedInObject = loggedIn;
  manager->usernameValue = username;
  manager->availableVideosParent = content;
  manager->availableVideoTemplate = MediaItemTemplate(engine);
  manager->EmptyItem = empty;
  manager->dataFolder = context.settings.dataFolder;
  manager->events = events;
  // Captures the engine by reference, so the engine must outlive this screen.
  manager->openMovie = [&engine](const std::string& path) { OpenPlayer(engine, path); };
  managerObject->SetActive(true);
  // Looks the button up by the name given above. Renaming it in one place alone would make Find
  // miss it, and the result is used without a check.
  loggedIn->Find("LogoutButton")->GetComponent<Button>()->onClick.AddListener([manager] { manager->Logout(); });
  EmitEvent(events, "screen", {{"screen", std::int64_t{kPhoneLibraryScreen}}});
}

// What a screen needs to connect its controls to one player. The pointers belong to components of
// the current screen, so they must not be kept past a switch.
struct PlayerView {
  OrvaneMoviePlayer* player = nullptr;
  ClothManager* clothes = nullptr;
};

// One player of the movie in the viewport `rect` (screen fractions) with its garment and
// camera moved by `offset`; its controls on `controls` when given.
PlayerView AddPlayerView(Engine& engine, SceneObject* backCanvas, const std::string& name, const Rect& rect,
                         const Vector3& offset, bool drivesTracking, AppEvents* events, AppEvents* garmentEvents) {
  SceneObject* imageObject = engine.CreateObject(name + "Image", backCanvas);
  imageObject->AddComponent<RectTransform>();
  auto* image = imageObject->AddComponent<RawImage>();
  image->raycastTarget = false;
  image->color = Color(0.0f, 0.0f, 0.0f, 1.0f);  // black until the first frame

  SceneObject* cameraObject = engine.CreateObject(name + "Camera");
  auto* camera = cameraObject->AddComponent<Camera>();
  // Clears depth but not colour, so the movie picture on the canvas behind the cameras stays
  // visible and the garment is drawn over it.
  camera->clearMode = ClearMode::DepthOnly;
  camera->rect = rect;
  auto* view = cameraObject->AddComponent<MovieView>();
  view->image = image;
  view->offset = offset;

  SceneObject* garments = engine.CreateObject(name + "Garments");
  // The garments and the camera's view share one offset, so each camera frames its own garment in
  // the same way. For the second player both are 100 units along x, which keeps its garment out of
  // the first view.
  garments->GetTransform().SetPosition(offset);
  SceneObject* store = engine.CreateObject(name + "GarmentStore");
  // Inactive, so garments parented here are neither drawn nor updated.
  store->SetActive(false);

  SceneObject* object = engine.CreateObject(name);
  // The player, the garment manager and the two components that link them are all added before
  // activation, so each wakes with its partners present and its fields set. The status label and
  // play icon are not among these fields; callers assign them later.
  object->SetActive(false);
  auto* player = object->AddComponent<OrvaneMoviePlayer>();
  player->colorImage = image;
  player->drivesTracking = drivesTracking;
  player->events = events;
  auto* clothes = object->AddComponent<ClothManager>();
  clothes->clothItemsParent = store;
  clothes->clothObjectsParent = &garments->GetTransform();
  clothes->events = garmentEvents;
  object->AddComponent<MoviePlayerManager>()->clothManager = clothes;
  auto* onBody = object->AddComponent<GarmentOnRecordedBody>();
  onBody->clothManager = clothes;
  onBody->offset = offset;
  object->SetActive(true);
  return {player, clothes};
}

SceneObject* BackCanvas(Engine& engine) {
  SceneObject* backCanvas = engine.CreateObject("BackgroundCanvas");
  backCanvas->AddComponent<RectTransform>();
  // Puts the movie picture behind what the cameras draw. The controls therefore need a canvas of
  // their own.
  backCanvas->AddComponent<Canvas>()->layer = CanvasLayer::BehindCameras;
  return backCanvas;
}

// A "Paused" sign in the middle of `parent`, the player's play icon.
SceneObject* PlayIcon(Engine& engine, SceneObject* parent, const std::string& name, Vector2 anchor) {
  SceneObject* icon = AddWidget(engine, parent, name, anchor, {300.0f, 110.0f}, {});
  // Takes no touches, so the sign does not block what lies under it.
  AddFill(icon, kPanel)->raycastTarget = false;
  AddWhiteLabel(engine, icon, "Text", {0.5f, 0.5f}, {300.0f, 110.0f}, {}, 48.0f, "Paused");
  return icon;
}

// Play, pause and stop for every player; back to the library.
void AddTransport(Engine& engine, SceneObject* controls, const std::vector<OrvaneMoviePlayer*>& players) {
  const Vector2 size{220.0f, 110.0f};
  Button* play = AddCaptionButton(engine, controls, "PlayButton", "Play", {0.5f, 1.0f}, size, {-240.0f, -215.0f}, 40.0f);
  Button* pause = AddCaptionButton(engine, controls, "PauseButton", "Pause", {0.5f, 1.0f}, size, {0.0f, -215.0f}, 40.0f);
  Button* stop = AddCaptionButton(engine, controls, "StopButton", "Stop", {0.5f, 1.0f}, size, {240.0f, -215.0f}, 40.0f,
                                  kGrey);
  // OnPlayPauseClicked is a toggle, so the test picks players that are paused or stopped; without
  // it, Play would pause a running one. Each player is judged by itself, which brings two players
  // that differ back to playing with one press. The list is captured by value because the
  // parameter is gone when the click comes.
  play->onClick.AddListener([players] {
    for (OrvaneMoviePlayer* p : players) {
      if ((p->State() == MoviePlayerState::Playing && p->IsPaused()) || p->State() == MoviePlayerState::Stopped) {
        p->OnPlayPauseClicked();
      }
    }
  });
  pause->onClick.AddListener([players] {
    for (OrvaneMoviePlayer* p : players) {
      // Skips a player that is not in Playing, since setting the flag there would carry the pause
      // into its next start.
      if (p->State() == MoviePlayerState::Playing && !p->IsPaused()) p->PauseVideo();
    }
  });
  // The seek bar above the buttons.
  SceneObject* bar = AddWidget(engine, controls, "SeekSlider", {0.5f, 1.0f}, {700.0f, 24.0f}, {0.0f, -140.0f});
  AddFill(bar, Color(0.75f, 0.75f, 0.75f, 1.0f));
  auto* slider = bar->AddComponent<Slider>();
  SceneObject* fill = engine.CreateObject("Fill", bar);
  slider->fillRect = fill->AddComponent<RectTransform>();
  slider->fillRect->StretchToParent();
  AddFill(fill, Color(0.2f, 0.45f, 0.8f, 1.0f));
  // Twice as tall as the 24 unit bar, so it stands out above and below it.
  SceneObject* handle = AddWidget(engine, bar, "Handle", {0.0f, 0.5f}, {32.0f, 48.0f}, {});
  AddFill(handle, Color(0.9f, 0.9f, 0.95f, 1.0f));
  slider->handleRect = handle->GetComponent<RectTransform>();
  SceneObject* seekObject = engine.CreateObject("Seek");
  // Inactive until the slider and the players are set, as with the other components that depend on
  // their fields when they wake.
  seekObject->SetActive(false);
  auto* seek = seekObject->AddComponent<SeekBar>();
  seek->slider = slider;
  seek->players = players;
  seekObject->SetActive(true);
  stop->onClick.AddListener([players] {
    for (OrvaneMoviePlayer* p : players) {
      // A paused player is still in Playing, so Stop works on it too. The test keeps a stopped
      // player from announcing its stop again, and keeps one that is still loading from being
      // forced into Stopped.
      if (p->State() == MoviePlayerState::Playing) p->StopPlayer();
    }
  });
}

// Previous / next garment around the worn garment's name, for one selector.
void AddGarmentSelector(Engine& engine, SceneObject* parent, Vector2 anchor, float width, ClothManager* clothes) {
  SceneObject* row = AddWidget(engine, parent, "GarmentSelector", anchor, {width, 110.0f}, {0.0f, -70.0f});
  Button* previous =
      AddCaptionButton(engine, row, "PreviousGarment", "<", {0.0f, 0.5f}, {130.0f, 110.0f}, {65.0f, 0.0f}, 56.0f);
  Button* next =
      AddCaptionButton(engine, row, "NextGarment", ">", {1.0f, 0.5f}, {130.0f, 110.0f}, {-65.0f, 0.0f}, 56.0f);
  // The 280 units are two buttons of 130 and a gap of 10 beside each. A row of 520 leaves 240 for
  // the name, and one of 1040 leaves 760.
  TextLabel* name = AddWhiteLabel(engine, row, "GarmentName", {0.5f, 0.5f}, {width - 280.0f, 110.0f}, {}, 38.0f);
  auto* shown = row->AddComponent<GarmentNameLabel>();
  shown->clothManager = clothes;
  shown->label = name;
  // The lambda keeps a plain pointer, so the garment manager must live as long as the buttons.
  // Both belong to the same screen.
  previous->onClick.AddListener([clothes] { clothes->SelectPrevious(); });
  next->onClick.AddListener([clothes] { clothes->SelectNext(); });
}

// The screenshot button, the flash over the whole screen and the holder that shows the picture
// with Save, Cancel and Share; all on `canvas`, over the controls.
void AddScreenshotButton(Engine& engine, SceneObject* canvas, SceneObject* controls, const PhoneContext& context,
                         std::vector<OrvaneMoviePlayer*> players) {
  SceneObject* holderObject = AddWidget(engine, canvas, "ScreenshotHolder", {0.5f, 0.5f}, {1080.0f, 1920.0f}, {});
  holderObject->SetActive(false);
  AddFill(holderObject, Color(0.0f, 0.0f, 0.0f, 0.85f));
  SceneObject* imageObject = AddWidget(engine, holderObject, "ScreenshotImage", {0.5f, 0.5f}, {720.0f, 1280.0f},
                                       {0.0f, 150.0f});
  auto* holder = holderObject->AddComponent<ScreenshotHolder>();
  holder->screenshotImage = imageObject->AddComponent<RawImage>();
  holder->screenshotImage->raycastTarget = false;
  // An empty screenshot folder in the settings means pictures go beside the movies in the data
  // folder.
  holder->folder = context.settings.screenshotFolder.empty() ? context.settings.dataFolder
                                                             : context.settings.screenshotFolder;
  holder->events = context.events;
  Button* save = AddCaptionButton(engine, holderObject, "SaveButton", "Save", {0.5f, 0.0f}, {300.0f, 110.0f},
                                  {-330.0f, 200.0f}, 40.0f, Color(0.2f, 0.6f, 0.3f, 1.0f));
  Button* cancel = AddCaptionButton(engine, holderObject, "CancelButton", "Cancel", {0.5f, 0.0f}, {300.0f, 110.0f},
                                    {0.0f, 200.0f}, 40.0f, kGrey);
  Button* share = AddCaptionButton(engine, holderObject, "ShareButton", "Share", {0.5f, 0.0f}, {300.0f, 110.0f},
                                   {330.0f, 200.0f}, 40.0f);
  save->onClick.AddListener([holder] { holder->OnSaveClicked(); });
  cancel->onClick.AddListener([holder] { holder->OnCancelClicked(); });
  share->onClick.AddListener([holder] { holder->OnShareClicked(); });

  // Created after the holder on the same canvas, so the flash is drawn over it as well as over the
  // controls.
  SceneObject* flashObject = AddWidget(engine, canvas, "Flash", {0.5f, 0.5f}, {1080.0f, 1920.0f}, {});
  auto* flash = flashObject->AddComponent<ScreenFlash>();
  flash->image = AddFill(flashObject, kWhite);

  SceneObject* object = engine.CreateObject("Screenshots");
  object->SetActive(false);  // woken with its fields set
  auto* shots = object->AddComponent<ScreenshotManager>();
  shots->moviePlayers = std::move(players);
  shots->flashObject = flashObject;
  shots->screenshotHolder = holder;
  // Taken from the flash itself, so changing the flash's duration changes the wait with it.
  shots->waitTime = flash->duration;
  shots->capture = context.capture;
  shots->events = context.events;
  object->SetActive(true);
  Button* button = AddCaptionButton(engine, controls, "ScreenshotButton", "Screenshot", {0.0f, 1.0f},
                                    {320.0f, 100.0f}, {180.0f, -330.0f}, 36.0f);
  button->onClick.AddListener([shots] { shots->OnCaptureScreenshotClicked(); });
}

void BuildPlayerScreen(Engine& engine, const PhoneContext& context) {
  AppEvents* events = context.events;
  SceneObject* backCanvas = BackCanvas(engine);
  // This view fills the whole screen, sits at the origin and drives tracking. Its playback and
  // garment events go to the same receiver without a player number, as there is just one selector.
  const PlayerView view = AddPlayerView(engine, backCanvas, "Player", Rect(0.0f, 0.0f, 1.0f, 1.0f), Vector3{}, true,
                                        events, events);

  SceneObject* canvas = AddFittedCanvas(engine, "Canvas");
  TextLabel* status = AddWhiteLabel(engine, canvas, "StatusText", {0.5f, 1.0f}, {700.0f, 70.0f}, {60.0f, -60.0f}, 30.0f);
  // The player is already awake here. Its status and icon helpers skip null, so assigning these
  // two after AddPlayerView is harmless.
  view.player->statusInfo = status;
  view.player->playIcon = PlayIcon(engine, canvas, "PlayIcon", {0.5f, 0.5f});
  // Awake hides the icon, but it ran before the icon was assigned, so it has to be hidden here.
  view.player->playIcon->SetActive(false);
  Button* back = AddCaptionButton(engine, canvas, "BackButton", "Back", {0.0f, 1.0f}, {200.0f, 90.0f},
                                  {120.0f, -60.0f}, 36.0f, kGrey);
  back->onClick.AddListener([&engine] { LoadScreenFromCallback(engine, kPhoneLibraryScreen); });

  // The garment list down the right side.
  SceneObject* content =
      AddVerticalScrollList(engine, canvas, "GarmentList", {1.0f, 0.5f}, {250.0f, 900.0f}, {-135.0f, 200.0f}, 15.0f);
  SceneObject* viewObject = engine.CreateObject("GarmentListView");
  auto* itemsView = viewObject->AddComponent<ClothItemsView>();
  itemsView->itemTemplate = GarmentButtonTemplate(engine, 220.0f);
  itemsView->itemsParent = content;
  // Gives the garment manager a list to choose from. The comparison screen has no such list and
  // relies on its two selectors alone.
  view.clothes->clothesItemsViewUI = itemsView;

  SceneObject* controls = AddWidget(engine, canvas, "Controls", {0.5f, 0.0f}, {1080.0f, 420.0f}, {0.0f, 210.0f});
  AddFill(controls, kPanel);
  AddGarmentSelector(engine, controls, {0.5f, 1.0f}, 1040.0f, view.clothes);
  AddTransport(engine, controls, {view.player});
  Button* compare = AddCaptionButton(engine, controls, "CompareButton", "Compare", {1.0f, 1.0f}, {320.0f, 100.0f},
                                     {-180.0f, -330.0f}, 36.0f, Color(0.2f, 0.6f, 0.3f, 1.0f));
  // Passes no movie along: the static path still names the current one, and both players of the
  // comparison load it from the start.
  compare->onClick.AddListener([&engine] { LoadScreenFromCallback(engine, kPhoneCompareScreen); });
  AddScreenshotButton(engine, canvas, controls, context, {view.player});

  AddEventDialogues(engine, *canvas, events);
  EmitEvent(events, "screen", {{"screen", std::int64_t{kPhonePlayerScreen}}});
}

void BuildCompareScreen(Engine& engine, const PhoneContext& context) {
  AppEvents* events = context.events;
  // Made before the views, because AddPlayerView hands the adapters to garment managers that wake
  // inside it.
  auto* holder = engine.CreateObject("ComparisonEvents")->AddComponent<EventsHolder>();
  holder->events = {std::make_shared<PlayerEvents>(events, 1), std::make_shared<PlayerEvents>(events, 2)};
  SceneObject* backCanvas = BackCanvas(engine);
  // The left player drives tracking and reports playback under the plain events, so listeners see
  // one "playing" event per shown frame, as on the player screen. Its garment events go through
  // the adapter with number 1.
  const PlayerView left = AddPlayerView(engine, backCanvas, "LeftPlayer", Rect(0.0f, 0.0f, 0.5f, 1.0f), Vector3{},
                                        true, events, holder->events[0].get());
  // Plays the same movie without driving tracking. If it did drive, both players would write the
  // body and root position to the one manager, and every message would come twice. Its garment is
  // worn on the body that the left player hands over.
  const PlayerView right = AddPlayerView(engine, backCanvas, "RightPlayer", Rect(0.5f, 0.0f, 0.5f, 1.0f),
                                         kSecondViewOffset, false, nullptr, holder->events[1].get());

  SceneObject* canvas = AddFittedCanvas(engine, "Canvas");
  TextLabel* status = AddWhiteLabel(engine, canvas, "StatusText", {0.5f, 1.0f}, {700.0f, 70.0f}, {60.0f, -60.0f}, 30.0f);
  // The left player alone gets the status label and the icon, which stand for both. The right one
  // keeps null there, which the player accepts.
  left.player->statusInfo = status;
  left.player->playIcon = PlayIcon(engine, canvas, "PlayIcon", {0.5f, 0.5f});
  left.player->playIcon->SetActive(false);
  Button* back = AddCaptionButton(engine, canvas, "BackButton", "Back", {0.0f, 1.0f}, {200.0f, 90.0f},
                                  {120.0f, -60.0f}, 36.0f, kGrey);
  back->onClick.AddListener([&engine] { LoadScreenFromCallback(engine, kPhonePlayerScreen); });
  // A line between the two players.
  SceneObject* divider = AddWidget(engine, canvas, "Divider", {0.5f, 0.5f}, {6.0f, 1920.0f}, {});
  AddFill(divider, kWhite)->raycastTarget = false;

  SceneObject* controls = AddWidget(engine, canvas, "Controls", {0.5f, 0.0f}, {1080.0f, 420.0f}, {0.0f, 210.0f});
  AddFill(controls, kPanel);
  // The anchors lie at 270 and 810 of the 1080 wide panel. At 530 wide, the halves cover 5 to 535
  // and 545 to 1075, so the two selectors do not overlap.
  SceneObject* leftSide = AddWidget(engine, controls, "Left", {0.25f, 1.0f}, {530.0f, 140.0f}, {0.0f, -70.0f});
  SceneObject* rightSide = AddWidget(engine, controls, "Right", {0.75f, 1.0f}, {530.0f, 140.0f}, {0.0f, -70.0f});
  AddGarmentSelector(engine, leftSide, {0.5f, 1.0f}, 520.0f, left.clothes);
  AddGarmentSelector(engine, rightSide, {0.5f, 1.0f}, 520.0f, right.clothes);
  const std::vector<OrvaneMoviePlayer*> players{left.player, right.player};
  // One set of buttons and one seek bar serve both players, so a press reaches the two together.
  AddTransport(engine, controls, players);
  AddScreenshotButton(engine, canvas, controls, context, players);

  AddEventDialogues(engine, *canvas, events);
  EmitEvent(events, "screen", {{"screen", std::int64_t{kPhoneCompareScreen}}});
}

}  // namespace

// Must run before a player screen is built, because a player that drives tracking looks the
// manager up as it wakes and logs an error when there is none. Surviving the switch lets one
// manager serve each screen in turn. Returns null when tracking could not be started.
KinectManager* CreatePhoneTracking(Engine& engine) {
  KinectManager* manager = StartPlayModeTracking(engine);
  if (manager) manager->GetSceneObject()->SetSurvivesScreenSwitch(true);
  return manager;
}

void RegisterPhoneScreens(Engine& engine, const PhoneContext& context) {
  // The player shows at most one frame per fixed step, so this value caps the playback rate: a
  // step of 0.02 s allows up to 50 frames a second, and a denser recording would fall behind its
  // clock.
  engine.SetFixedStep(context.settings.fixedStep);
  // The builders hold copies of the context, so the caller's may go away after this call. The
  // event receiver it points to is not copied and must last as long as the screens can be opened.
  engine.RegisterScreen(kPhoneLibraryScreen, [context](Engine& e) { BuildLibraryScreen(e, context); });
  engine.RegisterScreen(kPhonePlayerScreen, [context](Engine& e) { BuildPlayerScreen(e, context); });
  engine.RegisterScreen(kPhoneCompareScreen, [context](Engine& e) { BuildCompareScreen(e, context); });
}

}  // namespace orvane

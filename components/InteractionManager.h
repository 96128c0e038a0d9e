#pragma once
// The hand cursor: one user's hands inside their interaction boxes (from the tracking manager)
// become a normalised screen position, the hand states grip and release events, a hand held
// still for 2 s or pushed forward a click. Listeners (InteractionListenerInterface) hear the
// events; InteractionInputModule turns them into the engine's pointer input. Times are the
// real-time clock's.
#include <cstdint>
#include <vector>

#include "components/InteractionListenerInterface.h"
#include "engine/Component.h"
#include "engine/ObjectRef.h"
#include "kinect/KinectTypes.h"
#include "math/Vector3.h"

namespace orvane {

class Image;
class KinectManager;
class TextLabel;
class Texture;

class InteractionManager : public Cloneable<InteractionManager> {
 public:
  enum class HandEventType : int32_t { None = 0, Grip = 1, Release = 2 };

  // Settings.
  int playerIndex = 0;
  bool leftHandInteraction = true;
  bool rightHandInteraction = true;
  Image* guiHandCursor = nullptr;  // its first child's image, when it has one, shows the click progress
  const Texture* gripHandTexture = nullptr;
  const Texture* releaseHandTexture = nullptr;
  const Texture* normalHandTexture = nullptr;
  bool handOverlayCursor = false;  // screen position from the colour-image overlay instead of the box
  int sensorIndex = 0;
  float smoothFactor = 10.0f;
  bool allowHandClicks = true;   // click by holding still
  bool allowPushToClick = true;  // click by pushing
  // Desktop mouse emulation is not part of this build: with these set the cursor behaves as
  // without them (no desktop mouse is moved or clicked).
  bool controlMouseCursor = false;
  bool controlMouseDrag = false;
  // Empty: every enabled listener component of the scene, collected before the first frame.
  std::vector<Component*> interactionListeners;
  TextLabel* debugText = nullptr;

  // Per hand.
  struct Hand {
    KinectInterop::HandState handState = KinectInterop::HandState::NotTracked;  // smoothed
    float smoothedState = 1.0f;
    HandEventType handEvent = HandEventType::None;
    HandEventType lastHandEvent = HandEventType::Release;
    Vector3 handPos;
    Vector3 screenPos;  // x, y 0..1; z push depth 0..1
    Vector3 iboxLeftBotBack, iboxRightTopFront;
    bool isIboxValid = false;
    bool isInteracting = false;
    double interactingSince = 0.0;
    Vector3 lastHandPos;
    double lastClickTime = 0.0;
    bool isClick = false;
    float clickProgress = 0.0f;
    bool isPrimary = false;
    bool isPress = false;
    double lastPressTime = 0.0;
    float pressProgress = 0.0f;
  };

  // The first enabled manager with these three settings, or null.
  static InteractionManager* GetInstance(int playerIndex, bool leftHandInteraction, bool rightHandInteraction);

  bool IsInteractionInited() const { return interactionInited; }
  uint64_t GetUserID() const { return playerUserID; }
  HandEventType GetLeftHandEvent() const { return left.handEvent; }
  HandEventType GetRightHandEvent() const { return right.handEvent; }
  HandEventType GetLastLeftHandEvent() const { return left.lastHandEvent; }
  HandEventType GetLastRightHandEvent() const { return right.lastHandEvent; }
  Vector3 GetLeftHandScreenPos() const { return left.screenPos; }
  Vector3 GetRightHandScreenPos() const { return right.screenPos; }
  bool IsLeftHandPrimary() const { return left.isPrimary; }
  bool IsRightHandPrimary() const { return right.isPrimary; }
  bool IsLeftHandPress() const { return left.isPress; }
  bool IsRightHandPress() const { return right.isPress; }
  bool IsLeftHandInteracting() const { return left.isInteracting; }
  bool IsRightHandInteracting() const { return right.isInteracting; }
  // A pending click is answered once; the hand's click state is reset.
  bool IsLeftHandClickDetected() { return TakeClick(left); }
  bool IsRightHandClickDetected() { return TakeClick(right); }
  float GetLeftHandClickProgress() const { return left.clickProgress; }
  float GetRightHandClickProgress() const { return right.clickProgress; }
  float GetLeftHandPressProgress() const { return left.pressProgress; }
  float GetRightHandPressProgress() const { return right.pressProgress; }
  Vector3 GetCursorPosition() const { return cursorScreenPos; }
  float GetCursorClickProgress() const { return cursorClickProgress; }
  const Hand& LeftHand() const { return left; }
  const Hand& RightHand() const { return right; }

  static HandEventType HandStateToEvent(KinectInterop::HandState handState, HandEventType lastEventType);
  // The hand joint over the colour image as screen fractions (the portrait framing's crop when
  // it is enabled); false when a mapping step gives zero or an infinite value.
  bool GetHandOverlayScreenPos(const KinectManager& kinectManager, int iHandJointIndex, Vector3& handScreenPos) const;

  ~InteractionManager() override;

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;
  void RemapReferences(const ReferenceMap& map) override;

 private:
  void UpdateHand(KinectManager& manager, Hand& hand, bool isRight, double t);
  void HandClick(Hand& hand, bool isRight, double t);
  void ResetHands(double t);
  void ShowCursor();
  bool TakeClick(Hand& hand);
  void Unregister();
  // The listeners still alive (destroyed ones leave the list).
  std::vector<InteractionListenerInterface*> Listeners();

  Hand left, right;
  uint64_t playerUserID = 0;
  uint64_t lastUserID = 0;
  Vector3 cursorScreenPos;
  bool dragInProgress = false;
  Image* cursorProgressBar = nullptr;
  float cursorClickProgress = 0.0f;
  bool interactionInited = false;
  std::vector<ObjectRef<Component>> listenerRefs_;
  ObjectRef<Image> cursorRef_, progressRef_;
  ObjectRef<TextLabel> debugRef_;
};

}  // namespace orvane

/*
 * Turns the tracked hands of one user into a screen cursor with grip, release and click events.
 * Each Update reads both hands, places them inside their interaction boxes, lets at most one be
 * the interacting hand, reports changes of grip to the listeners and then moves the cursor towards
 * that hand. Clicks come from holding a hand still or pushing it forward, and are either consumed
 * by a listener or left set until TakeClick collects them. When the user is gone, open grips are
 * released under the last user id and both hands are reset. Start must have run for listeners and
 * cursor widgets to be reached, because it builds the references used here.
 */
#include "components/InteractionManager.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "components/PortraitBackground.h"
#include "engine/Engine.h"
#include "engine/Overlay.h"
#include "engine/SceneObject.h"
#include "engine/TextLabel.h"
#include "engine/Time.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectTransform.h"
#include "kinect/KinectInterop.h"
#include "kinect/KinectManager.h"
#include "math/Format.h"
#include "math/Mathf.h"

namespace orvane {

using KinectInterop::HandState;
using KinectInterop::JointType;
using KinectInterop::TrackingState;

namespace {

constexpr float kClickMaxDistance = KinectInterop::Constants::ClickMaxDistance;
constexpr float kClickStayDuration = KinectInterop::Constants::ClickStayDuration;
// After a click is consumed or taken, push progress stays at zero for this long, so a hand still
// held forward does not click again at once.
constexpr double kPressLockSeconds = 2.0;

// Managers in the order they woke up; each leaves when it is destroyed.
std::vector<InteractionManager*>& Registry() {
  static std::vector<InteractionManager*> managers;
  return managers;
}

// A box of no extent on an axis (a joint on top of another, NaN) has no inside: the cursor
// would be a division by zero.
bool HasExtent(const Vector3& a, const Vector3& b) {
  const Vector3 d = b - a;
  return std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.z) && d.x != 0.0f && d.y != 0.0f &&
         d.z != 0.0f;
}

// Zero is rejected as well as NaN and infinity: the callers treat a mapped x of 0 as a failed
// mapping.
bool Usable(float v) { return v != 0.0f && std::isfinite(v); }

}  // namespace

// Both hand settings must match exactly, so a manager with both hands on is not found by asking
// for one hand. Among several matches the one that woke first wins; null when there is none.
InteractionManager* InteractionManager::GetInstance(int playerIndex, bool leftHandInteraction,
                                                    bool rightHandInteraction) {
  for (InteractionManager* m : Registry()) {
    if (m->Enabled() && !m->IsDestroyed() && m->playerIndex == playerIndex &&
        m->leftHandInteraction == leftHandInteraction && m->rightHandInteraction == rightHandInteraction)
      return m;
  }
  return nullptr;
}

InteractionManager::HandEventType InteractionManager::HandStateToEvent(HandState handState,
                                                                       HandEventType lastEventType) {
  switch (handState) {
    // An unknown state keeps the last event, so a brief loss of the hand's state does not end a
    // grip.
    case HandState::Unknown: return lastEventType;
    case HandState::Open: return HandEventType::Release;
    case HandState::Closed:
    case HandState::Lasso: return HandEventType::Grip;
    case HandState::NotTracked: return HandEventType::None;
  }
  return HandEventType::None;  // a value outside the enumeration
}

InteractionManager::~InteractionManager() { Unregister(); }

void InteractionManager::Unregister() {
  auto& r = Registry();
  r.erase(std::remove(r.begin(), r.end(), this), r.end());
}

void InteractionManager::Awake() {
  // A copy starts without the original's hands and user.
  left = right = Hand();
  playerUserID = lastUserID = 0;
  cursorScreenPos = Vector3::zero;
  cursorClickProgress = 0.0f;
  dragInProgress = false;
  interactionInited = false;
  // The search keeps a manager from being listed twice if Awake runs again.
  if (std::find(Registry().begin(), Registry().end(), this) == Registry().end()) Registry().push_back(this);
}

void InteractionManager::OnDestroy() { Unregister(); }

// Only the settings are remapped; the object references made from them are built in Start.
void InteractionManager::RemapReferences(const ReferenceMap& map) {
  guiHandCursor = map.Remap(guiHandCursor);
  debugText = map.Remap(debugText);
  for (Component*& c : interactionListeners) c = map.Remap(c);
}

void InteractionManager::Start() {
  cursorRef_ = guiHandCursor;
  debugRef_ = debugText;
  cursorProgressBar = nullptr;
  // The progress bar is taken from the first child of the cursor's object; without a child, or
  // without an Image on it, no progress is drawn.
  if (guiHandCursor && guiHandCursor->GetSceneObject()->ChildCount() > 0)
    cursorProgressBar = guiHandCursor->GetSceneObject()->GetChild(0)->GetComponent<Image>();
  progressRef_ = cursorProgressBar;
  listenerRefs_.clear();
  if (interactionListeners.empty()) {
    Engine* engine = GetEngine();
    if (engine) {
      // With no listeners configured, the enabled ones found now are used. The search is not
      // repeated, so a listener created later is not heard.
      for (InteractionListenerInterface* l : engine->FindObjectsOfType<InteractionListenerInterface>()) {
        auto* c = dynamic_cast<Component*>(l);
        if (c && c->Enabled()) listenerRefs_.emplace_back(c);
      }
    }
  } else {
    for (Component* c : interactionListeners)
      if (dynamic_cast<InteractionListenerInterface*>(c)) listenerRefs_.emplace_back(c);
  }
  interactionInited = true;
}

// Destroyed listeners are removed for good, while inactive ones are just left out of this result
// and hear events again once active.
std::vector<InteractionListenerInterface*> InteractionManager::Listeners() {
  listenerRefs_.erase(std::remove_if(listenerRefs_.begin(), listenerRefs_.end(),
                                     [](const ObjectRef<Component>& r) { return !r.Get(); }),
                      listenerRefs_.end());
  std::vector<InteractionListenerInterface*> out;
  for (const auto& r : listenerRefs_) {
    Component* c = r.Get();
    if (c->IsActiveAndEnabled()) out.push_back(dynamic_cast<InteractionListenerInterface*>(c));
  }
  return out;
}

// Reading a click uses it up. The still time and the push lock both restart from now, as they do
// when a listener consumes the click.
bool InteractionManager::TakeClick(Hand& hand) {
  if (!hand.isClick) return false;
  hand.isClick = false;
  hand.clickProgress = 0.0f;
  hand.lastHandPos = Vector3::zero;
  hand.lastClickTime = hand.lastPressTime = Time::RealTimeSinceStartup();
  return true;
}

// Maps the joint from space to depth to colour pixels and then to fractions of the picture. False
// at any failed step leaves handScreenPos unchanged; z is never written here.
bool InteractionManager::GetHandOverlayScreenPos(const KinectManager& kinectManager, int iHandJointIndex,
                                                 Vector3& handScreenPos) const {
  const Vector3 k = kinectManager.GetJointKinectPosition(playerUserID, iHandJointIndex, false);
  if (k == Vector3::zero) return false;
  const Vector2 d = kinectManager.MapSpacePointToDepthCoords(sensorIndex, k);
  if (!Usable(d.x) || !std::isfinite(d.y)) return false;
  const uint16_t depth = kinectManager.GetDepthForPixel(sensorIndex, static_cast<int>(d.x), static_cast<int>(d.y));
  if (depth == 0) return false;
  const Vector2 c = kinectManager.MapDepthPointToColorCoords(sensorIndex, d, depth);
  if (!Usable(c.x) || !std::isfinite(c.y)) return false;
  const float w = static_cast<float>(kinectManager.GetColorImageWidth(sensorIndex));
  const float h = static_cast<float>(kinectManager.GetColorImageHeight(sensorIndex));
  if (w <= 0.0f || h <= 0.0f) return false;
  float usedWidth = w, offset = 0.0f;
  const PortraitBackground* portrait = PortraitBackground::Instance();
  if (portrait && portrait->Enabled()) {
    // The portrait view shows a centred strip of the colour image: 1920 by 1080 gives a width of
    // 607.5 and an offset of 656.25, so pixel 960 maps to 0.5.
    usedWidth = h * h / w;
    offset = (w - usedWidth) / 2.0f;
  }
  handScreenPos.x = (c.x - offset) / usedWidth;
  // Image rows count downwards while the cursor's y counts up from the bottom.
  handScreenPos.y = 1.0f - c.y / h;
  return true;
}

void InteractionManager::UpdateHand(KinectManager& manager, Hand& hand, bool isRight, double t) {
  const uint64_t user = playerUserID;
  const float dt = static_cast<float>(Time::FrameDuration());
  const HandState raw = isRight ? manager.GetRightHandState(user) : manager.GetLeftHandState(user);
  // Smoothing hides single-frame flicker of the state. At 0.02 s a frame closes 0.2 of the gap, so
  // a change to the neighbouring value rounds over on the fourth frame.
  hand.smoothedState = Mathf::Lerp(hand.smoothedState, static_cast<float>(raw), 10.0f * dt);
  hand.handState = static_cast<HandState>(static_cast<int32_t>(std::lround(hand.smoothedState)));

  hand.isIboxValid = isRight ? manager.GetRightHandInteractionBox(user, hand.iboxLeftBotBack, hand.iboxRightTopFront,
                                                                  hand.isIboxValid)
                             : manager.GetLeftHandInteractionBox(user, hand.iboxLeftBotBack, hand.iboxRightTopFront,
                                                                 hand.isIboxValid);
  const JointType joint = isRight ? JointType::HandRight : JointType::HandLeft;
  const bool enabled = isRight ? rightHandInteraction : leftHandInteraction;
  const Vector3& lbb = hand.iboxLeftBotBack;
  const Vector3& rtf = hand.iboxRightTopFront;
  bool interacting = false;
  if (hand.isIboxValid && HasExtent(lbb, rtf) && enabled &&
      manager.GetJointTrackingState(user, joint) != TrackingState::NotTracked) {
    hand.handPos = manager.GetJointPosition(user, joint);
    const Vector3& p = hand.handPos;
    // Depth runs from 0 at the back of the box to 1 at its front: with the back at 2.0 and the
    // front at 1.5, a hand at 1.6 gives 0.8.
    hand.screenPos.z = Mathf::Clamp01((lbb.z - p.z) / (lbb.z - rtf.z));
    bool inRange = true;
    float margin = -0.1f;
    if (handOverlayCursor) {
      Vector3 overlay = hand.screenPos;
      // If the overlay mapping fails, the hand keeps its former x and y and does not count as
      // interacting.
      inRange = GetHandOverlayScreenPos(manager, static_cast<int>(joint), overlay);
      if (inRange) hand.screenPos.x = overlay.x, hand.screenPos.y = overlay.y;
      margin = -0.15f;
    } else {
      hand.screenPos.x = Mathf::Clamp01((p.x - lbb.x) / (rtf.x - lbb.x));
      hand.screenPos.y = Mathf::Clamp01((p.y - lbb.y) / (rtf.y - lbb.y));
      // The tolerance is wider on the hand's own outer side: 1.0 to the right for the right hand,
      // 1.0 to the left for the left.
      inRange = isRight ? (p.x >= lbb.x - 0.5f && p.x <= rtf.x + 1.0f) : (p.x >= lbb.x - 1.0f && p.x <= rtf.x + 0.5f);
    }
    // The hand may reach past the front by a fifth of its distance, so a front at 1.5 allows 1.2,
    // but it may not fall behind the back plane.
    interacting = inRange && p.y >= lbb.y + margin && p.y <= rtf.y + 0.7f && p.z <= lbb.z && p.z >= rtf.z * 0.8f;
    // Update clears isInteracting on the hand that loses to the other, so that hand gets a fresh
    // time here every frame and cannot overtake the one that came first.
    if (interacting && !hand.isInteracting) hand.interactingSince = t;
    hand.isInteracting = interacting;

    const float z = hand.screenPos.z;
    hand.isPress = z > 0.99f;
    hand.pressProgress = 0.0f;
    // Pushing counts from depth 0.7 onwards: 0.85 gives a progress of 0.5.
    if (t - hand.lastPressTime >= kPressLockSeconds && z >= 0.7f) hand.pressProgress = (z - 0.7f) / 0.3f;
    if (interacting && !dragInProgress) HandClick(hand, isRight, t);
  } else {
    hand.isInteracting = false;
    hand.isPress = false;
    hand.pressProgress = 0.0f;
  }
}

void InteractionManager::HandClick(Hand& hand, bool isRight, double t) {
  // lastHandPos is where the hand came to rest, not its place in the last frame, so slow drift
  // adds up and in the end restarts the timer.
  const bool still = allowHandClicks && Vector3::Distance(hand.handPos, hand.lastHandPos) < kClickMaxDistance;
  const bool pushing = allowPushToClick && hand.pressProgress > 0.0f;
  if (!still && !pushing) {
    hand.isClick = false;
    hand.clickProgress = 0.0f;
    hand.lastHandPos = hand.handPos;
    hand.lastClickTime = t;
    return;
  }
  const bool clicks = (allowHandClicks && t - hand.lastClickTime >= kClickStayDuration) ||
                      (allowPushToClick && hand.pressProgress > 0.99f && hand.isPress);
  if (!clicks) {
    float progress = 0.0f;
    // The first second shows nothing, so short pauses do not flash the bar: 1.5 s of stillness
    // gives 0.5. A push replaces this value below.
    if (allowHandClicks && t - hand.lastClickTime >= 1.0) progress = static_cast<float>(t - hand.lastClickTime - 1.0);
    if (allowPushToClick && hand.screenPos.z >= 0.7f) progress = hand.pressProgress;
    hand.clickProgress = cursorClickProgress = progress;
    return;
  }
  // One click per stay: the flag remains set until the hand moves on without pushing, or the click
  // is consumed or taken.
  if (hand.isClick) return;
  hand.isClick = true;
  hand.clickProgress = cursorClickProgress = 1.0f;
  bool consumed = false;
  for (InteractionListenerInterface* l : Listeners())
    if (l->HandClickDetected(playerUserID, playerIndex, isRight, hand.screenPos)) consumed = true;
  if (consumed) {
    hand.isClick = false;
    hand.clickProgress = 0.0f;
    // Clearing the resting place makes the next frame measure from the origin, so a hand away from
    // it starts a new stay there.
    hand.lastHandPos = Vector3::zero;
    hand.lastClickTime = hand.lastPressTime = t;
  }
}

void InteractionManager::ResetHands(double t) {
  for (Hand* h : {&left, &right}) {
    h->isInteracting = h->isPrimary = h->isClick = h->isPress = false;
    h->clickProgress = h->pressProgress = 0.0f;
    h->handState = HandState::NotTracked;
    h->smoothedState = static_cast<float>(HandState::NotTracked);
    h->lastClickTime = h->lastPressTime = t;
    h->handEvent = HandEventType::None;
    // Release rather than None, so an open hand seen after the reset causes no release event.
    h->lastHandEvent = HandEventType::Release;
  }
  cursorClickProgress = 0.0f;
  dragInProgress = false;
}

void InteractionManager::Update() {
  KinectManager* manager = KinectManager::Instance();
  if (!manager || !manager->IsInitialized()) return;
  const double t = Time::RealTimeSinceStartup();
  playerUserID = manager->GetUserIdByIndex(playerIndex);

  if (playerUserID != 0) {
    // Kept because playerUserID is already 0 when the releases for a lost user are sent.
    lastUserID = playerUserID;
    // Saved before UpdateHand overwrites the flags; the comparison below needs last frame's
    // values.
    const bool wasInteracting[2] = {left.isInteracting, right.isInteracting};
    UpdateHand(*manager, left, false, t);
    UpdateHand(*manager, right, true, t);
    if (left.clickProgress == 0.0f && right.clickProgress == 0.0f) cursorClickProgress = 0.0f;
    // The hand that began interacting first wins, and the left one wins a tie.
    if (left.isInteracting && right.isInteracting) {
      if (right.interactingSince < left.interactingSince) left.isInteracting = false;
      else right.isInteracting = false;
    }
    Hand* hands[2] = {&left, &right};
    for (int i = 0; i < 2; ++i) {
      Hand& h = *hands[i];
      if (wasInteracting[i] && !h.isInteracting) {
        if (h.lastHandEvent == HandEventType::Grip)
          for (InteractionListenerInterface* l : Listeners())
            l->HandReleaseDetected(playerUserID, playerIndex, i == 1, true, h.screenPos);
        h.lastHandEvent = HandEventType::Release;
      }
    }
    for (int i = 0; i < 2; ++i) {
      Hand& h = *hands[i];
      h.handEvent = HandStateToEvent(h.handState, h.lastHandEvent);
      // isPrimary still holds last frame's choice here. Resetting both events makes a hand that is
      // already closed when it takes over report a new grip.
      if (h.isInteracting != h.isPrimary) {  // the primary hand changes
        dragInProgress = false;
        left.lastHandEvent = right.lastHandEvent = HandEventType::Release;
      }
      // Closing the hand cancels a click that was building up, so one gesture does not give both.
      if (h.handEvent == HandEventType::Grip && h.clickProgress > 0.0f) {
        h.clickProgress = 0.0f;
        h.lastClickTime = t;
      }
      // Listeners hear changes only, not the state of every frame. A change to None is recorded
      // without a call.
      if (h.handEvent != h.lastHandEvent) {
        for (InteractionListenerInterface* l : Listeners()) {
          if (h.handEvent == HandEventType::Grip)
            l->HandGripDetected(playerUserID, playerIndex, i == 1, h.isInteracting, h.screenPos);
          else if (h.handEvent == HandEventType::Release)
            l->HandReleaseDetected(playerUserID, playerIndex, i == 1, h.isInteracting, h.screenPos);
        }
        h.lastHandEvent = h.handEvent;
      }
    }
    for (Hand* h : hands) {
      h->isPrimary = h->isInteracting;
      // From 0.8 on the cursor stands still, so that it does not slide off its target just before
      // the click.
      if (!h->isInteracting || h->clickProgress >= 0.8f) continue;
      const float f = smoothFactor * static_cast<float>(Time::FrameDuration());
      // A smoothFactor of 0 turns smoothing off and the cursor jumps to the hand; a factor of 10
      // at 0.02 s moves it 0.2 of the way.
      cursorScreenPos = Vector3::Lerp(cursorScreenPos, h->screenPos, f != 0.0f ? f : 1.0f);
    }
  } else {
    Hand* hands[2] = {&left, &right};
    for (int i = 0; i < 2; ++i) {
      if (hands[i]->lastHandEvent != HandEventType::Grip) continue;
      for (InteractionListenerInterface* l : Listeners())
        l->HandReleaseDetected(lastUserID, playerIndex, i == 1, true, hands[i]->screenPos);
    }
    // Repeats every frame without a user, which keeps the timers at the present, so a new user
    // starts with no still time gathered.
    ResetHands(t);
  }
  ShowCursor();
}

void InteractionManager::ShowCursor() {
  if (TextLabel* text = debugRef_.Get()) {
    std::string s;
    // Gives for example "L.Hand*: (0.50, 0.25, 0.80)  LeftGrip"; the star marks the interacting
    // hand.
    const auto hand = [&s](const char* name, const char* side, const Hand& h) {
      s += name;
      s += h.isInteracting ? "*: " : " : ";
      s += "(" + FormatFixed(h.screenPos.x, 2) + ", " + FormatFixed(h.screenPos.y, 2) + ", " +
           FormatFixed(h.screenPos.z, 2) + ")";
      if (h.lastHandEvent == HandEventType::Grip) s += std::string("  ") + side + "Grip";
      else if (h.lastHandEvent == HandEventType::Release) s += std::string("  ") + side + "Release";
      if (h.isClick) s += std::string("  ") + side + "Click";
      if (h.isPress) s += std::string("  ") + side + "Press";
    };
    hand("L.Hand", "Left", left);
    s += "\n";
    hand("R.Hand", "Right", right);
    text->SetText(s);
  }
  Image* cursor = cursorRef_.Get();
  if (!cursor) return;
  const Hand* primary = left.isPrimary ? &left : right.isPrimary ? &right : nullptr;
  const Texture* picture = normalHandTexture;
  // A missing grip or release picture falls back to the normal one; with that missing too, the
  // sprite is left as it is.
  if (primary && primary->lastHandEvent == HandEventType::Grip && gripHandTexture) picture = gripHandTexture;
  else if (primary && primary->lastHandEvent == HandEventType::Release && releaseHandTexture) picture = releaseHandTexture;
  if (picture) cursor->sprite = picture;
  if (auto* rect = cursor->GetSceneObject()->GetComponent<RectTransform>()) {
    const Canvas* canvas = cursor->GetSceneObject()->GetComponentInParent<Canvas>();
    const float scale = canvas && canvas->scaleFactor > 0.0f ? canvas->scaleFactor : 1.0f;
    rect->anchorMin = rect->anchorMax = Vector2(0.0f, 0.0f);
    // Anchored positions are in canvas units, so screen pixels are divided by the scale: 0.5 of
    // 1920 at scale 2 gives 480.
    rect->anchoredPosition = Vector2(cursorScreenPos.x * static_cast<float>(Screen::Width()) / scale,
                                     cursorScreenPos.y * static_cast<float>(Screen::Height()) / scale);
  }
  if (Image* bar = progressRef_.Get()) bar->SetFillAmount(cursorClickProgress);
}

}  // namespace orvane

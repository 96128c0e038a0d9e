// Tracking manager geometry over the sensor images: joints over the color and depth images
// drawn in a screen rectangle, hand interaction boxes, user bounding boxes, foreground
// rectangles, user colors and the debug images of the overlay.
#include <cmath>
#include <limits>

#include "engine/CameraView.h"
#include "engine/Overlay.h"
#include "engine/graphics/Texture.h"
#include "kinect/KinectManager.h"
#include "kinect/sensors/SensorPipeline.h"

namespace orvane {

using KinectInterop::BodyData;
using KinectInterop::JointData;
using KinectInterop::TrackingState;
using JointType = KinectInterop::JointType;

namespace {

// A NaN or infinite coordinate compares unequal to zero, so the zero tests on mapped points would
// let it through; this check catches it.
bool IsFinite(const Vector2& v) { return std::isfinite(v.x) && std::isfinite(v.y); }

// Image point (pixels of a w x h image) to a point of the screen rectangle, mirrored along an
// axis whose image scale is not positive. False for an empty image.
bool ImageToRect(const Vector2& p, int w, int h, const Vector3& imageScale, const Rect& rect, Vector2& screen) {
  if (w <= 0 || h <= 0) return false;
  float sx = p.x * rect.width / static_cast<float>(w);
  // Mirroring happens within the rectangle, before its offset is added. For x 480 of 1920 and a
  // rectangle 960 wide at x 100, sx is 240 and the result 340; mirrored, 720 and 820.
  if (imageScale.x <= 0.0f) sx = rect.width - sx;
  float sy = p.y * rect.height / static_cast<float>(h);
  if (imageScale.y <= 0.0f) sy = rect.height - sy;
  screen = {rect.x + sx, rect.y + sy};
  return true;
}

// Rectangle with the aspect of a w x h image, centred over the base size.
Rect CenteredRect(const Rect& base, int w, int h) {
  if (w <= 0 || h <= 0) return Rect();
  float width = base.width;
  float height = base.height;
  // A landscape image keeps the base height, other images the base width. A 640 x 576 image over a
  // 1920 x 1080 base gets width 1200 and x = (1920 - 1200) / 2 = 360. The derived side can exceed
  // the base, which makes its offset negative.
  if (h < w) {
    width = base.height * static_cast<float>(w) / static_cast<float>(h);
  } else {
    height = base.width * static_cast<float>(h) / static_cast<float>(w);
  }
  return Rect((base.width - width) / 2.0f, (base.height - height) / 2.0f, width, height);
}

// The camera's pixel rectangle, or the whole screen without a camera.
Rect ForegroundBase(const CameraView* camera) {
  return camera ? camera->PixelRect()
                : Rect(0.0f, 0.0f, static_cast<float>(Screen::Width()), static_cast<float>(Screen::Height()));
}

bool Tracked(const BodyData& body, JointType joint) {
  const int i = static_cast<int>(joint);
  return i < static_cast<int>(body.joint.size()) && body.joint[i].trackingState != TrackingState::NotTracked;
}

Vector3 Pos(const BodyData& body, JointType joint) { return body.joint[static_cast<int>(joint)].position; }

// Both hand boxes: x from the shoulder (sx) and the opposite hip (hx), y from the other hip (hy)
// and the shoulder, z from the hand or the pelvis. `left` selects the left hand's box.
bool HandInteractionBox(const BodyData& body, bool left, bool ignoreZ, Vector3& leftBotBack, Vector3& rightTopFront,
                        bool bValidBox) {
  const JointType shoulder = left ? JointType::ShoulderRight : JointType::ShoulderLeft;
  const JointType hipX = left ? JointType::HipLeft : JointType::HipRight;
  const JointType hipY = left ? JointType::HipRight : JointType::HipLeft;
  const JointType hand = left ? JointType::HandLeft : JointType::HandRight;

  // bValidBox tells whether the caller's corners already hold a usable box. When joints are
  // missing it becomes the result, and coordinates not written here keep the caller's values.
  bool result = bValidBox;
  if (Tracked(body, shoulder) && Tracked(body, hipX)) {
    const float s = Pos(body, shoulder).x;
    const float hx = Pos(body, hipX).x;
    // The hip lies halfway across the box. With the right shoulder at 0.2 and the left hip at
    // -0.1, the left hand's box runs from 0.2 - 2 * 0.3 = -0.4 to 0.2.
    if (left) {
      rightTopFront.x = s;
      leftBotBack.x = s - 2.0f * (s - hx);
    } else {
      leftBotBack.x = s;
      rightTopFront.x = s + 2.0f * (hx - s);
    }
    result = true;
  }
  if (Tracked(body, hipY) && Tracked(body, shoulder)) {
    const float hy = Pos(body, hipY).y;
    const float sy = Pos(body, shoulder).y;
    leftBotBack.y = hy;
    rightTopFront.y = sy;
    // Lifts the box by 35 percent of its height without changing that height: hip 0.9 and shoulder
    // 1.4 give a raise of 0.175 and a box from 1.075 to 1.575.
    const float raise = 0.35f * (sy - hy);
    leftBotBack.y += raise;
    rightTopFront.y += raise;
  } else {
    // Takes back the true set by the x step, since a box with only x renewed is not complete.
    result = bValidBox;
  }
  // Without the pelvis even a box with new x and y is reported by the caller's flag, because z has
  // not been renewed.
  if (!Tracked(body, JointType::Pelvis)) return bValidBox;
  // The front has the smaller z. A pelvis at 2.0 gives a box from 2.0 to 1.5; with ignoreZ a hand
  // at 1.6 gives 1.7 to 1.2, which keeps the hand inside it.
  const float z = ignoreZ ? Pos(body, hand).z + 0.1f : Pos(body, JointType::Pelvis).z;
  leftBotBack.z = z;
  rightTopFront.z = z - 0.5f;
  return result;
}

}  // namespace

const std::vector<JointType>& KinectManager::UBB_Joints() {
  static const std::vector<JointType> joints = {
      JointType::Pelvis,        JointType::Neck,      JointType::Head,       JointType::EyeLeft,
      JointType::EyeRight,      JointType::ShoulderLeft, JointType::ElbowLeft, JointType::WristLeft,
      JointType::HandLeft,      JointType::ShoulderRight, JointType::ElbowRight, JointType::WristRight,
      JointType::HandRight,     JointType::KneeLeft,  JointType::AnkleLeft,  JointType::FootLeft,
      JointType::KneeRight,     JointType::AnkleRight, JointType::FootRight};
  return joints;
}

bool KinectManager::GetLeftHandInteractionBox(uint64_t userId, Vector3& leftBotBack, Vector3& rightTopFront,
                                              bool bValidBox) const {
  const BodyData* body = GetUserBody(userId);
  // An unknown user gives false whatever bValidBox says, and the corners stay untouched.
  if (!body) return false;
  return HandInteractionBox(*body, true, ignoreZCoordinates, leftBotBack, rightTopFront, bValidBox);
}

bool KinectManager::GetRightHandInteractionBox(uint64_t userId, Vector3& leftBotBack, Vector3& rightTopFront,
                                               bool bValidBox) const {
  const BodyData* body = GetUserBody(userId);
  if (!body) return false;
  return HandInteractionBox(*body, false, ignoreZCoordinates, leftBotBack, rightTopFront, bValidBox);
}

// Grows a box over the joints, using their color overlay positions when a camera is given. Check
// the result before using the corners: when no joint contributes they are left at the start
// limits, not at zero.
bool KinectManager::GetUserBoundingBox(uint64_t userId, const CameraView* foregroundCamera, int sensorIndex,
                                       const Rect& backgroundRect, Vector3& posMin, Vector3& posMax) const {
  if (userId == 0 || !IsUserTracked(userId)) {
    posMin = posMax = Vector3::zero;
    return false;
  }
  constexpr float kMax = std::numeric_limits<float>::max();
  Vector3 lo(kMax, kMax, kMax);
  Vector3 hi(-kMax, -kMax, -kMax);
  for (JointType joint : UBB_Joints()) {
    if (!IsJointTracked(userId, joint)) continue;
    const Vector3 p = foregroundCamera
                          ? GetJointPosColorOverlay(userId, joint, sensorIndex, foregroundCamera, backgroundRect)
                          : GetJointPosition(userId, joint);
    // Zero is how the overlay lookup reports failure; taking it as a position would stretch the
    // box to the origin.
    if (p == Vector3::zero) continue;
    lo = Vector3::Min(lo, p);
    hi = Vector3::Max(hi, p);
  }
  posMin = lo;
  posMax = hi;
  for (int i = 0; i < 3; ++i) {
    if (lo[i] == kMax || hi[i] == -kMax) return false;
  }
  return true;
}

// ---- Overlays ----

bool KinectManager::GetJointColorPoint(uint64_t userId, JointIndex joint, int sensorIndex,
                                      JointColorPoint& point) const {
  // Follows the joint from sensor space to a depth pixel, reads the depth there, and maps both to
  // a color pixel. The intermediate values stay in point for the callers, complete only on true.
  const JointData* j = GetUserJoint(userId, joint);
  point.sensorData = GetSensorData(sensorIndex);
  if (!j || !point.sensorData) return false;
  point.kinectPos = j->kinectPos;
  if (point.kinectPos == Vector3::zero) return false;

  point.depthPos = KinectInterop::MapSpacePointToDepthCoords(point.sensorData, point.kinectPos);
  point.depth = GetDepthForPixel(sensorIndex, point.depthPos);
  // Without a depth reading the color mapping has no distance to work with, so a hole in the depth
  // image at the joint loses its color point too.
  if (point.depth == 0 || point.depthPos == Vector2::zero) return false;
  point.colorPos = KinectInterop::MapDepthPointToColorCoords(point.sensorData, point.depthPos, point.depth);
  // A color x of exactly 0 stands for a failed mapping; y is not compared with zero, but both must
  // be finite.
  return point.colorPos.x != 0.0f && IsFinite(point.colorPos);
}

bool KinectManager::GetColorOverlayScreenPoint(uint64_t userId, JointIndex joint, int sensorIndex, const Rect& imageRect,
                                              Vector2& screen, float& jointZ) const {
  JointColorPoint p;
  if (!GetJointColorPoint(userId, joint, sensorIndex, p)) return false;
  jointZ = p.kinectPos.z;
  const SensorData* sd = p.sensorData;
  return ImageToRect(p.colorPos, sd->colorImageWidth, sd->colorImageHeight, sd->colorImageScale, imageRect, screen);
}

Vector2 KinectManager::GetJointPosColorOverlay(uint64_t userId, JointIndex joint, int sensorIndex,
                                               const Rect& imageRect) const {
  Vector2 screen;
  float z = 0.0f;
  return GetColorOverlayScreenPoint(userId, joint, sensorIndex, imageRect, screen, z) ? screen : Vector2::zero;
}

Vector3 KinectManager::GetJointPosColorOverlay(uint64_t userId, JointIndex joint, int sensorIndex,
                                               const CameraView* camera, const Rect& imageRect) const {
  Vector2 screen;
  float z = 0.0f;
  if (!camera || !GetColorOverlayScreenPoint(userId, joint, sensorIndex, imageRect, screen, z)) return Vector3::zero;
  return camera->ScreenToWorldPoint({screen.x, screen.y, z});
}

// Needs no depth reading, unlike the color overlay, so a joint over a hole in the depth image can
// still get a point.
Vector3 KinectManager::GetJointPosDepthOverlay(uint64_t userId, JointIndex joint, int sensorIndex,
                                               const CameraView* camera, const Rect& imageRect) const {
  const JointData* j = GetUserJoint(userId, joint);
  SensorData* sd = GetSensorData(sensorIndex);
  if (!j || !camera || !sd) return Vector3::zero;
  const Vector3 k = j->kinectPos;
  if (k == Vector3::zero) return Vector3::zero;
  const Vector2 d = KinectInterop::MapSpacePointToDepthCoords(sd, k);
  if (d == Vector2::zero || !IsFinite(d)) return Vector3::zero;

  Vector2 screen;
  if (!ImageToRect(d, sd->depthImageWidth, sd->depthImageHeight, sd->depthImageScale, imageRect, screen))
    return Vector3::zero;
  // Distance of the joint from the plane through the camera, facing along its view.
  const Vector3 normal = camera->Forward();
  // With the camera at (0, 1, -1) looking along (0, 0, 1) and the joint at (0.3, 0.5, 2), this is
  // 2 - (-1) = 3. A joint behind the camera gives a negative value.
  const float distance = Vector3::Dot(normal, k) - Vector3::Dot(normal, camera->position);
  return camera->ScreenToWorldPoint({screen.x, screen.y, distance});
}

Vector3 KinectManager::GetPosDepthOverlay(int dx, int dy, uint16_t depth, int sensorIndex, const CameraView* camera,
                                          const Rect& imageRect) const {
  SensorData* sd = GetSensorData(sensorIndex);
  if (!camera || !sd) return Vector3::zero;
  Vector2 screen;
  if (!ImageToRect({static_cast<float>(dx), static_cast<float>(dy)}, sd->depthImageWidth, sd->depthImageHeight,
                   sd->depthImageScale, imageRect, screen))
    return Vector3::zero;
  // Passing depth 0 asks for the value stored at the pixel; if that is 0 too, there is no distance
  // and no point.
  if (depth == 0) depth = GetDepthForPixel(sensorIndex, dx, dy);
  if (depth == 0) return Vector3::zero;
  return camera->ScreenToWorldPoint({screen.x, screen.y, static_cast<float>(depth) / 1000.0f});
}

Vector3 KinectManager::GetJointPosColorOverlayToDepthSpace(uint64_t userId, JointIndex joint, int sensorIndex) const {
  JointColorPoint p;
  if (!GetJointColorPoint(userId, joint, sensorIndex, p)) return Vector3::zero;
  // Maps the color point back with a depth range of 100 either side of the joint's reading, so
  // 1500 gives 1400 to 1600.
  const Vector2 d2 = KinectInterop::MapColorPointToDepthCoords(p.sensorData, p.colorPos, p.depth - 100, p.depth + 100);
  if (d2 == Vector2::zero) return Vector3::zero;
  return MapDepthPointToSpaceCoords(sensorIndex, d2, p.depth, true);
}

Vector2 KinectManager::GetJointDepthMapPos(uint64_t userId, JointIndex joint, int sensorIndex) const {
  SensorData* sd = GetSensorData(sensorIndex);
  const Vector3 k = GetJointKinectPosition(userId, joint, false);
  if (!sd || k == Vector3::zero || sd->depthImageWidth <= 0 || sd->depthImageHeight <= 0) return Vector2::zero;
  const Vector2 d = KinectInterop::MapSpacePointToDepthCoords(sd, k);
  if (d == Vector2::zero) return Vector2::zero;
  // Fractions of the image size: x 160 of 640 is 0.25, or 0.75 when the x scale is not positive.
  // Nothing is clamped, so a point outside the image falls outside 0 to 1.
  Vector2 pos(d.x / static_cast<float>(sd->depthImageWidth), d.y / static_cast<float>(sd->depthImageHeight));
  if (sd->depthImageScale.x <= 0.0f) pos.x = 1.0f - pos.x;
  if (sd->depthImageScale.y <= 0.0f) pos.y = 1.0f - pos.y;
  return pos;
}

Vector2 KinectManager::GetJointColorMapPos(uint64_t userId, JointIndex joint, int sensorIndex) const {
  JointColorPoint p;
  if (!GetJointColorPoint(userId, joint, sensorIndex, p)) return Vector2::zero;
  const SensorData* sd = p.sensorData;
  if (sd->colorImageWidth <= 0 || sd->colorImageHeight <= 0) return Vector2::zero;
  // Here y is flipped whatever the color image scale says and x is not mirrored: (480, 270) in a
  // 1920 x 1080 image gives (0.25, 0.75).
  return {p.colorPos.x / static_cast<float>(sd->colorImageWidth),
          1.0f - p.colorPos.y / static_cast<float>(sd->colorImageHeight)};
}

Rect KinectManager::GetForegroundRectDepth(int sensorIndex, const CameraView* foregroundCamera) const {
  const SensorData* sd = GetSensorData(sensorIndex);
  return sd ? CenteredRect(ForegroundBase(foregroundCamera), sd->depthImageWidth, sd->depthImageHeight) : Rect();
}

Rect KinectManager::GetForegroundRectColor(int sensorIndex, const CameraView* foregroundCamera) const {
  const SensorData* sd = GetSensorData(sensorIndex);
  return sd ? CenteredRect(ForegroundBase(foregroundCamera), sd->colorImageWidth, sd->colorImageHeight) : Rect();
}

const std::vector<Color>& KinectManager::GetBodyIndexColors() {
  static const Color bodyIndexColors[] = {Color::red, Color::green, Color::blue, Color::magenta};
  // Updates the shared clrUsers in place and returns it by reference. Entries are written only for
  // bodies of users in slots; the others keep what they held.
  if (!userManager) return clrUsers;
  for (int i = 0; i < KinectInterop::Constants::MaxBodyCount; ++i) {
    const uint64_t userId = userManager->GetUserIdInSlot(i);
    const BodyData* body = userId != 0 ? GetUserBody(userId) : nullptr;
    // A body index outside the table has no color to set.
    if (!body || body->iBodyIndex < 0 || body->iBodyIndex >= static_cast<int>(clrUsers.size())) continue;
    // The entry is chosen by body index but the color by slot: slot 0 is yellow, slot 5 takes 5 %
    // 4 = 1, green, and red first appears at slot 4.
    clrUsers[body->iBodyIndex] = i == 0 ? Color::yellow : bodyIndexColors[i % 4];
  }
  return clrUsers;
}

// ---- Debug images ----

void KinectManager::OnOverlay() {
  if (!IsInitialized()) return;
  const float sw = static_cast<float>(Screen::Width());
  const float sh = static_cast<float>(Screen::Height());
  for (size_t p = 0; p < displayImages.size(); ++p) {
    const DisplayImageType type = displayImages[p];
    const Texture* texture = nullptr;
    Vector3 scale = Vector3::one;
    if (type == DisplayImageType::UserBodyImage) {
      if (const SensorData* sd = GetSensorData(0)) {
        texture = sd->bodyImageTexture.get();
        scale = sd->depthImageScale;
      }
    } else {
      // Sensor n's images are 16 n + 1 (color), + 2 (depth), + 3 (infrared).
      const int value = static_cast<int>(type);
      // The range test lets through sensors 0 to 2 and drops None. Value 34 gives sensor 34 / 16 =
      // 2 and kind 34 % 16 = 2, its depth image.
      const SensorData* sd = value > 0 && value < 48 ? GetSensorData(value / 16) : nullptr;
      if (sd) {
        switch (value % 16) {
          case 1:
            texture = sd->colorImageTexture.get();
            scale = sd->colorImageScale;
            break;
          case 2:
            texture = sd->depthImageTexture.get();
            scale = sd->depthImageScale;
            break;
          case 3:
            texture = sd->infraredImageTexture.get();
            scale = sd->infraredImageScale;
            break;
          default:
            break;
        }
      }
    }
    if (!texture) continue;
    Rect rect;
    // The list position p goes into the layout, so an entry skipped for lack of a texture does not
    // renumber the ones after it.
    if (GetDisplayImageRect(static_cast<int>(p), sw, sh, displayImageWidthPercent, texture->Width(),
                            texture->Height(), scale, rect))
      Overlay::DrawTexture(rect, texture);
  }
}

}  // namespace orvane

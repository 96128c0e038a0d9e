/*
 * Looks the detector up afresh through KinectManager::Instance() at start and at destruction
 * instead of keeping a pointer, so a listener without a manager or detector simply does nothing.
 */
#include "kinect/gestures/GestureListenerComponent.h"

#include "kinect/gestures/KinectGestureManager.h"
#include "kinect/KinectManager.h"

namespace orvane {

KinectGestureManager* GestureListenerComponent::GestureDetector() {
  KinectManager* manager = KinectManager::Instance();
  return manager ? manager->gestureManager : nullptr;
}

void GestureListenerComponent::Start() {
  if (KinectGestureManager* detector = GestureDetector()) detector->RefreshGestureListeners();
}

void GestureListenerComponent::OnDestroy() {
  if (KinectGestureManager* detector = GestureDetector()) detector->RemoveListener(this);
}

}  // namespace orvane

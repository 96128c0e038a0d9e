/*
 * Turns a backend spec into a ContextBackend: the text before the first colon picks a row of a
 * fixed table, and the rest goes to that row's maker. A maker loads what it needs and sets `out`,
 * or returns false with `error`. The same table supplies the usage list for an unknown name.
 */
#include "platform/realsense/RsBackends.h"

#include "platform/realsense/bag/RsBag.h"
#include "platform/realsense/sim/RsSimulated.h"

namespace orvane::rs {
namespace {

bool MakeSimulated(const std::string& argument, std::shared_ptr<ContextBackend>& out, std::string& error) {
  orvane::sim::Scene scene = orvane::sim::DefaultScene();
  // Without an argument the default scene stays in place, so "simulated" and "simulated:" act
  // alike.
  if (!argument.empty() && !orvane::sim::LoadScene(argument, scene, error)) return false;
  auto model = std::make_shared<orvane::sim::SceneModel>();
  if (!model->Build(scene, error)) return false;
  out = sim::MakeSimulatedContext(std::move(model));
  return true;
}

// A recording as the one device, at its recorded pace, once.
bool MakePlayback(const std::string& argument, std::shared_ptr<ContextBackend>& out, std::string& error) {
  if (argument.empty()) return error = "the backend \"playback\" needs a recording: playback:FILE.bag", false;
  return bag::MakePlaybackContext(argument, true, false, out, error);
}

}  // namespace

const std::vector<BackendKind>& BackendKinds() {
  static const std::vector<BackendKind> kinds = {
      {"simulated", "simulated[:SCENE.json]", &MakeSimulated},
      {"playback", "playback:FILE.bag", &MakePlayback},
  };
  return kinds;
}

bool MakeContextBackend(const std::string& spec, std::shared_ptr<ContextBackend>& out, std::string& error,
                        bool& unknownName) {
  // Only the first colon splits, so "playback:C:/a.bag" keeps "C:/a.bag" whole. Without a colon,
  // substr(0, npos) takes the entire spec as the name.
  const std::size_t colon = spec.find(':');
  const std::string name = spec.substr(0, colon);
  const std::string argument = colon == std::string::npos ? "" : spec.substr(colon + 1);
  // Cleared before the lookup, so a known backend whose maker fails is told apart from a misspelt
  // name.
  unknownName = false;
  for (const BackendKind& kind : BackendKinds())
    if (kind.name == name) return kind.make(argument, out, error);
  std::string names;
  for (const BackendKind& kind : BackendKinds()) names += (names.empty() ? "" : ", ") + kind.usage;
  error = "unknown backend \"" + name + "\" (known: " + names + ")";
  unknownName = true;
  return false;
}

}  // namespace orvane::rs

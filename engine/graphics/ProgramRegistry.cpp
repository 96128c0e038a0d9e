/*
 * Stores programs in two maps, one for image programs and one for compute programs, so the same
 * name can exist in both. Image entries hold one of two functions, and the device chooses how to
 * run them by which one is set.
 */
#include "engine/graphics/ProgramRegistry.h"

#include <stdexcept>

namespace orvane {

void ProgramRegistry::RegisterImageProgram(std::string name, ImageProgram program) {
  if (!program) throw std::invalid_argument("image program " + name + " without a function");
  // Assigning a fresh entry clears the other function, so a name can change from a row program to
  // a whole-image one.
  images_[std::move(name)] = ImageEntry{std::move(program), nullptr};
}

void ProgramRegistry::RegisterRowProgram(std::string name, RowPrepare prepare) {
  if (!prepare) throw std::invalid_argument("row program " + name + " without a function");
  images_[std::move(name)] = ImageEntry{nullptr, std::move(prepare)};
}

void ProgramRegistry::RegisterComputeProgram(ComputeProgram program) {
  // The name is copied out first because the program is moved from on the next line.
  std::string name = program.Name();
  // Shared ownership lets a loaded shader keep its program after the name is replaced or removed.
  computes_[std::move(name)] = std::make_shared<const ComputeProgram>(std::move(program));
}

bool ProgramRegistry::Remove(std::string_view name) {
  bool removed = false;
  if (auto it = images_.find(name); it != images_.end()) images_.erase(it), removed = true;
  if (auto it = computes_.find(name); it != computes_.end()) computes_.erase(it), removed = true;
  return removed;
}

const ProgramRegistry::ImageEntry* ProgramRegistry::FindImageProgram(std::string_view name) const {
  auto it = images_.find(name);
  // The pointer refers into the map: it survives other registrations but not removal of this name.
  return it == images_.end() ? nullptr : &it->second;
}

std::shared_ptr<const ComputeProgram> ProgramRegistry::FindComputeProgram(std::string_view name) const {
  auto it = computes_.find(name);
  return it == computes_.end() ? nullptr : it->second;
}

}  // namespace orvane

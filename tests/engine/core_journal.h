/*
 * Records component callbacks as text lines, such as A.Awake for tag A, in the order they happen,
 * so that tests can compare whole sequences.
 */
#pragma once
// Test components that write their callbacks into a journal.
#include <string>
#include <vector>

#include "engine/Engine.h"

namespace orvane::testing {

struct Journal {
  std::vector<std::string> lines;
  void Add(std::string line) { lines.push_back(std::move(line)); }
  // Matches a whole line, not a part of one.
  bool Has(const std::string& line) const {
    for (const auto& l : lines) {
      if (l == line) return true;
    }
    return false;
  }
  void Clear() { lines.clear(); }
};

class Recorder : public Cloneable<Recorder> {
 public:
  Recorder(Journal* journal, std::string tag) : journal_(journal), tag_(std::move(tag)) {}
  // A copy writes to the same journal under the same tag until SetTag changes it.
  Recorder(const Recorder&) = default;
  // Written from the destructor, so the journal must outlive the recorder; the line marks the
  // release itself, apart from OnDestroy.
  ~Recorder() override { journal_->Add(tag_ + ".freed"); }

  void Awake() override { journal_->Add(tag_ + ".Awake"); }
  void Start() override { journal_->Add(tag_ + ".Start"); }
  void FixedUpdate() override { journal_->Add(tag_ + ".FixedUpdate"); }
  void Update() override { journal_->Add(tag_ + ".Update"); }
  void LateUpdate() override { journal_->Add(tag_ + ".LateUpdate"); }
  void OnOverlay() override { journal_->Add(tag_ + ".OnOverlay"); }
  void OnDestroy() override { journal_->Add(tag_ + ".OnDestroy"); }

  const std::string& Tag() const { return tag_; }
  void SetTag(std::string tag) { tag_ = std::move(tag); }

 private:
  Journal* journal_;
  std::string tag_;
};

}  // namespace orvane::testing

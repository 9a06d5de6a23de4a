#pragma once
// A stand-in for the user at message boxes: keeps the text of each box shown and answers OK.
// Install it with vd::ui::ScopedResponder.
#include <string>
#include <vector>

#include "platform/ui/responder.h"

namespace vd::test {

struct RecordedBoxes : vd::ui::DialogResponder {
  int MessageBox(const vd::ui::MessageBoxRequest& request) override {
    texts.push_back(request.text);
    return vd::ui::kIdOk;
  }
  std::vector<std::string> texts;
};

}  // namespace vd::test

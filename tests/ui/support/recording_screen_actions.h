// A screen's actions that only record what each press asks for.
#pragma once

#include <string>
#include <vector>

#include "ui/screens/shared/screen_actions.h"

namespace quillmere::ui::testing {

// The record lives outside the actions object, so a test can read it while a screen holds the
// actions and after the screen has gone.
struct ScreenRequests {
  std::vector<catalog::ServerModel> connects;
  std::vector<catalog::ServerModel> selects;
  std::vector<AppSection> sections;
  std::vector<std::string> opened;
  int disconnects = 0;
  int defaultRequests = 0;
};

class RecordingScreenActions final : public ScreenActions {
 public:
  explicit RecordingScreenActions(ScreenRequests& r) : r_(r) {}
  async::Future<void> connect(const catalog::ServerModel& server) override {
    r_.connects.push_back(server);
    // The future is already complete, so a caller that waits for the connection goes on at once;
    // no connection state changes here.
    return async::Future<void>::done();
  }
  async::Future<void> disconnect() override {
    ++r_.disconnects;
    return async::Future<void>::done();
  }
  void selectServer(const catalog::ServerModel& server) override { r_.selects.push_back(server); }
  void chooseDefaultLocation() override { ++r_.defaultRequests; }
  void showSection(AppSection section) override { r_.sections.push_back(section); }
  void openAddress(const std::string& address) override { r_.opened.push_back(address); }

 private:
  // A reference, not a copy: the ScreenRequests must outlive these actions.
  ScreenRequests& r_;
};

}  // namespace quillmere::ui::testing

#include "platform/preferences_peek.h"

#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace quillmere::platform {

namespace {

std::optional<PreferencesDocument> readOnly(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream read;
  read << in.rdbuf();
  if (in.bad()) return std::nullopt;
  std::optional<json::Json> parsed = json::parse(std::move(read).str());
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return PreferencesDocument(std::move(*parsed));
}

// What the reading thread hands over; it outlives a caller that stopped waiting.
struct Handover {
  std::mutex mutex;
  std::condition_variable ready;
  bool done = false;
  std::optional<PreferencesDocument> document;
};

}  // namespace

std::optional<PreferencesDocument> peekPreferences(const std::filesystem::path& file,
                                                   std::chrono::milliseconds bound) {
  auto handover = std::make_shared<Handover>();
  try {
    std::thread([handover, file] {
      std::optional<PreferencesDocument> document;
      try {
        document = readOnly(file);
      } catch (...) {
        document.reset();
      }
      const std::lock_guard lock(handover->mutex);
      handover->document = std::move(document);
      handover->done = true;
      handover->ready.notify_all();
    }).detach();
  } catch (...) {
    return std::nullopt;  // no thread to be had: the defaults, at once
  }
  std::unique_lock lock(handover->mutex);
  if (!handover->ready.wait_for(lock, bound, [&] { return handover->done; })) return std::nullopt;
  return std::move(handover->document);
}

}  // namespace quillmere::platform

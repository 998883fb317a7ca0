// The wire format of the service pipe: names, limits, and the decoder that cuts the bytes read from
// the pipe into event objects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.h"

namespace quillmere::service {

inline constexpr char16_t kPipeName[] = u"\\\\.\\pipe\\QuillmereVPN.v2";
inline constexpr char kPipeNameText[] = "\\\\.\\pipe\\QuillmereVPN.v2";
inline constexpr char16_t kServiceName[] = u"QuillmereVPN";
inline constexpr std::int64_t kProtocolVersion = 2;

// Bytes asked for by one read of the pipe.
inline constexpr std::uint32_t kReadChunkBytes = 65535;
// Pending text (UTF-16 code units) beyond which the link is ended.
inline constexpr std::size_t kMaxPendingChars = 8192;

// Cuts the text read from the pipe into lines and decodes each as a JSON object.
class LineDecoder {
 public:
  // One complete non-empty line: its object, or none when it is not a JSON object.
  using Item = std::optional<json::Json>;

  struct Result {
    std::vector<Item> items;
    // The pending text grew beyond kMaxPendingChars: the link must end. No line of this chunk
    // was taken.
    bool overLimit = false;
  };

  // Decodes `bytes` as UTF-8 on their own (ill-formed parts become U+FFFD), appends the text and
  // hands every complete non-empty line to `onLine`, in order, as it is cut: its object (which
  // `onLine` may move from), or null when the line is not a JSON object. False when
  // the pending text grew beyond kMaxPendingChars: the link must end, and no line of this chunk
  // was taken.
  template <class OnLine>
  bool feedLines(std::string_view bytes, OnLine&& onLine);
  // The same, with the lines collected.
  Result feed(std::string_view bytes);

  const std::string& pending() const { return pending_; }

 private:
  // One pass over the bytes of a read: validates them, counts their UTF-16 units and notes where
  // the line feeds stand. Yields the read as text: `bytes` themselves when well-formed, else
  // their copy with U+FFFD in `repaired_`.
  std::string_view scan(std::string_view bytes);
  // The line without the white space around it.
  static std::string_view trimmed(std::string_view line);
  // The value of one non-empty line; discarded when it is not JSON.
  static json::Json parse(std::string_view line);

  std::string pending_;           // well-formed UTF-8, no line feed
  std::size_t pendingUnits_ = 0;  // its length in UTF-16 code units
  // Filled by scan for the read at hand.
  std::vector<std::size_t> feeds_;  // offsets of its line feeds in the text
  std::size_t units_ = 0;           // its UTF-16 units
  std::size_t unitsAfterFeed_ = 0;  // those after its last line feed
  std::string repaired_;
};

template <class OnLine>
bool LineDecoder::feedLines(std::string_view bytes, OnLine&& onLine) {
  const std::string_view text = scan(bytes);
  if (pendingUnits_ + units_ > kMaxPendingChars) {
    pending_.append(text);
    pendingUnits_ += units_;
    return false;
  }
  if (feeds_.empty()) {
    pending_.append(text);
    pendingUnits_ += units_;
    return true;
  }
  const auto deliver = [&onLine](std::string_view line) {
    const std::string_view content = trimmed(line);
    if (content.empty()) return;
    json::Json value = parse(content);
    onLine(!value.is_discarded() && value.is_object() ? &value : nullptr);
  };
  // The first line may have begun in an earlier read.
  if (pending_.empty()) {
    deliver(text.substr(0, feeds_[0]));
  } else {
    pending_.append(text.substr(0, feeds_[0]));
    deliver(pending_);
  }
  for (std::size_t i = 1; i < feeds_.size(); ++i) {
    const std::size_t from = feeds_[i - 1] + 1;
    deliver(text.substr(from, feeds_[i] - from));
  }
  pending_.assign(text.substr(feeds_.back() + 1));
  pendingUnits_ = unitsAfterFeed_;
  return true;
}

// The "event" member for the debug log: its text, "null" when absent, else its JSON.
std::string eventKindForLog(const json::Json& object);

}  // namespace quillmere::service

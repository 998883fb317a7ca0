#include "service/service_protocol.h"

#include "core/text/text.h"

namespace quillmere::service {

LineDecoder::Result LineDecoder::feed(std::string_view bytes) {
  Result result;
  const std::size_t searchFrom = pending_.size();
  const std::string chunk = text::sanitizeUtf8(bytes);
  pending_ += chunk;
  pendingUnits_ += text::utf16Length(chunk);
  if (pendingUnits_ > kMaxPendingChars) {
    result.overLimit = true;
    return result;
  }
  std::size_t start = 0;
  for (std::size_t feed = pending_.find('\n', searchFrom); feed != std::string::npos;
       feed = pending_.find('\n', start)) {
    const std::string_view raw = std::string_view(pending_).substr(start, feed - start);
    pendingUnits_ -= text::utf16Length(raw) + 1;
    start = feed + 1;
    const std::string line = text::trim(raw);
    if (line.empty()) continue;
    std::optional<json::Json> value = json::parse(line);
    if (value && value->is_object()) {
      result.items.emplace_back(std::move(*value));
    } else {
      result.items.emplace_back(std::nullopt);
    }
  }
  pending_.erase(0, start);
  return result;
}

std::string eventKindForLog(const json::Json& object) {
  const json::Json* kind = json::member(object, "event");
  if (kind == nullptr) return "null";
  if (kind->is_string()) return kind->get<std::string>();
  return json::writeCompact(*kind);
}

}  // namespace quillmere::service

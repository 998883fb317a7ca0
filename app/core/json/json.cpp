/*
 * Reads typed members from JSON and reports a mismatch as a state instead of throwing. Each typed
 * reader hands a check and a getter to read(), which looks the member up through member().
 * Malformed text yields no document, and bad UTF-8 does not stop output.
 */
#include "core/json/json.h"

#include <limits>

namespace quillmere::json {

// The returned pointer refers into `object`, so it is good only while that object lives unchanged.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

bool hasMember(const Json& object, std::string_view key) {
  return member(object, key) != nullptr;
}

bool isInteger(const Json& value) {
  // The library keeps parsed non-negative integers as unsigned, so 9223372036854775808 must be
  // refused here before a signed read wraps it.
  if (value.is_number_unsigned()) {
    return value.get<std::uint64_t>() <=
           static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  }
  return value.is_number_integer();
}

namespace {

template <class T, class Check, class Get>
Member<T> read(const Json& object, std::string_view key, Check check, Get get) {
  const Json* found = member(object, key);
  if (found == nullptr || found->is_null()) return {};
  // The check must come before the getter: get() would turn 2.5 into 2 for an integer and throw
  // for a mistyped string.
  if (!check(*found)) return {MemberState::wrongType, std::nullopt};
  return {MemberState::present, get(*found)};
}

}  // namespace

Member<std::string> readText(const Json& object, std::string_view key) {
  return read<std::string>(
      object, key, [](const Json& v) { return v.is_string(); },
      [](const Json& v) { return v.get<std::string>(); });
}

Member<std::int64_t> readInteger(const Json& object, std::string_view key) {
  return read<std::int64_t>(object, key, isInteger,
                            [](const Json& v) { return v.get<std::int64_t>(); });
}

Member<double> readNumber(const Json& object, std::string_view key) {
  return read<double>(
      object, key, [](const Json& v) { return v.is_number(); },
      [](const Json& v) { return v.get<double>(); });
}

Member<bool> readBoolean(const Json& object, std::string_view key) {
  return read<bool>(
      object, key, [](const Json& v) { return v.is_boolean(); },
      [](const Json& v) { return v.get<bool>(); });
}

std::optional<Json> parse(std::string_view text) {
  // The last argument turns exceptions off; a syntax error then gives a discarded value.
  Json value = Json::parse(text.begin(), text.end(), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::string writeCompact(const Json& value) {
  // Indent -1 keeps the output on one line; the default error handler would throw on invalid
  // UTF-8.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace quillmere::json

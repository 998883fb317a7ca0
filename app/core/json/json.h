// JSON helpers over nlohmann::ordered_json: members read under the type rules of outside data, and
// compact output in insertion order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quillmere::json {

using Json = nlohmann::ordered_json;

// How a member read under a type rule turned out. A null member counts as absent.
enum class MemberState { absent, present, wrongType };

template <class T>
struct Member {
  MemberState state = MemberState::absent;
  std::optional<T> value;

  bool isAbsent() const { return state == MemberState::absent; }
  bool isWrongType() const { return state == MemberState::wrongType; }
  // The value, or `fallback` when absent or of the wrong type.
  T valueOr(T fallback) const { return value ? *value : std::move(fallback); }
};

// A JSON string.
Member<std::string> readText(const Json& object, std::string_view key);
// A JSON number without fraction part or exponent in its source (3600.0 is not an integer) that
// fits a signed 64-bit integer.
Member<std::int64_t> readInteger(const Json& object, std::string_view key);
// Any JSON number.
Member<double> readNumber(const Json& object, std::string_view key);
// A JSON boolean.
Member<bool> readBoolean(const Json& object, std::string_view key);

bool isInteger(const Json& value);
bool hasMember(const Json& object, std::string_view key);
// The member, or null when `object` is not an object or has no such member.
const Json* member(const Json& object, std::string_view key);

// Parses a document; none when it is not valid JSON.
std::optional<Json> parse(std::string_view text);
// Compact output, members in insertion order; invalid UTF-8 in strings becomes U+FFFD.
std::string writeCompact(const Json& value);

}  // namespace quillmere::json

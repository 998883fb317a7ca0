/*
 * Turns the JSON objects the service sends into typed events and status snapshots. Members gathers
 * pointers to the known members in one pass; eventOf picks the event class from the "event" text,
 * and statusOf builds the snapshot for a STATUS. The public functions share these:
 * parseDesktopVpnStatus and mapDesktopVpnEvent let a FormatError through, while
 * decodeDesktopVpnEvent stores it in its result and also judges whether a status is usable. The
 * pointers borrow from the JSON, so it must outlive Members; the events and snapshots hold copies.
 */
#include "service/desktop_vpn_models.h"

#include <cmath>
#include <limits>

#include "core/errors.h"
#include "core/text/text.h"
#include "service/service_protocol.h"

namespace quillmere::service {

namespace {

// The members the mapping reads, found in one pass over the object (an object's members are a
// list, so looking each one up by name would walk it once per name).
struct Members {
  const json::Json* event = nullptr;
  const json::Json* server = nullptr;
  const json::Json* ip = nullptr;
  const json::Json* proto = nullptr;
  const json::Json* sessionEpoch = nullptr;
  const json::Json* reason = nullptr;
  const json::Json* message = nullptr;
  const json::Json* protectionActive = nullptr;
  const json::Json* line = nullptr;
  const json::Json* state = nullptr;
  const json::Json* serverId = nullptr;
  const json::Json* uptime = nullptr;
  const json::Json* bytesIn = nullptr;
  const json::Json* bytesOut = nullptr;
  const json::Json* securityReady = nullptr;
  const json::Json* protocolVersion = nullptr;

  // Anything but an object leaves every pointer null, which eventOf maps to the unknown event and
  // statusOf rejects for its missing protection state.
  explicit Members(const json::Json& object) {
    if (!object.is_object()) return;
    for (const auto& [key, value] : object.get_ref<const json::Json::object_t&>()) {
      if (value.is_null()) continue;  // a null member counts as absent
      slot(key) = &value;
    }
  }

 private:
  const json::Json* ignored_ = nullptr;
  // Gives the pointer to fill for a member name. The length picks the few names worth comparing,
  // so a new member needs its name under the case of its exact length; under another case it would
  // never be found.
  const json::Json*& slot(std::string_view key) {
    switch (key.size()) {
      case 2:
        if (key == "ip") return ip;
        break;
      case 4:
        if (key == "line") return line;
        break;
      case 5:
        if (key == "event") return event;
        if (key == "proto") return proto;
        if (key == "state") return state;
        break;
      case 6:
        if (key == "server") return server;
        if (key == "reason") return reason;
        if (key == "uptime") return uptime;
        break;
      case 7:
        if (key == "message") return message;
        break;
      case 8:
        if (key == "bytes_in") return bytesIn;
        break;
      case 9:
        if (key == "server_id") return serverId;
        if (key == "bytes_out") return bytesOut;
        break;
      case 13:
        if (key == "session_epoch") return sessionEpoch;
        break;
      case 14:
        if (key == "security_ready") return securityReady;
        break;
      case 16:
        if (key == "protocol_version") return protocolVersion;
        break;
      case 17:
        if (key == "protection_active") return protectionActive;
        break;
      default:
        break;
    }
    // Unknown names get this spare pointer, so the constructor can assign without a test and
    // nothing reads the result.
    ignored_ = nullptr;
    return ignored_;
  }
};

[[noreturn]] void wrongEventMember(std::string_view key) {
  throw FormatError("Invalid service event member " + std::string(key));
}

// A text member, or absent; FormatError when it is of another type.
const std::string* textOrAbsent(const json::Json* value, std::string_view key) {
  if (value == nullptr) return nullptr;
  if (!value->is_string()) wrongEventMember(key);
  return value->get_ptr<const std::string*>();
}

// Keeps an absent text apart from an empty one: null gives nullopt, an empty string gives an
// optional holding it.
std::optional<std::string> copyOf(const std::string* text) {
  if (text == nullptr) return std::nullopt;
  return *text;
}

// A number cut towards zero; absent is 0.
// A JSON integer that fits 64 signed bits, read in place (the parser keeps a number without a
// sign as unsigned).
const std::int64_t* signedOrNull(const json::Json& value, std::int64_t& room) {
  // The unsigned kind is tested first because the integer getter accepts it too. The result points
  // into the JSON or at the caller's room, so room must live as long as the pointer is used. Null
  // means a floating-point number, a value above 2^63 - 1, or no number.
  if (const auto* u = value.get_ptr<const json::Json::number_unsigned_t*>()) {
    if (*u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return nullptr;
    room = static_cast<std::int64_t>(*u);
    return &room;
  }
  return value.get_ptr<const json::Json::number_integer_t*>();
}

// Fractions are accepted: 12.9 gives 12 and -2.7 gives -2. An absent or null member gives 0, but a
// text such as "12" throws.
std::int64_t wholeNumber(const json::Json* value, std::string_view key) {
  if (value == nullptr) return 0;
  std::int64_t room = 0;
  if (const std::int64_t* whole = signedOrNull(*value, room)) return *whole;
  if (!value->is_number()) {
    throw FormatError("Invalid service status member " + std::string(key));
  }
  // The bounds below are -2^63, which fits, and 2^63, which does not; converting a double outside
  // them would be undefined behaviour. 2^63 sent as an unsigned integer gets this far, equals the
  // upper bound and is refused.
  const double number = std::trunc(value->get<double>());
  // Out of range (an unsigned value beyond 64 signed bits, or a huge double): not a usable count.
  if (!(number >= -9.2233720368547758e18 && number < 9.2233720368547758e18)) {
    throw FormatError("Invalid service status member " + std::string(key));
  }
  return static_cast<std::int64_t>(number);
}

// The state member upper-cased, compared without a copy.
bool equalsUpper(std::string_view text, std::string_view upper) {
  // Only ASCII letters are raised, whatever the locale, and upper must already be in capitals:
  // "Connected" matches "CONNECTED".
  if (text.size() != upper.size()) return false;
  if (text == upper) return true;  // as the service writes it
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upper[i]) return false;
  }
  return true;
}

DesktopVpnStatusSnapshot statusOf(const Members& m) {
  // Checked first and without a default, so a status that does not state its protection fails
  // rather than reading as unprotected.
  if (m.protectionActive == nullptr || !m.protectionActive->is_boolean()) {
    throw FormatError("Missing service protection state");
  }
  const std::string* stateText = textOrAbsent(m.state, "state");
  const std::string_view state = stateText != nullptr ? std::string_view(*stateText) : "";
  DesktopVpnStatusSnapshot snapshot;
  if (equalsUpper(state, "CONNECTING")) {
    snapshot.state = DesktopVpnTunnelState::connecting;
  } else if (equalsUpper(state, "CONNECTED")) {
    snapshot.state = DesktopVpnTunnelState::connected;
  } else if (equalsUpper(state, "DISCONNECTING")) {
    snapshot.state = DesktopVpnTunnelState::disconnecting;
  } else if (equalsUpper(state, "ERROR")) {
    snapshot.state = DesktopVpnTunnelState::error;
  } else if (equalsUpper(state, "DISCONNECTED")) {
    snapshot.state = DesktopVpnTunnelState::disconnected;
  } else {
    throw FormatError("Unknown VPN service state");
  }

  if (const std::string* server = textOrAbsent(m.server, "server"))
    snapshot.server.emplace(*server);
  // Stricter than the counters: an id must be stored as an integer, so 7.0 is refused where an
  // uptime of 7.0 would pass. An absent id leaves the optional empty.
  if (m.serverId != nullptr) {
    std::int64_t room = 0;
    const std::int64_t* id = signedOrNull(*m.serverId, room);
    if (id == nullptr) throw FormatError("Invalid service status member server_id");
    snapshot.serverId = *id;
  }
  snapshot.protectionActive = m.protectionActive->get<bool>();
  snapshot.uptime = std::chrono::seconds(wholeNumber(m.uptime, "uptime"));
  snapshot.bytesIn = wholeNumber(m.bytesIn, "bytes_in");
  snapshot.bytesOut = wholeNumber(m.bytesOut, "bytes_out");
  return snapshot;
}

// The typed event of the members; `status` tells whether the kind was STATUS (also when its
// parse fails).
DesktopVpnEventPtr eventOf(const Members& m, bool& status) {
  // Unlike the state, the kind is matched with its case: "status" gives the unknown event, as does
  // a missing kind. A kind that is not text throws.
  const std::string* kindText = textOrAbsent(m.event, "event");
  const std::string_view kind = kindText != nullptr ? std::string_view(*kindText) : "";
  // Kinds told apart by length first. Events without fields are immutable and alike: one
  // instance of each serves every event.
  switch (kind.size()) {
    case 6:
      if (kind == "STATUS") {
        // Set before the parse, so that it stays true when statusOf throws.
        status = true;
        return std::make_shared<DesktopVpnStatusEvent>(statusOf(m));
      }
      break;
    case 3:
      if (kind == "LOG") {
        // The result is dropped: the call is there to throw when the line is not text.
        textOrAbsent(m.line, "line");
        static const DesktopVpnEventPtr log = std::make_shared<DesktopVpnLog>();
        return log;
      }
      break;
    case 10:
      if (kind == "CONNECTING") {
        textOrAbsent(m.server, "server");
        static const DesktopVpnEventPtr connecting = std::make_shared<DesktopVpnConnecting>();
        return connecting;
      }
      break;
    case 9:
      if (kind == "CONNECTED") {
        const std::string* server = textOrAbsent(m.server, "server");
        const std::string* ip = textOrAbsent(m.ip, "ip");
        textOrAbsent(m.proto, "proto");
        const std::string* epoch = textOrAbsent(m.sessionEpoch, "session_epoch");
        return std::make_shared<DesktopVpnConnected>(server != nullptr ? *server : std::string(),
                                                     copyOf(ip), copyOf(epoch));
      }
      break;
    case 12:
      if (kind == "DISCONNECTED") {
        return std::make_shared<DesktopVpnDisconnected>(copyOf(textOrAbsent(m.reason, "reason")));
      }
      break;
    case 5:
      if (kind == "ERROR") {
        const std::string* message = textOrAbsent(m.message, "message");
        // Lenient here: a missing or non-boolean flag counts as no protection, where statusOf
        // would throw.
        const bool protection = m.protectionActive != nullptr && m.protectionActive->is_boolean() &&
                                m.protectionActive->get<bool>();
        // The service's own words are shown to the user: as plain text on one line.
        return std::make_shared<DesktopVpnError>(
            text::displayText(message != nullptr ? std::string_view(*message) : "VPN tunnel error"),
            protection);
      }
      break;
    default:
      break;
  }
  static const DesktopVpnEventPtr unknown = std::make_shared<DesktopVpnUnknownEvent>();
  return unknown;
}

}  // namespace

DesktopVpnStatusSnapshot parseDesktopVpnStatus(const json::Json& status) {
  return statusOf(Members(status));
}

DecodedDesktopVpnEvent decodeDesktopVpnEvent(const json::Json& event) {
  const Members m(event);
  DecodedDesktopVpnEvent decoded;
  bool status = false;
  try {
    decoded.event = eventOf(m, status);
  } catch (...) {
    // The failure is kept and the check below still runs: a STATUS with an unknown state but the
    // right flag and version ends with no event, a failure, and usableStatus true.
    decoded.failure = std::current_exception();
  }
  if (status && m.securityReady != nullptr && m.securityReady->is_boolean() &&
      m.securityReady->get<bool>() && m.protocolVersion != nullptr) {
    std::int64_t room = 0;
    const std::int64_t* version = signedOrNull(*m.protocolVersion, room);
    // Integers only: 2 can match, while 2.0 or "2" gives a null version and so false.
    decoded.usableStatus = version != nullptr && *version == kProtocolVersion;
  }
  return decoded;
}

DesktopVpnEventPtr mapDesktopVpnEvent(const json::Json& event) {
  bool status = false;
  return eventOf(Members(event), status);
}

}  // namespace quillmere::service

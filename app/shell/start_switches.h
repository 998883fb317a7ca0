// The two switches of the command line; every other argument is ignored.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillmere::shell {

inline constexpr std::string_view kAcceptanceSwitch = "--private-vpn-acceptance";
inline constexpr std::string_view kRecoveryCheckSwitch = "--recovery-check";
inline constexpr int kAcceptanceExitCode = 64;

enum class StartMode {
  acceptance,     // end at once with exit code 64: no pipe, no window
  recoveryCheck,  // ask the service first; open the window only when it needs the user
  normal,
};

// Each switch matches a whole argument exactly; the acceptance switch wins over the other.
StartMode startMode(const std::vector<std::string>& args);

}  // namespace quillmere::shell

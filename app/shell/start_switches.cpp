/*
 * Reduces the argument list to one start mode, testing the switches in order of precedence, so
 * their places in the list do not matter.
 */
#include "shell/start_switches.h"

#include <algorithm>

namespace quillmere::shell {

StartMode startMode(const std::vector<std::string>& args) {
  const auto has = [&args](std::string_view wanted) {
    return std::any_of(args.begin(), args.end(),
                       [wanted](const std::string& arg) { return arg == wanted; });
  };
  if (has(kAcceptanceSwitch)) return StartMode::acceptance;
  if (has(kRecoveryCheckSwitch)) return StartMode::recoveryCheck;
  return StartMode::normal;
}

}  // namespace quillmere::shell

// Why the service link is not usable. The names are shown to the user (settings screen), so they
// are exact.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere::service {

enum class ReadinessFailure {
  serviceQuery,
  pipeOpen,
  serviceIdentity,
  helloWrite,
  statusClosed,
  statusTimeout,
  protocolVersion,
  securityNotReady,
};

std::string_view readinessFailureName(ReadinessFailure failure);

// A failure of the service link; not a programming error. what() is its text form: the failure's
// name, then ", Win32 " and the code when a code is present ("pipeOpen, Win32 2").
class ReadinessException : public std::exception {
 public:
  explicit ReadinessException(ReadinessFailure failure,
                              std::optional<std::uint32_t> win32Code = std::nullopt);

  ReadinessFailure failure() const { return failure_; }
  std::optional<std::uint32_t> win32Code() const { return win32Code_; }
  const std::string& toString() const { return text_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  ReadinessFailure failure_;
  std::optional<std::uint32_t> win32Code_;
  std::string text_;
};

// The failure of `error` when it is a ReadinessException.
std::optional<ReadinessFailure> readinessFailureOf(const std::exception_ptr& error);

}  // namespace quillmere::service

/*
 * Maps link failures to fixed names, builds the exception text from the name and an optional Win32
 * code, and recovers the failure from a captured exception.
 */
#include "service/readiness_failure.h"

namespace quillmere::service {

std::string_view readinessFailureName(ReadinessFailure failure) {
  switch (failure) {
    case ReadinessFailure::serviceQuery:
      return "serviceQuery";
    case ReadinessFailure::pipeOpen:
      return "pipeOpen";
    case ReadinessFailure::serviceIdentity:
      return "serviceIdentity";
    case ReadinessFailure::helloWrite:
      return "helloWrite";
    case ReadinessFailure::statusClosed:
      return "statusClosed";
    case ReadinessFailure::statusTimeout:
      return "statusTimeout";
    case ReadinessFailure::protocolVersion:
      return "protocolVersion";
    case ReadinessFailure::securityNotReady:
      return "securityNotReady";
  }
  // Reached only by a value outside the enumerators, as each of them returns above.
  return "unknown";
}

ReadinessException::ReadinessException(ReadinessFailure failure,
                                       std::optional<std::uint32_t> win32Code)
    : failure_(failure), win32Code_(win32Code), text_(readinessFailureName(failure)) {
  // The text is completed once here, so what() can return a pointer to it without allocating.
  if (win32Code_) text_ += ", Win32 " + std::to_string(*win32Code_);
}

std::optional<ReadinessFailure> readinessFailureOf(const std::exception_ptr& error) {
  if (!error) return std::nullopt;
  // Rethrowing is the way to learn the type behind an exception_ptr; other types yield none.
  try {
    std::rethrow_exception(error);
  } catch (const ReadinessException& e) {
    return e.failure();
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace quillmere::service

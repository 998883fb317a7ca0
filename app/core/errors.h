// Failure types of the application logic. Each carries a fixed English message, returned by what().
#pragma once

#include <stdexcept>
#include <string>

namespace quillmere {

// An operation was asked of an object in a state that does not allow it.
class StateError : public std::runtime_error {
 public:
  explicit StateError(const std::string& message) : std::runtime_error(message) {}
};

// Outside data (a reply, a document, a line) did not have the expected form.
class FormatError : public std::runtime_error {
 public:
  explicit FormatError(const std::string& message) : std::runtime_error(message) {}
};

// A caller passed a value that the operation does not accept.
class ArgumentError : public std::invalid_argument {
 public:
  explicit ArgumentError(const std::string& message) : std::invalid_argument(message) {}
};

// An asynchronous operation did not complete within its allowed time.
class TimeoutError : public std::runtime_error {
 public:
  explicit TimeoutError(const std::string& message = "Future not completed")
      : std::runtime_error(message) {}
};

// The text of a stored failure: what() of a standard exception, or a fixed text for anything else.
std::string describeException(const std::exception_ptr& error);

}  // namespace quillmere

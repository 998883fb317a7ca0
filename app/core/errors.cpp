/*
 * Turns a stored exception into text by rethrowing it, since an exception_ptr cannot be inspected
 * directly.
 */
#include "core/errors.h"

namespace quillmere {

std::string describeException(const std::exception_ptr& error) {
  if (!error) return "no error";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace quillmere

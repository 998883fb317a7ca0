// The value of an asynchronous provider: loading, data or an error carrying the exception. While a
// provider reloads, its value is loading and still carries the previous data or error.
#pragma once

#include <exception>
#include <optional>
#include <utility>

#include "core/errors.h"

namespace quillmere::providers {

template <class T>
class AsyncValue {
 public:
  static AsyncValue loading() { return AsyncValue(); }
  static AsyncValue data(T value) {
    AsyncValue v;
    v.loading_ = false;
    v.value_.emplace(std::move(value));
    return v;
  }
  static AsyncValue error(std::exception_ptr error) {
    AsyncValue v;
    v.loading_ = false;
    v.error_ = std::move(error);
    return v;
  }

  // Loading again, keeping what this value held.
  AsyncValue asReloading() const {
    AsyncValue v = *this;
    v.loading_ = true;
    return v;
  }

  bool isLoading() const { return loading_; }
  // True for data, and for a reload whose latest result was data.
  bool hasValue() const { return value_.has_value() && !error_; }
  bool hasError() const { return error_ != nullptr; }
  std::exception_ptr error() const { return error_; }
  // The data; StateError when there is none.
  const T& value() const {
    if (!hasValue()) throw StateError("AsyncValue has no data");
    return *value_;
  }
  const T* valueOrNull() const { return hasValue() ? &*value_ : nullptr; }

 private:
  AsyncValue() = default;

  bool loading_ = true;
  std::optional<T> value_;
  std::exception_ptr error_;
};

}  // namespace quillmere::providers

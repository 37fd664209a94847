// What a step that can fail gives back: its value, or why it failed, in
// plain words that read after the name of the file or thing concerned
// ("is too short for a PSID header (12 bytes; at least 22 are needed)").
// Nothing below the front ends prints: they show a failure once, at the
// edge, the CLI as "zirpel-cli: FILE: reason", the dialog in its box.
//
//   Result<std::uint16_t> r = open_tune_file(engine, path);
//   if (!r) return report(path, r.error());
//   use(*r);
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace zirpel {

// The reason a step failed; converts to a failed Result of any type.
struct Failure {
    std::string reason;
};

template <class T>
class [[nodiscard]] Result {
  public:
    Result(T value) : value_(std::move(value)) {}                   // NOLINT: a value is a success
    Result(Failure failure) : error_(std::move(failure.reason)) {}  // NOLINT

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    const T& value() const& { return *value_; }
    T& value() & { return *value_; }
    T&& value() && { return std::move(*value_); }
    const T& operator*() const& { return *value_; }
    T& operator*() & { return *value_; }
    const T* operator->() const { return &*value_; }
    T* operator->() { return &*value_; }
    // Why it failed; empty on success.
    const std::string& error() const { return error_; }

  private:
    std::optional<T> value_;
    std::string error_;
};

template <>
class [[nodiscard]] Result<void> {
  public:
    Result() = default;
    Result(Failure failure) : ok_(false), error_(std::move(failure.reason)) {}  // NOLINT

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    const std::string& error() const { return error_; }

  private:
    bool ok_ = true;
    std::string error_;
};

}  // namespace zirpel

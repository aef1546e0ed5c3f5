// The one error type of the core: a kind and the text the user sees.
#pragma once

#include <expected>
#include <string>
#include <utility>

struct Error {
  enum class Kind { Io, InvalidName, NotFound, AlreadyExists, Message };

  Kind kind = Kind::Message;
  std::string text;

  [[nodiscard]] static Error message(std::string text) { return Error{Kind::Message, std::move(text)}; }
  [[nodiscard]] static Error invalid_name(std::string text) { return Error{Kind::InvalidName, std::move(text)}; }
  [[nodiscard]] static Error not_found(std::string text) { return Error{Kind::NotFound, std::move(text)}; }
  [[nodiscard]] static Error already_exists(std::string text) { return Error{Kind::AlreadyExists, std::move(text)}; }

  // The display of every kind is its text, unchanged.
  [[nodiscard]] const std::string& fmt() const noexcept { return text; }

  friend bool operator==(const Error&, const Error&) = default;
};

template <class T>
using Result = std::expected<T, Error>;

using Status = std::expected<void, Error>;

namespace error {

// The failing side of a Result, for `return error::fail(...)`.
[[nodiscard]] inline std::unexpected<Error> fail(Error e) {
  return std::unexpected<Error>(std::move(e));
}
[[nodiscard]] inline std::unexpected<Error> fail_message(std::string text) {
  return std::unexpected<Error>(Error::message(std::move(text)));
}

}  // namespace error

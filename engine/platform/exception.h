#pragma once
// The platform's exception classes. Every error the engine raises derives from
// frim::Exception, which carries a human-readable message text and, where a
// general message stands for several causes, the cause as a detail text
// (empty otherwise) for callers to show under the message.

#include <exception>
#include <string>

namespace frim {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}

  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const { return message_; }
  void SetMessage(std::string message) { message_ = std::move(message); }
  // Not part of what(): the message stays the one callers compare.
  const std::string& Detail() const { return detail_; }
  void SetDetail(std::string detail) { detail_ = std::move(detail); }

 private:
  std::string message_;
  std::string detail_;
};

// Bad text given to a string-to-number or string-to-date conversion.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// An operating-system call failed; ErrorCode() is the errno value.
class EOSError : public Exception {
 public:
  EOSError(std::string message, int error_code)
      : Exception(std::move(message)), error_code_(error_code) {}
  int ErrorCode() const { return error_code_; }

 private:
  int error_code_;
};

}  // namespace frim

// The one error type that core routines throw. Numbers and descriptions are those of the
// classic Basic run-time errors, because hosts receive them unchanged through EXCEPINFO.
#pragma once

#include <stdexcept>
#include <string>

namespace common {

enum class ErrorKind : int {
  InvalidArgument = 5,
  Overflow = 6,
  OutOfMemory = 7,
  SubscriptOutOfRange = 9,
  TypeMismatch = 13,
  BadFileName = 52,
  FileNotFound = 53,
  DiskFull = 61,
  InputPastEnd = 62,
  PermissionDenied = 70,
  PathFileAccess = 75,
  PathNotFound = 76,
};

// The usual English description of each kind ("Subscript out of range", ...).
const char* StandardDescription(ErrorKind kind);

class Error : public std::runtime_error {
 public:
  explicit Error(ErrorKind kind) : Error(kind, StandardDescription(kind)) {}
  Error(ErrorKind kind, const std::string& description)
      : std::runtime_error(description), kind_(kind) {}

  ErrorKind kind() const { return kind_; }
  int number() const { return static_cast<int>(kind_); }
  std::string description() const { return what(); }

 private:
  ErrorKind kind_;
};

// Called inside a catch block: the exception being handled, as an Error, for boundaries
// that must let nothing escape. Error stays as it is; std::length_error (a 32-bit string
// stops at 1 GiB) and std::bad_alloc are out of memory; anything else is an invalid call
// whose description says what was thrown.
Error CurrentExceptionAsError();

}  // namespace common

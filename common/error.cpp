/*
 * Maps each error kind to its classic description and converts whatever exception is being handled
 * into an Error. CurrentExceptionAsError rethrows the current exception to sort it, so it must run
 * inside a catch block.
 */
#include "common/error.h"

#include <new>
#include <stdexcept>

namespace common {

const char* StandardDescription(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::InvalidArgument: return "Invalid procedure call or argument";
    case ErrorKind::Overflow: return "Overflow";
    case ErrorKind::OutOfMemory: return "Out of memory";
    case ErrorKind::SubscriptOutOfRange: return "Subscript out of range";
    case ErrorKind::TypeMismatch: return "Type mismatch";
    case ErrorKind::BadFileName: return "Bad file name or number";
    case ErrorKind::FileNotFound: return "File not found";
    case ErrorKind::DiskFull: return "Disk full";
    case ErrorKind::InputPastEnd: return "Input past end of file";
    case ErrorKind::PermissionDenied: return "Permission denied";
    case ErrorKind::PathFileAccess: return "Path/File access error";
    case ErrorKind::PathNotFound: return "Path not found";
  }
  // Reached for a value outside the listed kinds, for example static_cast<ErrorKind>(1).
  return "Application-defined or object-defined error";
}

Error CurrentExceptionAsError() {
  const std::string lead = StandardDescription(ErrorKind::InvalidArgument);
  try {
    // With no exception being handled, this rethrow calls std::terminate.
    throw;
  } catch (const Error& e) {
    return e;
  } catch (const std::length_error&) {
    return Error(ErrorKind::OutOfMemory);
  } catch (const std::bad_alloc&) {
    return Error(ErrorKind::OutOfMemory);
  } catch (const std::exception& e) {
    // Example: a std::runtime_error("x") becomes number 5 with the description "Invalid procedure
    // call or argument (x)".
    return Error(ErrorKind::InvalidArgument, lead + " (" + e.what() + ")");
  } catch (...) {
    return Error(ErrorKind::InvalidArgument, lead + " (an unknown exception)");
  }
}

}  // namespace common

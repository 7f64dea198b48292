#include "common/error.h"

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
  return "Application-defined or object-defined error";
}

}  // namespace common

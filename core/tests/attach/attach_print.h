// Readable test messages for attachment records.
#pragma once

#include <ostream>

#include "core/src/attach/attachment_list.h"

inline void PrintTo(AttachmentKind kind, std::ostream* os) {
  *os << kind.word();
}

// GoogleTest finds these printers by argument-dependent lookup, so each one must stay in the
// namespace of the type it prints, or failures show raw bytes.
inline void PrintTo(const AttachmentEntry& e, std::ostream* os) {
  *os << "{file \"" << e.file << "\", " << e.kind.word() << ", size " << e.size << ", added \"" << e.added
      << "\", description \"" << e.description << "\", " << (e.on_disk ? "on disk" : "not on disk") << "}";
}

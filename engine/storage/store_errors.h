#pragma once
// Failures of a store as a whole rather than of one of its files. The layers
// above pass them on as they are (they never turn them into "file missing"
// or "damaged"), so that the user reads the real cause.

#include "engine/platform/exception.h"

namespace frim {

class EStoreUnavailable : public Exception {
 public:
  using Exception::Exception;
};

// Another process holds the lock this one waited for longer than its busy
// timeout.
class EDatabaseBusy : public EStoreUnavailable {
 public:
  using EStoreUnavailable::EStoreUnavailable;
};

// A change could not be written and was undone; the message names the cause.
class EContainerWriteError : public EStoreUnavailable {
 public:
  using EStoreUnavailable::EStoreUnavailable;
};

}  // namespace frim

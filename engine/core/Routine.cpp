#include "engine/core/Routine.h"

#include <exception>

#include "engine/core/Log.h"

namespace rr {

void Routine::promise_type::unhandled_exception() {
  // No exception crosses a frame: log it and let the routine end.
  try {
    std::rethrow_exception(std::current_exception());
  } catch (const std::exception& e) {
    Log::Error(Str("routine failed: ", e.what()));
  } catch (...) {
    Log::Error("routine failed");
  }
}

}  // namespace rr

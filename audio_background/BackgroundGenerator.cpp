#include "audio_background/BackgroundGenerator.h"

namespace rr {

void BackgroundGenerator::Reset() {}

}  // namespace rr

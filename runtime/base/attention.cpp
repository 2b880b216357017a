// The attention word (see attention.h).
#include "runtime/base/attention.h"

namespace zol::attention {

std::atomic<uint32_t> word{0};

}  // namespace zol::attention

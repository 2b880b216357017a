// The build's record of itself, from the header tools/build_info.cmake writes.
#include "boot/boot.h"
#include "generated/build_info.h"

namespace zol::boot {

extern const BuildInfo build_info = {ZOL_BUILD_DAY, ZOL_BUILD_DEBUG != 0, ZOL_GIT_COMMIT,
                                     ZOL_GIT_DATE,  ZOL_GIT_BRANCH,        ZOL_GIT_TAG,
                                     ZOL_GIT_AHEAD, ZOL_GIT_SUBJECT};

}  // namespace zol::boot

// No embedded library: the boot image tool brings the runtime up without one,
// since it is what makes the image. Nor a record of the build: the tool's runtime
// needs none.
#include "boot/boot.h"

namespace zol::boot {

extern const EmbeddedLibrary embedded_library = {nullptr, 0, nullptr, 0};
extern const BuildInfo build_info = {"", false, "", "", "", "", 0, ""};

}  // namespace zol::boot

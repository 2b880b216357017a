// url! values of the schemes that are not http: they reach their scheme's port.
#pragma once

namespace zol::library {

// Installs the url datatype's service for such urls; start-up calls it once.
void install_url_ports();

}  // namespace zol::library

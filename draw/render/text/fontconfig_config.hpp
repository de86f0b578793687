#pragma once

// The one fontconfig configuration of the process: loaded once with the installed fonts and
// shared by the fallback and the font list, with the lock every call on it takes (fontconfig's
// calls on one configuration are not all safe to make at once). POSIX only.

#include <fontconfig/fontconfig.h>

#include <mutex>

namespace draw::render::text::fontconfig {

// Null when fontconfig could not load its configuration.
FcConfig* config();
std::mutex& lock();

}  // namespace draw::render::text::fontconfig

// The one definition of the compiled-in control file path. Each library
// that carries the core links one copy of this file, compiled with its path.
#include "config/multitracking_config.h"

#ifndef MULTITRACK_CONFIG_PATH
#define MULTITRACK_CONFIG_PATH "/chip_prod/etc/camera/multitrack/MultiTrackingConfig.xml"
#endif

namespace Tracking {

const char* CompiledControlPath()
{
    return MULTITRACK_CONFIG_PATH;
}

}  // namespace Tracking

/*
 * Passes the host's path to the configuration class and returns its answer.
 */
#include "host/host_control.h"

#include "config/multitracking_config.h"

namespace tkhost {

bool UseControlFile(const char* path)
{
    return Tracking::MultiTrackingConfig::SetHostPath(path);
}

}  // namespace tkhost

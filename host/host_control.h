// The control file of the host kit's tracking instances.
//
// libmultitracking_host carries its own copy of the library (the six
// functions of multitracking/multitracking.h; link it in place of
// libmultitracking), compiled with the installed control file path, which on
// a PC is usually not there. A host names its own file before
// CreateMultiTrackingAlgo:
//
//   tkhost::UseControlFile("/etc/my-app/MultiTrackingConfig.xml");
//
// The device library has no such switch and reads its compiled-in path.
#ifndef TK_HOST_HOST_CONTROL_H
#define TK_HOST_HOST_CONTROL_H

#include "host/host_api.h"

namespace tkhost {

// Instances created from now on read `path`; null or "" goes back to the
// compiled-in file. False, with nothing changed, for a path too long to keep.
TKHOST_API bool UseControlFile(const char* path);

}  // namespace tkhost

#endif  // TK_HOST_HOST_CONTROL_H

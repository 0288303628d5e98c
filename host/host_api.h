// What the host kit library (libmultitracking_host) exports: the CPU
// executor, the buffer pool, the table filler and the control file switch.
#ifndef TK_HOST_HOST_API_H
#define TK_HOST_HOST_API_H

#define TKHOST_API __attribute__((visibility("default")))

#endif  // TK_HOST_HOST_API_H

# Writes the kernel source into a header as one raw string literal, so the
# executor carries its kernels and builds them at run time.
file(READ ${SOURCE} text)
file(WRITE ${HEADER} "// Generated from kel_kernels.cl; do not edit.\n#pragma once\n"
  "namespace tkopencl {\nconstexpr const char* KEL_KERNELS_SOURCE = R\"CLSOURCE(${text})CLSOURCE\";\n}\n")

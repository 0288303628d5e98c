#include "low/bottom.h"

namespace tkhigh {
struct Top {};
}  // namespace tkhigh

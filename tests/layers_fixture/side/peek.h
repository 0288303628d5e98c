// Its row allows anything but the high layer: the check must refuse the
// first include and let the second through.
#include "high/top.h"
#include "low/bottom.h"

namespace tkside {
struct Peek {};
}  // namespace tkside

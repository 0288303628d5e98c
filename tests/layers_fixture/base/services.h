// Each service in its own namespace within the layer's: the check lets
// these through.
namespace tkbase {
namespace log {
void Write(const char* text);
}  // namespace log
}  // namespace tkbase

namespace tkbase::os {
int Scan(const char* text);
}  // namespace tkbase::os

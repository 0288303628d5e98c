// A declaration in the layer's namespace itself, beside its services: the
// check must refuse it.
namespace tkbase {
namespace os {
void Lock();
}  // namespace os

int Scan(const char* text);
}  // namespace tkbase

// Opens the high layer's namespace at file scope: the check must refuse it.
// What only looks like a namespace must pass: namespace tkcomment { in a
// comment, in a block comment, a string, a raw string or a character, a
// block of forward declarations of another library's classes, and
// namespaces nested in the folder's own.
#include <string>

/* namespace tkblock { */
namespace tkvendor {
class Widget;
struct Gadget;
}

namespace tklow {
namespace tknested {
const char* const TEXT = "namespace tkstring { \" } {";
const char* const RAW = R"(namespace tkraw { "quoted" } {)";
const char BRACE = '{';
const char QUOTE = '"';
}  // namespace tknested
}  // namespace tklow

namespace {
const int HIDDEN = 1;
}  // namespace

namespace tkhigh {
struct Stray {};
}  // namespace tkhigh

#include <vg/widgets/shortcut.h>

namespace vg {

shortcut::~shortcut() = default;

}  // namespace vg

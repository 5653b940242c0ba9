#include "vg/shortcut.h"

namespace vg {

shortcut::~shortcut() = default;

}  // namespace vg

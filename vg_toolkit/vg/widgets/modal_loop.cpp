/*
 * Keeps the count in one plain int, so modal_loop objects belong on the GUI thread only.
 */
#include <vg/widgets/modal_loop.h>

namespace vg {

namespace {

int loops_running = 0;

}  // namespace

modal_loop::modal_loop()
{
    ++loops_running;
}

modal_loop::~modal_loop()
{
    --loops_running;
}

int modal_loop::running()
{
    return loops_running;
}

}  // namespace vg

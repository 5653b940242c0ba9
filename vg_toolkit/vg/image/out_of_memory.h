#pragma once
// The message for a picture that could not be allocated (a QImage comes out
// null where a block would throw std::bad_alloc), and who hears it.
//
// By default the platform's plain critical box says it. While nobody is
// there to answer (out_of_memory_unattended; message_box::unattended_scope
// raises it), it is logged as a critical line instead. While a piece of
// work that reports shortages in its own words watches
// (out_of_memory_watch: a load), nothing is shown or logged: the watch
// counts it, and the work gives up and says what it could not do.

#include <vg/core/scoped_thread_flag.h>

#include <cstdint>

namespace vg {

// Shown on the GUI thread; from any other thread it is queued there.
void show_out_of_memory_message(int width, int height);

class out_of_memory_unattended : public scoped_thread_flag<out_of_memory_unattended> {};

// Nests; watches the thread it was made on.
class out_of_memory_watch {
public:
    out_of_memory_watch();
    ~out_of_memory_watch();
    out_of_memory_watch(out_of_memory_watch const&) = delete;
    out_of_memory_watch& operator=(out_of_memory_watch const&) = delete;

    // A picture could not be allocated on this thread while the watch lived.
    bool ran_out() const;

    // Whether a watch lives on this thread.
    static bool active();

private:
    std::uint64_t shortages_before;
};

}  // namespace vg

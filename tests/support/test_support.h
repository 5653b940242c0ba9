#pragma once
// Small helpers shared by the tests.

#include <vg/core/global_storage.h>

#include <QString>

#include <functional>
#include <QTemporaryDir>

#include <initializer_list>
#include <string>

namespace test_support {

// The worker counts that every band-split dependent test runs with.
inline constexpr std::initializer_list<int> core_counts = {1, 2, 3, 8};

// Sets "custom_core_count" for the life of the object, then removes it.
class scoped_core_count {
public:
    explicit scoped_core_count(int count)
    {
        vg::global_storage<std::string, int>::set("custom_core_count", count);
    }
    ~scoped_core_count() { vg::global_storage<std::string, int>::erase("custom_core_count"); }
    scoped_core_count(scoped_core_count const&) = delete;
    scoped_core_count& operator=(scoped_core_count const&) = delete;
};

// True when the baseline bodies are forced for this run (HALVERN_SIMD=baseline).
bool baseline_forced();

// Calls `action` on the active modal widget as soon as one is shown
// (polling every 10 ms for at most `timeout_ms`), so that tests of modal
// dialogs never hang.
void on_next_modal(std::function<void(class QWidget*)> action, int timeout_ms = 5000);

}  // namespace test_support

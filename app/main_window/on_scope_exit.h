#pragma once
// Runs an action when the scope ends, unless the guard was released first.
// The function is destroyed in any case.

#include <functional>
#include <utility>

class on_scope_exit {
public:
    explicit on_scope_exit(std::function<void()> action) : action(std::move(action)) {}
    ~on_scope_exit()
    {
        if (armed && action)
            action();
    }
    on_scope_exit(on_scope_exit const&) = delete;
    on_scope_exit& operator=(on_scope_exit const&) = delete;

    // The action will not run.
    void release() { armed = false; }

    std::function<void()> action;
    bool armed = true;
};

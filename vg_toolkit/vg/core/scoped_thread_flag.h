#pragma once
// A flag of the calling thread, raised while an object of the class lives;
// an inner one leaves it raised when it goes. Each class derived as
//   class quiet : public scoped_thread_flag<quiet> {};
// is a flag of its own, read with quiet::active().

namespace vg {

template <class Tag>
class scoped_thread_flag {
public:
    scoped_thread_flag() : outer_(active_) { active_ = true; }
    ~scoped_thread_flag() { active_ = outer_; }
    scoped_thread_flag(scoped_thread_flag const&) = delete;
    scoped_thread_flag& operator=(scoped_thread_flag const&) = delete;
    static bool active() { return active_; }

private:
    bool outer_;
    static inline thread_local bool active_ = false;
};

}  // namespace vg

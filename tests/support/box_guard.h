#pragma once
// Keeps a test from waiting for ever on a window nobody answers. The test
// mains install it once; from then on it looks at the modal window shown
// (and any popup menu) while the tests run:
// - once the running test has failed, every modal window or popup that
//   shows is closed at once (as Cancel): the answerer the test had may have
//   gone with the failure, and the failure has been told;
// - a modal window left unanswered for a minute fails the test and is
//   closed: no test keeps one up that long on purpose, and the test's own
//   waits can then run out.
// It runs from the event loop, as the boxes themselves do.

namespace test_support {

void install_box_guard();

// How long a modal window may stay up before the guard takes it for one
// nobody answers.
constexpr int unanswered_box_limit_ms = 60000;

}  // namespace test_support

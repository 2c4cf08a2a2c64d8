#pragma once
// Counts the signals this test program sends, by standing in for kill(2) (defined in
// kill_spy.cpp; the real system call still goes out).

#include <sys/types.h>

namespace zefra::testing {

/// How many signals were sent to `pid`, or to the process group it leads, since the program
/// started.
int signals_sent_to(pid_t pid);

}  // namespace zefra::testing

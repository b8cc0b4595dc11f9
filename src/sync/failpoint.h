// Failpoints: named places in a run where tests can make the process stop dead, as if the
// machine lost power there. The environment variable ZELVO_FAILPOINT names one point
// ("export.after-apply"), optionally followed by ":N" to stop at its N-th passage (default 1).
// Without the variable a failpoint costs one branch.
#pragma once

#include <string_view>

namespace zelvo::sync {

// Kills the process (SIGKILL on POSIX, TerminateProcess on Windows: no destructors, no flushes
// of our own) when `name` is the armed failpoint and its passage count is reached.
void failpoint(std::string_view name);

}  // namespace zelvo::sync

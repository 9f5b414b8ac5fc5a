// A library's work tried first in a child process of its own.
#pragma once

#include <functional>

namespace kavo {

// Whether work returns true when run in a forked child process: some libraries read outside
// damaged files and crash, or loop for seconds, so a file is tried there before this process
// touches it. The child dies of a fault as it is (no handler of this process's, a sanitizer's
// or a fuzzer's, reports it), writes nothing to standard error and has `seconds`; a child that
// cannot be made counts as a success (the file is then read here unguarded).
bool SurvivesInChild(const std::function<bool()>& work, unsigned seconds);

}  // namespace kavo

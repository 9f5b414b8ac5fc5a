// Every test process keeps KAVO's state in a directory of its own, so that no test reads the
// state of whoever runs the tests, nor another test's. Compiled into each test executable.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

const bool kStateHomeIsolated = [] {
  std::string dir = (std::filesystem::temp_directory_path() / "kavo-state-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) std::abort();
  return setenv("XDG_STATE_HOME", dir.c_str(), 1) == 0;
}();

}  // namespace

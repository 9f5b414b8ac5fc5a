// kavo with the stand-in program in place of KAVO, for the window and headless front-end tests.

#include "e2e/standin_program.h"
#include "frontend/launcher.h"

int main(int argc, char** argv) {
  return kavo::RunLauncher(argc, argv, [] { return kavo::standin::Run(); });
}

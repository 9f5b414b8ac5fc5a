#include "frontend/launcher.h"

int main(int argc, char** argv) { return kavo::RunLauncher(argc, argv); }

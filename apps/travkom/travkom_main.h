// The whole of the unattended communication program, called by its main. A
// test build calls it from a main of its own after setting up what the
// program's SQL connections reach; the program itself adds nothing.
#pragma once

namespace trav {

// Runs the program as started with `argc`/`argv`; the process's exit status
// (0 done, 1 not started, 2 a transfer failed; see travkom_main.cpp).
int travkomMain(int argc, char** argv);

}  // namespace trav

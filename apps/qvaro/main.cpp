// QVARO, the desktop's main program; see qvaro_main.cpp.
#include "apps/qvaro/qvaro_main.h"

int main(int argc, char** argv) { return trav::qvaroMain(argc, argv); }

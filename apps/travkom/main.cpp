// The start program of the unattended communication run; see travkom_main.cpp.
#include "apps/travkom/travkom_main.h"

int main(int argc, char** argv) { return trav::travkomMain(argc, argv); }

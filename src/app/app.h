// The program's entry: command line, data folder, mode choice.
#pragma once

int app_main(int argc, char** argv);

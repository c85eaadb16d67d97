/*
 * Process entry point; run_process does all the work and gives the exit status.
 */
#include "entry.hpp"

int main(int argc, char** argv) { return mirelo::cli::run_process(argc, argv); }

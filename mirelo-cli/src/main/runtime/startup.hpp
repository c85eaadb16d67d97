// The steps that run before anything else in the process: one malloc arena, open standard
// descriptors, ignored broken-pipe and file-size-limit signals, stack-overflow detection, and the
// main thread's name.
#pragma once

namespace mirelo::cli {

// Runs every start-up step in order. Aborts the process when a step cannot be done.
void start_up();

// Reopens descriptors 0, 1 and 2 on "/dev/null" when they are closed, so that files the
// program opens later never land on them. Aborts when "/dev/null" cannot be opened.
void reopen_closed_standard_descriptors();

}  // namespace mirelo::cli

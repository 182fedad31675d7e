#pragma once

// The program keeps its idle footprint by leaving FFmpeg out of its own process until a scene plays: a probe or a
// playback copy asked for before then runs in a short-lived copy of the program, started with this switch first.
inline constexpr char mediaTaskSwitch[] = "--media-task";

// The child's side: does the task its arguments name, prints the answer on standard output, returns the exit code.
int runMediaTask(int argc, char **argv);

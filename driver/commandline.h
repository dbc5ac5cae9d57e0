// The command line: `compiler FILE...` compiles each file in turn with no dialogue, for
// editors, scripts and teachers; with no file it runs the dialogue exactly as before.
#pragma once

// Returns the exit code of the whole call: the worst of the files, or 2 for a usage error.
int runCommandLine(int argc, char **argv, unsigned stackBudget);

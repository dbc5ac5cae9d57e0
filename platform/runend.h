// Every end of a run before its last step is thrown as RunEnded and caught by the driver's
// entry point, which flushes the files, restores the terminal and yields the exit code.
#pragma once

struct RunEnded {
    int exitCode;
};

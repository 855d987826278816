// SIGTERM and SIGINT close the main frame as File > Exit answered "stop now"; SIGPIPE and
// SIGXFSZ are ignored (a failed send or write is told by its call). The signals reach the loop
// through a pipe, so the closing runs on the one thread.
#pragma once

void InstallCloseSignals();

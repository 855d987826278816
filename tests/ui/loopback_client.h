// Plain loopback TCP clients for the frame's tests (kept apart from the Windows Sockets names).
#pragma once

// A connected descriptor, or -1.
int ConnectLoopback(unsigned short port);
void CloseLoopback(int fd);
// Waits for the loop descriptor or a few milliseconds.
void WaitReadable(int fd, int milliseconds);

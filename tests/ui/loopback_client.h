// Plain loopback TCP clients for the frame's tests (kept apart from the Windows Sockets names).
#pragma once

#include <string>

// A connected descriptor, or -1; any loopback address (127.0.0.2 reaches the same host).
int ConnectLoopback(unsigned short port, const char* address = "127.0.0.1");
// Sends all of the bytes (blocking), or the line with CR LF; false when not all of it went.
bool SendBytes(int fd, const std::string& bytes);
bool SendLine(int fd, const std::string& line);
void CloseLoopback(int fd);
// Waits for the loop descriptor or a few milliseconds.
void WaitReadable(int fd, int milliseconds);
// True when the descriptor has data or an end to read now.
bool IsReadable(int fd);
// What can be read now (empty at the end of the connection).
std::string ReceiveNow(int fd);
// Reads what is there now: the number of bytes, -1 when nothing is there yet, 0 at the end of
// the connection (also after a reset).
long ReceiveSome(int fd);

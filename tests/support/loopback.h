// Plain TCP over the host's own sockets on 127.0.0.x: the other end of the server's connections
// in the tests. The tests see the Winsock stand-in's names, so this header includes no host
// socket header; descriptors are plain ints. Calls block unless the descriptor was made
// non-blocking.
#pragma once

#include <cstddef>
#include <string>

namespace loopback {

// A listener on 127.0.0.1 at `wanted` (0: a port the system chooses); -1 when it cannot be had.
int Listen(unsigned short* port, unsigned short wanted = 0);
// The next connection, or -1; `peer` gets "address:port" when given.
int Accept(int listener, std::string* peer = nullptr);
// A connection to address:port, from `source` when given (127.0.0.2 reaches the same host from
// another address), with a receive buffer of `receiveBuffer` bytes when given (set before the
// connection, so the window never offers more); -1 when it fails.
int Connect(unsigned short port, const char* address = "127.0.0.1", const char* source = nullptr,
            int receiveBuffer = 0);
// A loopback port nobody listens on at the moment.
unsigned short UnusedPort();
unsigned short LocalPort(int fd);

void SetNonBlocking(int fd);
void SetReceiveBuffer(int fd, int bytes);

// All of the bytes, or the line with CR LF; false when not all of it went.
bool SendAll(int fd, const std::string& bytes);
bool SendLine(int fd, const std::string& line);
// One send without waiting: bytes sent, -1 when the kernel's buffer is full, -2 on an error.
long SendSome(int fd, const char* data, size_t size);
void ShutdownSend(int fd);

// Reads what is there without waiting: bytes read, 0 at end of stream, -1 nothing yet,
// -2 on an error (errno kept in *error).
long ReadSome(int fd, std::string& into, size_t most, int* error = nullptr);
// What can be read now (empty at the end of the connection or when nothing is there).
std::string ReceiveNow(int fd);
// Reads and drops what is there now: the number of bytes, -1 when nothing is there yet, 0 at
// the end of the connection (also after a reset).
long DropSome(int fd);
// True when the descriptor has data or an end to read now.
bool IsReadable(int fd);
// Waits until the descriptor is readable, or at most `milliseconds` of real time.
void WaitReadable(int fd, int milliseconds);

// True when a sender's bytes wait on the peer's window alone: some are unsent and none is in
// flight, so nothing more reaches the peer until it reads. A host's loopback may hand segments
// on a while after the send that queued them.
bool SendStalledOnWindow(int fd);

void Close(int fd);
// Closes with a reset (SO_LINGER 0).
void ResetClose(int fd);

}  // namespace loopback

// A plain Linux socket on the other end of the loopback connection, kept apart from the
// Winsock stand-in's names.
#pragma once

#include <cstddef>
#include <string>

namespace plainpeer {

// Blocking listener on 127.0.0.1 with a port the system chose.
int ListenLoopback(unsigned short* port);
int AcceptOne(int listener);
int ConnectLoopback(unsigned short port);
// A loopback port nobody listens on at the moment.
unsigned short UnusedPort();

void SetNonBlocking(int fd);
void SetReceiveBuffer(int fd, int bytes);
bool SendAll(int fd, const std::string& bytes);
void ShutdownSend(int fd);

// Reads what is there without waiting: bytes read, 0 at end of stream, -1 nothing yet,
// -2 on an error (errno kept in *error).
long ReadSome(int fd, std::string& into, size_t most, int* error = nullptr);

void Close(int fd);
// Closes with a reset.
void ResetClose(int fd);

}  // namespace plainpeer

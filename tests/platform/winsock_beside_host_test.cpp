// The stand-in's header beside the host's socket headers in one file: each keeps its own names
// and values, and a host socket talks to a Winsock one.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// The host's values, read before the stand-in's header takes their names back.
namespace hostvalue {
constexpr int kSolSocket = SOL_SOCKET;
constexpr int kSoLinger = SO_LINGER;
constexpr int kSoReuseAddr = SO_REUSEADDR;
constexpr int kAfInet = AF_INET;
}  // namespace hostvalue

#include <gtest/gtest.h>

#include "platform/winsock.h"

namespace {

static_assert(winsock::SOL_SOCKET == 0xffff && hostvalue::kSolSocket != 0xffff);
static_assert(winsock::SO_LINGER == 128 && hostvalue::kSoLinger != 128);
static_assert(winsock::SO_REUSEADDR == 4 && hostvalue::kSoReuseAddr != 4);
static_assert(sizeof(winsock::sockaddr_in) == 16 && sizeof(winsock::in_addr) == 4);
static_assert(sizeof(winsock::linger) == 4 && sizeof(::linger) == 8);

TEST(WinsockBesideHost, AddressesKeepBothShapes) {
  winsock::in_addr ours{};
  ours.S_un.S_un_b = {192, 168, 1, 20};
  EXPECT_EQ(ours.s_addr, ours.S_un.S_addr);
  EXPECT_STREQ(winsock::inet_ntoa(ours), "192.168.1.20");
  ::in_addr theirs{};
  theirs.s_addr = ours.s_addr;  // the host's member is not renamed by the stand-in
  char text[INET_ADDRSTRLEN];
  EXPECT_STREQ(::inet_ntop(hostvalue::kAfInet, &theirs, text, sizeof text), "192.168.1.20");
  EXPECT_EQ(winsock::htons(0x1234), ::htons(0x1234));
}

TEST(WinsockBesideHost, HostClientMeetsWinsockListener) {
  winsock::SOCKET listener = winsock::socket(winsock::AF_INET, winsock::SOCK_STREAM, 0);
  ASSERT_NE(listener, winsock::INVALID_SOCKET);
  winsock::sockaddr_in address{};
  address.sin_family = winsock::AF_INET;
  address.sin_addr.s_addr = winsock::htonl(winsock::INADDR_LOOPBACK);
  ASSERT_EQ(winsock::bind(listener, reinterpret_cast<winsock::sockaddr*>(&address),
                          sizeof address),
            0);
  ASSERT_EQ(winsock::listen(listener, 1), 0);
  int length = sizeof address;
  ASSERT_EQ(winsock::getsockname(listener, reinterpret_cast<winsock::sockaddr*>(&address),
                                 &length),
            0);

  int client = ::socket(hostvalue::kAfInet, ::SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(client, 0);
  ::sockaddr_in target{};
  target.sin_family = hostvalue::kAfInet;
  target.sin_port = address.sin_port;
  target.sin_addr.s_addr = ::htonl(0x7f000001);
  ASSERT_EQ(::connect(client, reinterpret_cast<::sockaddr*>(&target), sizeof target), 0);
  winsock::SOCKET served = winsock::accept(listener, nullptr, nullptr);  // blocking socket
  ASSERT_NE(served, winsock::INVALID_SOCKET);

  ASSERT_EQ(::send(client, "ping", 4, MSG_NOSIGNAL), 4);
  char received[8] = {};
  ASSERT_EQ(winsock::recv(served, received, sizeof received, 0), 4);
  EXPECT_STREQ(received, "ping");

  // Winsock's SO_LINGER {on, 0} at Winsock's SOL_SOCKET resets the host's connection.
  winsock::linger hard{1, 0};
  ASSERT_EQ(winsock::setsockopt(served, winsock::SOL_SOCKET, winsock::SO_LINGER,
                                reinterpret_cast<const char*>(&hard), sizeof hard),
            0);
  ASSERT_EQ(winsock::closesocket(served), 0);
  char byte;
  EXPECT_EQ(::recv(client, &byte, 1, 0), -1);
  EXPECT_EQ(errno, ECONNRESET);
  ::close(client);
  winsock::closesocket(listener);
}

}  // namespace

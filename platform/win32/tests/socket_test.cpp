// The Winsock-shaped socket layer on the loopback: start-up, the address parser, the resolver
// and the WSA codes of failed calls.
#include "winsock2.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Each test here runs between one start-up and its matching clean-up, so a clean-up that fails is
// reported against the test that ran.
class Sockets : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0); }
  void TearDown() override { EXPECT_EQ(WSACleanup(), 0); }
  WSADATA data;
};

TEST_F(Sockets, ParseDottedAddressesAndResolveNames) {
  EXPECT_EQ(data.wVersion, MAKEWORD(2, 2));
  EXPECT_EQ(ntohl(inet_addr("10.1.2.3")), 0x0a010203u);
  // With three parts the last one fills the low 16 bits, so 10.1.2 reads as 10.1.0.2.
  EXPECT_EQ(inet_addr("10.1.2"), htonl(0x0a010002u));  // the classic short form
  EXPECT_EQ(inet_addr("not an address"), INADDR_NONE);

  const hostent* local = gethostbyname("localhost");
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(local->h_addrtype, AF_INET);
  // The shift by 24 keeps the first octet, so whichever 127.x.x.x address the resolver picks will
  // pass.
  EXPECT_EQ(ntohl(reinterpret_cast<const in_addr*>(local->h_addr_list[0])->s_addr) >> 24, 127u);
  const hostent* dotted = gethostbyname("127.0.0.2");
  ASSERT_NE(dotted, nullptr);
  EXPECT_EQ(ntohl(reinterpret_cast<const in_addr*>(dotted->h_addr_list[0])->s_addr), 0x7f000002u);

  EXPECT_EQ(gethostbyname("no-such-host.invalid"), nullptr);
  EXPECT_EQ(WSAGetLastError(), WSAHOST_NOT_FOUND);
}

TEST_F(Sockets, FailedCallsReportWsaCodesAndAGonePeerNoSignal) {
  // A port just closed refuses the connection.
  SOCKET listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The bind asked for port 0, so this call is what puts the port actually chosen into the address
  // that connect then uses.
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  ASSERT_EQ(closesocket(listener), 0);
  SOCKET client = socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
  closesocket(client);

  // Sends to a peer that has gone fail with an error rather than end the process.
  listener = socket(AF_INET, SOCK_STREAM, 0);
  // The address still holds the closed listener's port; zero asks for a new one.
  address.sin_port = 0;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  client = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  SOCKET accepted = accept(listener, nullptr, nullptr);
  closesocket(accepted);
  closesocket(listener);
  char block[4096] = {};
  int result = 0;
  // The first sends may succeed, because data is queued before the peer's reset arrives. The loop
  // repeats until one fails, and gives up after 100 blocks, 409600 bytes.
  for (int i = 0; i < 100 && result != SOCKET_ERROR; i++) result = static_cast<int>(send(client, block, sizeof block, 0));
  EXPECT_EQ(result, SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
  closesocket(client);
  WSASetLastError(0);
  EXPECT_EQ(WSAGetLastError(), 0);
}

// A plain TEST, not the fixture: its SetUp would supply the very start-up that has to be absent.
TEST(SocketStartUp, ACleanUpWithoutAStartFails) {
  EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
}

}  // namespace

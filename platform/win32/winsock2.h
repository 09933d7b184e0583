// Winsock-shaped sockets over POSIX. SOCKET is the POSIX descriptor, and socket, bind, listen,
// accept, connect, send, recv, sendto, recvfrom, select, getsockname, getpeername, setsockopt
// and inet_addr are the POSIX calls, which Winsock shapes alike. What differs is here: start-up
// and clean-up, closesocket, a thread-safe gethostbyname, and the error of the last call as the
// platform's WSA code (WSAGetLastError).
#pragma once

#include "wintypes.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>

typedef int SOCKET;
#define INVALID_SOCKET (-1)
#define SOCKET_ERROR (-1)

#define WSAEINTR 10004
#define WSAEBADF 10009
#define WSAEACCES 10013
#define WSAEFAULT 10014
#define WSAEINVAL 10022
#define WSAEMFILE 10024
#define WSAEWOULDBLOCK 10035
#define WSAEMSGSIZE 10040
#define WSAEADDRINUSE 10048
#define WSAEADDRNOTAVAIL 10049
#define WSAENETDOWN 10050
#define WSAENETUNREACH 10051
#define WSAECONNABORTED 10053
#define WSAECONNRESET 10054
#define WSAENOBUFS 10055
#define WSAENOTCONN 10057
#define WSAETIMEDOUT 10060
#define WSAECONNREFUSED 10061
#define WSAEHOSTUNREACH 10065
#define WSAHOST_NOT_FOUND 11001
#define WSATRY_AGAIN 11002
#define WSANO_RECOVERY 11003
#define WSANO_DATA 11004


typedef struct WSAData {
  WORD wVersion;
  WORD wHighVersion;
  char szDescription[257];
  char szSystemStatus[129];
} WSADATA, *LPWSADATA;

// Starts the socket layer for the caller; counted, each start wants a WSACleanup. A socket
// whose peer has gone answers its sends with WSAECONNRESET, never with a signal. Answers 0.
int WSAStartup(WORD version, LPWSADATA data);
// Ends one start; 0, or SOCKET_ERROR without a start.
int WSACleanup();
// The WSA code of the calling thread's last failed socket call (0 after none).
int WSAGetLastError();
void WSASetLastError(int error);
// Closes the socket; 0, or SOCKET_ERROR.
int closesocket(SOCKET socket);

// The first IPv4 addresses of a host name, or a dotted address taken as it is; null (with
// WSAHOST_NOT_FOUND, WSATRY_AGAIN or WSANO_RECOVERY) when the name does not resolve. The record
// belongs to the calling thread and lives until its next call.
hostent* kwin32_gethostbyname(const char* name);
#define gethostbyname kwin32_gethostbyname

#include <sys/socket.h>

#include <cerrno>

#include "os/peer_uid.h"

namespace zefra::os {

std::expected<uid_t, int> peer_uid(int conn) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
    return std::unexpected(errno);
  }
  return cred.uid;
}

}  // namespace zefra::os

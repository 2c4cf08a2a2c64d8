#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

#include "os/peer_uid.h"

namespace zefra::os {

std::expected<uid_t, int> peer_uid(int conn) {
  uid_t uid = 0;
  gid_t gid = 0;
  if (::getpeereid(conn, &uid, &gid) != 0) return std::unexpected(errno);
  return uid;
}

}  // namespace zefra::os

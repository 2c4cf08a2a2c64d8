#include "report/failure.h"

#include <cerrno>

#include "common/fs_util.h"

namespace zefra::report {

Failure fail(std::string text) {
  return Failure{FailureKind::Other, std::move(text), std::nullopt};
}

Failure fail_os(std::string_view context, const std::error_code& ec) {
  Failure failure = fail(std::string(context) + ": " + os_error_text(ec));
  if (ec == std::errc::no_space_on_device) failure.kind = FailureKind::DiskFull;
  return failure;
}

Failure with_context(std::string_view context, Failure failure) {
  failure.text = std::string(context) + ": " + failure.text;
  return failure;
}

std::ostream& operator<<(std::ostream& out, const Failure& failure) {
  return out << failure.text << " [kind " << static_cast<int>(failure.kind) << "]";
}

}  // namespace zefra::report

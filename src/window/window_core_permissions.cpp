// The pages' permission requests: judged by the rules (permission_rules.h), asked about when
// the studio asks for the first time, and the answers kept in the data folder for the next
// run. UI thread only.

#include <memory>
#include <utility>

#include "report/shell_messages.h"
#include "window/core_files.h"
#include "window/window_core.h"

namespace zefra::window {

void WindowCore::read_permissions() {
  permissions_read_ = true;
  const auto& file = config_.permissions_file;
  if (file.empty()) return;
  const auto text = read_core_file(file, kMaxPermissionAnswersBytes, "permission answers");
  if (!text) return;
  auto answers = parse_permission_answers(*text);
  if (!answers) {
    // Asked again rather than guessed: a refusal must not turn into a yes.
    report::shell_message("the permission answers are ignored: " + answers.error());
    return;
  }
  permissions_ = std::move(*answers);
}

void WindowCore::save_permissions() {
  const auto& file = config_.permissions_file;
  if (file.empty()) return;
  save_core_file(file, serialise_permission_answers(permissions_), "permission answers");
}

void WindowCore::on_permission_request(std::string_view label, std::string_view requester,
                                       std::vector<Permission> asked,
                                       std::function<void(bool allowed)> answer) {
  if (!permissions_read_) read_permissions();
  const PermissionVerdict verdict =
      find(label) ? judge_permission(requester, studio_origin_, asked, permissions_)
                  : PermissionVerdict::Deny;
  if (verdict != PermissionVerdict::Ask) {
    answer(verdict == PermissionVerdict::Allow);
    return;
  }
  const std::string origin = permission_origin(requester);
  const PermissionQuestion question = permission_question(config_.product_name, origin, asked);
  std::weak_ptr<WindowCore> weak = weak_from_this();
  backend_->ask_permission(
      label, question,
      [weak, origin, asked = std::move(asked),
       answer = std::move(answer)](std::optional<bool> choice) {
        // A question closed without an answer refuses this request only: the next asks again.
        auto self = weak.lock();
        if (self && choice) {
          record_permission_answer(self->permissions_, origin, asked, *choice);
          self->save_permissions();
          std::string names;
          for (Permission p : asked) names += " " + std::string(permission_name(p));
          report::shell_message(origin + (*choice ? " allowed" : " refused") + names);
        }
        answer(choice.value_or(false));
      });
}

}  // namespace zefra::window

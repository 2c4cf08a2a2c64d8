// The permission rules: who may ask, what was answered, and how the question reads.

#include "window/permission_rules.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "window/navigation_policy.h"

namespace zefra::window {
namespace {

std::string_view what_it_uses(Permission p) {
  switch (p) {
    case Permission::Microphone:
      return "your microphone";
    case Permission::Camera:
      return "your camera";
    case Permission::Notifications:
      return "notifications";
    case Permission::ClipboardRead:
      return "what you copied to the clipboard";
    case Permission::Location:
      return "your location";
    case Permission::DeviceInfo:
      return "the names of your microphones and cameras";
  }
  return "";
}

std::optional<bool> answered(const PermissionAnswers& answers, std::string_view origin,
                             Permission p) {
  auto at = answers.find(origin);
  if (at == answers.end()) return std::nullopt;
  auto it = at->second.find(std::string(permission_name(p)));
  if (it == at->second.end()) return std::nullopt;
  return it->second;
}

}  // namespace

std::string_view permission_name(Permission p) {
  switch (p) {
    case Permission::Microphone:
      return "microphone";
    case Permission::Camera:
      return "camera";
    case Permission::Notifications:
      return "notifications";
    case Permission::ClipboardRead:
      return "clipboard-read";
    case Permission::Location:
      return "location";
    case Permission::DeviceInfo:
      return "device-info";
  }
  return "";
}

std::expected<PermissionAnswers, std::string> parse_permission_answers(std::string_view text) {
  const auto json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) return std::unexpected(std::string("not a JSON object"));
  PermissionAnswers answers;
  for (const auto& [origin, entry] : json.items()) {
    if (!entry.is_object() || permission_origin(origin + "/") != origin) continue;
    for (const auto& [name, allowed] : entry.items()) {
      if (allowed.is_boolean()) answers[origin][name] = allowed.get<bool>();
    }
  }
  return answers;
}

std::string serialise_permission_answers(const PermissionAnswers& answers) {
  nlohmann::json json = nlohmann::json::object();
  for (const auto& [origin, entry] : answers) {
    for (const auto& [name, allowed] : entry) json[origin][name] = allowed;
  }
  return json.dump(2) + "\n";
}

std::string permission_origin(std::string_view requester) {
  // A blob: document belongs to the origin that made it.
  if (requester.starts_with("blob:")) requester.remove_prefix(5);
  return loopback_origin_of(requester).value_or(std::string());
}

PermissionVerdict judge_permission(std::string_view requester, std::string_view studio_origin,
                                   std::span<const Permission> asked,
                                   const PermissionAnswers& answers) {
  const std::string origin = permission_origin(requester);
  if (origin.empty() || origin != studio_origin || asked.empty()) return PermissionVerdict::Deny;
  bool all_allowed = true;
  for (Permission p : asked) {
    if (p == Permission::DeviceInfo) {
      // Follows the capture devices: known once either of them was allowed, never asked.
      const bool either = answered(answers, origin, Permission::Microphone).value_or(false) ||
                          answered(answers, origin, Permission::Camera).value_or(false);
      if (!either) return PermissionVerdict::Deny;
      continue;
    }
    const auto before = answered(answers, origin, p);
    if (before && !*before) return PermissionVerdict::Deny;
    if (!before) all_allowed = false;
  }
  return all_allowed ? PermissionVerdict::Allow : PermissionVerdict::Ask;
}

void record_permission_answer(PermissionAnswers& answers, std::string_view origin,
                              std::span<const Permission> asked, bool allowed) {
  if (origin.empty()) return;
  for (Permission p : asked) {
    if (p == Permission::DeviceInfo) continue;
    answers[std::string(origin)][std::string(permission_name(p))] = allowed;
  }
}

PermissionQuestion permission_question(std::string_view product, std::string_view origin,
                                       std::span<const Permission> asked) {
  std::vector<std::string_view> things;
  for (Permission p : asked) {
    if (p != Permission::DeviceInfo) things.push_back(what_it_uses(p));
  }
  std::string list;
  for (std::size_t i = 0; i < things.size(); ++i) {
    if (i > 0) list += i + 1 == things.size() ? " and " : ", ";
    list += things[i];
  }
  PermissionQuestion q;
  q.title = "Allow " + std::string(product) + " to use " + list + "?";
  q.text = "The studio (" + std::string(origin) + ") asks to use " + list +
           ". Your answer is remembered for the studio.";
  return q;
}

}  // namespace zefra::window

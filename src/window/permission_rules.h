#pragma once
// Which page may use the microphone, the camera, notifications, the clipboard's contents and
// the location: the studio's own origin only, after the user said yes once; the answer is
// kept per origin in the data folder (one small JSON file) and asked again never. Any other
// origin (the launcher page, a site a frame shows) is refused without a question. No window
// toolkit: every window shell asks the same way. Pure functions, any thread.

#include <cstddef>
#include <expected>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zefra::window {

/// What a page may ask for. DeviceInfo is the names of the capture devices
/// (enumerateDevices), which follows the microphone's and camera's answers and is never asked.
enum class Permission { Microphone, Camera, Notifications, ClipboardRead, Location, DeviceInfo };

/// The name a permission is stored under: "microphone", "camera", ...
std::string_view permission_name(Permission p);

/// The answers given so far: origin -> permission name -> allowed.
using PermissionAnswers = std::map<std::string, std::map<std::string, bool>, std::less<>>;

/// The most an answers file may hold; a larger one is not read.
inline constexpr std::size_t kMaxPermissionAnswersBytes = 64 * 1024;

/// The answers in `text` (a JSON object of objects of booleans). An error when the text is no
/// such object; an entry of another shape is left out on its own.
std::expected<PermissionAnswers, std::string> parse_permission_answers(std::string_view text);
/// The text parse_permission_answers reads back as `answers`.
std::string serialise_permission_answers(const PermissionAnswers& answers);

enum class PermissionVerdict { Allow, Deny, Ask };

/// The verdict on a request from the document at `requester` (its address) for every one of
/// `asked` at once (a call for microphone and camera is one question): Deny for any origin
/// but `studio_origin` (empty: no studio runs), for an empty request, and when any of them
/// was refused before; Allow when every one was allowed before; else Ask.
PermissionVerdict judge_permission(std::string_view requester, std::string_view studio_origin,
                                   std::span<const Permission> asked,
                                   const PermissionAnswers& answers);

/// The origin a request from `requester` is remembered under ("http://127.0.0.1:8765"), or
/// empty when it has none.
std::string permission_origin(std::string_view requester);

/// `answers` with the user's `allowed` recorded for each of `asked` under `origin`.
void record_permission_answer(PermissionAnswers& answers, std::string_view origin,
                              std::span<const Permission> asked, bool allowed);

/// The question put to the user: a title and a sentence naming what `origin` asks for.
struct PermissionQuestion {
  std::string title;
  std::string text;
};
PermissionQuestion permission_question(std::string_view product, std::string_view origin,
                                       std::span<const Permission> asked);

}  // namespace zefra::window

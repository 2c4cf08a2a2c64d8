#pragma once
// When the window stops reloading a page whose web process keeps ending, and what it says
// then. No window toolkit here: the window core counts, each backend shows the message.

namespace zefra::window {

/// Web process ends in a row (no page loaded in between) after which the window gives up.
inline constexpr int kMaxPageLossesInARow = 3;

/// The message's title and first line.
inline constexpr const char* kGiveUpTitle = "Vantle Studio cannot show its window";
inline constexpr const char* kGiveUpText =
    "The window's web process keeps stopping, so the page cannot be shown.";

}  // namespace zefra::window

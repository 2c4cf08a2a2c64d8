// Evaluated in the window again and again by the test-hooks build (the shell hands scripts
// only to its launcher page). When the launcher shows the studio-stopped screen it first tries
// to go back to the dead studio's address (the window must refuse), then reports the screen.
(function () {
  var z = window.__ZEFRA__;
  var box = document.getElementById("stoppedBox");
  if (!z || !box || window.__probeBusy || box.style.display !== "flex") return;
  window.__probeBusy = true;
  history.back();
  setTimeout(function () {
    z.invoke("test_report", {
      href: location.href,
      title: document.getElementById("stoppedTitle").textContent,
      status: document.getElementById("statusMsg").textContent,
      reason: document.getElementById("stoppedReason").textContent,
      lines: document.getElementById("stoppedLines").textContent.split("\n"),
      focused: document.activeElement ? document.activeElement.id : ""
    }).then(function () {}, function () {});
  }, 1000);
})();

// Evaluated in the window again and again by the test-hooks build. On every launcher document
// that shows an error it notes, once, what the user sees: the error, its hint, whether the
// actions (Retry) show, the status line and the log. It never presses anything.
(function () {
  var z = window.__ZEFRA__;
  if (!z || window.__probeNoted) return;
  var err = document.getElementById("errBox");
  if (!err || err.style.display !== "block") return;
  window.__probeNoted = true;
  // Read once the script this probe may be batched with has run: the page appends log
  // lines when the script that brought them ends.
  setTimeout(function () {
    var hint = document.getElementById("errHint");
    z.invoke("test_note", {
      href: location.href,
      error: err.textContent,
      hint: hint.style.display === "block" ? hint.textContent : "",
      actions: document.getElementById("actionsRow").style.display,
      retry: document.getElementById("btnRetry").offsetParent !== null,
      status: document.getElementById("statusMsg").textContent,
      pct: document.getElementById("statusPct").textContent,
      log: document.getElementById("logBox").textContent
    }).then(function () {}, function () {});
  }, 0);
})();

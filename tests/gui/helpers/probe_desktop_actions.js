// Evaluated repeatedly in the launcher window by the test hooks until it reports once.
// Once the boot run's lines are in, reports whether the page has a clipboard of its own,
// the log's text and where the action buttons are, for the test to click them.
(function () {
  if (window.__zefraProbe || location.protocol !== "zefra:" || document.readyState !== "complete" ||
      !window.__ZEFRA__) {
    return;
  }
  var logBox = document.getElementById("logBox");
  if (logBox.textContent.indexOf("test boot 1") < 0) return;
  window.__zefraProbe = true;
  function centre(id) {
    var r = document.getElementById(id).getBoundingClientRect();
    return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
  }
  window.__ZEFRA__.invoke("test_report", {
    secure: window.isSecureContext,
    clipboard: typeof navigator.clipboard,
    log: logBox.textContent,
    copy: centre("btnCopyLog"),
    open: centre("btnOpenData"),
    logs: centre("btnOpenLogs"),
  });
})();

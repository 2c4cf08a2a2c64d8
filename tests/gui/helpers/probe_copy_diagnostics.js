// Evaluated repeatedly in the launcher window by the test hooks until it reports once.
// Once the boot run's line is in, shows the error screen as a failed run's error event does,
// and reports where the "Copy diagnostics" button is, for the test to click it.
(function () {
  if (window.__zefraProbe || location.protocol !== "zefra:" || document.readyState !== "complete" ||
      !window.__ZEFRA__) {
    return;
  }
  var logBox = document.getElementById("logBox");
  if (logBox.textContent.indexOf("test boot 1") < 0) return;
  window.__zefraProbe = true;
  window.__onBootEvent({message: "Setup failed", pct: null, log: "ERROR: probe failure",
                        error: "probe failure", url: null});
  var button = document.getElementById("btnCopyDiag");
  var r = button.getBoundingClientRect();
  window.__ZEFRA__.invoke("test_report", {
    shown: r.width > 0 && r.height > 0,
    label: button.textContent,
    at: [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)],
  });
})();

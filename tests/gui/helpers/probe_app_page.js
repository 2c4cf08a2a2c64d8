// Evaluated repeatedly in the launcher window by the test hooks until it reports once.
// Exercises the page API from the launcher page and reports what the page saw.
(function () {
  if (window.__zefraProbe || location.protocol !== "zefra:" || document.readyState !== "complete" ||
      typeof window.__onBootEvent !== "function" || !window.__ZEFRA__) {
    return;
  }
  window.__zefraProbe = true;
  var api = window.__ZEFRA__;
  var logBox = document.getElementById("logBox");
  var out = { href: location.href };
  function text(id) {
    var el = document.getElementById(id);
    return el ? el.textContent : null;
  }
  function waitForLog(needle) {
    return new Promise(function (resolve) {
      var start = Date.now();
      (function tick() {
        var seen = logBox && logBox.textContent.indexOf(needle) >= 0;
        if (seen || Date.now() - start > 5000) resolve(seen);
        else setTimeout(tick, 50);
      })();
    });
  }
  function failure(e) {
    return String((e && e.message) || e);
  }
  api.invoke("retry_boot")
    .then(function (r) { out.retry = r; }, function (e) { out.retry = "rejected: " + failure(e); })
    .then(function () {
      return api.invoke("no_such_command").then(
        function () { out.unknown = "resolved"; },
        function (e) { out.unknown = failure(e); });
    })
    .then(function () { return waitForLog("test boot 2"); })
    .then(function (seen) {
      out.bridge = seen;
      // The first run reports from the setup hook, before the page has finished loading.
      out.early = logBox.textContent.indexOf("test boot 1") >= 0;
      out.status = text("statusMsg");
      out.pct = text("statusPct");
      // The page's own retry path: an error shows the button, a click calls retry_boot.
      window.__onBootEvent({ error: "probe failure" });
      document.getElementById("btnRetry").click();
      return waitForLog("test boot 3");
    })
    .then(function (seen) {
      out.button_retry = seen;
      return api.invoke("test_report", out);
    });
})();

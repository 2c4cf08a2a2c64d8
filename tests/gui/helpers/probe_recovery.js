// Evaluated in the window again and again by the test-hooks build. On every launcher document
// it logs "page_loaded" once (through the page API, as an unhandled command) and the status
// of a missing asset; when the launcher shows an error it reports it and presses Retry.
(function () {
  var z = window.__ZEFRA__;
  if (!z || window.__probeBusy) return;
  var ignore = function () {};
  if (!window.__probeMarked) {
    window.__probeMarked = true;
    z.invoke("page_loaded").then(ignore, ignore);
    fetch("zefra://app/no-such-asset.png").then(
      function (r) { z.invoke("asset_status_" + r.status).then(ignore, ignore); },
      function () { z.invoke("asset_status_failed").then(ignore, ignore); });
  }
  var err = document.getElementById("errBox");
  if (err && err.style.display === "block") {
    window.__probeBusy = true;
    z.invoke("test_report", {
      href: location.href,
      error: err.textContent,
      actions: document.getElementById("actionsRow").style.display
    }).then(function () { document.getElementById("btnRetry").click(); }, ignore);
  }
})();

// Evaluated repeatedly in the launcher window by the test hooks until it reports once. Waits
// on the launcher page for the error screen, then asks for a repair the way a user does: the
// "Repair runtime" button, then the page's own confirmation. Reports what it saw.
(function () {
  if (window.__zefraRepairProbe || location.protocol !== "zefra:" ||
      document.readyState !== "complete" || typeof window.__onBootEvent !== "function" ||
      !window.__ZEFRA__) {
    return;
  }
  window.__zefraRepairProbe = true;
  function $(id) { return document.getElementById(id); }
  function shown(id) { return getComputedStyle($(id)).display !== "none"; }
  var timer = setInterval(function () {
    if (!shown("errBox") || !shown("actionsRow")) return;
    clearInterval(timer);
    var out = { error: $("errBox").textContent };
    $("btnRepair").click();
    out.question = shown("repairConfirm") && !shown("actionsRow");
    $("btnRepairConfirm").click();
    out.log = $("logBox").textContent;
    window.__ZEFRA__.invoke("test_report", out);
  }, 100);
})();

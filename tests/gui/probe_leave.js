// Evaluated repeatedly in the launcher window by the test hooks until it reports once: shows
// that the launcher page may invoke, then navigates the window to another origin.
(function () {
  if (window.__zefraProbe || location.protocol !== "zefra:" || document.readyState !== "complete" ||
      !window.__ZEFRA__) {
    return;
  }
  window.__zefraProbe = true;
  window.__ZEFRA__.invoke("test_report", { stage: "app" }).then(function () {
    location.href = "@FOREIGN_URL@";
  });
})();

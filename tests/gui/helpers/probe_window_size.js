// Evaluated repeatedly in the launcher window by the test hooks until it reports once.
// Reports once the page's viewport is 1200x800: the shell has then handled the resize that
// made the window that size (its web view was laid out at it).
(function () {
  if (window.__zefraProbe || location.protocol !== "zefra:" || document.readyState !== "complete" ||
      !window.__ZEFRA__ || window.innerWidth !== 1200 || window.innerHeight !== 800) {
    return;
  }
  window.__zefraProbe = true;
  window.__ZEFRA__.invoke("test_report", { width: window.innerWidth, height: window.innerHeight });
})();

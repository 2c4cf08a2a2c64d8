// Evaluated repeatedly in the launcher window by the test hooks until it reports once.
// Tells whether the page has a clipboard of its own at the app origin, then asks the shell
// for the two desktop actions and reports their answers.
(function () {
  if (window.__zefraProbe || location.protocol !== "zefra:" || document.readyState !== "complete" ||
      !window.__ZEFRA__) {
    return;
  }
  window.__zefraProbe = true;
  var api = window.__ZEFRA__;
  var out = {
    secure: window.isSecureContext,
    clipboard: typeof navigator.clipboard,
  };
  function failure(e) {
    return "rejected: " + String((e && e.message) || e);
  }
  api.invoke("copy_to_clipboard", { text: "Initializing Vantle Studio...\nR\u00e9solu \u2713" })
    .then(function (r) { out.copy = r; }, function (e) { out.copy = failure(e); })
    .then(function () { return api.invoke("open_data_folder"); })
    .then(function (r) { out.open = r; }, function (e) { out.open = failure(e); })
    .then(function () { return api.invoke("test_report", out); });
})();

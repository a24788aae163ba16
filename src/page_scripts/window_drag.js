// The page's toolbar is the window's drag region: a press on an element
// marked data-zorvik-drag-region moves the window. A double press asks for
// the maximise toggle, which the permission table refuses, so the window
// keeps its size.
(function () {
  "use strict";
  var internals = window.__ZORVIK_INTERNALS__;
  if (!internals) return;
  var ignore = function () {};
  document.addEventListener("mousedown", function (event) {
    if (event.button !== 0) return;
    var target = event.target;
    if (!(target instanceof Element) || !target.hasAttribute("data-zorvik-drag-region")) return;
    event.preventDefault();
    if (event.detail === 2) {
      internals.invoke("plugin:window|internal_toggle_maximize").catch(ignore);
    } else {
      internals.invoke("plugin:window|start_dragging").catch(ignore);
    }
  });
})();

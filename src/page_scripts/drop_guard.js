// A file dropped where no drop zone takes it would make the web view navigate
// to it, and any navigation switches every native feature off. The page's own
// drop zones see the events first (they bubble up to the window last); here
// the default action, the navigation, is always prevented.
(function () {
  "use strict";
  function keep(event) {
    event.preventDefault();
  }
  window.addEventListener("dragover", keep);
  window.addEventListener("drop", keep);
})();

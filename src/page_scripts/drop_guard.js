// A file dropped where no drop zone takes it would make the web view navigate
// to it, and any navigation switches every native feature off. The default
// action, the navigation, is prevented for every drag and drop, in the capture
// phase at the window: nothing the page does (a handler that stops the event
// on its way) can keep it from running. The page's own drop zones still get
// the events and the dropped files.
(function () {
  "use strict";
  function keep(event) {
    event.preventDefault();
  }
  window.addEventListener("dragover", keep, true);
  window.addEventListener("drop", keep, true);
})();

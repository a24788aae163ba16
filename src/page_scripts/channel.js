// The shell's command channel. The page calls a native command by name with
// one argument object: window.__ZORVIK__.invoke("request_zorvik_app", {input}).
// The call travels as one JSON text over the web view's script-message
// channel (the page's policy forbids every fetch) and settles with the
// command's value, or rejects with a plain text.
(function () {
  "use strict";
  if (window.__ZORVIK_INTERNALS__) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.zorvik;
  if (!channel) return;
  var post = channel.postMessage.bind(channel);

  function textOf(error) {
    if (typeof error === "string") return error;
    if (error && typeof error.message === "string") return error.message;
    return String(error);
  }

  function invoke(cmd, args) {
    var message;
    try {
      message = JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject("invalid command arguments");
    }
    return Promise.resolve()
      .then(function () { return post(message); })
      .then(function (value) { return value === undefined ? null : value; },
            function (error) { throw textOf(error); });
  }

  var internals = Object.freeze({ invoke: invoke });
  var commands = Object.freeze({ invoke: invoke });
  Object.defineProperty(window, "__ZORVIK_INTERNALS__", { value: internals, enumerable: false });
  Object.defineProperty(window, "__ZORVIK__", { value: commands, enumerable: false });
})();

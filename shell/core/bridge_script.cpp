/*
 * Holds the two injected page scripts as raw string literals. bridge_script runs in the page's
 * world and exposes invoke and listen. bridge_channel_script runs in the bridge world, where the
 * host message handler exists. They meet through one MessagePort that the channel script posts to
 * its own window, which carries call texts out and answers back by call id.
 */
#include "core/bridge_script.hpp"

namespace kvor::shell {

// Quits outside the top frame, off the kvor-app: protocol, or when already installed. JSON and
// Error are captured at the start, so later page changes to those globals do not affect it. Calls
// made before the port arrives queue in waiting and are flushed when it does. Each call id maps to
// its promise; a non-string answer resolves to null. emit parses the payload once per handler so
// each gets its own copy, and rethrows a handler's exception asynchronously so later handlers
// still run. Notification permission starts as "default" until the service answers.
std::string_view bridge_script() {
  return R"js((() => {
  "use strict";
  if (window.top !== window || location.protocol !== "kvor-app:" || "__KVOR_HOST__" in window) return;
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const addListener = window.addEventListener.bind(window);
  const Err = Error;

  // The channel to the bridge's own script world arrives once, as a port posted by this
  // window to itself; calls made before it arrives wait for it.
  let port = null;
  const waiting = [];
  const calls = new Map();
  let nextCall = 1;
  addListener("message", (event) => {
    if (port || event.source !== window || event.data !== "kvor-bridge-port" || event.ports.length !== 1) return;
    event.stopImmediatePropagation();
    port = event.ports[0];
    port.onmessage = (answer) => {
      const m = answer.data;
      const call = m && calls.get(m.id);
      if (!call) return;
      calls.delete(m.id);
      if (m.ok) call.resolve(typeof m.answer === "string" ? parse(m.answer) : null);
      else call.reject(new Err(String(m.error)));
    };
    for (const message of waiting.splice(0)) port.postMessage(message);
  }, true);

  // invoke(command, args) -> Promise of the answer; rejects with an Error naming the fault.
  function invoke(command, args) {
    let text;
    try {
      text = stringify({ command: String(command), args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(new Err("arguments of `" + command + "` are not JSON: " + error));
    }
    return new Promise((resolve, reject) => {
      const id = nextCall++;
      calls.set(id, { resolve, reject });
      const message = { id, text };
      if (port) port.postMessage(message);
      else waiting.push(message);
    });
  }

  // listen(event, handler) -> unlisten(). Each handler gets {event, id, payload} with its
  // own copy of the payload.
  const listeners = new Map();
  let nextId = 1;
  function listen(event, handler) {
    if (typeof handler !== "function") throw new TypeError("listen: the handler must be a function");
    const name = String(event);
    const id = nextId++;
    if (!listeners.has(name)) listeners.set(name, new Map());
    listeners.get(name).set(id, handler);
    return () => {
      const forEvent = listeners.get(name);
      if (forEvent) forEvent.delete(id);
    };
  }

  function emit(event, payloadJson) {
    const forEvent = listeners.get(String(event));
    if (!forEvent) return;
    for (const [id, handler] of Array.from(forEvent)) {
      let payload;
      try {
        payload = parse(payloadJson);
      } catch {
        return;
      }
      try {
        handler({ event: String(event), id, payload });
      } catch (error) {
        setTimeout(() => { throw error; });
      }
    }
  }

  Object.defineProperty(window, "__KVOR_HOST__", {
    value: Object.freeze({ invoke, listen }), writable: false, configurable: false, enumerable: false,
  });
  Object.defineProperty(window, "__KVOR_HOST_EMIT__", {
    value: Object.freeze(emit), writable: false, configurable: false, enumerable: false,
  });

  // URL opener: a click on a _blank link to a web, mail or phone address opens it with the
  // system's default handler instead of a second web view.
  document.addEventListener("click", (event) => {
    if (event.defaultPrevented || !(event.target instanceof Element)) return;
    const link = event.target.closest("a[href]");
    if (!link || link.target !== "_blank") return;
    const href = link.href;
    if (!/^(https?:\/\/|mailto:|tel:)/i.test(href)) return;
    event.preventDefault();
    invoke("plugin:opener|open", { path: href }).catch(() => undefined);
  });

  // The page's notification object, backed by the notification service.
  let permission = "default";
  const toPermission = (answer) =>
    answer === "granted" || answer === "denied" ? answer : "default";
  invoke("plugin:notification|is_permission_granted").then(
    (granted) => { permission = granted === true ? "granted" : granted === false ? "denied" : "default"; },
    () => undefined);
  class Notification extends EventTarget {
    constructor(title, options = {}) {
      super();
      this.title = String(title);
      this.body = options.body === undefined ? "" : String(options.body);
      this.tag = options.tag === undefined ? "" : String(options.tag);
      this.data = options.data === undefined ? null : options.data;
      this.onclick = null;
      this.onclose = null;
      this.onerror = null;
      this.onshow = null;
      const sent = { title: this.title, body: this.body };
      if (options.icon !== undefined) sent.icon = String(options.icon);
      if (this.tag) sent.tag = this.tag;
      invoke("plugin:notification|notify", { options: sent }).catch(() => undefined);
    }
    close() {}
    static get permission() { return permission; }
    static requestPermission(callback) {
      return invoke("plugin:notification|request_permission").then(
        (answer) => { permission = toPermission(answer); return permission; },
        () => permission).then((value) => {
          if (typeof callback === "function") callback(value);
          return value;
        });
    }
  }
  Object.defineProperty(window, "Notification", {
    value: Notification, writable: false, configurable: false, enumerable: false,
  });
})();
)js";
}

// Runs only when the kvorHost handler is present. It keeps port1 and posts port2 to its own window
// tagged "kvor-bridge-port", and the page script's capturing listener takes the first such
// message. Messages lacking a numeric id or string text are dropped. Each text goes to the
// handler, and the settled promise returns {id, ok, answer} or {id, ok:false, error}. The error is
// the string itself, its message, or String(error).
std::string_view bridge_channel_script() {
  return R"js((() => {
  "use strict";
  if (window.top !== window || location.protocol !== "kvor-app:") return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.kvorHost;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const channel = new MessageChannel();
  const port = channel.port1;
  port.onmessage = (event) => {
    const m = event.data;
    if (!m || typeof m.id !== "number" || typeof m.text !== "string") return;
    post(m.text).then(
      (answer) => port.postMessage({ id: m.id, ok: true, answer }),
      (error) => port.postMessage({
        id: m.id, ok: false,
        error: typeof error === "string" ? error : (error && error.message) || String(error),
      }));
  };
  window.postMessage("kvor-bridge-port", "*", [channel.port2]);
})();
)js";
}

}  // namespace kvor::shell

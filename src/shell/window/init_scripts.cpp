#include "shell/window/init_scripts.h"

namespace qor::window {

std::string_view os_word(const char* launcher_os) {
    if (!launcher_os) return "linux";
    return std::string_view(launcher_os) == "linux" ? "linux" : "windows";
}

std::string os_init_script(std::string_view word) {
    return "window.__QOR_OS = '" + std::string(word) + "';";
}

// Messages are JSON texts {kind, ...}; answers are JSON texts {ok: value}
// or {err: text}. Command arguments travel as their own JSON text so the
// dispatcher reads exactly what the page wrote.
std::string_view bridge_init_script() {
    return R"js((() => {
  'use strict';
  if (window.__QOR__) return;
  const { parse, stringify } = JSON;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.qor;
  const post = (message) => {
    if (!channel) return Promise.reject('the launcher is not there');
    return channel.postMessage(stringify(message)).then(
      (text) => {
        const answer = parse(text);
        if (Object.prototype.hasOwnProperty.call(answer, 'err')) throw answer.err;
        return answer.ok;
      },
      (error) => { throw String(error && error.message ? error.message : error); });
  };
  const listeners = new Map();
  const emit = (event, payload) => {
    const list = listeners.get(event);
    if (!list) return;
    for (const handler of [...list]) {
      try { handler({ event, payload }); } catch (error) { console.error(error); }
    }
  };
  const windowOp = (op) => () => post({ kind: 'window', op });
  const freeze = (object) => {
    for (const value of Object.values(object)) if (value && typeof value === 'object') freeze(value);
    return Object.freeze(object);
  };
  const qor = {
    invoke: (cmd, args) =>
      post({ kind: 'invoke', cmd: String(cmd), args: stringify(args === undefined ? {} : args) }),
    listen: (event, handler) => {
      const name = String(event);
      const entry = (e) => handler(e);
      if (!listeners.has(name)) listeners.set(name, new Set());
      listeners.get(name).add(entry);
      return () => { const list = listeners.get(name); if (list) list.delete(entry); };
    },
    dialog: { open: (options) => post({ kind: 'dialog', options: options || {} }) },
    window: {
      minimize: windowOp('minimize'),
      close: windowOp('close'),
      show: windowOp('show'),
      setFocus: windowOp('setFocus'),
      startDragging: windowOp('startDragging'),
    },
    path: { homeDir: () => post({ kind: 'homeDir' }) },
    convertFileSrc: (path) => 'asset://localhost/' + encodeURIComponent(String(path)),
  };
  Object.defineProperty(qor, '__emit', { value: emit });
  Object.defineProperty(window, '__QOR__', { value: freeze(qor) });
  // Elements marked data-qor-drag-region move the window (the element
  // itself, not its children, so buttons inside stay buttons).
  document.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || e.detail !== 1) return;
    if (!(e.target instanceof Element) || !e.target.hasAttribute('data-qor-drag-region')) return;
    e.preventDefault();
    qor.window.startDragging().catch(() => {});
  }, true);
})();
)js";
}

}  // namespace qor::window

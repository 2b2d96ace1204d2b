/*
 * Builds the scripts the window runs in the page before the page's own. One sets `window.__QOR_OS`
 * to the word picked from the launcher OS variable. The other is the bridge: a frozen
 * `window.__QOR__` object that sends each request as JSON text through the `qor` WebKit message
 * handler and turns the `{ok}` / `{err}` answer into a resolved or rejected promise. The native
 * side delivers events into the bridge's listener map through the hidden `__emit` and
 * `__emitBatch` properties. The bridge also handles mousedown on drag regions.
 */
#include "shell/window/init_scripts.h"

namespace qor::window {

// An unset variable gives "linux". Any value that is not exactly "linux" gives "windows": the
// comparison is case-sensitive, so "Linux" gives "windows".
std::string_view os_word(const char* launcher_os) {
    if (!launcher_os) return "linux";
    // Both results point at string literals, so the view stays valid after `launcher_os` goes
    // away.
    return std::string_view(launcher_os) == "linux" ? "linux" : "windows";
}

// The word goes between single quotes as it stands. For "linux" the result is `window.__QOR_OS =
// 'linux';`.
std::string os_init_script(std::string_view word) { return "window.__QOR_OS = '" + std::string(word) + "';"; }

// Messages are JSON texts {kind, ...}; answers are JSON texts {ok: value}
// or {err: text}. Events come in batches (event_batch.h) through
// `__emitBatch`; `__emit` hands over one. Command arguments travel as their own JSON text so the
// dispatcher reads exactly what the page wrote.
std::string_view bridge_init_script() {
    // A raw string literal has static storage, so the returned view lasts the whole program.
    // Inside the script, an existing `__QOR__` makes a second run do nothing, and `post` rejects
    // when the `qor` handler is absent. `listen` returns a function that removes just that one
    // entry. `emitBatch` reads pairs, so an odd last element is ignored. The mousedown listener
    // runs in the capture phase and only on a single primary-button press, so a double-click never
    // starts a drag.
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
  // Each event's listeners: a list that is replaced, never changed, when one
  // comes or goes, so an event reaches those there when it began.
  const listeners = new Map();
  const emit = (event, payload) => {
    const list = listeners.get(event);
    if (!list) return;
    for (let i = 0; i < list.length; i++) {
      try { list[i]({ event, payload }); } catch (error) { console.error(error); }
    }
  };
  // The window's batches: the JSON text of [event, payload, event, payload,
  // ...] (read by JSON.parse, much quicker than the script parser on
  // megabytes), handed to the listeners one event after another, in order.
  const emitBatch = (text) => {
    const batch = typeof text === 'string' ? parse(text) : text;
    if (!Array.isArray(batch)) return;
    for (let i = 0; i + 1 < batch.length; i += 2) emit(batch[i], batch[i + 1]);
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
      listeners.set(name, [...(listeners.get(name) || []), entry]);
      return () => {
        const list = listeners.get(name);
        if (list && list.includes(entry)) listeners.set(name, list.filter((h) => h !== entry));
      };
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
  Object.defineProperty(qor, '__emitBatch', { value: emitBatch });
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

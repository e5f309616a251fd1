// A small fake page for the page scripts' tests: a fresh script context per
// page whose global stands for `window`, a recorder in place of the
// "teskarBridge" message handler, and DOM events on `window`: each dispatched
// event is recorded, then handed to the listeners added for its type.
import { readFileSync } from 'node:fs';
import vm from 'node:vm';

export const bridgeScript = readFileSync(new URL('./bridge_script.js', import.meta.url), 'utf8');
export const coveredAreaScript =
    readFileSync(new URL('./covered_area_script.js', import.meta.url), 'utf8');

class FakeCustomEvent {
  constructor(type, init) {
    this.type = type;
    this.detail = init ? init.detail : null;
  }
}

// transport: 'webkit' (the default), 'cef' or 'none'. onPost, when given, is
// called with each posted text after it is recorded.
export function makePage({ transport = 'webkit', document, onPost } = {}) {
  const posted = [];
  const dispatched = [];
  // type -> listeners in the order they were added (one entry per function).
  const listeners = new Map();
  const sandbox = {
    CustomEvent: FakeCustomEvent,
    addEventListener(type, listener) {
      if (typeof listener !== 'function') return;
      if (!listeners.has(type)) listeners.set(type, []);
      const list = listeners.get(type);
      if (!list.includes(listener)) list.push(listener);
    },
    removeEventListener(type, listener) {
      const list = listeners.get(type);
      if (list && list.includes(listener)) list.splice(list.indexOf(listener), 1);
    },
    dispatchEvent(event) {
      dispatched.push({ type: event.type, detail: event.detail });
      // A copy: listeners added or removed meanwhile do not change this one.
      for (const listener of [...(listeners.get(event.type) || [])]) listener.call(sandbox, event);
      return true;
    },
  };
  if (document) sandbox.document = document;
  sandbox.window = sandbox;
  const recorder = {
    postMessage: (text) => {
      posted.push(text);
      if (onPost) onPost(text);
    },
  };
  if (transport === 'webkit') sandbox.webkit = { messageHandlers: { teskarBridge: recorder } };
  if (transport === 'cef') sandbox.teskarCefBridge = recorder;
  const context = vm.createContext(sandbox);
  const page = {
    window: sandbox,
    posted,
    dispatched,
    // Page code, run as a classic (sloppy-mode) script of the page.
    run: (code) => vm.runInContext(code, context),
    inject: () => vm.runInContext(bridgeScript, context),
    get quor() {
      return sandbox.quor;
    },
    // The envelopes posted so far, parsed.
    requests: () => posted.map((text) => JSON.parse(text)),
    lastRequest: () => JSON.parse(posted[posted.length - 1]),
    complete: (response) => sandbox.quor._complete(response),
  };
  return page;
}

export function bridgePage(options) {
  const page = makePage(options);
  page.inject();
  return page;
}

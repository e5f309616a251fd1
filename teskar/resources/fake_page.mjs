// A small fake page for the page scripts' tests: a fresh script context per
// page whose global stands for `window`, a recorder in place of the
// "teskarBridge" message handler, and a recorder for dispatched DOM events.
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
  const sandbox = {
    CustomEvent: FakeCustomEvent,
    dispatchEvent(event) {
      dispatched.push({ type: event.type, detail: event.detail });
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

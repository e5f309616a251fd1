// The page's world for its tests: a fresh script context per page with a fake
// document (the elements of index.html), `window.quor.invoke` answered by an
// in-memory stand-in for the application's native commands, and the page's
// two scripts loaded in order.
import { readFileSync } from 'node:fs';
import vm from 'node:vm';

const documentsScript = readFileSync(new URL('./dist/documents.js', import.meta.url), 'utf8');
const appScript = readFileSync(new URL('./dist/app.js', import.meta.url), 'utf8');

const READ_CHUNK_BYTES = 196608;

// Lets every pending answer and the page's promise callbacks run.
export async function settle() {
  for (let i = 0; i < 50; i += 1) await new Promise((resolve) => setImmediate(resolve));
}

function nativeError(name) {
  return Object.assign(new Error(name), { code: 'handler_failed' });
}

function concat(parts) {
  const length = parts.reduce((sum, part) => sum + part.length, 0);
  const out = new Uint8Array(length);
  let offset = 0;
  for (const part of parts) {
    out.set(part, offset);
    offset += part.length;
  }
  return out;
}

// The native side as the page sees it: one save and one read open at a time,
// a begin refused while a save is open, a save that failed staying failed
// until finish or cancel, a finish with no save open answering NoOpenFile and
// a refused read.begin leaving the open read as it was. Every answer comes on a later turn, so requests of
// two actions can interleave. `failures` makes one command fail with a name;
// `finishBytes` makes finish report another count.
export class FakeNative {
  constructor() {
    this.files = new Map();
    this.calls = [];
    this.failures = {};
    this.finishBytes = undefined;
    this.savePath = null;
    this.openPaths = [];
    this.save = null;
    this.read = null;
  }

  commands() {
    return this.calls.map((call) => call.command);
  }

  text(path) {
    return Buffer.from(this.files.get(path)).toString('utf8');
  }

  invoke(command, payload) {
    this.calls.push({ command, payload });
    return new Promise((resolve, reject) => {
      setImmediate(() => {
        try {
          resolve(this.answer(command, payload));
        } catch (error) {
          reject(error);
        }
      });
    });
  }

  answer(command, payload) {
    const failure = this.failures[command];
    switch (command) {
      case 'teskar.dialog.saveFile':
        return this.savePath;
      case 'teskar.dialog.openFile':
        return this.openPaths;
      case 'ossel.file.begin':
        if (this.save) throw nativeError('SaveInProgress');
        if (failure) throw nativeError(failure);
        this.save = { path: payload, parts: [], failed: null };
        return { ok: true };
      case 'ossel.file.append':
        if (!this.save) throw nativeError('NoOpenFile');
        if (failure && !this.save.failed) this.save.failed = failure;
        if (this.save.failed) throw nativeError(this.save.failed);
        this.save.parts.push(new Uint8Array(Buffer.from(payload, 'base64')));
        return { ok: true };
      case 'ossel.file.finish': {
        const save = this.save;
        this.save = null;
        // As natively: with no save open (none begun, a refused begin, or
        // one already finished or answered failed) nothing is saved.
        if (!save) throw nativeError('NoOpenFile');
        if (save.failed) throw nativeError(save.failed);
        const bytes = concat(save.parts);
        this.files.set(save.path, bytes);
        return { ok: true, bytes: this.finishBytes === undefined ? bytes.length : this.finishBytes };
      }
      case 'ossel.file.cancel':
        this.save = null;
        return { ok: true };
      case 'ossel.file.read.begin':
        // As natively: a refused begin leaves the open read as it was.
        if (failure) throw nativeError(failure);
        if (!this.files.has(payload)) throw nativeError('FileNotFound');
        this.read = { bytes: this.files.get(payload), offset: 0 };
        return { ok: true, bytes: this.read.bytes.length };
      case 'ossel.file.read.chunk': {
        if (!this.read) throw nativeError('NoOpenFile');
        if (failure) throw nativeError(failure);
        const chunk = this.read.bytes.subarray(this.read.offset, this.read.offset + READ_CHUNK_BYTES);
        this.read.offset += chunk.length;
        return Buffer.from(chunk).toString('base64');
      }
      case 'ossel.file.read.finish':
        this.read = null;
        return { ok: true };
      default:
        throw Object.assign(new Error('not permitted'), { code: 'permission_denied' });
    }
  }
}

class FakeElement {
  constructor(id) {
    this.id = id;
    this.textContent = '';
    this.value = '';
    this.disabled = false;
    this.classes = new Set();
    this.listeners = new Map();
    this.classList = {
      toggle: (name, on) => (on ? this.classes.add(name) : this.classes.delete(name)),
      contains: (name) => this.classes.has(name),
    };
  }

  addEventListener(type, listener) {
    if (!this.listeners.has(type)) this.listeners.set(type, []);
    this.listeners.get(type).push(listener);
  }

  dispatch(type, event = {}) {
    for (const listener of this.listeners.get(type) || []) listener(event);
  }
}

const ELEMENT_IDS = ['editor', 'status', 'document-name', 'new', 'open', 'save', 'save-as'];

// A loaded page over `native`.
export function makePage(native = new FakeNative()) {
  const elements = new Map(ELEMENT_IDS.map((id) => [id, new FakeElement(id)]));
  const documentNode = new FakeElement('document');
  documentNode.getElementById = (id) => elements.get(id) || null;
  const sandbox = {
    document: documentNode,
    quor: { invoke: (command, payload) => native.invoke(command, payload) },
    TextEncoder,
    TextDecoder,
    btoa,
    atob,
  };
  sandbox.window = sandbox;
  const context = vm.createContext(sandbox);
  vm.runInContext(documentsScript, context);
  vm.runInContext(appScript, context);
  const element = (id) => elements.get(id);
  return {
    native,
    element,
    status: () => element('status').textContent,
    statusIsError: () => element('status').classList.contains('error'),
    title: () => element('document-name').textContent,
    type(text) {
      element('editor').value = text;
      element('editor').dispatch('input');
    },
    click: (id) => element(id).dispatch('click'),
    // The save shortcut (with shift: save as).
    pressSave(shiftKey = false) {
      let prevented = false;
      documentNode.dispatch('keydown', { key: 's', metaKey: true, shiftKey, preventDefault: () => { prevented = true; } });
      return prevented;
    },
  };
}

export { documentsScript };

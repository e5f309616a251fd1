import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { describe, test } from 'node:test';

import { FakeNative, makePage, settle } from './fake_native.mjs';

const require = createRequire(import.meta.url);
const documents = require('./dist/documents.js');

const DOC = '/Users/a/Notes.orvf';

// A page whose document was saved once at DOC with `text`.
async function savedPage(text) {
  const native = new FakeNative();
  native.savePath = DOC;
  const page = makePage(native);
  await settle();
  page.type(text);
  page.click('save');
  await settle();
  assert.equal(page.status(), `Saved Notes.orvf (${new TextEncoder().encode(text).length} bytes)`);
  native.calls.length = 0;
  return page;
}

describe('saving', () => {
  test('a loaded page drops a save an earlier load left open', async () => {
    const native = new FakeNative();
    native.save = { path: DOC, parts: [], failed: null };
    makePage(native);
    await settle();
    assert.deepEqual(native.commands(), ['ossel.file.cancel']);
    assert.equal(native.save, null);
  });

  test('save asks for a path, writes the whole document and reports it', async () => {
    const native = new FakeNative();
    native.savePath = '/Users/a/Draft';
    const page = makePage(native);
    await settle();
    native.calls.length = 0;
    page.type('Hello\n');
    assert.equal(page.title(), 'Untitled.orvf — edited');
    page.click('save');
    await settle();
    assert.deepEqual(native.commands(),
                     ['teskar.dialog.saveFile', 'ossel.file.begin', 'ossel.file.append', 'ossel.file.finish']);
    assert.equal(native.calls[1].payload, '/Users/a/Draft.orvf');
    assert.equal(native.text('/Users/a/Draft.orvf'), 'Hello\n');
    assert.equal(page.status(), 'Saved Draft.orvf (6 bytes)');
    assert.equal(page.statusIsError(), false);
    assert.equal(page.title(), 'Draft.orvf');
  });

  test('the save shortcut is ignored while a save is in flight', async () => {
    const page = await savedPage('first');
    page.type('Hello\n');
    assert.equal(page.pressSave(), true);
    assert.equal(page.pressSave(), true);  // still taken from the browser
    assert.equal(page.element('save').disabled, true);
    await settle();
    assert.deepEqual(page.native.commands(), ['ossel.file.begin', 'ossel.file.append', 'ossel.file.finish']);
    assert.equal(page.native.text(DOC), 'Hello\n');
    assert.equal(page.status(), 'Saved Notes.orvf (6 bytes)');
    assert.equal(page.element('save').disabled, false);
    // Once it is done the shortcut saves again.
    page.type('Again');
    page.pressSave();
    await settle();
    assert.equal(page.native.text(DOC), 'Again');
  });

  test('a refused begin stops the save and leaves the open save alone', async () => {
    for (const refusal of ['SaveInProgress', 'AccessDenied', 'NotARegularFile']) {
      const page = await savedPage('kept');
      page.native.failures['ossel.file.begin'] = refusal;
      page.type('changed');
      page.click('save');
      await settle();
      assert.deepEqual(page.native.commands(), ['ossel.file.begin'], refusal);
      assert.equal(page.status(), refusal);
      assert.equal(page.statusIsError(), true);
      assert.equal(page.native.text(DOC), 'kept');
      assert.equal(page.title(), 'Notes.orvf — edited');
    }
  });

  test('a save that fails part way is cancelled and reported, never as saved', async () => {
    const page = await savedPage('kept');
    page.native.failures['ossel.file.append'] = 'FileTooBig';
    page.type('changed');
    page.click('save');
    await settle();
    assert.deepEqual(page.native.commands(), ['ossel.file.begin', 'ossel.file.append', 'ossel.file.cancel']);
    assert.equal(page.status(), 'FileTooBig');
    assert.equal(page.statusIsError(), true);
    assert.equal(page.native.text(DOC), 'kept');
    assert.equal(page.title(), 'Notes.orvf — edited');
  });

  test('a finish that reports other than the whole document is an error', async () => {
    for (const reported of [0, 3]) {
      const page = await savedPage('kept');
      page.native.finishBytes = reported;
      page.type('changed');
      page.click('save');
      await settle();
      assert.match(page.status(), /not saved/);
      assert.equal(page.statusIsError(), true);
      assert.equal(page.title(), 'Notes.orvf — edited');
    }
  });

  test('a document of several chunks arrives whole, chunk by chunk', async () => {
    const native = new FakeNative();
    const bytes = new Uint8Array(documents.WRITE_CHUNK_BYTES * 2 + 1);
    for (let i = 0; i < bytes.length; i += 1) bytes[i] = (i * 7 + (i >> 8)) & 0xff;
    const invoke = (command, payload) => native.invoke(command, payload);
    assert.equal(await documents.writeDocument(invoke, DOC, bytes), bytes.length);
    assert.deepEqual(native.commands(), ['ossel.file.begin', 'ossel.file.append', 'ossel.file.append',
                                         'ossel.file.append', 'ossel.file.finish']);
    assert.ok(native.calls.slice(1, 4).every((call) => call.payload.length <= 98304));
    assert.deepEqual(native.files.get(DOC), bytes);
    assert.deepEqual(await documents.readDocument(invoke, DOC), bytes);
    // An empty document is one begin and finish.
    native.calls.length = 0;
    assert.equal(await documents.writeDocument(invoke, DOC, new Uint8Array(0)), 0);
    assert.deepEqual(native.commands(), ['ossel.file.begin', 'ossel.file.finish']);
  });
});

describe('opening', () => {
  test('open reads the chosen document into the editor', async () => {
    const native = new FakeNative();
    native.files.set(DOC, new TextEncoder().encode('Grüße\n'));
    native.openPaths = [DOC];
    const page = makePage(native);
    await settle();
    native.calls.length = 0;
    page.click('open');
    await settle();
    assert.deepEqual(native.commands(), ['teskar.dialog.openFile', 'ossel.file.read.begin', 'ossel.file.read.chunk',
                                         'ossel.file.read.chunk', 'ossel.file.read.finish']);
    assert.equal(page.element('editor').value, 'Grüße\n');
    assert.equal(page.status(), 'Opened Notes.orvf (8 bytes)');
    assert.equal(page.title(), 'Notes.orvf');
  });

  test('a refused or failed open leaves the editor as it was', async () => {
    const cases = [
      { name: 'not a document', paths: ['/Users/a/x.txt'], failures: {}, status: 'Choose an .orvf document',
        commands: ['teskar.dialog.openFile'] },
      { name: 'cancelled dialog', paths: [], failures: {}, status: 'Ready', commands: ['teskar.dialog.openFile'] },
      { name: 'begin refused', paths: [DOC], failures: { 'ossel.file.read.begin': 'NotARegularFile' },
        status: 'NotARegularFile', commands: ['teskar.dialog.openFile', 'ossel.file.read.begin'] },
      { name: 'chunk fails', paths: [DOC], failures: { 'ossel.file.read.chunk': 'InputOutputFailed' },
        status: 'InputOutputFailed',
        commands: ['teskar.dialog.openFile', 'ossel.file.read.begin', 'ossel.file.read.chunk',
                   'ossel.file.read.finish'] },
    ];
    for (const c of cases) {
      const native = new FakeNative();
      native.files.set(DOC, new TextEncoder().encode('on disk'));
      native.openPaths = c.paths;
      native.failures = c.failures;
      const page = makePage(native);
      page.element('status').textContent = 'Ready';
      await settle();
      native.calls.length = 0;
      page.type('unsaved');
      page.click('open');
      await settle();
      assert.deepEqual(native.commands(), c.commands, c.name);
      assert.equal(page.status(), c.status, c.name);
      assert.equal(page.element('editor').value, 'unsaved', c.name);
      assert.equal(native.read, null, c.name);
    }
  });
});

describe('the native side', () => {
  // The page's tests lean on these answers; the native commands give the same.
  test('a finish with no save open, and a refused read.begin, change nothing', async () => {
    const native = new FakeNative();
    const invoke = (command, payload) => native.invoke(command, payload);
    const answer = (command, payload) => invoke(command, payload).then(() => 'ok', (error) => error.message);
    native.files.set(DOC, new TextEncoder().encode('kept'));
    assert.equal(await answer('ossel.file.finish'), 'NoOpenFile', 'no begin at all');
    await invoke('ossel.file.begin', DOC);
    await invoke('ossel.file.append', 'QUJD');
    await invoke('ossel.file.finish');
    assert.equal(await answer('ossel.file.finish'), 'NoOpenFile', 'after a finished save');
    native.failures['ossel.file.append'] = 'NoSpaceLeft';
    await invoke('ossel.file.begin', DOC);
    assert.equal(await answer('ossel.file.append', 'REVG'), 'NoSpaceLeft');
    assert.equal(await answer('ossel.file.finish'), 'NoSpaceLeft');
    assert.equal(await answer('ossel.file.finish'), 'NoOpenFile', 'after a failed save');
    assert.equal(native.text(DOC), 'ABC');

    assert.deepEqual(await invoke('ossel.file.read.begin', DOC), { ok: true, bytes: 3 });
    assert.equal(await answer('ossel.file.read.begin', '/Users/a/missing.orvf'), 'FileNotFound');
    assert.equal(await invoke('ossel.file.read.chunk'), 'QUJD');
  });
});

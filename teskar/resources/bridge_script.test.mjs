import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { describe, test } from 'node:test';

import { bridgePage, makePage } from './fake_page.mjs';

// Lets the script's promise callbacks run.
const settle = () => new Promise((resolve) => setImmediate(resolve));

describe('requests and responses', () => {
  test('windows.list posts the exact envelope and an empty error rejects with the defaults', async () => {
    const page = bridgePage();
    const result = page.quor.windows.list();
    assert.deepEqual(page.posted, ['{"id":"1","command":"teskar.window.list","payload":{}}']);
    page.complete({ id: '1', ok: false, error: {} });
    await assert.rejects(result, { name: 'Error', message: 'Native command failed', code: 'internal_error' });
  });

  test('an error response carries its message and code', async () => {
    const page = bridgePage();
    const result = page.quor.invoke('teskar.os.openUrl', { url: 'x' });
    page.complete({ id: '1', ok: false, error: { code: 'permission_denied', message: 'OS API is not permitted' } });
    await assert.rejects(result, { message: 'OS API is not permitted', code: 'permission_denied' });
  });

  test('ids count up from 1 and responses are matched by id in any order', async () => {
    const page = bridgePage();
    const first = page.quor.invoke('a.one');
    const second = page.quor.invoke('a.two', { n: 2 });
    const third = page.quor.invoke('a.three');
    assert.deepEqual(page.requests().map((r) => r.id), ['1', '2', '3']);
    page.complete({ id: 3, ok: true });
    page.complete({ id: '1', ok: true, result: { first: true } });
    page.complete({ id: '2', ok: 1, result: [2] });
    assert.equal(await third, null);
    assert.deepEqual(await first, { first: true });
    assert.deepEqual(await second, [2]);
  });

  test('payload absent is sent as null, undefined members are left out', () => {
    const page = bridgePage();
    page.quor.invoke('x.none');
    page.quor.invoke('x.undefined', { only: undefined });
    assert.deepEqual(page.posted, [
      '{"id":"1","command":"x.none","payload":null}',
      '{"id":"2","command":"x.undefined","payload":{}}',
    ]);
  });

  test('responses for unknown or settled ids and malformed responses are ignored', async () => {
    const page = bridgePage();
    const result = page.quor.invoke('x.y');
    for (const response of [null, undefined, {}, { id: null, ok: true }, { id: '7', ok: true }]) {
      page.complete(response);
    }
    page.complete({ id: '1', ok: true, result: 'first' });
    page.complete({ id: '1', ok: false, error: { message: 'late' } });
    assert.equal(await result, 'first');
  });

  test('a bad command rejects without using an id', async () => {
    const page = bridgePage();
    for (const command of ['', 5, undefined, null]) {
      await assert.rejects(page.quor.invoke(command), {
        name: 'TypeError',
        message: 'command must be a non-empty string',
      });
    }
    assert.equal(page.posted.length, 0);
    page.quor.invoke('x.y');
    assert.equal(page.lastRequest().id, '1');
  });

  test('a failed post rejects and still uses its id', async () => {
    const page = makePage({ transport: 'none' });
    page.inject();
    await assert.rejects(page.quor.invoke('x.y'), { message: 'teskar bridge transport is unavailable' });
    const posted = [];
    page.window.webkit = { messageHandlers: { teskarBridge: { postMessage: (text) => posted.push(text) } } };
    const next = page.quor.invoke('x.y');
    assert.equal(JSON.parse(posted[0]).id, '2');
    page.complete({ id: '2', ok: true, result: 1 });
    assert.equal(await next, 1);
    // The failed request left no pending entry behind.
    page.complete({ id: '1', ok: true, result: 'stale' });
  });

  test('a payload the JSON writer cannot write throws from invoke and uses its id', () => {
    const page = bridgePage();
    assert.throws(() => page.quor.invoke('x.y', { big: 1n }), { name: 'TypeError' });
    page.quor.invoke('x.y');
    assert.equal(page.lastRequest().id, '2');
  });

  test('without the WebKit handler the second transport is used', () => {
    const page = bridgePage({ transport: 'cef' });
    page.quor.os.clearRecentDocuments();
    assert.deepEqual(page.requests(), [{ id: '1', command: 'teskar.os.clearRecentDocuments', payload: {} }]);
  });
});

// [call, command, payload]: the payload is compared as JSON text, so member
// order counts too.
const payloadCases = [
  [(q) => q.commands.invoke('save'), 'teskar.command.invoke', { name: 'save' }],
  [(q) => q.commands.invoke({ name: 'open', id: 'other' }), 'teskar.command.invoke', { name: 'open' }],
  [(q) => q.commands.invoke({ id: 'close' }), 'teskar.command.invoke', { name: 'close' }],
  [(q) => q.commands.list(), 'teskar.command.list', {}],
  [(q) => q.windows.create({ title: 'T', width: 10 }), 'teskar.window.create', { title: 'T', width: 10 }],
  [(q) => q.windows.create(), 'teskar.window.create', {}],
  [(q) => q.windows.list(), 'teskar.window.list', {}],
  [(q) => q.windows.focus(2), 'teskar.window.focus', { id: 2 }],
  [(q) => q.windows.focus('2'), 'teskar.window.focus', { label: '2' }],
  [(q) => q.windows.close('prefs'), 'teskar.window.close', { label: 'prefs' }],
  [(q) => q.dialogs.openFile({ multiple: true }), 'teskar.dialog.openFile', { multiple: true }],
  [(q) => q.dialogs.saveFile(), 'teskar.dialog.saveFile', {}],
  [(q) => q.dialogs.showMessage({ title: 'Hi' }), 'teskar.dialog.showMessage', { title: 'Hi' }],
  [(q) => q.clipboard.readText(), 'teskar.clipboard.readText', {}],
  [(q) => q.clipboard.writeText('hi'), 'teskar.clipboard.writeText', { text: 'hi' }],
  [(q) => q.clipboard.writeText({ text: '' }), 'teskar.clipboard.writeText', { text: '' }],
  [(q) => q.clipboard.read(), 'teskar.clipboard.read', { mimeType: 'text/plain' }],
  [(q) => q.clipboard.read({ type: 'text/html' }), 'teskar.clipboard.read', { mimeType: 'text/html' }],
  [(q) => q.clipboard.read({ mimeType: 'text/rtf', type: 'text/html' }), 'teskar.clipboard.read',
    { mimeType: 'text/rtf' }],
  [(q) => q.clipboard.write('hi'), 'teskar.clipboard.write', { mimeType: 'text/plain', data: 'hi' }],
  [(q) => q.clipboard.write({ type: 'text/html', text: '<b>x</b>' }), 'teskar.clipboard.write',
    { mimeType: 'text/html', data: '<b>x</b>' }],
  [(q) => q.clipboard.write({ value: 'v', text: 't', data: 'd' }), 'teskar.clipboard.write',
    { mimeType: 'text/plain', data: 'd' }],
  [(q) => q.clipboard.write({ value: 'v' }), 'teskar.clipboard.write', { mimeType: 'text/plain', data: 'v' }],
  [(q) => q.os.openUrl('https://site.test/'), 'teskar.os.openUrl', { url: 'https://site.test/' }],
  [(q) => q.os.openUrl({ url: 'https://site.test/a' }), 'teskar.os.openUrl', { url: 'https://site.test/a' }],
  [(q) => q.os.showNotification('Done'), 'teskar.os.showNotification', { title: 'Done' }],
  [(q) => q.os.showNotification({ title: 'T', subtitle: 'S', body: 'B' }), 'teskar.os.showNotification',
    { title: 'T', subtitle: 'S', body: 'B' }],
  [(q) => q.os.showNotification({ title: 'T', subtitle: null }), 'teskar.os.showNotification', { title: 'T' }],
  [(q) => q.os.revealPath('/Users/dev/a.txt'), 'teskar.os.revealPath', { path: '/Users/dev/a.txt' }],
  [(q) => q.os.addRecentDocument({ path: '/d.orvf' }), 'teskar.os.addRecentDocument', { path: '/d.orvf' }],
  [(q) => q.os.clearRecentDocuments(), 'teskar.os.clearRecentDocuments', {}],
  [(q) => q.credentials.set({ service: 's', account: 'a', value: 'v' }), 'teskar.credentials.set',
    { service: 's', account: 'a', secret: 'v' }],
  [(q) => q.credentials.set({ secret: 'x', account: 'a', service: 's' }), 'teskar.credentials.set',
    { service: 's', account: 'a', secret: 'x' }],
  [(q) => q.credentials.get({ service: 's', account: 'a', secret: 'no' }), 'teskar.credentials.get',
    { service: 's', account: 'a' }],
  [(q) => q.credentials.delete({ account: 'a', service: 's' }), 'teskar.credentials.delete',
    { service: 's', account: 'a' }],
  [(q) => q.platform.supports('tray'), 'teskar.platform.supports', { feature: 'tray' }],
  [(q) => q.platform.supports({ name: 'menus' }), 'teskar.platform.supports', { feature: 'menus' }],
  [(q) => q.webviews.create({ label: 'docs', windowId: 2, url: 'quor://app/docs', x: 1, y: 2, width: 3,
    height: 4, layer: 5, transparent: 1, bridge: 0 }), 'teskar.webview.create',
  { label: 'docs', windowId: 2, url: 'quor://app/docs', frame: { x: 1, y: 2, width: 3, height: 4 }, layer: 5,
    transparent: true, bridge: false }],
  [(q) => q.webviews.create({ url: 'quor://app/', frame: { width: 10, height: 20 }, layer: null }),
    'teskar.webview.create', { url: 'quor://app/', frame: { x: 0, y: 0, width: 10, height: 20 } }],
  [(q) => q.webviews.list(), 'teskar.webview.list', {}],
  [(q) => q.webviews.setFrame({ label: 'docs', width: 100, height: 50 }), 'teskar.webview.setFrame',
    { label: 'docs', frame: { x: 0, y: 0, width: 100, height: 50 } }],
  [(q) => q.webviews.navigate({ url: 'https://site.test/' }), 'teskar.webview.navigate',
    { url: 'https://site.test/' }],
  [(q) => q.webviews.setZoom({ label: 'docs', windowId: 0, zoom: 1.5 }), 'teskar.webview.setZoom',
    { label: 'docs', windowId: 0, zoom: 1.5 }],
  [(q) => q.webviews.setLayer({ label: 'docs', layer: -2 }), 'teskar.webview.setLayer',
    { label: 'docs', layer: -2 }],
  [(q) => q.webviews.close({ label: 'docs', windowId: 2 }), 'teskar.webview.close', { label: 'docs', windowId: 2 }],
  [(q) => q.views.create({ visible: 1, command: 'save', text: 'OK', windowId: 1, kind: 'button', label: 'b' }),
    'teskar.view.create', { label: 'b', kind: 'button', windowId: 1, text: 'OK', command: 'save', visible: true }],
  [(q) => q.views.create({ label: 'b', kind: 'label', x: 5, width: 10, height: 2, enabled: 0, parent: 'box',
    role: '', accessibilityLabel: 'Name', url: 'quor://app/x', layer: 3, transparent: true, bridge: 1 }),
  'teskar.view.create', { label: 'b', kind: 'label', frame: { x: 5, y: 0, width: 10, height: 2 }, parent: 'box',
    role: '', accessibilityLabel: 'Name', url: 'quor://app/x', layer: 3, enabled: false, transparent: true,
    bridge: true }],
  [(q) => q.views.list(), 'teskar.view.list', {}],
  [(q) => q.views.update('b', { text: 'x', visible: 0, label: 'ignored' }), 'teskar.view.update',
    { label: 'b', visible: false, text: 'x' }],
  [(q) => q.views.update({ role: 'button', height: 5, width: 10, windowId: 1, label: 'b', layer: 1 }),
    'teskar.view.update', { label: 'b', windowId: 1, frame: { x: 0, y: 0, width: 10, height: 5 }, layer: 1,
      role: 'button' }],
  [(q) => q.views.setFrame({ label: 'b', frame: { x: 1, y: 2, width: 3, height: 4 } }), 'teskar.view.setFrame',
    { label: 'b', frame: { x: 1, y: 2, width: 3, height: 4 } }],
  [(q) => q.views.setVisible({ label: 'b', visible: 0 }), 'teskar.view.setVisible', { label: 'b', visible: false }],
  [(q) => q.views.focus('b'), 'teskar.view.focus', { label: 'b' }],
  [(q) => q.views.focus({ label: 'b', windowId: 3 }), 'teskar.view.focus', { label: 'b', windowId: 3 }],
  [(q) => q.views.focusNext({ windowId: 2, label: 'x' }), 'teskar.view.focusNext', { windowId: 2 }],
  [(q) => q.views.focusPrevious(), 'teskar.view.focusPrevious', {}],
  [(q) => q.views.close('b'), 'teskar.view.close', { label: 'b' }],
];

describe('command groups send the payloads of the built-in commands', () => {
  for (const [call, command, payload] of payloadCases) {
    test(`${command} ${JSON.stringify(payload)}`, () => {
      const page = bridgePage();
      call(page.quor);
      assert.equal(page.posted.length, 1);
      const envelope = page.lastRequest();
      assert.equal(envelope.command, command);
      assert.equal(JSON.stringify(envelope.payload), JSON.stringify(payload));
    });
  }

  test('every one of the 38 built-in commands is reachable from a group', () => {
    assert.equal(new Set(payloadCases.map(([, command]) => command)).size, 38);
  });
});

// [call, message]: each throws a TypeError before any request is made.
const argumentCases = [
  [(q) => q.commands.invoke({}), 'command must be a non-empty string'],
  [(q) => q.webviews.setFrame({ label: 'a', width: '100', height: 50 }), 'frame.width must be a finite number'],
  [(q) => q.webviews.setFrame({ label: 'a', width: 1, height: Infinity }), 'frame.height must be a finite number'],
  [(q) => q.webviews.create({ url: 'u', x: '1', width: 1, height: 1 }), 'frame.x must be a finite number'],
  [(q) => q.views.setFrame({ label: 'a', frame: { y: NaN, width: 1, height: 1 } }), 'frame.y must be a finite number'],
  [(q) => q.webviews.create({ label: '', url: 'u', width: 1, height: 1 }), 'label must be a non-empty string'],
  [(q) => q.webviews.create({ width: 1, height: 1 }), 'url must be a non-empty string'],
  [(q) => q.webviews.navigate({ label: 'a' }), 'url must be a non-empty string'],
  [(q) => q.webviews.setZoom({ label: 'a' }), 'zoom must be a finite number'],
  [(q) => q.webviews.setLayer({ label: 'a' }), 'layer must be a finite number'],
  [(q) => q.webviews.create({ url: 'u', width: 1, height: 1, layer: '2' }), 'layer must be a finite number'],
  [(q) => q.webviews.close({ windowId: 1.5 }), 'windowId must be a non-negative integer'],
  [(q) => q.views.focusNext({ windowId: -1 }), 'windowId must be a non-negative integer'],
  [(q) => q.views.close({ label: 'b', windowId: '1' }), 'windowId must be a non-negative integer'],
  [(q) => q.views.setVisible({ label: 'b' }), 'visible is required'],
  [(q) => q.views.setVisible({ visible: true }), 'label must be a non-empty string'],
  [(q) => q.views.focus(), 'label must be a non-empty string'],
  [(q) => q.views.update({ text: 'x' }), 'label must be a non-empty string'],
  [(q) => q.views.create({ label: 'b' }), 'kind must be a non-empty string'],
  [(q) => q.views.create({ label: 'b', kind: 'k', text: 5 }), 'text must be a string'],
  [(q) => q.views.create({ label: 'b', kind: 'k', parent: '' }), 'parent must be a non-empty string'],
  [(q) => q.views.create({ label: 'b', kind: 'k', url: '' }), 'url must be a non-empty string'],
  [(q) => q.views.update('b', { role: 1 }), 'role must be a string'],
  [(q) => q.views.update('b', { accessibilityLabel: false }), 'accessibilityLabel must be a string'],
  [(q) => q.views.update('b', { command: {} }), 'command must be a string'],
  [(q) => q.clipboard.read({ mimeType: '' }), 'mimeType must be a non-empty string'],
  [(q) => q.clipboard.writeText(5), 'text must be a string'],
  [(q) => q.clipboard.write({ mimeType: 'text/plain' }), 'data must be a string'],
  [(q) => q.os.openUrl(), 'url must be a non-empty string'],
  [(q) => q.os.showNotification({}), 'title must be a non-empty string'],
  [(q) => q.os.showNotification({ title: 't', body: '' }), 'body must be a non-empty string'],
  [(q) => q.os.revealPath({ path: '' }), 'path must be a non-empty string'],
  [(q) => q.credentials.get({ account: 'a' }), 'service must be a non-empty string'],
  [(q) => q.credentials.delete({ service: 's' }), 'account must be a non-empty string'],
  [(q) => q.credentials.set({ service: 's', account: 'a' }), 'secret must be a non-empty string'],
  [(q) => q.platform.supports({}), 'feature must be a non-empty string'],
  [(q) => q.on('x', 'not a function'), 'callback must be a function'],
];

describe('bad arguments throw before a request is made', () => {
  for (const [call, message] of argumentCases) {
    test(message, () => {
      const page = bridgePage();
      assert.throws(() => call(page.quor), { name: 'TypeError', message });
      assert.equal(page.posted.length, 0);
      // No id was used.
      page.quor.invoke('x.y');
      assert.equal(page.lastRequest().id, '1');
    });
  }
});

describe('handles', () => {
  test('a web-view handle is a frozen copy of the result that addresses its web view', async () => {
    const page = bridgePage();
    const created = page.quor.webviews.create({ label: 'docs', windowId: 2, url: 'quor://app/', width: 4, height: 3 });
    page.complete({ id: '1', ok: true, result: { label: 'docs', windowId: 2, url: 'quor://app/' } });
    const handle = await created;
    assert.ok(Object.isFrozen(handle));
    assert.equal(handle.url, 'quor://app/');
    handle.navigate('quor://app/next');
    handle.setFrame({ width: 8, height: 6 });
    handle.setZoom(2);
    handle.setLayer(1);
    handle.close();
    assert.deepEqual(page.requests().slice(1).map((r) => [r.command, r.payload]), [
      ['teskar.webview.navigate', { label: 'docs', windowId: 2, url: 'quor://app/next' }],
      ['teskar.webview.setFrame', { label: 'docs', windowId: 2, frame: { x: 0, y: 0, width: 8, height: 6 } }],
      ['teskar.webview.setZoom', { label: 'docs', windowId: 2, zoom: 2 }],
      ['teskar.webview.setLayer', { label: 'docs', windowId: 2, layer: 1 }],
      ['teskar.webview.close', { label: 'docs', windowId: 2 }],
    ]);
  });

  test('a view handle overrides the patch selector with its own', async () => {
    const page = bridgePage();
    const focused = page.quor.views.focus('b');
    page.complete({ id: '1', ok: true, result: { label: 'b', windowId: 1, kind: 'button' } });
    const handle = await focused;
    assert.ok(Object.isFrozen(handle));
    handle.update({ label: 'other', windowId: 9, text: 'New' });
    handle.setVisible(0);
    handle.setFrame({ x: 1, y: 1, width: 2, height: 2 });
    handle.focus();
    handle.close();
    assert.deepEqual(page.requests().slice(1).map((r) => [r.command, r.payload]), [
      ['teskar.view.update', { label: 'b', windowId: 1, text: 'New' }],
      ['teskar.view.setVisible', { label: 'b', windowId: 1, visible: false }],
      ['teskar.view.setFrame', { label: 'b', windowId: 1, frame: { x: 1, y: 1, width: 2, height: 2 } }],
      ['teskar.view.focus', { label: 'b', windowId: 1 }],
      ['teskar.view.close', { label: 'b', windowId: 1 }],
    ]);
  });

  test('a null result stays null', async () => {
    const page = bridgePage();
    const next = page.quor.views.focusNext({ windowId: 1 });
    page.complete({ id: '1', ok: true, result: null });
    assert.equal(await next, null);
  });
});

describe('events', () => {
  test('listeners run in registration order, then the DOM event is dispatched', () => {
    const page = bridgePage();
    const seen = [];
    page.quor.on('theme', (detail) => seen.push(['a', detail]));
    page.quor.on('theme', (detail) => seen.push(['b', detail]));
    page.quor._emit('theme', { dark: true });
    assert.deepEqual(seen, [['a', { dark: true }], ['b', { dark: true }]]);
    assert.deepEqual(page.dispatched, [{ type: 'teskar:theme', detail: { dark: true } }]);
  });

  test('one callback registered twice is one listener; removing it leaves none but the DOM event stays', () => {
    const page = bridgePage();
    let calls = 0;
    const callback = () => { calls += 1; };
    page.quor.on('ping', callback);
    const unsubscribe = page.quor.on('ping', callback);
    page.quor._emit('ping', null);
    unsubscribe();
    page.quor._emit('ping', null);
    page.quor.off('never-registered', callback);
    assert.equal(calls, 1);
    assert.deepEqual(page.dispatched.map((e) => e.type), ['teskar:ping', 'teskar:ping']);
  });

  test('changes to the listeners during a delivery apply from the next one', () => {
    const page = bridgePage();
    const seen = [];
    const late = () => seen.push('late');
    const second = () => seen.push('second');
    page.quor.on('e', () => {
      seen.push('first');
      page.quor.off('e', second);
      page.quor.on('e', late);
    });
    page.quor.on('e', second);
    page.quor._emit('e', 1);
    assert.deepEqual(seen, ['first', 'second']);
    seen.length = 0;
    page.quor._emit('e', 2);
    assert.deepEqual(seen, ['first', 'late']);
  });

  test('a throwing listener stops the later listeners and the DOM event', () => {
    const page = bridgePage();
    let later = false;
    page.quor.on('boom', () => { throw new Error('listener failed'); });
    page.quor.on('boom', () => { later = true; });
    assert.throws(() => page.quor._emit('boom', null), { message: 'listener failed' });
    assert.equal(later, false);
    assert.equal(page.dispatched.length, 0);
  });
});

describe('installation', () => {
  test('window.quor is fixed: exact members, frozen, assignments have no effect', () => {
    const page = bridgePage();
    const quor = page.quor;
    assert.deepEqual(Object.keys(quor).sort(), ['_complete', '_emit', 'clipboard', 'commands', 'credentials',
      'dialogs', 'invoke', 'off', 'on', 'os', 'platform', 'views', 'webviews', 'windows']);
    page.run('window.quor = 1; window.quor.invoke = null; window.quor.windows.list = null; delete window.quor;');
    assert.equal(page.quor, quor);
    assert.equal(typeof quor.invoke, 'function');
    assert.equal(typeof quor.windows.list, 'function');
    for (const group of ['commands', 'windows', 'dialogs', 'clipboard', 'os', 'credentials', 'platform',
      'webviews', 'views']) {
      assert.ok(Object.isFrozen(quor[group]), group);
    }
    assert.ok(Object.isFrozen(quor));
  });

  test('a second injection keeps the first installation and its pending requests', async () => {
    const page = bridgePage();
    const quor = page.quor;
    const pending = quor.invoke('x.y');
    page.inject();
    assert.equal(page.quor, quor);
    quor.invoke('x.z');
    assert.equal(page.lastRequest().id, '2');
    page.complete({ id: '1', ok: true, result: 'kept' });
    assert.equal(await pending, 'kept');
    await settle();
  });
});

// The host's answers to hostile requests and handler results, produced by the
// runtime under `teskar-probe host --runtime` (TESKAR_PROBE names the binary)
// and evaluated in the page as the web view would.
describe('responses the host evaluates', () => {
  const probe = process.env.TESKAR_PROBE;
  const results = [
    ['app.ok', '{"text":"</script><script>alert(1)</script>","line":"\u2028\u2029"}'],
    ['app.badescape', '"\\q\\u12"'],
    ['app.shortunicode', '["\\u12"]'],
    ['app.badkey', '{"\\x41":1}'],
    ['app.nan', 'nan'],
    ['app.code', '1);alert(1'],
    ['app.open', '"abc'],
  ];
  // [id, message]: ids 1 to 7 name the commands above; the rest are malformed
  // or refused before any handler runs.
  const messages = [
    ...results.map(([command], i) => JSON.stringify({ id: String(i + 1), command, payload: null })),
    '{"id":"8","command":"app.ok","payload":"\\q\\u12"}',
    '{"id":"9","command":"app.missing","payload":{}}',
    '{"id":"10","command":"app.ok","payload":[1,2,',
    '{"id":"</script><!--\u2028","command":"app.ok","payload":null}',
    '{"id":"11","command":");alert(1);//","payload":null}',
  ];

  test('every answer is a valid script and settles its request', { skip: !probe && 'TESKAR_PROBE not set' },
    async () => {
      const input = ['{"at_ms":0,"do":"load","kind":1,"source":"quor://app/index.html"}']
        .concat(messages.map((message, i) => JSON.stringify({ at_ms: 50 + i, do: 'page_message', message })))
        .join('\n') + '\n';
      const options = results.flatMap(([command, result]) =>
        ['--bridge-command', `${command}=${result}`, '--bridge-rule', command]);
      const run = spawnSync(probe, ['host', ...options], { input, encoding: 'utf8' });
      assert.equal(run.status, 0, run.stderr);
      const scripts = run.stdout.split('\n').filter((line) => line.includes('_complete('))
        .map((line) => JSON.parse(line).script);
      assert.equal(scripts.length, messages.length);

      const page = bridgePage();
      const outcomes = Array.from({ length: 11 }, () => 'unsettled');
      // Results are copied out of the page's realm so they compare as plain objects.
      outcomes.forEach((_, i) => page.quor.invoke('x.y').then(
        (result) => { outcomes[i] = { result: JSON.parse(JSON.stringify(result)) }; }, (error) => { outcomes[i] = { code: error.code }; }));
      for (const script of scripts) assert.doesNotThrow(() => page.run(script), script);
      await settle();
      const invalid = { code: 'handler_failed' };
      assert.deepEqual(outcomes, [
        { result: { text: '</script><script>alert(1)</script>', line: '\u2028\u2029' } },
        invalid, invalid, invalid, invalid, invalid, invalid,
        // A malformed request is answered without an id the page could match.
        'unsettled', { code: 'permission_denied' }, 'unsettled', 'unsettled',
      ]);
    });
});

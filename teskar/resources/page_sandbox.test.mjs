import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { test } from 'node:test';

// The page sandbox against the built probe (TESKAR_PROBE names it): each
// window has a page of its own, and what the runtime sends for a window
// reaches that window's page only.
const sandbox = new URL('./page_sandbox.mjs', import.meta.url).pathname;

function runPage(code, ...options) {
  const probe = process.env.TESKAR_PROBE;
  assert.ok(probe, 'TESKAR_PROBE must name the built teskar-probe');
  const run = spawnSync(process.execPath, [sandbox, '--probe', probe, ...options], { input: code, encoding: 'utf8' });
  assert.equal(run.status, 0, run.stdout + run.stderr);
  return run.stdout.split('\n').filter((line) => line !== '');
}

const twoWindows = ['--origin-fallback', '--allowed-origin', 'quor://app'];

test('an event for one window reaches that window\'s page only, through quor.on and window listeners', () => {
  const lines = runPage(`
    await quor.windows.create({ label: 'second' });
    const second = windowPage(2);
    for (const [name, page] of [['one', window], ['two', second]]) {
      page.quor.on('resize', (detail) => print(name, 'on resize', detail.width));
      page.addEventListener('teskar:resize', (event) => print(name, 'listener resize', event.detail.width));
      page.quor.on('app:deactivate', () => print(name, 'deactivate'));
    }
    await platform({ kind: 'surface_resized', surfaceId: 2, width: 111, height: 222, scale: 1 });
    await platform({ kind: 'app_deactivated' });
    await platform({ kind: 'surface_resized', surfaceId: 1, width: 333, height: 444, scale: 2 });
  `, ...twoWindows);
  assert.deepEqual(lines, [
    'two on resize 111', 'two listener resize 111',
    'one deactivate', 'two deactivate',
    'one on resize 333', 'one listener resize 333',
  ]);
});

test('a page\'s requests go out as its own window\'s and their answers come back to it', () => {
  const lines = runPage(`
    await quor.windows.create({ label: 'second' });
    const second = windowPage(2);
    print(windowPage(1) === window, second === windowPage(2), second.quor === quor);
    const [one, two] = await Promise.all([quor.webviews.list(), second.quor.webviews.list()]);
    print(one.map((view) => view.windowId), two.map((view) => view.windowId));
  `, ...twoWindows);
  assert.deepEqual(lines, ['true true false', '[1] [2]']);
});

test('a listener that throws stops its own page\'s later listeners only', () => {
  const lines = runPage(`
    await quor.windows.create({ label: 'second' });
    const second = windowPage(2);
    quor.on('app:deactivate', () => { throw new Error('boom'); });
    quor.on('app:deactivate', () => print('one later'));
    window.addEventListener('teskar:app:deactivate', () => print('one listener'));
    second.quor.on('app:deactivate', () => print('two deactivate'));
    second.addEventListener('teskar:app:deactivate', () => print('two listener'));
    await show(platform({ kind: 'app_deactivated' }));
    await show(second.quor.webviews.list(), 'windowId');
  `, ...twoWindows);
  assert.deepEqual(lines, [
    'uncaught in window 1: Error: boom', 'two deactivate', 'two listener',
    'ok [{"event":"lifecycle","phase":"deactivate"}]', 'ok [{"windowId":2}]',
  ]);
});

test('a listener removed from window hears no more events', () => {
  const lines = runPage(`
    const listener = (event) => print('resize', event.detail.width);
    window.addEventListener('teskar:resize', listener);
    window.addEventListener('teskar:resize', listener);
    await platform({ kind: 'surface_resized', surfaceId: 1, width: 800, height: 600, scale: 1 });
    window.removeEventListener('teskar:resize', listener);
    await platform({ kind: 'surface_resized', surfaceId: 1, width: 640, height: 480, scale: 1 });
  `);
  assert.deepEqual(lines, ['resize 800']);
});

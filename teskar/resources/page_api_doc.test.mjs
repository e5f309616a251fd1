import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';

import { bridgePage } from './fake_page.mjs';

// docs/page-api.md documents each function of the page script in a table
// row whose first cell is a call: `quor.group.name(arguments)`, or
// `webview.name(...)` and `view.name(...)` for the handles' functions.
const doc = readFileSync(new URL('../../docs/page-api.md', import.meta.url), 'utf8');

function documentedNames() {
  const names = [];
  for (const line of doc.split('\n')) {
    const match = /^\| `((?:quor|webview|view)(?:\.[A-Za-z_]+)+)\(/.exec(line);
    if (match) names.push(match[1]);
  }
  return names;
}

function functionsOf(value, prefix) {
  const names = [];
  for (const key of Object.keys(value)) {
    if (typeof value[key] === 'function') names.push(`${prefix}.${key}`);
    else if (value[key] !== null && typeof value[key] === 'object') names.push(...functionsOf(value[key], `${prefix}.${key}`));
  }
  return names;
}

// Every function window.quor offers, and those of the two kinds of handle.
async function scriptNames() {
  const page = bridgePage();
  const names = functionsOf(page.quor, 'quor');
  const webview = page.quor.webviews.create({ label: 'a', url: 'quor://app/', width: 1, height: 1 });
  page.complete({ id: '1', ok: true, result: { label: 'a', windowId: 1 } });
  const view = page.quor.views.focus('b');
  page.complete({ id: '2', ok: true, result: { label: 'b', windowId: 1 } });
  names.push(...functionsOf(await webview, 'webview'), ...functionsOf(await view, 'view'));
  return names;
}

test('docs/page-api.md documents every function of the page script, each once', async () => {
  const documented = documentedNames();
  assert.deepEqual([...documented].sort(), [...new Set(documented)].sort(), 'a function is documented twice');
  assert.deepEqual([...documented].sort(), (await scriptNames()).sort());
});

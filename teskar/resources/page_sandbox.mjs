// Runs page code against a live runtime: the bridge script in a fake page
// per window, every request a page posts handed to `teskar-probe runtime` as
// the bridge message of its window's main web view, and every answer and
// page event the runtime sends evaluated, as the host evaluates them, in the
// page of the window it is for.
//
//   node teskar/resources/page_sandbox.mjs [--probe PATH] [--origin ORIGIN] [--logs]
//        [teskar-probe runtime options...] < page-code.js
//
// The page code is the body of an async function run in window 1's page,
// with `quor` (window.quor) and four helpers in scope:
//   print(...values)         prints the values on one line (texts as they are,
//                            the rest as JSON);
//   show(call, ...keys)      awaits a promise (or calls a function and awaits
//                            its result) and prints "ok <result>",
//                            "rejected <code>: <message>" or
//                            "throws <name>: <message>"; with keys, only those
//                            members of the result (or of each element of an
//                            array result) are printed;
//   platform(event)          hands one platform event (an object in the form
//                            of teskar-probe runtime's input lines) to the
//                            runtime and answers the other lines it printed;
//   windowPage(id)           the `window` of window `id`'s page (its own
//                            `quor`, `addEventListener`...); window 1's is the
//                            page the code runs in. A window's page is made
//                            when the runtime loads the window's web view, or
//                            at the first call for it.
// An exception a listener throws while an event is delivered stops that
// page's later listeners only; it is printed as
// "uncaught in window <id>: <name>: <message>".
// The probe is build/tools/probe/teskar-probe under the working directory
// unless --probe names another; its clock is fixed at 0. The pages' origin
// is "quor://app" unless --origin names another. The runtime's log goes to
// standard error only with --logs.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';

import { makePage } from './fake_page.mjs';

// A line the probe cannot read: its error answer marks the end of what the
// line before it printed.
const kSync = '{"kind":"page_sandbox_sync"}';
const kSyncAnswer = '{"error":"unknown kind page_sandbox_sync"}';

function parseArguments(argv) {
  const options = { probe: 'build/tools/probe/teskar-probe', origin: 'quor://app', logs: false, rest: [] };
  for (let i = 0; i < argv.length; i += 1) {
    if (argv[i] === '--probe' && i + 1 < argv.length) options.probe = argv[++i];
    else if (argv[i] === '--origin' && i + 1 < argv.length) options.origin = argv[++i];
    else if (argv[i] === '--logs') options.logs = true;
    else options.rest.push(argv[i]);
  }
  return options;
}

// One probe process; `exchange` sends one input line and answers the lines
// it printed, one exchange at a time.
class Runtime {
  constructor(options) {
    this.child = spawn(options.probe, ['runtime', '--clock', '0', ...options.rest],
      { stdio: ['pipe', 'pipe', options.logs ? 'inherit' : 'ignore'] });
    this.lines = [];
    this.waiting = null;
    this.queue = Promise.resolve();
    this.ended = new Promise((resolve) => {
      this.child.on('close', (status) => {
        if (this.waiting) this.waiting.reject(new Error(`teskar-probe ended (status ${status})`));
        this.waiting = null;
        resolve(status);
      });
      this.child.on('error', (error) => {
        if (this.waiting) this.waiting.reject(error);
        this.waiting = null;
        resolve(-1);
      });
    });
    createInterface({ input: this.child.stdout }).on('line', (line) => this.receive(line));
  }

  receive(line) {
    if (!this.waiting) return;
    if (line !== kSyncAnswer) {
      this.lines.push(line);
      return;
    }
    const { resolve } = this.waiting;
    const lines = this.lines;
    this.waiting = null;
    this.lines = [];
    resolve(lines.map((text) => JSON.parse(text)));
  }

  exchange(line) {
    const run = () => new Promise((resolve, reject) => {
      this.waiting = { resolve, reject };
      this.child.stdin.write(`${line}\n${kSync}\n`);
    });
    const result = this.queue.then(run);
    this.queue = result.catch(() => {});
    return result;
  }

  async close() {
    this.child.stdin.end();
    return this.ended;
  }
}

function text(value) {
  return typeof value === 'string' ? value : JSON.stringify(value);
}

function pick(value, keys) {
  if (keys.length === 0 || value === null || typeof value !== 'object') return value;
  if (Array.isArray(value)) return value.map((item) => pick(item, keys));
  return Object.fromEntries(keys.filter((key) => key in value).map((key) => [key, value[key]]));
}

async function main() {
  const options = parseArguments(process.argv.slice(2));
  const chunks = [];
  for await (const chunk of process.stdin) chunks.push(chunk);
  const code = Buffer.concat(chunks).toString('utf8');

  const runtime = new Runtime(options);
  // Window id -> the fake page of that window's main web view.
  const pages = new Map();
  let send = null;
  const pageOf = (windowId) => {
    if (!pages.has(windowId)) {
      const made = makePage({
        onPost: (message) => {
          send({ kind: 'bridge_message', windowId, label: 'main', origin: options.origin, message })
            .catch((error) => console.error(error.message));
        },
      });
      made.inject();
      pages.set(windowId, made);
    }
    return pages.get(windowId);
  };
  // Runs what the host evaluates in a window's page. As in a browser, an
  // exception it throws (a listener's) stays in that page: it is printed,
  // "uncaught in window <id>: <name>: <message>", and the other pages and
  // the page code go on.
  const evaluate = (windowId, script) => {
    try {
      pages.get(windowId).run(script);
    } catch (error) {
      console.log(`uncaught in window ${windowId}: ${error && error.name}: ${error && error.message}`);
    }
  };
  // Answers and page events reach the page of the window they are for, as
  // the host evaluates them there; a window's web-view load makes its page.
  // The other lines are the caller's.
  const deliver = (lines) => lines.filter((line) => {
    if (line.call === 'completeWebViewBridge') {
      const [windowId, label, response] = line.args;
      if (label === 'main' && pages.has(windowId)) {
        evaluate(windowId, `window.quor&&window.quor._complete(${response});`);
      }
      return false;
    }
    if (line.call === 'emitWindowEvent') {
      const [windowId, name, detail] = line.args;
      if (pages.has(windowId)) {
        evaluate(windowId, `window.quor&&window.quor._emit(${JSON.stringify(name)},${detail});`);
      }
      return false;
    }
    if (line.call === 'loadWindowWebView') pageOf(line.args[0]);
    return true;
  });
  send = (event) => runtime.exchange(JSON.stringify(event)).then(deliver);
  const page = pageOf(1);
  try {
    await send({ kind: 'app_start' });
  } catch (error) {
    console.error(`${error.message}: teskar-probe runtime refused its options or could not start`);
    process.exitCode = 2;
    return;
  }

  const helpers = page.window;
  helpers.print = (...values) => console.log(values.map(text).join(' '));
  helpers.show = async (call, ...keys) => {
    try {
      const value = await (typeof call === 'function' ? call() : call);
      console.log(`ok ${JSON.stringify(pick(value, keys))}`);
    } catch (error) {
      if (error && error.code !== undefined) console.log(`rejected ${error.code}: ${error.message}`);
      else console.log(`throws ${error && error.name}: ${error && error.message}`);
    }
  };
  helpers.platform = (event) => send(event);
  helpers.windowPage = (windowId) => pageOf(windowId).run('window');

  let status = 0;
  try {
    await page.run(`(async () => {\n${code}\n})()`);
  } catch (error) {
    console.log(`uncaught ${error && error.name}: ${error && error.message}`);
    status = 1;
  }
  const ended = await runtime.close();
  if (ended !== 0 && status === 0) {
    console.error(`teskar-probe ended with status ${ended}`);
    status = 2;
  }
  process.exitCode = status;
}

main();

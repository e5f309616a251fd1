import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { coveredAreaScript, makePage } from './fake_page.mjs';

// Just enough of a DOM for the covered-area script: elements with ids,
// style attributes, children and capture-phase listeners.
class FakeElement {
  constructor(tag) {
    this.tag = tag;
    this.id = '';
    this.attributes = {};
    this.children = [];
    this.parentNode = null;
    this.listeners = [];
  }

  get firstChild() {
    return this.children[0] || null;
  }

  setAttribute(name, value) {
    this.attributes[name] = String(value);
  }

  appendChild(child) {
    child.parentNode = this;
    this.children.push(child);
    return child;
  }

  removeChild(child) {
    this.children.splice(this.children.indexOf(child), 1);
    child.parentNode = null;
    return child;
  }

  addEventListener(type, listener, capture) {
    this.listeners.push({ type, listener, capture });
  }
}

class FakeDocument {
  constructor() {
    this.documentElement = new FakeElement('html');
    this.body = this.documentElement.appendChild(new FakeElement('body'));
  }

  createElement(tag) {
    return new FakeElement(tag);
  }

  getElementById(id) {
    const queue = [this.documentElement];
    while (queue.length > 0) {
      const element = queue.shift();
      if (element.id === id) return element;
      queue.push(...element.children);
    }
    return null;
  }
}

const layerId = '__teskar_covered_mouse_rects__';
const blockedEvents = ['pointerover', 'pointerenter', 'pointermove', 'pointerout', 'pointerleave', 'pointerdown',
  'pointerup', 'pointercancel', 'mouseover', 'mouseenter', 'mousemove', 'mouseout', 'mouseleave', 'mousedown',
  'mouseup', 'click', 'contextmenu'];

function coveredPage() {
  const document = new FakeDocument();
  const page = makePage({ document });
  // Filled in the way the host fills it: the placeholder replaced by a JSON array.
  const apply = (rects) => page.run(coveredAreaScript.replace('%@', JSON.stringify(rects)));
  return { document, apply };
}

describe('covered-area script', () => {
  test('places one input-catching cover per rectangle in a fixed, pass-through layer', () => {
    const { document, apply } = coveredPage();
    apply([{ x: 10, y: 20.5, width: 100, height: 50 }, { x: 0, y: 0, width: 1, height: 2 }]);
    const layer = document.getElementById(layerId);
    assert.ok(layer);
    assert.equal(layer.parentNode, document.documentElement);
    assert.equal(layer.attributes.style,
      'position:fixed;left:0;top:0;width:0;height:0;z-index:2147483647;pointer-events:none;');
    assert.deepEqual(layer.children.map((c) => c.attributes.style), [
      'position:fixed;left:10px;top:20.5px;width:100px;height:50px;background:transparent;' +
        'z-index:2147483647;pointer-events:auto;',
      'position:fixed;left:0px;top:0px;width:1px;height:2px;background:transparent;' +
        'z-index:2147483647;pointer-events:auto;',
    ]);
    const cover = layer.children[0];
    assert.deepEqual(cover.listeners.map((l) => l.type), blockedEvents);
    assert.ok(cover.listeners.every((l) => l.capture === true));
  });

  test('a caught event is cancelled and goes no further', () => {
    const { document, apply } = coveredPage();
    apply([{ x: 0, y: 0, width: 5, height: 5 }]);
    const cover = document.getElementById(layerId).children[0];
    const calls = [];
    const event = { preventDefault: () => calls.push('preventDefault'), stopPropagation: () => calls.push('stop') };
    cover.listeners.find((l) => l.type === 'click').listener(event);
    assert.deepEqual(calls.sort(), ['preventDefault', 'stop']);
  });

  test('a new list replaces the covers in the one layer; an empty list removes the layer', () => {
    const { document, apply } = coveredPage();
    apply([{ x: 0, y: 0, width: 5, height: 5 }, { x: 5, y: 5, width: 5, height: 5 }]);
    apply([{ x: 1, y: 1, width: 2, height: 2 }]);
    const layers = document.documentElement.children.filter((c) => c.id === layerId);
    assert.equal(layers.length, 1);
    assert.equal(layers[0].children.length, 1);
    apply([]);
    assert.equal(document.getElementById(layerId), null);
    apply([]);
    assert.equal(document.getElementById(layerId), null);
  });
});

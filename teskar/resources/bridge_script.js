// Page side of the native bridge, injected at document start into the main
// frame of every bridge-enabled web view. Installs `window.quor`: requests go
// out as one JSON text each over the "teskarBridge" message handler, answers
// come back through `window.quor._complete`, native events through
// `window.quor._emit`. All state lives in this closure.
(function () {
  'use strict';

  if (window.quor && window.quor.invoke) {
    return;
  }

  var pending = new Map();
  var listeners = new Map();
  var nextId = 1;

  // ---- transport and core -------------------------------------------------

  function post(text) {
    var handlers = window.webkit && window.webkit.messageHandlers;
    if (handlers && handlers.teskarBridge) {
      handlers.teskarBridge.postMessage(text);
      return;
    }
    var cef = window.teskarCefBridge;
    if (cef && typeof cef.postMessage === 'function') {
      cef.postMessage(text);
      return;
    }
    throw new Error('teskar bridge transport is unavailable');
  }

  function invoke(command, payload) {
    if (typeof command !== 'string' || command.length === 0) {
      return Promise.reject(new TypeError('command must be a non-empty string'));
    }
    var id = String(nextId);
    nextId += 1;
    // Serialised before the promise exists, so a payload the writer cannot
    // write throws from invoke itself.
    var text = JSON.stringify({
      id: id,
      command: command,
      payload: payload === undefined ? null : payload,
    });
    return new Promise(function (resolve, reject) {
      pending.set(id, { resolve: resolve, reject: reject });
      try {
        post(text);
      } catch (error) {
        pending.delete(id);
        reject(error);
      }
    });
  }

  function complete(response) {
    var id = response === null || response === undefined ||
        response.id === null || response.id === undefined ? '' : String(response.id);
    var entry = pending.get(id);
    if (!entry) {
      return;
    }
    pending.delete(id);
    if (response.ok) {
      entry.resolve(response.result === undefined ? null : response.result);
      return;
    }
    var info = response.error || {};
    var error = new Error(info.message || 'Native command failed');
    error.code = info.code || 'internal_error';
    entry.reject(error);
  }

  function off(name, callback) {
    var set = listeners.get(name);
    if (!set) {
      return;
    }
    set.delete(callback);
    if (set.size === 0) {
      listeners.delete(name);
    }
  }

  function on(name, callback) {
    if (typeof callback !== 'function') {
      throw new TypeError('callback must be a function');
    }
    var set = listeners.get(name);
    if (!set) {
      set = new Set();
      listeners.set(name, set);
    }
    set.add(callback);
    return function () {
      off(name, callback);
    };
  }

  function emit(name, detail) {
    var set = listeners.get(name);
    if (set) {
      // A copy: listeners added or removed while delivering do not change
      // this delivery.
      var callbacks = Array.from(set);
      for (var i = 0; i < callbacks.length; i += 1) {
        callbacks[i](detail);
      }
    }
    if (typeof window.dispatchEvent === 'function' && typeof CustomEvent === 'function') {
      window.dispatchEvent(new CustomEvent('teskar:' + name, { detail: detail }));
    }
  }

  // ---- argument checks ----------------------------------------------------

  function given(value) {
    return value !== null && value !== undefined;
  }

  // The first member of `value` among `keys` that is given.
  function member(value, keys) {
    if (!given(value)) {
      return undefined;
    }
    for (var i = 0; i < keys.length; i += 1) {
      if (given(value[keys[i]])) {
        return value[keys[i]];
      }
    }
    return undefined;
  }

  function nonEmptyString(value, name) {
    if (typeof value !== 'string' || value.length === 0) {
      throw new TypeError(name + ' must be a non-empty string');
    }
    return value;
  }

  function string(value, name) {
    if (typeof value !== 'string') {
      throw new TypeError(name + ' must be a string');
    }
    return value;
  }

  function finiteNumber(value, name) {
    if (typeof value !== 'number' || !isFinite(value)) {
      throw new TypeError(name + ' must be a finite number');
    }
    return value;
  }

  function windowId(value) {
    if (!given(value)) {
      return undefined;
    }
    if (typeof value !== 'number' || !isFinite(value) || value < 0 || Math.floor(value) !== value) {
      throw new TypeError('windowId must be a non-negative integer');
    }
    return value;
  }

  // Optional members are left undefined, which the JSON writer omits.
  function optionalNonEmptyString(value, name) {
    return given(value) ? nonEmptyString(value, name) : undefined;
  }

  function optionalString(value, name) {
    return given(value) ? string(value, name) : undefined;
  }

  function optionalNumber(value, name) {
    return given(value) ? finiteNumber(value, name) : undefined;
  }

  function optionalBoolean(value) {
    return given(value) ? !!value : undefined;
  }

  function frame(source) {
    var value = given(source) ? source : {};
    var width = finiteNumber(value.width, 'frame.width');
    var height = finiteNumber(value.height, 'frame.height');
    var x = given(value.x) ? finiteNumber(value.x, 'frame.x') : 0;
    var y = given(value.y) ? finiteNumber(value.y, 'frame.y') : 0;
    return { x: x, y: y, width: width, height: height };
  }

  function optionsOf(options) {
    return given(options) ? options : {};
  }

  // A plain string stands for the label.
  function selectorOptions(options) {
    return typeof options === 'string' ? { label: options } : optionsOf(options);
  }

  function hasFlatFrame(options) {
    return given(options.x) || given(options.y) || given(options.width) || given(options.height);
  }

  // ---- command groups -----------------------------------------------------

  var commands = Object.freeze({
    invoke: function (value) {
      var name = typeof value === 'string' ? value : member(value, ['name', 'id']);
      return invoke('teskar.command.invoke', { name: nonEmptyString(name, 'command') });
    },
    list: function () {
      return invoke('teskar.command.list', {});
    },
  });

  function windowSelector(value) {
    return typeof value === 'number' ? { id: value } : { label: String(value) };
  }

  var windows = Object.freeze({
    create: function (options) {
      return invoke('teskar.window.create', optionsOf(options));
    },
    list: function () {
      return invoke('teskar.window.list', {});
    },
    focus: function (value) {
      return invoke('teskar.window.focus', windowSelector(value));
    },
    close: function (value) {
      return invoke('teskar.window.close', windowSelector(value));
    },
  });

  var dialogs = Object.freeze({
    openFile: function (options) {
      return invoke('teskar.dialog.openFile', optionsOf(options));
    },
    saveFile: function (options) {
      return invoke('teskar.dialog.saveFile', optionsOf(options));
    },
    showMessage: function (options) {
      return invoke('teskar.dialog.showMessage', optionsOf(options));
    },
  });

  function clipboardMimeType(value) {
    var mimeType = member(value, ['mimeType', 'type']);
    return nonEmptyString(given(mimeType) ? mimeType : 'text/plain', 'mimeType');
  }

  var clipboard = Object.freeze({
    readText: function () {
      return invoke('teskar.clipboard.readText', {});
    },
    writeText: function (value) {
      var text = typeof value === 'string' ? value : member(value, ['text']);
      return invoke('teskar.clipboard.writeText', { text: string(text, 'text') });
    },
    read: function (value) {
      return invoke('teskar.clipboard.read', { mimeType: clipboardMimeType(value) });
    },
    write: function (value) {
      if (typeof value === 'string') {
        return invoke('teskar.clipboard.write', { mimeType: 'text/plain', data: value });
      }
      var mimeType = clipboardMimeType(value);
      var data = string(member(value, ['data', 'text', 'value']), 'data');
      return invoke('teskar.clipboard.write', { mimeType: mimeType, data: data });
    },
  });

  function stringOrMember(value, key, name) {
    return nonEmptyString(typeof value === 'string' ? value : member(value, [key]), name);
  }

  var os = Object.freeze({
    openUrl: function (value) {
      return invoke('teskar.os.openUrl', { url: stringOrMember(value, 'url', 'url') });
    },
    showNotification: function (value) {
      var payload = { title: stringOrMember(value, 'title', 'title') };
      if (typeof value !== 'string') {
        payload.subtitle = optionalNonEmptyString(member(value, ['subtitle']), 'subtitle');
        payload.body = optionalNonEmptyString(member(value, ['body']), 'body');
      }
      return invoke('teskar.os.showNotification', payload);
    },
    revealPath: function (value) {
      return invoke('teskar.os.revealPath', { path: stringOrMember(value, 'path', 'path') });
    },
    addRecentDocument: function (value) {
      return invoke('teskar.os.addRecentDocument', { path: stringOrMember(value, 'path', 'path') });
    },
    clearRecentDocuments: function () {
      return invoke('teskar.os.clearRecentDocuments', {});
    },
  });

  function credentialKey(value) {
    return {
      service: nonEmptyString(member(value, ['service']), 'service'),
      account: nonEmptyString(member(value, ['account']), 'account'),
    };
  }

  var credentials = Object.freeze({
    set: function (value) {
      var payload = credentialKey(value);
      payload.secret = nonEmptyString(member(value, ['secret', 'value']), 'secret');
      return invoke('teskar.credentials.set', payload);
    },
    get: function (value) {
      return invoke('teskar.credentials.get', credentialKey(value));
    },
    delete: function (value) {
      return invoke('teskar.credentials.delete', credentialKey(value));
    },
  });

  var platform = Object.freeze({
    supports: function (value) {
      var feature = typeof value === 'string' ? value : member(value, ['feature', 'name']);
      return invoke('teskar.platform.supports', { feature: nonEmptyString(feature, 'feature') });
    },
  });

  // Web views: label and windowId are sent only when given.
  function webViewSelector(options) {
    return {
      label: optionalNonEmptyString(options.label, 'label'),
      windowId: windowId(options.windowId),
    };
  }

  // options.frame, else the options themselves (x, y, width, height given flat).
  function frameFrom(options) {
    return frame(given(options.frame) ? options.frame : options);
  }

  function webViewHandle(result) {
    if (result === null || typeof result !== 'object') {
      return result;
    }
    var target = { label: result.label, windowId: result.windowId };
    return Object.freeze(Object.assign({}, result, {
      setFrame: function (value) {
        return webviews.setFrame({ label: target.label, windowId: target.windowId, frame: value });
      },
      navigate: function (url) {
        return webviews.navigate({ label: target.label, windowId: target.windowId, url: url });
      },
      setZoom: function (zoom) {
        return webviews.setZoom({ label: target.label, windowId: target.windowId, zoom: zoom });
      },
      setLayer: function (layer) {
        return webviews.setLayer({ label: target.label, windowId: target.windowId, layer: layer });
      },
      close: function () {
        return webviews.close({ label: target.label, windowId: target.windowId });
      },
    }));
  }

  var webviews = Object.freeze({
    create: function (options) {
      var value = optionsOf(options);
      var payload = webViewSelector(value);
      payload.url = nonEmptyString(value.url, 'url');
      payload.frame = frameFrom(value);
      payload.layer = optionalNumber(value.layer, 'layer');
      payload.transparent = optionalBoolean(value.transparent);
      payload.bridge = optionalBoolean(value.bridge);
      return invoke('teskar.webview.create', payload).then(webViewHandle);
    },
    list: function () {
      return invoke('teskar.webview.list', {});
    },
    setFrame: function (options) {
      var value = optionsOf(options);
      var payload = webViewSelector(value);
      payload.url = value.url;
      payload.frame = frameFrom(value);
      return invoke('teskar.webview.setFrame', payload);
    },
    navigate: function (options) {
      var value = optionsOf(options);
      var payload = webViewSelector(value);
      payload.url = nonEmptyString(value.url, 'url');
      return invoke('teskar.webview.navigate', payload);
    },
    setZoom: function (options) {
      var value = optionsOf(options);
      var payload = webViewSelector(value);
      payload.zoom = finiteNumber(value.zoom, 'zoom');
      return invoke('teskar.webview.setZoom', payload);
    },
    setLayer: function (options) {
      var value = optionsOf(options);
      var payload = webViewSelector(value);
      payload.layer = finiteNumber(value.layer, 'layer');
      return invoke('teskar.webview.setLayer', payload);
    },
    close: function (options) {
      return invoke('teskar.webview.close', webViewSelector(optionsOf(options)));
    },
  });

  // Native views: a label is always required.
  function viewSelector(options) {
    return {
      label: nonEmptyString(options.label, 'label'),
      windowId: windowId(options.windowId),
    };
  }

  // The members shared by views.create and views.update, in payload order
  // after the selector (and kind).
  function viewFields(payload, options) {
    payload.frame = given(options.frame) || hasFlatFrame(options) ? frameFrom(options) : undefined;
    return payload;
  }

  function viewText(payload, options) {
    payload.role = optionalString(options.role, 'role');
    payload.accessibilityLabel = optionalString(options.accessibilityLabel, 'accessibilityLabel');
    payload.text = optionalString(options.text, 'text');
    payload.command = optionalString(options.command, 'command');
    payload.url = optionalNonEmptyString(options.url, 'url');
    return payload;
  }

  function viewHandle(result) {
    if (result === null || typeof result !== 'object') {
      return result;
    }
    var target = { label: result.label, windowId: result.windowId };
    return Object.freeze(Object.assign({}, result, {
      update: function (patch) {
        return views.update(Object.assign({}, patch, target));
      },
      setFrame: function (value) {
        return views.setFrame({ label: target.label, windowId: target.windowId, frame: value });
      },
      setVisible: function (visible) {
        return views.setVisible({ label: target.label, windowId: target.windowId, visible: visible });
      },
      focus: function () {
        return views.focus({ label: target.label, windowId: target.windowId });
      },
      close: function () {
        return views.close({ label: target.label, windowId: target.windowId });
      },
    }));
  }

  var views = Object.freeze({
    create: function (options) {
      var value = optionsOf(options);
      var payload = { label: nonEmptyString(value.label, 'label') };
      payload.kind = nonEmptyString(value.kind, 'kind');
      payload.windowId = windowId(value.windowId);
      viewFields(payload, value);
      payload.parent = optionalNonEmptyString(value.parent, 'parent');
      viewText(payload, value);
      payload.layer = optionalNumber(value.layer, 'layer');
      payload.visible = optionalBoolean(value.visible);
      payload.enabled = optionalBoolean(value.enabled);
      payload.transparent = optionalBoolean(value.transparent);
      payload.bridge = optionalBoolean(value.bridge);
      return invoke('teskar.view.create', payload).then(viewHandle);
    },
    list: function () {
      return invoke('teskar.view.list', {});
    },
    update: function (options, patch) {
      var value = typeof options === 'string' ?
          Object.assign({}, optionsOf(patch), { label: options }) : optionsOf(options);
      var payload = viewFields(viewSelector(value), value);
      payload.layer = optionalNumber(value.layer, 'layer');
      payload.visible = optionalBoolean(value.visible);
      payload.enabled = optionalBoolean(value.enabled);
      viewText(payload, value);
      return invoke('teskar.view.update', payload).then(viewHandle);
    },
    setFrame: function (options) {
      var value = optionsOf(options);
      var payload = viewSelector(value);
      payload.frame = frameFrom(value);
      return invoke('teskar.view.setFrame', payload).then(viewHandle);
    },
    setVisible: function (options) {
      var value = optionsOf(options);
      var payload = viewSelector(value);
      if (!given(value.visible)) {
        throw new TypeError('visible is required');
      }
      payload.visible = !!value.visible;
      return invoke('teskar.view.setVisible', payload).then(viewHandle);
    },
    focus: function (options) {
      return invoke('teskar.view.focus', viewSelector(selectorOptions(options))).then(viewHandle);
    },
    focusNext: function (options) {
      return invoke('teskar.view.focusNext', { windowId: windowId(optionsOf(options).windowId) })
          .then(viewHandle);
    },
    focusPrevious: function (options) {
      return invoke('teskar.view.focusPrevious', { windowId: windowId(optionsOf(options).windowId) })
          .then(viewHandle);
    },
    close: function (options) {
      return invoke('teskar.view.close', viewSelector(selectorOptions(options)));
    },
  });

  Object.defineProperty(window, 'quor', {
    value: Object.freeze({
      invoke: invoke,
      on: on,
      off: off,
      commands: commands,
      windows: windows,
      dialogs: dialogs,
      clipboard: clipboard,
      os: os,
      credentials: credentials,
      platform: platform,
      webviews: webviews,
      views: views,
      _complete: complete,
      _emit: emit,
    }),
    writable: false,
    configurable: false,
    enumerable: true,
  });
})();

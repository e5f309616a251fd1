// Blocks page pointer input under the rectangles of a web view that views
// stacked above it cover. The host replaces the one placeholder below with a
// JSON array of {x, y, width, height} in CSS pixels from the top-left corner;
// an empty array removes the blocking layer.
(function (rects) {
  'use strict';

  var layerId = '__teskar_covered_mouse_rects__';
  var blockedEvents = [
    'pointerover', 'pointerenter', 'pointermove', 'pointerout', 'pointerleave',
    'pointerdown', 'pointerup', 'pointercancel',
    'mouseover', 'mouseenter', 'mousemove', 'mouseout', 'mouseleave',
    'mousedown', 'mouseup', 'click', 'contextmenu',
  ];

  function block(event) {
    event.preventDefault();
    event.stopPropagation();
  }

  var layer = document.getElementById(layerId);
  if (!rects || rects.length === 0) {
    if (layer && layer.parentNode) {
      layer.parentNode.removeChild(layer);
    }
    return;
  }

  if (!layer) {
    var parent = document.documentElement || document.body;
    if (!parent) {
      return;
    }
    layer = document.createElement('div');
    layer.id = layerId;
    layer.setAttribute('style',
        'position:fixed;left:0;top:0;width:0;height:0;z-index:2147483647;pointer-events:none;');
    parent.appendChild(layer);
  }

  while (layer.firstChild) {
    layer.removeChild(layer.firstChild);
  }

  for (var i = 0; i < rects.length; i += 1) {
    var rect = rects[i];
    var cover = document.createElement('div');
    cover.setAttribute('style',
        'position:fixed;left:' + rect.x + 'px;top:' + rect.y + 'px;width:' + rect.width +
        'px;height:' + rect.height + 'px;background:transparent;z-index:2147483647;pointer-events:auto;');
    for (var j = 0; j < blockedEvents.length; j += 1) {
      cover.addEventListener(blockedEvents[j], block, true);
    }
    layer.appendChild(cover);
  }
})(%@);

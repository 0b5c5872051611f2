// Browser side of the numerical figure's tiles: selecting (a click selects one tile, Ctrl or Cmd adds or
// removes one, Shift selects the run from the last clicked tile), closing (the tile's cross) and reordering
// (dragging a tile before or after another). The server keeps the tiles: the page sends the selected
// indices, the tile to close and the new order, and the list comes back rendered when its order or its
// tiles change. The selection marks ("sel") are set here at once, as the server does not send the list
// again for a selection.
(function () {
    "use strict";

    // The pointer must travel this far before a press on a tile becomes a drag.
    var DRAG_THRESHOLD_PX = 5;

    function send(fields) {
        window.qo.send(fields);
    }

    function tileOf(element) {
        return element && element.closest ? element.closest("ul.num-plotlist > li.numplot") : null;
    }

    function tilesOf(list) {
        return Array.prototype.slice.call(list.querySelectorAll(":scope > li.numplot"));
    }

    function indexOf(tile) {
        return tile.getAttribute("data-linked");
    }

    // The last tile clicked without Shift, by its index: the start of a Shift run.
    var anchor = null;

    function sendSelection(list, tiles) {
        var path = tiles.length > 0 ? tiles[0].getAttribute("data-qopath") : null;
        var first = list.querySelector(":scope > li.numplot[data-qopath]");
        path = path || (first ? first.getAttribute("data-qopath") : null);
        if (!path) {
            return;
        }
        send({ action: "set", path: path, id: list.id, format: "string", data: tiles.map(indexOf).join(",") });
    }

    function select(tile, event) {
        var list = tile.parentElement;
        var tiles = tilesOf(list);
        var before = tiles.filter(function (each) { return each.classList.contains("sel"); });
        var chosen;
        if (event.shiftKey && anchor !== null) {
            var from = tiles.findIndex(function (each) { return indexOf(each) === anchor; });
            var to = tiles.indexOf(tile);
            from = from < 0 ? to : from;
            chosen = tiles.slice(Math.min(from, to), Math.max(from, to) + 1);
        } else if (event.ctrlKey || event.metaKey) {
            chosen = tile.classList.contains("sel") ? before.filter(function (each) { return each !== tile; })
                                                    : before.concat([tile]);
            anchor = indexOf(tile);
        } else {
            chosen = [tile];
            anchor = indexOf(tile);
        }
        tiles.forEach(function (each) { each.classList.toggle("sel", chosen.indexOf(each) >= 0); });
        var same = chosen.length === before.length && chosen.every(function (each) { return before.indexOf(each) >= 0; });
        if (!same) {
            // Unchanged, it is not sent: a double click's clicks would otherwise reach the server after it.
            sendSelection(list, chosen);
        }
    }

    function closeButtonOf(element) {
        return element && element.closest ? element.closest("[data-qopath$='/numclose']") : null;
    }

    document.addEventListener("click", function (event) {
        if (dragJustEnded) {
            dragJustEnded = false;
            return;
        }
        var close = closeButtonOf(event.target);
        var tile = tileOf(event.target);
        if (close && tile) {
            event.preventDefault();
            send({ action: "set", path: close.getAttribute("data-qopath"), id: close.id, format: "int",
                   data: indexOf(tile) });
            return;
        }
        if (tile) {
            select(tile, event);
            return;
        }
        // A click beside the tiles clears the selection.
        var list = event.target.closest ? event.target.closest("ul.num-plotlist") : null;
        if (list && tilesOf(list).some(function (each) { return each.classList.contains("sel"); })) {
            tilesOf(list).forEach(function (each) { each.classList.remove("sel"); });
            sendSelection(list, []);
        }
    });

    // ---- reordering ----

    var drag = null;
    var dragJustEnded = false;

    // The tile under the pointer and whether the pointer is in its right half (the tiles flow in rows).
    function dropPlace(list, x, y) {
        var tiles = tilesOf(list).filter(function (each) { return each !== drag.tile; });
        for (var k = 0; k < tiles.length; ++k) {
            var box = tiles[k].getBoundingClientRect();
            if (y >= box.top && y <= box.bottom && x >= box.left && x <= box.right) {
                return { tile: tiles[k], after: x > box.left + box.width / 2 };
            }
        }
        return null;
    }

    function follow(event) {
        if (!drag) {
            return;
        }
        var dx = event.clientX - drag.startX;
        var dy = event.clientY - drag.startY;
        if (!drag.moving) {
            if (Math.abs(dx) < DRAG_THRESHOLD_PX && Math.abs(dy) < DRAG_THRESHOLD_PX) {
                return;
            }
            drag.moving = true;
            drag.tile.classList.add("dragging");
        }
        event.preventDefault();
        var place = dropPlace(drag.list, event.clientX, event.clientY);
        if (place) {
            drag.list.insertBefore(drag.tile, place.after ? place.tile.nextSibling : place.tile);
        }
    }

    function release() {
        document.removeEventListener("pointermove", follow);
        document.removeEventListener("pointerup", release);
        document.removeEventListener("pointercancel", release);
        if (!drag) {
            return;
        }
        var ended = drag;
        drag = null;
        if (!ended.moving) {
            return;
        }
        // The click that ends a drag selects nothing.
        dragJustEnded = true;
        setTimeout(function () { dragJustEnded = false; }, 0);
        ended.tile.classList.remove("dragging");
        var order = tilesOf(ended.list).map(indexOf);
        if (order.join(",") !== ended.order) {
            send({ action: "set", path: ended.list.getAttribute("data-qopath"), id: ended.list.id, format: "string",
                   data: order.join(",") });
        }
    }

    document.addEventListener("pointerdown", function (event) {
        var tile = tileOf(event.target);
        if (!tile || event.button !== 0 || closeButtonOf(event.target) || drag) {
            return;
        }
        var list = tile.parentElement;
        drag = { tile: tile, list: list, startX: event.clientX, startY: event.clientY, moving: false,
                 order: tilesOf(list).map(indexOf).join(",") };
        document.addEventListener("pointermove", follow);
        document.addEventListener("pointerup", release);
        document.addEventListener("pointercancel", release);
    });
})();

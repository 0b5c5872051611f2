// Browser side of the server-rendered plots: the plot's SVG elements call svgEvent (drags, double clicks,
// touches, pinches, Shift and a drag for a zoom rectangle) and the navBtn handlers (button bars and the
// axes' overview strips); the wheel is caught here. Every action goes to the server as a command, and the
// plot comes back as update fragments. Only a cursor drag and a zoom rectangle are shown on the page while
// they go on: a cursor's groups follow the pointer and the server sends the label texts.
(function () {
    "use strict";

    var SVG = "http://www.w3.org/2000/svg";
    var QO = "http://www.kelvor.org/qo";
    // A plot drag sends at most one step per this many milliseconds; the steps add up on the server.
    var PAN_STEP_MS = 40;
    // Pixels of wheel travel per zoom step (ten steps double the scale).
    var WHEEL_PIXELS_PER_STEP = 40;

    function send(fields) {
        window.qo.send(fields);
    }

    function byId(id) {
        return document.getElementById(id);
    }

    // The outermost drawing of an element: the plot's coordinates start at its corner.
    function plotCorner(element) {
        var svg = element.ownerSVGElement || element;
        while (svg.ownerSVGElement) {
            svg = svg.ownerSVGElement;
        }
        var box = svg.getBoundingClientRect();
        return { left: box.left, top: box.top };
    }

    function pointerOf(event) {
        var touch = event.changedTouches && event.changedTouches[0];
        return touch ? { x: touch.clientX, y: touch.clientY } : { x: event.clientX, y: event.clientY };
    }

    function handlerOf(element) {
        var owner = element.closest ? element.closest("[data-eventhandler]") : null;
        return owner ? owner.getAttribute("data-eventhandler") : null;
    }

    // ---- drags ----

    var drag = null;

    // A cursor drag names its groups: those ending in "x" shift sideways, those ending in "y" up and down.
    function shiftGroups(ids, dx, dy) {
        ids.forEach(function (id) {
            var group = byId(id);
            if (!group) {
                return;
            }
            var horizontal = id.charAt(id.length - 1) === "x";
            group.setAttribute("transform", "translate(" + (horizontal ? dx : 0) + "," + (horizontal ? 0 : dy) + ")");
        });
    }

    function sendPan(dx, dy, live) {
        send({ action: "pan", path: drag.handler, id: drag.panId, x: Math.round(dx), y: Math.round(dy),
               velocity: 0, live: live ? 1 : 0 });
    }

    function followDrag(event) {
        if (!drag) {
            return;
        }
        event.preventDefault();
        var at = pointerOf(event);
        var dx = at.x - drag.startX;
        var dy = at.y - drag.startY;
        drag.dx = dx;
        drag.dy = dy;
        if (drag.live) {
            // Every step carries the whole way since the drag began.
            shiftGroups(drag.groups, Math.round(dx), Math.round(dy));
            var now = Date.now();
            if (now - drag.sentAt >= PAN_STEP_MS) {
                drag.sentAt = now;
                sendPan(dx, dy, true);
            }
            return;
        }
        var now2 = Date.now();
        if (now2 - drag.sentAt >= PAN_STEP_MS) {
            drag.sentAt = now2;
            var stepX = Math.round(dx - drag.sentX);
            var stepY = Math.round(dy - drag.sentY);
            if (stepX !== 0 || stepY !== 0) {
                drag.sentX += stepX;
                drag.sentY += stepY;
                sendPan(stepX, stepY, false);
            }
        }
    }

    function endDrag(event) {
        if (!drag) {
            return;
        }
        followDrag(event);
        if (drag.live) {
            sendPan(drag.dx, drag.dy, false);
        } else {
            var stepX = Math.round(drag.dx - drag.sentX);
            var stepY = Math.round(drag.dy - drag.sentY);
            if (stepX !== 0 || stepY !== 0) {
                sendPan(stepX, stepY, false);
            }
        }
        drag = null;
        document.removeEventListener("mousemove", followDrag);
        document.removeEventListener("mouseup", endDrag);
        document.removeEventListener("touchmove", followDrag);
        document.removeEventListener("touchend", endDrag);
    }

    function startDrag(event, element) {
        var handler = element.getAttribute("data-eventhandler");
        var panIds = (element.getAttribute("data-panhandler") || "").split(",");
        if (!handler || !panIds[0]) {
            return;
        }
        event.preventDefault();
        var at = pointerOf(event);
        drag = {
            handler: handler,
            panId: panIds[0],
            groups: panIds.filter(function (id) { return id.charAt(0) !== "!"; }),
            live: element.classList.contains("livepan"),
            startX: at.x, startY: at.y, dx: 0, dy: 0, sentX: 0, sentY: 0, sentAt: 0
        };
        document.addEventListener("mousemove", followDrag);
        document.addEventListener("mouseup", endDrag);
        document.addEventListener("touchmove", followDrag, { passive: false });
        document.addEventListener("touchend", endDrag);
    }

    // ---- zoom rectangles ----

    // Shift and a drag over the plot area choose a rectangle to zoom to; with X held only the x axis zooms,
    // with Y (or Z) only the y axis. The server gets the spans as the clicks "zoomrectx" and "zoomrecty".
    var axisKey = null;
    var zoom = null;

    document.addEventListener("keydown", function (event) {
        var key = (event.key || "").toLowerCase();
        if (key === "x") {
            axisKey = "x";
        } else if (key === "y" || key === "z") {
            axisKey = "y";
        }
    });
    document.addEventListener("keyup", function (event) {
        var key = (event.key || "").toLowerCase();
        if (key === "x" || key === "y" || key === "z") {
            axisKey = null;
        }
    });
    window.addEventListener("blur", function () { axisKey = null; });

    // The plot area in the plot's coordinates: the rectangle that carries the plot's own handler.
    function plotArea(element) {
        var x = Number(element.getAttribute("x"));
        var y = Number(element.getAttribute("y"));
        return { left: x, top: y, right: x + Number(element.getAttribute("width")),
                 bottom: y + Number(element.getAttribute("height")) };
    }

    function zoomBox() {
        var a = zoom.start;
        var b = zoom.end;
        var box = { left: Math.min(a.x, b.x), top: Math.min(a.y, b.y), right: Math.max(a.x, b.x),
                    bottom: Math.max(a.y, b.y) };
        // One axis alone: the span covers the whole plot area along the other.
        if (zoom.axes === "x") {
            box.top = zoom.area.top;
            box.bottom = zoom.area.bottom;
        } else if (zoom.axes === "y") {
            box.left = zoom.area.left;
            box.right = zoom.area.right;
        }
        return box;
    }

    function pointInPlot(event) {
        var at = pointerOf(event);
        var corner = plotCorner(zoom.element);
        var x = Math.min(Math.max(at.x - corner.left, zoom.area.left), zoom.area.right);
        var y = Math.min(Math.max(at.y - corner.top, zoom.area.top), zoom.area.bottom);
        return { x: Math.round(x), y: Math.round(y) };
    }

    function followZoom(event) {
        if (!zoom) {
            return;
        }
        event.preventDefault();
        zoom.end = pointInPlot(event);
        var box = zoomBox();
        zoom.rect.setAttribute("x", box.left);
        zoom.rect.setAttribute("y", box.top);
        zoom.rect.setAttribute("width", box.right - box.left);
        zoom.rect.setAttribute("height", box.bottom - box.top);
    }

    function endZoom(event) {
        if (!zoom) {
            return;
        }
        followZoom(event);
        var box = zoomBox();
        if (zoom.axes !== "y") {
            send({ action: "clicked", id: zoom.handler, data: "zoomrectx", x: box.left, y: box.right - box.left });
        }
        if (zoom.axes !== "x") {
            send({ action: "clicked", id: zoom.handler, data: "zoomrecty", x: box.top, y: box.bottom - box.top });
        }
        zoom.rect.parentNode.removeChild(zoom.rect);
        zoom = null;
        document.removeEventListener("mousemove", followZoom);
        document.removeEventListener("mouseup", endZoom);
    }

    function startZoom(event, element) {
        event.preventDefault();
        var svg = element.ownerSVGElement;
        while (svg.ownerSVGElement) {
            svg = svg.ownerSVGElement;
        }
        var rect = document.createElementNS(SVG, "rect");
        rect.setAttribute("class", "zoomrect");
        svg.appendChild(rect);
        zoom = { element: element, handler: element.getAttribute("data-eventhandler"), area: plotArea(element),
                 axes: axisKey, rect: rect };
        zoom.start = pointInPlot(event);
        zoom.end = zoom.start;
        document.addEventListener("mousemove", followZoom);
        document.addEventListener("mouseup", endZoom);
    }

    // Only the plot area zooms to a rectangle: its pan ids begin with the plot's own "!global".
    function isPlotArea(element) {
        return (element.getAttribute("data-panhandler") || "").split(",")[0] === "!global";
    }

    // The event attributes of the plot's elements call this; moves and releases are followed on the
    // document once a drag began, so that leaving the element does not lose them.
    window.svgEvent = function (evt) {
        var element = evt.currentTarget || evt.target;
        var handler = element.getAttribute("data-eventhandler");
        if (!handler) {
            return;
        }
        if (evt.type === "mousedown" || evt.type === "touchstart") {
            if (evt.type === "mousedown" && evt.button !== 0) {
                return;
            }
            if (evt.type === "mousedown" && evt.shiftKey && isPlotArea(element)) {
                startZoom(evt, element);
                return;
            }
            startDrag(evt, element);
        } else if (evt.type === "dblclick") {
            var corner = plotCorner(element);
            send({ action: "clicked", id: handler, data: "doubleclick",
                   x: Math.round(evt.clientX - corner.left), y: Math.round(evt.clientY - corner.top) });
        } else if (evt.type === "gesturechange" && typeof evt.scale === "number") {
            send({ action: "gesture", path: handler, scale: evt.scale, rotation: evt.rotation || 0 });
        }
    };

    // Shift turns the wheel to the y axis.
    document.addEventListener("wheel", function (event) {
        var target = event.target.closest ? event.target.closest("svg [data-eventhandler]") : null;
        if (!target) {
            return;
        }
        event.preventDefault();
        var handler = target.getAttribute("data-eventhandler");
        var corner = plotCorner(target);
        var travel = event.deltaY !== 0 ? event.deltaY : event.deltaX;
        var steps = -travel / WHEEL_PIXELS_PER_STEP;
        var x = Math.round(event.clientX - corner.left);
        var y = Math.round(event.clientY - corner.top);
        if (event.shiftKey) {
            send({ action: "mousewheelv", id: handler, data: steps, x: x, y: y });
        } else {
            send({ action: "mousewheelh", id: handler, data: steps, x: x, y: y });
        }
    }, { passive: false });

    // ---- buttons ----

    // Touches also raise a click: only the click and the end of a touch act.
    function acts(evt) {
        return evt.type === "click" || evt.type === "touchend";
    }

    function menuOf(toggle) {
        var group = toggle.parentNode;
        return group ? group.querySelector(":scope > .dropdown-menu-cont") : null;
    }

    function closeMenus(except) {
        Array.prototype.forEach.call(document.querySelectorAll(".dropdown-menu-cont"), function (menu) {
            if (menu !== except) {
                menu.setAttribute("display", "none");
            }
        });
    }

    // The icon of a multi-state button for a value: its template with the state number (value + 1).
    function showState(toggle, text) {
        var image = toggle.parentNode ? toggle.parentNode.querySelector(":scope > image") : null;
        var template = image ? image.getAttributeNS(QO, "image") : null;
        var value = parseInt(text, 10);
        if (template && !isNaN(value)) {
            image.setAttributeNS("http://www.w3.org/1999/xlink", "xlink:href",
                                 template.split("$sel$").join(String(value + 1)));
        }
    }

    window.navBtn = {
        // The strip below or beside an axis: a click sends the pixel it hit, in the plot's coordinates.
        handle: function (evt, target, command) {
            if (!acts(evt)) {
                return;
            }
            evt.preventDefault();
            var at = pointerOf(evt);
            var corner = plotCorner(evt.currentTarget || evt.target);
            send({ action: "clicked", id: target, data: command, x: Math.round(at.x - corner.left),
                   y: Math.round(at.y - corner.top) });
        },
        push: {
            handle: function (evt, id, path) {
                if (acts(evt)) {
                    evt.preventDefault();
                    send({ action: "set", path: path, id: id, format: "int", data: "1" });
                }
            }
        },
        multi: {
            handle: function (evt) {
                if (!acts(evt)) {
                    return;
                }
                evt.preventDefault();
                var menu = menuOf(evt.currentTarget || evt.target);
                if (menu) {
                    var open = menu.getAttribute("display") === "none";
                    closeMenus(menu);
                    menu.setAttribute("display", open ? "inline" : "none");
                }
            },
            onMenuClick: function (evt, id, path, value) {
                evt.preventDefault();
                closeMenus(null);
                var toggle = byId(id);
                if (toggle) {
                    showState(toggle, String(value));
                }
                send({ action: "set", path: path, id: id, format: "int", data: String(value) });
            }
        },
        pushjs: {
            handle: function (evt, plotId, name) {
                if (!acts(evt)) {
                    return;
                }
                evt.preventDefault();
                if (name === "savefigure" || name === "savedata") {
                    window.qo.download(plotId, name).catch(function () {});
                }
            }
        }
    };

    // The legend rows and the shortcut panel's close button.
    window.sendCommand = function (id, format, data) {
        send({ action: "command", id: id, format: format, data: String(data) });
    };

    document.addEventListener("click", function (event) {
        if (!event.target.closest || !event.target.closest(".plotbtns")) {
            closeMenus(null);
        }
    });

    window.qoPlot = {
        isStateButton: function (element) {
            return element.namespaceURI === SVG && element.classList.contains("dropdown_toggle");
        },
        showState: showState
    };
})();

// The session dialog's data-actions: row selection, sorting, connection switches, server and interface
// selects, favourite marks and comments. Each becomes one command of the next batch ("link?...;") through
// qoSend. The start buttons write their value like every button bound to a path (qoclient.js).
(function () {
    "use strict";

    function dialogOf(element) {
        var table = element.closest("[data-qodialog]");
        return table ? table.getAttribute("data-qodialog") : null;
    }

    function send(element, action, data) {
        var dialog = dialogOf(element);
        if (!dialog || !window.qoSend) {
            return;
        }
        var encoded = data.map(function (item) { return encodeURIComponent(item); }).join(",");
        window.qoSend("link?action=" + encodeURIComponent(action) + "&id=" + encodeURIComponent(dialog) +
                      "&data=" + encoded + ";");
    }

    function rowId(element) {
        var row = element.closest("tr[id]");
        return row ? row.id : "";
    }

    function locked(element) {
        return element.hasAttribute("readonly") || element.hasAttribute("disabled");
    }

    // The server keeps the inverted naming: "descending" lists the smallest key first.
    function sortRequest(head) {
        var cells = Array.prototype.slice.call(head.parentNode.children);
        var order = head.getAttribute("aria-sort") === "descending" ? "ascending" : "descending";
        return [String(cells.indexOf(head)), order];
    }

    document.addEventListener("click", function (event) {
        var target = event.target.closest("[data-action]");
        if (!target || !dialogOf(target) || locked(target)) {
            return;
        }
        var action = target.getAttribute("data-action");
        if (action === "devicerowsel" || action === "seshrowsel") {
            send(target, action, [target.id]);
        } else if (action === "devicesort" || action === "seshsort") {
            send(target, action, sortRequest(target));
        } else if (action === "deviceconnect" || action === "seshfavorite") {
            event.stopPropagation();
            var next = target.getAttribute("data-qochecked") !== "true";
            send(target, action, [rowId(target), next ? "true" : "false"]);
        }
    }, true);

    document.addEventListener("change", function (event) {
        var target = event.target;
        if (!target.getAttribute || !dialogOf(target)) {
            return;
        }
        var action = target.getAttribute("data-action");
        if (action === "devicedataserversel" || action === "deviceinterfacesel") {
            send(target, action, [rowId(target), target.value]);
        } else if (action === "seshcomment") {
            send(target, action, [rowId(target), target.value]);
        }
    });
}());
